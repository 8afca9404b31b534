// The one exception type of the PST reader: a damaged or unsupported file.
#pragma once

#include <stdexcept>
#include <string>

namespace pst {

// Thrown for every structural fault found in a file; the message names the
// structure and field that failed ("XBLOCK entry count exceeds block").
class EPstError : public std::runtime_error {
public:
    explicit EPstError(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] inline void Fail(const std::string& message) {
    throw EPstError(message);
}

}  // namespace pst

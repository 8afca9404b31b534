// The one exception type of the PST reader and writer: a damaged or
// unsupported file, a file that is no .pst at all, a file another program
// holds, a failed system call, or something the writer cannot store.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pst {

// What kind of failure an error is, for callers that tell the user in
// words; the message gives the details.
enum TPstFault {
    pfDamaged,  // a structure of the file is wrong (the message names it)
    pfNotPst,   // not a personal folders file at all (no "!BDN" signature)
    pfInUse,    // another program holds the file's lock
    pfSystem,   // a system call on the file failed; SystemError() is its errno
    pfRefused,  // the writer cannot store what it was given (a name too long...)
};

// The message names the structure and field that failed ("XBLOCK entry
// count exceeds block"), or the call and file for pfSystem.
class EPstError : public std::runtime_error {
public:
    explicit EPstError(const std::string& message, TPstFault fault = pfDamaged, int systemError = 0)
        : std::runtime_error(message), FFault(fault), FSystemError(systemError) {}

    TPstFault Fault() const { return FFault; }
    int SystemError() const { return FSystemError; }  // errno; 0 unless pfSystem

private:
    TPstFault FFault;
    int FSystemError;
};

// A damaged or unsupported file.
[[noreturn]] inline void Fail(const std::string& message) {
    throw EPstError(message);
}

// Input the writer cannot store; the file is as it was.
[[noreturn]] inline void Refuse(const std::string& message) {
    throw EPstError(message, pfRefused);
}

// The system call `what` ("cannot write") on `path` failed with errno.
[[noreturn]] inline void FailSystem(const char* what, const std::string& path) {
    const int error = errno;
    std::string text = std::string(what) + " " + path + ": " + std::strerror(error);
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        text += " (the disk is full; the file keeps its last saved state)";
    throw EPstError(text, pfSystem, error);
}

}  // namespace pst

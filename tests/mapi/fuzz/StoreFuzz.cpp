// Fuzz target for the writer through the MAPI provider: each input is a
// sequence of changes, commits, crashes and restarts on a new store (see
// tests/mapi/StoreFuzzer.h). A disagreement between the file and the saves
// aborts with its description.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "StoreFuzzer.h"

namespace {

// One folder for the process: the store file, its crash copies and the
// provider's profile.
std::string WorkDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("ORVA_FUZZ_WORKDIR");
        const std::filesystem::path path = std::filesystem::path(base ? base : "/tmp") /
                                           ("orva-store-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
        return path.string();
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orva::fuzz::TStoreFuzzer* fuzzer = new orva::fuzz::TStoreFuzzer(WorkDir());
    orva::fuzz::TByteChoices choices({data, size});
    try {
        fuzzer->Run(choices, 5000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store fuzzing: %s\n", e.what());
        std::abort();
    }
    return 0;
}

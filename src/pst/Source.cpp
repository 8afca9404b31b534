// File and memory sources.
#include "pst/Source.h"

#include <cerrno>
#include <cstring>

#include "pst/PstError.h"

namespace pst {

// Checks offset against total first, so total - offset cannot wrap and offset + size never
// overflows. For example, offset 90, size 20 and total 100 fail because 20 > 10. A zero-byte read
// at offset == total passes.
static void CheckRead(std::uint64_t offset, std::size_t size, std::uint64_t total) {
    if (offset > total || size > total - offset)
        Fail("read of " + std::to_string(size) + " bytes at offset " + std::to_string(offset) +
             " goes past the end of the file (" + std::to_string(total) +
             " bytes): the file is truncated or damaged");
}

TFileSource::TFileSource(const std::string& path) : FPath(path) {
    errno = 0;
    FStream.open(path, std::ios::binary);
    if (!FStream) {
        // Sets a nonzero errno before FailSystem is called, even when opening the stream left
        // errno unset.
        if (errno == 0) errno = EIO;  // the stream did not say why
        FailSystem("cannot open", path);
    }
    FStream.seekg(0, std::ios::end);
    const auto end = FStream.tellg();
    if (end < 0) Fail("cannot determine the size of " + path);
    FSize = static_cast<std::uint64_t>(end);
}

void TFileSource::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    CheckRead(offset, out.size(), FSize);
    // Without clear(), a stream left failed or at end of file by an earlier read would ignore this
    // seek and the read that follows.
    FStream.clear();
    FStream.seekg(static_cast<std::streamoff>(offset));
    FStream.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (static_cast<std::size_t>(FStream.gcount()) != out.size()) Fail("read error in " + FPath);
}

void TMemorySource::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
    CheckRead(offset, out.size(), FData.size());
    // An empty read skips memcpy, because data() of an empty buffer may be null.
    if (!out.empty()) std::memcpy(out.data(), FData.data() + offset, out.size());
}

}  // namespace pst

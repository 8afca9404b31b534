// Whole-file locks through open file descriptions (see FileLock.h).
#include "pst/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pst/PstError.h"

namespace pst {

namespace {

// The whole file: from offset 0, length 0 = up to the end, however far the
// file grows. l_pid stays 0, as open file description locks want it.
struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    return range;
}

}  // namespace

bool TryLockFile(int fd, TLockMode mode, const std::string& path) {
    struct flock range = WholeFile(mode == lmExclusive ? F_WRLCK : F_RDLCK);
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return false;
        FailSystem("cannot lock", path);
    }
    return true;
}

bool IsFileLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock range = WholeFile(F_WRLCK);
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

void FailInUse(const std::string& path) {
    throw EPstError(path + " is in use by another program", pfInUse);
}

TFileLock::TFileLock(const std::string& path, TLockMode mode) : FPath(path), FMode(mode) {
    // Open for writing where the file allows it, so that a shared lock can
    // turn exclusive in place later.
    FFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    FWritable = FFd >= 0;
    if (FFd < 0 && mode == lmShared && (errno == EACCES || errno == EPERM || errno == EROFS))
        FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) FailSystem("cannot open", path);
    try {
        if (!TryLockFile(FFd, mode, path)) FailInUse(path);
    } catch (...) {
        ::close(FFd);
        throw;
    }
}

TFileLock::~TFileLock() {
    ::close(FFd);  // the lock goes with the description's last descriptor
}

void TFileLock::MakeExclusive() {
    if (FMode == lmExclusive) return;
    if (!FWritable) {
        errno = EACCES;
        FailSystem("cannot write to", FPath);
    }
    if (!TryLockFile(FFd, lmExclusive, FPath)) FailInUse(FPath);
    FMode = lmExclusive;
}

}  // namespace pst

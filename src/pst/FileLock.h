// One program at a time writes a personal folders file: an advisory lock on
// the whole file, taken without waiting.
//
// The locks are open file description locks (F_OFD_SETLK). They conflict
// with the fcntl record locks of other programs and with a lock through
// another description of the same file, in this process too; they end when
// the last descriptor of their description is closed, so the reader and
// the writer may open and close the file as they like meanwhile.
// Descriptors are close-on-exec: a program started meanwhile does not hold
// the lock, a forked child shares it.
#pragma once

#include <string>

namespace pst {

enum TLockMode { lmShared, lmExclusive };

// Locks the whole file behind `fd` (open for writing when exclusive); a
// shared lock already held through `fd` turns exclusive at once. False when
// a lock of another holder is in the way; throws EPstError (pfSystem) when
// locking fails otherwise.
bool TryLockFile(int fd, TLockMode mode, const std::string& path);

// True when another holder keeps a lock on `path` (false for a file that
// cannot be opened).
bool IsFileLocked(const std::string& path);

// The error of a file that another program holds (EPstError, pfInUse).
[[noreturn]] void FailInUse(const std::string& path);

// A lock on a file through a descriptor of its own, held for the object's
// life.
class TFileLock {
public:
    // Opens `path` and locks it: shared to read, exclusive to write. Throws
    // EPstError: pfInUse when another holder's lock is in the way, pfSystem
    // when the file cannot be opened (missing, no permission).
    TFileLock(const std::string& path, TLockMode mode);
    ~TFileLock();
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    TLockMode Mode() const { return FMode; }
    // Makes a shared lock exclusive without letting go of it; throws as
    // the constructor (pfSystem when the file may only be read).
    void MakeExclusive();

private:
    std::string FPath;
    int FFd = -1;
    bool FWritable = false;  // FFd was opened for writing
    TLockMode FMode;
};

}  // namespace pst

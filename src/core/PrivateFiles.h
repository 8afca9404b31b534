// Files and folders that only their owner may read: the settings file, the
// key that enciphers its secrets, password files and the embedded engine's
// lock folder.
#pragma once

#include <QByteArray>
#include <QString>

// Makes `folder` (missing parents with the usual modes) and leaves it a
// folder of the current user with mode 0700, tightening wider modes. False
// when it cannot be made, is a link or no folder, or belongs to another user.
bool MakePrivateFolder(const QString& folder);

// Writes `data` to `fileName` through a temporary file beside it that is
// created owner-only (0600) and then moved to the target name: the file is
// never readable by others, nor seen half written. `replace` false fails
// when the file exists (another process was first). False on failure, with
// the old file unchanged.
bool WritePrivateFile(const QString& fileName, const QByteArray& data, bool replace = true);

enum TPrivateState {
    psMissing,  // not there, not a regular file, or unreadable; `data` empty
    psPrivate,  // the current user's, and no one else may read or write it
    psExposed,  // read, but another user owns it or may read or write it
};
// Reads a whole file (at most 1 MiB) and says whether it was kept private.
TPrivateState ReadPrivateFile(const QString& fileName, QByteArray& data);

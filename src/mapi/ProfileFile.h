// The provider's profiles, kept in a UTF-8 text file in the user's
// configuration folder ("<config>/Orva-Outlook Sync/mapi-profiles.ini",
// <config> being $XDG_CONFIG_HOME or ~/.config).
//
// Layout: records in order, each starting with its section line; a
// [Service] record belongs to the [Profile] record before it.
//
//   [Profile]
//   Name=OrvaProfile         profile name, unique without regard to case
//   Default=1                1 on the default profile, else 0 or absent
//
//   [Service]
//   UID=<32 hex digits>      the service's MAPIUID (PR_SERVICE_UID)
//   Name=MSUPST MS           service name
//   DisplayName=...          shown in the store table; may be empty
//   PstPath=/path/file.pst   empty until the service is configured
//   DefaultStore=1           1 on the profile's default store
//
// Lines starting with ';' or '#' and blank lines are ignored; so are keys
// this version does not know. Passwords are never written to the file.
// A file that does not follow this layout is reported and left untouched.
#pragma once

#include <string>
#include <vector>

#include "mapi/MapiDefs.h"

namespace orva::mapi {

struct TServiceRecord {
    MAPIUID Uid{};
    std::string Name;         // UTF-8
    std::string DisplayName;  // UTF-8
    std::string PstPath;      // UTF-8; empty = not configured
    bool DefaultStore = false;
};

struct TProfileRecord {
    std::string Name;  // UTF-8
    bool Default = false;
    std::vector<TServiceRecord> Services;
};

struct TProfileData {
    std::vector<TProfileRecord> Profiles;

    TProfileRecord* FindProfile(const std::u16string& name);
    TProfileRecord* DefaultProfile();
};

// The file's full path, from the environment at the time of the call.
std::string ProfileFilePath();

// Parses the text of a profile file. On failure returns false and sets
// `error` to the line number and the reason.
bool ParseProfiles(const std::string& text, TProfileData& data, std::string& error);
std::string FormatProfiles(const TProfileData& data);

// Reads the file; a missing file is an empty profile set. Failures:
// MAPI_E_CORRUPT_DATA (not parsable) or MAPI_E_DISK_ERROR, with a message
// naming the file.
HRESULT LoadProfiles(TProfileData& data, std::string& error);
// Writes the file through a temporary file renamed over it, so a crash
// leaves either the old or the new content. Failures: MAPI_E_DISK_ERROR, or
// MAPI_E_INVALID_PARAMETER for a value holding a control character.
HRESULT SaveProfiles(const TProfileData& data, std::string& error);

// Serialises read-modify-write cycles on the file: within this process by
// a mutex, between processes (the program and its command line) by an
// advisory lock on "mapi-profiles.ini.lock" beside the file. Readers need no
// lock, as the file is only ever replaced whole.
class TProfileLock {
public:
    TProfileLock();
    ~TProfileLock();
    TProfileLock(const TProfileLock&) = delete;
    TProfileLock& operator=(const TProfileLock&) = delete;

private:
    int FLockFile = -1;
};

std::string UidToHex(const MAPIUID& uid);
bool HexToUid(const std::string& hex, MAPIUID& uid);
MAPIUID NewUid();

}  // namespace orva::mapi

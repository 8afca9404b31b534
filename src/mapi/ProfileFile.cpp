/*
 * Reads and writes the provider's profile file and guards changes to it. ParseProfiles turns the
 * text into TProfileData, checking each record when the next section starts or the text ends, and
 * FormatProfiles writes that data back in the same layout. LoadProfiles and SaveProfiles add the
 * file path, error text and a write through a temporary file renamed into place. A caller that
 * changes profiles takes TProfileLock, then loads, edits and saves; the lock joins an in-process
 * recursive mutex with an flock on a file beside the profile file. Helpers turn MAPIUIDs into hex
 * text and back, and create new random ones.
 */
#include "ProfileFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "MapiStrings.h"
#include "pst/Bytes.h"

namespace orva::mapi {

namespace {

// This mutex serialises profile changes between threads of one process. It is always taken before
// the file lock, in TProfileLock.
std::recursive_mutex gProfileMutex;

const char kHeader[] =
    "; MAPI profiles of Orva-Outlook Sync. Written by the MAPI provider;\n"
    "; edit only while no program uses it.\n";

// Only spaces and tabs are removed; other whitespace is kept.
std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

// Bytes below 0x20 and DEL count as control characters. UTF-8 bytes of 0x80 and above pass, so
// non-ASCII names are allowed.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// An empty value reads as 0, so "Default=" is the same as "Default=0". Any other text besides "0"
// and "1" fails.
bool ParseFlag(const std::string& value, bool& flag) {
    if (value == "1") {
        flag = true;
        return true;
    }
    if (value == "0" || value.empty()) {
        flag = false;
        return true;
    }
    return false;
}

}  // namespace

// Matching works on the UTF-16 forms without regard to case and returns the first profile that
// matches.
TProfileRecord* TProfileData::FindProfile(const std::u16string& name) {
    for (auto& profile : Profiles)
        if (SameNameNoCase(pst::Utf16FromUtf8(profile.Name), name)) return &profile;
    return nullptr;
}

// Returns the first profile flagged as default, or null if none is.
TProfileRecord* TProfileData::DefaultProfile() {
    for (auto& profile : Profiles)
        if (profile.Default) return &profile;
    return nullptr;
}

std::string ProfileFilePath() {
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only if it is an absolute path. Otherwise HOME is used, then the
    // password database entry, then "/tmp".
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = getpwuid(getuid());
            home = pw ? pw->pw_dir : "/tmp";
        }
        config = std::string(home) + "/.config";
    }
    return config + "/Orva-Outlook Sync/mapi-profiles.ini";
}

// Each byte becomes two upper-case hex digits, high nibble first; for example 0x3C gives "3C", and
// 16 bytes give 32 characters.
std::string UidToHex(const MAPIUID& uid) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (BYTE b : uid.ab) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

// Either letter case is accepted. On a bad digit this returns false with the earlier bytes of uid
// already overwritten.
bool HexToUid(const std::string& hex, MAPIUID& uid) {
    if (hex.size() != 32) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (int i = 0; i < 16; ++i) {
        int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        uid.ab[i] = static_cast<BYTE>(hi * 16 + lo);
    }
    return true;
}

// The generator is seeded once from random_device, and the mutex keeps concurrent callers from
// sharing its state. Two 64-bit draws fill the 16 bytes.
MAPIUID NewUid() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    MAPIUID uid;
    for (int i = 0; i < 16; i += 8) {
        uint64_t bits = generator();
        std::memcpy(uid.ab + i, &bits, 8);
    }
    return uid;
}

bool ParseProfiles(const std::string& text, TProfileData& data, std::string& error) {
    // data is reset first. On failure it keeps whatever was parsed before the bad line.
    data = TProfileData();
    enum class TSection { None, Profile, Service } section = TSection::None;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(lineNo) + ": " + reason;
        return false;
    };
    // Checks the record that just ended. It runs before each new section line and once at the end
    // of the text.
    auto finishRecord = [&]() -> bool {
        if (section == TSection::Profile) {
            const std::string& name = data.Profiles.back().Name;
            if (name.empty()) return fail("profile without a name");
            // The new profile's name is compared only with the profiles before it. Run after every
            // record, this still covers every pair.
            for (size_t i = 0; i + 1 < data.Profiles.size(); ++i)
                if (SameNameNoCase(pst::Utf16FromUtf8(data.Profiles[i].Name),
                                   pst::Utf16FromUtf8(name)))
                    return fail("profile \"" + name + "\" is listed twice");
        } else if (section == TSection::Service) {
            const TServiceRecord& service = data.Profiles.back().Services.back();
            if (service.Name.empty()) return fail("service without a name");
            static const MAPIUID kNone{};
            if (std::memcmp(service.Uid.ab, kNone.ab, 16) == 0)
                return fail("service without a UID");
        }
        return true;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Windows line endings are accepted by dropping a final '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
        if (trimmed[0] == '[') {
            if (!finishRecord()) return false;
            if (trimmed == "[Profile]") {
                data.Profiles.emplace_back();
                section = TSection::Profile;
            } else if (trimmed == "[Service]") {
                if (data.Profiles.empty()) return fail("service before any profile");
                data.Profiles.back().Services.emplace_back();
                section = TSection::Service;
            } else {
                return fail("unknown section " + trimmed);
            }
            continue;
        }
        // The key is trimmed, but the value is taken verbatim after the first '=', so "Name= x "
        // keeps its spaces. Later '=' signs belong to the value, unknown keys are ignored, and a
        // repeated key overwrites the earlier one.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key=value");
        if (section == TSection::None) return fail("value outside a section");
        std::string key = Trim(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        if (section == TSection::Profile) {
            TProfileRecord& profile = data.Profiles.back();
            if (key == "Name")
                profile.Name = value;
            else if (key == "Default" && !ParseFlag(value, profile.Default))
                return fail("Default must be 0 or 1");
        } else {
            TServiceRecord& service = data.Profiles.back().Services.back();
            if (key == "UID") {
                if (!HexToUid(value, service.Uid)) return fail("UID must be 32 hexadecimal digits");
            } else if (key == "Name") {
                service.Name = value;
            } else if (key == "DisplayName") {
                service.DisplayName = value;
            } else if (key == "PstPath") {
                service.PstPath = value;
            } else if (key == "DefaultStore" && !ParseFlag(value, service.DefaultStore)) {
                return fail("DefaultStore must be 0 or 1");
            }
        }
    }
    // An error found at the end of the text is reported against the line after the last one.
    ++lineNo;
    return finishRecord();
}

// Values are written without escaping. SaveProfiles therefore rejects control characters, which
// would otherwise split or corrupt a line.
std::string FormatProfiles(const TProfileData& data) {
    std::string out = kHeader;
    for (const auto& profile : data.Profiles) {
        out += "\n[Profile]\nName=" + profile.Name + "\nDefault=" + (profile.Default ? "1" : "0") +
               "\n";
        for (const auto& service : profile.Services) {
            out += "\n[Service]\nUID=" + UidToHex(service.Uid) + "\nName=" + service.Name +
                   "\nDisplayName=" + service.DisplayName + "\nPstPath=" + service.PstPath +
                   "\nDefaultStore=" + (service.DefaultStore ? "1" : "0") + "\n";
        }
    }
    return out;
}

HRESULT LoadProfiles(TProfileData& data, std::string& error) {
    data = TProfileData();
    const std::string path = ProfileFilePath();
    std::ifstream in(path, std::ios::binary);
    // A missing file is not an error; it yields an empty profile set.
    if (!in) {
        if (errno == ENOENT || !std::filesystem::exists(path)) return S_OK;
        error = "The profile file \"" + path + "\" cannot be read: " + std::strerror(errno);
        return MAPI_E_DISK_ERROR;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string reason;
    // A file that cannot be parsed is reported and never rewritten here.
    if (!ParseProfiles(text.str(), data, reason)) {
        error = "The profile file \"" + path + "\" cannot be parsed (" + reason +
                "). It was left unchanged; repair or remove it.";
        return MAPI_E_CORRUPT_DATA;
    }
    return S_OK;
}

// All values are checked before anything touches the disk, so a rejected value leaves the file as
// it was.
HRESULT SaveProfiles(const TProfileData& data, std::string& error) {
    for (const auto& profile : data.Profiles) {
        bool bad = HasControlCharacter(profile.Name);
        for (const auto& service : profile.Services)
            bad = bad || HasControlCharacter(service.Name) ||
                  HasControlCharacter(service.DisplayName) || HasControlCharacter(service.PstPath);
        if (bad) {
            error = "A profile value contains a line break or another control character.";
            return MAPI_E_INVALID_PARAMETER;
        }
    }
    const std::string path = ProfileFilePath();
    std::error_code ec;
    // A failure to create the folder is ignored here; it shows up as a failed write just below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << FormatProfiles(data);
        out.flush();
        if (!out) {
            error = "The profile file \"" + path + "\" cannot be written: " + std::strerror(errno);
            std::remove(temp.c_str());
            return MAPI_E_DISK_ERROR;
        }
    }
    // rename replaces the old file in a single step, so readers see either the old content or the
    // new content.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "The profile file \"" + path + "\" cannot be replaced: " + std::strerror(errno);
        std::remove(temp.c_str());
        return MAPI_E_DISK_ERROR;
    }
    return S_OK;
}

// The in-process mutex is taken before the file lock and released after it, in the reverse order.
TProfileLock::TProfileLock() {
    gProfileMutex.lock();
    const std::string path = ProfileFilePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The lock file's descriptor is closed in child processes after exec.
    FLockFile = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Without a lock file (read-only folder) the save fails anyway.
    if (FLockFile >= 0)
        while (flock(FLockFile, LOCK_EX) != 0 && errno == EINTR) {
        }
}

TProfileLock::~TProfileLock() {
    // Closing the descriptor releases the flock.
    if (FLockFile >= 0) close(FLockFile);  // releases the lock
    gProfileMutex.unlock();
}

}  // namespace orva::mapi

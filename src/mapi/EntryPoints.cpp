// The exported entry points of the provider library (besides the memory
// functions in MapiAlloc.cpp) and its process-wide state.
#include <cstring>
#include <map>
#include <mutex>

#include "MapiObject.h"
#include "MapiStrings.h"
#include "ProfileFile.h"
#include "Provider.h"
#include "StoreBackEnd.h"
#include "mapi/MapiEntryPoints.h"
#include "pst/Bytes.h"

namespace orva::mapi {

namespace {

// One mutex guards all the process-wide state below (the initialization count, the back end and
// the password map), and each accessor holds it only for its own read or write.
std::mutex gStateMutex;
// Counts MAPIInitialize calls not yet matched by MAPIUninitialize; two initializations need two
// uninitializations before MAPIAdminProfiles and MAPILogonEx refuse with MAPI_E_NOT_INITIALIZED.
int gInitCount = 0;
IStoreBackEnd* gBackEnd = nullptr;
// Keyed by the UidToHex text of the service UID, so each service has at most one entry.
std::map<std::string, std::string> gPasswords;  // by service UID bytes

}  // namespace

bool IsInitialized() {
    std::lock_guard lock(gStateMutex);
    return gInitCount > 0;
}

// An unknown service gives an empty string, the same as one whose password was cleared, so callers
// cannot tell the two apart.
std::string ServicePassword(const MAPIUID& service) {
    std::lock_guard lock(gStateMutex);
    auto it = gPasswords.find(UidToHex(service));
    return it == gPasswords.end() ? std::string() : it->second;
}

void SetServicePassword(const MAPIUID& service, const std::string& password) {
    std::lock_guard lock(gStateMutex);
    // An empty password removes the entry instead of storing it, which keeps empty values out of
    // the map and lets ForgetServicePassword be just this call.
    if (password.empty())
        gPasswords.erase(UidToHex(service));
    else
        gPasswords[UidToHex(service)] = password;
}

void ForgetServicePassword(const MAPIUID& service) {
    SetServicePassword(service, {});
}

// Converts the 8-bit error text of LoadProfiles to UTF-16 and records it with the failing code in
// lastError, so its owner can describe the failure later through GetLastError.
HRESULT LoadProfilesFor(TProfileData& data, TLastError& lastError) {
    std::string error;
    HRESULT hr = LoadProfiles(data, error);
    if (FAILED(hr)) return lastError.Fail(hr, pst::Utf16FromUtf8(error));
    return S_OK;
}

HRESULT LoadProfileFor(TProfileData& data, const std::u16string& profileName, TLastError& lastError,
                       TProfileRecord*& profile) {
    // Reset first so that every failure path leaves the output null.
    profile = nullptr;
    if (HRESULT hr = LoadProfilesFor(data, lastError); FAILED(hr)) return hr;
    profile = data.FindProfile(profileName);
    if (!profile)
        return lastError.Fail(MAPI_E_NOT_FOUND,
                              u"The profile \"" + profileName + u"\" no longer exists.");
    return S_OK;
}

HRESULT SaveProfilesFor(const TProfileData& data, TLastError& lastError) {
    std::string error;
    HRESULT hr = SaveProfiles(data, error);
    if (FAILED(hr)) return lastError.Fail(hr, pst::Utf16FromUtf8(error));
    return S_OK;
}

void SetStoreBackEnd(IStoreBackEnd* backEnd) {
    std::lock_guard lock(gStateMutex);
    gBackEnd = backEnd;
}

IStoreBackEnd* StoreBackEnd() {
    std::lock_guard lock(gStateMutex);
    return gBackEnd;
}

}  // namespace orva::mapi

using namespace orva::mapi;

extern "C" {

HRESULT MAPIInitialize(LPVOID lpMapiInit) {
    if (lpMapiInit) {
        auto* init = static_cast<MAPIINIT_0*>(lpMapiInit);
        // A null argument is accepted; a non-null one must carry MAPI_INIT_VERSION. The check
        // touches no shared state, so it runs before the lock.
        if (init->ulVersion != MAPI_INIT_VERSION) return MAPI_E_VERSION;
    }
    std::lock_guard lock(gStateMutex);
    ++gInitCount;
    return S_OK;
}

void MAPIUninitialize() {
    std::lock_guard lock(gStateMutex);
    // Surplus uninitializations are ignored, so the count never drops below zero.
    if (gInitCount > 0) --gInitCount;
}

HRESULT MAPIAdminProfiles(ULONG, LPPROFADMIN* lppProfAdmin) {
    if (!lppProfAdmin) return MAPI_E_INVALID_PARAMETER;
    *lppProfAdmin = nullptr;
    // The output was cleared before this check, so every failure after the pointer check leaves it
    // null.
    if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
    return NewProfAdmin(lppProfAdmin);
}

// There is no logon dialog: a profile is named, or MAPI_USE_DEFAULT picks
// the default one. Failures cannot be described through GetLastError (no
// object is returned); a profile file that cannot be read gives
// MAPI_E_CORRUPT_DATA or MAPI_E_DISK_ERROR, which profile administration
// describes in full.
HRESULT MAPILogonEx(ULONG_PTR, LPTSTR lpszProfileName, LPTSTR, ULONG flFlags,
                    LPMAPISESSION* lppSession) {
    if (!lppSession) return MAPI_E_INVALID_PARAMETER;
    *lppSession = nullptr;
    if (!IsInitialized()) return MAPI_E_NOT_INITIALIZED;
    // The name is read as UTF-16 or 8-bit depending on MAPI_UNICODE in flFlags. A null name
    // becomes empty, which picks the default profile only with MAPI_USE_DEFAULT and otherwise
    // fails the logon.
    std::u16string name = ArgumentText(lpszProfileName, flFlags);
    TProfileData data;
    // The recorded failure is thrown away because no object exists yet to report it through.
    TLastError ignored;
    if (HRESULT hr = LoadProfilesFor(data, ignored); FAILED(hr)) return hr;
    TProfileRecord* profile = nullptr;
    if (!name.empty())
        profile = data.FindProfile(name);
    else if (flFlags & MAPI_USE_DEFAULT)
        profile = data.DefaultProfile();
    if (!profile) return MAPI_E_LOGON_FAILED;
    // The session gets the name stored in the profile record, not the caller's spelling of it.
    return NewSession(pst::Utf16FromUtf8(profile->Name), lppSession);
}

}  // extern "C"

// Process-wide state of the provider shared by its objects.
#pragma once

#include <string>

#include "mapi/MapiInterfaces.h"

namespace orva::mapi {

class TLastError;
struct TProfileData;
struct TProfileRecord;

// True between the first MAPIInitialize and the matching MAPIUninitialize.
bool IsInitialized();

// Passwords of personal folders files, by service. They are kept in memory
// for the life of the process only and never written to the profile file.
std::string ServicePassword(const MAPIUID& service);
void SetServicePassword(const MAPIUID& service, const std::string& password);
void ForgetServicePassword(const MAPIUID& service);

// Loads the profile file; on failure records the reason in `lastError` and
// returns the code to hand back.
HRESULT LoadProfilesFor(TProfileData& data, TLastError& lastError);
HRESULT SaveProfilesFor(const TProfileData& data, TLastError& lastError);
// Loads the profile file and finds `profileName` in it (MAPI_E_NOT_FOUND
// when it no longer exists).
HRESULT LoadProfileFor(TProfileData& data, const std::u16string& profileName, TLastError& lastError,
                       TProfileRecord*& profile);

HRESULT NewProfAdmin(LPPROFADMIN* result);
// The service administration of one profile.
HRESULT NewMsgServiceAdmin(const std::u16string& profileName, LPSERVICEADMIN* result);
HRESULT NewSession(const std::u16string& profileName, LPMAPISESSION* result);

// The service name of the personal folders service (its display name is
// PST_DEFAULT_DISPLAY_NAME_W).
inline constexpr char16_t kPstServiceName[] = u"MSUPST MS";

}  // namespace orva::mapi

namespace orva::mapi {
struct TServiceRecord;
// The name a service's store is listed under: its display name, else the
// file's name without folder and extension, else the provider's name.
std::u16string StoreDisplayName(const TServiceRecord& service);
}  // namespace orva::mapi

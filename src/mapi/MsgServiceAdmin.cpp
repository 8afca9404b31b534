// IMsgServiceAdmin: the message services of one profile. The provider knows
// one kind of service, personal folders files.
#include <cstring>
#include <filesystem>

#include "MapiObject.h"
#include "MapiStrings.h"
#include "MemTable.h"
#include "ProfileFile.h"
#include "Provider.h"
#include "StoreBackEnd.h"
#include "pst/Bytes.h"

namespace orva::mapi {

// The name comes from the first of three sources that is set: the stored DisplayName, then the
// stem of PstPath, then the provider's default name. For example, an empty DisplayName and a
// PstPath of "/home/u/Mail.pst" give "Mail".
std::u16string StoreDisplayName(const TServiceRecord& service) {
    if (!service.DisplayName.empty()) return pst::Utf16FromUtf8(service.DisplayName);
    if (!service.PstPath.empty())
        return pst::Utf16FromUtf8(std::filesystem::path(service.PstPath).stem().string());
    return PST_DEFAULT_DISPLAY_NAME_W;
}

namespace {

// A MAPIUID is compared as 16 raw bytes, so two UIDs match only if every byte is equal.
bool SameUid(const MAPIUID& a, const MAPIUID& b) {
    return std::memcmp(a.ab, b.ab, 16) == 0;
}

// The object keeps only the profile name. Each call reloads the profile file, so changes made by
// another object or process show up at once. Each call that changes something holds TProfileLock
// from load to save.
class TMsgServiceAdmin final : public TMapiErrorObject<IMsgServiceAdmin> {
public:
    explicit TMsgServiceAdmin(std::u16string profileName) : FProfileName(std::move(profileName)) {}

    // No TProfileLock is taken here. The file is only ever replaced whole, so a plain read always
    // sees one complete version.
    HRESULT GetMsgServiceTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        std::vector<TPropBag> rows;
        for (const auto& service : profile->Services) {
            TPropBag row;
            row.Set(TPropValue::Binary(PR_SERVICE_UID, UidBytes(service.Uid)));
            // PR_INSTANCE_KEY reuses the service UID bytes, so each row's key is unique and stays
            // stable between calls.
            row.Set(TPropValue::Binary(PR_INSTANCE_KEY, UidBytes(service.Uid)));
            row.Set(TPropValue::Unicode(PR_SERVICE_NAME_W, pst::Utf16FromUtf8(service.Name)));
            row.Set(TPropValue::Unicode(PR_DISPLAY_NAME_W, StoreDisplayName(service)));
            // Only configured services carry PR_PST_PATH_W, and it is not in the default column
            // set.
            if (!service.PstPath.empty())
                row.Set(TPropValue::Unicode(PR_PST_PATH_W, pst::Utf16FromUtf8(service.PstPath)));
            rows.push_back(std::move(row));
        }
        // Rows hold only wide text. When MAPI_UNICODE is absent, the _A column tags are requested,
        // and the bag converts the stored text to 8-bit form.
        bool wide = ulFlags & MAPI_UNICODE;
        *lppTable = new TMemTable(std::move(rows), {PR_INSTANCE_KEY, PR_SERVICE_UID,
                                                    wide ? PR_SERVICE_NAME_W : PR_SERVICE_NAME_A,
                                                    wide ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A});
        return S_OK;
    }

    HRESULT CreateMsgService(LPTSTR lpszService, LPTSTR lpszDisplayName, ULONG_PTR,
                             ULONG ulFlags) override {
        // The name is matched without regard to case against kPstServiceName or "MSPST MS". Either
        // way, the record is stored under kPstServiceName.
        std::u16string serviceName = ArgumentText(lpszService, ulFlags);
        if (!SameNameNoCase(serviceName, kPstServiceName) &&
            !SameNameNoCase(serviceName, u"MSPST MS"))
            return FLastError.Fail(MAPI_E_NOT_FOUND,
                                   u"The message service \"" + serviceName +
                                       u"\" is not installed; only personal folders files "
                                       u"(\"MSUPST MS\") are available.");
        // The lock must come before LoadProfile; otherwise another writer could save between this
        // load and the save below, and its change would be lost.
        TProfileLock lock;
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        TServiceRecord service;
        service.Uid = NewUid();
        service.Name = pst::Utf8FromUtf16(kPstServiceName);
        // A new service has no PstPath and is not the default store. ConfigureMsgService must give
        // it a file before it can be used.
        service.DisplayName = pst::Utf8FromUtf16(ArgumentText(lpszDisplayName, ulFlags));
        profile->Services.push_back(std::move(service));
        return SaveProfilesFor(data, FLastError);
    }

    // The service's remembered password is dropped together with its record.
    HRESULT DeleteMsgService(LPMAPIUID lpUID) override {
        if (!lpUID) return MAPI_E_INVALID_PARAMETER;
        TProfileLock lock;
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        auto& services = profile->Services;
        for (auto it = services.begin(); it != services.end(); ++it) {
            if (!SameUid(it->Uid, *lpUID)) continue;
            bool wasDefault = it->DefaultStore;
            ForgetServicePassword(it->Uid);
            // erase invalidates the iterator, so the loop returns straight after and never
            // advances it.
            services.erase(it);
            // If the default store is removed, the first remaining service with a configured path
            // takes over. If no service has a path, the profile is left with no default store.
            if (wasDefault)
                for (auto& other : services)
                    if (!other.PstPath.empty()) {
                        other.DefaultStore = true;
                        break;
                    }
            return SaveProfilesFor(data, FLastError);
        }
        return FLastError.Fail(MAPI_E_NOT_FOUND, u"The message service is not in the profile.");
    }

    // Copying, renaming and the other unimplemented admin calls below report MAPI_E_NO_SUPPORT
    // without touching the file.
    HRESULT CopyMsgService(LPMAPIUID, LPTSTR, LPCIID, LPCIID, LPVOID, ULONG_PTR, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT RenameMsgService(LPMAPIUID, ULONG, LPTSTR) override { return MAPI_E_NO_SUPPORT; }

    // Recognised properties: PR_PST_PATH_W/_A (the file), PR_DISPLAY_NAME_W/_A,
    // PR_PST_PW_SZ_OLD_A (the file's password), PR_PST_PW_SZ_NEW_A (the
    // password of a file to be created), PR_PST_REMEMBER_PW. There is no
    // configuration dialog on this platform, so SERVICE_UI_ALLOWED changes
    // nothing and SERVICE_UI_ALWAYS cannot be honoured.
    HRESULT ConfigureMsgService(LPMAPIUID lpUID, ULONG_PTR, ULONG ulFlags, ULONG cValues,
                                LPSPropValue lpProps) override {
        if (!lpUID || (cValues && !lpProps)) return MAPI_E_INVALID_PARAMETER;
        if (ulFlags & SERVICE_UI_ALWAYS)
            return FLastError.Fail(MAPI_E_NO_SUPPORT,
                                   u"Personal folders files have no configuration dialog here.");
        std::u16string path, displayName, password, newPassword;
        bool hasPath = false, hasDisplayName = false;
        // Only string-typed properties are read. Matching is by property ID, so the _W and _A tags
        // of one property reach the same case, and a later duplicate overwrites an earlier one.
        for (ULONG i = 0; i < cValues; ++i) {
            const SPropValue& prop = lpProps[i];
            ULONG type = PROP_TYPE(prop.ulPropTag);
            auto text = [&]() {
                return type == PT_UNICODE ? ArgumentText(prop.Value.lpszW, MAPI_UNICODE)
                                          : ArgumentText(prop.Value.lpszA, 0);
            };
            if (type != PT_UNICODE && type != PT_STRING8) continue;
            switch (PROP_ID(prop.ulPropTag)) {
                case PROP_ID(PR_PST_PATH_W):
                    path = text();
                    hasPath = true;
                    break;
                case PROP_ID(PR_DISPLAY_NAME_W):
                    displayName = text();
                    hasDisplayName = true;
                    break;
                case PROP_ID(PR_PST_PW_SZ_OLD_A):
                    password = text();
                    break;
                case PROP_ID(PR_PST_PW_SZ_NEW_A):
                    newPassword = text();
                    break;
                default:
                    break;
            }
        }

        TProfileLock lock;
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        TServiceRecord* service = nullptr;
        // The loop does not stop at the first match; if UIDs repeated, the last matching service
        // would be the one changed.
        for (auto& candidate : profile->Services)
            if (SameUid(candidate.Uid, *lpUID)) service = &candidate;
        if (!service)
            return FLastError.Fail(MAPI_E_NOT_FOUND, u"The message service is not in the profile.");
        // An explicit empty path is an error. Omitting the path is allowed only if the service
        // already has a file.
        if (hasPath && path.empty())
            return FLastError.Fail(MAPI_E_INVALID_PARAMETER,
                                   u"The personal folders file needs a path.");
        if (!hasPath && service->PstPath.empty())
            return FLastError.Fail(MAPI_E_UNCONFIGURED,
                                   u"No personal folders file was given for the service.");

        std::string filePath = hasPath ? pst::Utf8FromUtf16(path) : service->PstPath;
        // The old-file password is preferred; the new-file password is used only when no old one
        // was given.
        std::string filePassword = pst::Utf8FromUtf16(!password.empty() ? password : newPassword);
        // The new display name is set before PrepareFile so a created file gets it. If a later
        // step fails, nothing is saved, because data is a local copy.
        if (hasDisplayName) service->DisplayName = pst::Utf8FromUtf16(displayName);

        std::error_code ec;
        bool exists = std::filesystem::exists(filePath, ec);
        // With a store back end, PrepareFile opens or creates the file and can reject the
        // password. Without one, only an already existing file is accepted, and it is not opened
        // here.
        if (IStoreBackEnd* backEnd = StoreBackEnd()) {
            std::u16string errorText;
            HRESULT hr =
                backEnd->PrepareFile(filePath, filePassword, StoreDisplayName(*service), errorText);
            if (FAILED(hr)) return FLastError.Fail(hr, errorText);
        } else if (!exists) {
            return FLastError.Fail(
                MAPI_E_NO_SUPPORT,
                u"Creating the personal folders file \"" + pst::Utf16FromUtf8(filePath) +
                    u"\" is not available in this version of the MAPI provider.");
        }

        service->PstPath = filePath;
        // The first service to be configured in a profile with no default store becomes that
        // default.
        bool anyDefault = false;
        for (const auto& other : profile->Services) anyDefault = anyDefault || other.DefaultStore;
        if (!anyDefault) service->DefaultStore = true;
        // The password is handed to SetServicePassword rather than placed in the record, because
        // the profile file never holds passwords.
        SetServicePassword(service->Uid, filePassword);
        return SaveProfilesFor(data, FLastError);
    }

    HRESULT OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT MsgServiceTransportOrder(ULONG, LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT AdminProviders(LPMAPIUID, ULONG, LPPROVIDERADMIN*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetPrimaryIdentity(LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetProviderTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }

protected:
    // Only IMsgServiceAdmin is reported, besides whatever the base class itself answers.
    bool SupportsInterface(REFIID iid) const override { return iid == IID_IMsgServiceAdmin; }

private:
    // The profile file and this object's profile in it.
    HRESULT LoadProfile(TProfileData& data, TProfileRecord*& profile) {
        // This looks up FProfileName again on each call. If the profile was deleted meanwhile,
        // LoadProfileFor reports the error.
        return LoadProfileFor(data, FProfileName, FLastError, profile);
    }

    // The profile name as spelled in the file, as passed on by AdminServices.
    std::u16string FProfileName;
};

}  // namespace

// The new object is handed to the caller, who owns the reference.
HRESULT NewMsgServiceAdmin(const std::u16string& profileName, LPSERVICEADMIN* result) {
    *result = new TMsgServiceAdmin(profileName);
    return S_OK;
}

}  // namespace orva::mapi

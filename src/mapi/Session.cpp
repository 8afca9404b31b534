// IMAPISession: a logon to one profile. Its store table lists the stores of
// the profile's personal folders services; opening a store goes to the
// store back end.
#include <cstring>

#include "MapiObject.h"
#include "MapiStrings.h"
#include "MemTable.h"
#include "ProfileFile.h"
#include "Provider.h"
#include "StoreBackEnd.h"
#include "StoreEntryID.h"
#include "pst/Bytes.h"

namespace orva::mapi {

namespace {

// Keeps only the profile name and a logged-off flag. GetMsgStoresTable and OpenMsgStore reload the
// profile on each call, so they see its current services.
class TSession final : public TMapiErrorObject<IMAPISession> {
public:
    explicit TSession(std::u16string profileName) : FProfileName(std::move(profileName)) {}

    // Builds one row per personal folders service of the profile. Each row carries an entry
    // identifier that includes the service's file path, keys taken from the service's UID, and the
    // provider's UID as PR_MDB_PROVIDER.
    HRESULT GetMsgStoresTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        // After Logoff, this and the other main calls fail with MAPI_E_END_OF_SESSION.
        if (FLoggedOff) return EndOfSession();
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        std::vector<TPropBag> rows;
        for (const auto& service : profile->Services) {
            TPropBag row;
            // A service with no file yet gets the shorter, unconfigured identifier that
            // ParseStoreEntryID accepts only at exactly 40 bytes.
            std::string entryID = MakeStoreEntryID(service.Uid, service.PstPath);
            row.Set(TPropValue::Binary(PR_ENTRYID, entryID));
            row.Set(TPropValue::Binary(PR_INSTANCE_KEY, UidBytes(service.Uid)));
            row.Set(TPropValue::Binary(PR_RECORD_KEY, UidBytes(service.Uid)));
            row.Set(TPropValue::Binary(PR_SERVICE_UID, UidBytes(service.Uid)));
            row.Set(TPropValue::Binary(PR_MDB_PROVIDER, UidBytes(kStoreProviderUid)));
            row.Set(TPropValue::Unicode(PR_DISPLAY_NAME_W, StoreDisplayName(service)));
            row.Set(TPropValue::Unicode(PR_PROVIDER_DISPLAY_W, PST_DEFAULT_DISPLAY_NAME_W));
            row.Set(TPropValue::Boolean(PR_DEFAULT_STORE, service.DefaultStore));
            // Only the default store gets STATUS_DEFAULT_STORE.
            row.Set(TPropValue::Long(PR_RESOURCE_FLAGS,
                                     service.DefaultStore ? STATUS_DEFAULT_STORE : 0));
            row.Set(TPropValue::Long(PR_OBJECT_TYPE, MAPI_STORE));
            rows.push_back(std::move(row));
        }
        // The flag chooses only which display-name tag is in the tag list given to TMemTable. The
        // rows themselves hold the _W value.
        bool wide = ulFlags & MAPI_UNICODE;
        *lppTable =
            new TMemTable(std::move(rows), {PR_INSTANCE_KEY, PR_ENTRYID,
                                            wide ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A,
                                            PR_DEFAULT_STORE, PR_RESOURCE_FLAGS, PR_MDB_PROVIDER});
        return S_OK;
    }

    // Opens a store from its entry identifier. It checks the interface, parses the identifier,
    // reloads the profile, finds the service by UID and checks that it has a file. It then hands a
    // request built from the profile to the back end. The path inside the caller's identifier is
    // not used.
    HRESULT OpenMsgStore(ULONG_PTR, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface,
                         ULONG ulFlags, LPMDB* lppMDB) override {
        if (!lppMDB) return MAPI_E_INVALID_PARAMETER;
        *lppMDB = nullptr;
        if (FLoggedOff) return EndOfSession();
        // A null interface is accepted.
        if (lpInterface && !IsOneOf(*lpInterface, {IID_IMsgStore, IID_IMAPIProp, IID_IUnknown}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                   u"A store is opened as IMsgStore.");
        TParsedStoreEntryID parsed;
        if (!ParseStoreEntryID(lpEntryID, cbEntryID, parsed))
            return FLastError.Fail(MAPI_E_INVALID_ENTRYID,
                                   u"The entry identifier is not one of a store of this provider.");
        TProfileData data;
        TProfileRecord* profile = nullptr;
        if (HRESULT hr = LoadProfile(data, profile); FAILED(hr)) return hr;
        const TServiceRecord* service = nullptr;
        for (const auto& candidate : profile->Services)
            if (std::memcmp(candidate.Uid.ab, parsed.Service.ab, 16) == 0) service = &candidate;
        if (!service)
            return FLastError.Fail(MAPI_E_NOT_FOUND,
                                   u"The store's message service is no longer in the profile.");
        if (service->PstPath.empty())
            return FLastError.Fail(MAPI_E_UNCONFIGURED,
                                   u"The personal folders service has no file yet.");
        IStoreBackEnd* backEnd = StoreBackEnd();
        if (!backEnd)
            return FLastError.Fail(
                MAPI_E_NO_SUPPORT,
                u"Opening the personal folders file \"" + pst::Utf16FromUtf8(service->PstPath) +
                    u"\" is not available in this version of the MAPI provider.");
        TStoreOpenRequest request;
        request.Path = service->PstPath;
        request.Password = ServicePassword(service->Uid);
        request.DisplayName = StoreDisplayName(*service);
        // The identifier is rebuilt from the profile's current path, so the store reports an
        // identifier that matches the store table.
        request.EntryID = MakeStoreEntryID(service->Uid, service->PstPath);
        request.ServiceUid = service->Uid;
        request.Flags = ulFlags;
        std::u16string errorText;
        HRESULT hr = backEnd->OpenStore(request, lppMDB, errorText);
        // On failure, the back end's text is recorded for GetLastError. A success HRESULT,
        // warnings included, is passed through unchanged.
        if (FAILED(hr)) return FLastError.Fail(hr, errorText);
        return hr;
    }

    HRESULT OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* lppAdrBook) override {
        if (lppAdrBook) *lppAdrBook = nullptr;
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override {
        return MAPI_E_NO_SUPPORT;
    }

    // Identifiers are equal only when their sizes and all their bytes match. Two empty identifiers
    // compare equal, and two identifiers for one service with different paths do not. The flags
    // are ignored.
    HRESULT CompareEntryIDs(ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2,
                            LPENTRYID lpEntryID2, ULONG, ULONG* lpulResult) override {
        if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
        *lpulResult = cbEntryID1 == cbEntryID2 &&
                      (cbEntryID1 == 0 || std::memcmp(lpEntryID1, lpEntryID2, cbEntryID1) == 0);
        return S_OK;
    }

    HRESULT Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT MessageOptions(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT QueryDefaultMessageOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT EnumAdrTypes(ULONG, ULONG*, LPTSTR**) override { return MAPI_E_NO_SUPPORT; }
    HRESULT QueryIdentity(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }

    // Only sets the flag. The session keeps no opened stores, so there is nothing to close here.
    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
        FLoggedOff = true;
        return S_OK;
    }

    HRESULT SetDefaultStore(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }

    // Passes only the profile name, so the service admin works on the profile as stored.
    HRESULT AdminServices(ULONG, LPSERVICEADMIN* lppServiceAdmin) override {
        if (!lppServiceAdmin) return MAPI_E_INVALID_PARAMETER;
        *lppServiceAdmin = nullptr;
        if (FLoggedOff) return EndOfSession();
        return NewMsgServiceAdmin(FProfileName, lppServiceAdmin);
    }

    HRESULT ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG,
                     ULONG, LPSTR) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

protected:
    bool SupportsInterface(REFIID iid) const override { return iid == IID_IMAPISession; }

private:
    HRESULT EndOfSession() {
        return FLastError.Fail(MAPI_E_END_OF_SESSION, u"The session was logged off.");
    }

    // Callers declare data and profile side by side and use profile only while data is in the same
    // scope.
    HRESULT LoadProfile(TProfileData& data, TProfileRecord*& profile) {
        return LoadProfileFor(data, FProfileName, FLastError, profile);
    }

    std::u16string FProfileName;
    bool FLoggedOff = false;
};

}  // namespace

// No profile is read here, so a missing profile first shows up as a failure of a later call.
HRESULT NewSession(const std::u16string& profileName, LPMAPISESSION* result) {
    *result = new TSession(profileName);
    return S_OK;
}

}  // namespace orva::mapi

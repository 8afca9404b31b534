// IProfAdmin: the list of profiles in the profile file.
#include "MapiObject.h"
#include "MapiStrings.h"
#include "MemTable.h"
#include "ProfileFile.h"
#include "Provider.h"
#include "pst/Bytes.h"

namespace orva::mapi {

namespace {

// The object keeps no profile state of its own. Every call rereads the profile file, and calls
// that change it hold TProfileLock from load to save.
class TProfAdmin final : public TMapiErrorObject<IProfAdmin> {
public:
    HRESULT GetProfileTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        TProfileData data;
        if (HRESULT hr = LoadProfilesFor(data, FLastError); FAILED(hr)) return hr;
        std::vector<TPropBag> rows;
        for (const auto& profile : data.Profiles) {
            TPropBag row;
            row.Set(TPropValue::Unicode(PR_DISPLAY_NAME_W, pst::Utf16FromUtf8(profile.Name)));
            row.Set(TPropValue::Boolean(PR_DEFAULT_PROFILE, profile.Default));
            // The instance key is the profile name's UTF-8 bytes. Names are unique without regard
            // to case, so the keys are unique too.
            row.Set(TPropValue::Binary(PR_INSTANCE_KEY, profile.Name));
            rows.push_back(std::move(row));
        }
        // Rows store only the wide name; without MAPI_UNICODE the table asks for the _A tag and
        // gets it converted.
        ULONG nameTag = (ulFlags & MAPI_UNICODE) ? PR_DISPLAY_NAME_W : PR_DISPLAY_NAME_A;
        *lppTable = new TMemTable(std::move(rows), {nameTag, PR_DEFAULT_PROFILE});
        return S_OK;
    }

    // An empty name is rejected before the file is read. A name already present in any letter case
    // fails with MAPI_E_NO_ACCESS, and a new profile starts with no services.
    HRESULT CreateProfile(LPTSTR lpszProfileName, LPTSTR, ULONG_PTR, ULONG ulFlags) override {
        std::u16string name = ArgumentText(lpszProfileName, ulFlags);
        if (name.empty())
            return FLastError.Fail(MAPI_E_INVALID_PARAMETER, u"A profile needs a name.");
        TProfileLock lock;
        TProfileData data;
        if (HRESULT hr = LoadProfilesFor(data, FLastError); FAILED(hr)) return hr;
        if (data.FindProfile(name))
            return FLastError.Fail(MAPI_E_NO_ACCESS,
                                   u"The profile \"" + name + u"\" exists already.");
        TProfileRecord profile;
        profile.Name = pst::Utf8FromUtf16(name);
        // The first profile becomes the default one, as with any MAPI.
        profile.Default = data.DefaultProfile() == nullptr;
        data.Profiles.push_back(std::move(profile));
        return SaveProfilesFor(data, FLastError);
    }

    HRESULT DeleteProfile(LPTSTR lpszProfileName, ULONG ulFlags) override {
        std::u16string name = ArgumentText(lpszProfileName, ulFlags);
        TProfileLock lock;
        TProfileData data;
        if (HRESULT hr = LoadProfilesFor(data, FLastError); FAILED(hr)) return hr;
        for (auto it = data.Profiles.begin(); it != data.Profiles.end(); ++it) {
            // Names are compared without regard to case, so "Orva" deletes a profile stored as
            // "ORVA".
            if (!SameNameNoCase(pst::Utf16FromUtf8(it->Name), name)) continue;
            // Remembered passwords of all the profile's services are dropped before the record
            // goes.
            for (const auto& service : it->Services) ForgetServicePassword(service.Uid);
            // erase invalidates the iterator, so the method saves and returns at once.
            data.Profiles.erase(it);
            return SaveProfilesFor(data, FLastError);
        }
        return FLastError.Fail(MAPI_E_NOT_FOUND, u"There is no profile \"" + name + u"\".");
    }

    HRESULT ChangeProfilePassword(LPTSTR, LPTSTR, LPTSTR, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT RenameProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }

    // An empty name clears the default flag on every profile. A non-empty name must exist, and
    // then exactly that profile is flagged.
    HRESULT SetDefaultProfile(LPTSTR lpszProfileName, ULONG ulFlags) override {
        std::u16string name = ArgumentText(lpszProfileName, ulFlags);
        TProfileLock lock;
        TProfileData data;
        if (HRESULT hr = LoadProfilesFor(data, FLastError); FAILED(hr)) return hr;
        TProfileRecord* chosen = name.empty() ? nullptr : data.FindProfile(name);
        if (!name.empty() && !chosen)
            return FLastError.Fail(MAPI_E_NOT_FOUND, u"There is no profile \"" + name + u"\".");
        // The profile is picked by comparing addresses with the pointer from FindProfile. When
        // chosen is null, every flag becomes false.
        for (auto& profile : data.Profiles) profile.Default = &profile == chosen;
        return SaveProfilesFor(data, FLastError);
    }

    // No lock is taken, since only a read is needed to check that the profile exists.
    HRESULT AdminServices(LPTSTR lpszProfileName, LPTSTR, ULONG_PTR, ULONG ulFlags,
                          LPSERVICEADMIN* lppServiceAdmin) override {
        if (!lppServiceAdmin) return MAPI_E_INVALID_PARAMETER;
        *lppServiceAdmin = nullptr;
        std::u16string name = ArgumentText(lpszProfileName, ulFlags);
        TProfileData data;
        if (HRESULT hr = LoadProfilesFor(data, FLastError); FAILED(hr)) return hr;
        TProfileRecord* profile = data.FindProfile(name);
        if (!profile)
            return FLastError.Fail(MAPI_E_NOT_FOUND, u"There is no profile \"" + name + u"\".");
        // The file's own spelling of the name is passed on, not the caller's, so later
        // case-sensitive uses see the stored form.
        return NewMsgServiceAdmin(pst::Utf16FromUtf8(profile->Name), lppServiceAdmin);
    }

protected:
    bool SupportsInterface(REFIID iid) const override { return iid == IID_IProfAdmin; }
};

}  // namespace

HRESULT NewProfAdmin(LPPROFADMIN* result) {
    *result = new TProfAdmin();
    return S_OK;
}

}  // namespace orva::mapi

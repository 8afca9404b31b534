// The seam between the provider's profile and session part and the
// personal folders files behind the stores.
//
// The session hands every store operation that needs the file to the one
// registered back end. Until a back end is registered, configuring a
// service for a missing file and opening a store fail with
// MAPI_E_NO_SUPPORT and a GetLastError text saying so.
//
// A back end builds its IMsgStore (and the folders, messages, attachments,
// tables and streams below it) from the provider's building blocks:
// TMapiObject for reference counting and GetLastError, TPropBag/TPropValue
// for property values and GetProps, TMemTable for tables. The store must
// report `EntryID` as its PR_ENTRYID and PR_STORE_ENTRYID, so that the
// session's store table and the opened store agree.
#pragma once

#include <string>

#include "mapi/MapiInterfaces.h"

namespace orva::mapi {

struct TStoreOpenRequest {
    std::string Path;            // the file, UTF-8
    std::string Password;        // 8-bit password of the file; may be empty
    std::u16string DisplayName;  // the service's display name; may be empty
    std::string EntryID;         // the store's entry identifier (see StoreEntryID.h)
    MAPIUID ServiceUid{};        // the message service the store belongs to
    ULONG Flags = 0;             // OpenMsgStore's flags (MDB_WRITE, MAPI_BEST_ACCESS, ...)
};

class IStoreBackEnd {
public:
    virtual ~IStoreBackEnd() = default;

    // Called by ConfigureMsgService. An existing file must be a personal
    // folders file that opens with `password`; a missing one is created
    // with the standard folders (display name `displayName`). On failure
    // returns the MAPI error and sets `errorText` for GetLastError.
    virtual HRESULT PrepareFile(const std::string& path, const std::string& password,
                                const std::u16string& displayName, std::u16string& errorText) = 0;

    // Called by OpenMsgStore. Returns the store with one reference.
    virtual HRESULT OpenStore(const TStoreOpenRequest& request, IMsgStore** store,
                              std::u16string& errorText) = 0;
};

// The registered back end, or null. The back end is not owned; it must live
// until the provider is unloaded. Registering null removes it.
void SetStoreBackEnd(IStoreBackEnd* backEnd);
IStoreBackEnd* StoreBackEnd();

}  // namespace orva::mapi

// A folder of a personal folders file: its properties, its hierarchy and
// contents tables, and the messages and subfolders created in it.
#include <cstring>

#include "MapiStrings.h"
#include "PstObjects.h"
#include "pst/PropIds.h"
#include "pst/PstStore.h"

namespace orva::mapi {

namespace {

// Opened on one folder NID. Reads rebuild the property bag from the file on every call, so they
// show changes made through other objects. Every change is written at once through
// FContext->Change while FContext->Lock is held. FModify decides whether any change is allowed.
class TPstFolder final : public TPstFileProp<IMAPIFolder> {
public:
    TPstFolder(TPstContextPtr context, pst::TNid nid, bool modify)
        : TPstFileProp(std::move(context)), FNid(nid), FModify(modify) {}

    // Changes of a folder's properties are saved when they are made.
    HRESULT SaveChanges(ULONG) override { return S_OK; }
    // The stream is a copy of one property's value at the time of the call. It serves only to read
    // large folder properties.
    HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG, ULONG, LPUNKNOWN* lppUnk) override {
        if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
        *lppUnk = nullptr;
        // A null interface pointer is refused as well. Nothing but IStream and ISequentialStream
        // is offered.
        if (!lpiid || !IsOneOf(*lpiid, {IID_IStream, IID_ISequentialStream}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                   u"Folder properties open as streams.");
        std::lock_guard lock(FContext->Lock);
        // Work that touches the file runs inside Guarded with the file's path and FLastError. The
        // lock is taken first so that no other object of the same file writes while the bag is
        // read.
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            TPropBag bag = Props();
            // The lookup uses the property id alone, so the type in ulPropTag is ignored. Whatever
            // type the folder stores is what the stream's bytes are made from.
            const TPropValue* value = bag.Find(PROP_ID(ulPropTag));
            if (!value)
                return FLastError.Fail(MAPI_E_NOT_FOUND, u"The folder has no such property.");
            IStream* stream = nullptr;
            // The stream is opened without write access and without a sink, so nothing written to
            // it could reach the folder.
            HRESULT hr = NewMemStream(StreamBytes(*value), false, nullptr, &stream);
            *lppUnk = stream;
            return hr;
        });
    }
    // Values are copied out of MAPI memory before the lock is taken. A value that comes back as
    // PT_ERROR is dropped without a problem entry. That includes a type the provider does not
    // know, which CopyFromMapi returns as PT_ERROR. Computed properties are dropped the same way.
    HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray,
                     LPSPropProblemArray* lppProblems) override {
        if (lppProblems) *lppProblems = nullptr;
        if (cValues && !lpPropArray) return MAPI_E_INVALID_PARAMETER;
        if (!FModify) return FLastError.Fail(MAPI_E_NO_ACCESS, u"The folder was opened read-only.");
        std::vector<TPropValue> values;
        for (ULONG i = 0; i < cValues; ++i) {
            TPropValue value = CopyFromMapi(lpPropArray[i]);
            if (PROP_TYPE(value.Tag) == PT_ERROR || IsComputedProp(PROP_ID(value.Tag))) continue;
            values.push_back(std::move(value));
        }
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            pst::TPropMap props = ToPstProps(values);
            // When every value was dropped, nothing is written and the call still succeeds.
            if (!props.empty())
                FContext->Change([&](pst::TPstStore& w) { w.SetProps(FNid, props); });
            return S_OK;
        });
    }
    HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
        if (lppProblems) *lppProblems = nullptr;
        if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
        if (!FModify) return FLastError.Fail(MAPI_E_NO_ACCESS, u"The folder was opened read-only.");
        std::vector<uint16_t> ids;
        // Computed properties are skipped because they are never stored. An id the folder does not
        // have is still passed on to the store.
        for (ULONG i = 0; i < lpPropTagArray->cValues; ++i)
            if (!IsComputedProp(PROP_ID(lpPropTagArray->aulPropTag[i])))
                ids.push_back(static_cast<uint16_t>(PROP_ID(lpPropTagArray->aulPropTag[i])));
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            FContext->Change([&](pst::TPstStore& w) { w.DeleteProps(FNid, ids); });
            return S_OK;
        });
    }

    HRESULT GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            // The folder is opened only so that a folder deleted since this object was made fails
            // here. Otherwise an empty table would come back.
            FContext->File().OpenFolder(FNid);  // throws when it is gone
            // MAPI_ASSOCIATED chooses the associated contents table over the normal one.
            return NewPstContentsTable(FContext, FNid, (ulFlags & MAPI_ASSOCIATED) != 0, lppTable);
        });
    }
    // The table is a snapshot of the direct subfolders at the time of the call, and it does not
    // follow later changes.
    HRESULT GetHierarchyTable(ULONG, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            pst::TPstFile& file = FContext->File();
            pst::TFolder folder = file.OpenFolder(FNid);
            std::vector<TPropBag> rows;
            for (pst::TNid nid : folder.SubfolderNids()) {
                // A subfolder listed by the folder but without a node has been deleted, so it gets
                // no row.
                if (!file.Nodes().FindNode(nid)) continue;
                TPropBag bag = FolderProps(nid);
                // The entry ID doubles as the instance key, giving each row a key no other row
                // has.
                bag.Set(TPropValue::Binary(PR_INSTANCE_KEY, FContext->EntryIdOf(nid)));
                rows.push_back(WithoutLargeValues(std::move(bag)));
            }
            return NewRowsTable(std::move(rows), lppTable);
        });
    }
    HRESULT OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                      ULONG* lpulObjType, LPUNKNOWN* lppUnk) override {
        // Any entry ID of the store can be opened through this call, not only the children of this
        // folder.
        return OpenStoreEntry(FContext, FLastError, cbEntryID, lpEntryID, lpInterface, ulFlags,
                              lpulObjType, lppUnk);
    }
    HRESULT SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }

    // The new message lives in memory only. It reaches the folder when the message's own
    // SaveChanges runs.
    HRESULT CreateMessage(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) override {
        if (!lppMessage) return MAPI_E_INVALID_PARAMETER;
        *lppMessage = nullptr;
        // The interface is checked before access. A caller with a read-only folder and a wrong
        // interface therefore gets MAPI_E_INTERFACE_NOT_SUPPORTED.
        if (lpInterface && !IsOneOf(*lpInterface, {IID_IMessage, IID_IMAPIProp, IID_IUnknown}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED, u"A message is an IMessage.");
        if (!FModify) return FLastError.Fail(MAPI_E_NO_ACCESS, u"The folder was opened read-only.");
        return NewPstDraftMessage(FContext, FNid, (ulFlags & MAPI_ASSOCIATED) != 0, lppMessage);
    }
    HRESULT CopyMessages(LPENTRYLIST, LPCIID, LPVOID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    // Only entries that resolve to a node, are a normal or associated message, and have this
    // folder as parent are deleted. The others are skipped and turn the result into
    // MAPI_W_PARTIAL_COMPLETION. For example, three IDs with one from another folder delete two
    // messages and return the warning.
    HRESULT DeleteMessages(LPENTRYLIST lpMsgList, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (!lpMsgList) return MAPI_E_INVALID_PARAMETER;
        if (!FModify) return FLastError.Fail(MAPI_E_NO_ACCESS, u"The folder was opened read-only.");
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            std::vector<pst::TNid> nids;
            bool partial = false;
            for (ULONG i = 0; i < lpMsgList->cValues; ++i) {
                pst::TNid nid = 0;
                const SBinary& id = lpMsgList->lpbin[i];
                auto node = FContext->NidOf(id.lpb, id.cb, nid)
                                ? FContext->File().Nodes().FindNode(nid)
                                : std::nullopt;
                bool isMessage = node && (pst::NidType(nid) == pst::ntNormalMessage ||
                                          pst::NidType(nid) == pst::ntAssocMessage);
                if (!isMessage || node->NidParent != FNid) {
                    partial = true;
                    continue;
                }
                nids.push_back(nid);
            }
            // All deletions go into a single Change. An empty or fully rejected list writes
            // nothing.
            if (!nids.empty())
                FContext->Change([&](pst::TPstStore& w) {
                    for (pst::TNid nid : nids) w.DeleteMessage(nid);
                });
            return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
        });
    }
    // Only generic folders with a non-empty name are created. The name and comment are read as the
    // string width that ulFlags selects. An existing subfolder of the same name is either
    // returned, when OPEN_IF_EXISTS is set, or reported as MAPI_E_COLLISION.
    HRESULT CreateFolder(ULONG ulFolderType, LPTSTR lpszFolderName, LPTSTR lpszFolderComment,
                         LPCIID lpInterface, ULONG ulFlags, LPMAPIFOLDER* lppFolder) override {
        if (!lppFolder || !lpszFolderName) return MAPI_E_INVALID_PARAMETER;
        *lppFolder = nullptr;
        if (ulFolderType != FOLDER_GENERIC)
            return FLastError.Fail(MAPI_E_NO_SUPPORT, u"Only generic folders can be created.");
        if (lpInterface && !IsOneOf(*lpInterface, {IID_IMAPIFolder, IID_IMAPIContainer,
                                                   IID_IMAPIProp, IID_IUnknown}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED, u"A folder is an IMAPIFolder.");
        if (!FModify) return FLastError.Fail(MAPI_E_NO_ACCESS, u"The folder was opened read-only.");
        std::u16string name = ArgumentText(lpszFolderName, ulFlags);
        std::u16string comment = lpszFolderComment ? ArgumentText(lpszFolderComment, ulFlags) : u"";
        if (name.empty())
            return FLastError.Fail(MAPI_E_INVALID_PARAMETER, u"A folder needs a name.");
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            pst::TPstFile& file = FContext->File();
            // The match is exact u16string equality on display names, so names that differ only in
            // case are different folders. Subfolders whose node is gone are ignored.
            for (pst::TNid child : file.OpenFolder(FNid).SubfolderNids()) {
                if (!file.Nodes().FindNode(child) || file.OpenFolder(child).DisplayName() != name)
                    continue;
                if (!(ulFlags & OPEN_IF_EXISTS))
                    return FLastError.Fail(MAPI_E_COLLISION,
                                           u"A folder of this name exists already.");
                return NewPstFolder(FContext, child, true, lppFolder);
            }
            pst::TNid created = 0;
            // The folder and its comment are written in one Change, so the comment cannot be lost
            // while the folder stays.
            FContext->Change([&](pst::TPstStore& w) {
                // A new folder always gets the class IPF.Note.
                created = w.CreateFolder(FNid, name, u"IPF.Note");
                if (!comment.empty())
                    w.SetProps(created, {{PROP_ID(PR_COMMENT_W), pst::PropText(comment)}});
            });
            // The notification is sent only after the Change has finished, so listeners can
            // already open the folder.
            FContext->NotifyCreated(created, FNid, MAPI_FOLDER);
            return NewPstFolder(FContext, created, true, lppFolder);
        });
    }
    // Copying, deleting, read flags, message status, sort order and emptying are not offered. Each
    // of these methods returns MAPI_E_NO_SUPPORT without touching FLastError.
    HRESULT CopyFolder(ULONG, LPENTRYID, LPCIID, LPVOID, LPTSTR, ULONG_PTR, LPMAPIPROGRESS,
                       ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT DeleteFolder(ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SetReadFlags(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetMessageStatus(ULONG, LPENTRYID, ULONG, ULONG, ULONG*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT SaveContentsSort(LPSSortOrderSet, ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override { return MAPI_E_NO_SUPPORT; }

protected:
    bool SupportsInterface(REFIID iid) const override {
        return IsOneOf(iid, {IID_IMAPIFolder, IID_IMAPIContainer, IID_IMAPIProp});
    }

private:
    // The folder's stored properties are decoded with the file's code page, and the identity every
    // object reports is added. PR_FOLDER_TYPE is derived from the NID. The root NID gives
    // FOLDER_ROOT, a search-folder NID type gives FOLDER_SEARCH, and anything else gives
    // FOLDER_GENERIC.
    TPropBag FolderProps(pst::TNid nid) {
        pst::TPstFile& file = FContext->File();
        TPropBag bag = FromPstProps(file.OpenFolder(nid).Props(), file.CodePage());
        AddObjectIdentity(*FContext, nid, MAPI_FOLDER, bag);
        bag.Set(TPropValue::Long(PR_FOLDER_TYPE, nid == pst::kNidRootFolder ? FOLDER_ROOT
                                                 : pst::NidType(nid) == pst::ntSearchFolder
                                                     ? FOLDER_SEARCH
                                                     : FOLDER_GENERIC));
        return bag;
    }
    // Each call rebuilds the bag from the file rather than caching it.
    TPropBag Props() override { return FolderProps(FNid); }

    pst::TNid FNid;
    bool FModify;
};

}  // namespace

// Nothing is read from the file here. A folder that does not exist shows up as a failure at first
// use.
HRESULT NewPstFolder(TPstContextPtr context, pst::TNid nid, bool modify, IMAPIFolder** result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = new TPstFolder(std::move(context), nid, modify);
    return S_OK;
}

}  // namespace orva::mapi

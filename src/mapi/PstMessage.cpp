// Messages and attachments of a personal folders file. A message keeps its
// properties in memory while it is open; SaveChanges writes the changes
// (and the attachments created or deleted since) to the file in one step.
#include <chrono>
#include <cstring>
#include <set>

#include "MapiStrings.h"
#include "PstObjects.h"
#include "mapi/MapiPtr.h"
#include "pst/Bytes.h"
#include "pst/PropIds.h"
#include "pst/PstStore.h"

namespace orva::mapi {

namespace {

// A stream's content as a value of `tag`'s type.
TPropValue ValueFromStream(ULONG tag, const std::string& bytes) {
    TPropValue value;
    value.Tag = tag;
    // A Unicode stream holds UTF-16 bytes and is decoded into Text. Binary and 8-bit streams are
    // kept as raw bytes.
    if (PROP_TYPE(tag) == PT_UNICODE) {
        value.Text = pst::Utf16FromBytes(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    } else {
        value.Bytes = bytes;
    }
    return value;
}

// The sink keeps a reference on the object that owns the bag. The write callback holds that bag by
// reference, so the bag must outlive every stream still open on it.
class TFunctionSink final : public TStreamSink {
public:
    TFunctionSink(IUnknown* owner, std::function<void(const std::string&)> written)
        : FOwner(owner), FWritten(std::move(written)) {
        FOwner->AddRef();
    }
    ~TFunctionSink() override { FOwner->Release(); }
    void StreamWritten(const std::string& bytes) override { FWritten(bytes); }

private:
    IUnknown* FOwner;
    std::function<void(const std::string&)> FWritten;
};

// The shared OpenProperty of messages and attachments: a stream over a
// string or binary value; MAPI_CREATE starts it empty, MAPI_MODIFY lets it
// be written back into `bag`.
HRESULT OpenValueStream(IUnknown* owner, TLastError& lastError, TPropBag& bag, ULONG tag,
                        LPCIID iid, ULONG flags, bool modify, std::function<void()> changed,
                        LPUNKNOWN* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = nullptr;
    // A null interface pointer is refused before anything else is checked.
    if (!iid || !IsOneOf(*iid, {IID_IStream, IID_ISequentialStream, IID_IUnknown}))
        return lastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                              u"The property opens only as a stream.");
    ULONG type = PROP_TYPE(tag);
    // Only binary and string properties can be streamed. Any other type, PT_OBJECT included, gets
    // MAPI_E_NO_SUPPORT.
    if (type != PT_BINARY && type != PT_UNICODE && type != PT_STRING8)
        return lastError.Fail(MAPI_E_NO_SUPPORT, u"Only texts and binaries open as streams.");
    // Either MAPI_CREATE or MAPI_MODIFY makes the stream writable. Both need an object opened for
    // modification.
    bool write = (flags & (MAPI_CREATE | MAPI_MODIFY)) != 0;
    if (write && !modify)
        return lastError.Fail(MAPI_E_NO_ACCESS, u"The object was opened read-only.");
    std::string bytes;
    // MAPI_CREATE starts the stream empty without reading the current value.
    if (!(flags & MAPI_CREATE)) {
        TPropValue value = bag.Get(tag);
        if (PROP_TYPE(value.Tag) == PT_ERROR) {
            // A missing property is an error only for reading. A writable stream on a missing
            // property starts empty and creates the property when written.
            if (!write)
                return lastError.Fail(MAPI_E_NOT_FOUND, u"The object has no such property.");
        } else {
            bytes = StreamBytes(value);
        }
    }
    std::shared_ptr<TStreamSink> sink;
    if (write)
        sink = std::make_shared<TFunctionSink>(owner, [&bag, tag, changed](const std::string& b) {
            bag.Set(ValueFromStream(tag, b));
            changed();
        });
    IStream* stream = nullptr;
    HRESULT hr = NewMemStream(std::move(bytes), write, std::move(sink), &stream);
    *result = stream;
    return hr;
}

// Shared by messages and attachments. Each value is copied into the bag, and changed and deleted
// are kept disjoint. For example, deleting id X and then setting it leaves X only in changed, so
// the next save writes it. PT_ERROR values, unknown types among them, and computed properties are
// dropped without a problem entry.
HRESULT SetBagProps(TPropBag& bag, ULONG cValues, LPSPropValue lpPropArray,
                    LPSPropProblemArray* lppProblems, std::set<ULONG>& changed,
                    std::set<ULONG>& deleted) {
    if (lppProblems) *lppProblems = nullptr;
    if (cValues && !lpPropArray) return MAPI_E_INVALID_PARAMETER;
    for (ULONG i = 0; i < cValues; ++i) {
        TPropValue value = CopyFromMapi(lpPropArray[i]);
        ULONG id = PROP_ID(value.Tag);
        if (PROP_TYPE(value.Tag) == PT_ERROR || IsComputedProp(id)) continue;
        bag.Set(std::move(value));
        changed.insert(id);
        deleted.erase(id);
    }
    return S_OK;
}

// An id is recorded as deleted even when the bag never had it, so the save asks the store to
// delete it too. Computed properties are skipped.
HRESULT DeleteBagProps(TPropBag& bag, LPSPropTagArray tags, LPSPropProblemArray* lppProblems,
                       std::set<ULONG>& changed, std::set<ULONG>& deleted) {
    if (lppProblems) *lppProblems = nullptr;
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    for (ULONG i = 0; i < tags->cValues; ++i) {
        ULONG id = PROP_ID(tags->aulPropTag[i]);
        if (IsComputedProp(id)) continue;
        bag.Delete(id);
        changed.erase(id);
        deleted.insert(id);
    }
    return S_OK;
}

class TPstMessage;

// An attachment saved into its message's memory by SaveChanges; the
// message writes it to the file with its own SaveChanges.
struct TAttachSlot {
    pst::TNid Nid = 0;  // 0: not in the file yet
    // Meaningful only once Loaded is set, or for a new attachment with Nid 0.
    TPropBag Props;
    // New attachments start loaded. Slots read from the file are filled on first use by the
    // message's Slot.
    bool Loaded = false;
    // Set by the attachment's SaveChanges. The message then replaces the stored attachment with
    // these properties.
    bool Dirty = false;
    // The slot stays in the list, so the numbers of the attachments after it do not shift before
    // the message is saved.
    bool Deleted = false;
};

// Edits go to a private copy, FBag, and reach the shared slot only through SaveChanges. An
// attachment released without saving leaves the message unchanged. The reference on the message
// keeps the message alive as long as the attachment.
class TPstAttach final : public TMapiErrorObject<IAttach> {
public:
    // FSlot is declared before FBag, so FSlot->Props is valid when FBag copies it. The slot must
    // already be loaded at this point, which OpenAttach ensures through Slot.
    TPstAttach(IMessage* message, std::shared_ptr<TAttachSlot> slot, ULONG number, bool modify)
        : FMessage(message),
          FSlot(std::move(slot)),
          FBag(FSlot->Props),
          FNumber(number),
          FModify(modify) {
        FMessage->AddRef();
    }
    ~TPstAttach() override { FMessage->Release(); }

    // The whole bag replaces the slot's properties and marks it dirty. The file is written only by
    // the message's SaveChanges.
    HRESULT SaveChanges(ULONG) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The attachment was opened read-only.");
        FSlot->Props = FBag;
        FSlot->Dirty = true;
        return S_OK;
    }
    HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                     LPSPropValue* lppPropArray) override {
        // PR_ATTACH_NUM and PR_OBJECT_TYPE are added to a copy on each call. They are never stored
        // in FBag, so GetPropList does not list them.
        TPropBag bag = FBag;
        bag.Set(TPropValue::Long(PR_ATTACH_NUM, FNumber));
        bag.Set(TPropValue::Long(PR_OBJECT_TYPE, MAPI_ATTACH));
        return GetPropsOf(bag, lpPropTagArray, ulFlags, lpcValues, lppPropArray);
    }
    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
        return GetPropListOf(FBag, ulFlags, lppPropTagArray);
    }
    HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG, ULONG ulFlags,
                         LPUNKNOWN* lppUnk) override {
        if (PROP_TYPE(ulPropTag) == PT_OBJECT) {
            if (lppUnk) *lppUnk = nullptr;
            return FLastError.Fail(MAPI_E_NO_SUPPORT,
                                   u"Embedded messages are not opened by this provider.");
        }
        // The empty callback is enough because an attachment's stream writes reach the message
        // only through the attachment's SaveChanges.
        return OpenValueStream(
            static_cast<IAttach*>(this), FLastError, FBag, ulPropTag, lpiid, ulFlags, FModify,
            [] {}, lppUnk);
    }
    HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray,
                     LPSPropProblemArray* lppProblems) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The attachment was opened read-only.");
        return SetBagProps(FBag, cValues, lpPropArray, lppProblems, FChanged, FDeleted);
    }
    HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The attachment was opened read-only.");
        return DeleteBagProps(FBag, lpPropTagArray, lppProblems, FChanged, FDeleted);
    }
    HRESULT CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                   LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT CopyProps(LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
        return MAPI_E_NO_SUPPORT;
    }
    HRESULT GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,
                            LPMAPINAMEID** names) override {
        // Named properties are resolved by the message, so an attachment maps names to ids exactly
        // as its message does.
        return FMessage->GetNamesFromIDs(tags, guid, flags, count, names);
    }
    HRESULT GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                            LPSPropTagArray* tags) override {
        return FMessage->GetIDsFromNames(count, names, flags, tags);
    }

protected:
    bool SupportsInterface(REFIID iid) const override {
        return IsOneOf(iid, {IID_IAttachment, IID_IMAPIProp});
    }

private:
    IMessage* FMessage;
    std::shared_ptr<TAttachSlot> FSlot;
    TPropBag FBag;
    ULONG FNumber;
    bool FModify;
    std::set<ULONG> FChanged, FDeleted;
};

// A message held in memory. FBag has its properties, and FChanged and FDeleted record the ids to
// write or remove at the next save. FAttachments lists attachment slots, and their index is the
// attachment number. FNid stays 0 until a new message is first saved.
class TPstMessage final : public TPstProp<IMessage> {
public:
    TPstMessage(TPstContextPtr context, pst::TNid nid, pst::TNid folder, bool modify)
        : TPstProp(std::move(context)), FNid(nid), FFolder(folder), FModify(modify) {}

    // Reads the message's properties and attachment list from the file.
    void Load() {
        pst::TMessage message = FContext->File().OpenMessage(FNid);
        FBag = FromPstProps(message.Props(), FContext->File().CodePage());
        AddObjectIdentity(*FContext, FNid, MAPI_MESSAGE, FBag);
        // NewPstMessage passes folder 0, and the folder is taken from the node's parent here.
        if (auto node = FContext->File().Nodes().FindNode(FNid)) FFolder = node->NidParent;
        FAttachments.clear();
        for (pst::TNid nid : message.AttachmentNids()) {
            auto slot = std::make_shared<TAttachSlot>();
            slot->Nid = nid;
            FAttachments.push_back(slot);
        }
        FChanged.clear();
        FDeleted.clear();
    }

    // A store records when a message was made and last saved: every save
    // stamps the modification time (unless the caller set one in this save),
    // and a new message gets its creation time. Synchronisers rely on the
    // modification time to see a change.
    void StampSaveTimes(bool isNew) {
        using namespace std::chrono;
        // FILETIME: 100-nanosecond intervals since 1601-01-01 (UTC).
        const int64_t now =
            duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10 +
            116444736000000000LL;
        // For example, one second after the Unix epoch gives 1,000,000 microseconds, times 10 is
        // 10,000,000, plus the offset from 1601 to 1970. The result is 116444746000000000.
        TPropValue stamp;
        stamp.Int = now;
        // A modification time the caller set since the last load is kept, whether through SetProps
        // or a stream. Otherwise the stamp is marked changed, so it is written even on a save with
        // no other changes.
        if (!FChanged.count(PROP_ID(PR_LAST_MODIFICATION_TIME))) {
            stamp.Tag = PR_LAST_MODIFICATION_TIME;
            FBag.Set(stamp);
            FChanged.insert(PROP_ID(PR_LAST_MODIFICATION_TIME));
            FDeleted.erase(PROP_ID(PR_LAST_MODIFICATION_TIME));
        }
        // Only a new message gets a creation time, and only when the caller did not give one.
        if (isNew && !FBag.Find(PROP_ID(PR_CREATION_TIME))) {
            stamp.Tag = PR_CREATION_TIME;
            FBag.Set(stamp);
            FChanged.insert(PROP_ID(PR_CREATION_TIME));
        }
    }
    // Everything is written in one Change: the message, then its attachments. A new message is
    // created with all its non-computed properties. An existing one gets only the changed ids,
    // then the deletions. Afterwards Load re-reads the file, which clears the change sets and
    // renumbers the attachments from the file's list. Deleted ones then take up no number.
    HRESULT SaveChanges(ULONG) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The message was opened read-only.");
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            bool isNew = FNid == 0;
            pst::TNid nid = FNid;
            // The times are stamped before the Change, so they are written in the same step as the
            // other properties.
            StampSaveTimes(isNew);
            FContext->Change([&](pst::TPstStore& w) {
                if (isNew) {
                    std::vector<TPropValue> values;
                    for (const auto& value : FBag.Values())
                        if (!IsComputedProp(PROP_ID(value.Tag))) values.push_back(value);
                    nid = w.CreateMessage(FFolder, ToPstProps(values));
                } else {
                    std::vector<TPropValue> values;
                    for (ULONG id : FChanged)
                        if (const TPropValue* value = FBag.Find(id)) values.push_back(*value);
                    if (!values.empty()) w.SetProps(nid, ToPstProps(values));
                    std::vector<uint16_t> ids(FDeleted.begin(), FDeleted.end());
                    if (!ids.empty()) w.DeleteProps(nid, ids);
                }
                for (const auto& slot : FAttachments) {
                    // A deleted attachment that was never saved has Nid 0 and is simply dropped.
                    if (slot->Deleted) {
                        if (slot->Nid) w.DeleteAttachment(nid, slot->Nid);
                        continue;
                    }
                    // An attachment that was created but never saved through its own SaveChanges
                    // is not dirty. It is not written.
                    if (!slot->Dirty) continue;
                    // An edited attachment is replaced rather than updated, so it gets a new NID
                    // in the file.
                    if (slot->Nid) w.DeleteAttachment(nid, slot->Nid);
                    std::vector<TPropValue> values;
                    std::string data;
                    for (const auto& value : slot->Props.Values()) {
                        // The attachment's data is matched by property id and passed to
                        // AddAttachment as separate bytes, not among its properties.
                        if (PROP_ID(value.Tag) == PROP_ID(PR_ATTACH_DATA_BIN))
                            data = value.Bytes;
                        else if (!IsComputedProp(PROP_ID(value.Tag)))
                            values.push_back(value);
                    }
                    w.AddAttachment(
                        nid, ToPstProps(values),
                        pst::TByteSpan(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
                }
            });
            // FNid must be set before Load, so that Load opens the message just created.
            FNid = nid;
            Load();
            if (isNew) FContext->NotifyCreated(FNid, FFolder, MAPI_MESSAGE);
            return S_OK;
        });
    }
    HRESULT GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                     LPSPropValue* lppPropArray) override {
        // Reads come from memory, so they include changes not yet saved.
        return GetPropsOf(FBag, lpPropTagArray, ulFlags, lpcValues, lppPropArray);
    }
    HRESULT GetPropList(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) override {
        return GetPropListOf(FBag, ulFlags, lppPropTagArray);
    }
    HRESULT OpenProperty(ULONG ulPropTag, LPCIID lpiid, ULONG, ULONG ulFlags,
                         LPUNKNOWN* lppUnk) override {
        ULONG id = PROP_ID(ulPropTag);
        return OpenValueStream(
            static_cast<IMessage*>(this), FLastError, FBag, ulPropTag, lpiid, ulFlags, FModify,
            [this, id] {
                FChanged.insert(id);
                FDeleted.erase(id);
            },
            lppUnk);
    }
    HRESULT SetProps(ULONG cValues, LPSPropValue lpPropArray,
                     LPSPropProblemArray* lppProblems) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The message was opened read-only.");
        return SetBagProps(FBag, cValues, lpPropArray, lppProblems, FChanged, FDeleted);
    }
    HRESULT DeleteProps(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The message was opened read-only.");
        return DeleteBagProps(FBag, lpPropTagArray, lppProblems, FChanged, FDeleted);
    }

    // A snapshot of the attachments not marked deleted. It includes unsaved ones with the
    // properties last saved into their slots. PR_ATTACH_NUM is the index in FAttachments, so with
    // attachment 1 deleted the rows are numbered 0 and 2, matching OpenAttach.
    HRESULT GetAttachmentTable(ULONG, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            std::vector<TPropBag> rows;
            for (size_t i = 0; i < FAttachments.size(); ++i) {
                if (FAttachments[i]->Deleted) continue;
                // Slot reads the attachment from the file on first use.
                TPropBag row = WithoutLargeValues(Slot(i).Props);
                row.Set(TPropValue::Long(PR_ATTACH_NUM, static_cast<int64_t>(i)));
                row.Set(TPropValue::Long(PR_OBJECT_TYPE, MAPI_ATTACH));
                rows.push_back(std::move(row));
            }
            return NewRowsTable(std::move(rows), lppTable);
        });
    }
    HRESULT OpenAttach(ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags,
                       LPATTACH* lppAttach) override {
        if (!lppAttach) return MAPI_E_INVALID_PARAMETER;
        *lppAttach = nullptr;
        if (lpInterface && !IsOneOf(*lpInterface, {IID_IAttachment, IID_IMAPIProp, IID_IUnknown}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                   u"An attachment is an IAttachment.");
        // The number is checked before the lock is taken. It indexes FAttachments directly, and
        // deleted slots keep their place.
        if (ulAttachmentNum >= FAttachments.size() || FAttachments[ulAttachmentNum]->Deleted)
            return FLastError.Fail(MAPI_E_NOT_FOUND,
                                   u"The message has no attachment of this number.");
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            // Loads the slot's properties before the attachment object copies them.
            Slot(ulAttachmentNum);
            // An attachment is writable only when the message is, and the caller asks for
            // MAPI_MODIFY or MAPI_BEST_ACCESS.
            bool modify = FModify && (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS));
            *lppAttach =
                new TPstAttach(this, FAttachments[ulAttachmentNum], ulAttachmentNum, modify);
            return S_OK;
        });
    }
    HRESULT CreateAttach(LPCIID lpInterface, ULONG, ULONG* lpulAttachmentNum,
                         LPATTACH* lppAttach) override {
        if (!lppAttach || !lpulAttachmentNum) return MAPI_E_INVALID_PARAMETER;
        *lppAttach = nullptr;
        if (lpInterface && !IsOneOf(*lpInterface, {IID_IAttachment, IID_IMAPIProp, IID_IUnknown}))
            return FLastError.Fail(MAPI_E_INTERFACE_NOT_SUPPORTED,
                                   u"An attachment is an IAttachment.");
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The message was opened read-only.");
        // The new slot has Nid 0 and needs no loading. It defaults to an attachment by value.
        auto slot = std::make_shared<TAttachSlot>();
        slot->Loaded = true;
        slot->Props.Set(TPropValue::Long(PR_ATTACH_METHOD, ATTACH_BY_VALUE));
        // The slot is listed at once and its number is its index. It reaches the file only after
        // the attachment's SaveChanges and then the message's.
        FAttachments.push_back(slot);
        *lpulAttachmentNum = static_cast<ULONG>(FAttachments.size() - 1);
        *lppAttach = new TPstAttach(this, slot, *lpulAttachmentNum, true);
        return S_OK;
    }
    HRESULT DeleteAttach(ULONG ulAttachmentNum, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (!FModify)
            return FLastError.Fail(MAPI_E_NO_ACCESS, u"The message was opened read-only.");
        if (ulAttachmentNum >= FAttachments.size() || FAttachments[ulAttachmentNum]->Deleted)
            return FLastError.Fail(MAPI_E_NOT_FOUND,
                                   u"The message has no attachment of this number.");
        // Only marked. The file loses the attachment at the message's SaveChanges.
        FAttachments[ulAttachmentNum]->Deleted = true;
        return S_OK;
    }
    // Recipients are read from the file each time, so a message never saved has an empty table.
    // PR_ROWID is the recipient's index in the stored list.
    HRESULT GetRecipientTable(ULONG, LPMAPITABLE* lppTable) override {
        if (!lppTable) return MAPI_E_INVALID_PARAMETER;
        *lppTable = nullptr;
        std::lock_guard lock(FContext->Lock);
        return Guarded(FContext->Path, FLastError, [&]() -> HRESULT {
            std::vector<TPropBag> rows;
            if (FNid) {
                pst::TMessage message = FContext->File().OpenMessage(FNid);
                const auto recipients = message.Recipients();
                for (size_t i = 0; i < recipients.size(); ++i) {
                    TPropBag row = FromPstProps(recipients[i], CodePageOf(message));
                    row.Set(TPropValue::Long(PR_ROWID, static_cast<int64_t>(i)));
                    rows.push_back(std::move(row));
                }
            }
            return NewRowsTable(std::move(rows), lppTable);
        });
    }
    HRESULT ModifyRecipients(ULONG, LPADRLIST) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SubmitMessage(ULONG) override { return MAPI_E_NO_SUPPORT; }
    HRESULT SetReadFlag(ULONG) override { return MAPI_E_NO_SUPPORT; }

    // The message's properties as they stand, saved or not. GetProps, OpenProperty, SetProps and
    // DeleteProps all work on this bag.
    TPropBag FBag;

protected:
    bool SupportsInterface(REFIID iid) const override {
        return IsOneOf(iid, {IID_IMessage, IID_IMAPIProp});
    }

private:
    // The code page of the message's 8-bit strings, which its recipients and
    // attachments share unless they name their own.
    uint32_t CodePageOf(const pst::TMessage& message) {
        return pst::CodePageOf(message.Props(), FContext->File().CodePage());
    }
    // The attachment's properties, read from the file on first use.
    TAttachSlot& Slot(size_t index) {
        // Slots of new attachments, with Nid 0, are never read. A slot with a NID comes from Load,
        // so FNid is set by then.
        TAttachSlot& slot = *FAttachments[index];
        if (!slot.Loaded && slot.Nid) {
            pst::TMessage message = FContext->File().OpenMessage(FNid);
            slot.Props =
                FromPstProps(message.OpenAttachment(slot.Nid).Props(), CodePageOf(message));
            slot.Loaded = true;
        }
        return slot;
    }

    pst::TNid FNid;  // 0 until a new message is saved
    pst::TNid FFolder;
    bool FModify;
    // Property ids set or deleted since the last Load, kept disjoint by every method that changes
    // them.
    std::set<ULONG> FChanged, FDeleted;
    std::vector<std::shared_ptr<TAttachSlot>> FAttachments;
};

}  // namespace

HRESULT NewPstMessage(TPstContextPtr context, pst::TNid nid, bool modify, IMessage** result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    // The folder argument is 0 because Load fills in the real folder from the node. The object is
    // held by TMapiPtr until Detach hands it to the caller.
    TMapiPtr<TPstMessage> message(new TPstMessage(std::move(context), nid, 0, modify));
    // The file is read here, so a message that does not exist fails when it is opened, not at
    // first use.
    message->Load();
    *result = message.Detach();
    return S_OK;
}

HRESULT NewPstDraftMessage(TPstContextPtr context, pst::TNid folder, bool, IMessage** result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = new TPstMessage(std::move(context), 0, folder, true);
    return S_OK;
}

}  // namespace orva::mapi

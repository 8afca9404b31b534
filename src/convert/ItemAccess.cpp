/*
 * Shared helpers for the item conversions: open an item through its folder by entry identifier,
 * find the identifier of an item just saved, turn a named property into a tag that GetProps can
 * ask for, map a priority to an importance, and read a binary property whether it came back inline
 * or must be streamed. The MAPI calls are checked with CheckMAPIError, which is given the object
 * whose error it reports.
 */
#include "ItemAccess.h"

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPITables.h"
#include "MsgStore.h"
#include "PropReaders.h"
#include "mapi/MapiGuids.h"

TMapiPtr<IMessage> OpenMessage(IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message;
    ULONG objectType = 0;
    // OpenEntry takes a non-const LPENTRYID, so the identifier is copied into a buffer whose
    // data() is writable.
    QByteArray id = entryID;
    CheckMAPIError(
        folder->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                          &IID_IMessage, MAPI_BEST_ACCESS, &objectType, message.PutAs<IUnknown>()),
        folder);
    return message;
}

QString SavedEntryIDStr(IMessage* message, IMAPIFolder* folder) {
    SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message);
    // A store that did not return PR_ENTRYID answers with a PT_ERROR value, which leads to the
    // folder's last item instead.
    if (count == 1 && PROP_TYPE(values.Get()[0].ulPropTag) == PT_BINARY)
        return EntryIDToHex(values.Get()[0].Value.bin);
    return LastItemIDStr(folder);
}

ULONG NamedTagOrNull(TMsgStore& store, TNamedProperty property) {
    const ULONG tag = store.GetPropertyID(property);
    // The PT_NULL tag keeps the column's place in a tag array, so the other values keep their
    // positions.
    return tag != 0 ? tag : PROP_TAG(PT_NULL, 0);
}

int ImportanceOfPriority(int priority) {
    // Example: -2 and -1 give low, 3 gives high, and -3, 0 and 1 give normal.
    if (priority == -2 || priority == -1) return kImportanceLow;
    if (priority == 2 || priority == 3) return kImportanceHigh;
    return kImportanceNormal;
}

QByteArray BinaryOf(const SPropValue& value, IMAPIProp* object, ULONG tag, qsizetype maxBytes) {
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_BINARY:
            return QByteArray(reinterpret_cast<const char*>(value.Value.bin.lpb),
                              qsizetype(value.Value.bin.cb));
        case PT_ERROR: {
            // Only a value too large to return inline is streamed; any other error reads as empty.
            if (value.Value.err != MAPI_E_NOT_ENOUGH_MEMORY) return {};
            QByteArray bytes;
            ReadPropStream(object, tag, bytes, maxBytes);
            // A stream longer than maxBytes is dropped whole rather than cut.
            return bytes.size() > maxBytes ? QByteArray() : bytes;
        }
        default:
            return {};
    }
}

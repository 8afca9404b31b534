/*
 * Builds and searches the summaries of one Outlook folder's items. LoadFromFolder reads four
 * columns from the contents table in batches, drops rows whose kind is not wanted, and gives each
 * summary a key number taken from the last four bytes of its entry ID. Searches by key use a
 * key-to-index map that is built on the first search, kept in step by Remove, and marked stale by
 * LoadFromFolder. Delete removes the item from the Outlook folder itself, through the folder kept
 * at load time, before it drops the summary.
 */
#include "OutlItemInfo.h"

#include <algorithm>

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MsgStore.h"
#include "PropReaders.h"

namespace {

// Rows asked for at once: the provider's row set of a large folder stays small.
constexpr ULONG kRowsPerQuery = 2000;

// Only upper-case digits count: 'a' gives -1, so a lower-case key fails OutlKeyValue.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

QString OutlKeyOf(const QString& itemIDStr) {
    // A string shorter than 8 characters comes back whole, and OutlKeyValue then rejects it by its
    // length.
    return itemIDStr.right(kOutlKeyLength);
}

bool OutlKeyValue(const QString& key, uint32_t& value) {
    if (key.size() != kOutlKeyLength) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int high = HexDigit(key[2 * i]);
        const int low = HexDigit(key[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // Example: key "01020304" puts 0x01 at shift 0 and 0x04 at shift 24, giving 0x04030201.
        value |= uint32_t(high * 16 + low) << (8 * i);
    }
    return true;
}

void TOutlItemInfoList::LoadFromFolder(TMsgStore& msgStore, IMAPIFolder* folder,
                                       TOutlookItemTypes loadItems) {
    FItems.clear();
    // The old index refers to summaries that are being discarded, so it is marked stale.
    FKeyIndexValid = false;
    // The list takes a reference of its own, so the caller's reference stays the caller's.
    if (folder) folder->AddRef();
    FFolder = TMapiPtr<IMAPIFolder>(folder);

    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder);
    // A store that cannot map the private flag gets an empty column.
    ULONG privateTag = msgStore.GetPropertyID(npPrivate);
    // The PT_NULL tag keeps four columns, so every row still has its values at indexes 0 to 3.
    if (privateTag == 0) privateTag = PROP_TAG(PT_NULL, 0);
    SizedSPropTagArray<4> columns{
        4, {PR_MESSAGE_CLASS_W, PR_ENTRYID, PR_LAST_MODIFICATION_TIME, privateTag}};
    CheckMAPIError(table->SetColumns(columns.Ptr(), 0), table.Get());
    ULONG count = 0;
    CheckMAPIError(table->GetRowCount(0, &count), table.Get());
    // An empty folder makes no QueryRows call, but it still keeps the folder for Delete.
    if (count == 0) return;
    FItems.reserve(count);
    // Example: 4,500 rows are read as 2,000, 2,000 and 500; if QueryRows returns no rows, the loop
    // stops early when the table holds fewer rows than counted.
    for (ULONG read = 0; read < count;) {
        TRowSet rows;
        const ULONG wanted = std::min(count - read, kRowsPerQuery);
        CheckMAPIError(table->QueryRows(static_cast<LONG>(wanted), 0, rows.Put()), table.Get());
        if (rows.Count() == 0) break;
        read += rows.Count();
        for (ULONG r = 0; r < rows.Count(); ++r) {
            const SRow& row = rows.Row(r);
            // A row that came back with fewer than the four columns is skipped.
            if (row.cValues < 4) continue;
            const TOutlookItemType type =
                MessageClassToItemType(QString::fromLocal8Bit(PropToAnsi(row.lpProps[0])));
            if (!InItemSet(loadItems, type)) continue;
            auto info = std::make_unique<TOutlItemInfo>();
            const SPropValue& id = row.lpProps[1];
            // Without a binary PR_ENTRYID the ID and its string stay empty, and KeyValid ends up
            // false.
            if (PROP_TYPE(id.ulPropTag) == PT_BINARY && id.Value.bin.lpb)
                info->ItemID = QByteArray(reinterpret_cast<const char*>(id.Value.bin.lpb),
                                          static_cast<qsizetype>(id.Value.bin.cb));
            info->ItemIDStr =
                EntryIDToHex(static_cast<ULONG>(info->ItemID.size()), info->ItemID.constData());
            info->ItemType = type;
            info->LastModificationTime = PropToDateTime(row.lpProps[2]);
            info->Private = PropToBoolean(row.lpProps[3]);
            info->KeyValid = OutlKeyValue(OutlKeyOf(info->ItemIDStr), info->KeyValue);
            FItems.push_back(std::move(info));
        }
    }
}

int TOutlItemInfoList::IndexOfItemInfo(const QString& itemIDStr) const {
    const QString key = OutlKeyOf(itemIDStr);
    uint32_t value = 0;
    // Entry ID strings are upper-case hexadecimal, so equal numbers are equal
    // texts.
    if (OutlKeyValue(key, value)) return IndexOfKey(value);
    // This is the fallback when the key is not a valid number. It compares text from the last
    // summary backwards, and a key shorter than 8 characters never matches.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)]->ItemIDStr.endsWith(key) && key.size() == kOutlKeyLength) return i;
    return -1;
}

int TOutlItemInfoList::IndexOfKey(uint32_t key) const {
    if (!FKeyIndexValid) BuildKeyIndex();
    return LastWithKey(FKeyIndex, key);
}

void TOutlItemInfoList::Delete(int index) {
    TOutlItemInfo& info = *FItems[size_t(index)];
    // The SBinary points into ItemID's own buffer, which stays alive until Remove frees the
    // summary.
    SBinary entry{static_cast<ULONG>(info.ItemID.size()),
                  reinterpret_cast<LPBYTE>(info.ItemID.data())};
    ENTRYLIST list{1, &entry};
    CheckMAPIError(FFolder->DeleteMessages(&list, 0, nullptr, 0), FFolder.Get());
    // If DeleteMessages fails, CheckMAPIError raises first and the summary is kept.
    Remove(index);
}

void TOutlItemInfoList::Remove(int index) {
    FItems.erase(FItems.begin() + index);
    // An index that is not built needs no update, because it will later be built from the current
    // list.
    if (FKeyIndexValid) RemoveFromKeyIndex(FKeyIndex, index);
}

void TOutlItemInfoList::BuildKeyIndex() const {
    FKeyIndex.clear();
    FKeyIndex.reserve(FItems.size());
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->KeyValid) FKeyIndex.emplace(FItems[size_t(i)]->KeyValue, i);
    FKeyIndexValid = true;
}

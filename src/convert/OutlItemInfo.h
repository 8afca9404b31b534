// Summaries of the items of an Outlook folder: identifier, kind, last
// modification time and private flag of every item, read from the folder's
// contents table in one pass without opening any item. The synchronisation
// compares these before it converts anything.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "DateTime.h"
#include "KeyIndex.h"
#include "OutlookTypes.h"
#include "mapi/MapiPtr.h"

class TMsgStore;

// The short key a synchronisation record keeps of an Outlook item: the last
// 8 characters of its entry ID string (its last 4 bytes).
inline constexpr int kOutlKeyLength = 8;
QString OutlKeyOf(const QString& itemIDStr);
// The key as a number (first digit pair the lowest byte, as the bytes lie in
// the identifier), for fast comparison; false when the key is not 8
// upper-case hexadecimal digits.
bool OutlKeyValue(const QString& key, uint32_t& value);

class TOutlItemInfo {
public:
    QByteArray ItemID;  // PR_ENTRYID
    QString ItemIDStr;  // its entry ID string
    TOutlookItemType ItemType = TOutlookItemType::itUnknown;
    TDateTime LastModificationTime = 0;  // local time; 0 when the item has none
    bool Private = false;                // the npPrivate named property

    // Key number of ItemIDStr (see OutlKeyValue); KeyValid false when the
    // identifier is shorter than 4 bytes.
    uint32_t KeyValue = 0;
    bool KeyValid = false;
};

class TOutlItemInfoList {
public:
    TOutlItemInfoList() = default;
    TOutlItemInfoList(const TOutlItemInfoList&) = delete;
    TOutlItemInfoList& operator=(const TOutlItemInfoList&) = delete;

    // Clears the list, keeps `folder` (a reference of its own until the list
    // is destroyed or loaded again) and adds a summary per item whose kind
    // is in `loadItems`, in the table's default order. Reads the contents
    // table with one QueryRows per 2,000 rows; an empty folder makes none. A
    // MAPI failure raises and leaves the list partly filled.
    void LoadFromFolder(TMsgStore& msgStore, IMAPIFolder* folder, TOutlookItemTypes loadItems);

    int Count() const { return static_cast<int>(FItems.size()); }
    TOutlItemInfo* Get(int index) const { return FItems[size_t(index)].get(); }
    IMAPIFolder* Folder() const { return FFolder.Get(); }

    // Searching from the last summary: the one whose entry ID string ends
    // with the last 8 characters of `itemIDStr`; -1 when none.
    int IndexOfItemInfo(const QString& itemIDStr) const;
    // The same for a key number (see OutlKeyValue).
    int IndexOfKey(uint32_t key) const;
    // Deletes the item from the folder (DeleteMessages, checked), then
    // removes and frees its summary.
    void Delete(int index);
    // Removes and frees the summary only; the item stays in the folder.
    void Remove(int index);
    void Clear() { FItems.clear(); }

private:
    void BuildKeyIndex() const;

    TMapiPtr<IMAPIFolder> FFolder;
    std::vector<std::unique_ptr<TOutlItemInfo>> FItems;
    // Key number -> indexes of the summaries with that key; built
    // on the first search and kept current by Remove, so that a search costs
    // the same in a folder of any size.
    mutable TKeyIndex FKeyIndex;
    mutable bool FKeyIndexValid = false;
};

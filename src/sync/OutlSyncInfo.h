// Outlook synchronisation records: the rows of SyncInfo that link PIM items
// to the items of one Outlook folder. An Outlook item is known by the last
// 4 bytes of its entry identifier (8 hexadecimal digits), kept in idRecord;
// the folder is known by a key derived from its entry identifier, kept in
// idDatabase, so every folder has its own set of rows.
#pragma once

#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "KeyIndex.h"
#include "SyncInfo.h"

class TOutlSyncInfoList;

// Device number of every Outlook row.
inline constexpr int32_t kOutlDevice = 1;

// The folder key: the first 4 bytes of the MD5 of the folder's entry ID
// string as UTF-16LE (no terminator), read as a little-endian signed 32-bit
// number; 0 for an empty text.
int32_t OutlFolderKey(const QString& folderIDStr);
// The record key of an entry ID string: its last 8 digits as 4 bytes, read
// as a little-endian signed 32-bit number and widened with its sign.
// Characters that are not hexadecimal digits count as 0.
int64_t OutlRecordKey(const QString& idOutlRecord);
// The 8-digit text of a record key: its 4 low-order bytes, lowest first.
QString OutlRecordKeyText(int64_t idRecord);

class TOutlSyncInfo : public TSyncInfo {
public:
    explicit TOutlSyncInfo(TSyncInfoList* list) : TSyncInfo(list) {}

    // The entry ID string the record was created with in this run, or, for
    // a record loaded from the database, its 8-digit key.
    const QString& idOutlRecord();

    // Taken out of the run's list without touching its row (the row stays
    // for later runs); a removed record is never found or stored again.
    bool Removed() const { return FRemoved; }
    // The key number the record answers to (see OutlKeyValue); false when no
    // 8-digit key can equal its idOutlRecord (a record made with a whole
    // entry identifier).
    bool KeyValue(uint32_t& key) const;

private:
    friend class TOutlSyncInfoList;
    QString FidOutlRecord;
    bool FRemoved = false;
};

class TOutlSyncInfoList : public TSyncInfoList {
public:
    explicit TOutlSyncInfoList(TDB* db) : TSyncInfoList(db, stOutlook) {}

    TOutlSyncInfo* Get(int index) const {
        return static_cast<TOutlSyncInfo*>(TSyncInfoList::Get(index));
    }
    const QString& idFolder() const { return FidFolder; }

    // Remembers the folder and loads its rows (device 1, the folder key).
    void Load(const QString& idFolder);
    // A new record without Outlook identifier.
    TOutlSyncInfo* AddNew() override;
    // A new record for the two items; returns its index.
    int Add(const QString& idOutlRecord, int64_t idLocalRecord);
    // Searching from the last record: the one whose idOutlRecord equals the
    // last 8 characters of the given identifier; -1 when none.
    int IndexOfSyncInfo(const QString& idOutlRecord);
    using TSyncInfoList::IndexOfSyncInfo;
    // The same for a key number (see OutlKeyValue).
    int IndexOfKey(uint32_t key);
    // Takes the record out of this run (see TOutlSyncInfo::Removed).
    void Remove(int index);
    // Deletes the record's row and frees it (see TSyncInfoList::Delete).
    void Delete(int index, bool inTransaction);

protected:
    std::unique_ptr<TSyncInfo> CreateRecord() override {
        return std::make_unique<TOutlSyncInfo>(this);
    }

private:
    void BuildKeyIndex();

    QString FidFolder;
    // Key number -> indexes of the records answering to it; built
    // on the first search and kept current by Add, Remove and Delete.
    TKeyIndex FKeyIndex;
    bool FKeyIndexValid = false;
};

/*
 * Translates Outlook identifiers into the numbers kept in SyncInfo rows and finds one folder's
 * records by them. OutlFolderKey hashes a folder's entry-ID text. OutlRecordKey and
 * OutlRecordKeyText convert between an item's last 8 hex digits and a number in both directions.
 * TOutlSyncInfoList loads the rows of one folder and keeps FKeyIndex, an index from key number to
 * record. Load and AddNew mark the index stale, the first search rebuilds it, and Add, Remove and
 * Delete update it only while it is valid. A record created with text that is not a canonical
 * 8-digit key can only be found by the linear scan in IndexOfSyncInfo.
 */
#include "OutlSyncInfo.h"

#include <QCryptographicHash>
#include <algorithm>

namespace {

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    // A character that is not a hex digit yields 0, so "0G" reads as byte 0x00.
    return 0;
}

}  // namespace

int32_t OutlFolderKey(const QString& folderIDStr) {
    if (folderIDStr.isEmpty()) return 0;
    QByteArray utf16le;
    utf16le.reserve(folderIDStr.size() * 2);
    for (QChar c : folderIDStr) {
        // Low byte first, then high byte, gives the UTF-16LE bytes that are hashed.
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    const QByteArray digest = QCryptographicHash::hash(utf16le, QCryptographicHash::Md5);
    // The first four digest bytes are read little-endian, with digest[0] as the lowest byte.
    const uint32_t value = uint32_t(uint8_t(digest[0])) | uint32_t(uint8_t(digest[1])) << 8 |
                           uint32_t(uint8_t(digest[2])) << 16 | uint32_t(uint8_t(digest[3])) << 24;
    return int32_t(value);
}

int64_t OutlRecordKey(const QString& idOutlRecord) {
    if (idOutlRecord.isEmpty()) return 0;
    // The last 8 characters; a shorter text is taken as it is.
    const QString key = idOutlRecord.right(8);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int at = 2 * i;
        const int high = at < key.size() ? HexValue(key[at]) : 0;
        const int low = at + 1 < key.size() ? HexValue(key[at + 1]) : 0;
        // Digit pair i becomes byte i, lowest first. Example: "01020304" gives 0x04030201. For a
        // text shorter than 8 characters, the missing positions count as 0.
        value |= uint32_t(high * 16 + low) << (8 * i);
    }
    // Going through int32_t extends the sign: "000000FF" gives 0xFF000000, which becomes
    // -16777216.
    return int64_t(int32_t(value));
}

// Reverses OutlRecordKey, but always writes upper-case digits. Text with lower-case digits or
// non-hex characters therefore does not survive a round trip, and KeyValue and IndexOfSyncInfo
// rely on that.
QString OutlRecordKeyText(int64_t idRecord) {
    static const char kDigits[] = "0123456789ABCDEF";
    const uint32_t value = uint32_t(idRecord);
    QString text(8, QLatin1Char('0'));
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = (value >> (8 * i)) & 0xFF;
        text[2 * i] = QLatin1Char(kDigits[byte >> 4]);
        text[2 * i + 1] = QLatin1Char(kDigits[byte & 0xF]);
    }
    return text;
}

const QString& TOutlSyncInfo::idOutlRecord() {
    // A loaded record has an empty text, so its text is built once from idRecord on first use.
    if (FidOutlRecord.isEmpty()) FidOutlRecord = OutlRecordKeyText(idRecord());
    return FidOutlRecord;
}

void TOutlSyncInfoList::Load(const QString& idFolder) {
    FidFolder = idFolder;
    FKeyIndexValid = false;
    TSyncInfoList::Load(kOutlDevice, OutlFolderKey(idFolder));
}

TOutlSyncInfo* TOutlSyncInfoList::AddNew() {
    FKeyIndexValid = false;
    return static_cast<TOutlSyncInfo*>(TSyncInfoList::AddNew());
}

int TOutlSyncInfoList::Add(const QString& idOutlRecord, int64_t idLocalRecord) {
    // The flag is read before the base Add. If the index was valid, only this record's key is
    // added and the flag is set again, so the index is never rebuilt just because of one addition.
    const bool indexed = FKeyIndexValid;
    const int index = TSyncInfoList::Add(OutlRecordKey(idOutlRecord), idLocalRecord, QString());
    TOutlSyncInfo* info = Get(index);
    info->FidOutlRecord = idOutlRecord;
    if (indexed) {
        uint32_t key = 0;
        if (info->KeyValue(key)) FKeyIndex.emplace(key, index);
        FKeyIndexValid = true;
    }
    return index;
}

bool TOutlSyncInfo::KeyValue(uint32_t& key) const {
    // An empty text means the record was loaded, so its key is simply idRecord.
    if (FidOutlRecord.isEmpty()) {
        key = uint32_t(idRecord());
        return true;
    }
    const QString& text = FidOutlRecord;
    // Text that is not the canonical 8-digit form, such as lower-case digits or a whole entry ID,
    // has no key number and stays out of FKeyIndex.
    if (text.size() != 8 || OutlRecordKeyText(OutlRecordKey(text)) != text) return false;
    key = uint32_t(OutlRecordKey(text));
    return true;
}

void TOutlSyncInfoList::BuildKeyIndex() {
    FKeyIndex.clear();
    FKeyIndex.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) {
        TOutlSyncInfo* info = Get(i);
        uint32_t key = 0;
        // Removed records are left out, so a rebuilt index never finds them.
        if (!info->FRemoved && info->KeyValue(key)) FKeyIndex.emplace(key, i);
    }
    FKeyIndexValid = true;
}

int TOutlSyncInfoList::IndexOfSyncInfo(const QString& idOutlRecord) {
    // Only the last 8 characters count, because records are keyed by those digits.
    const QString key = idOutlRecord.right(8);
    // A loaded record's identifier is the text of its key number; comparing
    // numbers first spares building that text for every record.
    if (key.size() == 8 && OutlRecordKeyText(OutlRecordKey(key)) == key)
        return IndexOfKey(uint32_t(OutlRecordKey(key)));
    // Not a key of 8 upper-case digits: only a record made with this very
    // text can answer.
    for (int i = Count() - 1; i >= 0; --i) {
        TOutlSyncInfo* info = Get(i);
        if (!info->FRemoved && info->idOutlRecord() == key) return i;
    }
    return -1;
}

int TOutlSyncInfoList::IndexOfKey(uint32_t key) {
    if (!FKeyIndexValid) BuildKeyIndex();
    return LastWithKey(FKeyIndex, key);
}

void TOutlSyncInfoList::Remove(int index) {
    if (index < 0 || index >= Count()) return;
    TOutlSyncInfo* info = Get(index);
    info->FRemoved = true;
    // Nothing of it is written any more.
    info->SetChanged(false);
    if (!FKeyIndexValid) return;
    uint32_t key = 0;
    if (info->KeyValue(key)) ForgetKey(FKeyIndex, key, index);
}

void TOutlSyncInfoList::Delete(int index, bool inTransaction) {
    if (index < 0 || index >= Count()) return;
    TSyncInfoList::Delete(index, inTransaction);
    // The index is adjusted only when it is valid. A stale index is rebuilt from the remaining
    // records on the next search anyway.
    if (FKeyIndexValid) RemoveFromKeyIndex(FKeyIndex, index);
}

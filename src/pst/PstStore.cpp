// Messaging layer of the writer: store, folders, messages, tables.
#include "pst/PstStore.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

#include "pst/Bytes.h"
#include "pst/Crc.h"
#include "pst/LtpWriter.h"
#include "pst/PropContext.h"
#include "pst/TableWriter.h"

namespace pst {

namespace {

// Builds a vector of 32-bit column tags from a brace list. Each tag holds the property id in its
// high 16 bits and the value type in its low 16 bits, which is how RowFrom, HasColumn and
// AddNamedColumns read them.
std::vector<std::uint32_t> Tags(std::initializer_list<std::uint32_t> t) {
    return t;
}

// The columns of the template tables, as Outlook creates them.
const std::vector<std::uint32_t> kHierarchyColumns =
    Tags({0x0E300102, 0x0E330014, 0x0E340102, 0x0E380003, 0x3001001F, 0x36020003, 0x36030003,
          0x360A000B, 0x3613001F, 0x66350003, 0x66360003, 0x67F20003, 0x67F30003});
// Columns for contents tables. ColumnsFor also hands this list to any table whose nid type it does
// not list, and CreateInternals replaces it where an internal table needs other columns.
const std::vector<std::uint32_t> kContentsColumns =
    Tags({0x00170003, 0x001A001F, 0x00360003, 0x0037001F, 0x00390040, 0x0042001F, 0x0057000B,
          0x0058000B, 0x0070001F, 0x00710102, 0x0E03001F, 0x0E04001F, 0x0E060040, 0x0E070003,
          0x0E080003, 0x0E170003, 0x0E300102, 0x0E330014, 0x0E340102, 0x0E380003, 0x0E3C0102,
          0x0E3D0102, 0x10970003, 0x30080040, 0x30130102, 0x65C60003, 0x67F20003, 0x67F30003});
// Columns for associated contents tables, chosen by ColumnsFor from the nid type.
const std::vector<std::uint32_t> kAssocColumns = Tags(
    {0x001A001F, 0x0E070003, 0x0E170003, 0x3001001F, 0x67F20003, 0x67F30003, 0x6800001F, 0x6803000B,
     0x68051003, 0x682F001F, 0x70030003, 0x70040102, 0x70050102, 0x7006001F, 0x70070003});
// ColumnsFor has no case for this list, so CreateInternals assigns it to the search contents
// template explicitly.
const std::vector<std::uint32_t> kSearchContentsColumns =
    Tags({0x00170003, 0x001A001F, 0x00360003, 0x0037001F, 0x0042001F, 0x0057000B, 0x0058000B,
          0x0E03001F, 0x0E04001F, 0x0E05001F, 0x0E060040, 0x0E070003, 0x0E080003, 0x0E170003,
          0x0E2A000B, 0x30080040, 0x67F10003, 0x67F20003, 0x67F30003});
// Columns of every message's attachment table subnode, built in SaveMessage from each attachment's
// properties.
const std::vector<std::uint32_t> kAttachmentColumns =
    Tags({0x0E200003, 0x3704001F, 0x37050003, 0x370B0003, 0x67F20003, 0x67F30003});
// Columns of every message's recipient table subnode, built in SaveMessage when the recipients are
// replaced.
const std::vector<std::uint32_t> kRecipientColumns =
    Tags({0x0C150003, 0x0E0F000B, 0x0FF90102, 0x0FFE0003, 0x0FFF0102, 0x3001001F, 0x3002001F,
          0x3003001F, 0x300B0102, 0x39000003, 0x39FF001F, 0x3A40000B, 0x67F20003, 0x67F30003});

// Fixed nids of internal tables that CreateInternals creates. ColumnsFor picks their default
// columns from the type part of these nids.
constexpr TNid kNidHierarchyTemplate = 0x60D, kNidContentsTemplate = 0x60E,
               kNidAssocTemplate = 0x60F, kNidSearchContentsTemplate = 0x610,
               kNidReceiveFolderTable = 0x62B, kNidOutgoingQueue = 0x64C;

// Property ids only, without a type, because TPropMap is keyed by the 16-bit id (the high half of
// a tag).
constexpr std::uint16_t kPidMessageFlags = 0x0E07, kPidMessageSize = 0x0E08,
                        kPidAttachSize = 0x0E20, kPidAttachDataBinary = 0x3701,
                        kPidAttachMethodId = 0x3705, kPidRenderingPosition = 0x370B,
                        kPidRowId = 0x67F2, kPidRowVer = 0x67F3, kPidDisplayNameId = 0x3001,
                        kPidContentCountId = 0x3602, kPidUnreadCountId = 0x3603,
                        kPidSubfoldersId = 0x360A, kPidContainerClassId = 0x3613;
// SaveMessage sets this bit in the message flags when the attachment table has at least one row,
// and clears it otherwise.
constexpr std::int32_t kMsgFlagHasAttach = 0x10;

// Chooses the default columns from the nid's type alone. Any type not listed falls back to the
// contents columns.
const std::vector<std::uint32_t>& ColumnsFor(TNid tableNid) {
    switch (NidType(tableNid)) {
        case ntHierarchyTable:
            return kHierarchyColumns;
        case ntContentsTable:
            return kContentsColumns;
        case ntAssocContentsTable:
            return kAssocColumns;
        case ntAttachmentTable:
            return kAttachmentColumns;
        case ntRecipientTable:
            return kRecipientColumns;
        default:
            return kContentsColumns;
    }
}

// Named properties a folder's contents table carries as columns once the
// store has mapped them, as Outlook's own tables do, so that a folder's
// summary (class, entry id, modification time, private flag) opens no
// message. The same four columns serve every kind of item.
struct TNamedColumn {
    // Guid is a reference, so each entry must name a GUID object that lives as long as the array,
    // such as the namespace constants used here.
    const TGuid& Guid;
    // Lid is the numeric name within the property set. Type becomes the low 16 bits of the column
    // tag once NamedColumnTags maps the name to an id.
    std::uint32_t Lid;
    std::uint16_t Type;
};
// An entry turns into a real column tag only when NamedPropId finds it in the file's name map.
// NamedColumnTags never creates it.
const TNamedColumn kNamedContentsColumns[] = {
    {kPsetidCommon, 0x8506, ptBoolean},  // PidLidPrivate
};

// A linear search, which is enough for column lists of a few dozen tags.
bool HasColumn(const std::vector<std::uint32_t>& columns, std::uint32_t tag) {
    return std::find(columns.begin(), columns.end(), tag) != columns.end();
}

// Projects a property map onto a column list. A value is copied only when its id matches a tag's
// high half and its Type equals the tag's low half exactly. For example, id 0x3001 fills column
// 0x3001001F only if its Type is 0x001F.
TPropMap RowFrom(const TPropMap& props, const std::vector<std::uint32_t>& columns) {
    TPropMap row;
    for (std::uint32_t tag : columns) {
        // The high half of the tag is the property id used as the map key.
        auto it = props.find(static_cast<std::uint16_t>(tag >> 16));
        if (it != props.end() && it->second.Type == static_cast<std::uint16_t>(tag))
            row[it->first] = it->second;
    }
    // Columns with no matching value are simply absent from the row, not stored empty.
    return row;
}

// Stored size of a set of values: what PidTagMessageSize and
// PidTagAttachSize report (value bytes plus an 8-byte record each).
std::int32_t ValuesSize(const TPropMap& props) {
    // Sums in 64 bits so that many large values cannot wrap, then clamps to the int32 maximum. For
    // example, two values of 10 and 0 bytes give 8+10 + 8+0 = 26.
    std::uint64_t n = 0;
    for (const auto& [id, v] : props) n += 8 + v.Data.size();
    return static_cast<std::int32_t>(std::min<std::uint64_t>(n, 0x7FFFFFFF));
}

// Rejects a map, through Refuse, when a value has a type IsKnownType rejects, when a single-valued
// fixed-size value has the wrong byte count, or when a value exceeds a quarter of the int32 range.
// CreateMessage, SetProps, SetRecipients and AddAttachment call it before anything changes.
void CheckValues(const TPropMap& props) {
    for (const auto& [id, v] : props) {
        if (!IsKnownType(v.Type))
            Refuse("property " + HexNum(id) + " has an unknown type " + HexNum(v.Type));
        // A FixedSize of 0 means variable length and skips the length check. Multi-valued types
        // are not held to the fixed size either.
        const std::size_t fixed = FixedSize(v.Type);
        if (fixed && !IsMultiValued(v.Type) && v.Data.size() != fixed)
            Refuse("property " + HexNum(id) + " of type " + PropTypeName(v.Type) + " needs " +
                   std::to_string(fixed) + " bytes");
        // One node's value tree holds at most 1021 * 1021 blocks; keep far below.
        if (v.Data.size() > 0x7FFFFFFF / 4)
            Refuse("property " + HexNum(id) + " is too large for a personal folders file");
    }
}

}  // namespace

// --- tables in memory

struct TPstStore::TTable {
    // Full tags (id plus type) used to ask TTableWriter for single cells of a row stored in the
    // file, without loading the whole row.
    static constexpr std::uint32_t kFlagsTag = 0x0E070003, kRowVerTag = 0x67F30003;
    // The table's node id. Its nid type decides the default columns and whether Flush may write
    // the table in place.
    TNid Nid = 0;
    // Borrowed from the store; used only by LoadAll to reread the saved node.
    TNdbWriter* Ndb = nullptr;
    // Kept in ascending order: AddNamedColumns inserts new tags at their upper_bound position.
    std::vector<std::uint32_t> Columns;
    // Every row by row id; of a table taken over in place (Lazy) only the
    // rows changed since the last save: the others stay in the file, and
    // InPlace reads those that a change needs.
    std::map<std::uint32_t, TPropMap> Rows;
    // Set by every change. Flush writes only dirty tables and clears the flag afterwards.
    bool Dirty = false;
    // Large contents tables are changed in place from the second save on:
    // the rows changed and deleted since the last save.
    std::unique_ptr<TTableWriter> InPlace;
    // A row id is in at most one of these two sets: SetRow erases it from Deleted and Remove
    // erases it from Changed. Flush hands both to InPlace->Save and then clears them.
    std::set<std::uint32_t> Changed, Deleted;
    // While true, InPlace is always set, Rows holds only the rows changed since the last save, and
    // Count holds the total. LoadAll switches it off.
    bool Lazy = false;
    // Adjusted only by SetRow and Remove; Size ignores it once the table is no longer Lazy.
    std::size_t Count = 0;     // rows of a Lazy table
    std::int64_t Unread = -1;  // rows without the read flag; -1 = not counted yet
    // A row with no flags property counts as unread. Bit 0x1 of the flags is the read flag.
    static bool IsUnread(const TPropMap& row) {
        auto flags = row.find(0x0E07);
        return flags == row.end() || !(flags->second.AsInt32() & 0x1);
    }
    // The same test on a single cell read from the file; a missing cell counts as unread.
    static bool IsUnread(std::optional<std::int32_t> flags) { return !flags || !(*flags & 0x1); }
    std::size_t Size() const { return Lazy ? Count : Rows.size(); }
    // Counts from Rows on the first call only. That count is right only when Rows holds every row,
    // so AdoptInPlace sets Unread itself, and Flush calls this before it makes a table Lazy.
    std::int64_t UnreadCount() {
        if (Unread < 0) {
            Unread = 0;
            for (const auto& [id, row] : Rows) Unread += IsUnread(row);
        }
        return Unread;
    }
    // Makes Rows hold every row: those of the table as last saved (the node
    // as it is until the next save) under the changes since.
    void LoadAll() {
        // Rows already holds every row.
        if (!Lazy) return;
        std::map<std::uint32_t, TPropMap> all;
        // With no node, the table was never saved and only its in-memory rows exist.
        if (auto node = Ndb->FindNode(Nid))
            for (TPropMap& row : ReadTableContextW(*Ndb, node->BidData, node->BidSub).Rows) {
                auto id = row.find(kPidRowId);
                // A row without a row id cannot be keyed and is left out.
                if (id == row.end()) continue;
                const auto key = static_cast<std::uint32_t>(id->second.AsInt32());
                // Rows deleted since the last save are still in the node but must not come back.
                if (!Deleted.count(key)) all[key] = std::move(row);
            }
        // Rows in memory are newer than the saved copies with the same id, so they overwrite them.
        for (auto& [id, row] : Rows) all[id] = std::move(row);
        Rows = std::move(all);
        // From here on, Size uses Rows.size() and Count is no longer consulted.
        Lazy = false;
    }
    // Whether the table has the row, and if so whether it is unread.
    std::optional<bool> Existing(std::uint32_t id) {
        if (auto it = Rows.find(id); it != Rows.end()) return IsUnread(it->second);
        if (!Lazy || Deleted.count(id)) return std::nullopt;
        std::optional<std::int32_t> flags;
        try {
            // InPlace is non-null here because a table is Lazy only while it has a writer.
            if (!InPlace->FindRow(id, kFlagsTag, flags)) return std::nullopt;
        } catch (const EPstError&) {
            // A damaged row index: the rows are read whole instead.
            LoadAll();
            // After LoadAll the table is no longer Lazy, so this call answers from Rows and cannot
            // recurse again.
            return Existing(id);
        }
        return IsUnread(flags);
    }
    // Adds or replaces a row. Count grows only for an id not already present, and the unread count
    // changes by the difference. For example, replacing an unread row with a read one adds 0 - 1 =
    // -1.
    void SetRow(std::uint32_t id, TPropMap row) {
        const auto old = Existing(id);
        if (Lazy && !old) ++Count;
        // The expression (old && *old) is 1 only when a previous row existed and was unread.
        if (Unread >= 0) Unread += IsUnread(row) - (old && *old);
        Rows[id] = std::move(row);
        // Recorded so that InPlace->Save rewrites this row.
        Changed.insert(id);
        Deleted.erase(id);
        Dirty = true;
    }
    // Does nothing for an id the table does not have, so removing the same row twice changes no
    // count.
    void Remove(std::uint32_t id) {
        const auto old = Existing(id);
        if (!old) return;
        if (Lazy) --Count;
        // *old converts to 1 when the removed row was unread, and 0 otherwise.
        if (Unread >= 0) Unread -= *old;
        Rows.erase(id);
        Changed.erase(id);
        // Deleted makes Existing and LoadAll ignore the copy of the row still in the file.
        Deleted.insert(id);
        Dirty = true;
    }
};

// Tables with more rows than this are written in place (see TableWriter.h).
constexpr std::size_t kInPlaceRows = 64;

// One change to a message, applied by SaveMessage. Props is the complete new property set, not a
// delta: callers start from GetProps and apply their changes to it.
struct TPstStore::TMessageEdit {
    TPropMap Props;
    // When false, the old recipient table subnode is carried over untouched.
    bool ReplaceRecipients = false;
    // Used only with ReplaceRecipients. An empty list leaves the message with no recipient table.
    std::vector<TPropMap> Recipients;
    // Each new attachment's nid with its complete properties, including its data.
    std::vector<std::pair<TNid, TPropMap>> NewAttachments;
    // Attachment nids whose subnodes and table rows are dropped.
    std::vector<TNid> DeletedAttachments;
};

// The store owns the node database writer for its whole life.
TPstStore::TPstStore(std::unique_ptr<TNdbWriter> ndb) : FNdb(std::move(ndb)) {}
TPstStore::~TPstStore() = default;

// Loads each table once and caches it in FTables, so later calls return the same object. A large
// contents table is taken over in place. Any other saved table is read whole, with FRowVer raised
// above every stored row version. A table with no node gets default columns and is marked dirty,
// so the first save writes it.
TPstStore::TTable& TPstStore::Table(TNid tableNid) {
    auto it = FTables.find(tableNid);
    if (it != FTables.end()) return *it->second;
    auto table = std::make_unique<TTable>();
    table->Nid = tableNid;
    table->Ndb = FNdb.get();
    auto node = FNdb->FindNode(tableNid);
    // AdoptInPlace accepts only large contents tables; everything else falls through to a full
    // read.
    if (node && AdoptInPlace(*table, *node)) {
        // Taken over: its rows stay in the file.
    } else if (node) {
        TTableImage image = ReadTableContextW(*FNdb, node->BidData, node->BidSub);
        table->Columns = image.Columns;
        for (TPropMap& row : image.Rows) {
            auto id = row.find(kPidRowId);
            if (id == row.end()) continue;
            // For example, stored row versions 5 and 9 leave FRowVer at 10 or more, so new
            // versions always sort above old ones.
            if (auto v = row.find(kPidRowVer); v != row.end())
                FRowVer = std::max(FRowVer, static_cast<std::uint32_t>(v->second.AsInt32()) + 1);
            table->Rows[static_cast<std::uint32_t>(id->second.AsInt32())] = std::move(row);
        }
    } else {
        table->Columns = ColumnsFor(tableNid);
        table->Dirty = true;
    }
    // The find above missed, so emplace always inserts here.
    return *FTables.emplace(tableNid, std::move(table)).first->second;
}

// A large contents table that an earlier session wrote in place is taken
// over without reading its rows: only their count, unread count and the
// highest row version, from the row blocks.
bool TPstStore::AdoptInPlace(TTable& table, const TNodeEntry& node) {
    // Only contents and associated contents tables are ever written in place.
    const TNidType type = NidType(table.Nid);
    if (type != ntContentsTable && type != ntAssocContentsTable) return false;
    // Our own columns, and the named ones a table may have been given since.
    std::vector<std::uint32_t> columns = ColumnsFor(table.Nid);
    // The stored column list is used only when it contains every default column and nothing else
    // except tags at or above 0x80000000, that is, ids of 0x8000 and up, the range NamedPropIdImpl
    // hands out. Otherwise the default columns are used.
    if (auto stored = TTableWriter::StoredColumns(*FNdb, node.BidData);
        stored && std::ranges::all_of(columns, [&](auto tag) { return HasColumn(*stored, tag); }) &&
        std::ranges::all_of(*stored,
                            [&](auto tag) { return HasColumn(columns, tag) || tag >= 0x80000000; }))
        columns = *stored;
    auto writer = std::make_unique<TTableWriter>(columns);
    // When Adopt fails, or the table has 64 rows or fewer, Table reads the table whole instead.
    // Small tables therefore always live fully in memory.
    if (!writer->Adopt(*FNdb, node.BidData, node.BidSub) || writer->RowCount() <= kInPlaceRows)
        return false;
    std::int64_t unread = 0;
    std::optional<std::int64_t> known;
    // The folder's own counts are tried first, because they avoid a pass over every row.
    try {
        known = StoredCounts(table.Nid, writer->RowCount());
    } catch (const EPstError&) {
        // A folder or hierarchy table that cannot be read: the rows tell.
    }
    if (known) {
        unread = *known;
    } else {
        // Works on a local copy, so a scan that throws leaves FRowVer unchanged.
        std::uint32_t rowVer = FRowVer;
        try {
            // Each row yields only two cells: its flags and its row version.
            writer->ScanRows({TTable::kFlagsTag, TTable::kRowVerTag}, [&](const auto& cells) {
                unread += TTable::IsUnread(cells[0]);
                if (cells[1]) rowVer = std::max(rowVer, static_cast<std::uint32_t>(*cells[1]) + 1);
            });
        } catch (const EPstError&) {
            // The rows cannot be scanned, so the caller reads the table whole.
            return false;
        }
        FRowVer = rowVer;
    }
    table.Columns = std::move(columns);
    table.InPlace = std::move(writer);
    table.Lazy = true;
    // The row count comes from the adopted writer, because Rows is empty while the table is Lazy.
    table.Count = table.InPlace->RowCount();
    table.Unread = unread;
    return true;
}

// What a pass over a contents table's rows would give, from its folder,
// when the folder agrees with the table: the unread count. The folder's
// counts and its row in the parent's hierarchy table are written with every
// save that changes the contents table, and that row's version is drawn
// after the versions of the contents rows the save wrote; reading the
// parent's hierarchy table (small, read whole) therefore sets FRowVer above
// every row version of the contents table. nullopt when the folder holds no
// such counts, they disagree with the table, or the folder has no hierarchy
// row with a version: the caller then reads the rows.
std::optional<std::int64_t> TPstStore::StoredCounts(TNid tableNid, std::size_t rows) {
    // Only normal contents tables have a folder that stores counts. Associated tables always
    // return nullopt and are scanned.
    if (NidType(tableNid) != ntContentsTable) return std::nullopt;
    // The folder that owns the table, found through SiblingNid.
    const TNid folder = SiblingNid(tableNid, ntNormalFolder);
    const auto node = FNdb->FindNode(folder);
    // A missing node, a parentless folder, or the root (its own parent) has no hierarchy row to
    // check against.
    if (!node || !node->NidParent || node->NidParent == folder) return std::nullopt;
    const TPropMap& props = FolderProps(folder);
    const auto count = props.find(kPidContentCountId), unread = props.find(kPidUnreadCountId);
    // Both counts must be ptLong, non-negative, with count equal to the table's rows and unread no
    // greater than count. For example, 120 rows with count 120 and unread 7 passes, while count
    // 119 returns nullopt.
    if (count == props.end() || unread == props.end() || count->second.Type != ptLong ||
        unread->second.Type != ptLong || count->second.AsInt32() < 0 ||
        static_cast<std::size_t>(count->second.AsInt32()) != rows || unread->second.AsInt32() < 0 ||
        unread->second.AsInt32() > count->second.AsInt32())
        return std::nullopt;
    // Loading the parent's hierarchy table through Table reads it whole, which raises FRowVer past
    // each of its row versions. The check below relies on that.
    const TTable& hierarchy = Table(SiblingNid(node->NidParent, ntHierarchyTable));
    const auto row = hierarchy.Rows.find(folder);
    // A folder row without a version, or with a version not below FRowVer, makes the counts
    // unusable.
    if (row == hierarchy.Rows.end() || !row->second.count(kPidRowVer) ||
        static_cast<std::uint32_t>(row->second.at(kPidRowVer).AsInt32()) >= FRowVer)
        return std::nullopt;
    return unread->second.AsInt32();
}

// --- creating

std::unique_ptr<TPstStore> TPstStore::Create(const std::string& path,
                                             const std::u16string& displayName,
                                             bool standardFolders) {
    // Creates a new file through the node database writer and wraps it in a store.
    std::unique_ptr<TPstStore> store(new TPstStore(TNdbWriter::Create(path)));
    std::random_device random;
    // Each call to random_device yields an unsigned int, and only its low byte is kept for each
    // record key byte.
    for (auto& b : store->FRecordKey) b = static_cast<std::uint8_t>(random());
    // The internals come first because CreateStandardFolders finds the top folder through the
    // store property that CreateInternals writes.
    store->CreateInternals(displayName);
    if (standardFolders) store->CreateStandardFolders();
    // Saved once, so the file holds a complete store before the caller sees it.
    store->SaveChanges();
    return store;
}

std::unique_ptr<TPstStore> TPstStore::OpenForWrite(const std::string& path) {
    std::unique_ptr<TPstStore> store(new TPstStore(TNdbWriter::Open(path)));
    const TPropMap props = store->GetProps(kNidMessageStore);
    // The record key must be exactly 16 bytes. It is copied into FRecordKey so that entry ids
    // built later match the ones already in the file.
    auto key = props.find(0x0FF9);
    if (key == props.end() || key->second.Data.size() != 16)
        Fail(path + ": the store has no record key");
    std::copy(key->second.Data.begin(), key->second.Data.end(), store->FRecordKey.begin());
    return store;
}

// Combines the store's record key with the nid. It does not check that the nid exists.
TEntryId TPstStore::EntryIdOf(TNid nid) {
    TEntryId id;
    id.StoreKey = FRecordKey;
    id.Nid = nid;
    return id;
}

// Sets up a fresh store in order: the name map, the template and internal tables, the root folder,
// three folders, then the store's properties. The root comes before CreateFolder because that call
// loads its parent's properties. The store properties come last because they hold the new folders'
// entry ids.
void TPstStore::CreateInternals(const std::u16string& displayName) {
    TPropMap names;
    names[0x0001] = PropLong(251);  // hash buckets
    // Empty binary streams for GUIDs, entries and strings; NamedPropIdImpl appends to them.
    names[0x0002] = PropBinary({});
    names[0x0003] = PropBinary({});
    names[0x0004] = PropBinary({});
    // Setting FNameMap directly keeps LoadNameMap from looking for a node that does not exist yet.
    FNameMap = names;
    FNameMapDirty = true;
    // Readers expect the map's streams to hold something; Outlook starts a
    // store with names like these.
    NamedPropId(kPsPublicStrings, u"Keywords", true);
    NamedPropId(kPsetidCommon, 0x8501, true);  // PidLidReminderDelta
    // Each call finds no node, so it creates the table with ColumnsFor's defaults and marks it
    // dirty.
    for (TNid t : {kNidHierarchyTemplate, kNidContentsTemplate, kNidAssocTemplate,
                   kNidAttachmentTable, kNidRecipientTable, kNidOutgoingQueue})
        Table(t);
    // ColumnsFor gave this table the contents columns, so they are replaced here.
    Table(kNidSearchContentsTemplate).Columns = kSearchContentsColumns;
    // Tables at these fixed nids get the columns listed here in place of the defaults ColumnsFor
    // gave them.
    Table(0x6B6).Columns = Tags({0x0E330014, 0x0E370102, 0x0E380003, 0x67F20003, 0x67F30003});
    Table(0x6D7).Columns = Tags({0x001A001F, 0x0E300102, 0x0E310102, 0x0E330014, 0x0E340102,
                                 0x0E380003, 0x0E3E0102, 0x67F20003, 0x67F30003});
    Table(0x6F8).Columns = Tags({0x0E330014, 0x30070040, 0x67F20003, 0x67F30003});
    // Overrides the default columns the loop above gave the outgoing queue.
    Table(kNidOutgoingQueue).Columns =
        Tags({0x00390040, 0x0E100003, 0x0E140003, 0x67F20003, 0x67F30003});
    Table(kNidReceiveFolderTable).Columns = Tags({0x001A001F, 0x66050003, 0x67F20003, 0x67F30003});
    // Search queues and lists: present and empty.
    for (TNid internal : {TNid{0x1E1}, TNid{0x201}, TNid{0x261}})
        FNdb->PutNode({internal, 0, 0, 0});

    // The root folder is its own parent.
    TPropMap root;
    // The root folder has an empty display name and starts with zero counts.
    root[kPidDisplayNameId] = PropText(u"");
    root[kPidContentCountId] = PropLong(0);
    root[kPidUnreadCountId] = PropLong(0);
    root[kPidSubfoldersId] = PropBool(false);
    FFolders[kNidRootFolder] = root;
    FDirtyFolders.insert(kNidRootFolder);
    // The node is registered with no data yet, only its parent. Flush takes the parent from this
    // node when it writes the folder's properties.
    FNdb->PutNode({kNidRootFolder, 0, 0, kNidRootFolder});
    // The root's hierarchy, contents and associated contents tables, all new and dirty.
    for (TNidType t : {ntHierarchyTable, ntContentsTable, ntAssocContentsTable})
        Table(SiblingNid(kNidRootFolder, t));

    // Top of Personal Folders and Search Root sit under the root; Deleted Items sits under Top.
    const TNid top = CreateFolder(kNidRootFolder, u"Top of Personal Folders", u"");
    const TNid finder = CreateFolder(kNidRootFolder, u"Search Root", u"");
    const TNid deleted = CreateFolder(top, u"Deleted Items", u"");

    TPropMap store;
    // Stored so that OpenForWrite can read the key back.
    store[0x0FF9] = PropBinary(FRecordKey);
    store[kPidDisplayNameId] = PropText(displayName);
    store[0x35E0] = PropBinary(EntryIdOf(top).Bytes());
    store[0x35E3] = PropBinary(EntryIdOf(deleted).Bytes());
    store[0x35E7] = PropBinary(EntryIdOf(finder).Bytes());
    store[0x35DF] =
        PropLong(0x1 | 0x8 | 0x80);  // PidTagValidFolderMask: subtree, wastebasket, finder
    store[0x6633] = PropBool(true);  // PidTagPstLrNoRestrictions
    store[0x67FF] = PropLong(0);     // no password
    FFolders[kNidMessageStore] = store;
    FDirtyFolders.insert(kNidMessageStore);
    // Like the root, a node without data until Flush writes the properties.
    FNdb->PutNode({kNidMessageStore, 0, 0, 0});
}

void TPstStore::CreateStandardFolders() {
    // Reads the top folder's entry id from the store, so CreateInternals or an existing file must
    // have set it.
    const TNid top = IpmSubtree();
    struct TDef {
        const char16_t* Name;
        const char16_t* Class;
    };
    const TNid inbox = CreateFolder(top, u"Inbox", u"IPF.Note");
    const TNid outbox = CreateFolder(top, u"Outbox", u"IPF.Note");
    const TNid sent = CreateFolder(top, u"Sent Items", u"IPF.Note");
    const TNid calendar = CreateFolder(top, u"Calendar", u"IPF.Appointment");
    const TNid contacts = CreateFolder(top, u"Contacts", u"IPF.Contact");
    const TNid journal = CreateFolder(top, u"Journal", u"IPF.Journal");
    const TNid notes = CreateFolder(top, u"Notes", u"IPF.StickyNote");
    const TNid tasks = CreateFolder(top, u"Tasks", u"IPF.Task");
    const TNid drafts = CreateFolder(top, u"Drafts", u"IPF.Note");

    // FolderProps returns the cached map, so these assignments edit it directly; FDirtyFolders
    // makes Flush write it.
    TPropMap& store = FolderProps(kNidMessageStore);
    store[0x35E2] = PropBinary(EntryIdOf(outbox).Bytes());  // PidTagIpmOutboxEntryId
    store[0x35E4] = PropBinary(EntryIdOf(sent).Bytes());    // PidTagIpmSentMailEntryId
    // Keeps the three bits CreateInternals set and adds three more.
    store[0x35DF] = PropLong(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x80);
    FDirtyFolders.insert(kNidMessageStore);
    // Where clients look for the default folders: the root folder and the Inbox.
    for (TNid holder : {kNidRootFolder, inbox}) {
        TPropMap& p = FolderProps(holder);
        p[0x36D0] = PropBinary(EntryIdOf(calendar).Bytes());
        p[0x36D1] = PropBinary(EntryIdOf(contacts).Bytes());
        p[0x36D2] = PropBinary(EntryIdOf(journal).Bytes());
        p[0x36D3] = PropBinary(EntryIdOf(notes).Bytes());
        p[0x36D4] = PropBinary(EntryIdOf(tasks).Bytes());
        p[0x36D7] = PropBinary(EntryIdOf(drafts).Bytes());
        FDirtyFolders.insert(holder);
    }
    // The receive folder table: new mail of every class goes to the Inbox.
    TTable& receive = Table(kNidReceiveFolderTable);
    // Receive rows are numbered from 1, and each gets a fresh row version.
    std::uint32_t row = 1;
    for (const char* cls : {"", "IPM", "IPM.Note"}) {
        TPropMap r;
        r[0x001A] = PropText(std::string(cls));
        // The Inbox nid is stored as a long; DefaultFolder reads it back the same way.
        r[0x6605] = PropLong(static_cast<std::int32_t>(inbox));
        r[kPidRowId] = PropLong(static_cast<std::int32_t>(row));
        r[kPidRowVer] = PropLong(static_cast<std::int32_t>(FRowVer++));
        // Written straight into Rows rather than through SetRow, because this is not a contents
        // table; Dirty is set once after the loop.
        receive.Rows[row++] = r;
    }
    receive.Dirty = true;
}

// Returns the nid from the store's top folder entry id (0x35E0). It fails when the property is
// missing or cannot be parsed, but it does not check that the node exists.
TNid TPstStore::IpmSubtree() {
    const TPropMap& store = FolderProps(kNidMessageStore);
    auto it = store.find(0x35E0);
    if (it == store.end()) Fail("the store names no top folder");
    auto id = TEntryId::Parse(it->second.Data);
    if (!id) Fail("the store's top folder entry id is malformed");
    return id->Nid;
}

// Unlike IpmSubtree, this never fails. It returns nullopt when the property is missing, the entry
// id cannot be parsed, or its nid has no node. Most folders come from the store's or the root
// folder's properties; the Inbox comes from the receive folder table.
std::optional<TNid> TPstStore::DefaultFolder(TDefaultFolder which) {
    auto fromProp = [&](TNid holder, std::uint16_t prop) -> std::optional<TNid> {
        const TPropMap& p = FolderProps(holder);
        auto it = p.find(prop);
        if (it == p.end()) return std::nullopt;
        auto id = TEntryId::Parse(it->second.Data);
        if (!id || !FNdb->FindNode(id->Nid)) return std::nullopt;
        return id->Nid;
    };
    switch (which) {
        case dfOutbox:
            return fromProp(kNidMessageStore, 0x35E2);
        case dfSentItems:
            return fromProp(kNidMessageStore, 0x35E4);
        case dfDeletedItems:
            return fromProp(kNidMessageStore, 0x35E3);
        case dfCalendar:
            return fromProp(kNidRootFolder, 0x36D0);
        case dfContacts:
            return fromProp(kNidRootFolder, 0x36D1);
        case dfJournal:
            return fromProp(kNidRootFolder, 0x36D2);
        case dfNotes:
            return fromProp(kNidRootFolder, 0x36D3);
        case dfTasks:
            return fromProp(kNidRootFolder, 0x36D4);
        case dfDrafts:
            return fromProp(kNidRootFolder, 0x36D7);
        case dfInbox: {
            const TTable& receive = Table(kNidReceiveFolderTable);
            for (const auto& [id, row] : receive.Rows) {
                auto cls = row.find(0x001A);
                auto folder = row.find(0x6605);
                // Only the row whose class is exactly IPM.Note is consulted; the rows for other
                // classes are ignored.
                if (cls != row.end() && folder != row.end() && cls->second.AsUtf8() == "IPM.Note" &&
                    FNdb->FindNode(static_cast<TNid>(folder->second.AsInt32())))
                    return static_cast<TNid>(folder->second.AsInt32());
            }
            return std::nullopt;
        }
    }
    // Reached only for a value outside the enumerators handled above.
    return std::nullopt;
}

// --- folders

TPropMap& TPstStore::FolderProps(TNid folder) {
    // The first call reads the node's property context and caches it. Later edits go to the cached
    // map and reach the file only through FDirtyFolders and Flush.
    auto it = FFolders.find(folder);
    if (it != FFolders.end()) return it->second;
    auto node = FNdb->FindNode(folder);
    // An unknown nid fails rather than yielding an empty map.
    if (!node) Fail("no object " + HexNum(folder));
    return FFolders[folder] =
               ReadPropContextW(*FNdb, node->BidData, FNdb->ReadSubnodes(node->BidSub));
}

TNid TPstStore::CreateFolder(TNid parent, const std::u16string& name,
                             const std::u16string& containerClass) {
    // The parent must have the normal folder nid type, and the name may be at most 255 UTF-16
    // units.
    if (NidType(parent) != ntNormalFolder) Refuse("folders can only be created in folders");
    if (name.size() > 255) Refuse("folder name is too long (at most 255 characters)");
    // Loads the parent first, so a missing parent fails before FEdits changes or a nid is
    // allocated.
    FolderProps(parent);
    ++FEdits;
    const TNid nid = FNdb->NewNid(ntNormalFolder);
    TPropMap props;
    props[kPidDisplayNameId] = PropText(name);
    props[kPidContentCountId] = PropLong(0);
    props[kPidUnreadCountId] = PropLong(0);
    props[kPidSubfoldersId] = PropBool(false);
    // The container class property is written only when one is given.
    if (!containerClass.empty()) props[kPidContainerClassId] = PropText(containerClass);
    FFolders[nid] = props;
    FDirtyFolders.insert(nid);
    // Registering the node with its parent lets RefreshFolderRow and Flush find the parent later.
    FNdb->PutNode({nid, 0, 0, parent});
    // Creates the folder's three empty tables, each dirty until the next save.
    for (TNidType t : {ntHierarchyTable, ntContentsTable, ntAssocContentsTable})
        Table(SiblingNid(nid, t));
    // The parent is refreshed at Flush, which updates its subfolder flag from its hierarchy table.
    TouchFolder(parent);
    // Puts the new folder's row into the parent's hierarchy table right away.
    RefreshFolderRow(nid);
    return nid;
}

// Only marks the folder; Flush recomputes its counts and hierarchy row.
void TPstStore::TouchFolder(TNid folder) {
    FDirtyFolders.insert(folder);
}

// Counts from the tables, and the folder's row in its parent's hierarchy table.
void TPstStore::RefreshFolderRow(TNid folder) {
    TPropMap& props = FolderProps(folder);
    // For a Lazy contents table, Size uses the stored Count and UnreadCount uses the stored
    // Unread, so no rows are read here.
    TTable& contents = Table(SiblingNid(folder, ntContentsTable));
    props[kPidContentCountId] = PropLong(static_cast<std::int32_t>(contents.Size()));
    props[kPidUnreadCountId] = PropLong(static_cast<std::int32_t>(contents.UnreadCount()));
    // A folder has subfolders exactly when its hierarchy table has rows.
    props[kPidSubfoldersId] = PropBool(Table(SiblingNid(folder, ntHierarchyTable)).Size() > 0);
    auto node = FNdb->FindNode(folder);
    const TNid parent = node ? node->NidParent : 0;
    // The root (its own parent) and objects without a parent have no hierarchy row.
    if (!parent || parent == folder) return;
    TTable& hierarchy = Table(SiblingNid(parent, ntHierarchyTable));
    // The row is rebuilt from the folder's properties and gets a new version on every refresh.
    TPropMap row = RowFrom(props, hierarchy.Columns);
    row[kPidRowId] = PropLong(static_cast<std::int32_t>(folder));
    row[kPidRowVer] = PropLong(static_cast<std::int32_t>(FRowVer++));
    // Assigned straight into Rows: hierarchy tables are never Lazy, because AdoptInPlace rejects
    // their type.
    hierarchy.Rows[folder] = std::move(row);
    hierarchy.Dirty = true;
}

TPropMap TPstStore::GetProps(TNid nid) {
    const TNidType type = NidType(nid);
    // Folders, search folders, cached objects and the message store go through FolderProps, so
    // pending edits are visible. Other nids are read fresh from their node on every call and
    // returned by value.
    if (type == ntNormalFolder || type == ntSearchFolder || FFolders.count(nid) ||
        nid == kNidMessageStore)
        return FolderProps(nid);
    auto node = FNdb->FindNode(nid);
    if (!node) Fail("no object " + HexNum(nid));
    return ReadPropContextW(*FNdb, node->BidData, FNdb->ReadSubnodes(node->BidSub));
}

// Writes a fresh property context for the node. The subnode numbering starts at 1. The old blocks
// are released only after the new ones are written, and then the entry is replaced.
void TPstStore::WritePropNode(TNid nid, TNid parent, const TPropMap& props) {
    auto old = FNdb->FindNode(nid);
    std::uint32_t next = 1;
    TBuiltNode built = BuildPropContext(*FNdb, props, next);
    TNodeEntry entry{nid, FNdb->WriteDataBlocks(built.Pages), FNdb->WriteSubnodes(built.Subnodes),
                     parent};
    if (old) {
        FNdb->Release(old->BidData);
        FNdb->Release(old->BidSub);
    }
    FNdb->PutNode(entry);
}

// --- messages

TNid TPstStore::FolderOf(TNid message) {
    // Fails for a missing node or a nid that is not a normal or associated message. Otherwise
    // returns the node's parent, which is the message's folder.
    auto node = FNdb->FindNode(message);
    if (!node || (NidType(message) != ntNormalMessage && NidType(message) != ntAssocMessage))
        Fail("no message " + HexNum(message));
    return node->NidParent;
}

TNid TPstStore::CreateMessage(TNid folder, const TPropMap& props) {
    // The values are checked before anything changes.
    CheckValues(props);
    // Loads the folder only so that a missing folder fails first.
    FolderProps(folder);
    ++FEdits;
    // Always allocates a normal message; associated messages are not created here.
    const TNid nid = FNdb->NewNid(ntNormalMessage);
    TMessageEdit edit;
    edit.Props = props;
    // Replacing the recipients with an empty list means the new message gets no recipient table.
    edit.ReplaceRecipients = true;
    SaveMessage(nid, folder, edit);
    return nid;
}

void TPstStore::SetProps(TNid nid, const TPropMap& props) {
    CheckValues(props);
    const TNidType type = NidType(nid);
    // Folders and the store are edited only in the cache, and are written at Flush.
    if (type == ntNormalFolder || nid == kNidMessageStore) {
        TPropMap& p = FolderProps(nid);
        ++FEdits;
        for (const auto& [id, v] : props) p[id] = v;
        FDirtyFolders.insert(nid);
        return;
    }
    // A message is rewritten whole: its current properties merged with the new ones go through
    // SaveMessage.
    TMessageEdit edit;
    edit.Props = GetProps(nid);
    for (const auto& [id, v] : props) edit.Props[id] = v;
    SaveMessage(nid, FolderOf(nid), edit);
}

// Ids that are not present are ignored, because erase on a missing key does nothing.
void TPstStore::DeleteProps(TNid nid, const std::vector<std::uint16_t>& ids) {
    const TNidType type = NidType(nid);
    if (type == ntNormalFolder || nid == kNidMessageStore) {
        TPropMap& p = FolderProps(nid);
        ++FEdits;
        for (std::uint16_t id : ids) p.erase(id);
        FDirtyFolders.insert(nid);
        return;
    }
    TMessageEdit edit;
    edit.Props = GetProps(nid);
    for (std::uint16_t id : ids) edit.Props.erase(id);
    SaveMessage(nid, FolderOf(nid), edit);
}

void TPstStore::DeleteMessage(TNid nid) {
    // FolderOf runs first, so an invalid nid fails before FEdits or the node changes.
    const TNid folder = FolderOf(nid);
    ++FEdits;
    FNdb->DeleteNode(nid);
    TTable& contents = Table(SiblingNid(
        folder, NidType(nid) == ntAssocMessage ? ntAssocContentsTable : ntContentsTable));
    // Remove does nothing if the row is already gone.
    contents.Remove(nid);
    TouchFolder(folder);
}

// LoadAll makes a Lazy table read every row from the file, so this costs a full table read for a
// large folder. Ids come out in ascending order, and only the normal contents table is listed.
std::vector<TNid> TPstStore::Messages(TNid folder) {
    std::vector<TNid> out;
    TTable& contents = Table(SiblingNid(folder, ntContentsTable));
    contents.LoadAll();
    for (const auto& [id, row] : contents.Rows) out.push_back(id);
    return out;
}

// The rows replace every existing recipient. SaveMessage numbers them 0, 1, 2 and so on by
// position.
void TPstStore::SetRecipients(TNid message, const std::vector<TPropMap>& rows) {
    for (const TPropMap& r : rows) CheckValues(r);
    TMessageEdit edit;
    edit.Props = GetProps(message);
    edit.ReplaceRecipients = true;
    edit.Recipients = rows;
    SaveMessage(message, FolderOf(message), edit);
}

// The new index is one past the highest existing attachment index (nid >> 5), starting at 1. For
// example, existing attachments with indexes 1 and 3 give index 4 and an attach number of 3.
TNid TPstStore::AddAttachment(TNid message, const TPropMap& props, TByteSpan data) {
    CheckValues(props);
    const TNid folder = FolderOf(message);
    // The node exists, because FolderOf has just succeeded.
    auto node = FNdb->FindNode(message);
    const TSubnodeMap subs = FNdb->ReadSubnodes(node->BidSub);
    std::uint32_t index = 1;
    for (const auto& [nid, e] : subs)
        if (NidType(nid) == ntAttachment) index = std::max(index, (nid >> 5) + 1);
    const TNid att = MakeNid(ntAttachment, index);
    TPropMap p = props;
    // The data and the attach method always overwrite whatever the caller passed.
    p[kPidAttachDataBinary] = PropBinary(data);
    p[kPidAttachMethodId] = PropLong(1);  // by value
    if (!p.count(kPidRenderingPosition))
        p[kPidRenderingPosition] = PropLong(-1);                 // not rendered in the body
    p[0x0E21] = PropLong(static_cast<std::int32_t>(index - 1));  // PidTagAttachNumber
    // Setting the size to 0 first makes its own entry count in ValuesSize. For example, 100 bytes
    // of other values plus 8+4 for the size itself gives 112.
    p[kPidAttachSize] = PropLong(0);
    p[kPidAttachSize] = PropLong(ValuesSize(p));
    TMessageEdit edit;
    edit.Props = GetProps(message);
    // SaveMessage writes the attachment's subnode and adds its row to the attachment table.
    edit.NewAttachments.push_back({att, p});
    SaveMessage(message, folder, edit);
    return att;
}

// The attachment's subnode and its row in the attachment table are both dropped by SaveMessage.
void TPstStore::DeleteAttachment(TNid message, TNid attachment) {
    TMessageEdit edit;
    edit.Props = GetProps(message);
    edit.DeletedAttachments.push_back(attachment);
    SaveMessage(message, FolderOf(message), edit);
}

// Builds a new node for the message on every call. Subnodes that are kept gain a reference, so
// releasing the old node's blocks below does not free them.
void TPstStore::SaveMessage(TNid nid, TNid folder, const TMessageEdit& edit) {
    ++FEdits;
    const auto old = FNdb->FindNode(nid);
    const TSubnodeMap oldSubs = old ? FNdb->ReadSubnodes(old->BidSub) : TSubnodeMap{};
    // Subnodes that are not carried over: the old property context's own subnodes (rebuilt below),
    // the recipient table when it is replaced, the attachment table when attachments change, and
    // each deleted attachment.
    std::set<TNid> drop;
    if (old)
        for (TNid v : PropContextSubnodes(*FNdb, old->BidData)) drop.insert(v);
    const bool attachmentsChanged =
        !edit.NewAttachments.empty() || !edit.DeletedAttachments.empty();
    if (edit.ReplaceRecipients) drop.insert(kNidRecipientTable);
    if (attachmentsChanged) drop.insert(kNidAttachmentTable);
    for (TNid a : edit.DeletedAttachments) drop.insert(a);

    TSubnodeMap subs;
    // Each kept subnode's blocks gain a reference to balance the Release of the old node further
    // down.
    for (const auto& [id, e] : oldSubs) {
        if (drop.count(id)) continue;
        FNdb->AddRef(e.BidData);
        FNdb->AddRef(e.BidSub);
        subs[id] = e;
    }
    TPropMap props = edit.Props;
    std::int32_t extraSize = 0;

    // The attachment table is rebuilt from the old rows minus the deleted ones, plus a row for
    // each new attachment.
    if (attachmentsChanged) {
        std::vector<TPropMap> rows;
        if (auto t = oldSubs.find(kNidAttachmentTable); t != oldSubs.end())
            for (TPropMap& r : ReadTableContextW(*FNdb, t->second.BidData, t->second.BidSub).Rows) {
                auto id = r.find(kPidRowId);
                if (id != r.end() &&
                    std::find(edit.DeletedAttachments.begin(), edit.DeletedAttachments.end(),
                              static_cast<TNid>(id->second.AsInt32())) ==
                        edit.DeletedAttachments.end())
                    rows.push_back(std::move(r));
            }
        // Each new attachment gets its own property context as a subnode, with parent 0.
        for (const auto& [att, p] : edit.NewAttachments) {
            std::uint32_t next = 1;
            TBuiltNode built = BuildPropContext(*FNdb, p, next);
            subs[att] = {att, FNdb->WriteDataBlocks(built.Pages),
                         FNdb->WriteSubnodes(built.Subnodes), 0};
            TPropMap row = RowFrom(p, kAttachmentColumns);
            row[kPidRowId] = PropLong(static_cast<std::int32_t>(att));
            row[kPidRowVer] = PropLong(static_cast<std::int32_t>(FRowVer++));
            rows.push_back(std::move(row));
        }
        // When no rows remain, no attachment table subnode is written at all.
        if (!rows.empty()) {
            std::vector<const TPropMap*> ptrs;
            for (const TPropMap& r : rows) ptrs.push_back(&r);
            TBuiltNode table = BuildTableContext(*FNdb, kAttachmentColumns, ptrs);
            subs[kNidAttachmentTable] = {kNidAttachmentTable, FNdb->WriteDataBlocks(table.Pages),
                                         FNdb->WriteSubnodes(table.Subnodes), 0};
        }
    }
    // Attachment sizes count in the message size.
    bool hasAttachments = false;
    // Reads back whichever attachment table the message now has, new or kept, to set the
    // has-attach bit and add the attachment sizes.
    if (auto t = subs.find(kNidAttachmentTable); t != subs.end()) {
        for (const TPropMap& r :
             ReadTableContextW(*FNdb, t->second.BidData, t->second.BidSub).Rows) {
            hasAttachments = true;
            if (auto s = r.find(kPidAttachSize); s != r.end()) extraSize += s->second.AsInt32();
        }
    }

    // Recipient row ids are their positions, starting at 0. Each row's ValuesSize adds to the
    // message size.
    if (edit.ReplaceRecipients) {
        std::vector<TPropMap> rows = edit.Recipients;
        std::vector<const TPropMap*> ptrs;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i][kPidRowId] = PropLong(static_cast<std::int32_t>(i));
            rows[i][kPidRowVer] = PropLong(static_cast<std::int32_t>(FRowVer++));
            extraSize += ValuesSize(rows[i]);
        }
        for (const TPropMap& r : rows) ptrs.push_back(&r);
        // No table without rows: some readers refuse a message whose
        // recipient table is empty.
        if (!rows.empty()) {
            TBuiltNode table = BuildTableContext(*FNdb, kRecipientColumns, ptrs);
            subs[kNidRecipientTable] = {kNidRecipientTable, FNdb->WriteDataBlocks(table.Pages),
                                        FNdb->WriteSubnodes(table.Subnodes), 0};
        }
    }

    // The flags default to 0 when absent; only the has-attach bit is forced.
    std::int32_t flags = props.count(kPidMessageFlags) ? props[kPidMessageFlags].AsInt32() : 0;
    flags = hasAttachments ? (flags | kMsgFlagHasAttach) : (flags & ~kMsgFlagHasAttach);
    props[kPidMessageFlags] = PropLong(flags);
    // As with attachments, the size includes its own entry: the message's values, plus attachment
    // sizes, plus recipient rows.
    props[kPidMessageSize] = PropLong(0);
    props[kPidMessageSize] = PropLong(ValuesSize(props) + extraSize);

    // The property context's new subnodes are numbered past any kept subnode of the LTP type, so
    // their nids cannot collide.
    std::uint32_t next = 1;
    for (const auto& [id, e] : subs)
        if (NidType(id) == ntLtp) next = std::max(next, (id >> 5) + 1);
    TBuiltNode built = BuildPropContext(*FNdb, props, next);
    // The property context's subnodes join the message's subnode map before it is written.
    for (auto& [id, e] : built.Subnodes) subs[id] = e;
    const TNodeEntry entry{nid, FNdb->WriteDataBlocks(built.Pages), FNdb->WriteSubnodes(subs),
                           folder};
    // The old blocks are released only after the new node is written.
    if (old) {
        FNdb->Release(old->BidData);
        FNdb->Release(old->BidSub);
    }
    FNdb->PutNode(entry);

    // The message's row is updated after its node is written. Associated messages skip the named
    // columns.
    TTable& contents = Table(SiblingNid(
        folder, NidType(nid) == ntAssocMessage ? ntAssocContentsTable : ntContentsTable));
    if (NidType(nid) != ntAssocMessage) AddNamedColumns(contents, props);
    TPropMap row = RowFrom(props, contents.Columns);
    row[kPidRowId] = PropLong(static_cast<std::int32_t>(nid));
    row[kPidRowVer] = PropLong(static_cast<std::int32_t>(FRowVer++));
    // SetRow counts the row as new or replaced and keeps the unread count in step.
    contents.SetRow(nid, std::move(row));
    // The folder's counts and hierarchy row are recomputed at the next Flush.
    TouchFolder(folder);
}

// Gives a contents table the named columns it should carry and lacks. A
// table written whole at every save gets them at once; a large one (changed
// in place, which a new column makes write whole once) only when a message
// saved into it has one of them, so a run that saves nothing there pays
// nothing. The rows already there take their cells from their messages.
void TPstStore::AddNamedColumns(TTable& table, const TPropMap& saved) {
    // Collects the named column tags this table does not have yet.
    std::vector<std::uint32_t> missing;
    for (std::uint32_t tag : NamedColumnTags())
        if (!HasColumn(table.Columns, tag)) missing.push_back(tag);
    if (missing.empty()) return;
    auto has = [&missing](const TPropMap& props) {
        return std::ranges::any_of(missing, [&props](std::uint32_t tag) {
            auto it = props.find(static_cast<std::uint16_t>(tag >> 16));
            return it != props.end() && it->second.Type == static_cast<std::uint16_t>(tag);
        });
    };
    // A large or in-place table stays as it is unless the saved message has one of the missing
    // values. For example, a 200-row table receiving a message without any of them is left
    // unchanged.
    if ((table.InPlace || table.Size() > kInPlaceRows) && !has(saved)) return;
    // Every row needs the new cells, so every row must be in memory.
    table.LoadAll();
    // Its layout changes: the next save writes the table whole (and in
    // place again from then on).
    table.InPlace.reset();
    // Inserting at upper_bound keeps Columns in ascending order.
    for (std::uint32_t tag : missing)
        table.Columns.insert(std::upper_bound(table.Columns.begin(), table.Columns.end(), tag),
                             tag);
    // Each row's new cells are read from its own message node, and only the wanted properties are
    // read. A row whose node is missing gets no cells.
    for (auto& [id, row] : table.Rows) {
        const auto node = FNdb->FindNode(id);
        if (!node) continue;
        const TPropMap values = ReadWantedProps(*FNdb, *node, [&missing](std::uint16_t propId) {
            return std::ranges::any_of(missing,
                                       [propId](std::uint32_t tag) { return tag >> 16 == propId; });
        });
        for (const auto& [propId, value] : RowFrom(values, missing)) row[propId] = value;
    }
    table.Dirty = true;
}

// --- named properties

const std::vector<std::uint32_t>& TPstStore::NamedColumnTags() {
    // Cached until NamedPropIdImpl adds a name or DiscardChanges clears it.
    if (!FNamedColumnTags) {
        std::vector<std::uint32_t> tags;
        // A file without a name map (not one of ours) maps nothing.
        if (FNameMap || FNdb->FindNode(kNidNameToIdMap))
            for (const TNamedColumn& column : kNamedContentsColumns)
                if (auto id = NamedPropId(column.Guid, column.Lid, false))
                    tags.push_back(std::uint32_t{*id} << 16 | column.Type);
        // Sorted in ascending order, matching the order of table columns.
        std::sort(tags.begin(), tags.end());
        FNamedColumnTags = std::move(tags);
    }
    return *FNamedColumnTags;
}

void TPstStore::LoadNameMap() {
    // Already loaded from the file, or built by CreateInternals.
    if (FNameMap) return;
    auto node = FNdb->FindNode(kNidNameToIdMap);
    // Fails rather than starting an empty map for a file that has none.
    if (!node) Fail("the file has no named property map");
    FNameMap = ReadPropContextW(*FNdb, node->BidData, FNdb->ReadSubnodes(node->BidSub));
}

std::optional<std::uint16_t> TPstStore::NamedPropId(const TGuid& guid, std::uint32_t lid,
                                                    bool create) {
    // A numeric name: the string arguments are unused.
    return NamedPropIdImpl(guid, false, lid, u"", create);
}

std::optional<std::uint16_t> TPstStore::NamedPropId(const TGuid& guid, const std::u16string& name,
                                                    bool create) {
    // Names of 1 to 255 UTF-16 units; the check runs before any lookup.
    if (name.empty() || name.size() > 255) Refuse("named property names have 1 to 255 characters");
    return NamedPropIdImpl(guid, true, 0, name, create);
}

std::optional<std::uint16_t> TPstStore::NamedPropIdImpl(const TGuid& guid, bool isString,
                                                        std::uint32_t lid,
                                                        const std::u16string& name, bool create) {
    // Fails when the file has no name map.
    LoadNameMap();
    TPropMap& m = *FNameMap;
    // References into the map. m[] creates an empty value for any missing stream, and the types
    // are forced to binary.
    TBytes& guids = m[0x0002].Data;
    TBytes& entries = m[0x0003].Data;
    TBytes& strings = m[0x0004].Data;
    m[0x0002].Type = m[0x0003].Type = m[0x0004].Type = ptBinary;
    std::uint16_t guidIndex = 0;
    // Indexes 1 and 2 are reserved for the two well-known sets. Any other GUID gets 3 plus its
    // position in the GUID stream; for example, the GUID at offset 32 gets index 5. An unknown
    // GUID leaves 0.
    if (guid == kPsMapi)
        guidIndex = 1;
    else if (guid == kPsPublicStrings)
        guidIndex = 2;
    else
        for (std::size_t i = 0; i + 16 <= guids.size(); i += 16)
            if (std::equal(guid.begin(), guid.end(), guids.begin() + i))
                guidIndex = static_cast<std::uint16_t>(3 + i / 16);
    // The name is encoded once, both for comparison and for storing.
    const TBytes nameBytes = Utf16Bytes(name);
    if (guidIndex) {
        // Scans the 8-byte entries in turn: a 4-byte value (the lid, or an offset into the
        // strings), a 2-byte wGuid (the GUID index shifted left by one, plus the string bit), and
        // a 2-byte property index.
        for (std::size_t at = 0; at + 8 <= entries.size(); at += 8) {
            const std::uint32_t value = GetU32(entries, at, "NAMEID");
            const std::uint16_t wGuid = GetU16(entries, at + 4, "NAMEID wGuid");
            // Skips entries of another GUID or of the other kind of name.
            if ((wGuid >> 1) != guidIndex || (wGuid & 1) != (isString ? 1 : 0)) continue;
            bool match = false;
            if (!isString) {
                match = value == lid;
            } else if (value + 4 <= strings.size()) {
                const std::uint32_t len = GetU32(strings, value, "name length");
                match = len == nameBytes.size() && value + 4 + len <= strings.size() &&
                        std::equal(nameBytes.begin(), nameBytes.end(), strings.begin() + value + 4);
            }
            // The id is 0x8000 plus the stored index; for example, index 5 gives 0x8005.
            if (match)
                return static_cast<std::uint16_t>(0x8000 +
                                                  GetU16(entries, at + 6, "NAMEID wPropIdx"));
        }
    }
    // Lookups never change the map.
    if (!create) return std::nullopt;
    // The new entry's index is the current entry count. The limit keeps 0x8000 + index at 0xFFFE
    // or below.
    const std::size_t index = entries.size() / 8;
    if (index >= 0x7FFF) Refuse("no more named property ids in this file");
    ++FEdits;
    // An unknown GUID is appended to the stream. The first GUID appended (16 bytes) gets index 3 +
    // 1 - 1 = 3.
    if (!guidIndex) {
        guids.insert(guids.end(), guid.begin(), guid.end());
        guidIndex = static_cast<std::uint16_t>(3 + guids.size() / 16 - 1);
    }
    const std::uint16_t wGuid = static_cast<std::uint16_t>((guidIndex << 1) | (isString ? 1 : 0));
    std::uint32_t value = lid;
    // The name is appended as its length plus its bytes, padded to a 4-byte boundary, and its
    // offset becomes the value. For example, with 12 bytes of strings, a 6-byte name lands at 12
    // and the stream grows to 22, padded to 24.
    if (isString) {
        value = static_cast<std::uint32_t>(strings.size());
        AppendU32(strings, static_cast<std::uint32_t>(nameBytes.size()));
        strings.insert(strings.end(), nameBytes.begin(), nameBytes.end());
        while (strings.size() % 4) strings.push_back(0);
    }
    FNamedColumnTags.reset();  // the new name may be one of them
    AppendU32(entries, value);
    AppendU16(entries, wGuid);
    AppendU16(entries, static_cast<std::uint16_t>(index));
    // The hash bucket: numbers hash as themselves, names by their CRC.
    const std::uint32_t hashValue = isString ? ComputeCrc(nameBytes) : lid;
    // The bucket count comes from property 0x0001, defaulting to 251. A zero count is replaced so
    // the modulo below never divides by zero.
    std::uint32_t buckets = m.count(0x0001) ? static_cast<std::uint32_t>(m[0x0001].AsInt32()) : 251;
    if (buckets == 0) buckets = 251;
    // The bucket id is 0x1000 plus (hash XOR wGuid) mod buckets. For example, lid 0x8501 with
    // wGuid 0x0002 gives 0x8503 = 34051, and 34051 mod 251 = 166, so the bucket is 0x10A6.
    TPropValue& bucket = m[static_cast<std::uint16_t>(0x1000 + (hashValue ^ wGuid) % buckets)];
    bucket.Type = ptBinary;
    // Bucket entries use the same 8-byte layout as the entries, with the hash in place of the
    // value.
    AppendU32(bucket.Data, hashValue);
    AppendU16(bucket.Data, wGuid);
    AppendU16(bucket.Data, static_cast<std::uint16_t>(index));
    FNameMapDirty = true;
    return static_cast<std::uint16_t>(0x8000 + index);
}

// --- saving

void TPstStore::SaveChanges() {
    // Flush turns every cached change into nodes, then Commit is called on the node database.
    Flush();
    FNdb->Commit();
}

bool TPstStore::HasChanges() const {
    // True when the node database, a folder, the name map or any table has pending changes.
    if (FNdb->HasChanges() || !FDirtyFolders.empty() || FNameMapDirty) return true;
    for (const auto& [nid, table] : FTables)
        if (table->Dirty) return true;
    return false;
}

void TPstStore::Flush() {
    // Folder rows and counts first: they change parents' hierarchy tables.
    const std::set<TNid> dirty = FDirtyFolders;
    for (TNid f : dirty)
        if (NidType(f) == ntNormalFolder) RefreshFolderRow(f);
    for (TNid f : FDirtyFolders) {
        auto node = FNdb->FindNode(f);
        // The parent comes from the existing node, or 0 when there is none.
        WritePropNode(f, node ? node->NidParent : 0, FFolders.at(f));
    }
    FDirtyFolders.clear();
    for (auto& [nid, table] : FTables) {
        if (!table->Dirty) continue;
        auto old = FNdb->FindNode(nid);
        TNodeEntry entry{nid, 0, 0, 0};
        const bool contents =
            NidType(nid) == ntContentsTable || NidType(nid) == ntAssocContentsTable;
        bool written = false, releaseOld = true;
        // Contents tables that are already in place, or larger than 64 rows, are saved through
        // TTableWriter.
        if (contents && (table->InPlace || table->Size() > kInPlaceRows)) {
            if (!table->InPlace) {
                table->InPlace = std::make_unique<TTableWriter>(table->Columns);
                // A table an earlier session wrote in place is taken over; any
                // other is written whole by the first save in place.
                if (!old || !table->InPlace->Adopt(*FNdb, old->BidData, old->BidSub)) {
                    // Marking every row changed and clearing Deleted makes Save write every row.
                    for (const auto& [id, row] : table->Rows) table->Changed.insert(id);
                    table->Deleted.clear();
                }
            }
            // When the writer has already written, the old blocks are not released here.
            releaseOld = !table->InPlace->HasWritten();
            written = table->InPlace->Save(*FNdb, table->Rows, table->Changed, table->Deleted,
                                           entry.BidData, entry.BidSub);
            // If Save declines, the writer is dropped and the table is written whole below, with
            // the old node released.
            if (!written) {
                table->InPlace.reset();
                releaseOld = true;
            }
        }
        if (!written) {
            // A whole write needs every row, so saved rows are merged in first.
            table->LoadAll();
            std::vector<const TPropMap*> rows;
            for (const auto& [id, row] : table->Rows) rows.push_back(&row);
            TBuiltNode built = BuildTableContext(*FNdb, table->Columns, rows);
            entry.BidData = FNdb->WriteDataBlocks(built.Pages);
            entry.BidSub = FNdb->WriteSubnodes(built.Subnodes);
        }
        table->Changed.clear();
        table->Deleted.clear();
        // A table just written in place for the first time becomes Lazy. Count and Unread are
        // taken from Rows before those rows are dropped; UnreadCount is called only to cache
        // Unread.
        if (written && !table->Lazy) {
            // From now on the rows are read from the file when a change needs
            // them, as those of a table taken over from an earlier session.
            table->Count = table->Rows.size();
            table->UnreadCount();
            table->Lazy = true;
        }
        // After this, Existing reads a Lazy table's rows through InPlace.
        if (table->Lazy) table->Rows.clear();  // saved: read from the file when needed
        if (old && releaseOld) {
            FNdb->Release(old->BidData);
            FNdb->Release(old->BidSub);
        }
        // The entry is replaced after the old blocks are released.
        FNdb->PutNode(entry);
        table->Dirty = false;
    }
    if (FNameMapDirty) {
        // The name map's node is rewritten whole, with parent 0.
        WritePropNode(kNidNameToIdMap, 0, *FNameMap);
        FNameMapDirty = false;
    }
}

void TPstStore::DiscardChanges() {
    // Rolls back the node database and drops every cache, so the next access rereads from the
    // file. FRowVer, FRecordKey and FEdits are not reset here.
    FNdb->Rollback();
    FTables.clear();
    FFolders.clear();
    FDirtyFolders.clear();
    FNameMap.reset();
    FNameMapDirty = false;
    FNamedColumnTags.reset();
}

}  // namespace pst

// Creating and changing a personal folders file (.pst, Unicode): the
// messaging layer of the writer, used by the MAPI provider.
//
//   auto store = TPstStore::Create("a.pst", u"Personal Folders");   // standard folders included
//   auto store = TPstStore::OpenForWrite("a.pst");
//   TNid contacts = *store->DefaultFolder(dfContacts);
//   TNid folder = store->CreateFolder(store->IpmSubtree(), u"Projects", u"IPF.Note");
//   TNid msg = store->CreateMessage(folder, props);            // props: TPropMap by property id
//   store->SetProps(msg, more);  store->DeleteProps(msg, {0x0037});
//   store->SetRecipients(msg, rows);                           // replaces the recipient table
//   TNid att = store->AddAttachment(msg, attachProps, data);   // by value; data =
//   PidTagAttachDataBinary store->DeleteAttachment(msg, att); store->DeleteMessage(msg);
//   std::uint16_t id = store->NamedPropId(guid, 0x8205, true);  // or a string name
//   store->SaveChanges();     // everything since the last save becomes visible at once
//   store->DiscardChanges();  // or is forgotten
//
// Every change is held back until SaveChanges; a crash before or during it
// leaves the file as it was at the last SaveChanges (see NdbWriter.h).
// The folder tables (hierarchy and contents rows, counts) are kept in
// memory and written once per SaveChanges. A large contents table is
// changed in place instead (TableWriter.h): its rows stay in the file, only
// those changed since the last save are held, and a save costs time in
// proportion to the rows it changes, not to the folder's size.
// Errors throw EPstError; after one, call DiscardChanges.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pst/EntryId.h"
#include "pst/NdbWriter.h"
#include "pst/PropTypes.h"

namespace pst {

enum TDefaultFolder {
    dfInbox,
    dfOutbox,
    dfSentItems,
    dfDeletedItems,
    dfCalendar,
    dfContacts,
    dfJournal,
    dfNotes,
    dfTasks,
    dfDrafts,
};

class TPstStore {
public:
    // A new file with the store, its internal objects and (standardFolders)
    // Inbox, Outbox, Sent Items, Deleted Items, Calendar, Contacts, Journal,
    // Notes, Tasks and Drafts. Fails if the file exists.
    static std::unique_ptr<TPstStore> Create(const std::string& path,
                                             const std::u16string& displayName,
                                             bool standardFolders = true);
    static std::unique_ptr<TPstStore> OpenForWrite(const std::string& path);
    ~TPstStore();

    TNdbWriter& Ndb() { return *FNdb; }
    TNid RootFolder() const { return kNidRootFolder; }
    TNid IpmSubtree();
    std::optional<TNid> DefaultFolder(TDefaultFolder which);
    TEntryId EntryIdOf(TNid nid);

    TNid CreateFolder(TNid parent, const std::u16string& name,
                      const std::u16string& containerClass);
    TPropMap GetProps(TNid nid);  // a folder's or message's properties

    TNid CreateMessage(TNid folder, const TPropMap& props);
    void SetProps(TNid nid, const TPropMap& props);  // message or folder
    void DeleteProps(TNid nid, const std::vector<std::uint16_t>& ids);
    void DeleteMessage(TNid nid);
    std::vector<TNid> Messages(TNid folder);

    void SetRecipients(TNid message, const std::vector<TPropMap>& rows);
    // An attachment by value; PidTagAttachDataBinary, PidTagAttachSize,
    // PidTagAttachMethod (1) and PidTagRenderingPosition (-1 unless given)
    // are set here. Returns the attachment's id (its subnode NID).
    TNid AddAttachment(TNid message, const TPropMap& props, TByteSpan data);
    void DeleteAttachment(TNid message, TNid attachment);

    // The property id of a named property; nullopt when it has none and
    // create is false. Fails when all 0x7FFF ids are taken.
    std::optional<std::uint16_t> NamedPropId(const TGuid& guid, std::uint32_t lid, bool create);
    std::optional<std::uint16_t> NamedPropId(const TGuid& guid, const std::u16string& name,
                                             bool create);

    void SaveChanges();
    void DiscardChanges();
    // Writes what is held in memory (folder rows and counts, tables, the name
    // map) into the node database without committing: Ndb() then reads the
    // store as it will be after the next SaveChanges. A crash still leaves
    // the file as it was at the last SaveChanges.
    void Flush();
    bool HasChanges() const;  // anything since the last SaveChanges
    // Counts the changes begun. An error that leaves it as it was came before
    // anything changed (refused input, an object that does not exist): the
    // store is as it was before the call.
    std::uint64_t Edits() const { return FEdits; }

    void SetSync(bool sync) { FNdb->SetSync(sync); }

private:
    explicit TPstStore(std::unique_ptr<TNdbWriter> ndb);
    struct TTable;
    struct TMessageEdit;
    TTable& Table(TNid tableNid);
    bool AdoptInPlace(TTable& table, const TNodeEntry& node);
    std::optional<std::int64_t> StoredCounts(TNid tableNid, std::size_t rows);
    void WritePropNode(TNid nid, TNid parent, const TPropMap& props);
    void SaveMessage(TNid nid, TNid folder, const TMessageEdit& edit);
    void AddNamedColumns(TTable& table, const TPropMap& saved);
    // The tags of the named columns contents tables carry, for the names
    // mapped so far, by tag.
    const std::vector<std::uint32_t>& NamedColumnTags();
    TNid FolderOf(TNid message);
    void TouchFolder(TNid folder);
    void RefreshFolderRow(TNid folder);
    TPropMap& FolderProps(TNid folder);
    void CreateInternals(const std::u16string& displayName);
    void CreateStandardFolders();
    std::optional<std::uint16_t> NamedPropIdImpl(const TGuid& guid, bool isString,
                                                 std::uint32_t lid, const std::u16string& name,
                                                 bool create);
    void LoadNameMap();

    std::unique_ptr<TNdbWriter> FNdb;
    std::map<TNid, std::unique_ptr<TTable>> FTables;
    std::map<TNid, TPropMap> FFolders;  // folder properties read or changed
    std::set<TNid> FDirtyFolders;
    std::optional<TPropMap> FNameMap;
    bool FNameMapDirty = false;
    std::optional<std::vector<std::uint32_t>> FNamedColumnTags;  // NamedColumnTags, once known
    std::uint32_t FRowVer = 1;
    std::uint64_t FEdits = 0;
    TGuid FRecordKey{};
};

}  // namespace pst

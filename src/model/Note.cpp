// Notes and note lists: titles, trees, the store of a note with its tabs, and
// the repair of notes after a schema upgrade.
#include "Note.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Status.h"
#include "TextTags.h"
#include "TreeInfo.h"

// --- TNote --------------------------------------------------------------------

TNote::TNote(TNoteList* list) : TOrvaItem(list, itNote) {
    // The default title passes through the same control-character blanking as SetTitle, and its
    // markup form is derived from it, so both title fields agree from the start.
    FSubject = BlankControls(GetText(410));
    FSubjectHTML = TextToTitleMarkup(FSubject);
}

TNote::~TNote() = default;

TNoteList* TNote::NoteList() const {
    return static_cast<TNoteList*>(FList);
}

// Only loaded tabs are checked; a note whose tab list was never created counts as having unchanged
// tabs.
bool TNote::NeedsStore() const {
    if (Modified() || UserDataModified()) return true;
    for (int i = 0; FTabs && i < FTabs->Count(); ++i)
        if (FTabs->Get(i)->Modified() || FTabs->Get(i)->UserDataModified()) return true;
    return false;
}

void TNote::StoreWithTabs() {
    // Both writes pass true, so the caller must already hold the transaction, as TNoteList::Store
    // does; the note row is written before its tabs.
    Store(true);
    if (FTabs) FTabs->Store(true);
}

TNoteTabList& TNote::Tabs() {
    // The tab list is created empty on first use; NeedsStore, AllTabsText and FullText read FTabs
    // directly so that they do not create one.
    if (!FTabs) FTabs = std::make_unique<TNoteTabList>(this, NoteList());
    return *FTabs;
}

void TNote::SetidTree(int32_t value) {
    if (NetworkReadOnly() || value == FidTree) return;
    DoBeforeChange();
    FidTree = value;
    Changed();
    // Moving to another tree takes over that tree's read access, which comes from the list's
    // cached lookup.
    if (TNoteList* list = NoteList()) SetAccess(list->TreeReadAccess(value));
    // Also clears the read-only status on every loaded tab; see SetStatusReadOnly below.
    SetStatusReadOnly(false);
}

void TNote::SetidParent(int64_t value) {
    TOrvaItem::SetidParent(value);
    // The base setter can refuse the change. A refusal is detected by the field still differing
    // from value, and then the tree is left alone.
    if (FidParent != value) return;  // refused
    // A child follows its new parent's tree: under a parent in tree 7, idTree becomes 7. A note
    // without a loaded parent keeps its tree.
    if (auto* parent = static_cast<TNote*>(Parent())) SetidTree(parent->idTree());
}

void TNote::SetTitle(const QString& value) {
    // The new title is blanked before the comparison, so an edit that only changes control
    // characters changes nothing.
    const QString title = BlankControls(value);
    if (ReadOnly() || title == FSubject) return;
    DoBeforeChange();
    FSubject = title;
    FSubjectHTML = TextToTitleMarkup(title);
    Changed();
}

void TNote::SetTitleHTML(const QString& value) {
    if (ReadOnly() || value == FSubjectHTML) return;
    DoBeforeChange();
    FSubjectHTML = value;
    // The plain title is rederived from the markup so that the two forms stay in step.
    FSubject = MarkupToText(value);
    Changed();
}

void TNote::SetExpanded(bool value) {
    if (value == FExpanded) return;
    DoBeforeChange();
    FExpanded = value;
    // Expanded is per-user data. Only the user-data flag is set and Changed is not called, so
    // LastChanged stays. SelectedTab and LastViewed below work the same way.
    FUserDataModified = true;
}

void TNote::SetIconIndex(int32_t value) {
    if (NetworkReadOnly() || value == FIconIndex) return;
    DoBeforeChange();
    FIconIndex = value;
    Changed();
}

void TNote::SetSelectedTab(int64_t value) {
    if (value == FSelectedTab) return;
    DoBeforeChange();
    FSelectedTab = value;
    FUserDataModified = true;
}

void TNote::SetFavorite(bool value) {
    if (value == FFavorite) return;
    DoBeforeChange();
    FFavorite = value;
    // Both flags are set directly, without Changed, so LastChanged is not updated.
    FModified = true;
    FUserDataModified = true;
}

void TNote::SetLastViewed(TDateTime value) {
    if (value == FLastViewed) return;
    DoBeforeChange();
    FLastViewed = value;
    FUserDataModified = true;
}

void TNote::SetStatusReadOnly(bool value) {
    TOrvaItem::SetStatusReadOnly(value);
    if (!FTabs) return;
    // Tabs take on the note's status.
    for (int i = 0; i < FTabs->Count(); ++i) FTabs->Get(i)->SetStatusReadOnly(value);
}

QString TNote::AllTabsText() {
    QStringList texts;
    if (FTabs)
        for (int i = 0; i < FTabs->Count(); ++i) texts << FTabs->Get(i)->FullText();
    return texts.join("\r\n\r\n");
}

QString TNote::FullText() {
    QString text = FSubject;
    const QString path = Path();
    // The path line is added only when the note has a path; its label is language text 1966.
    if (!path.isEmpty()) text += "\r\n" + GetText(1966) + ": " + path;
    if (FTabs)
        for (int i = 0; i < FTabs->Count(); ++i) text += "\r\n" + FTabs->Get(i)->FullText();
    return text;
}

bool TNote::IsSticky() {
    TSQL* sql = DB()->PrepareReadSQL("select Sticky from NoteUserDataView where idNote=:P0");
    sql->Param(0).SetInt64(FidItem);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    // A missing row, a null value or a negative value means not sticky; 0 counts as sticky.
    return !sql->Eof() && !sql->Field(0).IsNull() && sql->Field(0).AsInteger() >= 0;
}

void TNote::Assign(TOrvaItem& item, bool fullCopy) {
    // A partial copy onto a network read-only note changes nothing; a full copy always goes
    // through.
    if (!fullCopy && NetworkReadOnly()) return;
    auto& note = static_cast<TNote&>(item);
    SetidTree(note.FidTree);
    // The title is compared by its markup, and both forms are copied as they are; this skips the
    // read-only check and the blanking that SetTitle applies.
    if (note.FSubjectHTML != FSubjectHTML) {
        DoBeforeChange();
        FSubject = note.FSubject;
        FSubjectHTML = note.FSubjectHTML;
        Changed();
    }
    SetExpanded(note.FExpanded);
    SetIconIndex(note.FIconIndex);
    SetFavorite(note.FFavorite);
    SetLastViewed(note.FLastViewed);
    if (fullCopy) SetSelectedTab(note.FSelectedTab);
    TNoteTabList& tabs = Tabs();
    // The tabs are replaced: cleared, then one new tab per source tab. A source without a loaded
    // tab list leaves this note with no tabs.
    tabs.Clear();
    for (int i = 0; note.FTabs && i < note.FTabs->Count(); ++i) {
        TNoteTab* copy = tabs.AddNew();
        copy->Assign(*note.FTabs->Get(i), fullCopy);
    }
    // The base class copy runs after the note's own fields.
    TOrvaItem::Assign(item, fullCopy);
}

void TNote::LoadFromSQL(TSQL& sql) {
    // idNote,idParent,idNoteTree,Created,LastChanged,Title,Expanded,IconIndex,
    // SelectedTab,NoteIndex,idEditor,ReadAccess,WriteAccess,Tags,Favorite,LastViewed
    FidItem = sql.Field(0).AsInt64();
    FidParent = sql.Field(1).AsInt64();
    // The cached parent pointer belongs to the old idParent and is dropped, so it cannot point to
    // the wrong note.
    FParent = nullptr;
    FidTree = sql.Field(2).AsInteger();
    FCreated = sql.Field(3).AsDateTime();
    FLastChanged = sql.Field(4).AsDateTime();
    FSubjectHTML = sql.Field(5).AsUTF8String();
    FSubject = MarkupToText(FSubjectHTML);
    // A title without markup is its own text: one copy serves both.
    if (FSubject == FSubjectHTML) FSubject = FSubjectHTML;
    FExpanded = sql.Field(6).AsInteger() == 1;
    FIconIndex = sql.Field(7).AsInteger();
    FSelectedTab = sql.Field(8).AsInt64();
    FIndex = sql.Field(9).AsInteger();
    FidEditor = sql.Field(10).AsInteger();
    FReadAccess = sql.Field(11).AsInt64();
    FWriteAccess = sql.Field(12).AsInt64();
    FTags = sql.Field(13).AsUTF8String();
    FFavorite = sql.Field(14).AsInteger() == 1;
    FLastViewed = sql.Field(15).AsDateTime();
    // A freshly read note counts as stored and unchanged, and its attachment names are read again
    // when next needed.
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FIsStored = true;
}

void TNote::StoreDefaults() {
    // Only a note without a tree gets the default tree of the list's account.
    if (FidTree == 0) SetidTree(NoteList()->DefaultidTree());
}

void TNote::BindStore(TSQL& sql) {
    // idParent,idNoteTree,Created,LastChanged,Title,IconIndex,ReadAccess,WriteAccess,Tags,idNote
    sql.Param(0).SetInt64(FidParent);
    sql.Param(1).SetInteger(FidTree);
    sql.Param(2).SetDateTime(FCreated);
    sql.Param(3).SetDateTime(FLastChanged);
    // Item links in the title are written as link ids once the note has link records.
    sql.Param(4).SetUTF8String(FSubjectHTML);
    sql.Param(5).SetInteger(FIconIndex);
    sql.Param(6).SetInt64(FReadAccess);
    sql.Param(7).SetInt64(FWriteAccess);
    sql.Param(8).SetUTF8String(FTags);
    sql.Param(9).SetInt64(FidItem);
}

void TNote::BindUserData(TSQL& sql) {
    // Expanded,SelectedTab,NoteIndex,Favorite,LastViewed,idNote
    sql.Param(0).SetInteger(FExpanded ? 1 : 0);
    sql.Param(1).SetInt64(FSelectedTab);
    sql.Param(2).SetInteger(FIndex);
    sql.Param(3).SetInteger(FFavorite ? 1 : 0);
    // A LastViewed of 0 means never viewed and is stored as null.
    if (FLastViewed == 0)
        sql.Param(4).SetNull();
    else
        sql.Param(4).SetDateTime(FLastViewed);
    sql.Param(5).SetInt64(FidItem);
}

// --- TNoteList ----------------------------------------------------------------

TNoteList::TNoteList(TDB* db, bool deleted) : TOrvaItemList(db, itNote) {
    // This filter is part of every load query of the list: 1 gives the deleted notes, 0 the
    // others.
    FSelectStr = deleted ? "Status=1" : "Status=0";
    FStoreNewSQL =
        "insert into NoteEditView (idParent,idNoteTree,Created,LastChanged,Title,IconIndex,"
        "ReadAccess,WriteAccess,Tags,idNote) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)";
    FStoreUpdSQL =
        "update NoteEditView set idParent=:P0,idNoteTree=:P1,Created=:P2,LastChanged=:P3,"
        "Title=:P4,IconIndex=:P5,ReadAccess=:P6,WriteAccess=:P7,Tags=:P8 where idNote=:P9";
    FUserDataUpdSQL =
        "update NoteUserDataView set Expanded=:P0,SelectedTab=:P1,NoteIndex=:P2,Favorite=:P3,"
        "LastViewed=:P4 where idNote=:P5";
    FUserDataNewSQL =
        "insert into NoteUserDataView (Expanded,SelectedTab,NoteIndex,Favorite,LastViewed,idNote) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5)";
}

std::unique_ptr<TOrvaItem> TNoteList::CreateItem() {
    return std::make_unique<TNote>(this);
}

void TNoteList::SetDefaultidAccount(int32_t value) {
    FDefaultidAccount = value;
    FDefaultidTree = 0;
    FDefaultTreeAccess = -1;
}

int32_t TNoteList::DefaultidTree() {
    // The default tree and its read access are looked up once per account; SetDefaultidAccount
    // resets them to 0 and -1 so the next call queries again.
    if (FDefaultidTree == 0) {
        int64_t access = -1;
        FDefaultidTree = DefaultNoteTree(*FDB, FDefaultidAccount, &access);
        FDefaultTreeAccess = access;
    }
    return FDefaultidTree;
}

int64_t TNoteList::TreeReadAccess(int32_t idTree) {
    // The default tree's access comes from its own cache. Other trees use a one-entry cache of the
    // last tree asked for: trees 5, 5 and 8 give a query, a hit and a query. Tree 0 is always read
    // again.
    if (idTree != 0 && idTree == FDefaultidTree) return FDefaultTreeAccess;
    if (idTree != FLastTree || FLastTree == 0) {
        FLastTree = idTree;
        FLastTreeAccess = FDB->ReadFieldAsInt64(
            "select ReadAccess from NoteTreeEditView where idNoteTree=:P0", idTree);
    }
    return FLastTreeAccess;
}

TNote* TNoteList::AddNew() {
    auto note = std::make_unique<TNote>(this);
    TNote* p = note.get();
    Add(std::move(note));
    // A new note gets the default tree only once that tree has been looked up; otherwise its tree
    // stays 0 until StoreDefaults.
    if (FDefaultidTree != 0) p->SetidTree(FDefaultidTree);  // with the tree's access
    return p;
}

namespace {
// Where TabIndex is among the tab columns (see TNoteTab::LoadFromSQL).
constexpr int kTabIndexField = 7;
// Trees of an account written out in a note query at most.
constexpr int kMaxListedTrees = 1000;
}  // namespace

QString TNoteList::AccountFilter(int32_t idAccount) {
    // The trees' ids written out: as a subquery the tree view is searched
    // again for every note.
    QStringList trees;
    TSQL* sql = FDB->ExecReadSQL(
        QString("select idNoteTree from NoteTreeEditView where idAccount=%1").arg(idAccount));
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) trees << QString::number(sql->Field(0).AsInteger());
    // An account without trees gets "1=0", which no row meets, so its note queries return nothing.
    if (trees.isEmpty()) return QStringLiteral("1=0");
    // Firebird takes at most 1,500 values in a list.
    if (trees.size() > kMaxListedTrees)
        return QString("idNoteTree in(select idNoteTree from NoteTreeEditView where idAccount=%1)")
            .arg(idAccount);
    // For example, trees 3 and 9 give "idNoteTree in(3,9)".
    return QString("idNoteTree in(%1)").arg(trees.join(','));
}

void TNoteList::LoadAccount(int32_t idAccount) {
    // Setting the account first drops the cached default tree of the previous account.
    SetDefaultidAccount(idAccount);
    LoadFromSQL(
        *FDB->ExecReadSQL(QString("select %1 from %2 where %3 and %4")
                              .arg(FLoadFields, FLoadTable, FSelectStr, AccountFilter(idAccount))));
}

std::vector<TItemSummary> TNoteList::LoadAccountSummaries(int32_t idAccount) {
    SetDefaultidAccount(idAccount);
    // The rows of LoadAccount without the user's display columns, which
    // cost a join per row.
    return LoadSummaries(
        QString("select idNote,LastChanged,ReadAccess from NoteEditView where %1 and %2")
            .arg(FSelectStr, AccountFilter(idAccount)));
}

void TNoteList::LoadAccountNotes(int32_t idAccount, const std::vector<int64_t>& ids) {
    // The id comes first (see TNote::LoadFromSQL).
    LoadMissing(ids, QString("select %1 from %2 where %3 and %4")
                         .arg(FLoadFields, FLoadTable, FSelectStr, AccountFilter(idAccount)));
}

void TNoteList::LoadTree(int32_t idTree) {
    // idTree is inserted as a number, so the text of the query can only vary in that value.
    LoadFromSQL(*FDB->ExecReadSQL(QString("select %1 from %2 where %3 and idNoteTree=%4")
                                      .arg(FLoadFields, FLoadTable, FSelectStr)
                                      .arg(idTree)));
}

void TNoteList::Load(const QString& ids) {
    LoadByIds(QString("select %1 from %2 where %3 and idNote=:P0")
                  .arg(FLoadFields, FLoadTable, KeyedSelectStr()),
              ids);
}

void TNoteList::LoadTabs(bool loadFormatedText, int maxSize) {
    // Every note's tab list is created if needed and loaded.
    for (int i = 0; i < Count(); ++i) Get(i)->Tabs().LoadTabs(loadFormatedText, maxSize);
}

void TNoteList::LoadTabsOf(const std::vector<TNote*>& notes, bool loadFormatedText) {
    if (notes.empty()) return;
    QString fields;
    // The first note's tab list supplies the filter and the column list for every note, so all
    // notes are read with the same options.
    const QString filter = notes.front()->Tabs().TabFilter(loadFormatedText, 0, fields);
    // One keyed select per note, joined: a list of keys in one condition
    // (in, or) makes Firebird read the whole tab table. Unused places hold
    // 0, which no note has. Ordered by idNote, then TabIndex (by position).
    const int idNoteField = int(fields.count(',')) + 1;
    QStringList selects;
    for (int i = 0; i < kTabBatchNotes; ++i)
        selects << QString("select %1,idNote from NoteTabFullView where idNote=:P%2 and %3")
                       .arg(fields)
                       .arg(i)
                       .arg(filter);
    // ORDER BY takes one-based column positions, hence the +1 on both zero-based indexes.
    TSQL* sql = FDB->PrepareReadSQL(QString("%1 order by %2,%3")
                                        .arg(selects.join(" union all "))
                                        .arg(idNoteField + 1)
                                        .arg(kTabIndexField + 1));
    std::unordered_map<int64_t, TNote*> byId;
    // The statement is prepared once and run once per batch of kTabBatchNotes notes; for 25 notes
    // in batches of 10 it runs three times, and the last run sets its five unused parameters to 0.
    for (size_t first = 0; first < notes.size(); first += kTabBatchNotes) {
        byId.clear();
        for (int i = 0; i < kTabBatchNotes; ++i) {
            TNote* note = first + size_t(i) < notes.size() ? notes[first + size_t(i)] : nullptr;
            sql->Param(i).SetInt64(note ? note->idItem() : 0);
            if (!note) continue;
            // Tabs are cleared before the rows arrive, so a note without tab rows ends up with an
            // empty list rather than stale tabs.
            note->Tabs().Clear();
            byId.emplace(note->idItem(), note);
        }
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) {
            const auto note = byId.find(sql->Field(idNoteField).AsInt64());
            if (note != byId.end()) note->second->Tabs().AddRow(*sql);
        }
    }
}

TNoteTab* TNoteList::FindTab(int64_t idTab) {
    // Notes for which LoadedTabs gives no list are skipped, so the search never creates or loads
    // tabs.
    for (int i = 0; i < Count(); ++i)
        if (TNoteTabList* tabs = Get(i)->LoadedTabs())
            if (TNoteTab* tab = tabs->FindTab(idTab)) return tab;
    return nullptr;
}

void TNoteList::Store(bool inTransaction) {
    // An empty list writes nothing and shows no status text.
    if (IsEmpty()) return;
    SetStatusText(GetText(1001));
    // Only the notes with something to write, parents before their children:
    // by level, then sibling index (the order SortByLevel gives).
    std::vector<std::pair<int, TNote*>> changed;
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->NeedsStore()) changed.emplace_back(Get(i)->Level(), Get(i));
    // The stable sort keeps list order among notes of equal level and index.
    std::stable_sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->Index() < b.second->Index();
    });
    if (!inTransaction) FDB->StartTransaction(1);
    const int count = int(changed.size());
    for (int i = 0; i < count; ++i) {
        changed[size_t(i)].second->StoreWithTabs();
        // Progress is reported as step i of count - 1, the index of the last note.
        SetProgress(i, count - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

void RepairNotes(TDB& db, const QString& ids, int32_t idTree) {
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    // This repair always runs in its own transaction on channel 1.
    db.StartTransaction(1);
    // The listed notes are restored to status 0 first, so the following updates treat them as live
    // notes.
    TSQL* sql = db.PrepareWriteSQL(1, "update NoteEditView set Status=0 where idNote=:P0");
    for (int64_t id : list) {
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
    }
    // With idTree 0, notes whose tree no longer exists move to the default tree that
    // DefaultNoteTree gives for account 0.
    const int32_t tree = idTree != 0 ? idTree : DefaultNoteTree(db, 0);
    // Status+0: the status index matches nearly every note, and combined
    // with the key of the parent it is walked whole for every note.
    db.ExecWriteSQL(1,
                    QString("update NoteEditView set idNoteTree=%1 where Status+0=0 and "
                            "idNoteTree not in(select idNoteTree from NoteTreeEditView)")
                        .arg(tree),
                    true);
    // Live notes whose parent is missing or not live become top-level. For example, note 40 under
    // note 12 with Status 1 gets idParent 0. Because this runs after the status restore, restored
    // parents keep their children.
    db.ExecWriteSQL(1,
                    "update NoteEditView N set idParent=0 where idParent<>0 and Status+0=0 and "
                    "not exists(select 1 from NoteEditView P where P.idNote=N.idParent and "
                    "P.Status+0=0)",
                    true);
    db.CommitTransaction(1);
}

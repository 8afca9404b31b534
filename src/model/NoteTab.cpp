// Note tabs: text split over two columns, formatted text as a compressed
// blob, margins packed in one column, and the tab list of one note.
#include "Blob.h"
#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Note.h"
#include "RtfLinks.h"
#include "TreeInfo.h"
#include "Utf8Text.h"

// The parts go in stored order, not enum order: Left in bits 0–15, Top in 16–31, Right in 32–47,
// TabType in 48–63. With Left 10, Top 20 and the rest 0 the value is 10 + 20·65536 = 1310730; with
// all four at -1 every bit is set and the value is -1.
int64_t PackMargins(const std::array<int16_t, 4>& m) {
    // Going through uint16_t keeps a negative part to its own 16 bits; widening an int16_t -1
    // straight to uint64_t would set all 64 bits and overwrite the parts shifted above it.
    const auto part = [](int16_t v) { return uint64_t(uint16_t(v)); };
    return int64_t(part(m[tmLeft]) | part(m[tmTop]) << 16 | part(m[tmRight]) << 32 |
                   part(m[tmTabType]) << 48);
}

// The inverse of PackMargins: each part is the low 16 bits after its shift, read back as signed,
// so -1 unpacks to {-1,-1,-1,-1}, the same as a new tab's FMargins.
std::array<int16_t, 4> UnpackMargins(int64_t value) {
    const uint64_t v = uint64_t(value);
    std::array<int16_t, 4> m{};
    m[tmLeft] = int16_t(uint16_t(v));
    m[tmTop] = int16_t(uint16_t(v >> 16));
    m[tmRight] = int16_t(uint16_t(v >> 32));
    m[tmTabType] = int16_t(uint16_t(v >> 48));
    return m;
}

// A text of 4002 UTF-8 bytes gives 4000 bytes in text1 and 2 in text2; at 4000 bytes or fewer
// text2 is empty. The cut counts bytes, not characters.
void SplitTabText(const QString& text, QByteArray& text1, QByteArray& text2) {
    const QByteArray bytes = text.toUtf8();
    text1 = bytes.left(kNoteTabTextBytes);
    text2 = bytes.size() > kNoteTabTextBytes ? bytes.mid(kNoteTabTextBytes) : QByteArray();
}

// The two columns are joined before decoding, so a character cut in two by SplitTabText is whole
// again.
QString JoinTabText(const QByteArray& text1, const QByteArray& text2) {
    return Utf8OrEmpty(text1 + text2);
}

// --- TNoteTab -----------------------------------------------------------------

TNoteTab::TNoteTab(TNoteTabList* list) : TOrvaItem(list, itNoteTab) {}

TNoteTabList* TNoteTab::TabList() const {
    return static_cast<TNoteTabList*>(FList);
}

// A tab outside any list has no note.
TNote* TNoteTab::Note() const {
    return FList ? TabList()->Note() : nullptr;
}

// While the tab is in a list, the note's current id wins over FidParent, so BindStore writes the
// id the note has at store time.
int64_t TNoteTab::idParent() const {
    TNote* note = Note();
    return note ? note->idItem() : FidParent;
}

// The note gets the same moment as the tab, which is how a note counts as changed when only a tab
// did.
void TNoteTab::TabChanged() {
    FLastChanged = Now();
    FModified = true;
    if (TNote* note = Note()) note->SetLastChanged(FLastChanged);
}

// Setters of stored fields all follow this pattern: nothing happens when the network copy is
// read-only or the value is unchanged, so no before-change event fires and LastChanged stays.
// DoBeforeChange runs while the old value is still in place.
void TNoteTab::SetName(const QString& value) {
    if (NetworkReadOnly() || value == FSubject) return;
    DoBeforeChange();
    FSubject = value;
    TabChanged();
}

// CarPos is written through BindUserData, so clearing it also marks the user data as modified.
void TNoteTab::SetText(const QString& value) {
    if (NetworkReadOnly() || value == FText) return;
    DoBeforeChange();
    FText = value;
    FFormatedText.clear();
    FCarPos = -1;
    FUserDataModified = true;
    TabChanged();
}

void TNoteTab::SetFormatedText(const QByteArray& value) {
    if (NetworkReadOnly() || value == FFormatedText) return;
    DoBeforeChange();
    FFormatedText = value;
    TabChanged();
}

// The caret is per-user data: no read-only check, and no TabChanged, so moving it never touches
// LastChanged of the tab or note.
void TNoteTab::SetCarPos(int32_t value) {
    if (value == FCarPos) return;
    DoBeforeChange();
    FCarPos = value;
    FUserDataModified = true;
}

void TNoteTab::SetColor(uint32_t value) {
    if (NetworkReadOnly() || value == FColor) return;
    DoBeforeChange();
    FColor = value;
    TabChanged();
}

void TNoteTab::SetBackColor(uint32_t value) {
    if (NetworkReadOnly() || value == FBackColor) return;
    DoBeforeChange();
    FBackColor = value;
    TabChanged();
}

void TNoteTab::SetResizedImages(const QString& value) {
    if (NetworkReadOnly() || value == FResizedImages) return;
    DoBeforeChange();
    FResizedImages = value;
    TabChanged();
}

void TNoteTab::SetMargin(TTabMargin index, int16_t value) {
    if (NetworkReadOnly() || value == FMargins[size_t(index)]) return;
    DoBeforeChange();
    FMargins[size_t(index)] = value;
    TabChanged();
}

// A tab made public makes its note public as well; any other status change only moves the note's
// LastChanged.
void TNoteTab::SetStatus(TItemStatus value) {
    if (NetworkReadOnly() || value == Status()) return;
    TOrvaItem::SetStatus(value);
    if (TNote* note = Note()) {
        if (value == isPublic) note->SetStatus(isPublic);
        note->SetLastChanged(Now());
    }
}

void TNoteTab::SetStatusReadOnly(bool value) {
    if (value == StatusReadOnly()) return;
    TOrvaItem::SetStatusReadOnly(value);
    if (TNote* note = Note()) note->SetLastChanged(Now());
}

// Reads and expands the formatted text without marking the tab modified. When there is no row,
// stored stays empty.
void TNoteTab::LoadFormatedText() {
    TSQL* sql =
        DB()->PrepareReadSQL("select FormatedText from NoteTabEditView where idNoteTab=:P0");
    sql->Param(0).SetInt64(FidItem);
    QByteArray stored;
    {
        // The block makes the result set end before the blob is decoded.
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        if (!sql->Eof()) stored = sql->Field(0).AsBytes();
    }
    FFormatedText = ExpandLinkIds(DecodeBlob(stored));
}

// The reverse of BindStore, which turns link targets into ids through AddLink before storing.
QByteArray TNoteTab::ExpandLinkIds(const QByteArray& rtf) {
    return ExpandRtfLinkIds(rtf, [this](int64_t idLink) { return GetLink(idLink); });
}

// The note's path, then its title and a backslash; ShortText appends the tab name to this.
QString TNoteTab::Path() {
    TNote* note = Note();
    if (!note) return QString();
    return note->Path() + note->Title() + "\\";
}

QString TNoteTab::ShortText() {
    return Path() + FSubject;
}

QString TNoteTab::FullText() {
    return FSubject + ":\r\n" + FText;
}

// Every field goes through its setter, so only differing fields fire events and move LastChanged,
// and each setter still checks read-only. SetText must run before SetFormatedText and SetCarPos,
// because it clears both.
void TNoteTab::Assign(TOrvaItem& item, bool fullCopy) {
    if (!fullCopy && NetworkReadOnly()) return;
    auto& tab = static_cast<TNoteTab&>(item);
    SetName(tab.FSubject);
    SetText(tab.FText);
    SetFormatedText(tab.FFormatedText);
    SetCarPos(tab.FCarPos);
    SetColor(tab.FColor);
    SetBackColor(tab.FBackColor);
    SetResizedImages(tab.FResizedImages);
    for (int i = 0; i < 4; ++i) SetMargin(TTabMargin(i), tab.FMargins[size_t(i)]);
    TOrvaItem::Assign(item, fullCopy);
}

// Column positions follow FLoadFields: Text and Text2 are columns 3 and 11. A null CarPos becomes
// -1 and a null BackColor becomes kNoColor32, the values BindStore turns back into null or -1.
void TNoteTab::LoadFromSQL(TSQL& sql) {
    FidItem = sql.Field(0).AsInt64();
    FLastChanged = sql.Field(1).AsDateTime();
    FSubject = sql.Field(2).AsUTF8String();
    FText = JoinTabText(sql.Field(3).AsBytes(), sql.Field(11).AsBytes());
    FFormatedText = ExpandLinkIds(DecodeBlob(sql.Field(4).AsBytes()));
    FCarPos = sql.Field(5).IsNull() ? -1 : sql.Field(5).AsInteger();
    FColor = uint32_t(sql.Field(6).AsInteger());
    FIndex = sql.Field(7).AsInteger();
    FidEditor = sql.Field(8).AsInteger();
    FReadAccess = sql.Field(9).AsInt64();
    FWriteAccess = sql.Field(10).AsInt64();
    FBackColor = sql.Field(12).IsNull() ? kNoColor32 : uint32_t(sql.Field(12).AsInteger());
    FResizedImages = sql.Field(13).AsUTF8String();
    // A tab written without margins has none set.
    FMargins = UnpackMargins(sql.Field(14).IsNull() ? -1 : sql.Field(14).AsInt64());
    // Created is written back by every update, so it is read as well; a row
    // without one keeps the moment the object was made.
    if (sql.FieldCount() > 15 && !sql.Field(15).IsNull()) FCreated = sql.Field(15).AsDateTime();
    // A freshly loaded tab counts as stored and unchanged.
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FIsStored = true;
}

// The parameter numbers match both statements in TabStatements. idNoteTab is last in each, so one
// binding serves the insert and the update.
void TNoteTab::BindStore(TSQL& sql) {
    // idNote,Name,Text,FormatedText,Color,ReadAccess,WriteAccess,Created,
    // LastChanged,Text2,BackColor,ResizedImages,Margins,idNoteTab
    QByteArray text1, text2;
    SplitTabText(FText, text1, text2);
    sql.Param(0).SetInt64(idParent());
    sql.Param(1).SetUTF8String(FSubject);
    sql.Param(2).SetBytes(text1);
    const QByteArray blob = EncodeBlob(ReplaceRtfLinkTargets(
        FFormatedText, [this](const QString& target) { return AddLink(target); }));
    // Empty formatted text is stored as null.
    if (blob.isEmpty())
        sql.Param(3).SetNull();
    else
        sql.Param(3).SetBytes(blob);
    sql.Param(4).SetInteger(int32_t(FColor));
    sql.Param(5).SetInt64(FReadAccess);
    sql.Param(6).SetInt64(FWriteAccess);
    sql.Param(7).SetDateTime(FCreated);
    sql.Param(8).SetDateTime(FLastChanged);
    sql.Param(9).SetBytes(text2);
    // kNoColor32 is stored as null, the case LoadFromSQL reads back as kNoColor32.
    if (FBackColor == kNoColor32)
        sql.Param(10).SetNull();
    else
        sql.Param(10).SetInteger(int32_t(FBackColor));
    sql.Param(11).SetUTF8String(FResizedImages);
    sql.Param(12).SetInt64(Margins());
    sql.Param(13).SetInt64(FidItem);
}

// The order matches both user-data statements: CarPos, TabIndex, idNoteTab.
void TNoteTab::BindUserData(TSQL& sql) {
    sql.Param(0).SetInteger(FCarPos);
    sql.Param(1).SetInteger(FIndex);
    sql.Param(2).SetInt64(FidItem);
}

// --- TNoteTabList -------------------------------------------------------------

namespace {

// The statements of every tab list, made once and shared by all of them: a
// list copies them without allocating.
struct TTabStatements {
    // Filled in declaration order by the aggregate initializer below, so UserDataUpd comes before
    // UserDataNew here as well.
    QString StoreNew, StoreUpd, UserDataUpd, UserDataNew;
    QString Live = QStringLiteral("Status=0"), Trashed = QStringLiteral("Status=1");
};

// A function-local static is built once, on the first call, and every later call returns the same
// object.
const TTabStatements& TabStatements() {
    static const TTabStatements statements{
        QStringLiteral(
            "insert into NoteTabEditView (idNote,Name,Text,FormatedText,Color,ReadAccess,"
            "WriteAccess,Created,LastChanged,Text2,BackColor,ResizedImages,Margins,idNoteTab) "
            "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13)"),
        QStringLiteral(
            "update NoteTabEditView set idNote=:P0,Name=:P1,Text=:P2,FormatedText=:P3,Color=:P4,"
            "ReadAccess=:P5,WriteAccess=:P6,Created=:P7,LastChanged=:P8, Text2=:P9,"
            "BackColor=:P10,ResizedImages=:P11,Margins=:P12 where idNoteTab=:P13"),
        QStringLiteral(
            "update NoteTabUserDataView set CarPos=:P0,TabIndex=:P1 where idNoteTab=:P2"),
        QStringLiteral(
            "insert into NoteTabUserDataView (CarPos,TabIndex,idNoteTab) values(:P0,:P1,:P2)")};
    return statements;
}

}  // namespace

// Without a note list the tab list has no database and no forwarded handlers. A note list whose
// select contains "Status=1" is the trash, and its tabs are read with the same status.
TNoteTabList::TNoteTabList(TNote* note, TNoteList* noteList)
    : TOrvaItemList(noteList ? noteList->DB() : nullptr, itNoteTab), FNote(note) {
    const TTabStatements& statements = TabStatements();
    FSelectStr = noteList && noteList->SelectStr().contains("Status=1") ? statements.Trashed
                                                                        : statements.Live;
    if (noteList) {
        FLoadPrivate = noteList->LoadPrivate();
        // The note list's handlers as they are when an event fires.
        OnBeforeChange = [noteList](TOrvaItem* item) {
            if (noteList->OnBeforeChange) noteList->OnBeforeChange(item);
        };
        OnStore = [noteList](TOrvaItem* item) {
            if (noteList->OnStore) noteList->OnStore(item);
        };
        OnDelete = [noteList](TOrvaItem* item) {
            if (noteList->OnDelete) noteList->OnDelete(item);
        };
        OnCancel = [noteList](TOrvaItem* item) {
            if (noteList->OnCancel) noteList->OnCancel(item);
        };
    }
    FStoreNewSQL = statements.StoreNew;
    FStoreUpdSQL = statements.StoreUpd;
    FUserDataUpdSQL = statements.UserDataUpd;
    FUserDataNewSQL = statements.UserDataNew;
}

std::unique_ptr<TOrvaItem> TNoteTabList::CreateItem() {
    return std::make_unique<TNoteTab>(this);
}

// The name is set directly, so a new tab fires no change event. With tabs named with prefix 1 and
// prefix 3, the number is whatever NextNameNumber picks from those names.
TNoteTab* TNoteTabList::AddNew() {
    QStringList names;
    for (int i = 0; i < Count(); ++i) names << Get(i)->Name();
    const QString prefix = GetText(419) + " ";
    auto tab = std::make_unique<TNoteTab>(this);
    tab->FSubject = prefix + QString::number(NextNameNumber(prefix, names));
    if (FNote) {
        tab->FReadAccess = FNote->ReadAccess();
        tab->FWriteAccess = FNote->WriteAccess();
    }
    // Built from the last tab's index, not from Count: with indexes 0 and 5 the new tab gets 6. An
    // empty list starts at 0.
    tab->SetIndex(IsEmpty() ? 0 : Get(Count() - 1)->Index() + 1);
    TNoteTab* p = tab.get();
    Add(std::move(tab));
    return p;
}

// Swapping FormatedText for null keeps every column in place, so LoadFromSQL reads a null at
// column 4. coalesce lets tabs without formatted text pass the size limit.
QString TNoteTabList::TabFilter(bool loadFormatedText, int maxSize, QString& fields) const {
    fields = FLoadFields;
    if (!loadFormatedText) fields.replace("FormatedText", "null");
    QString filter = KeyedSelectStr();
    if (maxSize > 0)
        filter += " and coalesce(char_length(FormatedText),0)<=" + QString::number(maxSize);
    return filter;
}

void TNoteTabList::LoadTabs(bool loadFormatedText, int maxSize) {
    QString fields;
    const QString filter = TabFilter(loadFormatedText, maxSize, fields);
    TSQL* sql = FDB->PrepareReadSQL(
        QString("select %1 from NoteTabFullView where idNote=:P0 and %2 order by TabIndex")
            .arg(fields, filter));
    // Needs a note; the tabs are selected by its id.
    sql->Param(0).SetInt64(FNote->idItem());
    sql->ExecQuery();
    LoadFromSQL(*sql);
}

// One statement is prepared and run once for each id. The idNote condition means an id belonging
// to another note's tab adds nothing.
void TNoteTabList::Load(const QString& ids) {
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    TSQL* sql =
        FDB->PrepareReadSQL(QString("select %1 from %2 where idNoteTab=:P0 and idNote=:P1 and %3")
                                .arg(FLoadFields, FLoadTable, KeyedSelectStr()));
    for (int64_t id : list) {
        sql->Param(0).SetInt64(id);
        sql->Param(1).SetInt64(FNote->idItem());
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) AddRow(*sql);
    }
}

// The note's LastChanged moves only when the base call actually removed a tab from the list.
void TNoteTabList::DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
    const int before = Count();
    TOrvaItemList::DeleteItem(item, toTrash, inTransaction, asql);
    if (Count() != before && FNote) FNote->SetLastChanged(Now());
}

// An empty list opens no transaction. Each tab is stored as already inside one, because this call
// holds transaction level 1 or the caller does.
void TNoteTabList::Store(bool inTransaction) {
    if (IsEmpty()) return;
    if (!inTransaction) FDB->StartTransaction(1);
    for (int i = 0; i < Count(); ++i) Get(i)->Store(true);
    if (!inTransaction) FDB->CommitTransaction(1);
}

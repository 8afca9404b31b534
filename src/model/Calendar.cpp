// Calendars, to-do lists and the rules that pick or make them.
#include "Calendar.h"

#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Params.h"
#include "Utf8Text.h"

namespace {
// Bytes of the Name column of calendars.
constexpr int kCalendarNameBytes = 100;

// The update and the insert number their parameters alike, with the calendar id last as P7, so
// BindStore fills either statement and UpdateOrInsert can fall back to the insert.
const char kCalendarUpdSQL[] =
    "update CalendarEditView set idAccount=:P0,LastChanged=:P1,Name=:P2,Color=:P3,ReadOnly=:P4,"
    "ReadAccess=:P5,WriteAccess=:P6 where idCalendar=:P7";
const char kCalendarNewSQL[] =
    "insert into CalendarEditView (idAccount,LastChanged,Name,Color,ReadOnly,ReadAccess,"
    "WriteAccess,idCalendar) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)";
// Same pairing for the per-user row: P0 to P3 are the user values and P4 the calendar id, in the
// order BindUserData binds them.
const char kCalendarUserDataUpdSQL[] =
    "update CalendarUserDataView set CalendarIndex=:P0,Selected=:P1,Reminder=:P2,"
    "DisableReminders=:P3 where idCalendar=:P4";
const char kCalendarUserDataNewSQL[] =
    "insert into CalendarUserDataView (CalendarIndex,Selected,Reminder,DisableReminders,"
    "idCalendar) values(:P0,:P1,:P2,:P3,:P4)";

// The first column of the first row, 0 without one. Inside the open write
// transaction of channel 1 the statement runs there, so that rows written
// but not yet committed are seen.
int32_t ReadId(TDB& db, const QString& sqlText) {
    // Without an open write transaction on channel 1 nothing uncommitted can be pending, so a
    // plain read is enough.
    if (!db.InTransaction(1)) return db.ReadFieldAsInteger(sqlText);
    TSQL* sql = db.PrepareWriteSQL(1, sqlText);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    // The guard ends the result set on return; an empty result gives 0, which callers take as "not
    // found".
    return sql->Eof() ? 0 : sql->Field(0).AsInteger();
}

// A special calendar of the local account, found by its ReadOnly column or
// made by the script (colour and id filled in).
int32_t SpecialCalendar(TDB& db, TCalendarType type, const char* createScript) {
    // For account 1 the ReadOnly column holds the calendar type, so ReadOnly=1 finds the birthdays
    // calendar and ReadOnly=2 the one showing to-dos; a read-only local calendar stores -1 and
    // never matches.
    const int32_t found = ReadId(
        db, QString("select idCalendar from CalendarEditView where idAccount=1 and ReadOnly=%1")
                .arg(int(type)));
    if (found > 0) return found;
    // The id is taken before the script runs because the script must carry it.
    const int32_t id = int32_t(NewItemId(itCalendar));
    // QString::arg fills the lowest marker first: the colour replaces %1, then the id replaces
    // every %2, so both inserts of the script get the same id. Whether channel 1 already has a
    // transaction open is passed on.
    db.ExecSQLStrings(1, QString(createScript).arg(int32_t(kNoTreeColor)).arg(id),
                      db.InTransaction(1), false);
    return id;
}
}  // namespace

// --- TCalendar -----------------------------------------------------------------

TCalendar::TCalendar(TCalendarList* list) : TOrvaItem(list, itCalendar) {
    // A calendar made by a list after LoadAccount belongs to that account.
    if (list) FidAccount = list->DefaultidAccount();
    FUserDataModified = true;  // a new calendar is selected for its user
}

QString TCalendar::Name() const {
    // A ctTasks calendar with an empty name stays unnamed; the special types fall back to one
    // language text for birthdays and another for the rest.
    if (!FSubject.isEmpty() || FCalendarType == ctTasks) return FSubject;
    return GetText(FCalendarType == ctBirthdays ? 3915 : 122);
}

void TCalendar::SetName(const QString& value) {
    SetSubject(value);
}

void TCalendar::SetColor(uint32_t value) {
    // The setters share one pattern: an equal value is ignored, DoBeforeChange runs before the
    // field changes and Changed after. Only the colour is also refused when the item is read-only
    // over the network.
    if (NetworkReadOnly() || value == FColor) return;
    DoBeforeChange();
    FColor = value;
    Changed();
}

void TCalendar::SetidAccount(int32_t value) {
    if (value == FidAccount) return;
    DoBeforeChange();
    FidAccount = value;
    Changed();
}

void TCalendar::SetReadOnly(bool value) {
    if (value == FReadOnly) return;
    DoBeforeChange();
    FReadOnly = value;
    Changed();
}

void TCalendar::SetCalendarType(TCalendarType value) {
    // Any other type, ctBirthdays and ctToDos included, is ignored without a change.
    if ((value != ctTasks && value != ctSubscription) || value == FCalendarType) return;
    DoBeforeChange();
    FCalendarType = value;
    Changed();
}

void TCalendar::SetSelected(bool value) {
    // The per-user setters mark only FUserDataModified and skip Changed, so Store writes the
    // user-data row and leaves the calendar row and its LastChanged alone.
    if (value == FSelected) return;
    DoBeforeChange();
    FSelected = value;
    FUserDataModified = true;
}

void TCalendar::SetReminderMinutesBefore(int32_t value) {
    if (value == FReminderMinutesBefore) return;
    DoBeforeChange();
    FReminderMinutesBefore = value;
    FUserDataModified = true;
}

void TCalendar::SetDisableReminders(bool value) {
    if (value == FDisableReminders) return;
    DoBeforeChange();
    FDisableReminders = value;
    FUserDataModified = true;
}

int32_t TCalendar::ReadOnlyColumn() const {
    // Examples: a writable local ctBirthdays calendar gives 1, a read-only local one -1, and a
    // read-only calendar of another account 1, its type not written.
    if (FidAccount == kLocalAccount) return FReadOnly ? -1 : int32_t(FCalendarType);
    return FReadOnly ? 1 : 0;
}

void TCalendar::Assign(TOrvaItem& item, bool fullCopy) {
    // A partial copy onto a calendar that is read-only over the network does nothing.
    if (!fullCopy && NetworkReadOnly()) return;
    auto& calendar = static_cast<TCalendar&>(item);
    SetName(calendar.FSubject);
    SetColor(calendar.FColor);
    SetReadOnly(calendar.FReadOnly);
    SetSelected(calendar.FSelected);
    SetReminderMinutesBefore(calendar.FReminderMinutesBefore);
    SetDisableReminders(calendar.FDisableReminders);
    // The type is copied directly, not through SetCalendarType, so special types carry over too.
    if (calendar.FCalendarType != FCalendarType) {
        DoBeforeChange();
        FCalendarType = calendar.FCalendarType;
        Changed();
    }
    TOrvaItem::Assign(item, fullCopy);
}

void TCalendar::LoadFromSQL(TSQL& sql) {
    // idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,CalendarIndex,Selected,idEditor,
    // ReadAccess,WriteAccess,Reminder,DisableReminders
    FidItem = sql.Field(0).AsInt64();
    FidAccount = sql.Field(1).AsInteger();
    FLastChanged = sql.Field(2).AsDateTime();
    FSubject = sql.Field(3).AsUTF8String();
    FColor = sql.Field(4).IsNull() ? kNoTreeColor : uint32_t(sql.Field(4).AsInteger());
    const int32_t readOnly = sql.Field(5).AsInteger();
    // Decoding mirrors ReadOnlyColumn. A local row with -1 is read-only with type ctTasks; a local
    // row with 2 is writable with type ctToDos; another account's row with 1 is read-only with
    // type ctTasks, since read-only rows never yield a type.
    FReadOnly = readOnly != 0 && (FidAccount != kLocalAccount || readOnly < 0);
    FCalendarType = readOnly > 0 && !FReadOnly ? TCalendarType(readOnly) : ctTasks;
    FIndex = sql.Field(6).AsInteger();
    // A NULL here reads as selected, matching the default of a new calendar.
    FSelected = sql.Field(7).IsNull() || sql.Field(7).AsInteger() == 1;
    FidEditor = sql.Field(8).AsInteger();
    FReadAccess = sql.Field(9).AsInt64();
    FWriteAccess = sql.Field(10).AsInt64();
    // NULL means no default reminder, kept as -1 and written back as NULL by BindUserData.
    FReminderMinutesBefore = sql.Field(11).IsNull() ? -1 : sql.Field(11).AsInteger();
    FDisableReminders = sql.Field(12).AsInteger() == 1;
    // The values just read match the stored rows, so no change flag stays set.
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TCalendar::BindStore(TSQL& sql) {
    // idAccount,LastChanged,Name,Color,ReadOnly,ReadAccess,WriteAccess,idCalendar
    sql.Param(0).SetInteger(FidAccount);
    sql.Param(1).SetDateTime(FLastChanged);
    // The name is cut to the column's 100 bytes of UTF-8.
    sql.Param(2).SetBytes(Utf8Prefix(FSubject, kCalendarNameBytes));
    sql.Param(3).SetInteger(int32_t(FColor));
    sql.Param(4).SetInteger(ReadOnlyColumn());
    sql.Param(5).SetInt64(FReadAccess);
    sql.Param(6).SetInt64(FWriteAccess);
    sql.Param(7).SetInt64(FidItem);
}

void TCalendar::BindUserData(TSQL& sql) {
    // CalendarIndex,Selected,Reminder,DisableReminders,idCalendar
    sql.Param(0).SetInteger(FIndex);
    sql.Param(1).SetInteger(FSelected ? 1 : 0);
    if (FReminderMinutesBefore == -1)
        sql.Param(2).SetNull();
    else
        sql.Param(2).SetInteger(FReminderMinutesBefore);
    sql.Param(3).SetInteger(FDisableReminders ? 1 : 0);
    sql.Param(4).SetInt64(FidItem);
}

void TCalendar::Store(bool inTransaction) {
    // A calendar with neither flag set writes nothing, DoStore included.
    if (!FModified && !FUserDataModified) return;
    DoStore();
    TDB* db = DB();
    // A transaction is opened only when the caller holds none, so a list can store all its
    // calendars in one.
    if (!inTransaction) db->StartTransaction(1);
    if (FModified) {
        // The calendar row is written before the user-data row; FIsStored is set once the calendar
        // row exists.
        UpdateOrInsert(*db, kCalendarUpdSQL, kCalendarNewSQL,
                       [this](TSQL& sql) { BindStore(sql); });
        FIsStored = true;
        FModified = false;
    }
    if (FUserDataModified) {
        UpdateOrInsert(*db, kCalendarUserDataUpdSQL, kCalendarUserDataNewSQL,
                       [this](TSQL& sql) { BindUserData(sql); });
        FUserDataModified = false;
    }
    if (!inTransaction) db->CommitTransaction(1);
}

// --- TCalendarList -----------------------------------------------------------------

TCalendarList::TCalendarList(TDB* db) : TOrvaItemList(db, itCalendar) {
    FOrderBy = "CalendarIndex";
    // The list is handed the same statements TCalendar::Store uses.
    FStoreUpdSQL = kCalendarUpdSQL;
    FStoreNewSQL = kCalendarNewSQL;
    FUserDataUpdSQL = kCalendarUserDataUpdSQL;
    FUserDataNewSQL = kCalendarUserDataNewSQL;
}

std::unique_ptr<TOrvaItem> TCalendarList::CreateItem() {
    return std::make_unique<TCalendar>(this);
}

TCalendar* TCalendarList::AddNew() {
    // The prefix and every shown name go to NextNameNumber, and its number completes the new name.
    const QString prefix = GetText(121) + " ";
    QStringList names;
    for (int i = 0; i < Count(); ++i) names << Get(i)->Name();
    auto calendar = std::make_unique<TCalendar>(this);
    calendar->FSubject = prefix + QString::number(NextNameNumber(prefix, names));
    // The new calendar goes one past the last calendar's index, or to 0 in an empty list: with the
    // last at 4 it gets 5.
    calendar->FIndex = IsEmpty() ? 0 : Get(Count() - 1)->Index() + 1;
    TCalendar* p = calendar.get();
    Add(std::move(calendar));
    return p;
}

void TCalendarList::LoadAccount(int32_t idAccount) {
    // The default account is set before loading so that AddNew afterwards uses it.
    FDefaultidAccount = idAccount;
    LoadFromSQL(*FDB->ExecReadSQL(QString("select %1 from %2 where idAccount=%3 order by %4")
                                      .arg(FLoadFields, FLoadTable)
                                      .arg(idAccount)
                                      .arg(FOrderBy)));
}

void TCalendarList::Load(const QString& ids) {
    QStringList list;
    // Ids are parsed to numbers and written back, so only numbers reach the SQL text.
    for (int64_t id : ParseIdList(ids)) list << QString::number(id);
    Clear();
    // With no valid id the list stays empty and no query with an empty "in()" runs.
    if (list.isEmpty()) return;
    LoadFromSQL(*FDB->ExecReadSQL(QString("select %1 from %2 where idCalendar in(%3)")
                                      .arg(FLoadFields, FLoadTable, list.join(','))));
}

int TCalendarList::IndexOfCalendar(const QString& aName) const {
    // The search runs from the end, so the last calendar with that shown name wins.
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Name() == aName) return i;
    return -1;
}

TCalendar* TCalendarList::FindCalendar(const QString& aName) const {
    const int index = IndexOfCalendar(aName);
    return index < 0 ? nullptr : Get(index);
}

void TCalendarList::Store(bool inTransaction) {
    if (!inTransaction) FDB->StartTransaction(1);
    // Each calendar is told a transaction is open, so none opens its own.
    for (int i = 0; i < Count(); ++i) Get(i)->Store(true);
    if (!inTransaction) FDB->CommitTransaction(1);
}

// --- to-do lists -----------------------------------------------------------------

TToDoListInfoList::TToDoListInfoList(TDB* db)
    : TTreeInfoList(
          db, itToDoList,
          {"ToDoListEditView", "ToDoListUserDataView", "idToDoList", "SelectedToDo", "ListIndex"},
          GetText(1926) + " ") {
    FOrderBy = "ListIndex";
}

// --- picking containers ---------------------------------------------------------

int32_t DefaultCalendar(TDB& db, int32_t idAccount, int64_t* readAccess) {
    TCalendarList calendars(&db);
    if (idAccount != 0)
        calendars.LoadAccount(idAccount);
    else
        calendars.LoadAll();
    for (int i = 0; i < calendars.Count(); ++i) {
        TCalendar* calendar = calendars.Get(i);
        // Read-only calendars and those of any type but ctTasks are passed over.
        if (!calendar->IsReadOnly() && calendar->CalendarType() == ctTasks) {
            if (readAccess) *readAccess = calendar->ReadAccess();
            return calendar->idCalendar();
        }
    }
    // With none found a new calendar is made; for idAccount 0 it keeps the list's default account.
    TCalendar* calendar = calendars.AddNew();
    if (idAccount != 0) calendar->SetidAccount(idAccount);
    // Loaded calendars carry no change flags, so storing the list writes only the new one, inside
    // channel 1's open transaction when there is one.
    calendars.Store(db.InTransaction(1));
    if (readAccess) *readAccess = calendar->ReadAccess();
    return calendar->idCalendar();
}

int32_t DefaultToDoList(TDB& db, int32_t idAccount, int64_t* readAccess) {
    TToDoListInfoList lists(&db);
    return DefaultTree(lists, idAccount, readAccess);
}

int32_t BirthdaysCalendar(TDB& db) {
    // ReadOnly=1 marks the row for the next lookup; the calendar goes one past the highest
    // CalendarIndex and starts selected.
    return SpecialCalendar(
        db, ctBirthdays,
        "insert into CalendarEditView (idAccount,LastChanged,Color,ReadOnly,ReadAccess,"
        "WriteAccess,idCalendar) values(1,'1.1.1',%1,1,-1,-1,%2);insert into CalendarUserDataView "
        "(CalendarIndex,Selected,idCalendar) values((select max(CalendarIndex)+1 from "
        "CalendarUserDataView),1,%2)");
}

int32_t ToDoCalendar(TDB& db) {
    // ReadOnly=2 marks the to-dos calendar, which is given CalendarIndex 99.
    return SpecialCalendar(
        db, ctToDos,
        "insert into CalendarEditView (idAccount,LastChanged,Color,ReadOnly,ReadAccess,"
        "WriteAccess,idCalendar) values(1,'1.1.1',%1,2,-1,-1,%2);insert into CalendarUserDataView "
        "(CalendarIndex,Selected,idCalendar) values(99,1,%2)");
}

namespace {
// The container kept in a setting while a row of the edit view has its id;
// otherwise the default one, written back to the setting.
int32_t PickSynchronised(TDB& db, int& setting, const char* editView, const char* idColumn,
                         int32_t (*pickDefault)(TDB&, int32_t, int64_t*)) {
    // ReadId gives 0 when no row has the id, which never equals a nonzero setting, so a vanished
    // container falls through to the default.
    if (setting != 0 &&
        ReadId(db, QString("select %1 from %2 where %1=%3").arg(idColumn, editView).arg(setting)) ==
            setting)
        return setting;
    // setting is a reference into Params, so the chosen default is remembered there.
    setting = pickDefault(db, kLocalAccount, nullptr);
    return setting;
}
}  // namespace

int32_t SyncCalendar(TDB& db) {
    return PickSynchronised(db, Params.idCalendar, "CalendarEditView", "idCalendar",
                            DefaultCalendar);
}

int32_t SyncToDoList(TDB& db) {
    return PickSynchronised(db, Params.idList, "ToDoListEditView", "idToDoList", DefaultToDoList);
}

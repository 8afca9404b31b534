// To-dos and to-do lists: the due-date rule, floating, completion passed to
// the children, the successor of a completed repeating to-do, assignees,
// custom fields, loading one list, storing parents first and deleting a
// to-do with its descendants.
#include "ToDo.h"

#include <algorithm>

#include "Calendar.h"
#include "DB.h"
#include "FieldsData.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Status.h"
#include "Utf8Text.h"

namespace {
// Bytes of the text columns of to-dos; longer values are stored cut at a
// character boundary.
constexpr int kTitleBytes = 500;
// Used by BindStore through Utf8Prefix for the Location column; kTagsBytes caps the Tags column in
// the same way.
constexpr int kLocationBytes = 120;
constexpr int kTagsBytes = 300;
// Ids written out in one "in" list at most (Firebird takes 1,500).
constexpr int kIdsPerQuery = 1000;

// A value whose time of day is exactly midnight counts as a bare date. The due-date rule below
// rests on this, so a due time of 00:00 is treated as a whole day.
bool HasTime(TDateTime value) {
    return TimeOf(value) != 0;
}

// The same day `months` months later, clamped to the month's length.
TDateTime AddMonths(TDateTime day, int months) {
    // Assumes months is not negative; every caller passes a positive count.
    int y, m, d;
    DecodeDate(day, y, m, d);
    // Counting months from year zero lets the carry into the year come out of the division: the
    // twelfth month (m-1 = 11) plus 1 gives total % 12 = 0, so m becomes 1 of year y+1.
    const int total = y * 12 + (m - 1) + months;
    y = total / 12;
    m = total % 12 + 1;
    // Example: day 31 plus one month lands in a month of 30 days, so d becomes 30; in February it
    // becomes 28 or 29.
    return EncodeDate(y, m, std::min(d, DaysInMonth(y, m)));
}

// Bare dates print without a time, following HasTime's midnight rule.
QString DateTimeText(TDateTime value) {
    return HasTime(value) ? DateTimeToStr(value) : DateToStr(value);
}

// One "label: value" line of FullText, ended with CR LF; the label is the localized text with the
// given id.
QString Labelled(int text, const QString& value) {
    return GetText(text) + ": " + value + "\r\n";
}
}  // namespace

// --- TToDo -----------------------------------------------------------------------

TToDo::TToDo(TToDoList* list) : TBaseTask(list, itToDo) {
    // A category change stamps only LastChanged. Store turns the category's own Modified flag into
    // FModified before the row is written.
    FCategory.OnChanged = [this](TCategory*) { SetLastChanged(Now()); };
    // The user data row (expanded, index) is written with the first store.
    FUserDataModified = true;
}

TToDo::~TToDo() = default;

// Returns null when the owning list holds another item kind. SetidList, SetidParent, Store and
// CreateNext then skip their list-dependent steps.
TToDoList* TToDo::ToDoList() const {
    return FList && FList->ItemType() == itToDo ? static_cast<TToDoList*>(FList) : nullptr;
}

// Marks the row for writing without DoBeforeChange or Changed. Used for fields whose change needs
// no notification.
void TToDo::Stamp() {
    SetLastChanged(Now());
    FModified = true;
}

// Clearing the start while no end is set also hides the to-do from the schedule, because
// CalendarStartTime would have no time to show.
void TToDo::SetStartTime(TDateTime value) {
    if (NetworkReadOnly() || value == FStartTime) return;
    DoBeforeChange();
    if (value == 0 && FEndTime == 0) FShowInSchedule = false;
    TBaseTask::SetStartTime(value);
    // A bare-date end is exclusive, so it must lie at least a day after the start's date. Example:
    // start on day D at 10:00 with end D (bare) becomes end D+1.
    if (FStartTime != 0 && FEndTime != 0 && !HasTime(FEndTime))
        FEndTime = std::max(FEndTime, DateOf(FStartTime) + 1);
}

// Clearing the end turns floating off, since FloatingStep needs a due date.
void TToDo::SetEndTime(TDateTime value) {
    if (NetworkReadOnly()) return;
    if (value == 0) {
        FFloating = false;
        if (FStartTime == 0) FShowInSchedule = false;
    } else if (FStartTime != 0) {
        // A timed end is raised to the start, for example 09:00 against a 10:00 start gives 10:00.
        // A bare date is raised to the day after the start's date.
        if (HasTime(value))
            value = std::max(value, FStartTime);
        else
            value = std::max(value, DateOf(FStartTime) + 1);
    }
    // The comparison comes after clamping, so a value that clamps to the current end changes
    // nothing.
    if (value == FEndTime) return;
    DoBeforeChange();
    FEndTime = value;
    Changed();
}

// A bare-date end is stored as the day after the due day: end D+1 at 00:00 gives due D. A timed
// end is the due moment itself.
TDateTime TToDo::DueDate() const {
    return FEndTime != 0 && !HasTime(FEndTime) ? FEndTime - 1 : FEndTime;
}

// The inverse of DueDate: due D is stored as end D+1, so DueDate() returns D again unless
// SetEndTime clamps it against the start.
void TToDo::SetDueDate(TDateTime value) {
    SetEndTime(value != 0 && !HasTime(value) ? value + 1 : value);
}

// True also when both times are 0.
bool TToDo::AllDay() const {
    return !HasTime(FStartTime) && !HasTime(FEndTime);
}

// With no start, a timed end shows as a point at that moment, and a bare-date end shows on the day
// before it, which is the due day.
TDateTime TToDo::CalendarStartTime() const {
    if (!FShowInSchedule) return 0;
    if (FStartTime != 0) return FStartTime;
    return HasTime(FEndTime) ? FEndTime : FEndTime - 1;
}

// With no end, a timed start gives a zero-length span and a bare-date start runs for one day.
TDateTime TToDo::CalendarEndTime() const {
    if (!FShowInSchedule) return 0;
    if (FEndTime != 0) return FEndTime;
    return HasTime(FStartTime) ? FStartTime : FStartTime + 1;
}

void TToDo::SetShowInSchedule(bool value) {
    if (NetworkReadOnly() || value == FShowInSchedule) return;
    // The schedule cannot show a to-do with neither time, so turning it on is refused in that
    // case.
    if (value && FStartTime == 0 && FEndTime == 0) return;
    DoBeforeChange();
    FShowInSchedule = value;
    Changed();
}

void TToDo::SetFloating(bool value) {
    if (NetworkReadOnly() || value == FFloating) return;
    // Floating needs a due date. Turning it on runs a step at once, so an overdue to-do moves to
    // today right away.
    if (value && FEndTime == 0) return;
    DoBeforeChange();
    FFloating = value;
    Changed();
    FloatingStep();
}

// Moves an overdue floating to-do that is not completed to today. With both times set, both shift
// by whole days, which keeps the duration: due D-3 and today D give shift 3. Otherwise the due
// date becomes today, keeping its time of day.
void TToDo::FloatingStep() {
    if (!FFloating || FCompletion >= 100) return;
    const TDateTime due = DueDate();
    const TDateTime today = Today();
    // No due date, or due today or later: nothing moves.
    if (due == 0 || DateOf(due) >= today) return;
    if (FStartTime != 0 && FEndTime != 0) {
        const TDateTime shift = today - DateOf(due);
        DoBeforeChange();
        FStartTime += shift;
        FEndTime += shift;
        Changed();
    } else {
        SetDueDate(today + TimeOf(due));
    }
}

void TToDo::SetExpanded(bool value) {
    if (value == FExpanded) return;
    FExpanded = value;
    FUserDataModified = true;
}

void TToDo::SetFollowUpID(int64_t value) {
    if (value == FFollowUpID) return;
    FFollowUpID = value;
    Stamp();
}

void TToDo::SetidList(int32_t value) {
    if (value == FidList) return;
    DoBeforeChange();
    FidList = value;
    Changed();
    // Read access follows the new list, taken from the owning to-do list's cached lookup.
    if (TToDoList* list = ToDoList()) SetAccess(list->ListReadAccess(value));
    SetStatusReadOnly(false);
}

// The base applies its own rules first. If it did not take the value, or the item is detached (0),
// the list stays as it is.
void TToDo::SetidParent(int64_t value) {
    TOrvaItem::SetidParent(value);
    if (FidParent != value || value == 0) return;
    // A child takes the list of its parent when the parent is loaded in the same list. Otherwise
    // Store reads the parent's list from the database while idList is still 0.
    if (auto* parent = dynamic_cast<TToDo*>(FList ? FList->FindItem(value) : nullptr))
        SetidList(parent->FidList);
}

// Clamps to -1..100, so 150 becomes 100. Reaching 100 sets FJustCompleted, which lets Store make
// the successor of a repeating to-do.
void TToDo::SetCompletion(int value) {
    const auto completion = int8_t(std::clamp(value, -1, 100));
    if (NetworkReadOnly() || completion == FCompletion) return;
    TBaseTask::SetCompletion(completion);
    if (completion == 100) FJustCompleted = true;
    // Only 100, 0 and -1 pass to the children; a partial value such as 50 stays with the parent.
    // Each child's SetCompletion passes it further down the loaded tree.
    if (completion != 100 && completion > 0) return;
    for (int i = 0; i < ItemCount(); ++i) Get(i)->SetCompletion(completion);
}

// Children are the loaded items of the same list whose idParent is this id, found by a linear
// scan. An item whose idParent equals its own id is not counted as its own child.
int TToDo::ItemCount() const {
    if (!FList) return 0;
    int n = 0;
    for (int i = 0; i < FList->Count(); ++i) {
        const TOrvaItem* item = FList->Get(i);
        if (item != this && item->idParent() == FidItem) ++n;
    }
    return n;
}

// Returns the index-th child in list order, or null when there are fewer. Each call walks the list
// from the start.
TToDo* TToDo::Get(int index) const {
    if (!FList) return nullptr;
    for (int i = 0; i < FList->Count(); ++i) {
        TOrvaItem* item = FList->Get(i);
        if (item != this && item->idParent() == FidItem && index-- == 0)
            return static_cast<TToDo*>(item);
    }
    return nullptr;
}

const QStringList& TToDo::Assignees() {
    // Loads only for a stored to-do with no pending local change, so an edit made with
    // SetAssignees is never overwritten by the stored rows.
    if (!FAssigneesLoaded && IsStored() && !FAssigneesChanged) LoadAssignees();
    return FAssignees;
}

void TToDo::SetAssignees(const QStringList& ids) {
    // Loads first so the comparison is made against the stored ids. Against an unloaded empty
    // list, an equal list would count as a change.
    Assignees();
    if (ids == FAssignees) return;
    FAssignees = ids;
    FAssigneesChanged = true;
    FAssigneesLoaded = true;
    Stamp();
}

// An id already present is ignored.
void TToDo::AddAssignee(int64_t idContact) {
    QStringList ids = Assignees();
    const QString id = QString::number(idContact);
    if (ids.contains(id)) return;
    ids << id;
    SetAssignees(ids);
}

// Removes every entry of the id. If there was none, SetAssignees sees an equal list and nothing is
// stamped.
void TToDo::RemoveAssignee(int64_t idContact) {
    QStringList ids = Assignees();
    ids.removeAll(QString::number(idContact));
    SetAssignees(ids);
}

// The names are filled only by LoadAssignees (or copied by Assign); SetAssignees leaves them as
// last loaded.
const QString& TToDo::AssignedNames() {
    Assignees();
    return FAssignedNames;
}

// The left join keeps assignees without a matching contact. They add an id but no name, as do
// contacts with an empty subject.
void TToDo::LoadAssignees() {
    FAssignees.clear();
    QStringList names;
    TSQL* sql = DB()->PrepareReadSQL(
        "select A.idContact,Subject from Assignees A left join ContactEditView C on "
        "A.idContact=C.idContact where A.idTask=:P0 and Status=0");
    sql->Param(0).SetInt64(FidItem);
    sql->ExecQuery();
    {
        // The inner scope releases the result set before the fields are set.
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) {
            FAssignees << QString::number(sql->Field(0).AsInt64());
            const QString name = sql->Field(1).AsUTF8String();
            if (!name.isEmpty()) names << name;
        }
    }
    FAssignedNames = names.join(", ");
    FAssigneesLoaded = true;
    FAssigneesChanged = false;
}

// Writes the whole id list, comma-joined, through the free StoreAssignees, and only after a
// change.
void TToDo::StoreAssignees(bool inTransaction) {
    if (!FAssigneesChanged) return;
    ::StoreAssignees(*DB(), FidItem, FAssignees.join(','), inTransaction);
    FAssigneesChanged = false;
}

void TToDo::SetFieldsData(const QByteArray& value) {
    if (NetworkReadOnly() || value == FFieldsData) return;
    DoBeforeChange();
    FFieldsData = value;
    Changed();
}

// Returns the first record with the id, or an empty string when there is none.
QString TToDo::FieldValue(int32_t idField) const {
    for (const TFieldRecord& record : ReadFieldRecords(FFieldsData))
        if (record.idField == idField) return QString::fromUtf8(record.Value);
    return QString();
}

// Rebuilds the record stream. Other records keep their order, the first record of this id is
// replaced in place, later duplicates are dropped, and an empty value removes the id. Example:
// [5:a, 7:b, 5:c] with 5 set to "x" gives [5:x, 7:b]; with "" it gives [7:b]. An absent id is
// appended.
void TToDo::SetFieldValue(int32_t idField, const QString& value) {
    QByteArray data;
    bool written = false;
    for (const TFieldRecord& record : ReadFieldRecords(FFieldsData)) {
        if (record.idField != idField) {
            AppendFieldRecord(data, record.idField, record.Value);
        } else if (!written && !value.isEmpty()) {
            AppendFieldRecord(data, idField, value.toUtf8());
            written = true;
        }
    }
    if (!written && !value.isEmpty()) AppendFieldRecord(data, idField, value.toUtf8());
    SetFieldsData(data);
}

TToDoRepeatInfo& TToDo::RepeatInfo() {
    if (!FRepeatInfo) {
        FRepeatInfo = std::make_unique<TToDoRepeatInfo>(this);
        // Read from the database only for a stored to-do; a new one starts with an empty rule.
        if (FIsStored) FRepeatInfo->Load();
    }
    return *FRepeatInfo;
}

// A loaded rule with a start date answers without a query.
bool TToDo::IsRepeating() {
    if (FRepeatInfo && FRepeatInfo->StartDate() != 0) return true;
    // Otherwise the existence of a RepeatInfo row is cached. It is read again when never read (-1)
    // or when the to-do changed after the last read. Any result other than -1 counts as a row.
    if (FRepeatingCache < 0 || FLastChanged > FRepeatingRead) {
        FRepeatingRead = Now();
        FRepeatingCache =
            DB()->ReadFieldAsInt64("select idTask from RepeatInfo where idTask=:P0", FidItem) != -1
                ? 1
                : 0;
    }
    return FRepeatingCache == 1;
}

// Plain-text rendering: the title, a block of dates trimmed as a whole, then the details, the
// text, and each non-empty custom field value.
QString TToDo::FullText() {
    QString text = Title() + "\r\n\r\n";
    if (FStartTime != 0) text += Labelled(1918, DateTimeText(FStartTime));
    if (DueDate() != 0) text += Labelled(1901, DateTimeText(DueDate()));
    text = text.trimmed() + "\r\n\r\n";
    if (!FLocation.isEmpty()) text += Labelled(1938, FLocation);
    const QString path = Path();
    if (!path.isEmpty()) text += Labelled(1966, path);
    if (FReminder.Time() != 0) {
        QStringList times;
        TReminderList& reminders = Reminders();
        TDateTime previous = 0;
        for (int i = 0; i < reminders.Count(); ++i) {
            const TDateTime t = reminders.Get(i)->Time();
            // A reminder on the same day as the one before it shows only the part of its text
            // after the first blank, so repeats of the date are left out.
            times << (previous != 0 && DateOf(t) == DateOf(previous)
                          ? DateTimeToStr(t).section(' ', 1)
                          : DateTimeToStr(t));
            previous = t;
        }
        text += Labelled(8532, times.join(", "));
    }
    // Priority runs from -3 to 3, so it picks part 3 - priority: 3 gives part 0 and -3 gives part
    // 6.
    if (FPriority != 0) text += Labelled(1915, GetTextPart(865, 3 - FPriority));
    if (FCompletion >= 0) text += GetText(1903) + ": " + QString::number(FCompletion) + "%\r\n";
    if (FCategory.idCategory() != 0) text += Labelled(1916, FCategory.Name());
    if (!AssignedNames().isEmpty()) text += Labelled(1917, FAssignedNames);
    // IsRepeating may query the database; RepeatInfo then loads the rule to print it.
    if (IsRepeating()) text += RepeatInfo().ToString() + "\r\n";
    if (!Participants().IsEmpty()) {
        if (!FOrganizerName.isEmpty()) text += GetText(6133) + " " + FOrganizerName + "\r\n";
        text += GetText(6132) + " " + Participants().AsTextList(true) + "\r\n";
    }
    text = text.trimmed() + "\r\n\r\n" + FText.trimmed() + "\r\n";
    for (const TFieldRecord& record : ReadFieldRecords(FFieldsData))
        if (!record.Value.isEmpty()) text += "\r\n" + QString::fromUtf8(record.Value);
    return text.trimmed();
}

void TToDo::Assign(TOrvaItem& item, bool fullCopy) {
    // Without fullCopy, a network read-only target takes nothing. A source that is not a to-do
    // gives only the base fields.
    if (!fullCopy && NetworkReadOnly()) return;
    auto* source = dynamic_cast<TToDo*>(&item);
    if (!source) return TBaseTask::Assign(item, fullCopy);
    TToDo& todo = *source;
    SetidList(todo.FidList);
    // Show-in-schedule and floating are copied directly and stamped, bypassing the setters' checks
    // and the floating step.
    if (todo.FShowInSchedule != FShowInSchedule) {
        FShowInSchedule = todo.FShowInSchedule;
        Stamp();
    }
    SetExpanded(todo.FExpanded);
    if (todo.FFloating != FFloating) {
        FFloating = todo.FFloating;
        Stamp();
    }
    SetFollowUpID(todo.FFollowUpID);
    SetFieldsData(todo.FFieldsData);
    // Assignees are copied only when the source has them loaded or changed, so an unloaded source
    // does not clear the target's list.
    if (todo.FAssigneesLoaded || todo.FAssigneesChanged) {
        if (todo.FAssignees != FAssignees) {
            FAssignees = todo.FAssignees;
            FAssigneesChanged = true;
            Stamp();
        }
        FAssignedNames = todo.FAssignedNames;
        FAssigneesLoaded = true;
    }
    // A source without an active rule resets this to-do's own rule to start date 0.
    if (todo.FRepeatInfo && todo.FRepeatInfo->StartDate() != 0)
        RepeatInfo().Assign(*todo.FRepeatInfo);
    else if (FRepeatInfo)
        FRepeatInfo->SetStartDate(0);
    // With fullCopy the flags are copied too, so the copy carries the same pending state.
    TBaseTask::Assign(item, fullCopy);
    if (fullCopy) {
        FAssigneesLoaded = todo.FAssigneesLoaded;
        FAssigneesChanged = todo.FAssigneesChanged;
        FJustCompleted = todo.FJustCompleted;
    }
}

void TToDo::LoadFromSQL(TSQL& sql) {
    // idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,
    // Priority,Completion,Completed,Category,Expanded,ToDoIndex,ShowInSch,idEditor,ReadAccess,
    // WriteAccess,Text2,Tags,FieldsData,FieldsData2,Floating,FollowUpID, then the reminder
    FidItem = sql.Field(0).AsInt64();
    FidParent = sql.Field(1).AsInt64();
    FParent = nullptr;
    FidList = sql.Field(2).AsInteger();
    FCreated = sql.Field(3).AsDateTime();
    FLastChanged = sql.Field(4).AsDateTime();
    LoadTexts(sql.Field(5).AsBytes(), sql.Field(6).AsBytes(), sql.Field(20).AsBytes());
    FStartTime = sql.Field(7).AsDateTime();
    FEndTime = sql.Field(8).AsDateTime();
    FLocation = sql.Field(9).AsUTF8String();
    FPriority = int8_t(sql.Field(10).AsInteger());
    // A NULL completion reads as -1, which means not tracked.
    FCompletion = sql.Field(11).IsNull() ? int8_t(-1) : int8_t(sql.Field(11).AsInteger());
    FCompleted = sql.Field(12).AsDateTime();
    LoadCategoryId(sql.Field(13).AsInteger());
    // No user data row yet: the to-do shows expanded, as a new one does.
    FExpanded = sql.Field(14).IsNull() || sql.Field(14).AsInteger() == 1;
    FIndex = sql.Field(15).AsInteger();
    FShowInSchedule = sql.Field(16).AsInteger() == 1;
    FidEditor = sql.Field(17).AsInteger();
    FReadAccess = sql.Field(18).AsInt64();
    FWriteAccess = sql.Field(19).AsInt64();
    FTags = sql.Field(21).AsUTF8String();
    // Custom field data is split over two columns; BindStore splits it again at
    // kToDoFieldsDataBytes.
    FFieldsData = sql.Field(22).AsBytes() + sql.Field(23).AsBytes();
    FFloating = sql.Field(24).AsInteger() == 1;
    FFollowUpID = sql.Field(25).AsInt64();
    FReminder.LoadFromSQL(sql, 26);
    // The lazily loaded companions are dropped so they reload for this row, and the flags are
    // cleared so loading counts as no change.
    FReminders.reset();
    FParticipants.reset();
    FRepeatInfo.reset();
    FRepeatingCache = -1;
    FAssignees.clear();
    FAssignedNames.clear();
    FAssigneesLoaded = false;
    FAssigneesChanged = false;
    FJustCompleted = false;
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FIsStored = true;
}

// The parameter order matches both FStoreNewSQL and FStoreUpdSQL, with idToDo last as the update's
// key, so one binder serves both statements.
void TToDo::BindStore(TSQL& sql) {
    // idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,
    // Completion,Completed,Category,ShowInSch,ReadAccess,WriteAccess,Text2,Tags,FieldsData,
    // FieldsData2,Floating,FollowUpID,idToDo
    QByteArray text1, text2, data1, data2;
    // Markup beyond kTaskTextBytes goes to Text2, which is written as NULL when empty.
    SplitFieldsData(FTextHTML.toUtf8(), kTaskTextBytes, text1, text2);
    SplitFieldsData(FFieldsData, kToDoFieldsDataBytes, data1, data2);
    // A time of 0 is written as NULL.
    auto dateOrNull = [&sql](int index, TDateTime value) {
        if (value == 0)
            sql.Param(index).SetNull();
        else
            sql.Param(index).SetDateTime(value);
    };
    auto bytesOrNull = [&sql](int index, const QByteArray& value) {
        if (value.isEmpty())
            sql.Param(index).SetNull();
        else
            sql.Param(index).SetBytes(value);
    };
    sql.Param(0).SetInt64(FidParent);
    sql.Param(1).SetInteger(FidList);
    sql.Param(2).SetDateTime(FCreated);
    sql.Param(3).SetDateTime(FLastChanged);
    sql.Param(4).SetBytes(Utf8Prefix(FSubjectHTML, kTitleBytes));
    sql.Param(5).SetBytes(text1);
    dateOrNull(6, FStartTime);
    dateOrNull(7, FEndTime);
    sql.Param(8).SetBytes(Utf8Prefix(FLocation, kLocationBytes));
    sql.Param(9).SetInteger(FPriority);
    sql.Param(10).SetInteger(FCompletion);
    dateOrNull(11, FCompleted);
    sql.Param(12).SetInteger(FCategory.idCategory());
    sql.Param(13).SetInteger(FShowInSchedule ? 1 : 0);
    sql.Param(14).SetInt64(FReadAccess);
    sql.Param(15).SetInt64(FWriteAccess);
    bytesOrNull(16, text2);
    sql.Param(17).SetBytes(Utf8Prefix(FTags, kTagsBytes));
    sql.Param(18).SetBytes(data1);
    bytesOrNull(19, data2);
    sql.Param(20).SetInteger(FFloating ? 1 : 0);
    sql.Param(21).SetInt64(FFollowUpID);
    sql.Param(22).SetInt64(FidItem);
}

// Matches the order of FUserDataUpdSQL and FUserDataNewSQL, with the key last.
void TToDo::BindUserData(TSQL& sql) {
    sql.Param(0).SetInteger(FExpanded ? 1 : 0);
    sql.Param(1).SetInteger(FIndex);
    sql.Param(2).SetInt64(FidItem);
}

void TToDo::Store(bool inTransaction) {
    // Runs first, so an overdue floating to-do moves even when nothing else changed, and the move
    // itself marks it for writing.
    FloatingStep();
    if (!FModified && !FUserDataModified && !FCategory.Modified() && !FAssigneesChanged &&
        !CompanionsModified())
        return;
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    // A child belongs to its parent's list (the database insists); others
    // without a list go to the default one.
    if (FidList == 0 && FidParent != 0 && FidParent != FidItem) {
        auto* parent = dynamic_cast<TToDo*>(FList ? FList->FindItem(FidParent) : nullptr);
        const int64_t idList =
            parent ? parent->FidList
                   : db->ReadFieldAsInt64("select idList from ToDoEditView where idToDo=:P0",
                                          FidParent);
        if (idList > 0) SetidList(int32_t(idList));
    }
    if (FidList == 0)
        if (TToDoList* list = ToDoList()) SetidList(list->DefaultidList());
    // A list can block repeating through BlockRepeat. CreateNext runs before the row is written
    // because it sets FModified and deletes the rule of this to-do.
    if (FJustCompleted && !(ToDoList() && ToDoList()->BlockRepeat()) &&
        ((FRepeatInfo && FRepeatInfo->StartDate() > 1) || IsRepeating()))
        CreateNext();
    if (FCategory.Modified()) {
        FModified = true;
        FCategory.SetModified(false);
    }
    // A written row also rewrites the user data row.
    if (FModified) FUserDataModified = true;
    TOrvaItem::Store(true);
    FJustCompleted = false;
    StoreCompanions();
    StoreAssignees(true);
    if (FRepeatInfo && FRepeatInfo->StartDate() > 10000) FRepeatInfo->Store(true);
    if (!inTransaction) db->CommitTransaction(1);
}

void TToDo::CreateNext() {
    TToDoRepeatInfo& rule = RepeatInfo();
    // Picks the base day: the rule's start, else the start time, else the due day (a bare-date end
    // minus one).
    if (rule.StartDate() == 0 && FStartTime == 0 && FEndTime == 0) return;
    TDateTime base = rule.StartDate();
    if (base == 0)
        base = FStartTime != 0 ? FStartTime : HasTime(FEndTime) ? FEndTime : FEndTime - 1;
    base = DateOf(base);

    TToDoList* list = ToDoList();
    if (list && rule.OccurCount() > 0) {
        // The next day of the rule.
        TDateTime next = 0;
        // Without regeneration, the next day is the rule's first date if the base lies before it,
        // else its second date; the first then stands for this occurrence.
        if (rule.Regenerate() <= 0) {
            if (rule.Count() > 0 && base < rule.GetDate(0))
                next = rule.GetDate(0);
            else if (rule.Count() > 1)
                next = rule.GetDate(1);
        } else {
            const int r = rule.Regenerate();
            // With regeneration, the count runs from the day of completion, or from today when no
            // completion moment is set. Example: monthly with r=1 completed on day 31 gives the
            // last day of the following month.
            const TDateTime from = DateOf(FCompleted != 0 ? FCompleted : Now());
            switch (rule.RepeatType()) {
                case rtDaily:
                    next = from + r;
                    break;
                case rtMonthly1:
                case rtMonthly2:
                    next = AddMonths(from, r);
                    break;
                case rtYearly1:
                case rtYearly2:
                    next = AddMonths(from, 12 * r);
                    break;
                // Any other repeat type is counted in weeks.
                default:
                    next = from + 7 * r;
                    break;
            }
        }
        // A rule that ends by a date makes nothing past it.
        if (rule.RepeatEndType() == retDate && next > rule.EndDate()) next = 0;
        if (next != 0) {
            TToDo* todo = list->AddNew();
            // Without fullCopy, the successor takes the visible fields. The parent is set
            // directly, so it sits where this to-do sits without SetidParent's rules.
            todo->Assign(*this, false);
            todo->FidParent = FidParent;
            todo->FParent = nullptr;
            TToDoRepeatInfo& newRule = todo->RepeatInfo();
            newRule.Assign(rule);

            // Times keep their time of day and duration: 09:00 to 10:30 becomes next+09:00 to
            // next+10:30. A bare-date due becomes end next+1, so the successor is due on day next.
            TDateTime newStart = 0, newEnd = 0;
            if (FStartTime != 0) {
                newStart = next + TimeOf(FStartTime);
                if (FEndTime != 0) newEnd = newStart + (FEndTime - FStartTime);
            } else if (HasTime(FEndTime)) {
                newEnd = next + TimeOf(FEndTime);
            } else {
                newEnd = next + 1;
            }
            todo->FStartTime = newStart;
            todo->FEndTime = newEnd;
            // The start moves, the weekdays of the rule stay.
            const int mask = newRule.WeekMask();
            newRule.SetStartDate(newStart != 0     ? DateOf(newStart)
                                 : HasTime(newEnd) ? DateOf(newEnd)
                                                   : next);
            newRule.SetWeekMask(mask);
            newRule.Recompute();

            todo->FCompletion = -1;
            todo->FCompleted = 0;
            todo->FJustCompleted = false;

            // Reminders: the copy's, else every reminder of this to-do.
            const double shift = FStartTime != 0 ? newStart - FStartTime : newEnd - FEndTime;
            TReminderList& reminders = todo->Reminders();
            // When the copy has none and this to-do is stored, its reminders are read into a
            // temporary list and copied over.
            if (reminders.IsEmpty() && IsStored()) {
                TReminderList stored(this);
                stored.Load(true);
                reminders.Assign(stored, false);
            }
            if (!reminders.IsEmpty()) {
                reminders.ChangeTime(shift);
                reminders.SetModified(true);
                // The load-row reminder takes the first entry's values, as the synchroniser reads
                // it.
                todo->FReminder.Assign(*reminders.Get(0), false);
            }

            // A count-ended rule passes one fewer occurrence on. When at most one remains, the
            // successor gets no rule and is the last.
            if (rule.RepeatEndType() == retOccurrence) {
                newRule.SetOccurCount(rule.OccurCount() - 1);
                if (newRule.OccurCount() <= 1) todo->FRepeatInfo.reset();
            }
            todo->FModified = true;
            todo->Store(true);

            // Attachments move to the successor by idParent, and their names are copied with them.
            TDB* db = DB();
            TSQL* sql = db->PrepareWriteSQL(
                1, "update AttachmentEditView set idParent=:P0 where idParent=:P1");
            sql->Param(0).SetInt64(todo->FidItem);
            sql->Param(1).SetInt64(FidItem);
            sql->ExecQuery();
            todo->FAttachmentNames = FAttachmentNames;

            // The children go with the series.
            for (int i = 0; i < list->Count(); ++i) {
                TToDo* child = list->Get(i);
                if (child != this && child != todo && child->FidParent == FidItem) {
                    child->FidParent = todo->FidItem;
                    child->FParent = nullptr;
                    child->Stamp();
                }
            }
            sql = db->PrepareWriteSQL(
                1,
                "update ToDoEditView set LastChanged=current_timestamp,idParent=:P0 where "
                "idParent=:P1 and idToDo<>:P2");
            sql->Param(0).SetInt64(todo->FidItem);
            sql->Param(1).SetInt64(FidItem);
            sql->Param(2).SetInt64(FidItem);
            sql->ExecQuery();
        }
    }
    // The completed to-do repeats no more.
    rule.Delete(true);
    FRepeatInfo.reset();
    FRepeatingCache = 0;
    FRepeatingRead = Now();
    FModified = true;
}

// --- TToDoList -------------------------------------------------------------------

TToDoList::TToDoList(TDB* db, bool deleted) : TBaseTaskList(db, itToDo) {
    // Status 1 is the trash, Status 0 the live to-dos.
    FSelectStr = deleted ? "Status=1" : "Status=0";
    // The key comes last in both statements, matching BindStore.
    FStoreNewSQL =
        "insert into ToDoEditView (idParent,idList,Created,LastChanged,Title,Text,StartTime,"
        "EndTime,Location,Priority,Completion,Completed,Category,ShowInSch,ReadAccess,WriteAccess,"
        "Text2,Tags,FieldsData,FieldsData2,Floating,FollowUpID,idToDo) values(:P0,:P1,:P2,:P3,"
        ":P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,:P21,"
        ":P22)";
    FStoreUpdSQL =
        "update ToDoEditView set idParent=:P0,idList=:P1,Created=:P2,LastChanged=:P3,Title=:P4,"
        "Text=:P5,StartTime=:P6,EndTime=:P7,Location=:P8,Priority=:P9,Completion=:P10,"
        "Completed=:P11,Category=:P12,ShowInSch=:P13,ReadAccess=:P14,WriteAccess=:P15,Text2=:P16,"
        "Tags=:P17,FieldsData=:P18,FieldsData2=:P19,Floating=:P20,FollowUpID=:P21 where "
        "idToDo=:P22";
    FUserDataUpdSQL = "update ToDoUserDataView set Expanded=:P0,ToDoIndex=:P1 where idToDo=:P2";
    FUserDataNewSQL =
        "insert into ToDoUserDataView (Expanded,ToDoIndex,idToDo) values(:P0,:P1,:P2)";
}

std::unique_ptr<TOrvaItem> TToDoList::CreateItem() {
    return std::make_unique<TToDo>(this);
}

TToDo* TToDoList::AddNew() {
    auto todo = std::make_unique<TToDo>(this);
    TToDo* p = todo.get();
    Add(std::move(todo));
    return p;
}

void TToDoList::SetDefaultidAccount(int32_t value) {
    FDefaultidAccount = value;
    // A new account forgets the default list, so DefaultidList picks one again.
    FDefaultidList = 0;
    FDefaultListAccess = -1;
}

int32_t TToDoList::DefaultidList() {
    // 0 means not picked yet. DefaultToDoList also reports the list's read access, which is cached
    // with it.
    if (FDefaultidList == 0) {
        int64_t access = -1;
        FDefaultidList = DefaultToDoList(*FDB, FDefaultidAccount, &access);
        FDefaultListAccess = access;
    }
    return FDefaultidList;
}

void TToDoList::SetDefaultidList(int32_t value) {
    FDefaultidList = value;
    // Reads the new default list's access at once, so ListReadAccess can answer from the cache.
    FDefaultListAccess = FDB->ReadFieldAsInt64(
        "select ReadAccess from ToDoListEditView where idToDoList=:P0", value);
}

int64_t TToDoList::ListReadAccess(int32_t idList) {
    // The default list is answered from its own cache. Other lists share a one-entry cache, and
    // list 0 is always read again, so alternating between two other lists queries each time.
    if (idList != 0 && idList == FDefaultidList) return FDefaultListAccess;
    if (idList != FLastList || FLastList == 0) {
        FLastList = idList;
        FLastListAccess = FDB->ReadFieldAsInt64(
            "select ReadAccess from ToDoListEditView where idToDoList=:P0", idList);
    }
    return FLastListAccess;
}

void TToDoList::LoadList(int32_t idList) {
    LoadWhere(QString("idList=%1").arg(idList));
}

// Setting the account first also clears the default list, so it is chosen within the new account.
void TToDoList::LoadAccount(int32_t idAccount) {
    SetDefaultidAccount(idAccount);
    LoadWhere(QString("idList in(select idToDoList from ToDoListEditView where idAccount=%1)")
                  .arg(idAccount));
}

void TToDoList::LoadRepeat() {
    LoadWhere("idToDo in(select idTask from RepeatInfo)");
}

void TToDoList::LoadFloating() {
    LoadWhere("Completion<100 and Floating=1");
}

void TToDoList::LoadFollowUpFor(int64_t idItem) {
    // Unlike the LoadWhere loaders, this one clears the list first.
    Clear();
    TSQL* sql = FDB->PrepareReadSQL(QString("select %1 from %2 where %3 and FollowUpID=:P0")
                                        .arg(FLoadFields, FLoadTable, KeyedSelectStr()));
    sql->Param(0).SetInt64(idItem);
    sql->ExecQuery();
    LoadFromSQL(*sql);
}

std::vector<TItemSummary> TToDoList::LoadListSummaries(int32_t idList) {
    // No display columns and no join: one pass over the rows.
    return LoadSummaries(QString("select idToDo,LastChanged,ReadAccess from ToDoEditView where "
                                 "%1 and idList=%2")
                             .arg(FSelectStr)
                             .arg(idList));
}

void TToDoList::LoadListItems(int32_t idList, const std::vector<int64_t>& ids) {
    const int before = Count();
    LoadMissing(ids, QString("select %1 from %2 where %3 and idList=%4")
                         .arg(FLoadFields, FLoadTable, FSelectStr)
                         .arg(idList));
    // Categories are filled in only when rows were added.
    if (Count() != before) LoadCategories();
}

// One query for each to-do.
void TToDoList::LoadAssignees() {
    for (int i = 0; i < Count(); ++i) Get(i)->LoadAssignees();
}

void TToDoList::ClearAssigneesLoaded() {
    for (int i = 0; i < Count(); ++i) Get(i)->ClearAssigneesLoaded();
}

void TToDoList::DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
    // Read-only items and null are ignored.
    if (!item || item->ReadOnly()) return;
    // The descendants the base trashes along come back here: they are loaded
    // already.
    if (FDeletingTree) return TOrvaItemList::DeleteItem(item, toTrash, inTransaction, asql);
    // The descendants are read before the deletion, because afterwards they can no longer be
    // found.
    const int64_t id = item->idItem();
    // Every descendant of the database: each goes to the trash with its own
    // path, which needs its parents loaded.
    std::vector<int64_t> descendants;
    {
        TSQL* sql = FDB->PrepareReadSQL("select idToDo from SelectSubToDos(:P0)");
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) descendants.push_back(sql->Field(0).AsInt64());
    }
    if (toTrash && UsesTrash()) {
        QStringList missing;
        for (int64_t d : descendants)
            if (!FindItem(d)) missing << QString::number(d);
        // The missing ids are loaded in chunks: 2,500 missing give loads of 1,000, 1,000 and 500.
        for (qsizetype first = 0; first < missing.size(); first += kIdsPerQuery)
            Load(missing.mid(first, kIdsPerQuery).join(','));
        // While the flag is set, the base's calls back for descendants go straight to the base.
        // The flag is reset on an exception, and the exception is passed on.
        FDeletingTree = true;
        try {
            TOrvaItemList::DeleteItem(item, true, inTransaction, asql);
        } catch (...) {
            FDeletingTree = false;
            throw;
        }
        FDeletingTree = false;
        return;
    }
    TOrvaItemList::DeleteItem(item, toTrash, inTransaction, asql);
    // The database deleted the live descendants with it.
    for (int64_t d : descendants)
        if (TOrvaItem* gone = FindItem(d)) Extract(gone);
}

void TToDoList::Store(bool inTransaction, bool showStatus) {
    if (IsEmpty()) return;
    if (showStatus) SetStatusText(GetText(1003));
    // Sorting by level puts parents before children, so a child's Store finds its parent's list
    // and id already written.
    SortByLevel(false);
    if (!inTransaction) FDB->StartTransaction(1);
    Fields().Store(true);
    // A successor made while storing is stored by the one that made it.
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store(true);
        if (showStatus) SetProgress(i, count - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

void RepairToDos(TDB& db, const QString& ids, int32_t idList) {
    // An empty id list does nothing, not even a transaction.
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    db.StartTransaction(1);
    try {
        for (int64_t id : list) {
            // Each listed to-do leaves the trash, and a completed one is reopened at 0%.
            db.ExecWriteSQL(1, "update ToDoEditView set Status=0 where idToDo=:P0", id, true);
            db.ExecWriteSQL(1,
                            "update ToDoEditView set Completion=0 where idToDo=:P0 and "
                            "Completion=100",
                            id, true);
        }
        // Live to-dos whose list no longer exists move to idList, or to the default list of
        // account 0 when none is given.
        if (idList == 0) idList = DefaultToDoList(db, 0);
        db.ExecWriteSQL(1,
                        QString("update ToDoEditView set idList=%1 where Status=0 and idList not "
                                "in(select idToDoList from ToDoListEditView)")
                            .arg(idList),
                        true);
        // Live to-dos whose parent is not live become top-level. Any exception rolls back the
        // whole repair and is passed on.
        db.ExecWriteSQL(1,
                        "update ToDoEditView set idParent=0 where idParent<>0 and Status=0 and "
                        "idParent not in(select idToDo from ToDoEditView where Status=0)",
                        true);
        db.CommitTransaction(1);
    } catch (...) {
        db.RollbackTransaction(1);
        throw;
    }
}

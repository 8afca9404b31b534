// Appointments and appointment lists: all-day rules, series rows, loading a
// calendar with its series, storing, and deleting with a scope.
#include "Task.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "Calendar.h"
#include "DB.h"
#include "FieldsData.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Note.h"
#include "Status.h"
#include "TextTags.h"
#include "Utf8Text.h"

namespace {
// Bytes of the text columns of appointments; longer values are stored cut at
// a character boundary.
constexpr int kTitleBytes = 500;
// Each byte limit is applied through Utf8Prefix when BindStore writes the matching column, so a
// longer title, location, tags or meeting text is stored shortened rather than rejected.
constexpr int kLocationBytes = 120;
constexpr int kTagsBytes = 300;
constexpr int kGoogleMeetingBytes = 1000;
// Ids written out in one "in" list at most (Firebird takes 1,500).
constexpr int kIdsPerQuery = 1000;

// Date, and the time of day when it is not midnight.
QString DateTimeText(TDateTime value) {
    // TimeOf is 0 only at exact midnight, so midnight shows the date alone. Otherwise the hour is
    // unpadded and the minutes are padded to two digits: 9:05 becomes " 9:05" after the date.
    // Seconds and milliseconds are dropped.
    if (TimeOf(value) == 0) return DateToStr(value);
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return DateToStr(value) + QString(" %1:%2").arg(h).arg(n, 2, 10, QChar('0'));
}

// Same time format as DateTimeText without the date, e.g. 14:07 gives "14:07".
QString TimeText(TDateTime value) {
    int h, n, s, ms;
    DecodeTime(value, h, n, s, ms);
    return QString("%1:%2").arg(h).arg(n, 2, 10, QChar('0'));
}

// "Label: value\r\n".
QString Labelled(int text, const QString& value) {
    return GetText(text) + ": " + value + "\r\n";
}

// A lead time as "2 days 3 hours 5 minutes" (parts 2, 1, 0 of texts 900/901).
QString LeadTime(TDateTime reminder, TDateTime start) {
    // An unset reminder, an unset start, or a reminder equal to the start gives an empty text
    // rather than "0 minutes".
    if (reminder == 0 || start == 0 || reminder == start) return QString();
    // abs lets a reminder after the start count as a positive lead. The added millisecond keeps
    // truncation from losing a minute to floating error. Example: a reminder 1.5 hours before the
    // start gives d of about 0.0625, so 90 minutes, 0 days, 1 hour and 30 minutes.
    const double d = std::abs(start - reminder + kOneMillisecond);
    const auto totalMinutes = int64_t(d * 24 * 60);
    const int64_t days = totalMinutes / (24 * 60);
    const int64_t hours = totalMinutes / 60 % 24;
    const int64_t minutes = totalMinutes % 60;
    auto unit = [](int64_t n, int part) {
        return QString::number(n) + ' ' + GetTextPart(n < 2 ? 901 : 900, part) + ' ';
    };
    QString text;
    if (days != 0) text += unit(days, 2);
    // A zero hour is still written when days and minutes are both present, so 1 day and 5 minutes
    // reads as 1, 0, 5. An exact 2 days shows the days alone.
    if (hours != 0 || (days != 0 && minutes != 0)) text += unit(hours, 1);
    // "0 minutes" can appear only when nothing else was added, i.e. a lead under one minute such
    // as 30 seconds.
    if (minutes != 0 || text.isEmpty()) text += unit(minutes, 0);
    return text.trimmed();
}
}  // namespace

// --- TTask -----------------------------------------------------------------------

TTask::TTask(TTaskList* list) : TBaseTask(list, itTask) {
    // A category change stamps the item and goes through ContentChanged, so a series row also
    // stamps its master.
    FCategory.OnChanged = [this](TCategory*) {
        SetLastChanged(Now());
        ContentChanged();
    };
}

TTask::~TTask() = default;

TTaskList* TTask::AppointmentList() const {
    return static_cast<TTaskList*>(FList);
}

void TTask::ContentChanged() {
    // FGenerating is true while MakeOccurrence copies the master, so generating an occurrence does
    // not mark anything. Repeating 1 turns into 2 at the first content change. LoadRepeating and
    // LoadCalendarSummaries fetch masters only for rows whose value is not 2.
    if (FGenerating) return;
    if (Repeating() == 1) FRepeating = 2;
    if (!IsOccurrence()) return;
    // The series counts as changed whenever one of its rows did.
    if (TOrvaItem* master = FList ? FList->FindItem(FidParent) : nullptr) {
        master->SetLastChanged(Now());
    } else if (TDB* db = DB()) {
        TouchItem(*db, FidParent, db->InTransaction(1));
    }
}

void TTask::SetExclusive(bool value) {
    if (NetworkReadOnly() || value == FExclusive) return;
    DoBeforeChange();
    FExclusive = value;
    Changed();
    ContentChanged();
}

void TTask::SetRepeating(int8_t value) {
    // An equal value returns early, except that setting 0 while still attached to a series
    // proceeds so that FidParent is cleared. Unlike the other setters, only FModified is set;
    // Changed is not called.
    if (value == FRepeating && (value != 0 || FidParent == 0)) return;
    DoBeforeChange();
    FRepeating = value;
    if (value == 0) FidParent = 0;
    FModified = true;
}

void TTask::SetSeries(int64_t idMaster) {
    if (idMaster == FidParent) return;
    DoBeforeChange();
    FidParent = idMaster;
    // Dropping the cached parent pointer lets it be resolved again for the new id.
    FParent = nullptr;
    FModified = true;
}

void TTask::SetAllDay(bool value) {
    if (NetworkReadOnly() || value == FAllDay) return;
    DoBeforeChange();
    FAllDay = value;
    Changed();
    // Turning all-day on runs the current start and end back through their setters. Example:
    // 10:30–11:00 on one day becomes midnight to the next midnight.
    if (!value) return;
    SetStartTime(FStartTime);  // cut to the date
    SetEndTime(FEndTime);
}

bool TTask::AsAllDay() const {
    // AsAllDay is true for a timed appointment that lasts at least one day and ends on a later
    // date. The millisecond makes an end at midnight count for the day before. Mon 00:00–Tue 00:00
    // gives false. Mon 12:00–Tue 12:00 and Mon 00:00–Wed 00:00 give true.
    if (FAllDay || FStartTime == FEndTime) return false;
    return DateOf(FEndTime - kOneMillisecond) > DateOf(FStartTime) && FEndTime - FStartTime >= 1;
}

void TTask::SetStartTime(TDateTime value) {
    // The cut to the date comes before the equality test, so a new time on the same date changes
    // nothing for an all-day appointment.
    if (FAllDay) value = DateOf(value);
    if (NetworkReadOnly() || value == FStartTime) return;
    DoBeforeChange();
    FStartTime = value;
    Changed();
    ContentChanged();
    // The end is clamped again against the new start, which may move it.
    SetEndTime(FEndTime);  // the end obeys the new start
}

void TTask::SetEndTime(TDateTime value) {
    // An all-day end is a date at least one day after the start, so the stored end is the day
    // after the last day. A timed end never lies before the start. Example: start 10th, end set to
    // 10th 15:00 gives the 11th.
    if (FAllDay)
        value = std::max(DateOf(value), FStartTime + 1);
    else if (value < FStartTime)
        value = FStartTime;
    if (NetworkReadOnly() || value == FEndTime) return;
    DoBeforeChange();
    FEndTime = value;
    Changed();
    ContentChanged();
}

void TTask::SetidContact(int64_t value) {
    if (NetworkReadOnly() || value == FidContact) return;
    DoBeforeChange();
    FidContact = value;
    Changed();
}

void TTask::SetidField(int32_t value) {
    if (NetworkReadOnly() || value == FidField) return;
    DoBeforeChange();
    FidField = value;
    Changed();
}

void TTask::SetGoogleMeeting(const QString& value) {
    if (NetworkReadOnly() || value == FGoogleMeeting) return;
    DoBeforeChange();
    FGoogleMeeting = value;
    Changed();
}

int32_t TTask::idCalendar() {
    // A 0 calendar is replaced lazily by the list's default. For this reason the getter is not
    // const and can mark the item changed.
    if (FidCalendar == 0 && AppointmentList())
        SetidCalendar(AppointmentList()->DefaultidCalendar());
    return FidCalendar;
}

void TTask::SetidCalendar(int32_t value) {
    if (value == FidCalendar) return;
    // The first assignment from 0, including the lazy default in idCalendar, does not call
    // ContentChanged, so it does not stamp the series.
    const bool hadCalendar = FidCalendar != 0;
    DoBeforeChange();
    FidCalendar = value;
    Changed();
    // The item's access is taken from the calendar's read access, and the status read-only flag is
    // cleared.
    if (TTaskList* list = AppointmentList()) SetAccess(list->CalendarReadAccess(value));
    SetStatusReadOnly(false);
    if (hadCalendar) ContentChanged();
}

void TTask::MakeOccurrence(TTask& master, TDateTime start, TDateTime end) {
    // FGenerating keeps Assign from copying the repeat rule and keeps ContentChanged silent. The
    // fields after it are written directly, bypassing the setters' clamping and stamping.
    FGenerating = true;
    Assign(master, false);
    FGenerating = false;
    FidParent = master.idItem();
    FParent = nullptr;
    FRepeating = 1;
    FStartTime = start;
    FEndTime = end;
    // Reminders move by the occurrence's offset from the master start. Example: master Mon 9:00
    // with reminder 8:45 and occurrence Wed 9:00 give a shift of 2 days, so the reminder becomes
    // Wed 8:45.
    const double shift = start - master.StartTime();
    if (FReminder.Time() != 0) FReminder.SetTime(FReminder.Time() + shift);
    if (FReminders) FReminders->ChangeTime(shift);
    FModified = true;
}

TTaskRepeatInfo& TTask::RepeatInfo() {
    // The rule is built on first use. It is read from the database only for a stored master; new
    // items and occurrences start with an empty rule.
    if (!FRepeatInfo) {
        FRepeatInfo = std::make_unique<TTaskRepeatInfo>(this);
        if (IsMaster() && FIsStored) FRepeatInfo->Load();
    }
    return *FRepeatInfo;
}

QString TTask::ShortText() {
    QString range = TimeOf(FStartTime) == 0 ? DateToStr(FStartTime) : DateTimeText(FStartTime);
    // The end is shown only when later than the start. It is a bare time on the same date, e.g.
    // "9:00–10:30", and otherwise a date and time. The title follows on the next line.
    if (FEndTime > FStartTime) {
        QString end;
        if (DateOf(FEndTime) == DateOf(FStartTime))
            end = TimeText(FEndTime);
        else
            end = DateTimeText(FEndTime);
        range += QString::fromUtf8("\u2013") + end;
    }
    return (range + "\r\n" + Title()).trimmed();
}

QString TTask::FullText() {
    QString text = Title() + "\r\n\r\n";
    text += Labelled(1918, DateTimeText(FStartTime));
    // An all-day end is shown one day earlier because the stored end is the day after the last
    // day.
    text += GetText(833) + ": " + DateTimeText(FAllDay ? FEndTime - 1 : FEndTime) + "\r\n\r\n";
    if (!FLocation.isEmpty()) text += Labelled(1938, FLocation);
    if (FPriority != 0) text += Labelled(1915, GetTextPart(865, 3 - FPriority));
    // -1 stands for a null completion column (see LoadFromSQL), so no line is written.
    if (FCompletion >= 0) text += GetText(1903) + ": " + QString::number(FCompletion) + "%\r\n";
    if (FCategory.idCategory() != 0) text += Labelled(1916, FCategory.Name());
    // The leads of all reminders are listed only when the main reminder is set, each relative to
    // the start.
    if (FReminder.Time() != 0) {
        QStringList leads;
        TReminderList& reminders = Reminders();
        for (int i = 0; i < reminders.Count(); ++i)
            leads << LeadTime(reminders.Get(i)->Time(), FStartTime);
        text += Labelled(8532, leads.join(", "));
    }
    // The rule text comes from the master itself, from the master if it is loaded, or from a rule
    // loaded for the parent id.
    if (Repeating() == 1) {
        if (IsMaster()) {
            text += RepeatInfo().ToString() + "\r\n";
        } else if (auto* master =
                       static_cast<TTask*>(FList ? FList->FindItem(FidParent) : nullptr)) {
            text += master->RepeatInfo().ToString() + "\r\n";
        } else {
            // A temporary task carries only the parent id, which rule.Load needs.
            TTask series(AppointmentList());
            series.FidItem = FidParent;
            TTaskRepeatInfo rule(&series);
            rule.Load();
            text += rule.ToString() + "\r\n";
        }
    }
    if (!Participants().IsEmpty()) {
        if (!FOrganizerName.isEmpty()) text += GetText(6133) + " " + FOrganizerName + "\r\n";
        text += GetText(6132) + " " + Participants().AsTextList(true) + "\r\n";
    }
    text = text.trimmed() + "\r\n\r\n" + FText;
    return text.trimmed();
}

void TTask::Assign(TOrvaItem& item, bool fullCopy) {
    // A partial copy onto a network read-only item is ignored; a full copy always proceeds.
    if (!fullCopy && NetworkReadOnly()) return;
    auto& task = static_cast<TTask&>(item);
    // The rule is not copied while generating, nor in a partial copy from this item's own master.
    if (task.FRepeatInfo && !FGenerating && (fullCopy || FidParent != task.FidItem))
        RepeatInfo().Assign(*task.FRepeatInfo);
    SetExclusive(task.FExclusive);
    SetAllDay(task.FAllDay);
    SetidContact(task.FidContact);
    SetidField(task.FidField);
    SetGoogleMeeting(task.FGoogleMeeting);
    TBaseTask::Assign(item, fullCopy);
    // Only a full copy takes the source's repeat state; a partial copy keeps this item's own.
    if (fullCopy) FRepeating = task.FRepeating;
}

void TTask::LoadFromSQL(TSQL& sql) {
    // idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,
    // Completion,Exclusive,Repeating,AllDay,Completed,Category,idContact,idField,idEditor,
    // ReadAccess,WriteAccess,Text2,Tags,TaskIndex,Calendar,GoogleMeeting, then the reminder
    FidItem = sql.Field(0).AsInt64();
    FidParent = sql.Field(1).AsInt64();
    FParent = nullptr;
    FCreated = sql.Field(2).AsDateTime();
    FLastChanged = sql.Field(3).AsDateTime();
    FStartTime = sql.Field(4).AsDateTime();
    FEndTime = sql.Field(5).AsDateTime();
    // Title, Text and Text2 are decoded together because the body may be split across two columns.
    LoadTexts(sql.Field(6).AsBytes(), sql.Field(8).AsBytes(), sql.Field(21).AsBytes());
    FLocation = sql.Field(7).AsUTF8String();
    FPriority = int8_t(sql.Field(9).AsInteger());
    // A null completion becomes -1, which FullText omits and BindStore writes back as -1.
    FCompletion = sql.Field(10).IsNull() ? int8_t(-1) : int8_t(sql.Field(10).AsInteger());
    FExclusive = sql.Field(11).AsInteger() > 0;
    FRepeating = int8_t(sql.Field(12).AsInteger());
    FAllDay = sql.Field(13).AsInteger() > 0;
    FCompleted = sql.Field(14).AsDateTime();
    LoadCategoryId(sql.Field(15).AsInteger());
    FidContact = sql.Field(16).AsInt64();
    FidField = sql.Field(17).AsInteger();
    FidEditor = sql.Field(18).AsInteger();
    FReadAccess = sql.Field(19).AsInt64();
    FWriteAccess = sql.Field(20).AsInt64();
    FTags = sql.Field(22).AsUTF8String();
    FIndex = sql.Field(23).AsInteger();
    FidCalendar = sql.Field(24).AsInteger();
    FGoogleMeeting = sql.Field(25).AsUTF8String();
    FReminder.LoadFromSQL(sql, 26);
    // Reminders, participants and the rule are dropped so they are read again lazily. FIsStored
    // lets RepeatInfo load the rule.
    FReminders.reset();
    FParticipants.reset();
    FRepeatInfo.reset();
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FIsStored = true;
}

void TTask::BindStore(TSQL& sql) {
    // idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Category,
    // Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,ReadAccess,
    // WriteAccess,Text2,Tags,Calendar,GoogleMeeting,idTask
    QByteArray text1, text2;
    // The HTML body is split at kTaskTextBytes into Text and Text2. Text2 is stored as null when
    // nothing is left over.
    SplitFieldsData(FTextHTML.toUtf8(), kTaskTextBytes, text1, text2);
    // Only Completed maps 0 to null; the other dates are written as they are.
    auto dateOrNull = [&sql](int index, TDateTime value) {
        if (value == 0)
            sql.Param(index).SetNull();
        else
            sql.Param(index).SetDateTime(value);
    };
    sql.Param(0).SetInt64(FidParent);
    sql.Param(1).SetDateTime(FCreated);
    sql.Param(2).SetDateTime(FLastChanged);
    sql.Param(3).SetDateTime(FStartTime);
    sql.Param(4).SetDateTime(FEndTime);
    sql.Param(5).SetBytes(Utf8Prefix(FSubjectHTML, kTitleBytes));
    sql.Param(6).SetBytes(Utf8Prefix(FLocation, kLocationBytes));
    sql.Param(7).SetBytes(text1);
    sql.Param(8).SetInteger(FPriority);
    sql.Param(9).SetInteger(FCategory.idCategory());
    sql.Param(10).SetInteger(FCompletion);
    sql.Param(11).SetInteger(FExclusive ? 1 : 0);
    sql.Param(12).SetInteger(Repeating());
    sql.Param(13).SetInteger(FAllDay ? 1 : 0);
    dateOrNull(14, FCompleted);
    sql.Param(15).SetInt64(FidContact);
    sql.Param(16).SetInteger(FidField);
    sql.Param(17).SetInt64(FReadAccess);
    sql.Param(18).SetInt64(FWriteAccess);
    if (text2.isEmpty())
        sql.Param(19).SetNull();
    else
        sql.Param(19).SetBytes(text2);
    sql.Param(20).SetBytes(Utf8Prefix(FTags, kTagsBytes));
    sql.Param(21).SetInteger(FidCalendar);
    sql.Param(22).SetBytes(Utf8Prefix(FGoogleMeeting, kGoogleMeetingBytes));
    // idTask is last so one binding serves the insert and the update's where clause.
    sql.Param(23).SetInt64(FidItem);
}

void TTask::BindUserData(TSQL& sql) {
    // Parameter order matches both FUserDataUpdSQL and FUserDataNewSQL.
    sql.Param(0).SetInteger(FIndex);
    sql.Param(1).SetInt64(FidItem);
}

void TTask::Store(bool inTransaction) {
    // An item with no change in itself, its user data or its companions writes nothing and opens
    // no transaction.
    if (!FModified && !FUserDataModified && !CompanionsModified()) return;
    idCalendar();  // an appointment without a calendar goes to the default one
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    // The row and its companions are written in the same channel 1 transaction.
    TOrvaItem::Store(true);
    StoreCompanions();
    if (!inTransaction) db->CommitTransaction(1);
}

// --- TTaskList -------------------------------------------------------------------

TTaskList::TTaskList(TDB* db, bool deleted) : TBaseTaskList(db, itTask) {
    // Every load adds this filter. A list built with deleted=true shows the rows that deleting to
    // the trash set to Status=1.
    FSelectStr = deleted ? "Status=1" : "Status=0";
    // P0–P23 follow BindStore's parameter order; the update uses the same numbers.
    FStoreNewSQL =
        "insert into TaskEditView (idParent,Created,LastChanged,StartTime,EndTime,Title,Location,"
        "Text,Priority,Category,Completion,Exclusive,Repeating,AllDay,Completed,idContact,idField,"
        "ReadAccess,WriteAccess,Text2,Tags,Calendar,GoogleMeeting,idTask) values(:P0,:P1,:P2,:P3,"
        ":P4,:P5,:P6,:P7,:P8,:P9,:P10,:P11,:P12,:P13,:P14,:P15,:P16,:P17,:P18,:P19,:P20,:P21,:P22,"
        ":P23)";
    FStoreUpdSQL =
        "update TaskEditView set idParent=:P0,Created=:P1,LastChanged=:P2,StartTime=:P3,"
        "EndTime=:P4,Title=:P5,Location=:P6,Text=:P7,Priority=:P8,Category=:P9,Completion=:P10,"
        "Exclusive=:P11,Repeating=:P12,AllDay=:P13,Completed=:P14,idContact=:P15,idField=:P16,"
        "ReadAccess=:P17,WriteAccess=:P18,Text2=:P19,Tags=:P20,Calendar=:P21,GoogleMeeting=:P22 "
        "where idTask=:P23";
    FUserDataUpdSQL = "update TaskUserDataView set TaskIndex=:P0 where idTask=:P1";
    FUserDataNewSQL = "insert into TaskUserDataView (TaskIndex,idTask) values(:P0,:P1)";
}

std::unique_ptr<TOrvaItem> TTaskList::CreateItem() {
    return std::make_unique<TTask>(this);
}

TTask* TTaskList::AddNew() {
    auto task = std::make_unique<TTask>(this);
    TTask* p = task.get();
    Add(std::move(task));
    return p;
}

void TTaskList::SetDefaultidAccount(int32_t value) {
    // Clearing the cached default calendar makes the next DefaultidCalendar look it up again for
    // the new account.
    FDefaultidAccount = value;
    FDefaultidCalendar = 0;
    FDefaultCalendarAccess = -1;
}

int32_t TTaskList::DefaultidCalendar() {
    // 0 means not looked up yet, so a lookup that returns 0 is repeated on every call.
    if (FDefaultidCalendar == 0) {
        int64_t access = -1;
        FDefaultidCalendar = DefaultCalendar(*FDB, FDefaultidAccount, &access);
        FDefaultCalendarAccess = access;
    }
    return FDefaultidCalendar;
}

void TTaskList::SetDefaultidCalendar(int32_t value) {
    FDefaultidCalendar = value;
    FDefaultCalendarAccess = FDB->ReadFieldAsInt64(
        "select ReadAccess from CalendarEditView where idCalendar=:P0", value);
}

int64_t TTaskList::CalendarReadAccess(int32_t idCalendar) {
    // Two caches are used: the default calendar and the last other calendar asked for. Alternating
    // between two non-default calendars queries on each call.
    if (idCalendar != 0 && idCalendar == FDefaultidCalendar) return FDefaultCalendarAccess;
    if (idCalendar != FLastCalendar || FLastCalendar == 0) {
        FLastCalendar = idCalendar;
        FLastCalendarAccess = FDB->ReadFieldAsInt64(
            "select ReadAccess from CalendarEditView where idCalendar=:P0", idCalendar);
    }
    return FLastCalendarAccess;
}

int32_t TTaskList::idToDoCalendar() {
    if (FidToDoCalendar == 0) FidToDoCalendar = ToDoCalendar(*FDB);
    return FidToDoCalendar;
}

void TTaskList::LoadCalendar(int32_t idCalendar) {
    Clear();
    // LoadCalendar and the other Load* methods clear first; LoadSerie and LoadRepeating add to the
    // list.
    LoadWhere(QString("Calendar=%1").arg(idCalendar));
}

void TTaskList::LoadAccount(int32_t idAccount, TDateTime fromTime, TDateTime toTime) {
    Clear();
    const QString calendars =
        QString("Calendar in(select idCalendar from CalendarEditView where idAccount=%1)")
            .arg(idAccount);
    // Without both bounds, every row of the account's calendars is loaded. Otherwise a row must
    // end after fromTime, or be zero-length exactly at fromTime, and start before toTime. Example
    // for a 10:00–12:00 window: 9:00–10:00 and 12:00–13:00 are out, 10:00–10:00 is in.
    if (fromTime == 0 || toTime == 0) return LoadWhere(calendars);
    TSQL* sql = FDB->PrepareReadSQL(
        QString("select %1 from %2 where %3 and (EndTime>:P0 or EndTime=:P1 and "
                "EndTime=StartTime) and StartTime<:P2 and %4 order by StartTime,EndTime")
            .arg(FLoadFields, FLoadTable, FSelectStr, calendars));
    sql->Param(0).SetDateTime(fromTime);
    sql->Param(1).SetDateTime(fromTime);
    sql->Param(2).SetDateTime(toTime);
    sql->ExecQuery();
    LoadFromSQL(*sql);
}

void TTaskList::LoadExclusive(int32_t idCalendar) {
    Clear();
    LoadWhere(QString("Calendar=%1 and Exclusive>0").arg(idCalendar));
}

void TTaskList::LoadForContactField(int64_t idContact, int32_t idField) {
    Clear();
    LoadWhere(QString("idField=%1 and idContact=%2").arg(idField).arg(idContact));
}

void TTaskList::LoadSerie(int64_t idParent) {
    LoadWhere(QString("idParent=%1").arg(idParent));
}

void TTaskList::LoadRepeating(bool deleteChild) {
    // The set keeps each missing master once, in ascending order.
    std::set<int64_t> masters;
    // The list is walked backwards because Delete(i) removes entries.
    for (int i = Count() - 1; i >= 0; --i) {
        TTask* task = Get(i);
        if (task->idParent() == 0) continue;
        // Masters are collected before deleteChild can drop the occurrence that names them.
        if (task->Repeating() != 2 && !FindItem(task->idParent())) masters.insert(task->idParent());
        if (deleteChild && !task->IsMaster()) Delete(i);
    }
    QStringList ids;
    auto flush = [&] {
        if (ids.isEmpty()) return;
        LoadFromSQL(
            *FDB->ExecReadSQL(QString("select %1 from %2 where %3 and idTask in(%4)")
                                  .arg(FLoadFields, FLoadTable, FSelectStr, ids.join(','))));
        ids.clear();
    };
    for (int64_t id : masters) {
        ids << QString::number(id);
        // The ids go out in batches, e.g. 2,500 masters give queries of 1,000, 1,000 and 500.
        if (ids.size() == kIdsPerQuery) flush();
    }
    flush();
}

std::vector<TItemSummary> TTaskList::LoadCalendarSummaries(int32_t idCalendar) {
    // Singles (idParent 0) and masters (idParent equal to the id) are summarised straight from the
    // rows. Other rows only ask for their master, and rows with Repeating 2 add nothing. Rows with
    // ReadAccess 0 are skipped unless FLoadPrivate.
    std::vector<TItemSummary> summaries;
    // Masters of generated occurrences, and the masters seen among the rows.
    std::set<int64_t> wanted;
    std::unordered_set<int64_t> seen;
    {
        // No display columns and no join: a pass over the calendar's rows,
        // which the Calendar index finds.
        TSQL* sql = FDB->ExecReadSQL(
            QString("select idTask,idParent,LastChanged,ReadAccess,Repeating from TaskEditView "
                    "where %1 and Calendar=%2 order by StartTime,EndTime")
                .arg(FSelectStr)
                .arg(idCalendar));
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) {
            if (!FLoadPrivate && sql->Field(3).AsInt64() == 0) continue;
            const int64_t id = sql->Field(0).AsInt64();
            const int64_t idParent = sql->Field(1).AsInt64();
            if (idParent == 0 || idParent == id) {
                summaries.push_back({id, sql->Field(2).AsDateTime()});
                if (idParent == id) seen.insert(id);
            } else if (sql->Field(4).AsInteger() != 2) {
                wanted.insert(idParent);
            }
        }
    }
    QStringList ids;
    auto flush = [&] {
        if (ids.isEmpty()) return;
        TSQL* sql = FDB->ExecReadSQL(
            QString("select idTask,LastChanged,ReadAccess from TaskEditView where %1 and "
                    "idTask in(%2)")
                .arg(FSelectStr, ids.join(',')));
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next())
            if (FLoadPrivate || sql->Field(2).AsInt64() != 0)
                summaries.push_back({sql->Field(0).AsInt64(), sql->Field(1).AsDateTime()});
        ids.clear();
    };
    for (int64_t id : wanted) {
        // Masters already met among the calendar's rows are not fetched a second time.
        if (seen.contains(id)) continue;
        ids << QString::number(id);
        if (ids.size() == kIdsPerQuery) flush();
    }
    flush();
    return summaries;
}

void TTaskList::LoadCalendarItems(int32_t idCalendar, const std::vector<int64_t>& ids) {
    const int before = Count();
    // First only singles and masters of this calendar are loaded. Ids this query does not yield
    // are then loaded by id alone.
    LoadMissing(ids, QString("select %1 from %2 where %3 and Calendar=%4 and (idParent is null or "
                             "idParent=0 or idParent=idTask)")
                         .arg(FLoadFields, FLoadTable, FSelectStr)
                         .arg(idCalendar));
    QStringList rest;
    for (int64_t id : ids)
        if (!FindItem(id)) rest << QString::number(id);
    if (!rest.isEmpty()) {
        Load(rest.join(','));  // fills in the categories
    } else if (Count() != before) {
        LoadCategories();
    }
}

void TTaskList::DeleteAppointment(TTask* task, bool wholeSeries, bool toTrash, bool inTransaction) {
    DeleteAppointment(task, wholeSeries ? dsSeries : dsThis, toTrash, inTransaction);
}

void TTaskList::DeleteAppointment(TTask* task, TDeleteScope scope, bool toTrash,
                                  bool inTransaction) {
    if (!task || task->ReadOnly()) return;
    const int64_t id = task->idItem();
    const int64_t idParent = task->idParent();
    const TDateTime start = task->StartTime();
    const bool isMaster = task->IsMaster();
    const bool isOccurrence = task->IsOccurrence();
    // Series scopes apply only to items with a parent; a single appointment is deleted alone
    // whatever the scope.
    const bool bySeries = idParent != 0 && scope != dsThis;

    // The appointments the deletion takes, as far as they are loaded.
    std::vector<TTask*> taken;
    if (bySeries) {
        for (int i = 0; i < Count(); ++i)
            if (Get(i)->idParent() == idParent &&
                (scope == dsSeries || Get(i)->StartTime() >= start))
                taken.push_back(Get(i));
    } else {
        taken.push_back(task);
    }
    // Memory side: a series cancels and deletes its master, or the task when the master is not
    // loaded. This-and-later deletes each taken occurrence but cancels only the one starting at
    // the chosen start.
    if (scope == dsSeries && idParent != 0) {
        if (TTask* master = FindTask(idParent)) {
            master->DoCancel();
            master->DoDelete();
        } else {
            task->DoCancel();
            task->DoDelete();
        }
    } else if (scope == dsThisAndLater && isOccurrence) {
        for (TTask* t : taken) {
            if (t->StartTime() == start) t->DoCancel();
            t->DoDelete();
        }
    } else {
        task->DoCancel();
        task->DoDelete();
    }

    if (!inTransaction) FDB->StartTransaction(1);
    int64_t newMaster = 0;
    if (isMaster && scope == dsThis) {
        // The series lives on from its earliest live occurrence.
        FDB->CommitTransaction(1);
        FDB->StartTransaction(1);
        TSQL* sql = FDB->PrepareWriteSQL(
            1,
            "select first 1 idTask from TaskEditView where idParent=:P0 and Status=0 and "
            "idTask<>idParent order by StartTime");
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
        {
            TResultSetGuard rows(*sql);
            if (!sql->Eof()) newMaster = sql->Field(0).AsInt64();
        }
        // Example: master 10 with occurrences 11 (Mon) and 12 (Tue). 11 is chosen, rows 10, 11 and
        // 12 point to 11, and 11's own rule row is removed. Rule 10 moves to 11, and the
        // statements below then remove row 10.
        if (newMaster != 0) {
            sql = FDB->PrepareWriteSQL(1,
                                       "update TaskEditView set idParent=:P0,LastChanged="
                                       "current_timestamp where idParent=:P1");
            sql->Param(0).SetInt64(newMaster);
            sql->Param(1).SetInt64(id);
            sql->ExecQuery();
            FDB->ExecWriteSQL(1, "delete from RepeatInfo where idTask=:P0", newMaster, true);
            sql = FDB->PrepareWriteSQL(1, "update RepeatInfo set idTask=:P0 where idTask=:P1");
            sql->Param(0).SetInt64(newMaster);
            sql->Param(1).SetInt64(id);
            sql->ExecQuery();
        }
    }
    // Trashing sets Status=1, which the normal list's filter excludes.
    const QString head = toTrash ? "update TaskEditView set Status=1,Deleted=current_timestamp"
                                 : "delete from TaskEditView";
    if (scope == dsSeries && idParent != 0) {
        FDB->ExecWriteSQL(1, head + " where idParent=:P0", idParent, true);
    } else if (scope == dsThisAndLater && idParent != 0) {
        TSQL* sql = FDB->PrepareWriteSQL(1, head + " where idParent=:P0 and StartTime>=:P1");
        sql->Param(0).SetInt64(idParent);
        sql->Param(1).SetDateTime(start);
        sql->ExecQuery();
    } else {
        FDB->ExecWriteSQL(1, head + " where idTask=:P0", id, true);
    }
    // Deleting part of a series stamps the master.
    if (isOccurrence && scope != dsSeries) TouchItem(*FDB, idParent, true);
    if (!inTransaction) FDB->CommitTransaction(1);

    for (TTask* t : taken) Extract(t);  // frees them
    // In-memory rows are repointed to match the idParent update.
    if (newMaster != 0)
        for (int i = 0; i < Count(); ++i)
            if (Get(i)->idParent() == id) Get(i)->FidParent = newMaster;
}

void TTaskList::DeleteSeries(const std::vector<int64_t>& masters, bool toTrash,
                             bool inTransaction) {
    // Each statement takes at most kIdsPerQuery masters, e.g. 2,300 masters give 3 statements.
    // Rows are chosen by idParent, and the list in memory is not touched.
    if (masters.empty()) return;
    const QString head = toTrash ? "update TaskEditView set Status=1,Deleted=current_timestamp"
                                 : "delete from TaskEditView";
    if (!inTransaction) FDB->StartTransaction(1);
    for (size_t first = 0; first < masters.size(); first += kIdsPerQuery) {
        QStringList ids;
        for (size_t i = first; i < std::min(masters.size(), first + kIdsPerQuery); ++i)
            ids << QString::number(masters[i]);
        FDB->ExecWriteSQL(1, head + " where idParent in(" + ids.join(',') + ")", true);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

void TTaskList::DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction, TSQL*) {
    // The prepared statement is ignored; each item is deleted alone with dsThis.
    DeleteAppointment(static_cast<TTask*>(item), dsThis, toTrash, inTransaction);
}

void TTaskList::DeleteItems(const QString& ids, bool toTrash, bool inTransaction) {
    // All ids share one transaction; ids not in the list are skipped.
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    if (!inTransaction) FDB->StartTransaction(1);
    for (int64_t id : list)
        if (TTask* task = FindTask(id)) DeleteAppointment(task, dsThis, toTrash, true);
    if (!inTransaction) FDB->CommitTransaction(1);
}

void TTaskList::Store(bool inTransaction, bool showStatus) {
    if (IsEmpty()) return;
    // Each item stores itself only if changed, all in one transaction. Progress runs from 0 to
    // count-1, so a single item reports (0, 0).
    if (showStatus) SetStatusText(GetText(1002));
    if (!inTransaction) FDB->StartTransaction(1);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store(true);
        if (showStatus) SetProgress(i, count - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}

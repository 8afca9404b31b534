#include "ToDoConversion.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Category.h"
#include "DB.h"
#include "EntryIDs.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPIProps.h"
#include "MAPITime.h"
#include "MsgStore.h"
#include "PropReaders.h"
#include "RecurrencePattern.h"
#include "TextTags.h"
#include "ToDo.h"
#include "mapi/MapiPtr.h"

namespace {

constexpr int kSensitivityNormal = 0;
constexpr int kSensitivityPrivate = 2;
// npTaskStatus: 0 not started, 1 in progress, 2 complete, 3 waiting on
// someone else, 4 deferred.
constexpr int kStatusNotStarted = 0;
constexpr int kStatusInProgress = 1;
constexpr int kStatusComplete = 2;
// npTaskState of a task nobody assigned (1), npTaskOwnership of a new one
// (0: not assigned).
constexpr int kTaskStateNotAssigned = 1;
constexpr int kOwnershipNew = 0;
// The largest recurrence value read; a task pattern is 94 bytes, so
// anything near this is no pattern we can keep.
constexpr qsizetype kMaxRecurrenceBytes = 1024 * 1024;

// The task column set, read in one GetProps.
enum : int {
    cpStart,
    cpDue,
    cpSubject,
    cpBody,
    cpImportance,
    cpPercent,
    cpReminderSet,
    cpReminderTime,
    cpPlaySound,
    cpSoundFile,
    cpPrivate,
    cpCategories,
    cpRecurring,
    cpRecurrence,
    cpDeadOccurrence,
    kColumnCount,
};

constexpr std::array<TItemColumn, kColumnCount> kColumns = {{
    {0, npTaskStartDate},
    {0, npTaskDueDate},
    {PR_SUBJECT_W, TNamedProperty(0)},
    {PR_BODY_W, TNamedProperty(0)},
    {kImportanceTag, TNamedProperty(0)},
    {0, npTaskPercentCompl},
    {0, npReminderSet},
    {0, npReminderTime},
    {0, npReminderPlaySound},
    {0, npReminderSoundFile},
    {0, npPrivate},
    {0, npCategories},
    {0, npTaskIsRecurring},
    {0, npTaskRecurrenceState},
    {0, npTaskRecurrCreated},
}};

class TColumnValues : public TItemColumns<kColumnCount> {
public:
    TColumnValues(TMsgStore& store, IMessage* message) : TItemColumns(store, message, kColumns) {}
};

// A task date: the calendar date of the stored UTC value, no zone shift.
TDateTime TaskDateOf(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_SYSTIME) return 0;
    const TDateTime date = DateOf(FileTimeToDateTime(value.Value.ft));
    return date > 0 ? date : 0;
}

int PriorityOfImportance(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_LONG) return 0;
    // Values outside low..high are held to the nearest.
    const int importance = std::clamp(int(value.Value.l), kImportanceLow, kImportanceHigh);
    const int priority = importance - 1;
    return priority == 1 ? 2 : priority;
}

// Completion (0-100) of the percent complete; a percent outside 0..1 is held
// to the nearest end. A task without a percent counts as complete when its
// complete flag or status says so, else as not started.
int CompletionOf(const SPropValue& percent, bool completeFlag, const SPropValue& status) {
    if (PROP_TYPE(percent.ulPropTag) == PT_DOUBLE && std::isfinite(percent.Value.dbl))
        return int(std::lround(std::clamp(percent.Value.dbl, 0.0, 1.0) * 100));
    const bool statusComplete =
        PROP_TYPE(status.ulPropTag) == PT_LONG && status.Value.l == kStatusComplete;
    return completeFlag || statusComplete ? 100 : 0;
}

// The first category name that is not blank.
QString FirstCategory(const SPropValue& value) {
    QStringList names;
    PropToStrings(value, names);
    for (const QString& name : names)
        if (!name.trimmed().isEmpty()) return name.trimmed();
    return {};
}

// The PIM rule a pattern gives for a series starting at `start`, as one
// text of the fields that travel: equal texts are equal rules. Empty when
// the pattern does not read.
QString RuleText(const QByteArray& value, TDateTime start) {
    TRecurrencePattern pattern;
    if (!BlobToPattern(value, pattern)) return {};
    TRepeatInfo rule(nullptr, nullptr);
    rule.SetStartDate(start != 0 ? start : DateOf(pattern.Start));
    PatternToRepeatInfo(pattern, rule);
    QStringList parts{QString::number(rule.RepeatType()), QString::number(rule.Number())};
    switch (rule.RepeatType()) {
        case rtWeekly:
            parts << QString::number(rule.WeekMask());
            break;
        case rtMonthly1:
            parts << QString::number(rule.Day());
            break;
        case rtMonthly2:
            parts << QString::number(rule.WeekNumber()) << QString::number(rule.WeekDay());
            break;
        case rtYearly1:
            parts << QString::number(rule.Month()) << QString::number(rule.Day());
            break;
        case rtYearly2:
            parts << QString::number(rule.Month()) << QString::number(rule.WeekNumber())
                  << QString::number(rule.WeekDay());
            break;
        default:
            break;
    }
    parts << QString::number(rule.RepeatEndType());
    if (rule.RepeatEndType() == retOccurrence) parts << QString::number(rule.OccurCount());
    if (rule.RepeatEndType() == retDate) parts << QString::number(rule.EndDate());
    return parts.join(QLatin1Char(','));
}

// The pattern a repeating to-do is written as: it starts on the start date,
// or without one on the due date. False for a to-do that does not repeat or
// has neither date. The to-do's own rule is left as it is.
bool ToDoPattern(TToDo& toDo, TRecurrencePattern& pattern) {
    if (!toDo.IsRepeating()) return false;
    const TDateTime start = toDo.StartTime() != 0 ? DateOf(toDo.StartTime()) : toDo.DueDate();
    if (start <= 0) return false;
    TRepeatInfo rule(nullptr, nullptr);
    rule.Assign(toDo.RepeatInfo());
    if (rule.StartDate() == 0) return false;
    rule.SetStartDate(start);
    pattern = RepeatInfoToPattern(rule, start, rule.EndDate(), 0);
    return true;
}

// What travels of one to-do, in the PIM side's terms, from either side.
struct TToDoValues {
    TDateTime Start = 0, Due = 0;
    QString Title, Text;
    int Importance = kImportanceNormal;
    int Completion = 0;
    bool ReminderSet = false;
    TDateTime ReminderTime = 0;
    bool PlaySound = false;
    QString SoundFile;
    bool Private = false;
    QString Category;
    QString Rule;  // RuleText; empty for a to-do that does not repeat
};

TToDoValues ValuesOfToDo(TToDo& toDo) {
    TToDoValues values;
    values.Start = DateOf(toDo.StartTime());
    values.Due = toDo.DueDate() != 0 ? DateOf(toDo.DueDate()) : 0;
    if (values.Start != 0 && values.Due != 0 && values.Due < values.Start)
        values.Due = values.Start;
    values.Title = toDo.Title();
    values.Text = toDo.Text();
    values.Importance = ImportanceOfPriority(toDo.Priority());
    values.Completion = std::max(0, int(toDo.Completion()));
    const TReminder& reminder = toDo.Reminder();
    values.ReminderSet = reminder.Time() != 0;
    values.ReminderTime = reminder.Time();
    values.PlaySound = reminder.SoundType() != 0;
    values.SoundFile = reminder.SoundFile();
    values.Private = toDo.Status() == isPrivate;
    if (toDo.Category().idCategory() != 0) values.Category = toDo.Category().Name();
    TRecurrencePattern pattern;
    if (ToDoPattern(toDo, pattern)) values.Rule = RuleText(PatternToBlob(pattern), 0);
    return values;
}

TToDoValues ValuesOfMessage(TMsgStore& store, const TColumnValues& props) {
    TToDoValues values;
    values.Start = TaskDateOf(props[cpStart]);
    values.Due = TaskDateOf(props[cpDue]);
    if (values.Start != 0 && values.Due != 0 && values.Due < values.Start)
        values.Due = values.Start;
    values.Title = BlankControls(PropToString(props[cpSubject]));
    values.Text = PropToText(props[cpBody], props.Message(), PR_BODY_W);
    values.Importance = ImportanceOfPriority(PriorityOfImportance(props[cpImportance]));
    // The status and complete flag only count for a task without a percent.
    SizedSPropTagArray<2> tags{
        2, {NamedTagOrNull(store, npTaskComplete), NamedTagOrNull(store, npTaskStatus)}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> extra;
    CheckMAPIError(props.Message()->GetProps(tags.Ptr(), 0, &count, extra.Put()), props.Message());
    const SPropValue absent = {PROP_TAG(PT_NULL, 0), 0, {}};
    values.Completion =
        count == 2 ? CompletionOf(props[cpPercent], PropToBoolean(extra.Get()[0]), extra.Get()[1])
                   : CompletionOf(props[cpPercent], false, absent);
    values.ReminderSet = PropToBoolean(props[cpReminderSet]);
    if (values.ReminderSet) values.ReminderTime = PropToDateTime(props[cpReminderTime]);
    values.PlaySound = PropToBoolean(props[cpPlaySound]);
    values.SoundFile = PropToString(props[cpSoundFile]);
    values.Private = PropToBoolean(props[cpPrivate]);
    values.Category = FirstCategory(props[cpCategories]);
    if (PropToBoolean(props[cpRecurring]) && !PropToBoolean(props[cpDeadOccurrence]))
        values.Rule = RuleText(BinaryOf(props[cpRecurrence], props.Message(),
                                        props.Tag(cpRecurrence), kMaxRecurrenceBytes),
                               0);
    return values;
}

QString ContentOf(const TToDoValues& values) {
    const auto seconds = [](TDateTime time) {
        return QString::number(qint64(std::llround(time * 86400)));
    };
    // A short body reads back without its last line break: one written
    // with it changes nothing.
    QString text = values.Text;
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    QStringList parts{seconds(values.Start),
                      seconds(values.Due),
                      values.Title,
                      text,
                      QString::number(values.Importance),
                      QString::number(values.Completion),
                      values.ReminderSet ? seconds(values.ReminderTime) : QString(),
                      values.PlaySound ? QStringLiteral("S") : QStringLiteral("-"),
                      values.SoundFile,
                      values.Private ? QStringLiteral("P") : QStringLiteral("-"),
                      values.Category,
                      values.Rule};
    return parts.join(QChar(0x1E));
}

class TNamedWriter {
public:
    TNamedWriter(TMAPIProps& props, TMsgStore& store) : FProps(props), FStore(store) {}
    template <class T>
    void Set(TNamedProperty named, const T& value) {
        if (const ULONG tag = FStore.GetPropertyID(named)) FProps.SetProp(tag, value);
    }
    void SetBytes(TNamedProperty named, const QByteArray& value) {
        if (const ULONG tag = FStore.GetPropertyID(named))
            FProps.SetProp(tag, value.constData(), ULONG(value.size()));
    }
    // Stored as it is: task dates are midnight UTC of their day.
    void SetUTC(TNamedProperty named, TDateTime value) {
        if (const ULONG tag = FStore.GetPropertyID(named)) FProps.SetDateTimeProp(tag, value);
    }
    void Delete(TNamedProperty named) {
        if (const ULONG tag = FStore.GetPropertyID(named)) FProps.DeleteProp(tag);
    }

private:
    TMAPIProps& FProps;
    TMsgStore& FStore;
};

// What an existing Outlook task holds that the writer keeps when it still
// fits: its recurrence value, whether it was complete and when, and its
// plain body.
struct TStoredTask {
    bool Recurring = false;
    QByteArray Value;
    bool Complete = false;
    TDateTime DateCompleted = 0;
    QString Body;
};

TStoredTask StoredTask(TMsgStore& store, IMessage* message) {
    const ULONG valueTag = NamedTagOrNull(store, npTaskRecurrenceState);
    SizedSPropTagArray<5> tags{
        5,
        {NamedTagOrNull(store, npTaskIsRecurring), valueTag, NamedTagOrNull(store, npTaskComplete),
         NamedTagOrNull(store, npTaskDateCompleted), PR_BODY_W}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message);
    TStoredTask stored;
    if (count != 5) return stored;
    const SPropValue* props = values.Get();
    stored.Recurring = PropToBoolean(props[0]);
    stored.Value = BinaryOf(props[1], message, valueTag, kMaxRecurrenceBytes);
    stored.Complete = PropToBoolean(props[2]);
    stored.DateCompleted = TaskDateOf(props[3]);
    stored.Body = PropToText(props[4], message, PR_BODY_W);
    return stored;
}

bool SameBody(QString a, QString b) {
    if (a.endsWith(QLatin1String("\r\n"))) a.chop(2);
    if (b.endsWith(QLatin1String("\r\n"))) b.chop(2);
    return a == b;
}

// The date completed a task shows: kept from before while it stays
// complete, today's date when it becomes complete.
TDateTime DateCompleted(const TStoredTask& stored) {
    if (stored.Complete && stored.DateCompleted != 0) return stored.DateCompleted;
    return DateOf(Now());
}

void ReadRecurrence(const TColumnValues& props, TToDo& toDo) {
    TDB* db = toDo.DB();
    const bool inTransaction = db && db->InTransaction(1);
    const bool stored = toDo.IsStored();
    // A task that no longer repeats, or the finished occurrence Outlook
    // leaves behind a repeating one, has no rule on the PIM side.
    if (!PropToBoolean(props[cpRecurring]) || PropToBoolean(props[cpDeadOccurrence])) {
        if (stored && toDo.IsRepeating())
            toDo.RepeatInfo().Delete(inTransaction);
        else if (toDo.LoadedRepeatInfo())
            toDo.LoadedRepeatInfo()->SetStartDate(0);
        return;
    }
    TRecurrencePattern pattern;
    const QByteArray value = BinaryOf(props[cpRecurrence], props.Message(), props.Tag(cpRecurrence),
                                      kMaxRecurrenceBytes);
    // A value that does not read as a pattern tells nothing: the PIM rule
    // stays as it is.
    if (!BlobToPattern(value, pattern)) return;
    TToDoRepeatInfo& rule = toDo.RepeatInfo();
    // A new rule starts with the to-do (or its pattern); an existing one
    // keeps its start.
    if (rule.StartDate() == 0) {
        TDateTime start = DateOf(toDo.StartTime());
        if (start <= 0) start = toDo.DueDate();
        if (start <= 0) start = DateOf(pattern.Start);
        if (start <= 0) return;
        rule.SetStartDate(start);
    }
    PatternToRepeatInfo(pattern, rule);
    if (stored) rule.Store(inTransaction);
}

}  // namespace

void ReadToDo(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TToDo& toDo,
              TCategoryList& categories) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const TColumnValues props(store, message.Get());
    const TToDoValues values = ValuesOfMessage(store, props);

    toDo.SetStartTime(values.Start);
    toDo.SetDueDate(values.Due);
    toDo.SetTitle(PropToString(props[cpSubject]));
    toDo.SetText(values.Text);
    toDo.SetPriority(PriorityOfImportance(props[cpImportance]));
    toDo.SetCompletion(values.Completion);

    // A reminder in the past, or one Outlook no longer shows, leaves the PIM
    // reminder alone.
    if (values.ReminderSet && values.ReminderTime > Today()) {
        TReminder& reminder = toDo.Reminder();
        reminder.SetTime(values.ReminderTime);
        // The file name as Outlook holds it, so that a name outside the
        // system code page reads back the same.
        if (values.PlaySound && !values.SoundFile.isEmpty()) {
            reminder.SetSoundType(2);
            reminder.SetSoundFile(values.SoundFile);
        } else if (!values.PlaySound) {
            reminder.SetSoundType(0);
        }
    }

    if (values.Private)
        toDo.SetStatus(isPrivate);
    else if (toDo.Status() == isPrivate)
        toDo.SetStatus(isPublic);

    const int32_t idCategory = categories.FindCategory(values.Category, true);
    if (idCategory != 0)
        toDo.Category().Assign(categories.FindCategory(idCategory), false);
    else
        toDo.Category().SetidCategory(0);

    ReadRecurrence(props, toDo);
}

QString WriteToDo(TToDo& toDo, TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message;
    const bool isNew = entryID.isEmpty();
    if (!isNew)
        message = OpenMessage(folder, entryID);
    else
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
    const TStoredTask stored = isNew ? TStoredTask{} : StoredTask(store, message.Get());
    const TToDoValues values = ValuesOfToDo(toDo);
    {
        TMAPIProps props(message.Get());
        TNamedWriter named(props, store);
        // A custom task form and the assignment state the user set in
        // Outlook stay: they are written on new items only.
        if (isNew) {
            props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Task"));
            named.Set(npTaskState, kTaskStateNotAssigned);
            named.Set(npTaskOwnership, kOwnershipNew);
            // Outlook sorts its to-do bar by this moment.
            named.Set(npToDoOrdinalDate, Now());
        }
        named.SetUTC(npTaskStartDate, values.Start);
        named.SetUTC(npTaskDueDate, values.Due);
        named.SetUTC(npCommonStart, values.Start);
        named.SetUTC(npCommonEnd, values.Due);

        props.SetProp(PR_SUBJECT_W, values.Title);
        props.SetProp(PR_BODY_W, values.Text);
        // A formatted body that Outlook would show instead of the new text
        // goes with the old text; an unchanged text keeps its formatting.
        if (!isNew && !SameBody(stored.Body, values.Text)) {
            props.DeleteProp(PR_RTF_COMPRESSED);
            props.DeleteProp(PR_HTML);
        }
        props.SetProp(kImportanceTag, values.Importance);

        const int completion = values.Completion;
        const bool complete = completion == 100;
        named.Set(npTaskStatus, completion <= 0    ? kStatusNotStarted
                                : completion < 100 ? kStatusInProgress
                                                   : kStatusComplete);
        // 0 deletes the percent.
        named.Set(npTaskPercentCompl, double(completion) / 100);
        named.Set(npTaskComplete, complete);
        if (complete)
            named.SetUTC(npTaskDateCompleted, DateCompleted(stored));
        else
            named.Delete(npTaskDateCompleted);

        named.Set(npReminderSet, values.ReminderSet);
        named.Set(npReminderTime, values.ReminderTime);
        named.Set(npReminderSignalTime, values.ReminderTime);
        named.Set(npReminderPlaySound, values.PlaySound);
        named.Set(npReminderSoundFile, values.SoundFile);

        named.Set(npPrivate, values.Private);
        props.SetProp(PR_SENSITIVITY, values.Private ? kSensitivityPrivate : kSensitivityNormal);
        named.Set(npCategories,
                  values.Category.isEmpty() ? QStringList() : QStringList{values.Category});

        TRecurrencePattern pattern;
        if (ToDoPattern(toDo, pattern)) {
            named.Set(npTaskIsRecurring, true);
            // An unchanged rule keeps the value Outlook stored.
            if (!(stored.Recurring && SamePattern(stored.Value, pattern)))
                named.SetBytes(npTaskRecurrenceState, PatternToBlob(pattern));
            named.Set(npTaskRecurrCreated, false);
        } else {
            named.Set(npTaskIsRecurring, false);
            named.Delete(npTaskRecurrenceState);
        }

        SetOrvaLink(props, store, toDo);
        props.Save();
    }
    if (!isNew) return EntryIDToHex(static_cast<ULONG>(entryID.size()), entryID.constData());
    return SavedEntryIDStr(message.Get(), folder);
}

TToDoPairing ReadToDoPairing(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const std::array<ULONG, 2> linkTags = OrvaLinkTags(store);
    SizedSPropTagArray<5> tags{
        5,
        {NamedTagOrNull(store, npTaskStartDate), NamedTagOrNull(store, npTaskDueDate), PR_SUBJECT_W,
         linkTags[0], linkTags[1]}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    TToDoPairing pairing;
    if (count != 5) return pairing;
    const SPropValue* props = values.Get();
    pairing.StartTime = TaskDateOf(props[0]);
    pairing.DueDate = TaskDateOf(props[1]);
    pairing.Title = BlankControls(PropToString(props[2]));
    pairing.Link = OrvaLinkOf(props + 3);
    return pairing;
}

QString ToDoContent(TToDo& toDo) {
    return ContentOf(ValuesOfToDo(toDo));
}

QString OutlookToDoContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const TColumnValues props(store, message.Get());
    return ContentOf(ValuesOfMessage(store, props));
}

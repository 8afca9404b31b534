#include "AppointmentConversion.h"

#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "Category.h"
#include "DB.h"
#include "EntryIDs.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPIProps.h"
#include "MAPITables.h"
#include "MAPITime.h"
#include "MsgStore.h"
#include "PropReaders.h"
#include "RecurrencePattern.h"
#include "Task.h"
#include "TextTags.h"
#include "TimeZoneDefinition.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

namespace {

constexpr ULONG kStartDateTag = 0x00600040;  // PR_START_DATE (UTC)
constexpr ULONG kEndDateTag = 0x00610040;    // PR_END_DATE (UTC)

constexpr int kSensitivityNormal = 0;
constexpr int kSensitivityPrivate = 2;
// npAppBusyStatus of a new appointment: busy.
constexpr int kBusyStatusBusy = 2;
// The largest recurrence value read: one with thousands of changed
// occurrences stays far below; anything larger is no pattern we can keep.
constexpr qsizetype kMaxRecurrenceBytes = 16 * 1024 * 1024;

// The appointment column set, read in one GetProps.
enum : int {
    cpAllDay,
    cpStart,
    cpEnd,
    cpSubject,
    cpBody,
    cpImportance,
    cpReminderSet,
    cpMinBefore,
    cpPlaySound,
    cpSoundFile,
    cpRecurring,
    cpRecurrence,
    cpPrivate,
    cpLocation,
    cpCategories,
    kColumnCount,
};

constexpr std::array<TItemColumn, kColumnCount> kColumns = {{
    {0, npAppAllDayEvent},
    {0, npAppointmentStart},
    {0, npAppointmentEnd},
    {PR_SUBJECT_W, TNamedProperty(0)},
    {PR_BODY_W, TNamedProperty(0)},
    {kImportanceTag, TNamedProperty(0)},
    {0, npReminderSet},
    {0, npReminderMinBefore},
    {0, npReminderPlaySound},
    {0, npReminderSoundFile},
    {0, npAppIsRecurring},
    {0, npAppRecurrenceState},
    {0, npPrivate},
    {0, npAppLocation},
    {0, npCategories},
}};

class TColumnValues : public TItemColumns<kColumnCount> {
public:
    TColumnValues(TMsgStore& store, IMessage* message) : TItemColumns(store, message, kColumns) {}
};

int ValueAsInt(const SPropValue& value, int absent) {
    return PROP_TYPE(value.ulPropTag) == PT_LONG ? int(value.Value.l) : absent;
}

int PriorityOfImportance(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_LONG) return 0;
    const int priority = int(value.Value.l) - 1;
    return priority == 1 ? 2 : priority;
}

// Whole minutes of a span of days, halves to even.
int Minutes(TDateTime days) {
    return int(std::nearbyint(days * 1440));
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
    rule.SetStartDate(start);
    PatternToRepeatInfo(pattern, rule);
    QStringList parts{QString::number(rule.RepeatType()), QString::number(rule.Number()),
                      QString::number(rule.StartDate())};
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

// The pattern the PIM series of `task` is written as; false for an
// appointment that is no series (or a master whose rule has no start).
bool SeriesPattern(TTask& task, TRecurrencePattern& pattern) {
    if (!task.IsMaster()) return false;
    TTaskRepeatInfo& rule = task.RepeatInfo();
    if (rule.StartDate() == 0) return false;
    const TDateTime start = rule.StartDate() + TimeOf(task.StartTime());
    const TDateTime end = rule.EndDate() + TimeOf(task.EndTime());
    pattern = RepeatInfoToPattern(rule, start, end, task.EndTime() - task.StartTime());
    return true;
}

// What travels of one appointment, in the PIM side's terms, from either
// side.
struct TAppointmentValues {
    bool AllDay = false;
    TDateTime Start = 0, End = 0;
    QString Title, Text, Location;
    int Importance = kImportanceNormal;
    bool ReminderSet = false;
    int MinutesBefore = 0;
    bool PlaySound = false;
    QString SoundFile;
    bool Private = false;
    QString Category;
    QString Rule;  // RuleText; empty for a single appointment
};

// Start and end as the PIM appointment keeps them: an all-day one from
// midnight to a later midnight, an end never before the start.
void NormaliseTimes(TAppointmentValues& values) {
    if (values.AllDay) {
        values.Start = DateOf(values.Start);
        values.End = std::max(DateOf(values.End), values.Start + 1);
    } else if (values.End < values.Start) {
        values.End = values.Start;
    }
}

TAppointmentValues ValuesOfTask(TTask& task) {
    TAppointmentValues values;
    values.AllDay = task.AllDay();
    values.Start = task.StartTime();
    values.End = task.EndTime();
    values.Title = task.Title();
    values.Text = task.Text();
    values.Location = task.Location();
    values.Importance = ImportanceOfPriority(task.Priority());
    const TReminder& reminder = task.Reminder();
    values.ReminderSet = reminder.Time() != 0;
    if (values.ReminderSet) values.MinutesBefore = Minutes(task.StartTime() - reminder.Time());
    values.PlaySound = reminder.SoundType() != 0;
    values.SoundFile = reminder.SoundFile();
    values.Private = task.Status() == isPrivate;
    if (task.Category().idCategory() != 0) values.Category = task.Category().Name();
    TRecurrencePattern pattern;
    if (SeriesPattern(task, pattern))
        values.Rule = RuleText(PatternToBlob(pattern), task.RepeatInfo().StartDate());
    return values;
}

TAppointmentValues ValuesOfMessage(const TColumnValues& props) {
    TAppointmentValues values;
    values.AllDay = PropToBoolean(props[cpAllDay]);
    values.Start = PropToDateTime(props[cpStart]);
    values.End = PropToDateTime(props[cpEnd]);
    NormaliseTimes(values);
    values.Title = BlankControls(PropToString(props[cpSubject]));
    values.Text = PropToText(props[cpBody], props.Message(), PR_BODY_W);
    values.Location = BlankControls(PropToString(props[cpLocation]));
    values.Importance = ImportanceOfPriority(PriorityOfImportance(props[cpImportance]));
    values.ReminderSet = PropToBoolean(props[cpReminderSet]);
    if (values.ReminderSet) values.MinutesBefore = ValueAsInt(props[cpMinBefore], 0);
    values.PlaySound = PropToBoolean(props[cpPlaySound]);
    values.SoundFile = PropToString(props[cpSoundFile]);
    values.Private = PropToBoolean(props[cpPrivate]);
    values.Category = FirstCategory(props[cpCategories]);
    if (PropToBoolean(props[cpRecurring]))
        values.Rule = RuleText(BinaryOf(props[cpRecurrence], props.Message(),
                                        props.Tag(cpRecurrence), kMaxRecurrenceBytes),
                               values.Start);
    return values;
}

QString ContentOf(const TAppointmentValues& values) {
    const auto seconds = [](TDateTime time) {
        return QString::number(qint64(std::llround(time * 86400)));
    };
    // A short body reads back without its last line break: one written
    // with it changes nothing.
    QString text = values.Text;
    if (text.endsWith(QLatin1String("\r\n"))) text.chop(2);
    QStringList parts{values.AllDay ? QStringLiteral("A") : QStringLiteral("-"),
                      seconds(values.Start),
                      seconds(values.End),
                      values.Title,
                      text,
                      values.Location,
                      QString::number(values.Importance),
                      values.ReminderSet ? QString::number(values.MinutesBefore) : QString(),
                      values.PlaySound ? QStringLiteral("S") : QStringLiteral("-"),
                      values.SoundFile,
                      values.Private ? QStringLiteral("P") : QStringLiteral("-"),
                      values.Category,
                      values.Rule};
    return parts.join(QChar(0x1E));
}

// A new global object id: the fixed 16-byte head, no instance date (4 zero
// bytes), the creation time (FILETIME), 8 reserved zero bytes, then the
// length (32-bit) and 16 random bytes that make the id unique.
QByteArray NewGlobalObjectID() {
    static const unsigned char kHead[16] = {0x04, 0x00, 0x00, 0x00, 0x82, 0x00, 0xE0, 0x00,
                                            0x74, 0xC5, 0xB7, 0x10, 0x1A, 0x82, 0xE0, 0x08};
    QByteArray id(reinterpret_cast<const char*>(kHead), sizeof kHead);
    id.append(4, '\0');
    const FILETIME created = DateTimeToFileTime(ShiftToUTC(Now()));
    const uint64_t ticks = (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    for (int i = 0; i < 8; ++i) id.append(char((ticks >> (8 * i)) & 0xFF));
    id.append(8, '\0');
    constexpr uint32_t kDataSize = 16;
    for (int i = 0; i < 4; ++i) id.append(char((kDataSize >> (8 * i)) & 0xFF));
    for (uint32_t i = 0; i < kDataSize / 4; ++i) {
        const uint32_t random = QRandomGenerator::system()->generate();
        id.append(reinterpret_cast<const char*>(&random), 4);
    }
    return id;
}

// npAppRecurrenceType of a pattern kind.
int RecurrenceTypeOf(uint8_t kind) {
    switch (kind) {
        case pkDaily:
            return 1;
        case pkWeekly:
            return 2;
        case pkMonthlyDay:
        case pkMonthlyNth:
            return 3;
        default:
            return 4;
    }
}

// Outlook's "no end" of a series' span: 4500-08-31 23:59, stored as it is.
TDateTime NoEndClip() {
    return EncodeDateTime(4500, 8, 31, 23, 59, 0);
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

// What an existing Outlook appointment holds of its recurrence, and its
// plain body.
struct TStoredRecurrence {
    bool Recurring = false;
    QByteArray Value;
    QString Body;
};

TStoredRecurrence StoredRecurrence(TMsgStore& store, IMessage* message) {
    const ULONG valueTag = NamedTagOrNull(store, npAppRecurrenceState);
    SizedSPropTagArray<3> tags{3, {NamedTagOrNull(store, npAppIsRecurring), valueTag, PR_BODY_W}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message);
    TStoredRecurrence stored;
    if (count != 3) return stored;
    stored.Recurring = PropToBoolean(values.Get()[0]);
    stored.Value = BinaryOf(values.Get()[1], message, valueTag, kMaxRecurrenceBytes);
    stored.Body = PropToText(values.Get()[2], message, PR_BODY_W);
    return stored;
}

// Equal bodies but for one last line break, which a short body loses on
// reading.
bool SameBody(QString a, QString b) {
    if (a.endsWith(QLatin1String("\r\n"))) a.chop(2);
    if (b.endsWith(QLatin1String("\r\n"))) b.chop(2);
    return a == b;
}

// Which changed occurrences, kept in attachments, the written value still
// knows: with Prune, only those whose original day is among KeptDays.
struct TKeptExceptions {
    bool Prune = false;
    std::vector<TDateTime> KeptDays;  // local midnight
};

// The recurrence of the Outlook appointment after writing `task`: a PIM
// series keeps an unchanged stored value as it is (with the occurrences
// deleted or changed in Outlook); a changed rule keeps the exceptions that
// still fall on an occurrence. A single appointment has no recurrence left.
TKeptExceptions WriteRecurrence(TNamedWriter& named, TTask& task, const TStoredRecurrence& stored) {
    TRecurrencePattern pattern;
    if (!SeriesPattern(task, pattern)) {
        named.Set(npAppIsRecurring, false);
        for (TNamedProperty property :
             {npAppRecurrenceState, npAppRecurrenceType, npAppTimeZoneStruct,
              npAppTimeZoneDescription, npAppTimeZoneDefRecur})
            named.Delete(property);
        named.Set(npAppClipStart, task.StartTime());
        named.Set(npAppClipEnd, task.EndTime());
        // Changed occurrences of a former series go with it.
        return {stored.Recurring || !stored.Value.isEmpty(), {}};
    }
    named.Set(npAppIsRecurring, true);
    named.Set(npAppRecurrenceType, RecurrenceTypeOf(pattern.Kind));
    TTaskRepeatInfo& rule = task.RepeatInfo();
    named.Set(npAppClipStart, rule.StartDate());
    if (pattern.EndKind == peNever)
        named.SetUTC(npAppClipEnd, NoEndClip());
    else
        named.Set(npAppClipEnd, rule.EndDate());

    TRecurrencePattern old;
    const bool hadPattern = stored.Recurring && BlobToPattern(stored.Value, old);
    if (hadPattern && SamePattern(stored.Value, pattern)) return {};
    TKeptExceptions kept;
    QByteArray value = PatternToBlob(pattern);
    if (hadPattern) {
        value = MergePatternExceptions(stored.Value, pattern);
        TPatternExceptions exceptions;
        TRecurrencePattern merged;
        // The deleted list holds the original day of every changed one too.
        if (BlobToPattern(value, merged, &exceptions)) kept = {true, exceptions.Deleted};
    }
    named.SetBytes(npAppRecurrenceState, value);
    // A new or changed series keeps its time of day in the machine's zone.
    int year = 0, month = 0, day = 0;
    DecodeDate(rule.StartDate(), year, month, day);
    const TOutlookTimeZone zone = MachineTimeZone(year);
    named.SetBytes(npAppTimeZoneStruct, zone.TimeZoneStruct);
    named.Set(npAppTimeZoneDescription, zone.Description);
    named.SetBytes(npAppTimeZoneDefRecur, zone.Definition);
    named.SetBytes(npAppTimeZoneStart, zone.Definition);
    named.SetBytes(npAppTimeZoneEnd, zone.Definition);
    return kept;
}

// Deletes the attachments of changed occurrences the recurrence no longer
// knows and tells how many attachments the message has left (-1: it did
// not look). Other attachments stay.
int PruneExceptionAttachments(IMessage* message, const TKeptExceptions& kept) {
    if (!kept.Prune) return -1;
    TMapiPtr<IMAPITable> table;
    const HRESULT hr = message->GetAttachmentTable(0, table.Put());
    if (hr == MAPI_E_NO_SUPPORT) return -1;
    CheckMAPIError(hr, message);
    constexpr LONG kExceptionFlag = 0x2;
    std::vector<ULONG> gone;
    int count = 0;
    ForEachRow(
        table.Get(), {PR_ATTACH_NUM, PR_ATTACHMENT_FLAGS, PR_EXCEPTION_REPLACETIME},
        [&](const SRow& row) {
            ++count;
            const SPropValue* props = row.lpProps;
            if (PROP_TYPE(props[0].ulPropTag) != PT_LONG ||
                PROP_TYPE(props[1].ulPropTag) != PT_LONG || !(props[1].Value.l & kExceptionFlag))
                return;
            const TDateTime day = DateOf(PropToDateTime(props[2]));
            if (std::find(kept.KeptDays.begin(), kept.KeptDays.end(), day) == kept.KeptDays.end())
                gone.push_back(ULONG(props[0].Value.l));
        });
    table.Reset();
    for (ULONG number : gone) CheckMAPIError(message->DeleteAttach(number, 0, nullptr, 0), message);
    return count - int(gone.size());
}

void ReadRecurrence(const TColumnValues& props, TTask& task, bool storeRule) {
    TDB* db = task.DB();
    const bool inTransaction = db && db->InTransaction(1);
    if (!PropToBoolean(props[cpRecurring])) {
        // The Outlook item is no series (any more): neither is the PIM one.
        if (task.IsMaster()) {
            if (storeRule) task.RepeatInfo().Delete(inTransaction);
            task.SetRepeating(0);
        }
        return;
    }
    TRecurrencePattern pattern;
    const QByteArray value = BinaryOf(props[cpRecurrence], props.Message(), props.Tag(cpRecurrence),
                                      kMaxRecurrenceBytes);
    // A pattern that does not read tells nothing: the PIM side stays as it is.
    if (!BlobToPattern(value, pattern)) return;
    TTaskRepeatInfo& rule = task.RepeatInfo();
    rule.SetStartDate(task.StartTime());
    PatternToRepeatInfo(pattern, rule);
    if (storeRule) {
        rule.Store(inTransaction);
    } else {
        task.SetSeries(task.idItem());
        task.SetRepeating(1);
    }
}

}  // namespace

void ReadAppointment(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TTask& task,
                     TCategoryList& categories, bool storeRule) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const TColumnValues props(store, message.Get());

    const bool allDay = PropToBoolean(props[cpAllDay]);
    if (!allDay) task.SetAllDay(false);
    task.SetStartTime(PropToDateTime(props[cpStart]));
    task.SetEndTime(PropToDateTime(props[cpEnd]));
    if (allDay) task.SetAllDay(true);

    task.SetTitle(PropToString(props[cpSubject]));
    task.SetText(PropToText(props[cpBody], message.Get(), PR_BODY_W));
    task.SetPriority(PriorityOfImportance(props[cpImportance]));

    // A reminder of an appointment in the past, or one Outlook no longer
    // shows, leaves the PIM reminder alone.
    if (PropToBoolean(props[cpReminderSet]) && task.StartTime() >= Today()) {
        TReminder& reminder = task.Reminder();
        reminder.SetTime(task.StartTime() - ValueAsInt(props[cpMinBefore], 0) / 1440.0);
        const bool playSound = PropToBoolean(props[cpPlaySound]);
        const QString soundFile = PropToString(props[cpSoundFile]);
        if (playSound && !soundFile.isEmpty()) {
            reminder.SetSoundType(2);
            reminder.SetSoundFile(soundFile);
        } else if (!playSound) {
            reminder.SetSoundType(0);
        }
    }

    if (PropToBoolean(props[cpPrivate]))
        task.SetStatus(isPrivate);
    else if (task.Status() == isPrivate)
        task.SetStatus(isPublic);

    task.SetLocation(PropToString(props[cpLocation]));

    const int32_t idCategory = categories.FindCategory(FirstCategory(props[cpCategories]), true);
    if (idCategory != 0)
        task.Category().Assign(categories.FindCategory(idCategory), false);
    else
        task.Category().SetidCategory(0);

    // Last: storing the rule writes the occurrences as copies of the master.
    ReadRecurrence(props, task, storeRule);
}

QString WriteAppointment(TTask& task, TMsgStore& store, IMAPIFolder* folder,
                         const QByteArray& entryID) {
    TMapiPtr<IMessage> message;
    const bool isNew = entryID.isEmpty();
    if (!isNew)
        message = OpenMessage(folder, entryID);
    else
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
    const TStoredRecurrence stored =
        isNew ? TStoredRecurrence{} : StoredRecurrence(store, message.Get());
    const TAppointmentValues values = ValuesOfTask(task);
    {
        TMAPIProps props(message.Get());
        TNamedWriter named(props, store);
        // What the user or a meeting set in Outlook stays: the class, the
        // busy status and the meeting state are written on new items only.
        if (isNew) {
            props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Appointment"));
            named.Set(npAppBusyStatus, kBusyStatusBusy);
            named.Set(npAppStateFlags, 0);
            const QByteArray globalID = NewGlobalObjectID();
            named.SetBytes(npGlobalObjectID, globalID);
            named.SetBytes(npCleanGlobalObjectID, globalID);
        }
        named.Set(npAppointmentStart, values.Start);
        named.Set(npAppointmentEnd, values.End);
        named.Set(npCommonStart, values.Start);
        named.Set(npCommonEnd, values.End);
        props.SetProp(kStartDateTag, values.Start);
        props.SetProp(kEndDateTag, values.End);
        named.Set(npAppDuration, Minutes(values.End - values.Start));
        named.Set(npAppAllDayEvent, values.AllDay);
        named.Set(npAppSubType, values.AllDay);

        props.SetProp(PR_SUBJECT_W, values.Title);
        props.SetProp(PR_BODY_W, values.Text);
        // A formatted body that Outlook would show instead of the new text
        // goes with the old text; an unchanged text keeps its formatting.
        if (!isNew && !SameBody(stored.Body, values.Text)) {
            props.DeleteProp(PR_RTF_COMPRESSED);
            props.DeleteProp(PR_HTML);
        }
        props.SetProp(kImportanceTag, values.Importance);

        const TReminder& reminder = task.Reminder();
        named.Set(npReminderSet, values.ReminderSet);
        named.Set(npReminderTime, reminder.Time());
        named.Set(npReminderSignalTime, reminder.Time());
        if (values.ReminderSet) named.Set(npReminderMinBefore, values.MinutesBefore);
        named.Set(npReminderPlaySound, values.PlaySound);
        named.Set(npReminderSoundFile, values.SoundFile);

        const int attachmentsLeft =
            PruneExceptionAttachments(message.Get(), WriteRecurrence(named, task, stored));
        // Stores often keep the flag only in the message flags: it is set
        // whenever the attachments were looked at.
        if (attachmentsLeft >= 0) props.SetProp(PR_HASATTACH, attachmentsLeft > 0);

        named.Set(npPrivate, values.Private);
        props.SetProp(PR_SENSITIVITY, values.Private ? kSensitivityPrivate : kSensitivityNormal);
        named.Set(npAppLocation, values.Location);
        named.Set(npCategories,
                  values.Category.isEmpty() ? QStringList() : QStringList{values.Category});

        SetOrvaLink(props, store, task);
        props.Save();
    }
    if (!isNew) return EntryIDToHex(static_cast<ULONG>(entryID.size()), entryID.constData());
    return SavedEntryIDStr(message.Get(), folder);
}

TAppointmentPairing ReadAppointmentPairing(TMsgStore& store, IMAPIFolder* folder,
                                           const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const std::array<ULONG, 2> linkTags = OrvaLinkTags(store);
    SizedSPropTagArray<5> tags{
        5,
        {NamedTagOrNull(store, npAppointmentStart), NamedTagOrNull(store, npAppointmentEnd),
         PR_SUBJECT_W, linkTags[0], linkTags[1]}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    TAppointmentPairing pairing;
    if (count != 5) return pairing;
    const SPropValue* props = values.Get();
    pairing.StartTime = PropToDateTime(props[0]);
    pairing.EndTime = PropToDateTime(props[1]);
    pairing.Title = BlankControls(PropToString(props[2]));
    pairing.Link = OrvaLinkOf(props + 3);
    return pairing;
}

QString AppointmentContent(TTask& task) {
    return ContentOf(ValuesOfTask(task));
}

QString OutlookAppointmentContent(TMsgStore& store, IMAPIFolder* folder,
                                  const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    return ContentOf(ValuesOfMessage(TColumnValues(store, message.Get())));
}

// Appointments (called tasks in the PIM database) and what they share with
// to-dos (TBaseTask): times, title and text as tagged markup with a plain
// copy, location, priority, completion, category, reminders, participants.
//
// A recurring appointment is a series of rows. The series row (the master)
// has idParent equal to its own id, Repeating 1 and a RepeatInfo row with the
// rule. Every further occurrence is a row of its own with idParent = the
// master's id: Repeating 1 while it is exactly as generated, 2 once it was
// changed on its own. A single appointment has idParent 0 and Repeating 0.
#pragma once

#include <memory>

#include "Category.h"
#include "ContactField.h"
#include "OrvaItem.h"
#include "Participant.h"
#include "Reminder.h"
#include "RepeatInfo.h"

class TBaseTaskList;
class TTaskList;

// Bytes of the UTF-8 text markup that go into the Text column; the rest goes
// to Text2.
inline constexpr int kTaskTextBytes = 2000;

class TBaseTask : public TOrvaItem, public TRepeatOwner {
public:
    TBaseTask(TBaseTaskList* list, TItemType kind);
    ~TBaseTask() override;

    TBaseTaskList* TaskList() const;

    TDateTime StartTime() const override { return FStartTime; }
    // A start after a set end moves the end along.
    virtual void SetStartTime(TDateTime value);
    TDateTime EndTime() const override { return FEndTime; }
    // A set end before the start moves the start back.
    virtual void SetEndTime(TDateTime value);

    // Plain title; an item without one shows the first line of its text.
    QString Title() const;
    // Control characters become blanks.
    void SetTitle(const QString& value);
    QString TitleHTML() const;
    void SetTitleHTML(const QString& value);
    const QString& Text() const { return FText; }
    void SetText(const QString& value);
    const QString& TextHTML() const { return FTextHTML; }
    void SetTextHTML(const QString& value);
    const QString& Location() const { return FLocation; }
    void SetLocation(const QString& value);
    // -3 to 3.
    int8_t Priority() const { return FPriority; }
    void SetPriority(int value);
    // Percent, -1 = not tracked. Reaching 100 completes the item now, clears
    // the first reminder's time and drops the loaded reminder list.
    int8_t Completion() const { return FCompletion; }
    virtual void SetCompletion(int value);
    // Moment of completion, 0 = not completed.
    TDateTime Completed() const { return FCompleted; }
    void SetCompleted(TDateTime value);
    TCategory& Category() { return FCategory; }
    const TCategory& Category() const { return FCategory; }

    virtual bool AllDay() const { return false; }
    virtual void SetAllDay(bool) {}
    // 0 = not yet assigned.
    virtual int32_t idCalendar() { return FidCalendar; }
    virtual void SetidCalendar(int32_t value);

    // The reminder of the load row; what the synchroniser reads and writes.
    TReminder& Reminder() { return FReminder; }
    // Every reminder, loaded on first use for a stored item; the first
    // reminder's values go to the list's first entry.
    TReminderList& Reminders();
    TReminderList* LoadedReminders() const { return FReminders.get(); }
    // A reminder of this item changed: the item is stamped, and the first
    // reminder takes the values of a list entry.
    void ReminderChanged(TReminder* reminder);

    // Loaded on first use for a stored item.
    TParticipantList& Participants();
    TParticipantList* LoadedParticipants() const { return FParticipants.get(); }
    // The organizer is read with the participants.
    const QString& OrganizerName() {
        Participants();
        return FOrganizerName;
    }
    void SetOrganizerName(const QString& value);
    const QString& OrganizerEMail() {
        Participants();
        return FOrganizerEMail;
    }
    void SetOrganizerEMail(const QString& value);
    bool OrganizerCancelled() {
        Participants();
        return FOrganizerCancelled;
    }
    void SetOrganizerCancelled(bool value);
    // Organizer values of a loaded row: no stamp, nothing modified.
    void LoadOrganizer(const QString& name, const QString& email, bool cancelled);
    // The participants' changes stamp the item.
    void ParticipantsChanged();

    bool NetworkReadOnly() const override;
    // Title, text, times, location, priority, completion, category, the
    // reminders, participants and organizer, the calendar (through the setter
    // unless fullCopy), then the base fields.
    void Assign(TOrvaItem& item, bool fullCopy) override;

protected:
    // Runs after a change of the title, text, location, priority, times or
    // category (appointments mark changed occurrences here).
    virtual void ContentChanged() {}
    // Title, text, priority ... of the load row at the given columns.
    void LoadTexts(const QByteArray& title, const QByteArray& text1, const QByteArray& text2);
    void LoadCategoryId(int32_t id);
    // Reminders and participants as the store of the item writes them.
    void StoreCompanions();
    bool CompanionsModified() const;

    TDateTime FStartTime = 0;
    TDateTime FEndTime = 0;
    QString FText;
    QString FTextHTML;
    QString FLocation;
    int8_t FPriority = 0;
    int8_t FCompletion = -1;
    TDateTime FCompleted = 0;
    TCategory FCategory;
    int32_t FidCalendar = 0;
    TReminder FReminder;
    std::unique_ptr<TReminderList> FReminders;
    std::unique_ptr<TParticipantList> FParticipants;
    QString FOrganizerName;
    QString FOrganizerEMail;
    bool FOrganizerCancelled = false;
};

class TTask : public TBaseTask {
public:
    explicit TTask(TTaskList* list);
    ~TTask() override;

    TTaskList* AppointmentList() const;

    bool Exclusive() const { return FExclusive; }
    void SetExclusive(bool value);
    // 0 single, 1 as generated in a series, 2 changed occurrence; 0 whenever
    // idParent is 0.
    int8_t Repeating() const { return FidParent == 0 ? 0 : FRepeating; }
    // 0 also detaches the appointment from its series.
    void SetRepeating(int8_t value);
    bool IsMaster() const { return FidParent != 0 && FidParent == FidItem; }
    bool IsOccurrence() const { return FidParent != 0 && FidParent != FidItem; }
    // Sets idParent without the tree rules of the base (series link).
    void SetSeries(int64_t idMaster);
    // Makes this new appointment a generated occurrence of master: a copy of
    // it (without the rule) from start to end, its reminders moved by as much
    // as the start.
    void MakeOccurrence(TTask& master, TDateTime start, TDateTime end);

    // The appointment's own rule (a master's is its series' rule), made on
    // first use and read from the database for a stored master.
    TTaskRepeatInfo& RepeatInfo();
    TTaskRepeatInfo* LoadedRepeatInfo() const { return FRepeatInfo.get(); }

    // An all-day appointment runs from midnight to midnight, at least a day.
    bool AllDay() const override { return FAllDay; }
    void SetAllDay(bool value) override;
    // Shown as all-day: not all-day, but from a date to a later date and at
    // least a whole day long.
    bool AsAllDay() const;
    void SetStartTime(TDateTime value) override;
    void SetEndTime(TDateTime value) override;

    // The contact and field whose date made this appointment (0 otherwise).
    int64_t idContact() const { return FidContact; }
    void SetidContact(int64_t value);
    int32_t idField() const { return FidField; }
    void SetidField(int32_t value);
    const QString& GoogleMeeting() const { return FGoogleMeeting; }
    void SetGoogleMeeting(const QString& value);

    // 0 takes the list's default calendar first.
    int32_t idCalendar() override;
    void SetidCalendar(int32_t value) override;

    QString ShortText() override;
    QString FullText() override;
    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;
    // The row (with the default calendar when none is set), the user data,
    // then the reminders, participants and attachments. The rule is written
    // by the rule's own store.
    void Store(bool inTransaction) override;

protected:
    void ContentChanged() override;
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TTaskList;
    friend class TTaskRepeatInfo;
    bool FExclusive = false;
    int8_t FRepeating = 0;
    bool FAllDay = false;
    int64_t FidContact = 0;
    int32_t FidField = 0;
    QString FGoogleMeeting;
    std::unique_ptr<TTaskRepeatInfo> FRepeatInfo;
    // Set while MakeOccurrence copies the master: the copy is no change of
    // an occurrence, and the rule stays with the master.
    bool FGenerating = false;
    // This object's rule has written series rows; until then a master that
    // was never stored has none (its id is new), and regenerating need not
    // look for old ones.
    bool FSeriesWritten = false;
};

class TBaseTaskList : public TOrvaItemList {
public:
    TBaseTaskList(TDB* db, TItemType itemType);
    ~TBaseTaskList() override;

    TBaseTask* Get(int index) const { return static_cast<TBaseTask*>(TOrvaItemList::Get(index)); }
    // The custom field definitions of the list's kind, loaded on first use.
    TTaskFieldList& Fields();

    // Appends the rows, then fills in the categories.
    void LoadFromSQL(TSQL& sql) override;
    // Each listed id, added.
    void Load(const QString& ids) override;
    // Items under idParent other than excludeId, added; recursively also
    // their children.
    void LoadChilds(int64_t idParent, int64_t excludeId, bool recursively);
    // Gives every item with a category id the full category of the database.
    void LoadCategories();

protected:
    bool AppendOnLoad() const override { return true; }
    // "select <columns> from <view> where <status filter> and <condition>
    // order by StartTime,EndTime"; appended.
    void LoadWhere(const QString& condition);

private:
    std::unique_ptr<TTaskFieldList> FFields;
};

// Which appointments a deletion takes: this one, this and the later ones of
// its series, or the whole series.
enum TDeleteScope { dsThis = 0, dsThisAndLater = 1, dsSeries = 2 };

class TTaskList : public TBaseTaskList {
public:
    // Live appointments, or with deleted those in the trash.
    explicit TTaskList(TDB* db, bool deleted = false);

    TTask* Get(int index) const { return static_cast<TTask*>(TOrvaItemList::Get(index)); }
    TTask* FindTask(int64_t id) { return static_cast<TTask*>(FindItem(id)); }

    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    // Clears the default calendar.
    void SetDefaultidAccount(int32_t value);
    // The default calendar of the default account, picked (or made) on first
    // use, inside the open write transaction if any.
    int32_t DefaultidCalendar();
    void SetDefaultidCalendar(int32_t value);
    // ReadAccess of a calendar, from the default calendar or a one-entry cache.
    int64_t CalendarReadAccess(int32_t idCalendar);
    // The calendar that shows to-dos (made on first need).
    int32_t idToDoCalendar();

    TTask* AddNew();

    // The appointments of a calendar (cleared first), by time.
    void LoadCalendar(int32_t idCalendar);
    // The calendars of an account; with both times, only what overlaps them.
    void LoadAccount(int32_t idAccount, TDateTime fromTime = 0, TDateTime toTime = 0);
    void LoadExclusive(int32_t idCalendar);
    // The yearly event a contact's date field made (cleared first).
    void LoadForContactField(int64_t idContact, int32_t idField);
    // The rows of one series, added.
    void LoadSerie(int64_t idParent);
    // Replaces the occurrences by their series: masters missing from the list
    // are added, and with deleteChild the occurrences leave the list.
    void LoadRepeating(bool deleteChild);
    // Id and LastChanged of what LoadCalendar followed by LoadRepeating(true)
    // would hold, in that order (the masters fetched from elsewhere last):
    // single appointments and series masters, one pass over the calendar's
    // rows. A series changes through its master's LastChanged (every change
    // of a row or of the rule stamps the master).
    std::vector<TItemSummary> LoadCalendarSummaries(int32_t idCalendar);
    // Adds the appointments of these ids (of LoadCalendarSummaries) that the
    // list does not hold yet: one pass over the calendar's rows, then each
    // one not found there (a master in another calendar) by its key.
    void LoadCalendarItems(int32_t idCalendar, const std::vector<int64_t>& ids);

    // Deletes the appointment (to the trash, or its rows) with the scope;
    // the appointments taken leave the list. Deleting only the master of a
    // series makes its earliest live occurrence the master and commits the
    // caller's transaction first.
    void DeleteAppointment(TTask* task, TDeleteScope scope, bool toTrash, bool inTransaction);
    void DeleteAppointment(TTask* task, bool wholeSeries, bool toTrash, bool inTransaction);
    // The rows of the series of these masters (already taken off the list),
    // in one pass over the table for up to a thousand series: a run that
    // deletes many series does not walk the rows once for each.
    void DeleteSeries(const std::vector<int64_t>& masters, bool toTrash, bool inTransaction);
    // Each listed appointment alone.
    void DeleteItems(const QString& ids, bool toTrash, bool inTransaction) override;
    void DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction,
                    TSQL* asql = nullptr) override;
    using TOrvaItemList::DeleteItem;

    // Every appointment in list order, in one transaction unless the caller
    // holds one; with showStatus with progress.
    void Store(bool inTransaction, bool showStatus = true);

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidCalendar = 0;
    int64_t FDefaultCalendarAccess = -1;
    int32_t FLastCalendar = 0;
    int64_t FLastCalendarAccess = -1;
    int32_t FidToDoCalendar = 0;
};

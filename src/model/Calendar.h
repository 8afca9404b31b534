// Calendars and to-do lists: the containers of appointments and to-dos, each
// belonging to an account (the local account is 1), and the rules that find
// or make the default container of an account, the birthdays calendar, the
// calendar that shows to-dos, and the calendar and to-do list taking part in
// synchronisation.
//
// The ReadOnly column of a calendar carries two things: for account 1 it is
// -1 for a read-only calendar and otherwise the calendar's type; for other
// accounts it is 0 or 1, the read-only flag alone.
#pragma once

#include "TreeInfo.h"

enum TCalendarType : int8_t {
    ctTasks = 0,
    ctBirthdays = 1,  // yearly events of contacts' dates
    ctToDos = 2,      // shows the to-dos among the appointments
    ctSubscription = 3,
};

// The account of the local user; special calendars live there.
inline constexpr int32_t kLocalAccount = 1;

class TCalendarList;

class TCalendar : public TOrvaItem {
public:
    explicit TCalendar(TCalendarList* list);

    int32_t idCalendar() const { return int32_t(FidItem); }
    int32_t idAccount() const { return FidAccount; }
    void SetidAccount(int32_t value);
    // The stored name; an empty one reads as the language's name of a
    // birthdays calendar, or of the other special calendars.
    QString Name() const;
    void SetName(const QString& value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value);
    // The calendar's own read-only flag (the user's rights aside).
    bool IsReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    TCalendarType CalendarType() const { return FCalendarType; }
    // Only ctTasks and ctSubscription can be chosen; the other types are made
    // by the rules that create those calendars.
    void SetCalendarType(TCalendarType value);
    bool ReadOnly() const override { return FReadOnly || NetworkReadOnly(); }

    // Per-user values.
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    // Default reminder of the calendar's appointments; -1 = none.
    int32_t ReminderMinutesBefore() const { return FReminderMinutesBefore; }
    void SetReminderMinutesBefore(int32_t value);
    bool DisableReminders() const { return FDisableReminders; }
    void SetDisableReminders(bool value);

    // The ReadOnly column value for the current flag and type.
    int32_t ReadOnlyColumn() const;

    QString ShortText() override { return Name(); }
    QString FullText() override { return Name(); }
    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;
    // Update, and insert when no row was updated; the same for the user data.
    void Store(bool inTransaction) override;

protected:
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TCalendarList;
    int32_t FidAccount = kLocalAccount;
    uint32_t FColor = kNoTreeColor;
    bool FReadOnly = false;
    TCalendarType FCalendarType = ctTasks;
    bool FSelected = true;
    int32_t FReminderMinutesBefore = -1;
    bool FDisableReminders = false;
};

class TCalendarList : public TOrvaItemList {
public:
    explicit TCalendarList(TDB* db);

    TCalendar* Get(int index) const { return static_cast<TCalendar*>(TOrvaItemList::Get(index)); }
    TCalendar* FindCalendar(int64_t id) { return static_cast<TCalendar*>(FindItem(id)); }
    int32_t DefaultidAccount() const { return FDefaultidAccount; }

    // A new calendar of the default account, named with the list's prefix and
    // the next number, after the last one in the order; appended.
    TCalendar* AddNew();
    // The calendars of one account (sets the default account).
    void LoadAccount(int32_t idAccount);
    void Load(const QString& ids) override;
    // By shown name, the last match.
    int IndexOfCalendar(const QString& aName) const;
    TCalendar* FindCalendar(const QString& aName) const;
    // Every calendar, in one transaction unless the caller holds one.
    void Store(bool inTransaction);

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    int32_t FDefaultidAccount = kLocalAccount;
};

// The to-do lists of the accounts, as trees (TreeInfo.h) of kind itToDoList.
class TToDoListInfoList : public TTreeInfoList {
public:
    explicit TToDoListInfoList(TDB* db);
};

// The calendar new appointments of an account go to: the first calendar of
// the account (of every account for 0) in CalendarIndex order that is neither
// read-only nor special; when there is none, a new one is stored (inside the
// open write transaction of channel 1, if any) and taken. readAccess receives
// its ReadAccess.
int32_t DefaultCalendar(TDB& db, int32_t idAccount, int64_t* readAccess = nullptr);
// The same rule for to-do lists: the first list that is not read-only, or a
// new one.
int32_t DefaultToDoList(TDB& db, int32_t idAccount, int64_t* readAccess = nullptr);
// The local account's birthdays calendar and the calendar that shows to-dos,
// each created on first need (inside the open write transaction, if any).
int32_t BirthdaysCalendar(TDB& db);
int32_t ToDoCalendar(TDB& db);

// The calendar and the to-do list that take part in synchronisation: the one
// chosen in the settings while it exists, else the local account's default,
// which is written back to the settings (Params.idCalendar, Params.idList).
int32_t SyncCalendar(TDB& db);
int32_t SyncToDoList(TDB& db);

// Reminders: moments at which the PIM program alerts the user about an
// appointment or to-do. Every item carries a first reminder filled from its
// own load row, and may load the whole list; a change of any reminder of the
// list is copied into the first reminder and stamps the item.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "DateTime.h"

class TBaseTask;
class TSQL;

// The reminder columns that end an appointment's or to-do's load row.
inline constexpr int kReminderColumns = 7;

class TReminder {
public:
    // A fresh id (no kind byte), then Reset. The parent may be nullptr.
    explicit TReminder(TBaseTask* parent);
    TReminder(const TReminder&) = delete;
    TReminder& operator=(const TReminder&) = delete;

    TBaseTask* Parent() const { return FParent; }
    int64_t idReminder() const { return FidReminder; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    // The moment of the alert; 0 = no reminder.
    TDateTime Time() const { return FTime; }
    void SetTime(TDateTime value);
    // 0 = no sound.
    int8_t SoundType() const { return FSoundType; }
    void SetSoundType(int8_t value);
    const QString& SoundFile() const { return FSoundFile; }
    void SetSoundFile(const QString& value);
    int8_t MessageType() const { return FMessageType; }
    void SetMessageType(int8_t value);
    const QString& MessageText() const { return FMessageText; }
    void SetMessageText(const QString& value);
    // Kept in one column: the program, and when there is an address, a tab
    // and the address.
    const QString& RunProgram() const { return FRunProgram; }
    void SetRunProgram(const QString& value);
    const QString& Email() const { return FEmail; }
    void SetEmail(const QString& value);
    QString RunProgramColumn() const;

    // No time, no sound, message type 1; text, program and address stay.
    void Reset();
    // The seven values through the setters; fullCopy also the id and flag.
    void Assign(const TReminder& reminder, bool fullCopy);
    // From the reminder columns starting at `first` of the current row; a
    // row without them (or with a NULL id) gives a reset reminder. Leaves the
    // reminder unmodified.
    void LoadFromSQL(TSQL& sql, int first);
    // A modified reminder with a time is written (update, else insert); one
    // without a time deletes every reminder of its item.
    void Store(bool inTransaction);

private:
    friend class TReminderList;
    // The reminder is modified, the parent stamped, and the parent's first
    // reminder takes this reminder's values.
    void Changed();

    TBaseTask* FParent;
    int64_t FidReminder;
    bool FModified = false;
    TDateTime FTime = 0;
    int8_t FSoundType = 0;
    QString FSoundFile;
    int8_t FMessageType = 1;
    QString FMessageText;
    QString FRunProgram;
    QString FEmail;
};

class TReminderList {
public:
    explicit TReminderList(TBaseTask* parent);
    TReminderList(const TReminderList&) = delete;
    TReminderList& operator=(const TReminderList&) = delete;

    TBaseTask* Parent() const { return FParent; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TReminder* Get(int index) const { return FItems[size_t(index)].get(); }

    // The parent's reminders, by time: with includeViewed also those the
    // user has dismissed. The list is then unmodified.
    void Load(bool includeViewed);
    TReminder* AddNew();
    // From the last; -1 / nullptr when none.
    int IndexOfReminder(int64_t id) const;
    TReminder* FindReminder(int64_t id) const;
    void Delete(int index);
    void Remove(TReminder* reminder);
    // A non-empty list becomes modified, and the parent's first reminder
    // loses its time.
    void Clear();
    void Assign(const TReminderList& reminders, bool fullCopy);
    // Moves every reminder's time by delta days.
    void ChangeTime(double delta);
    // Drops reminders without a time; a modified list first deletes the
    // item's rows and writes every reminder again.
    void Store(bool inTransaction);

private:
    TBaseTask* FParent;
    bool FModified = false;
    std::vector<std::unique_ptr<TReminder>> FItems;
};

// Reminders of appointments and to-dos: the first reminder of an item's row
// and the item's reminder list.
#include "Reminder.h"

#include "DB.h"
#include "ItemId.h"
#include "ItemKinds.h"
#include "Task.h"

namespace {
// A reminder's id is a random number without a kind byte (that of kind 0).
int64_t NewReminderId() {
    return NewItemId(itContact);
}
}  // namespace

// --- TReminder -------------------------------------------------------------------

TReminder::TReminder(TBaseTask* parent) : FParent(parent), FidReminder(NewReminderId()) {}

// Setters call this only after a real change. With no parent, only the flag is set.
void TReminder::Changed() {
    FModified = true;
    if (FParent) FParent->ReminderChanged(this);
}

// A time of 0 means no reminder. TReminderList::Store drops such reminders, and TReminder::Store
// deletes the item's rows for one.
void TReminder::SetTime(TDateTime value) {
    if (value == FTime) return;
    FTime = value;
    Changed();
}

void TReminder::SetSoundType(int8_t value) {
    if (value == FSoundType) return;
    FSoundType = value;
    Changed();
}

void TReminder::SetSoundFile(const QString& value) {
    if (value == FSoundFile) return;
    FSoundFile = value;
    Changed();
}

void TReminder::SetMessageType(int8_t value) {
    if (value == FMessageType) return;
    FMessageType = value;
    Changed();
}

void TReminder::SetMessageText(const QString& value) {
    if (value == FMessageText) return;
    FMessageText = value;
    Changed();
}

void TReminder::SetRunProgram(const QString& value) {
    if (value == FRunProgram) return;
    FRunProgram = value;
    Changed();
}

void TReminder::SetEmail(const QString& value) {
    if (value == FEmail) return;
    FEmail = value;
    Changed();
}

// Example: program P with address A gives "P\tA", and with no address just "P". LoadFromSQL splits
// at the first tab to undo this.
QString TReminder::RunProgramColumn() const {
    return FEmail.isEmpty() ? FRunProgram : FRunProgram + '\t' + FEmail;
}

// Writes the fields directly without Changed, so the parent is not notified and the modified flag
// is left for the caller to set, as LoadFromSQL does.
void TReminder::Reset() {
    FTime = 0;
    FSoundType = 0;
    FSoundFile.clear();
    FMessageType = 1;
}

void TReminder::Assign(const TReminder& reminder, bool fullCopy) {
    // All values first, then one change step: a step per value would copy
    // this half-assigned reminder into the item's first reminder.
    const bool differs = FTime != reminder.FTime || FSoundType != reminder.FSoundType ||
                         FSoundFile != reminder.FSoundFile ||
                         FMessageType != reminder.FMessageType ||
                         FMessageText != reminder.FMessageText ||
                         FRunProgram != reminder.FRunProgram || FEmail != reminder.FEmail;
    FTime = reminder.FTime;
    FSoundType = reminder.FSoundType;
    FSoundFile = reminder.FSoundFile;
    FMessageType = reminder.FMessageType;
    FMessageText = reminder.FMessageText;
    FRunProgram = reminder.FRunProgram;
    FEmail = reminder.FEmail;
    // At most one change step, and none when every value already matched.
    if (differs) Changed();
    // fullCopy then replaces the flag Changed set with the source's, and takes the source's id so
    // a later Store updates that id's row.
    if (fullCopy) {
        FidReminder = reminder.FidReminder;
        FModified = reminder.FModified;
    }
}

void TReminder::LoadFromSQL(TSQL& sql, int first) {
    // idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,RunProgram
    const bool hasColumns = first >= 0 && first + kReminderColumns <= sql.FieldCount() &&
                            sql.Field(first).Name().compare("idReminder", Qt::CaseInsensitive) == 0;
    // A reset reminder results from too few columns, from a column at first not named idReminder,
    // from no current row, or from a NULL id. For example, first = 10 needs at least 17 fields.
    // The fresh id from construction is kept in that case.
    if (!hasColumns || sql.Eof() || sql.Field(first).IsNull()) {
        Reset();
        FModified = false;
        return;
    }
    // The stored id replaces the fresh one, so a later Store updates this row.
    FidReminder = sql.Field(first).AsInt64();
    FTime = sql.Field(first + 1).AsDateTime();
    FSoundType = int8_t(sql.Field(first + 2).AsInteger());
    FSoundFile = sql.Field(first + 3).AsUTF8String();
    FMessageType = int8_t(sql.Field(first + 4).AsInteger());
    FMessageText = sql.Field(first + 5).AsUTF8String();
    const QString run = sql.Field(first + 6).AsUTF8String();
    // "P\tA" gives program P and address A. With no tab, the whole text is the program and the
    // address is empty.
    const qsizetype tab = run.indexOf('\t');
    FRunProgram = tab < 0 ? run : run.left(tab);
    FEmail = tab < 0 ? QString() : run.mid(tab + 1);
    FModified = false;
}

void TReminder::Store(bool inTransaction) {
    if (!FModified || !FParent) return;
    TDB* db = FParent->DB();
    if (!inTransaction) db->StartTransaction(1);
    // A modified reminder without a time writes no row. It removes all of its item's reminder rows
    // instead.
    if (FTime != 0) {
        UpdateOrInsert(
            *db,
            "update ReminderEditView set idTask=:P0,ShowTime=:P1,SoundType=:P2,SoundFile=:P3,"
            "MessageType=:P4,MessageText=:P5,RunProgram=:P6 where idReminder=:P7",
            "insert into ReminderEditView (idTask,ShowTime,SoundType,SoundFile,MessageType,"
            "MessageText,RunProgram,idReminder) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7)",
            [this](TSQL& sql) {
                sql.Param(0).SetInt64(FParent->idItem());
                sql.Param(1).SetDateTime(FTime);
                sql.Param(2).SetInteger(FSoundType);
                sql.Param(3).SetUTF8String(FSoundFile);
                sql.Param(4).SetInteger(FMessageType);
                sql.Param(5).SetUTF8String(FMessageText);
                // The joined program-and-address column, not the bare program.
                sql.Param(6).SetUTF8String(RunProgramColumn());
                sql.Param(7).SetInt64(FidReminder);
            });
    } else {
        db->ExecWriteSQL(1, "delete from ReminderEditView where idTask=:P0", FParent->idItem(),
                         true);
    }
    FModified = false;
    if (!inTransaction) db->CommitTransaction(1);
}

// --- TReminderList -----------------------------------------------------------------

TReminderList::TReminderList(TBaseTask* parent) : FParent(parent) {}

// The two views name the time column differently, but LoadFromSQL reads columns by position and
// checks only the first name, so both queries load the same way.
void TReminderList::Load(bool includeViewed) {
    FItems.clear();
    TSQL* sql = FParent->DB()->PrepareReadSQL(
        includeViewed ? "select idReminder,RemShowTime,SoundType,SoundFile,MessageType,"
                        "MessageText,RunProgram from ReminderFullView where idTask=:P0 order by "
                        "RemShowTime"
                      : "select idReminder,ShowTime,SoundType,SoundFile,MessageType,MessageText,"
                        "RunProgram from ReminderActiveView where idTask=:P0 order by ShowTime");
    sql->Param(0).SetInt64(FParent->idItem());
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        auto reminder = std::make_unique<TReminder>(FParent);
        // Here the reminder columns start at 0. In an item's own load row they come last.
        reminder->LoadFromSQL(*sql, 0);
        FItems.push_back(std::move(reminder));
    }
    FModified = false;
}

TReminder* TReminderList::AddNew() {
    FItems.push_back(std::make_unique<TReminder>(FParent));
    FModified = true;
    return FItems.back().get();
}

int TReminderList::IndexOfReminder(int64_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idReminder() == id) return i;
    return -1;
}

TReminder* TReminderList::FindReminder(int64_t id) const {
    const int index = IndexOfReminder(id);
    return index < 0 ? nullptr : Get(index);
}

void TReminderList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    FItems.erase(FItems.begin() + index);
    FModified = true;
}

// Matches by pointer identity. Unlike TParticipantList::Remove, the parent is not notified here.
void TReminderList::Remove(TReminder* reminder) {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i) == reminder) return Delete(i);
}

// An empty list returns before the parent's first reminder is touched.
void TReminderList::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    FModified = true;
    if (FParent) FParent->Reminder().SetTime(0);
}

// Each copy is in the list before its Assign runs, so a copy that differs from a fresh reminder
// notifies this parent once. The modified flag follows the same rule as TParticipantList::Assign.
void TReminderList::Assign(const TReminderList& reminders, bool fullCopy) {
    const bool hadItems = !FItems.empty();
    FItems.clear();
    for (int i = 0; i < reminders.Count(); ++i) {
        auto copy = std::make_unique<TReminder>(FParent);
        TReminder* p = copy.get();
        FItems.push_back(std::move(copy));
        p->Assign(*reminders.Get(i), fullCopy);
    }
    // Copying nothing over nothing changes nothing.
    FModified = fullCopy ? reminders.FModified : FModified || hadItems || !reminders.IsEmpty();
}

// Example: a delta of 1.5 moves a reminder at 100.25 to 101.75. Each moved reminder goes through
// SetTime, so it is marked and the parent is notified.
void TReminderList::ChangeTime(double delta) {
    // A reminder without a time stays without one.
    for (auto& reminder : FItems)
        if (reminder->Time() != 0) reminder->SetTime(reminder->Time() + delta);
}

void TReminderList::Store(bool inTransaction) {
    if (FItems.empty() && !FModified) return;
    TDB* db = FParent->DB();
    if (!inTransaction) db->StartTransaction(1);
    // Timeless reminders are removed from memory, not only skipped, so Count shrinks even when
    // nothing else is written.
    std::erase_if(FItems, [](const auto& reminder) { return reminder->Time() == 0; });
    if (FModified) {
        // A modified list deletes all the item's reminder rows and marks each remaining reminder,
        // so the loop below writes every one back. This is how deleted reminders leave the
        // database.
        db->ExecWriteSQL(1, "delete from ReminderEditView where idTask=:P0", FParent->idItem(),
                         true);
        for (auto& reminder : FItems) reminder->FModified = true;
    }
    for (auto& reminder : FItems) reminder->Store(true);
    FModified = false;
    if (!inTransaction) db->CommitTransaction(1);
}

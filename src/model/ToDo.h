// To-dos: the task items of the PIM database. A to-do belongs to a to-do
// list (idList), may nest under another to-do of the same list (idParent),
// keeps its due date in EndTime (a whole day is stored as the following
// midnight), may show in the schedule, may float (an open to-do that moves
// with today), has assignees (contacts, table Assignees), custom fields (the
// field-data string, FieldsData + FieldsData2 cut at kToDoFieldsDataBytes)
// and a recurrence rule that makes the next to-do when one is completed.
#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "Task.h"

class TToDoList;

class TToDo : public TBaseTask {
public:
    explicit TToDo(TToDoList* list);
    ~TToDo() override;

    // nullptr when the to-do is held by a list of another kind.
    TToDoList* ToDoList() const;

    // 0 takes the start rules of to-dos: clearing it while the end is 0
    // clears ShowInSchedule; a whole-day end is kept at least a day after
    // the start's date.
    void SetStartTime(TDateTime value) override;
    // 0 clears Floating (and ShowInSchedule without a start); with a start, a
    // timed end is kept at or after it and a whole-day end at least a day
    // after the start's date.
    void SetEndTime(TDateTime value) override;
    // The day the to-do is due: EndTime - 1 day for a whole-day EndTime,
    // else EndTime. Writing a whole day stores the following midnight.
    TDateTime DueDate() const;
    void SetDueDate(TDateTime value);
    // Neither time has a time of day.
    bool AllDay() const override;
    // The span shown in the schedule; 0 unless ShowInSchedule.
    TDateTime CalendarStartTime() const;
    TDateTime CalendarEndTime() const;

    bool ShowInSchedule() const { return FShowInSchedule; }
    // True is ignored while both times are 0.
    void SetShowInSchedule(bool value);
    bool Floating() const { return FFloating; }
    // True is ignored while EndTime is 0; a change moves an overdue to-do.
    void SetFloating(bool value);
    // Per-user: marks only the user data modified.
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);
    int64_t FollowUpID() const { return FFollowUpID; }
    // Stamps and marks the to-do, also when it is read-only.
    void SetFollowUpID(int64_t value);

    int32_t idList() const { return FidList; }
    // The to-do takes the list's read access and is writable.
    void SetidList(int32_t value);
    // A loaded parent passes its list on.
    void SetidParent(int64_t value) override;

    // Clamped to -1..100; 100 marks the to-do just completed. 100 and values
    // not above 0 go to every child of the list as well.
    void SetCompletion(int value) override;
    bool JustCompleted() const { return FJustCompleted; }

    // Contact ids (decimal), read on first use for a stored to-do.
    const QStringList& Assignees();
    void SetAssignees(const QStringList& ids);
    void AddAssignee(int64_t idContact);
    void RemoveAssignee(int64_t idContact);
    // Subjects of the assigned live contacts, joined by ", ".
    const QString& AssignedNames();
    bool AssigneesChanged() const { return FAssigneesChanged; }
    void LoadAssignees();
    void StoreAssignees(bool inTransaction);
    void ClearAssigneesLoaded() { FAssigneesLoaded = false; }

    // The field-data string of the custom fields (FieldsData.h), joined.
    const QByteArray& FieldsData() const { return FFieldsData; }
    void SetFieldsData(const QByteArray& value);
    // The value of one custom field as UTF-8 text (empty when not set).
    QString FieldValue(int32_t idField) const;
    // An empty value removes the field's record; the other records keep
    // their order.
    void SetFieldValue(int32_t idField, const QString& value);

    // The rule, made on first use and read from the database for a stored
    // to-do.
    TToDoRepeatInfo& RepeatInfo();
    TToDoRepeatInfo* LoadedRepeatInfo() const { return FRepeatInfo.get(); }
    // Whether a rule row exists; cached until LastChanged moves past the
    // moment it was read.
    bool IsRepeating();

    // The children held by the same list.
    int ItemCount() const;
    TToDo* Get(int index) const;

    // An overdue open floating to-do becomes due today (both times move by
    // whole days when both are set).
    void FloatingStep();

    QString FullText() override;
    // The list, schedule, expanded and floating flags, follow-up, the
    // assignees and the rule (or no rule), then the base copy.
    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;
    // Floating step; then, when anything changed: the default list for a
    // to-do without one, the successor of a just completed repeating to-do,
    // the row, user data, reminders, participants, assignees and the rule.
    void Store(bool inTransaction) override;

protected:
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TToDoList;
    // Makes, stores and returns the next to-do of this completed one and
    // drops this to-do's rule.
    void CreateNext();
    void Stamp();

    int32_t FidList = 0;
    bool FShowInSchedule = false;
    bool FExpanded = true;
    bool FFloating = false;
    int64_t FFollowUpID = 0;
    QByteArray FFieldsData;
    QStringList FAssignees;
    QString FAssignedNames;
    bool FAssigneesLoaded = false;
    bool FAssigneesChanged = false;
    bool FJustCompleted = false;
    std::unique_ptr<TToDoRepeatInfo> FRepeatInfo;
    int8_t FRepeatingCache = -1;  // -1 not read
    TDateTime FRepeatingRead = 0;
};

class TToDoList : public TBaseTaskList {
public:
    // Live to-dos, or with deleted those in the trash.
    explicit TToDoList(TDB* db, bool deleted = false);

    TToDo* Get(int index) const { return static_cast<TToDo*>(TOrvaItemList::Get(index)); }
    TToDo* FindToDo(int64_t id) { return static_cast<TToDo*>(FindItem(id)); }

    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    // Clears the default list.
    void SetDefaultidAccount(int32_t value);
    // The default to-do list of the default account, picked (or made) on
    // first use, inside the open write transaction if any.
    int32_t DefaultidList();
    void SetDefaultidList(int32_t value);
    // ReadAccess of a to-do list, from the default list or a one-entry cache.
    int64_t ListReadAccess(int32_t idList);

    // Completing a to-do makes no successor while set.
    bool BlockRepeat() const { return FBlockRepeat; }
    void SetBlockRepeat(bool value) { FBlockRepeat = value; }

    TToDo* AddNew();

    // The live to-dos of one list, added.
    void LoadList(int32_t idList);
    // The to-dos of every list of an account, added.
    void LoadAccount(int32_t idAccount);
    void LoadRepeat();
    void LoadFloating();
    // The to-dos following up an item (cleared first).
    void LoadFollowUpFor(int64_t idItem);
    // Id and LastChanged of what LoadList would add, in one pass.
    std::vector<TItemSummary> LoadListSummaries(int32_t idList);
    // Adds the to-dos of these ids (of LoadListSummaries) not held yet.
    void LoadListItems(int32_t idList, const std::vector<int64_t>& ids);
    void LoadAssignees();
    void ClearAssigneesLoaded();

    // To the trash with every descendant (loaded or not, each with its
    // path), or deleted for real (the database takes the live descendants);
    // the to-do and its loaded descendants leave the list.
    void DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction,
                    TSQL* asql = nullptr) override;
    using TOrvaItemList::DeleteItem;

    // Parents before children; the to-do field definitions first; one
    // transaction unless the caller holds one.
    void Store(bool inTransaction, bool showStatus = true);

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidList = 0;
    int64_t FDefaultListAccess = -1;
    int32_t FLastList = 0;
    int64_t FLastListAccess = -1;
    bool FBlockRepeat = false;
    bool FDeletingTree = false;
};

// Puts to-dos right after an upgrade, in one transaction: the listed to-dos
// (comma-separated ids) come back from the trash, not completed; to-dos of a
// list that no longer exists go to idList (0: the default list of all
// accounts), and those whose parent is not a live to-do to the top. Nothing
// for an empty id list.
void RepairToDos(TDB& db, const QString& ids, int32_t idList);

// TBaseTask and TBaseTaskList: what appointments and to-dos share (times,
// texts, category, reminders, participants) and the loaders of their lists.
#include <algorithm>

#include "DB.h"
#include "FieldsData.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Note.h"
#include "Task.h"
#include "TextTags.h"
#include "Utf8Text.h"

namespace {
// The first line of a text: up to its first carriage return.
QString FirstLine(const QString& text) {
    // Only a carriage return ends the line: for "Call\r\nBob" this gives "Call", while a text
    // broken by bare line feeds comes back whole.
    const qsizetype cr = text.indexOf('\r');
    return cr < 0 ? text : text.left(cr);
}
}  // namespace

// --- TBaseTask -------------------------------------------------------------------

TBaseTask::TBaseTask(TBaseTaskList* list, TItemType kind)
    : TOrvaItem(list, kind), FCategory(nullptr), FReminder(this) {}

TBaseTask::~TBaseTask() = default;

// The cast assumes FList is the list given to the constructor, which is typed TBaseTaskList.
TBaseTaskList* TBaseTask::TaskList() const {
    return static_cast<TBaseTaskList*>(FList);
}

// Like every setter below, a read-only item or an unchanged value returns before any notification;
// otherwise DoBeforeChange runs before the field changes and Changed after it. An end of 0 counts
// as unset, so only a set end is pushed: start 10:00 against end 9:00 moves the end to 10:00.
void TBaseTask::SetStartTime(TDateTime value) {
    if (NetworkReadOnly() || value == FStartTime) return;
    DoBeforeChange();
    FStartTime = value;
    if (FEndTime != 0 && value > FEndTime) FEndTime = value;
    Changed();
    ContentChanged();
}

void TBaseTask::SetEndTime(TDateTime value) {
    if (NetworkReadOnly() || value == FEndTime) return;
    DoBeforeChange();
    FEndTime = value;
    // The mirror rule: an end earlier than the start pulls the start back to it, and an end of 0
    // leaves the start alone.
    if (value != 0 && value < FStartTime) FStartTime = value;
    Changed();
    ContentChanged();
}

QString TBaseTask::Title() const {
    // With no subject, the first line of the text stands in as the title.
    return FSubject.isEmpty() ? FirstLine(FText) : FSubject;
}

QString TBaseTask::TitleHTML() const {
    return FSubjectHTML.isEmpty() ? FirstLine(FTextHTML) : FSubjectHTML;
}

void TBaseTask::SetTitle(const QString& value) {
    // BlankControls runs before the comparison, so an input that cleans up to the current subject
    // is no change.
    const QString title = BlankControls(value);
    if (NetworkReadOnly() || title == FSubject) return;
    DoBeforeChange();
    FSubject = title;
    // Plain and markup forms are always set together, so the two never drift apart.
    FSubjectHTML = TextToTitleMarkup(title);
    Changed();
    ContentChanged();
}

void TBaseTask::SetTitleHTML(const QString& value) {
    if (NetworkReadOnly() || value == FSubjectHTML) return;
    DoBeforeChange();
    FSubjectHTML = value;
    // Unlike SetTitle, markup is stored as given, with no BlankControls pass.
    FSubject = MarkupToText(value);
    Changed();
    ContentChanged();
}

void TBaseTask::SetText(const QString& value) {
    if (NetworkReadOnly() || value == FText) return;
    DoBeforeChange();
    FText = value;
    FTextHTML = TextToTitleMarkup(value);
    Changed();
    ContentChanged();
}

void TBaseTask::SetTextHTML(const QString& value) {
    if (NetworkReadOnly() || value == FTextHTML) return;
    DoBeforeChange();
    FTextHTML = value;
    FText = MarkupToText(value);
    Changed();
    ContentChanged();
}

void TBaseTask::SetLocation(const QString& value) {
    const QString location = BlankControls(value);
    if (NetworkReadOnly() || location == FLocation) return;
    DoBeforeChange();
    FLocation = location;
    Changed();
    ContentChanged();
}

void TBaseTask::SetPriority(int value) {
    // Clamped before the comparison: 7 becomes 3 and -5 becomes -3, so setting 7 on a priority of
    // 3 changes nothing.
    const auto priority = int8_t(std::clamp(value, -3, 3));
    if (NetworkReadOnly() || priority == FPriority) return;
    DoBeforeChange();
    FPriority = priority;
    Changed();
    ContentChanged();
}

void TBaseTask::SetCompletion(int value) {
    // Clamped to -1..100; unlike the time and text setters, no ContentChanged follows.
    const auto completion = int8_t(std::clamp(value, -1, 100));
    if (NetworkReadOnly() || completion == FCompletion) return;
    DoBeforeChange();
    FCompletion = completion;
    if (completion == 100) {
        // Reaching 100 stamps the completion time with Now; any other value clears it.
        FCompleted = Now();
        // The database drops the reminders of a completed item; the next
        // store deletes them through the first reminder.
        FReminder.SetTime(0);
        FReminders.reset();
    } else {
        FCompleted = 0;
    }
    Changed();
}

void TBaseTask::SetCompleted(TDateTime value) {
    if (NetworkReadOnly() || value == FCompleted) return;
    // A non-zero date first forces completion to 100, which stamps Now; the assignment below then
    // overwrites that stamp. Clearing the date resets only a full completion, so 40% stays 40%.
    if (value != 0)
        SetCompletion(100);
    else if (FCompletion == 100)
        SetCompletion(0);
    DoBeforeChange();
    FCompleted = value;
    Changed();
}

void TBaseTask::SetidCalendar(int32_t value) {
    // No read-only check here, unlike the content setters.
    if (value == FidCalendar) return;
    DoBeforeChange();
    FidCalendar = value;
    Changed();
}

// Created on first use: a stored item loads its reminders first, then a set single reminder is
// copied into the first entry, and an empty list gets a new entry for it.
TReminderList& TBaseTask::Reminders() {
    if (!FReminders) {
        FReminders = std::make_unique<TReminderList>(this);
        if (IsStored()) FReminders->Load(false);
        if (FReminder.Time() != 0) {
            TReminder* first = FReminders->IsEmpty() ? FReminders->AddNew() : FReminders->Get(0);
            first->Assign(FReminder, false);
        }
    }
    return *FReminders;
}

void TBaseTask::ReminderChanged(TReminder* reminder) {
    SetLastChanged(Now());
    // FReminder follows whichever list reminder changed most recently; when FReminder itself
    // changed, it is already current.
    if (reminder != &FReminder) FReminder.Assign(*reminder, false);
}

// Created on first use and loaded only for an item that has been stored.
TParticipantList& TBaseTask::Participants() {
    if (!FParticipants) {
        FParticipants = std::make_unique<TParticipantList>(this);
        if (IsStored()) FParticipants->Load();
    }
    return *FParticipants;
}

void TBaseTask::ParticipantsChanged() {
    SetLastChanged(Now());
}

// These organizer setters skip the read-only check and DoBeforeChange; calling Participants()
// builds and loads the list if needed, so that it can be marked modified.
void TBaseTask::SetOrganizerName(const QString& value) {
    if (value == FOrganizerName) return;
    FOrganizerName = value;
    Participants().SetModified(true);
    Changed();
}

void TBaseTask::SetOrganizerEMail(const QString& value) {
    if (value == FOrganizerEMail) return;
    FOrganizerEMail = value;
    Participants().SetModified(true);
    Changed();
}

void TBaseTask::SetOrganizerCancelled(bool value) {
    if (value == FOrganizerCancelled) return;
    FOrganizerCancelled = value;
    Participants().SetModified(true);
    Changed();
}

// Sets the fields directly with no notification and no modified mark, for filling an item from
// stored data.
void TBaseTask::LoadOrganizer(const QString& name, const QString& email, bool cancelled) {
    FOrganizerName = name;
    FOrganizerEMail = email;
    FOrganizerCancelled = cancelled;
}

bool TBaseTask::NetworkReadOnly() const {
    // A read-only category makes the whole item read-only.
    return FCategory.ReadOnly() || TOrvaItem::NetworkReadOnly();
}

// A full copy always goes ahead; otherwise a read-only item ignores the copy. The subject pair is
// copied as is rather than through SetTitle, which would run BlankControls and rebuild the markup.
void TBaseTask::Assign(TOrvaItem& item, bool fullCopy) {
    if (!fullCopy && NetworkReadOnly()) return;
    auto& task = static_cast<TBaseTask&>(item);
    if (task.FSubjectHTML != FSubjectHTML || task.FSubject != FSubject) {
        DoBeforeChange();
        FSubject = task.FSubject;
        FSubjectHTML = task.FSubjectHTML;
        Changed();
    }
    SetTextHTML(task.FTextHTML);
    SetStartTime(task.FStartTime);
    SetEndTime(task.FEndTime);
    SetLocation(task.FLocation);
    SetPriority(task.FPriority);
    // Completion comes before the completed date, so the source's date replaces the Now stamp that
    // SetCompletion(100) writes.
    SetCompletion(task.FCompletion);
    SetCompleted(task.FCompleted);
    FCategory.Assign(&task.FCategory, fullCopy);
    FReminder.Assign(task.FReminder, fullCopy);
    // A source with no loaded reminder list drops ours, so the next Reminders() call loads it
    // again from the database.
    if (task.FReminders)
        Reminders().Assign(*task.FReminders, fullCopy);
    else
        FReminders.reset();
    // Participants are copied only when the source has loaded them; ours stay as they are
    // otherwise.
    if (task.FParticipants) Participants().Assign(*task.FParticipants, fullCopy);
    SetOrganizerName(task.FOrganizerName);
    SetOrganizerEMail(task.FOrganizerEMail);
    SetOrganizerCancelled(task.FOrganizerCancelled);
    // A full copy sets the calendar directly, with no change notification.
    if (fullCopy)
        FidCalendar = task.FidCalendar;
    else
        SetidCalendar(task.idCalendar());
    TOrvaItem::Assign(item, fullCopy);
}

void TBaseTask::LoadTexts(const QByteArray& title, const QByteArray& text1,
                          const QByteArray& text2) {
    // The title arrives as UTF-8 markup; the plain subject is derived from it, and the text is
    // joined from its two stored parts before its plain form is derived.
    FSubjectHTML = BlankControls(QString::fromUtf8(title));
    FSubject = MarkupToText(FSubjectHTML);
    FTextHTML = JoinTabText(text1, text2);
    FText = MarkupToText(FTextHTML);
}

void TBaseTask::LoadCategoryId(int32_t id) {
    // Loading is no change: the category's listener is kept out.
    auto onChanged = std::move(FCategory.OnChanged);
    // Cleared so that SetidCategory cannot reach the listener; the modified flag is then reset, so
    // the category does not count as changed.
    FCategory.OnChanged = nullptr;
    FCategory.SetidCategory(id);
    FCategory.SetModified(false);
    FCategory.OnChanged = std::move(onChanged);
}

bool TBaseTask::CompanionsModified() const {
    // The item counts as changed when the single reminder, either list or any member of them is
    // modified.
    if (FReminder.Modified()) return true;
    if (FReminders) {
        if (FReminders->Modified()) return true;
        for (int i = 0; i < FReminders->Count(); ++i)
            if (FReminders->Get(i)->Modified()) return true;
    }
    if (FParticipants) {
        if (FParticipants->Modified()) return true;
        for (int i = 0; i < FParticipants->Count(); ++i)
            if (FParticipants->Get(i)->Modified()) return true;
    }
    return false;
}

void TBaseTask::StoreCompanions() {
    // A loaded reminder list is stored in place of the single reminder; the single one is marked
    // unmodified either way.
    if (FReminders)
        FReminders->Store(true);
    else
        FReminder.Store(true);
    FReminder.SetModified(false);
    if (FParticipants) FParticipants->Store(true);
}

// --- TBaseTaskList ---------------------------------------------------------------

TBaseTaskList::TBaseTaskList(TDB* db, TItemType itemType) : TOrvaItemList(db, itemType) {}

TBaseTaskList::~TBaseTaskList() = default;

TTaskFieldList& TBaseTaskList::Fields() {
    // Created and fully loaded on first use, then kept for the life of the list.
    if (!FFields) {
        FFields = std::make_unique<TTaskFieldList>(FDB, FItemType);
        FFields->LoadAll();
    }
    return *FFields;
}

void TBaseTaskList::LoadFromSQL(TSQL& sql) {
    // Categories are resolved only after all rows are in.
    TOrvaItemList::LoadFromSQL(sql);
    LoadCategories();
}

void TBaseTaskList::LoadWhere(const QString& condition) {
    // Rows are filtered by FSelectStr and by the caller's condition, pasted in as SQL text, and
    // sorted by start and then end.
    LoadFromSQL(*FDB->ExecReadSQL(QString("select %1 from %2 where %3 and %4 order by "
                                          "StartTime,EndTime")
                                      .arg(FLoadFields, FLoadTable, FSelectStr, condition)));
}

void TBaseTaskList::Load(const QString& ids) {
    const TItemKindInfo& k = ItemKindInfo(FItemType);
    // The whole ids argument goes to LoadByIds with the single parameter :P0.
    LoadByIds(QString("select %1 from %2 where %3 and %4=:P0")
                  .arg(FLoadFields, FLoadTable, KeyedSelectStr(), k.IdColumn),
              ids);
    LoadCategories();
}

// Rows are appended, so first and last mark the ones this call added. Recursion runs only after
// the result set guard is gone, and each child passes its own id as both parent and exclusion, so
// a row listing itself as its own parent is not added again.
void TBaseTaskList::LoadChilds(int64_t idParent, int64_t excludeId, bool recursively) {
    const TItemKindInfo& k = ItemKindInfo(FItemType);
    TSQL* sql = FDB->PrepareReadSQL(
        QString("select %1 from %2 where %3 and idParent=:P0 and %4<>:P1 order by "
                "StartTime,EndTime")
            .arg(FLoadFields, FLoadTable, KeyedSelectStr(), k.IdColumn));
    sql->Param(0).SetInt64(idParent);
    sql->Param(1).SetInt64(excludeId);
    sql->ExecQuery();
    const int first = Count();
    {
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) AddRow(*sql);
    }
    const int last = Count();
    // Runs at every level of the recursion and resolves the categories of all rows in the list,
    // not only the new ones.
    LoadCategories();
    if (!recursively) return;
    for (int i = first; i < last; ++i) {
        const int64_t id = Get(i)->idItem();
        if (id != idParent) LoadChilds(id, id, true);
    }
}

// One category list is loaded per call; items with id 0 or an id not in that list keep their
// category as it is.
void TBaseTaskList::LoadCategories() {
    if (IsEmpty()) return;
    TCategoryList categories(FDB);
    categories.Load({ctCategory, ctSubscriptionCat, ctGoogleShared});
    for (int i = 0; i < Count(); ++i) {
        TCategory& category = Get(i)->Category();
        if (category.idCategory() == 0) continue;
        if (const TCategory* found = categories.FindCategory(category.idCategory()))
            category.Assign(found, true);
    }
}

#include "AppointmentSync.h"

#include <cmath>

#include "AppointmentConversion.h"
#include "Calendar.h"
#include "DB.h"

namespace {

// One millisecond in days.
constexpr double kOneMs = 1.0 / 86400000.0;

bool SameTime(TDateTime a, TDateTime b) {
    return std::fabs(a - b) < kOneMs;
}

// The compare key of a start and a title: the start's whole second and the
// title. A start within the tolerance of a second's border may equal starts
// of the neighbouring second, so an Outlook appointment looks up the keys of
// both ends of its tolerance.
QString StartKey(TDateTime start, const QString& title) {
    return QString::number(static_cast<int64_t>(std::floor(start * 86400.0))) + QChar(0x1F) + title;
}

}  // namespace

bool TTaskCompareInfo::Matches(const TTask& task) const {
    return SameTime(task.StartTime(), StartTime) && SameTime(task.EndTime(), EndTime) &&
           task.Title() == Title;
}

TAppointmentSync::TAppointmentSync(TDB& db, TMsgStore& store, IMAPIFolder* folder,
                                   const QString& folderIDStr)
    : TSyncKind(db, store, folder, folderIDStr), FTasks(&db), FCategories(&db) {}

void TAppointmentSync::Load() {
    FSeriesGone.clear();
    FTasks.Clear();
    FidCalendar = SyncCalendar(DB());
    // New appointments (read from Outlook) go to the synchronised calendar.
    FTasks.SetDefaultidCalendar(FidCalendar);
    FCategories.Load();
}

std::vector<TItemSummary> TAppointmentSync::LoadSummaries() {
    std::vector<TItemSummary> summaries = FTasks.LoadCalendarSummaries(FidCalendar);
    FSummaryCount = summaries.size();
    return summaries;
}

void TAppointmentSync::LoadItems(const std::vector<int64_t>& ids) {
    LoadMissingItems(ids, FSummaryCount, [&] { FTasks.LoadCalendarItems(FidCalendar, ids); });
}

TOrvaItem* TAppointmentSync::AddNewItem() {
    TTask* task = FTasks.AddNew();
    // The calendar first: taking a calendar takes its read access, which
    // would undo a private status read before.
    task->SetidCalendar(FidCalendar);
    return task;
}

void TAppointmentSync::ReadItem(const QByteArray& entryID, TOrvaItem& item) {
    TTask& task = static_cast<TTask&>(item);
    const bool wasSeries = task.IsMaster();
    // A series' rule is stored with the read, which writes its generated
    // occurrences anew; a series that Outlook holds as a single appointment
    // loses its rule and generated occurrences there.
    ReadAppointment(Store(), Folder(), entryID, task, FCategories);
    if (wasSeries && !task.IsMaster()) {
        // Its changed occurrences would be left without a series.
        DB().ExecWriteSQL(1,
                          "update TaskEditView set Status=1,Deleted=current_timestamp where "
                          "idParent=:P0 and idTask<>idParent",
                          task.idItem(), DB().InTransaction(1));
    }
}

QString TAppointmentSync::WriteItem(TOrvaItem& item, const QByteArray& entryID) {
    return WriteAppointment(static_cast<TTask&>(item), Store(), Folder(), entryID);
}

QString TAppointmentSync::CompareKey(TOrvaItem& item) {
    const TTask& task = static_cast<TTask&>(item);
    return StartKey(task.StartTime(), task.Title());
}

TPairingInfo TAppointmentSync::ReadPairingInfo(const QByteArray& entryID) {
    const TAppointmentPairing appointment = ReadAppointmentPairing(Store(), Folder(), entryID);
    TPairingInfo pairing;
    pairing.Link = appointment.Link;
    const TTaskCompareInfo compare{appointment.StartTime, appointment.EndTime, appointment.Title};
    pairing.Keys << StartKey(compare.StartTime - kOneMs, compare.Title);
    const QString upper = StartKey(compare.StartTime + kOneMs, compare.Title);
    if (upper != pairing.Keys.front()) pairing.Keys << upper;
    pairing.Matches = [compare](TOrvaItem& item) {
        return compare.Matches(static_cast<TTask&>(item));
    };
    return pairing;
}

QString TAppointmentSync::ContentKey(TOrvaItem& item) {
    return AppointmentContent(static_cast<TTask&>(item));
}

QString TAppointmentSync::OutlookContentKey(const QByteArray& entryID) {
    return OutlookAppointmentContent(Store(), Folder(), entryID);
}

void TAppointmentSync::DeleteItem(TOrvaItem& item) {
    TTask& task = static_cast<TTask&>(item);
    if (!task.IsMaster() || task.ReadOnly()) {
        FTasks.DeleteAppointment(&task, dsSeries, true, true);
        return;
    }
    // The rows of a series are found by their master's id, which no index
    // serves: the series a run deletes go together when it stores.
    task.DoCancel();
    task.DoDelete();
    FSeriesGone.push_back(task.idItem());
    FTasks.Extract(&task);
}

void TAppointmentSync::StoreLists(bool inTransaction) {
    FTasks.DeleteSeries(FSeriesGone, true, inTransaction);
    FSeriesGone.clear();
    // Categories first: a read may have added the one an appointment names.
    FCategories.Store(inTransaction);
    FTasks.Store(inTransaction);
}

void TAppointmentSync::StoreNewItems(const std::vector<TOrvaItem*>& items) {
    FCategories.Store(true);
    for (TOrvaItem* item : items) {
        item->Store(true);
        FTasks.Extract(item);
    }
}

void TAppointmentSync::PrepareConflict(TOrvaItem& item) {
    TTask& task = static_cast<TTask&>(item);
    if (task.Reminder().Time() != 0) task.Reminders();
    task.Participants();
    if (task.IsMaster()) task.RepeatInfo();
}

void TAppointmentSync::OutlookTexts(const QByteArray& entryID, QString& shortText,
                                    QString& fullText) {
    TCategoryList categories(&DB());
    categories.Load();
    TTaskList tasks(&DB());
    tasks.SetDefaultidCalendar(FidCalendar);
    TTask* task = tasks.AddNew();
    ReadAppointment(Store(), Folder(), entryID, *task, categories, false);
    shortText = task->ShortText();
    fullText = task->FullText();
}

void SyncAppointments(TAppointmentSync& appointments, const TSyncOptions& options,
                      TSyncChangeList& changeList) {
    SyncKind(appointments, options, changeList);
}

void ApplyAppointments(TAppointmentSync& appointments, TSyncChangeList& changeList) {
    ApplyKind(appointments, changeList);
}

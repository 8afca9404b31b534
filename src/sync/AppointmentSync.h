// Appointments in the per-kind synchronisation: the live appointments of the
// synchronised calendar against the Outlook calendar folder. A series is one
// Outlook item (its master with the rule); the occurrence rows stay in the
// PIM database. The categories go along to every read and are stored before
// the appointments.
#pragma once

#include "Category.h"
#include "KindSync.h"
#include "Task.h"

// What pairs a new Outlook appointment with a new PIM appointment: equal
// start, end and title.
struct TTaskCompareInfo {
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    QString Title;

    // Times within a millisecond are equal: Outlook keeps whole
    // milliseconds in UTC, and the local/UTC shift adds rounding.
    bool Matches(const TTask& task) const;
};

class TAppointmentSync : public TSyncKind {
public:
    TAppointmentSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr);

    // Picks the synchronised calendar (the setting while that calendar
    // exists, else the local account's default, written back to the
    // setting), starts over with its appointments and loads the categories.
    // The run compares the appointments' summaries and reads one whole only
    // when it converts it or its pair.
    void Load();
    int32_t idCalendar() const { return FidCalendar; }
    TTaskList& Appointments() { return FTasks; }
    TCategoryList& Categories() { return FCategories; }

    TItemType PIMKind() const override { return itTask; }
    int StatusTextNumber() const override { return 1032; }
    TOutlookItemType OutlookItemType() const override { return TOutlookItemType::itAppointment; }
    TOrvaItemList& Items() override { return FTasks; }
    std::vector<TItemSummary> LoadSummaries() override;
    void LoadItems(const std::vector<int64_t>& ids) override;

    TOrvaItem* AddNewItem() override;
    void ReadItem(const QByteArray& entryID, TOrvaItem& item) override;
    QString WriteItem(TOrvaItem& item, const QByteArray& entryID) override;
    QString CompareKey(TOrvaItem& item) override;
    TPairingInfo ReadPairingInfo(const QByteArray& entryID) override;
    QString ContentKey(TOrvaItem& item) override;
    QString OutlookContentKey(const QByteArray& entryID) override;
    // The whole series goes to the trash (a series' rows when the kind
    // stores, together with those of the other series it deleted).
    void DeleteItem(TOrvaItem& item) override;
    // The rows of the series deleted, the categories, then the appointments (a rule read from
    // Outlook was stored with the read).
    void StoreLists(bool inTransaction) override;
    void StoreNewItems(const std::vector<TOrvaItem*>& items) override;
    // Reads what the full text shows and is read on first use: reminders,
    // participants and the rule (the change list shows it on another thread).
    void PrepareConflict(TOrvaItem& item) override;
    // Read into an appointment of a scratch list and category list: the
    // change list shows the Outlook version without adding its category.
    void OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) override;

private:
    TTaskList FTasks;
    TCategoryList FCategories;
    int32_t FidCalendar = 0;
    // Masters of the series deleted in this run whose rows are still to go.
    std::vector<int64_t> FSeriesGone;
    size_t FSummaryCount = 0;  // of the last LoadSummaries
};

// The appointment kind's run and the application of its confirmed
// change-list rows (the caller stores the appointments afterwards).
void SyncAppointments(TAppointmentSync& appointments, const TSyncOptions& options,
                      TSyncChangeList& changeList);
void ApplyAppointments(TAppointmentSync& appointments, TSyncChangeList& changeList);

/*
 * Adapts TSynchrThread to the ISynchrRun interface that the progress window drives, and wraps each
 * row of a run's change list in an IChangeListRow for the change list dialog. The worker's
 * OnSynchrItems callback builds the wrappers for one call, hands them to ShowChangeListFromWorker
 * and frees them when it answers. The wrappers refer to the run's own rows, so a direction set in
 * the dialog lands directly in the run.
 */
#include "SynchrRunAdapter.h"

#include "ChangeListRow.h"
#include "Database.h"
#include "SyncFrm.h"
#include "SynchrThread.h"

namespace {
class TChangeListRow : public IChangeListRow {
public:
    // Holds a reference, so the wrapper is valid only while the row it wraps lives.
    explicit TChangeListRow(TSyncItems& row) : FRow(row) {}
    TItemType Kind() const override { return FRow.Kind; }
    QString ShortText() const override { return FRow.ShortText(); }
    QString FullText() const override { return FRow.FullText(); }
    TDateTime LastChanged() const override { return FRow.LastChanged(); }
    QString Title2() const override { return FRow.Title2; }
    QString Text2() const override { return FRow.Text2; }
    TDateTime LastChanged2() const override { return FRow.LastChanged2; }
    int Direction() const override { return FRow.Direction; }
    void SetDirection(int direction) override {
        // Any value other than sidToPIM or sidSkip becomes sidToOutlook, so a stray 7 still leaves
        // the row with one of the three directions.
        FRow.Direction = direction == sidToPIM  ? sidToPIM
                         : direction == sidSkip ? sidSkip
                                                : sidToOutlook;
    }

private:
    TSyncItems& FRow;
};

// Both enumerations count the same arrows: to Outlook, to the PIM database, skip.
static_assert(int(sdToOutlook) == int(sidToOutlook) && int(sdToPIM) == int(sidToPIM) &&
              int(sdSkip) == int(sidSkip));

class TRun : public ISynchrRun {
public:
    // The settings are read from Params once, when the run is built; later changes to Params do
    // not reach it.
    explicit TRun(TDatabase& db) : FThread(db, TSyncSettings::FromParams()) {
        FThread.OnSynchrItems = [](TSyncChangeList& rows, const QString& captions,
                                   const QString& text) {
            // adapters owns the wrappers and items only points at them; both are freed when the
            // callback returns, so the dialog must not keep the pointers.
            std::vector<std::unique_ptr<TChangeListRow>> adapters;
            std::vector<IChangeListRow*> items;
            for (auto& row : rows) {
                adapters.push_back(std::make_unique<TChangeListRow>(*row));
                items.push_back(adapters.back().get());
            }
            return ShowChangeListFromWorker(items, captions, text);
        };
    }
    void Start() override { FThread.Start(); }
    void Terminate() override { FThread.Terminate(); }
    bool Finished() const override { return FThread.Finished(); }
    void WaitFor() override { FThread.WaitFor(); }
    QString TakeError() override { return FThread.TakeError(); }
    QString StatusText() const override { return FThread.StatusText(); }
    uint32_t StatusThreadID() const override { return FThread.StatusThreadID(); }
    QStringList NotDone() const override {
        // While the thread is still running, NotDone answers an empty list and Cancelled answers
        // false.
        return FThread.Finished() ? NotDoneLines(FThread.Summary()) : QStringList();
    }
    bool Cancelled() const override { return FThread.Finished() && FThread.Cancelled(); }

private:
    TSynchrThread FThread;
};
}  // namespace

std::unique_ptr<ISynchrRun> MakeSynchrRun(TDatabase& db) {
    return std::make_unique<TRun>(db);
}

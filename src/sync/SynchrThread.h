// One synchronisation run: opens the Outlook store, synchronises each
// enabled kind in the fixed order contacts, appointments, to-dos, notes,
// hands the conflicts it may not decide alone to the user in one change list
// and applies the confirmed rows. TSynchrThread runs it on a worker thread
// with a database connection of its own.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ItemId.h"
#include "KindSync.h"
#include "OutlookTypes.h"
#include "SyncItems.h"

class TDB;
class TMsgStore;
struct TStatus;

// SyncItems bits (one per TItemType value).
inline constexpr int kSyncContacts = 1 << itContact;
inline constexpr int kSyncNotes = 1 << itNote;
inline constexpr int kSyncAppointments = 1 << itTask;
inline constexpr int kSyncToDos = 1 << itToDo;

// Whether a remembered Outlook choice names a personal folders file: a path
// (with the separators of either system) or the name of an existing file.
// Anything else is the display name of a store of a profile.
bool NamesStoreFile(const QString& outlFileName);

// What one run is told; FromParams takes the process-wide settings.
struct TSyncSettings {
    // The Outlook side: a personal folders file when OutlIsFile (a relative
    // path is taken from the current folder), else the display name of a
    // store of the profile OutlProfileName.
    QString OutlFileName;
    bool OutlIsFile = true;
    QString OutlProfileName;
    int SyncItems = kSyncContacts | kSyncNotes | kSyncAppointments | kSyncToDos;
    TSyncOptions Options;

    static TSyncSettings FromParams();
};

// What a kind did in the run.
struct TKindSummary {
    TItemType Kind = itNote;
    bool Synchronised = false;  // false: asked for but not synchronised (see Notice)
    QString Notice;             // why not
    TKindCounts Counts;
};

struct TSyncSummary {
    std::vector<TKindSummary> Kinds;  // in the run's order, the kinds asked for
    bool Cancelled = false;
    bool ChangeListShown = false;
    bool ChangeListConfirmed = false;
};

// Shows the change list and waits for the answer: true applies the rows
// (each row's Direction as set by the answer), false leaves them undecided.
// Called on the run's thread; the caller blocks until it returns.
using TChangeListHook =
    std::function<bool(TSyncChangeList& rows, const QString& columnCaptions, const QString& text)>;

// One line per kind the run was asked for but did not synchronise: the
// kind's caption of the options and why ("Calendar: ..."); empty when every
// kind asked for was done, and for a cancelled run (which did not finish
// its kinds anyway).
QStringList NotDoneLines(const TSyncSummary& summary);

// The run, on the calling thread, which owns `db` (already open). Begins and
// ends the thread's status ("Outlook Sync", cancelling allowed) and starts
// and stops MAPI with the temporary profile. A missing personal folders file
// raises language text 1737 with the path and changes nothing; other
// failures raise with their message. `summary` may be null.
void RunOutlookSync(TDB& db, const TSyncSettings& settings, const TChangeListHook& changeList,
                    TSyncSummary* summary);

// Steps after the store is open: the default folders, every enabled kind,
// the change list and the confirmed rows. Used by RunOutlookSync; also runs
// on any opened store.
void SyncStore(TDB& db, TMsgStore& store, const TSyncSettings& settings,
               const TChangeListHook& changeList, TSyncSummary* summary);

class TSynchrThread {
public:
    // The database the worker opens for itself: the foreground connection's
    // name and parameter lines.
    TSynchrThread(const QString& dbFileName, const QStringList& dbParams,
                  const TSyncSettings& settings);
    TSynchrThread(TDB& foreground, const TSyncSettings& settings);
    // Terminates a running worker and waits for it.
    ~TSynchrThread();
    TSynchrThread(const TSynchrThread&) = delete;
    TSynchrThread& operator=(const TSynchrThread&) = delete;

    // Called on the worker when conflicts were listed (set before Start).
    // Without a hook the list is not confirmed.
    TChangeListHook OnSynchrItems;

    // Starts the worker once.
    void Start();
    // Asks the worker to stop at its next check; returns at once.
    void Terminate();
    bool Finished() const { return FFinished; }
    // Blocks until the worker has ended (at once when it never started).
    void WaitFor();
    // Blocks until the worker has finished or `timeout` has passed, whichever
    // comes first, and answers Finished(): a caller that shows progress
    // between waits learns of the end at once, not at its next look.
    bool WaitFinished(std::chrono::milliseconds timeout);
    // The message of the error that ended the run; TakeError clears it.
    QString Error() const;
    QString TakeError();
    // The error, or when finished text 6307 (cancelled) or 1914, or while
    // running text 6306 (cancelling) or the worker's status text.
    QString StatusText() const;
    // CurrentThreadID of the worker once its status is begun; 0 before.
    uint32_t StatusThreadID() const { return FThreadID; }
    TStatus* Status() const;
    // Complete once Finished.
    const TSyncSummary& Summary() const { return FSummary; }
    // Once Finished: true when the run was cancelled.
    bool Cancelled() const { return FCancelled; }

    // Called on the worker: stores the arguments, calls OnSynchrItems and
    // returns its answer.
    bool SynchrItems(TSyncChangeList& items, const QString& columnsCaption, const QString& textStr);

    // The change list while it is being answered (for the dialog).
    TSyncChangeList* SIItems() const { return FSIItems; }
    const QString& SIColumnsCaption() const { return FSIColumnsCaption; }
    const QString& SITextStr() const { return FSITextStr; }
    bool SIResult() const { return FSIResult; }

private:
    void Execute();

    QString FDBFileName;
    QStringList FDBParams;
    TSyncSettings FSettings;
    TSyncSummary FSummary;
    std::thread FThread;
    std::atomic<bool> FFinished{false};
    std::mutex FFinishedLock;  // with FFinishedSignal, for WaitFinished
    std::condition_variable FFinishedSignal;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FCancelled{false};
    std::atomic<uint32_t> FThreadID{0};
    mutable std::mutex FErrorLock;
    QString FError;
    TSyncChangeList* FSIItems = nullptr;
    QString FSIColumnsCaption;
    QString FSITextStr;
    bool FSIResult = false;
};

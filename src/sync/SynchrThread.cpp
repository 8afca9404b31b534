/*
 * Runs one Outlook synchronisation and hosts it on a worker thread. RunOutlookSync opens the
 * message store, either from a store file or through a profile logon. SyncStore then runs each
 * selected kind against its default folder in a fixed order and collects the kinds' change-list
 * rows into one list. If the hook confirms that list, SyncStore applies it to every kind and
 * copies each kind's counts into the summary. TSynchrThread runs all of this on its own thread
 * with its own database connection. It exposes progress, error and finish state to other threads
 * through FErrorLock, FFinishedLock and a condition variable. Start runs it at most once;
 * Terminate requests cancellation, and WaitFor or WaitFinished wait for the end.
 */
#include "SynchrThread.h"

#include <cxxabi.h>

#include <QFileInfo>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "AppointmentSync.h"
#include "ContactSync.h"
#include "DB.h"
#include "EntryIDs.h"
#include "LngConst.h"
#include "MAPIError.h"
#include "MAPILoader.h"
#include "MAPISession.h"
#include "MsgStore.h"
#include "NoteSync.h"
#include "Params.h"
#include "Status.h"
#include "ToDoSync.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

namespace {

// The kinds of a run in their fixed order.
struct TKindStep {
    TItemType Kind;
    int Bit;
    TOutlookDefFolder Folder;
};
// Appointments come before to-dos so that sharedCategories is already set when the to-do kind is
// built.
constexpr TKindStep kKindOrder[] = {
    {itContact, kSyncContacts, olFolderContacts},
    {itTask, kSyncAppointments, olFolderCalendar},
    {itToDo, kSyncToDos, olFolderTasks},
    {itNote, kSyncNotes, olFolderNotes},
};

QString ExceptionClassName(const std::exception& e) {
    int status = 0;
    const char* mangled = typeid(e).name();
    // The demangled buffer comes from malloc, so it is released with std::free. If demangling
    // fails, the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

}  // namespace

bool NamesStoreFile(const QString& outlFileName) {
    // A text containing a path separator, or naming an existing file, is treated as a store file;
    // anything else is taken as a profile name.
    return outlFileName.contains(QLatin1Char('\\')) || outlFileName.contains(QLatin1Char('/')) ||
           QFileInfo(outlFileName).isFile();
}

TSyncSettings TSyncSettings::FromParams() {
    TSyncSettings settings;
    settings.OutlFileName = Params.OutlFileName;
    settings.OutlIsFile = NamesStoreFile(Params.OutlFileName);
    settings.OutlProfileName = Params.OutlProfileName;
    settings.SyncItems = Params.SyncItems;
    // A number the settings file should not hold runs two-way.
    settings.Options.SyncMode = Params.SyncMode == smToOutlook || Params.SyncMode == smToPIM
                                    ? static_cast<TSyncMode>(Params.SyncMode)
                                    : smTwoWay;
    settings.Options.DeleteItems = Params.DeleteItems;
    settings.Options.ConflictReplace = Params.ConflictReplace;
    return settings;
}

QStringList NotDoneLines(const TSyncSummary& summary) {
    QStringList lines;
    // A cancelled run reports no kinds as not done.
    if (summary.Cancelled) return lines;
    for (const TKindSummary& kind : summary.Kinds) {
        if (kind.Synchronised) continue;
        // The captions of the kinds' check boxes in the options.
        const int caption = kind.Kind == itContact ? 124
                            : kind.Kind == itTask  ? 121
                            : kind.Kind == itToDo  ? 122
                                                   : 123;
        lines << GetText(caption) + QStringLiteral(": ") + kind.Notice;
    }
    return lines;
}

void SyncStore(TDB& db, TMsgStore& store, const TSyncSettings& settings,
               const TChangeListHook& changeList, TSyncSummary* summary) {
    TSyncSummary localSummary;
    // summary may be null; the results are then written to a local that is discarded.
    TSyncSummary& result = summary ? *summary : localSummary;
    result = TSyncSummary{};

    store.SetStoreCopyID(true);
    // The kinds that ran, alive until the end because the change-list rows
    // point at their items; destroyed before the store.
    std::vector<std::pair<size_t, std::unique_ptr<TSyncKind>>> kinds;
    TSyncChangeList rows;
    TCategoryList* sharedCategories = nullptr;
    // Each kind's counts go to the result.Kinds entry whose index was recorded when the kind was
    // added.
    auto fillCounts = [&] {
        for (const auto& [index, kind] : kinds) result.Kinds[index].Counts = kind->Counts;
    };

    for (const TKindStep& step : kKindOrder) {
        if (!(settings.SyncItems & step.Bit)) continue;
        TKindSummary kindSummary;
        kindSummary.Kind = step.Kind;
        QByteArray folderID = store.GetDefaultFolder(step.Folder);
        // An empty folder id means the store has no default folder for this kind.
        if (folderID.isEmpty()) {
            // A store without the kind's folder gets one, as Outlook would
            // make it; where that fails the kind is skipped, and says why.
            try {
                folderID = store.CreateDefaultFolder(step.Folder);
            } catch (const EOrvaError& e) {
                kindSummary.Notice = FormatText(GetText(1039), {e.Message()});
                result.Kinds.push_back(kindSummary);
                continue;
            }
        }
        TMapiPtr<IMAPIFolder> folder = store.OpenFolder(folderID);
        const QString folderIDStr =
            EntryIDToHex(static_cast<ULONG>(folderID.size()), folderID.constData());
        // The entry is pushed before the kind runs, so its index is result.Kinds.size() - 1.
        kindSummary.Synchronised = true;
        result.Kinds.push_back(kindSummary);
        if (step.Kind == itContact) {
            auto contacts = std::make_unique<TContactSync>(db, store, folder.Get(), folderIDStr);
            contacts->Load();
            TContactSync& contactsRef = *contacts;
            // The kind is kept before it runs, so fillCounts can still report its counts if the
            // run is cancelled during the kind.
            kinds.emplace_back(result.Kinds.size() - 1, std::move(contacts));
            SyncContacts(contactsRef, settings.Options, rows);
        } else if (step.Kind == itTask) {
            auto appointments =
                std::make_unique<TAppointmentSync>(db, store, folder.Get(), folderIDStr);
            appointments->Load();
            TAppointmentSync& appointmentsRef = *appointments;
            kinds.emplace_back(result.Kinds.size() - 1, std::move(appointments));
            // The pointer refers into the appointments kind, which kinds keeps alive until
            // SyncStore returns.
            sharedCategories = &appointmentsRef.Categories();
            SyncAppointments(appointmentsRef, settings.Options, rows);
        } else if (step.Kind == itToDo) {
            // The appointments' categories when they ran: one list, stored
            // once with what either kind added.
            auto toDos =
                std::make_unique<TToDoSync>(db, store, folder.Get(), folderIDStr, sharedCategories);
            toDos->Load();
            TToDoSync& toDosRef = *toDos;
            kinds.emplace_back(result.Kinds.size() - 1, std::move(toDos));
            SyncToDos(toDosRef, settings.Options, rows);
        } else {
            auto notes = std::make_unique<TNoteSync>(db, store, folder.Get(), folderIDStr);
            notes->Load();
            TNoteSync& notesRef = *notes;
            kinds.emplace_back(result.Kinds.size() - 1, std::move(notes));
            SyncNotes(notesRef, settings.Options, rows);
        }
        // Cancellation is checked after each kind. An early return skips the remaining kinds and
        // the change list.
        if (StatusCancelled()) {
            result.Cancelled = true;
            fillCounts();
            return;
        }
    }

    if (!rows.empty()) {
        result.ChangeListShown = true;
        // Without a hook the rows count as not confirmed and are never applied.
        const bool confirmed = changeList && changeList(rows, GetText(1206), GetText(1204));
        if (StatusCancelled()) {
            result.Cancelled = true;
            fillCounts();
            return;
        }
        result.ChangeListConfirmed = confirmed;
        if (confirmed)
            for (const auto& [index, kind] : kinds) ApplyKind(*kind, rows);
    }
    fillCounts();
    // A cancellation that happened while the rows were being applied is still recorded.
    result.Cancelled = StatusCancelled();
}

void RunOutlookSync(TDB& db, const TSyncSettings& settings, const TChangeListHook& changeList,
                    TSyncSummary* summary) {
    BeginStatus(QStringLiteral("Outlook Sync"), GetText(1034), true);
    // The destructor ends the status on every exit path, including exceptions.
    struct TStatusEnd {
        ~TStatusEnd() { EndStatus(); }
    } statusEnd;

    TMAPIScope mapi;

    TMapiPtr<IMAPISession> profileSession;
    struct TLogoff {
        TMapiPtr<IMAPISession>& Session;
        // Locals are destroyed in reverse order, so on an exception the store is destroyed before
        // this logoff runs.
        ~TLogoff() {
            if (Session) Session->Logoff(0, 0, 0);
        }
    } logoff{profileSession};

    std::unique_ptr<TMsgStore> store;
    if (settings.OutlIsFile) {
        // The provider keeps the path in its profile: it must not depend on
        // the folder the run started in.
        const QString path = QFileInfo(settings.OutlFileName).absoluteFilePath();
        try {
            store = std::make_unique<TMsgStore>(MAPISession(), path, false, QByteArray(), true);
        } catch (const EFileNotFound&) {
            // The missing file is reported as an EOrvaError with the absolute path.
            throw EOrvaError(FormatText(GetText(1737), {path}));
        }
    } else {
        // The byte array is kept in a variable so that data() stays valid for the whole logon
        // call.
        QByteArray profile = settings.OutlProfileName.toLocal8Bit();
        CheckMAPIError(pMAPILogonEx(0, profile.data(), nullptr,
                                    MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_NO_MAIL,
                                    profileSession.Put()));
        store = std::make_unique<TMsgStore>(profileSession.Get(), settings.OutlFileName);
    }
    SyncStore(db, *store, settings, changeList, summary);
    // The store goes before the session it belongs to.
    store.reset();
}

// ---------------------------------------------------------------------------
TSynchrThread::TSynchrThread(const QString& dbFileName, const QStringList& dbParams,
                             const TSyncSettings& settings)
    : FDBFileName(dbFileName), FDBParams(dbParams), FSettings(settings) {}

TSynchrThread::TSynchrThread(TDB& foreground, const TSyncSettings& settings)
    : TSynchrThread(foreground.DatabaseName(), foreground.DBParams(), settings) {}

TSynchrThread::~TSynchrThread() {
    // A std::thread that is still joinable must be joined before destruction, so a running thread
    // is cancelled first and then joined.
    if (FThread.joinable()) {
        if (!FTerminated) Terminate();
        FThread.join();
    }
}

void TSynchrThread::Start() {
    // Start does nothing while the thread runs or after it has finished, so Execute runs at most
    // once.
    if (FThread.joinable() || FFinished) return;
    FThread = std::thread([this] { Execute(); });
}

void TSynchrThread::Terminate() {
    FTerminated = true;
    // Cancellation reaches the run only through its status, and the status can be found only once
    // Execute has set FThreadID.
    if (TStatus* status = Status()) status->Cancel = true;
    std::lock_guard lock(FErrorLock);
    FError.clear();
}

void TSynchrThread::WaitFor() {
    if (FThread.joinable()) FThread.join();
}

bool TSynchrThread::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(FFinishedLock);
    // The predicate returns at once if the thread has already finished and protects against
    // spurious wakeups.
    return FFinishedSignal.wait_for(lock, timeout, [this] { return FFinished.load(); });
}

QString TSynchrThread::Error() const {
    std::lock_guard lock(FErrorLock);
    return FError;
}

QString TSynchrThread::TakeError() {
    std::lock_guard lock(FErrorLock);
    return std::exchange(FError, QString());
}

TStatus* TSynchrThread::Status() const {
    // FThreadID is 0 until Execute sets it, so Status is null before that.
    const uint32_t id = FThreadID;
    return id ? FindStatus(id) : nullptr;
}

QString TSynchrThread::StatusText() const {
    {
        std::lock_guard lock(FErrorLock);
        // Priority: an error first, then the finished text, then a requested cancellation, then
        // the current status text.
        if (!FError.isEmpty()) return FError;
    }
    if (FFinished) return GetText(FCancelled ? 6307 : 1914);
    TStatus* status = Status();
    if (!status) return QString();
    if (status->Cancel) return GetText(6306);
    return status->TextCopy();
}

bool TSynchrThread::SynchrItems(TSyncChangeList& items, const QString& columnsCaption,
                                const QString& textStr) {
    // FSIItems points at the rows only while the hook runs and is reset afterwards.
    FSIItems = &items;
    FSIColumnsCaption = columnsCaption;
    FSITextStr = textStr;
    // Without a handler the change list counts as not confirmed.
    FSIResult = OnSynchrItems ? OnSynchrItems(items, columnsCaption, textStr) : false;
    FSIItems = nullptr;
    return FSIResult;
}

void TSynchrThread::Execute() {
    // The id is set first, so Status and Terminate can reach the run's status as early as
    // possible.
    FThreadID = CurrentThreadID();
    QString error;
    try {
        // The thread opens its own TDB with the foreground connection's name and parameters
        // instead of sharing that connection.
        TDB db;
        db.DBParams() = FDBParams;
        db.Open(FDBFileName);
        RunOutlookSync(
            db, FSettings,
            [this](TSyncChangeList& items, const QString& captions, const QString& text) {
                return SynchrItems(items, captions, text);
            },
            &FSummary);
    } catch (const EOrvaError& e) {
        // An exception with an empty message is reported by its class name.
        error = e.Message().isEmpty() ? ExceptionClassName(e) : e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        if (error.isEmpty()) error = ExceptionClassName(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    TStatus* status = Status();
    // The run counts as cancelled if the summary says so or if cancellation was requested through
    // the status.
    FCancelled = FSummary.Cancelled || (status && status->Cancel);
    {
        std::lock_guard lock(FErrorLock);
        FError = error;
    }
    {
        std::lock_guard lock(FFinishedLock);
        // FFinished is set under the lock before notifying, so a waiter cannot check the flag and
        // miss the signal.
        FFinished = true;
    }
    FFinishedSignal.notify_all();
}

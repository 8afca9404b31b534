/*
 * Builds and runs the note kind for the engine tests and reads and changes both sides around it.
 * Run makes a fresh TNoteSync for a folder, using the notes folder when the id is empty. It loads
 * the kind and fills the change-list rows, which Apply hands to ApplyNotes, so Apply needs a Run
 * first. The PIM helpers each open their own TNoteList for account 1. The record helpers read sync
 * records keyed by the folder id as hex text. TCancelAfterCreated advises the store of created
 * objects and cancels the test thread's status after a set number of new messages.
 */
#include "SyncTestEnv.h"

#include "AdviseSink.h"
#include "MAPIError.h"

// The kind was built over *db and *msgStore, so it and its rows go before the base class's own
// tear-down runs.
void SyncTest::TearDown() {
    rows.clear();
    kind.reset();
    ConvertTest::TearDown();
}

TKindCounts SyncTest::Run(const QByteArray& folderID) {
    // The old rows and kind are dropped before the new kind is built, so each run starts from a
    // fresh load.
    rows.clear();
    kind.reset();
    const QByteArray& id = FolderOr(folderID);
    // The notes folder is already open as notesFolder and is reused; any other folder is opened
    // anew from the store.
    TMapiPtr<IMAPIFolder> folder = id == notesID ? notesFolder : msgStore->OpenFolder(id);
    // The folder id goes in as hex text, the same key RecordCount and RecordTime use for its
    // records.
    kind = std::make_unique<TNoteSync>(*db, *msgStore, folder.Get(), BytesToHex(id));
    kind->Load();
    SyncNotes(*kind, options, rows);
    // The counts stay readable through kind until the next Run or the tear-down.
    return kind->Counts;
}

void SyncTest::Apply() {
    // Precondition: Run has been called since the last tear-down, because kind is dereferenced and
    // rows are that run's rows.
    ApplyNotes(*kind, rows);
}

int64_t SyncTest::AddPIMNote(const QString& title, const QString& text) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    note->SetTitle(title);
    note->Tabs().AddNew()->SetText(text);
    list.Store(false);
    return note->idItem();
}

QString SyncTest::PIMNote(int64_t id) {
    TNoteList list(db.get());
    // Only account 1 is loaded, so a note of another account is not found and the result is empty.
    list.LoadAccount(1);
    list.LoadTabs(false);
    TNote* note = list.FindNote(id);
    if (!note) return QString();
    // Example: title "Alpha" with first tab "pim" gives "Alpha|pim"; a note without tabs gives
    // "Alpha|".
    return note->Title() + QLatin1Char('|') +
           (note->Tabs().Count() ? note->Tabs().Get(0)->Text() : QString());
}

int SyncTest::PIMNoteCount() {
    TNoteList list(db.get());
    list.LoadAccount(1);
    return list.Count();
}

void SyncTest::ChangePIMNote(int64_t id, const QString& title, TDateTime changed) {
    TNoteList list(db.get());
    list.LoadAccount(1);
    list.LoadTabs(false);
    TNote* note = list.FindNote(id);
    ASSERT_TRUE(note);
    note->SetTitle(title);
    // A zero `changed` leaves LastChanged alone here.
    if (changed != 0) note->SetLastChanged(changed);
    list.Store(false);
}

int SyncTest::RecordCount(const QByteArray& folderID) {
    // Counts the records with SyncType 1 and device 1 whose idDatabase is the key of this folder.
    return db->ReadFieldAsInteger(
        "select count(*) from SyncInfoView where SyncType=1 and idDevice=1 and idDatabase=:P0",
        OutlFolderKey(BytesToHex(FolderOr(folderID))));
}

TDateTime SyncTest::RecordTime(int64_t idLocal, const QByteArray& folderID) {
    TOutlSyncInfoList records(db.get());
    records.Load(BytesToHex(FolderOr(folderID)));
    const int index = records.IndexOfSyncInfo(idLocal, true);
    // An index below 0 means no record for the note, and the time reads as 0.
    return index < 0 ? 0 : records.Get(index)->LastChanged();
}

QByteArray SyncTest::OutlookNoteOf(int64_t idLocal, const QByteArray& folderID) {
    const QByteArray& folder = FolderOr(folderID);
    TOutlSyncInfoList records(db.get());
    records.Load(BytesToHex(folder));
    const int index = records.IndexOfSyncInfo(idLocal, true);
    if (index < 0) return QByteArray();
    const QString key = records.Get(index)->idOutlRecord();
    // Matches by suffix: the first message whose hex entry id ends with the record's idOutlRecord
    // text is the linked one.
    for (const QByteArray& id : MessageIDs(msgStore->OpenFolder(folder).Get()))
        if (BytesToHex(id).endsWith(key)) return id;
    return QByteArray();
}

void SyncTest::ChangeOutlookNote(const QByteArray& id, int64_t idLocal, const QString& body,
                                 double seconds) {
    // Example: record time T (local) with seconds 11 gives T + 11/86400 days, shifted to UTC for
    // the message's modification time.
    const TDateTime changed = ShiftToUTC(RecordTime(idLocal) + seconds / 86400.0);
    ChangeMessage(msgStore->MsgStore(), id,
                  {{PR_BODY_W, body}, {PR_LAST_MODIFICATION_TIME, FileTimeOf(changed)}});
}

QStringList SyncTest::OutlookBodies(const QByteArray& folderID) {
    const QByteArray& folder = FolderOr(folderID);
    QStringList bodies;
    for (const QByteArray& id : MessageIDs(msgStore->OpenFolder(folder).Get()))
        bodies << OutlookText(id, PR_BODY_W);
    bodies.sort();
    return bodies;
}

TCancelAfterCreated::TCancelAfterCreated(TMsgStore& store, int count) : FStore(store.MsgStore()) {
    // Starts a status on the current thread; the destructor ends it.
    BeginStatus("test", QString(), true);
    const uint32_t thread = CurrentThreadID();
    // Counts message creations across every notification call; because of the == test, only the
    // notification that reaches exactly `count` cancels the status.
    auto* sink = new TMAPIAdviseSink([this, count, thread](ULONG n, LPNOTIFICATION events) {
        for (ULONG i = 0; i < n; ++i)
            if (events[i].info.obj.ulObjType == MAPI_MESSAGE && ++FCreated == count)
                CancelStatus(thread);
    });
    const HRESULT hr = FStore->Advise(0, nullptr, fnevObjectCreated, sink, &FConnection);
    sink->Release();  // the store's reference keeps it
    // A throwing constructor runs no destructor, so the status is ended here before CheckMAPIError
    // raises the error.
    if (FAILED(hr)) EndStatus();
    CheckMAPIError(hr, FStore);
}

TCancelAfterCreated::~TCancelAfterCreated() {
    // Unadvising before EndStatus means no late notification can cancel a status after it has
    // ended.
    FStore->Unadvise(FConnection);
    EndStatus();
}

#include "SyncTestEnv.h"

#include <thread>

void SyncTest::TearDown() {
    rows.clear();
    kind.reset();
    ConvertTest::TearDown();
}

TKindCounts SyncTest::Run(TMemFolder* folder) {
    rows.clear();
    kind.reset();
    if (!folder) folder = store->Notes();
    kind = std::make_unique<TNoteSync>(*db, *msgStore, folder, Hex(folder->ID()));
    kind->Load();
    SyncNotes(*kind, options, rows);
    return kind->Counts;
}

void SyncTest::Apply() {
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
    list.LoadAccount(1);
    list.LoadTabs(false);
    TNote* note = list.FindNote(id);
    if (!note) return QString();
    return note->Title() + QLatin1Char('|') +
           (note->Tabs().Count() ? note->Tabs().Get(0)->Text() : QString());
}

int SyncTest::PIMNoteCount() {
    TNoteList list(db.get());
    list.LoadAccount(1);
    return list.Count();
}

void SyncTest::ChangePIMNote(int64_t id, const QString& title) {
    TNoteList list(db.get());
    list.LoadAccount(1);
    list.LoadTabs(false);
    TNote* note = list.FindNote(id);
    ASSERT_TRUE(note);
    note->SetTitle(title);
    list.Store(false);
}

int SyncTest::RecordCount(TMemFolder* folder) {
    if (!folder) folder = store->Notes();
    return db->ReadFieldAsInteger(
        "select count(*) from SyncInfoView where SyncType=1 and idDevice=1 and idDatabase=:P0",
        OutlFolderKey(Hex(folder->ID())));
}

TDateTime SyncTest::RecordTime(int64_t idLocal, TMemFolder* folder) {
    if (!folder) folder = store->Notes();
    TOutlSyncInfoList records(db.get());
    records.Load(Hex(folder->ID()));
    const int index = records.IndexOfSyncInfo(idLocal, true);
    return index < 0 ? 0 : records.Get(index)->LastChanged();
}

TMemMessage* SyncTest::OutlookNoteOf(int64_t idLocal, TMemFolder* folder) {
    if (!folder) folder = store->Notes();
    TOutlSyncInfoList records(db.get());
    records.Load(Hex(folder->ID()));
    const int index = records.IndexOfSyncInfo(idLocal, true);
    if (index < 0) return nullptr;
    const QString key = records.Get(index)->idOutlRecord();
    for (TMemMessage* message : folder->Messages)
        if (Hex(message->ID()).endsWith(key)) return message;
    return nullptr;
}

void SyncTest::ChangeOutlookNote(TMemMessage* message, int64_t idLocal, const QString& body,
                                 double seconds) {
    message->SetText(PR_BODY_W, body);
    message->SetModifiedUTC(ShiftToUTC(RecordTime(idLocal) + seconds / 86400.0));
}

void SyncTest::Tick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

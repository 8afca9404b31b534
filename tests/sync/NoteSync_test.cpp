// The per-kind synchronisation for notes against a real database and the
// in-memory message store.
#include "SyncTestEnv.h"

namespace {

using NoteSyncTest = SyncTest;

QStringList Bodies(TMemFolder* folder) {
    QStringList bodies;
    for (TMemMessage* message : folder->Messages) bodies << message->Text(PR_BODY_W);
    bodies.sort();
    return bodies;
}

TEST_F(NoteSyncTest, FirstRunIntoEmptyFolderThenNothingToDo) {
    const int64_t a = AddPIMNote("Alpha", "first");
    AddPIMNote("Beta", "");
    AddPIMNote("Gamma", "line 1\r\nline 2");

    TKindCounts counts = Run();
    EXPECT_EQ(counts.CreatedInOutlook, 3);
    EXPECT_EQ(counts.Total(), 3);
    EXPECT_EQ(Bodies(store->Notes()),
              (QStringList{"Alpha\r\nfirst", "Beta\r\n", "Gamma\r\nline 1\r\nline 2"}));
    EXPECT_EQ(RecordCount(), 3);
    ASSERT_TRUE(OutlookNoteOf(a));
    EXPECT_EQ(OutlookNoteOf(a)->Text(PR_SUBJECT_W), "Alpha");

    counts = Run();
    EXPECT_EQ(counts.Total(), 0);
    EXPECT_EQ(store->Notes()->Messages.size(), 3u);
    EXPECT_EQ(PIMNoteCount(), 3);
}

TEST_F(NoteSyncTest, FirstRunLinksCopiesByCreationTime) {
    const int64_t a = AddPIMNote("Alpha", "PIM text");
    const int64_t b = AddPIMNote("Beta", "only PIM");
    TNoteList list(db.get());
    list.LoadAccount(1);
    const TDateTime createdA = list.FindNote(a)->Created();
    // The Outlook copy of Alpha, with other text: linked, nothing copied.
    TMemMessage* copy =
        AddOutlookNote(store->Notes(), "Alpha\r\nOutlook text", ShiftToUTC(createdA));
    AddOutlookNote(store->Notes(), "Only Outlook\r\nbody", EncodeDateTime(2020, 5, 5, 5, 5, 5, 0));

    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Linked, 1);
    EXPECT_EQ(counts.CreatedInOutlook, 1);
    EXPECT_EQ(counts.CreatedInPIM, 1);
    EXPECT_EQ(counts.Total(), 3);
    EXPECT_EQ(copy->Text(PR_BODY_W), "Alpha\r\nOutlook text");
    EXPECT_EQ(PIMNote(a), "Alpha|PIM text");
    EXPECT_EQ(OutlookNoteOf(a), copy);
    ASSERT_TRUE(OutlookNoteOf(b));
    EXPECT_EQ(OutlookNoteOf(b)->Text(PR_BODY_W), "Beta\r\nonly PIM");
    EXPECT_EQ(store->Notes()->Messages.size(), 3u);
    EXPECT_EQ(PIMNoteCount(), 3);
    EXPECT_EQ(RecordCount(), 3);

    EXPECT_EQ(Run().Total(), 0);
}

// PIM notes created at one moment (an import writes many at once).
std::vector<int64_t> AddNotesCreatedAt(TDB& db, TDateTime created,
                                       const std::vector<std::pair<QString, QString>>& notes) {
    std::vector<int64_t> ids;
    TNoteList list(&db);
    for (const auto& [title, text] : notes) {
        TNote* note = list.AddNew();
        note->SetTitle(title);
        note->Tabs().AddNew()->SetText(text);
        note->SetCreated(created);
        ids.push_back(note->idItem());
    }
    list.Store(false);
    return ids;
}

TEST_F(NoteSyncTest, EqualCreationTimesPairOneToOneByContentElseStayApart) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    const TDateTime d = EncodeDateTime(2024, 3, 2, 9, 0, 0, 0);
    const auto same =
        AddNotesCreatedAt(*db, c, {{"Same", "a"}, {"Same", "b"}, {"Twin", "x"}, {"Twin", "x"}});
    const auto lone = AddNotesCreatedAt(*db, d, {{"Lone", "pim"}});
    TMemMessage* a = AddOutlookNote(store->Notes(), "Same\r\na", ShiftToUTC(c));
    TMemMessage* b = AddOutlookNote(store->Notes(), "Same\r\nb", ShiftToUTC(c));
    AddOutlookNote(store->Notes(), "Twin\r\nx", ShiftToUTC(c));
    AddOutlookNote(store->Notes(), "Twin\r\nx", ShiftToUTC(c));
    TMemMessage* other = AddOutlookNote(store->Notes(), "Lone\r\noutlook", ShiftToUTC(d));

    const TKindCounts counts = Run();
    // One match alone is linked whatever its content; several by content;
    // the twins cannot be told apart and stay apart on both sides.
    EXPECT_EQ(counts.Linked, 3);
    EXPECT_EQ(counts.CreatedInPIM, 2);
    EXPECT_EQ(counts.CreatedInOutlook, 2);
    EXPECT_EQ(OutlookNoteOf(same[0]), a);
    EXPECT_EQ(OutlookNoteOf(same[1]), b);
    EXPECT_EQ(OutlookNoteOf(lone[0]), other);
    EXPECT_EQ(PIMNote(lone[0]), "Lone|pim");
    for (int64_t twin : {same[2], same[3]}) {
        ASSERT_TRUE(OutlookNoteOf(twin));
        EXPECT_EQ(OutlookNoteOf(twin)->Text(PR_BODY_W), "Twin\r\nx");
    }
    EXPECT_EQ(Run().Total(), 0);
}

TEST_F(NoteSyncTest, AnInterruptedRunIsFoundAgainByTheLinkEachOutlookNoteCarries) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    std::vector<std::pair<QString, QString>> notes(6, {"Imported", "same text"});
    const auto ids = AddNotesCreatedAt(*db, c, notes);
    BeginStatus("test", QString(), true);
    int saves = 0;
    store->OnSave = [&] {
        if (++saves == 3) CancelStatus(CurrentThreadID());
    };
    EXPECT_EQ(Run().CreatedInOutlook, 3);
    store->OnSave = nullptr;
    EndStatus();
    ASSERT_EQ(RecordCount(), 0);

    // Meanwhile one written note is edited in the PIM database, and a copy
    // of another is made in Outlook (it carries the same link).
    const std::vector<TMemMessage*> written = store->Notes()->Messages;
    int64_t edited = 0;
    for (int64_t id : ids)
        if (written[0]->Props[Named(npOrvaItemID)].Int == id) edited = id;
    ASSERT_NE(edited, 0);
    Tick();
    ChangePIMNote(edited, "Edited");
    TMemProps copy = written[1]->Props;
    copy.erase(PR_ENTRYID);
    store->Notes()->AddMessage(copy);

    const TKindCounts next = Run();
    EXPECT_EQ(next.Linked, 3);
    EXPECT_EQ(next.ChangedInOutlook, 1);  // the newer PIM side wins
    EXPECT_EQ(next.CreatedInOutlook, 3);
    EXPECT_EQ(next.CreatedInPIM, 1);  // the copy
    EXPECT_EQ(store->Notes()->Messages.size(), 7u);
    EXPECT_EQ(PIMNoteCount(), 7);
    EXPECT_EQ(written[0]->Text(PR_BODY_W), "Edited\r\nsame text");
    for (int64_t id : ids) {
        SCOPED_TRACE(id);
        TMemMessage* message = OutlookNoteOf(id);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->Props[Named(npOrvaItemID)].Int, id);
        EXPECT_EQ(message->Props[Named(npOrvaDatabaseID)].Int, db->idDB());
    }
    EXPECT_EQ(Run().Total(), 0);
}

TEST_F(NoteSyncTest, ALinkOfAnotherDatabaseIsNotOurs) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    const auto ids = AddNotesCreatedAt(*db, c, {{"Ours", "pim"}, {"Theirs", "pim"}});
    // Written by a run with another database for the second note's id, and
    // created at the first note's moment: paired by that, not by the link.
    TMemMessage* foreign = AddOutlookNote(store->Notes(), "Foreign\r\ntext", ShiftToUTC(c));
    foreign->Props[Named(npOrvaItemID)].Int = ids[1];
    foreign->Props[Named(npOrvaDatabaseID)].Int = db->idDB() + 1;
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Linked, 0);  // both PIM notes match its creation time
    EXPECT_EQ(counts.CreatedInPIM, 1);
    EXPECT_EQ(counts.CreatedInOutlook, 2);
}

TEST_F(NoteSyncTest, BothSidesChangedToTheSameContentAreLinkedAgainNotListed) {
    const int64_t a = AddPIMNote("One", "text");
    Run();
    Tick();
    ChangePIMNote(a, "Both");
    ChangeOutlookNote(OutlookNoteOf(a), a, "Both\r\ntext", 11);
    const TDateTime before = RecordTime(a);
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Total(), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_GT(RecordTime(a), before);
    // (The test's Outlook time lies ahead of the new record; settle it.)
    OutlookNoteOf(a)->SetModifiedUTC(ShiftToUTC(RecordTime(a)));
    EXPECT_EQ(Run().Total(), 0);

    // A later edit goes over as usual.
    Tick();
    ChangePIMNote(a, "Later");
    EXPECT_EQ(Run().ChangedInOutlook, 1);
    EXPECT_EQ(OutlookNoteOf(a)->Text(PR_BODY_W), "Later\r\ntext");
}

TEST_F(NoteSyncTest, OutlookChangeCountsOnlyBeyondTenSeconds) {
    const int64_t a = AddPIMNote("Alpha", "old");
    Run();
    TMemMessage* message = OutlookNoteOf(a);
    ASSERT_TRUE(message);

    ChangeOutlookNote(message, a, "Alpha\r\nafter 5 s", 5);
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(PIMNote(a), "Alpha|old");

    ChangeOutlookNote(message, a, "Alpha\r\nafter 11 s", 11);
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.Total(), 1);
    EXPECT_EQ(PIMNote(a), "Alpha|after 11 s");
}

TEST_F(NoteSyncTest, ReadingIntoAStoredNoteReplacesOnlyItsFirstTab) {
    TNoteList list(db.get());
    TNote* note = list.AddNew();
    note->SetTitle("Two tabs");
    note->Tabs().AddNew()->SetText("first");
    note->Tabs().AddNew()->SetText("second");
    list.Store(false);
    const int64_t id = note->idItem();
    Run();
    EXPECT_EQ(OutlookNoteOf(id)->Text(PR_BODY_W), "Two tabs\r\nfirst");
    ChangeOutlookNote(OutlookNoteOf(id), id, "New title\r\nnew first", 11);
    EXPECT_EQ(Run().ChangedInPIM, 1);
    TNoteList stored(db.get());
    stored.LoadAccount(1);
    stored.LoadTabs(false);
    TNote* read = stored.FindNote(id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Title(), "New title");
    ASSERT_EQ(read->Tabs().Count(), 2);
    EXPECT_EQ(read->Tabs().Get(0)->Text(), "new first");
    EXPECT_EQ(read->Tabs().Get(1)->Text(), "second");
}

TEST_F(NoteSyncTest, PIMChangeGoesToOutlookInTwoWayAndIsUndoneInModeTwo) {
    const int64_t a = AddPIMNote("Alpha", "text");
    Run();
    Tick();
    ChangePIMNote(a, "Alpha 2");
    EXPECT_EQ(Run().ChangedInOutlook, 1);
    EXPECT_EQ(OutlookNoteOf(a)->Text(PR_BODY_W), "Alpha 2\r\ntext");

    Tick();
    ChangePIMNote(a, "Alpha 3");
    options.SyncMode = smToPIM;
    EXPECT_EQ(Run().ChangedInPIM, 1);
    EXPECT_EQ(PIMNote(a), "Alpha 2|text");
}

TEST_F(NoteSyncTest, ConflictWithoutReplaceIsListedThenAppliedRowByRow) {
    const int64_t toOutlook = AddPIMNote("One", "pim");
    const int64_t toPIM = AddPIMNote("Two", "pim");
    const int64_t skipped = AddPIMNote("Three", "pim");
    Run();
    Tick();
    for (int64_t id : {toOutlook, toPIM, skipped}) {
        ChangePIMNote(id, QStringLiteral("PIM %1").arg(id));
        ChangeOutlookNote(OutlookNoteOf(id), id, "Outlook\r\nversion", 11);
    }
    const TDateTime recordBefore = RecordTime(toOutlook);

    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Conflicts, 3);
    EXPECT_EQ(counts.Total(), 3);
    ASSERT_EQ(rows.size(), 3u);
    // Nothing written on either side, records untouched.
    EXPECT_EQ(OutlookNoteOf(toOutlook)->Text(PR_BODY_W), "Outlook\r\nversion");
    EXPECT_EQ(PIMNote(toOutlook), QStringLiteral("PIM %1|pim").arg(toOutlook));
    EXPECT_EQ(RecordTime(toOutlook), recordBefore);
    EXPECT_EQ(PIMNoteCount(), 3);  // the temporary notes for the texts are gone

    for (const auto& row : rows) {
        EXPECT_EQ(row->Kind, itNote);
        EXPECT_EQ(row->Direction, sidToOutlook);
        EXPECT_EQ(row->Title2, "Outlook");
        EXPECT_TRUE(row->Text2.contains("version"));
        EXPECT_EQ(row->ShortText(), row->Item1->ShortText());
        EXPECT_TRUE(row->FullText().contains("pim"));  // the PIM tab text is there
        const int64_t id = row->Item1->idItem();
        EXPECT_TRUE(Hex(OutlookNoteOf(id)->ID()) == row->idOutlRecord);
        row->Direction = id == toOutlook ? sidToOutlook : id == toPIM ? sidToPIM : sidSkip;
    }
    Apply();
    EXPECT_EQ(OutlookNoteOf(toOutlook)->Text(PR_BODY_W),
              QStringLiteral("PIM %1\r\npim").arg(toOutlook));
    EXPECT_EQ(PIMNote(toPIM), "Outlook|version");
    EXPECT_EQ(PIMNote(skipped), QStringLiteral("PIM %1|pim").arg(skipped));
    EXPECT_GT(RecordTime(toOutlook), recordBefore);
    EXPECT_GT(RecordTime(toPIM), recordBefore);
    EXPECT_EQ(RecordTime(skipped), recordBefore);

    // The skipped row comes back; the applied ones do not. (The Outlook
    // time stays ahead of the new records for the Outlook side; settle it.)
    OutlookNoteOf(toPIM)->SetModifiedUTC(ShiftToUTC(RecordTime(toPIM)));
    const TKindCounts again = Run();
    EXPECT_EQ(again.Conflicts, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Item1->idItem(), skipped);
}

TEST_F(NoteSyncTest, ConflictWithReplaceLetsTheNewerSideWin) {
    const int64_t outlookNewer = AddPIMNote("One", "pim");
    const int64_t pimNewer = AddPIMNote("Two", "pim");
    Run();
    Tick();
    ChangePIMNote(outlookNewer, "PIM one");
    ChangeOutlookNote(OutlookNoteOf(outlookNewer), outlookNewer, "Outlook\r\none", 11);
    ChangeOutlookNote(OutlookNoteOf(pimNewer), pimNewer, "Outlook\r\ntwo", 11);
    {
        TNoteList list(db.get());
        list.LoadAccount(1);
        list.LoadTabs(false);
        TNote* note = list.FindNote(pimNewer);
        note->SetTitle("PIM two");
        note->SetLastChanged(RecordTime(pimNewer) + 20.0 / 86400);
        list.Store(false);
    }
    options.ConflictReplace = true;
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Conflicts, 0);
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.ChangedInOutlook, 1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(PIMNote(outlookNewer), "Outlook|one");
    EXPECT_EQ(OutlookNoteOf(pimNewer)->Text(PR_BODY_W), "PIM two\r\npim");
}

TEST_F(NoteSyncTest, ModeTwoOverwritesThePIMSideWithoutARow) {
    const int64_t a = AddPIMNote("One", "pim");
    Run();
    Tick();
    ChangePIMNote(a, "PIM one");
    ChangeOutlookNote(OutlookNoteOf(a), a, "Outlook\r\none", 11);
    options.SyncMode = smToPIM;
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.Total(), 1);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(PIMNote(a), "Outlook|one");

    // Mode 1 the other way round.
    Tick();
    ChangePIMNote(a, "PIM again");
    ChangeOutlookNote(OutlookNoteOf(a), a, "Outlook\r\nagain", 11);
    options.SyncMode = smToOutlook;
    EXPECT_EQ(Run().ChangedInOutlook, 1);
    EXPECT_EQ(OutlookNoteOf(a)->Text(PR_BODY_W), "PIM again\r\none");
}

TEST_F(NoteSyncTest, DeletedInOutlookWithoutDeleteItemsIsKeptOnEveryRun) {
    const int64_t a = AddPIMNote("Alpha", "kept");
    AddPIMNote("Beta", "");
    Run();
    TMemMessage* message = OutlookNoteOf(a);
    ASSERT_TRUE(message);
    const QByteArray id = message->ID();
    SBinary entry{static_cast<ULONG>(id.size()),
                  reinterpret_cast<LPBYTE>(const_cast<char*>(id.data()))};
    ENTRYLIST list{1, &entry};
    ASSERT_EQ(store->Notes()->DeleteMessages(&list, 0, nullptr, 0), S_OK);

    options.DeleteItems = false;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Run().Total(), 0);
        EXPECT_EQ(PIMNote(a), "Alpha|kept");
        EXPECT_EQ(store->Notes()->Messages.size(), 1u);
        EXPECT_EQ(RecordCount(), 2);
    }

    // With DeleteItems the PIM note goes to the trash and its record goes.
    options.DeleteItems = true;
    EXPECT_EQ(Run().DeletedInPIM, 1);
    EXPECT_EQ(PIMNote(a), "");
    EXPECT_EQ(db->ReadFieldAsInteger("select Status from Notes where idNote=:P0", a), 1);
    EXPECT_EQ(RecordCount(), 1);
}

TEST_F(NoteSyncTest, DeletedInPIMDeletesOutlookItemOrKeepsIt) {
    const int64_t a = AddPIMNote("Alpha", "");
    const int64_t b = AddPIMNote("Beta", "");
    Run();
    {
        TNoteList list(db.get());
        list.LoadAccount(1);
        list.DeleteItem(a, true, false);
        list.DeleteItem(b, true, false);
    }
    options.DeleteItems = false;
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(store->Notes()->Messages.size(), 2u);

    options.DeleteItems = true;
    EXPECT_EQ(Run().DeletedInOutlook, 2);
    EXPECT_TRUE(store->Notes()->Messages.empty());
    EXPECT_EQ(RecordCount(), 0);
}

TEST_F(NoteSyncTest, ModeOneDeletesOrKeepsAnExtraOutlookItem) {
    AddPIMNote("Alpha", "");
    AddOutlookNote(store->Notes(), "Extra\r\none", EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    options.SyncMode = smToOutlook;
    options.DeleteItems = false;
    TKindCounts counts = Run();
    EXPECT_EQ(counts.CreatedInOutlook, 1);
    EXPECT_EQ(counts.CreatedInPIM, 0);
    EXPECT_EQ(store->Notes()->Messages.size(), 2u);
    EXPECT_EQ(RecordCount(), 1);  // the extra item stays unlinked

    options.DeleteItems = true;
    counts = Run();
    EXPECT_EQ(counts.DeletedInOutlook, 1);
    EXPECT_EQ(Bodies(store->Notes()), QStringList{"Alpha\r\n"});
    EXPECT_EQ(PIMNoteCount(), 1);
}

TEST_F(NoteSyncTest, ModeOneRewritesANoteDeletedInOutlookAndModeTwoDeletesNewPIMNotes) {
    const int64_t a = AddPIMNote("Alpha", "");
    Run();
    const QByteArray id = OutlookNoteOf(a)->ID();
    SBinary entry{static_cast<ULONG>(id.size()),
                  reinterpret_cast<LPBYTE>(const_cast<char*>(id.data()))};
    ENTRYLIST list{1, &entry};
    store->Notes()->DeleteMessages(&list, 0, nullptr, 0);
    options.SyncMode = smToOutlook;
    EXPECT_EQ(Run().CreatedInOutlook, 1);
    ASSERT_TRUE(OutlookNoteOf(a));
    EXPECT_EQ(RecordCount(), 1);

    const int64_t b = AddPIMNote("New in PIM", "");
    options.SyncMode = smToPIM;
    options.DeleteItems = false;
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(PIMNote(b), "New in PIM|");
    options.DeleteItems = true;
    EXPECT_EQ(Run().DeletedInPIM, 1);
    EXPECT_EQ(PIMNote(b), "");
    EXPECT_EQ(store->Notes()->Messages.size(), 1u);
}

TEST_F(NoteSyncTest, CancelCommitsNothingAndTheNextRunLinksWhatWasWritten) {
    for (int i = 0; i < 5; ++i) AddPIMNote(QStringLiteral("Note %1").arg(i), "");
    AddOutlookNote(store->Notes(), "From Outlook", EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    BeginStatus("test", QString(), true);
    int saves = 0;
    store->OnSave = [&] {
        if (++saves == 2) CancelStatus(CurrentThreadID());
    };
    const TKindCounts counts = Run();
    store->OnSave = nullptr;
    EndStatus();
    EXPECT_EQ(counts.CreatedInOutlook, 2);  // stopped after the second item
    EXPECT_EQ(store->Notes()->Messages.size(), 3u);
    EXPECT_EQ(RecordCount(), 0);
    EXPECT_EQ(PIMNoteCount(), 5);  // the note read from Outlook was rolled back

    const TKindCounts next = Run();
    EXPECT_EQ(next.Linked, 2);
    EXPECT_EQ(next.CreatedInOutlook, 3);
    EXPECT_EQ(next.CreatedInPIM, 1);
    EXPECT_EQ(store->Notes()->Messages.size(), 6u);
    EXPECT_EQ(PIMNoteCount(), 6);
    EXPECT_EQ(RecordCount(), 6);
}

TEST_F(NoteSyncTest, KeysEndingIn807FAnd80FFAreFoundAgain) {
    TMemMessage* positive = AddOutlookNote(store->Notes(), "Positive", 0,
                                           QByteArray::fromHex("00112233445566770000807F"));
    TMemMessage* negative = AddOutlookNote(store->Notes(), "Negative", 0,
                                           QByteArray::fromHex("0011223344556677000080FF"));
    EXPECT_EQ(Run().CreatedInPIM, 2);
    EXPECT_EQ(
        db->ReadFieldAsInteger("select count(*) from SyncInfo where idRecord=:P0", 2139095040), 1);
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo where idRecord=:P0", -8388608),
              1);

    EXPECT_EQ(Run().Total(), 0);
    // A change of the negative-key item is found through its record.
    positive->SetModifiedUTC(positive->ModifiedUTC());
    negative->SetText(PR_BODY_W, "Negative\r\nchanged");
    negative->SetModifiedUTC(store->NowUTC() + 60.0 / 86400);
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.CreatedInPIM, 0);
    EXPECT_EQ(PIMNoteCount(), 2);
}

TEST_F(NoteSyncTest, TwoFoldersKeepSeparateRecords) {
    TMemFolder* second = store->AddFolder("More notes", "IPF.StickyNote");
    AddPIMNote("Alpha", "");
    AddPIMNote("Beta", "");
    EXPECT_EQ(Run().CreatedInOutlook, 2);
    EXPECT_EQ(Run(second).CreatedInOutlook, 2);
    EXPECT_EQ(RecordCount(), 2);
    EXPECT_EQ(RecordCount(second), 2);
    EXPECT_EQ(db->ReadFieldAsInteger("select count(distinct idDatabase) from SyncInfo"), 2);
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(Run(second).Total(), 0);
    EXPECT_EQ(PIMNoteCount(), 2);
}

}  // namespace

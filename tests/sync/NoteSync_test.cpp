// The per-kind synchronisation for notes against a real database and a real
// personal folders file through the provider: the decision rules as one
// table of cases, then what a case of the table cannot show. The in-memory
// store serves where a test needs entry identifiers of its choosing.
#include <algorithm>

#include "Folder.h"
#include "SyncTestEnv.h"

namespace {

// ---------------------------------------------------------------------------
// The decision rules

// What stands before the run. A linked pair comes from a two-way run that
// wrote the PIM note "Note|text" to Outlook; the record and both notes are
// then moved a minute into the past, so that every change below, made some
// seconds after the record, lies in the past as well, and a later run finds
// unchanged what this run recorded.
enum TCaseStart {
    csNothingChanged,
    csPIMChanged,               // 1 s after the record
    csOutlookChanged5s,         // within the 10 s tolerance: unchanged
    csOutlookChanged11s,        //
    csBothChangedPIMNewer,      // Outlook 11 s, PIM 20 s after the record
    csBothChangedOutlookNewer,  // Outlook 11 s, PIM 1 s after the record
    csDeletedInOutlook,         // a linked pair whose Outlook note is gone
    csDeletedInPIM,             // ... whose PIM note went to the trash
    csNewInOutlook,             // "Outlook\r\nnew", created in 2020
    csNewInPIM,                 // "Note|text"
    csNewOnBothEqualCreation,   // "Note|text" and "Outlook\r\nother", created at one moment
};

const char* const kStartNames[] = {
    "NothingChanged",         "PIMChanged",
    "OutlookChanged5s",       "OutlookChanged11s",
    "BothChangedPIMNewer",    "BothChangedOutlookNewer",
    "DeletedInOutlook",       "DeletedInPIM",
    "NewInOutlook",           "NewInPIM",
    "NewOnBothEqualCreation",
};

struct TDecisionCase {
    TCaseStart Start;
    TSyncMode Mode;
    bool DeleteItems;
    bool ConflictReplace;
    const char* Counts;   // what the run did: its counts that are not 0 (see CountsText)
    QStringList PIM;      // the live PIM notes afterwards ("title|tab"), and "(in the trash)"
    QStringList Outlook;  // the Outlook note bodies afterwards
    int Records;          // records of the folder afterwards
    int Again;            // what a second run does (its total)
};

void PrintTo(const TDecisionCase& c, std::ostream* out) {
    *out << kStartNames[c.Start] << " mode " << int(c.Mode) << " DeleteItems " << c.DeleteItems
         << " ConflictReplace " << c.ConflictReplace;
}

// DeleteItems on or off; ConflictReplace on (the newer side wins) or off
// (conflicts are listed).
constexpr bool kDelete = true, kKeep = false;
constexpr bool kNewer = true, kList = false;

const QStringList kNote{"Note|text"};
const QStringList kNoteBody{"Note\r\ntext"};
const QStringList kPIMChanged{"PIM|text"};
const QStringList kPIMChangedBody{"PIM\r\ntext"};
const QStringList kOutlookChanged{"Outlook|text"};
const QStringList kOutlookChangedBody{"Outlook\r\ntext"};
const QStringList kFromOutlook{"Outlook|new"};
const QStringList kNewBody{"Outlook\r\nnew"};
const QStringList kOtherBody{"Outlook\r\nother"};
const QStringList kTrash{"(in the trash)"};
const QStringList kNone;

const TDecisionCase kDecisionCases[] = {
    // A linked pair.
    {csNothingChanged, smTwoWay, kDelete, kList, "", kNote, kNoteBody, 1, 0},
    {csNothingChanged, smToOutlook, kDelete, kList, "", kNote, kNoteBody, 1, 0},
    {csNothingChanged, smToPIM, kDelete, kList, "", kNote, kNoteBody, 1, 0},
    {csPIMChanged, smTwoWay, kDelete, kList, "ChangedInOutlook 1", kPIMChanged, kPIMChangedBody, 1,
     0},
    {csPIMChanged, smToOutlook, kDelete, kList, "ChangedInOutlook 1", kPIMChanged, kPIMChangedBody,
     1, 0},
    // The PIM change is undone.
    {csPIMChanged, smToPIM, kDelete, kList, "ChangedInPIM 1", kNote, kNoteBody, 1, 0},
    {csOutlookChanged5s, smTwoWay, kDelete, kList, "", kNote, kOutlookChangedBody, 1, 0},
    {csOutlookChanged5s, smToOutlook, kDelete, kList, "", kNote, kOutlookChangedBody, 1, 0},
    {csOutlookChanged5s, smToPIM, kDelete, kList, "", kNote, kOutlookChangedBody, 1, 0},
    {csOutlookChanged11s, smTwoWay, kDelete, kList, "ChangedInPIM 1", kOutlookChanged,
     kOutlookChangedBody, 1, 0},
    // The Outlook change is undone.
    {csOutlookChanged11s, smToOutlook, kDelete, kList, "ChangedInOutlook 1", kNote, kNoteBody, 1,
     0},
    {csOutlookChanged11s, smToPIM, kDelete, kList, "ChangedInPIM 1", kOutlookChanged,
     kOutlookChangedBody, 1, 0},
    // Both changed, two-way: a change-list row, nothing written, the record
    // untouched (so the next run lists it again); or the newer side wins.
    {csBothChangedPIMNewer, smTwoWay, kDelete, kList, "Conflicts 1", kPIMChanged,
     kOutlookChangedBody, 1, 1},
    {csBothChangedOutlookNewer, smTwoWay, kDelete, kList, "Conflicts 1", kPIMChanged,
     kOutlookChangedBody, 1, 1},
    {csBothChangedPIMNewer, smTwoWay, kDelete, kNewer, "ChangedInOutlook 1", kPIMChanged,
     kPIMChangedBody, 1, 0},
    {csBothChangedOutlookNewer, smTwoWay, kDelete, kNewer, "ChangedInPIM 1", kOutlookChanged,
     kOutlookChangedBody, 1, 0},
    // Both changed, one-way: the mode's direction, whichever side is newer.
    {csBothChangedOutlookNewer, smToOutlook, kDelete, kNewer, "ChangedInOutlook 1", kPIMChanged,
     kPIMChangedBody, 1, 0},
    {csBothChangedPIMNewer, smToPIM, kDelete, kNewer, "ChangedInPIM 1", kOutlookChanged,
     kOutlookChangedBody, 1, 0},

    // Deleted in Outlook: the PIM note follows, or stays with its record (and
    // so is never written again); PIM to Outlook writes it anew.
    {csDeletedInOutlook, smTwoWay, kDelete, kList, "DeletedInPIM 1", kTrash, kNone, 0, 0},
    {csDeletedInOutlook, smTwoWay, kKeep, kList, "", kNote, kNone, 1, 0},
    {csDeletedInOutlook, smToOutlook, kDelete, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csDeletedInOutlook, smToOutlook, kKeep, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csDeletedInOutlook, smToPIM, kDelete, kList, "DeletedInPIM 1", kTrash, kNone, 0, 0},
    {csDeletedInOutlook, smToPIM, kKeep, kList, "", kNote, kNone, 1, 0},
    // Deleted in the PIM database: the Outlook note follows, or stays with
    // the record; Outlook to PIM reads it in anew.
    {csDeletedInPIM, smTwoWay, kDelete, kList, "DeletedInOutlook 1", kTrash, kNone, 0, 0},
    {csDeletedInPIM, smTwoWay, kKeep, kList, "", kTrash, kNoteBody, 1, 0},
    {csDeletedInPIM, smToOutlook, kDelete, kList, "DeletedInOutlook 1", kTrash, kNone, 0, 0},
    {csDeletedInPIM, smToOutlook, kKeep, kList, "", kTrash, kNoteBody, 1, 0},
    {csDeletedInPIM, smToPIM, kDelete, kList, "CreatedInPIM 1", kNote + kTrash, kNoteBody, 1, 0},
    {csDeletedInPIM, smToPIM, kKeep, kList, "CreatedInPIM 1", kNote + kTrash, kNoteBody, 1, 0},
    // New in Outlook: read in, or (PIM to Outlook) deleted or left unlinked.
    {csNewInOutlook, smTwoWay, kDelete, kList, "CreatedInPIM 1", kFromOutlook, kNewBody, 1, 0},
    {csNewInOutlook, smTwoWay, kKeep, kList, "CreatedInPIM 1", kFromOutlook, kNewBody, 1, 0},
    {csNewInOutlook, smToOutlook, kDelete, kList, "DeletedInOutlook 1", kNone, kNone, 0, 0},
    {csNewInOutlook, smToOutlook, kKeep, kList, "", kNone, kNewBody, 0, 0},
    {csNewInOutlook, smToPIM, kDelete, kList, "CreatedInPIM 1", kFromOutlook, kNewBody, 1, 0},
    {csNewInOutlook, smToPIM, kKeep, kList, "CreatedInPIM 1", kFromOutlook, kNewBody, 1, 0},
    // New in the PIM database: written, or (Outlook to PIM) deleted or left
    // unlinked.
    {csNewInPIM, smTwoWay, kDelete, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csNewInPIM, smTwoWay, kKeep, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csNewInPIM, smToOutlook, kDelete, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csNewInPIM, smToOutlook, kKeep, kList, "CreatedInOutlook 1", kNote, kNoteBody, 1, 0},
    {csNewInPIM, smToPIM, kDelete, kList, "DeletedInPIM 1", kTrash, kNone, 0, 0},
    {csNewInPIM, smToPIM, kKeep, kList, "", kNote, kNone, 0, 0},
    // New on both sides, created at one moment: linked, nothing copied.
    {csNewOnBothEqualCreation, smTwoWay, kDelete, kList, "Linked 1", kNote, kOtherBody, 1, 0},
    {csNewOnBothEqualCreation, smTwoWay, kKeep, kList, "Linked 1", kNote, kOtherBody, 1, 0},
    {csNewOnBothEqualCreation, smToOutlook, kDelete, kList, "Linked 1", kNote, kOtherBody, 1, 0},
    {csNewOnBothEqualCreation, smToOutlook, kKeep, kList, "Linked 1", kNote, kOtherBody, 1, 0},
    {csNewOnBothEqualCreation, smToPIM, kDelete, kList, "Linked 1", kNote, kOtherBody, 1, 0},
    {csNewOnBothEqualCreation, smToPIM, kKeep, kList, "Linked 1", kNote, kOtherBody, 1, 0},
};

std::string CaseName(const testing::TestParamInfo<TDecisionCase>& info) {
    const TDecisionCase& c = info.param;
    const char* const modes[] = {"TwoWay", "ToOutlook", "ToPIM"};
    return std::string(kStartNames[c.Start]) + "_" + modes[c.Mode] +
           (c.DeleteItems ? "" : "_KeepItems") + (c.ConflictReplace ? "_NewerWins" : "");
}

// The counts that are not 0, "CreatedInPIM 1, Linked 1".
std::string CountsText(const TKindCounts& c) {
    const std::pair<const char*, int> counts[] = {
        {"CreatedInPIM", c.CreatedInPIM},
        {"ChangedInPIM", c.ChangedInPIM},
        {"DeletedInPIM", c.DeletedInPIM},
        {"CreatedInOutlook", c.CreatedInOutlook},
        {"ChangedInOutlook", c.ChangedInOutlook},
        {"DeletedInOutlook", c.DeletedInOutlook},
        {"Linked", c.Linked},
        {"Conflicts", c.Conflicts},
    };
    std::string text;
    for (const auto& [name, count] : counts)
        if (count != 0)
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(count);
    return text;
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

class NoteDecisionTest : public SyncTest, public testing::WithParamInterface<TDecisionCase> {
protected:
    void Start(TCaseStart start) {
        switch (start) {
            case csNewInOutlook:
                AddOutlookNote("Outlook\r\nnew", ShiftToUTC(kCreated));
                return;
            case csNewInPIM:
                AddPIMNote("Note", "text");
                return;
            case csNewOnBothEqualCreation:
                AddNotesCreatedAt(*db, kCreated, {{"Note", "text"}});
                AddOutlookNote("Outlook\r\nother", ShiftToUTC(kCreated));
                return;
            default:
                break;
        }
        const int64_t note = AddPIMNote("Note", "text");
        ASSERT_EQ(Run().CreatedInOutlook, 1);
        db->ExecWriteSQL(1, "update SyncInfo set LastChanged=dateadd(-60 second to LastChanged)",
                         false);
        db->ExecWriteSQL(1, "update Notes set LastChanged=dateadd(-60 second to LastChanged)",
                         false);
        const TDateTime recorded = RecordTime(note);
        const QByteArray outlook = OutlookNoteOf(note);
        ASSERT_FALSE(outlook.isEmpty());
        ChangeMessage(msgStore->MsgStore(), outlook,
                      {{PR_LAST_MODIFICATION_TIME, FileTimeOf(ShiftToUTC(recorded))}});
        auto changePIM = [&](double seconds) {
            ChangePIMNote(note, "PIM", recorded + seconds / 86400.0);
        };
        auto changeOutlook = [&](double seconds) {
            ChangeOutlookNote(outlook, note, "Outlook\r\ntext", seconds);
        };
        switch (start) {
            case csPIMChanged:
                changePIM(1);
                break;
            case csOutlookChanged5s:
                changeOutlook(5);
                break;
            case csOutlookChanged11s:
                changeOutlook(11);
                break;
            case csBothChangedPIMNewer:
                changeOutlook(11);
                changePIM(20);
                break;
            case csBothChangedOutlookNewer:
                changeOutlook(11);
                changePIM(1);
                break;
            case csDeletedInOutlook:
                DeleteMessage(notesFolder.Get(), outlook);
                break;
            case csDeletedInPIM: {
                TNoteList list(db.get());
                list.LoadAccount(1);
                list.DeleteItem(note, true, false);
                break;
            }
            default:
                break;
        }
    }

    // The live PIM notes as "title|tab", sorted, then one "(in the trash)"
    // for each note in the trash.
    QStringList PIMSide() {
        QStringList side;
        TNoteList list(db.get());
        list.LoadAccount(1);
        for (int i = 0; i < list.Count(); ++i) side << PIMNote(list.Get(i)->idItem());
        side.sort();
        for (int n = db->ReadFieldAsInteger("select count(*) from Notes where Status=1"); n > 0;
             --n)
            side << "(in the trash)";
        return side;
    }

    static inline const TDateTime kCreated = EncodeDateTime(2020, 3, 1, 9, 0, 0, 0);
};

TEST_P(NoteDecisionTest, RunCountsAndLeavesBothSidesAsTheRuleSays) {
    const TDecisionCase& c = GetParam();
    Start(c.Start);
    ASSERT_FALSE(HasFatalFailure());
    options.SyncMode = c.Mode;
    options.DeleteItems = c.DeleteItems;
    options.ConflictReplace = c.ConflictReplace;

    const TKindCounts counts = Run();
    EXPECT_EQ(CountsText(counts), c.Counts);
    EXPECT_EQ(rows.size(), size_t(counts.Conflicts));
    EXPECT_EQ(PIMSide(), c.PIM);
    EXPECT_EQ(OutlookBodies(), c.Outlook);
    EXPECT_EQ(RecordCount(), c.Records);

    // What the run recorded holds: only a listed conflict comes back, and
    // the run reads whole only the notes it acts on and those without a
    // record (which it must try to pair).
    const int unlinked = db->ReadFieldAsInteger(
        "select count(*) from Notes N where Status=0 and not exists(select 1 from SyncInfo S "
        "where S.idLocalRecord=N.idNote)");
    EXPECT_EQ(Run().Total(), c.Again);
    EXPECT_EQ(kind->Items().Count(), c.Again + unlinked);
    EXPECT_EQ(PIMSide(), c.PIM);
    EXPECT_EQ(OutlookBodies(), c.Outlook);
}

INSTANTIATE_TEST_SUITE_P(Rules, NoteDecisionTest, testing::ValuesIn(kDecisionCases), CaseName);

// ---------------------------------------------------------------------------
// What the table cannot show

using NoteSyncTest = SyncTest;

TEST_F(NoteSyncTest, FirstRunIntoEmptyFolderThenNothingToDo) {
    const int64_t a = AddPIMNote("Alpha", "first");
    AddPIMNote("Beta", "");
    AddPIMNote("Gamma", "line 1\r\nline 2");

    TKindCounts counts = Run();
    EXPECT_EQ(counts.CreatedInOutlook, 3);
    EXPECT_EQ(counts.Total(), 3);
    EXPECT_EQ(OutlookBodies(),
              (QStringList{"Alpha\r\nfirst", "Beta\r\n", "Gamma\r\nline 1\r\nline 2"}));
    EXPECT_EQ(RecordCount(), 3);
    ASSERT_FALSE(OutlookNoteOf(a).isEmpty());
    EXPECT_EQ(OutlookText(OutlookNoteOf(a), PR_SUBJECT_W), "Alpha");

    counts = Run();
    EXPECT_EQ(counts.Total(), 0);
    EXPECT_EQ(MessageIDs(notesFolder.Get()).size(), 3);
    EXPECT_EQ(PIMNoteCount(), 3);
}

// An Outlook note changed where the clock runs ahead: its time stays later
// than every record written here until the clock catches up, yet it is one
// change, taken in once; a later change there, or one here, travels again.
TEST_F(NoteSyncTest, OutlookTimeAheadOfTheClockIsOneChange) {
    const int64_t a = AddPIMNote("Alpha", "first");
    Run();
    ChangeOutlookNote(OutlookNoteOf(a), a, "Ahead\r\nan hour", 3600);
    EXPECT_EQ(Run().ChangedInPIM, 1);
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(PIMNote(a), "Ahead|an hour");

    ChangeOutlookNote(OutlookNoteOf(a), a, "Ahead\r\nagain", 7200);
    EXPECT_EQ(Run().ChangedInPIM, 1);
    EXPECT_EQ(Run().Total(), 0);
    Tick();
    ChangePIMNote(a, "Here");
    EXPECT_EQ(Run().ChangedInOutlook, 1);
    EXPECT_EQ(Run().Total(), 0);
    EXPECT_EQ(OutlookBodies(), QStringList{"Here\r\nagain"});
}

// Which Outlook times count as changed against a record written at noon.
TEST(OutlookChangeTest, ToleranceAndTheKeptTimeOfAnItemAhead) {
    const TDateTime noon = EncodeDateTime(2026, 5, 4, 12, 0, 0);
    const double second = 1.0 / 86400;
    const TDateTime ahead = noon + 3600 * second;
    const int32_t kept = OutlookTimeStamp(ahead, noon);
    ASSERT_NE(kept, 0);
    EXPECT_EQ(OutlookTimeStamp(noon + 5 * second, noon), 0);  // not ahead: nothing kept
    EXPECT_EQ(OutlookTimeStamp(EncodeDate(1990, 1, 1), EncodeDate(1980, 1, 1)), 0);
    EXPECT_EQ(OutlookTimeStamp(EncodeDate(2100, 1, 1), EncodeDate(2099, 1, 1)), 0);
    const struct {
        TDateTime Outlook;
        int32_t Stamp;
        bool Changed;
    } cases[] = {
        {noon + 5 * second, 0, false},  // within the tolerance
        {noon + 11 * second, 0, true},  //
        {ahead, 0, true},               // nothing kept: a change
        {ahead, kept, false},           // the time taken in
        {ahead + 0.4 * second, kept, false},
        {ahead + 1 * second, kept, true},  // changed there again
        {noon + 11 * second, kept, true},  // the clock there was put right
        {noon + 5 * second, kept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SecondsBetween(noon, c.Outlook));
        EXPECT_EQ(OutlookChangedSince(c.Outlook, noon, c.Stamp), c.Changed);
    }
}

TEST_F(NoteSyncTest, EqualCreationTimesPairOneToOneContentFirstThenInOrder) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    const TDateTime d = EncodeDateTime(2024, 3, 2, 9, 0, 0, 0);
    const TDateTime e = EncodeDateTime(2024, 3, 3, 9, 0, 0, 0);
    const auto same =
        AddNotesCreatedAt(*db, c, {{"Same", "a"}, {"Same", "b"}, {"Twin", "x"}, {"Twin", "x"}});
    const auto lone = AddNotesCreatedAt(*db, d, {{"Lone", "pim"}});
    auto odd = AddNotesCreatedAt(*db, e, {{"Odd", "1"}, {"Odd", "2"}});
    std::sort(odd.begin(), odd.end());
    const QByteArray b = AddOutlookNote("Same\r\nb", ShiftToUTC(c));
    const QByteArray a = AddOutlookNote("Same\r\na", ShiftToUTC(c));
    AddOutlookNote("Twin\r\nx", ShiftToUTC(c));
    AddOutlookNote("Twin\r\nx", ShiftToUTC(c));
    const QByteArray other = AddOutlookNote("Lone\r\noutlook", ShiftToUTC(d));
    QList<QByteArray> odds{AddOutlookNote("Odd\r\n5", ShiftToUTC(e)),
                           AddOutlookNote("Odd\r\n3", ShiftToUTC(e)),
                           AddOutlookNote("Odd\r\n4", ShiftToUTC(e))};
    std::sort(odds.begin(), odds.end(), [](const QByteArray& x, const QByteArray& y) {
        return BytesToHex(x) < BytesToHex(y);
    });

    const TKindCounts counts = Run();
    // One match alone is linked whatever its content; several by content
    // first, then by order (ids against entry IDs); no PIM note is linked
    // twice, and the Outlook note left over comes in as new.
    EXPECT_EQ(counts.Linked, 7);
    EXPECT_EQ(counts.CreatedInPIM, 1);
    EXPECT_EQ(counts.CreatedInOutlook, 0);
    EXPECT_EQ(OutlookNoteOf(same[0]), a);
    EXPECT_EQ(OutlookNoteOf(same[1]), b);
    EXPECT_EQ(OutlookNoteOf(lone[0]), other);
    EXPECT_EQ(PIMNote(lone[0]), "Lone|pim");
    EXPECT_NE(OutlookNoteOf(same[2]), OutlookNoteOf(same[3]));
    for (int64_t twin : {same[2], same[3]})
        EXPECT_EQ(OutlookText(OutlookNoteOf(twin), PR_BODY_W), "Twin\r\nx");
    EXPECT_EQ(OutlookNoteOf(odd[0]), odds[0]);
    EXPECT_EQ(OutlookNoteOf(odd[1]), odds[1]);
    EXPECT_EQ(PIMNoteCount(), 8);
    EXPECT_EQ(MessageIDs(notesFolder.Get()).size(), 8);
    EXPECT_EQ(Run().Total(), 0);
}

TEST_F(NoteSyncTest, AnInterruptedRunIsFoundAgainByTheLinkEachOutlookNoteCarries) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    std::vector<std::pair<QString, QString>> list(6, {"Imported", "same text"});
    const auto ids = AddNotesCreatedAt(*db, c, list);
    {
        TCancelAfterCreated cancel(*msgStore, 3);
        EXPECT_EQ(Run().CreatedInOutlook, 3);
    }
    ASSERT_EQ(RecordCount(), 0);

    // Meanwhile one written note is edited in the PIM database, and a copy
    // of another is made in Outlook (it carries the same link).
    const QList<QByteArray> written = MessageIDs(notesFolder.Get());
    ASSERT_EQ(written.size(), 3);
    const ULONG itemTag = Named(npOrvaItemID);
    const ULONG databaseTag = Named(npOrvaDatabaseID);
    const int64_t edited = OutlookProps(written[0], {itemTag})[itemTag].Int;
    ASSERT_NE(std::find(ids.begin(), ids.end(), edited), ids.end());
    Tick();
    ChangePIMNote(edited, "Edited");
    AddMessage(notesFolder.Get(), OutlookProps(written[1], {PR_MESSAGE_CLASS_W, PR_SUBJECT_W,
                                                            PR_BODY_W, PR_CREATION_TIME, itemTag,
                                                            databaseTag, Named(npNoteColor)}));

    const TKindCounts next = Run();
    EXPECT_EQ(next.Linked, 3);
    EXPECT_EQ(next.ChangedInOutlook, 1);  // the newer PIM side wins
    EXPECT_EQ(next.CreatedInOutlook, 3);
    EXPECT_EQ(next.CreatedInPIM, 1);  // the copy
    EXPECT_EQ(MessageIDs(notesFolder.Get()).size(), 7);
    EXPECT_EQ(PIMNoteCount(), 7);
    EXPECT_EQ(OutlookText(written[0], PR_BODY_W), "Edited\r\nsame text");
    for (int64_t id : ids) {
        SCOPED_TRACE(id);
        const QByteArray message = OutlookNoteOf(id);
        ASSERT_FALSE(message.isEmpty());
        TTestProps link = OutlookProps(message, {itemTag, databaseTag});
        EXPECT_EQ(link[itemTag].Int, id);
        EXPECT_EQ(link[databaseTag].Int, db->idDB());
    }
    EXPECT_EQ(Run().Total(), 0);
}

TEST_F(NoteSyncTest, ALinkOfAnotherDatabaseIsNotOurs) {
    const TDateTime c = EncodeDateTime(2024, 3, 1, 9, 0, 0, 0);
    auto ids = AddNotesCreatedAt(*db, c, {{"Ours", "pim"}, {"Theirs", "pim"}});
    std::sort(ids.begin(), ids.end());
    // Written by a run with another database for the later id, and created
    // at both notes' moment: paired by that, in id order, not by the link.
    const QByteArray foreign = AddOutlookNote("Foreign\r\ntext", ShiftToUTC(c));
    ChangeMessage(msgStore->MsgStore(), foreign,
                  {{Named(npOrvaItemID), ids[1]}, {Named(npOrvaDatabaseID), db->idDB() + 1}});
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Linked, 1);
    EXPECT_EQ(counts.CreatedInPIM, 0);
    EXPECT_EQ(counts.CreatedInOutlook, 1);
    EXPECT_EQ(OutlookNoteOf(ids[0]), foreign);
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
    ChangeOutlookNote(OutlookNoteOf(a), a, "Both\r\ntext", 0);
    EXPECT_EQ(Run().Total(), 0);

    // A later edit goes over as usual.
    Tick();
    ChangePIMNote(a, "Later");
    EXPECT_EQ(Run().ChangedInOutlook, 1);
    EXPECT_EQ(OutlookText(OutlookNoteOf(a), PR_BODY_W), "Later\r\ntext");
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
    EXPECT_EQ(OutlookText(OutlookNoteOf(id), PR_BODY_W), "Two tabs\r\nfirst");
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
    const TDateTime skippedBefore = RecordTime(skipped);

    const TKindCounts counts = Run();
    EXPECT_EQ(counts.Conflicts, 3);
    EXPECT_EQ(counts.Total(), 3);
    ASSERT_EQ(rows.size(), 3u);
    // Nothing written on either side, records untouched.
    EXPECT_EQ(OutlookText(OutlookNoteOf(toOutlook), PR_BODY_W), "Outlook\r\nversion");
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
        EXPECT_EQ(BytesToHex(OutlookNoteOf(id)), row->idOutlRecord);
        row->Direction = id == toOutlook ? sidToOutlook : id == toPIM ? sidToPIM : sidSkip;
    }
    Apply();
    EXPECT_EQ(OutlookText(OutlookNoteOf(toOutlook), PR_BODY_W),
              QStringLiteral("PIM %1\r\npim").arg(toOutlook));
    EXPECT_EQ(PIMNote(toPIM), "Outlook|version");
    EXPECT_EQ(PIMNote(skipped), QStringLiteral("PIM %1|pim").arg(skipped));
    EXPECT_GT(RecordTime(toOutlook), recordBefore);
    EXPECT_GT(RecordTime(toPIM), recordBefore);
    EXPECT_EQ(RecordTime(skipped), skippedBefore);

    // The skipped row comes back; the applied ones do not. (The Outlook
    // time stays ahead of the new records for the Outlook side; settle it.)
    ChangeOutlookNote(OutlookNoteOf(toPIM), toPIM, "Outlook\r\nversion", 0);
    const TKindCounts again = Run();
    EXPECT_EQ(again.Conflicts, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->Item1->idItem(), skipped);
}

TEST_F(NoteSyncTest, CancelCommitsNothingAndTheNextRunLinksWhatWasWritten) {
    for (int i = 0; i < 5; ++i) AddPIMNote(QStringLiteral("Note %1").arg(i), "");
    AddOutlookNote("From Outlook", EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    TKindCounts counts;
    {
        TCancelAfterCreated cancel(*msgStore, 2);
        counts = Run();
    }
    EXPECT_EQ(counts.CreatedInOutlook, 2);  // stopped after the second item
    EXPECT_EQ(MessageIDs(notesFolder.Get()).size(), 3);
    EXPECT_EQ(RecordCount(), 0);
    EXPECT_EQ(PIMNoteCount(), 5);  // the note read from Outlook was rolled back

    const TKindCounts next = Run();
    EXPECT_EQ(next.Linked, 2);
    EXPECT_EQ(next.CreatedInOutlook, 3);
    EXPECT_EQ(next.CreatedInPIM, 1);
    EXPECT_EQ(MessageIDs(notesFolder.Get()).size(), 6);
    EXPECT_EQ(PIMNoteCount(), 6);
    EXPECT_EQ(RecordCount(), 6);
}

TEST_F(NoteSyncTest, TwoFoldersKeepSeparateRecords) {
    TFolderList folders;
    folders.Load(msgStore, false);
    const QByteArray second =
        folders.Items(0)->CreateFolder("More notes", TOutlookItemType::itNote)->FolderID();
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

// Entry identifiers ending in chosen bytes, which a personal folders file
// never hands out to a message: the in-memory store.
class FakeNoteSyncTest : public SyncTest {
protected:
    FakeNoteSyncTest() : SyncTest(skFake) {}
};

TEST_F(FakeNoteSyncTest, KeysEndingIn807FAnd80FFAreFoundAgain) {
    fake->NextEntryID = QByteArray::fromHex("00112233445566770000807F");
    AddOutlookNote("Positive");
    fake->NextEntryID = QByteArray::fromHex("0011223344556677000080FF");
    const QByteArray negative = AddOutlookNote("Negative");
    EXPECT_EQ(Run().CreatedInPIM, 2);
    EXPECT_EQ(
        db->ReadFieldAsInteger("select count(*) from SyncInfo where idRecord=:P0", 2139095040), 1);
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from SyncInfo where idRecord=:P0", -8388608),
              1);

    EXPECT_EQ(Run().Total(), 0);
    // A change of the negative-key item is found through its record.
    ChangeMessage(msgStore->MsgStore(), negative,
                  {{PR_BODY_W, "Negative\r\nchanged"},
                   {PR_LAST_MODIFICATION_TIME, FileTimeOf(NowUTC() + 60.0 / 86400)}});
    const TKindCounts counts = Run();
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.CreatedInPIM, 0);
    EXPECT_EQ(PIMNoteCount(), 2);
}

TEST_F(FakeNoteSyncTest, ManyNotesEachWayArriveWholeThoughTakenInBatches) {
    // More Outlook notes than one store of new notes takes, with an odd
    // remainder, and PIM notes whose tabs are let go once written.
    std::vector<int64_t> pim;
    for (int i = 0; i < 105; ++i)
        pim.push_back(AddPIMNote(QStringLiteral("PIM %1").arg(i), QStringLiteral("tab %1").arg(i)));
    QStringList outlook;
    for (int i = 0; i < 1003; ++i) {
        outlook << QStringLiteral("Outlook %1\r\ntext %1").arg(i);
        AddOutlookNote(outlook.back(), EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
    }

    const TKindCounts counts = Run();
    EXPECT_EQ(counts.CreatedInOutlook, 105);
    EXPECT_EQ(counts.CreatedInPIM, 1003);
    EXPECT_EQ(PIMNoteCount(), 1108);
    EXPECT_EQ(RecordCount(), 1108);
    for (int i : {0, 99, 100, 104}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(OutlookText(OutlookNoteOf(pim[size_t(i)]), PR_BODY_W),
                  QStringLiteral("PIM %1\r\ntab %1").arg(i));
    }
    QStringList taken;
    TNoteList stored(db.get());
    stored.LoadAccount(1);
    stored.LoadTabs(false);
    for (int i = 0; i < stored.Count(); ++i) {
        TNote* note = stored.Get(i);
        if (note->Title().startsWith("Outlook") && note->Tabs().Count() == 1)
            taken << note->Title() + "\r\n" + note->Tabs().Get(0)->Text();
    }
    taken.sort();
    outlook.sort();
    EXPECT_EQ(taken, outlook);
    EXPECT_EQ(Run().Total(), 0);
}

}  // namespace

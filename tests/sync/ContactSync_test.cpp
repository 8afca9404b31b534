// The per-kind synchronisation for contacts against a real database and a
// real personal folders file through the provider. The engine's decision
// rules are proven on notes; these tests prove what contacts add: pairing
// by name and company, groups travelling as categories (both ways, and a
// group change alone counting as a change), photos, the change list's
// texts, and distribution lists left alone.
#include "ContactSync.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <algorithm>

#include "ContactConversion.h"
#include "OrvaLink.h"
#include "SyncTestEnv.h"

namespace {

constexpr int32_t kBusinessPhoneField = 24;

// What a contact is made of in these tests. Picture: JPEG data, empty for
// none.
struct TPerson {
    QString First, Last, Company, Phone;
    QStringList Groups;
    QByteArray Picture;
};

// A small JPEG picture of one colour, told apart by `fill`.
QByteArray JpegData(char fill) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(uchar(fill), 128, 255 - uchar(fill)));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG"));
    return data;
}

// "First Last|Company|Phone|Group, Group|picture": the picture as the
// first 8 digits of its SHA-1, "-" for none.
QString Describe(TContact& contact) {
    QByteArray picture = contact.Picture();
    QStringList groups = contact.GroupNames().split(", ", Qt::SkipEmptyParts);
    groups.sort();
    return contact.GetFieldByID(kFirstNameField) + ' ' + contact.GetFieldByID(kLastNameField) +
           '|' + contact.GetFieldByID(kCompanyField) + '|' +
           contact.GetFieldByID(kBusinessPhoneField) + '|' + groups.join(", ") + '|' +
           (picture.isEmpty()
                ? QStringLiteral("-")
                : QString::fromLatin1(
                      QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex().left(8)));
}

QString Describe(const TPerson& p) {
    QStringList groups = p.Groups;
    groups.sort();
    return p.First + ' ' + p.Last + '|' + p.Company + '|' + p.Phone + '|' + groups.join(", ") +
           '|' +
           (p.Picture.isEmpty()
                ? QStringLiteral("-")
                : QString::fromLatin1(QCryptographicHash::hash(p.Picture, QCryptographicHash::Sha1)
                                          .toHex()
                                          .left(8)));
}

void Fill(TContact& contact, const TPerson& p) {
    contact.SetFieldByID(kFirstNameField, p.First);
    contact.SetFieldByID(kLastNameField, p.Last);
    contact.SetFieldByID(kCompanyField, p.Company);
    contact.SetFieldByID(kBusinessPhoneField, p.Phone);
    contact.SetPicture(p.Picture);
}

class ContactSyncTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        if (HasFatalFailure()) return;
        contactsID = msgStore->GetDefaultFolder(olFolderContacts);
        ASSERT_FALSE(contactsID.isEmpty());
        contactsFolder = msgStore->OpenFolder(contactsID);
    }
    void TearDown() override {
        contactRows.clear();
        contacts.reset();
        contactsFolder.Reset();
        SyncTest::TearDown();
    }

    TKindCounts RunContacts() {
        contactRows.clear();
        contacts.reset();
        contacts = std::make_unique<TContactSync>(*db, *msgStore, contactsFolder.Get(),
                                                  BytesToHex(contactsID));
        contacts->Load();
        SyncContacts(*contacts, options, contactRows);
        return contacts->Counts;
    }
    void ApplyContactRows() { ApplyContacts(*contacts, contactRows); }
    // The records, contacts and groups a minute back and the linked Outlook
    // contacts to their records' times, so that every change made after this
    // lies later than the records (by some seconds).
    void MoveIntoThePast() {
        for (const char* table : {"SyncInfo", "Contacts", "Groups"})
            db->ExecWriteSQL(
                1,
                QStringLiteral("update %1 set LastChanged=dateadd(-60 second to LastChanged)")
                    .arg(table),
                false);
        TOutlSyncInfoList records(db.get());
        records.Load(BytesToHex(contactsID));
        for (int i = 0; i < records.Count(); ++i) {
            const QByteArray id = OutlookContactOf(records.Get(i)->idLocalRecord());
            if (id.isEmpty()) continue;
            ChangeMessage(msgStore->MsgStore(), id,
                          {{PR_LAST_MODIFICATION_TIME,
                            FileTimeOf(ShiftToUTC(records.Get(i)->LastChanged()))}});
        }
    }

    // A stored contact of account 1 in the groups named; its id.
    int64_t AddPIMContact(const TPerson& p, int32_t idAccount = 1) {
        TContactList list(db.get());
        TContact* contact = list.AddNew();
        contact->SetidAccount(idAccount);
        Fill(*contact, p);
        list.Store(false);
        if (!p.Groups.isEmpty()) SetPIMGroups(contact->idItem(), p.Groups);
        return contact->idItem();
    }
    void SetPIMGroups(int64_t id, const QStringList& groups) {
        TContactList list(db.get(), true);
        list.LoadAccount(1);
        list.SetGroupNames(id, groups);
        list.Store(false);
    }
    // Changes a stored contact's phone (and so its LastChanged).
    void ChangePIMContact(int64_t id, const QString& phone, const QByteArray* picture = nullptr) {
        TContactList list(db.get());
        list.LoadAccount(1);
        TContact* contact = list.FindContact(id);
        ASSERT_TRUE(contact);
        contact->SetFieldByID(kBusinessPhoneField, phone);
        if (picture) contact->SetPicture(*picture);
        list.Store(false);
    }
    // The live PIM contacts of account 1 (see Describe), sorted.
    QStringList PIMContacts() {
        TContactList list(db.get());
        list.LoadAccount(1);
        QStringList all;
        for (int i = 0; i < list.Count(); ++i) all << Describe(*list.Get(i));
        all.sort();
        return all;
    }
    QString PIMContact(int64_t id) {
        TContactList list(db.get());
        list.LoadAccount(1);
        TContact* contact = list.FindContact(id);
        return contact ? Describe(*contact) : QString();
    }

    // An Outlook contact made in Outlook: as our writer makes it, less our
    // link; its entry identifier.
    QByteArray AddOutlookContact(const TPerson& p) {
        QByteArray id = HexToEntryID(WriteOutlookContact(p, QByteArray()));
        const auto link = OrvaLinkTags(*msgStore);
        ChangeMessage(msgStore->MsgStore(), id, {}, {link[0], link[1]});
        return id;
    }
    // Writes `p` over the Outlook contact, modified `seconds` after the
    // record of `idLocal` was written.
    void ChangeOutlookContact(const QByteArray& id, const TPerson& p, int64_t idLocal,
                              double seconds) {
        WriteOutlookContact(p, id);
        const TDateTime changed = ShiftToUTC(RecordTime(idLocal, contactsID) + seconds / 86400.0);
        ChangeMessage(msgStore->MsgStore(), id, {{PR_LAST_MODIFICATION_TIME, FileTimeOf(changed)}});
    }
    // The Outlook contacts of the folder as our reader sees them, sorted.
    QStringList OutlookContacts() {
        QStringList all;
        for (const QByteArray& id : MessageIDs(contactsFolder.Get()))
            if (OutlookText(id, PR_MESSAGE_CLASS_W) == "IPM.Contact") all << OutlookContact(id);
        all.sort();
        return all;
    }
    QString OutlookContact(const QByteArray& id) {
        TContactList scratch(db.get());
        TContactList groups(db.get(), true);
        TContact* contact = scratch.AddNew();
        ReadContact(*msgStore, contactsFolder.Get(), id, *contact, groups);
        return Describe(*contact);
    }
    QByteArray OutlookContactOf(int64_t idLocal) { return OutlookNoteOf(idLocal, contactsID); }

    QByteArray contactsID;
    TMapiPtr<IMAPIFolder> contactsFolder;
    std::unique_ptr<TContactSync> contacts;
    TSyncChangeList contactRows;

private:
    QString WriteOutlookContact(const TPerson& p, const QByteArray& id) {
        TContactList scratch(db.get());
        TContact* contact = scratch.AddNew();
        Fill(*contact, p);
        contact->GroupNames();  // loaded on first use: before it is replaced
        contact->SetGroupNamesText(p.Groups.join(", "));
        return WriteContact(*contact, *msgStore, contactsFolder.Get(), id);
    }
};

const TPerson kAnna{"Anna", "Berg", "Acme", "111", {"Family"}, {}};
const TPerson kBen{"Ben", "Cole", "", "222", {}, JpegData('b')};
const TPerson kDan{"Dan", "Eke", "Globex", "444", {"Work"}, JpegData('d')};

TEST_F(ContactSyncTest, FirstRunCarriesGroupsAndPhotosBothWaysThenNothingToDo) {
    const int64_t anna = AddPIMContact(kAnna);
    const int64_t ben = AddPIMContact(kBen);
    // Neither another account's contact nor a collected address takes part.
    AddPIMContact({"Other", "Account", "", "", {}, {}}, 2);
    db->ExecWriteSQL(1, "update Contacts set CollAdr=1 where idContact=:P0",
                     AddPIMContact({"Collected", "Address", "", "", {}, {}}), false);
    AddOutlookContact(kDan);

    const TKindCounts first = RunContacts();
    EXPECT_EQ(first.CreatedInOutlook, 2);
    EXPECT_EQ(first.CreatedInPIM, 1);
    EXPECT_EQ(first.Total(), 3);
    EXPECT_EQ(OutlookContact(OutlookContactOf(anna)), Describe(kAnna));
    EXPECT_EQ(OutlookContact(OutlookContactOf(ben)), Describe(kBen));
    // Dan's category made a new group that holds him; his photo came along.
    const QStringList bothSides{Describe(kAnna), Describe(kBen), Describe(kDan)};
    EXPECT_EQ(PIMContacts(), bothSides);
    EXPECT_EQ(OutlookContacts(), bothSides);
    EXPECT_EQ(RunContacts().Total(), 0);
}

TEST_F(ContactSyncTest, GroupChangesAndPhotosTravelAsChanges) {
    const int64_t anna = AddPIMContact(kAnna);
    const int64_t ben = AddPIMContact(kBen);
    const int64_t cara = AddPIMContact({"Cara", "Dahl", "", "333", {"Family"}, {}});
    ASSERT_EQ(RunContacts().CreatedInOutlook, 3);
    MoveIntoThePast();

    // PIM: Anna joins Work (only a group changes, not Anna); Ben's photo is
    // replaced. Outlook: Cara leaves Family for Friends and gets a photo.
    SetPIMGroups(anna, {"Family", "Work"});
    const QByteArray benPicture = JpegData('B');
    ChangePIMContact(ben, "222", &benPicture);
    const TPerson caraInOutlook{"Cara", "Dahl", "", "333", {"Friends"}, JpegData('c')};
    ChangeOutlookContact(OutlookContactOf(cara), caraInOutlook, cara, 30);

    const TKindCounts counts = RunContacts();
    EXPECT_EQ(counts.ChangedInOutlook, 2);
    EXPECT_EQ(counts.ChangedInPIM, 1);
    EXPECT_EQ(counts.Total(), 3);
    TPerson annaNow = kAnna, benNow = kBen;
    annaNow.Groups = {"Family", "Work"};
    benNow.Picture = benPicture;
    EXPECT_EQ(OutlookContact(OutlookContactOf(anna)), Describe(annaNow));
    EXPECT_EQ(OutlookContact(OutlookContactOf(ben)), Describe(benNow));
    EXPECT_EQ(PIMContact(cara), Describe(caraInOutlook));
    EXPECT_EQ(PIMContacts(), OutlookContacts());
    // The groups the run changed make no work for the next run.
    EXPECT_EQ(RunContacts().Total(), 0);
}

TEST_F(ContactSyncTest, ARunReadsOnlyTheContactsItConverts) {
    std::vector<int64_t> ids;
    for (const char* name : {"Ann", "Bo", "Cy", "Di", "Ed"})
        ids.push_back(AddPIMContact({name, "Dahl", "", "1", {}, {}}));
    ASSERT_EQ(RunContacts().CreatedInOutlook, 5);
    EXPECT_EQ(RunContacts().Total(), 0);
    EXPECT_EQ(contacts->Contacts().Count(), 0);
    MoveIntoThePast();

    ChangePIMContact(ids[1], "2");
    SetPIMGroups(ids[3], {"Work"});  // a group change alone
    const TKindCounts counts = RunContacts();
    EXPECT_EQ(counts.ChangedInOutlook, 2);
    EXPECT_EQ(counts.Total(), 2);
    QList<int64_t> read;
    for (int i = 0; i < contacts->Contacts().Count(); ++i)
        read << contacts->Contacts().Get(i)->idItem();
    QList<int64_t> changed{ids[1], ids[3]};
    std::sort(read.begin(), read.end());
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(read, changed);
    EXPECT_EQ(PIMContacts(), OutlookContacts());
}

// Whole runs in each mode, with and without DeleteItems: a linked pair
// changed on each side, one deleted on each side, one new on each side.
struct TModeCase {
    TSyncMode Mode;
    bool DeleteItems;
    const char* Counts;  // the run's counts that are not 0, as CountsText writes them
    int PIMCount;        // live PIM contacts afterwards
    int OutlookCount;    // Outlook contacts afterwards
};

QString CountsText(const TKindCounts& c) {
    QStringList parts;
    auto add = [&](const char* name, int n) {
        if (n) parts << QStringLiteral("%1 %2").arg(name).arg(n);
    };
    add("CreatedInPIM", c.CreatedInPIM);
    add("ChangedInPIM", c.ChangedInPIM);
    add("DeletedInPIM", c.DeletedInPIM);
    add("CreatedInOutlook", c.CreatedInOutlook);
    add("ChangedInOutlook", c.ChangedInOutlook);
    add("DeletedInOutlook", c.DeletedInOutlook);
    add("Linked", c.Linked);
    add("Conflicts", c.Conflicts);
    return parts.join(", ");
}

class ContactModeTest : public ContactSyncTest, public testing::WithParamInterface<TModeCase> {};

TEST_P(ContactModeTest, RunDoesWhatTheModeSays) {
    const TModeCase& c = GetParam();
    const int64_t pimSide = AddPIMContact({"Pim", "Changed", "", "1", {}, {}});
    const int64_t outlookSide = AddPIMContact({"Outlook", "Changed", "", "2", {"Team"}, {}});
    const int64_t goneInOutlook = AddPIMContact({"Gone", "Outlook", "", "3", {}, {}});
    const int64_t goneInPIM = AddPIMContact({"Gone", "Pim", "", "4", {}, {}});
    ASSERT_EQ(RunContacts().CreatedInOutlook, 4);
    MoveIntoThePast();

    ChangePIMContact(pimSide, "10");
    ChangeOutlookContact(OutlookContactOf(outlookSide),
                         {"Outlook", "Changed", "", "20", {"Team", "Club"}, JpegData('o')},
                         outlookSide, 30);
    DeleteMessage(contactsFolder.Get(), OutlookContactOf(goneInOutlook));
    {
        TContactList list(db.get());
        list.LoadAccount(1);
        list.DeleteItem(list.FindContact(goneInPIM), true, false);
    }
    AddPIMContact({"New", "Pim", "", "5", {}, {}});
    AddOutlookContact({"New", "Outlook", "", "6", {"Club"}, {}});

    options.SyncMode = c.Mode;
    options.DeleteItems = c.DeleteItems;
    EXPECT_EQ(CountsText(RunContacts()), c.Counts);
    EXPECT_EQ(PIMContacts().size(), c.PIMCount) << PIMContacts().join("; ").toStdString();
    EXPECT_EQ(OutlookContacts().size(), c.OutlookCount)
        << OutlookContacts().join("; ").toStdString();
    const QString outlookChanged =
        Describe(TPerson{"Outlook", "Changed", "", "20", {"Club", "Team"}, JpegData('o')});
    if (c.Mode == smToOutlook)
        EXPECT_NE(PIMContact(outlookSide), outlookChanged);
    else
        EXPECT_EQ(PIMContact(outlookSide), outlookChanged);
    EXPECT_EQ(OutlookContact(OutlookContactOf(outlookSide)), PIMContact(outlookSide));
    EXPECT_EQ(OutlookContact(OutlookContactOf(pimSide)), PIMContact(pimSide));
    EXPECT_EQ(RunContacts().Total(), 0);
}

const TModeCase kModeCases[] = {
    {smTwoWay, true,
     "CreatedInPIM 1, ChangedInPIM 1, DeletedInPIM 1, CreatedInOutlook 1, ChangedInOutlook 1, "
     "DeletedInOutlook 1",
     4, 4},
    {smTwoWay, false, "CreatedInPIM 1, ChangedInPIM 1, CreatedInOutlook 1, ChangedInOutlook 1", 5,
     5},
    // Outlook follows: its change is undone, its new contact deleted, the
    // contact it lost written again.
    {smToOutlook, true, "CreatedInOutlook 2, ChangedInOutlook 2, DeletedInOutlook 2", 4, 4},
    {smToOutlook, false, "CreatedInOutlook 2, ChangedInOutlook 2", 4, 6},
    // The PIM database follows: the PIM change is undone, the new PIM
    // contact deleted, the contact it lost read in again.
    {smToPIM, true, "CreatedInPIM 2, ChangedInPIM 2, DeletedInPIM 2", 4, 4},
    {smToPIM, false, "CreatedInPIM 2, ChangedInPIM 2", 6, 4},
};

std::string ModeCaseName(const testing::TestParamInfo<TModeCase>& info) {
    const char* const modes[] = {"TwoWay", "ToOutlook", "ToPIM"};
    return std::string(modes[info.param.Mode]) + (info.param.DeleteItems ? "Delete" : "Keep");
}

INSTANTIATE_TEST_SUITE_P(Modes, ContactModeTest, testing::ValuesIn(kModeCases), ModeCaseName);

TEST_F(ContactSyncTest, ConflictsAreListedWithTheOutlookVersionThenApplied) {
    const int64_t a = AddPIMContact({"Ann", "Conflict", "", "1", {}, {}});
    const int64_t b = AddPIMContact({"Bob", "Conflict", "", "2", {}, {}});
    ASSERT_EQ(RunContacts().CreatedInOutlook, 2);
    MoveIntoThePast();
    const int groupsBefore = int(ReadInt("select count(*) from Groups where 0<>:P0", 1));
    for (int64_t id : {a, b}) ChangePIMContact(id, "pim");
    const TPerson annOutlook{"Ann", "Conflict", "", "outlook", {"Chosen"}, {}};
    const TPerson bobOutlook{"Bob", "Conflict", "", "outlook", {"Dropped"}, {}};
    ChangeOutlookContact(OutlookContactOf(a), annOutlook, a, 30);
    ChangeOutlookContact(OutlookContactOf(b), bobOutlook, b, 30);

    EXPECT_EQ(RunContacts().Conflicts, 2);
    ASSERT_EQ(contactRows.size(), 2u);
    // The rows show the Outlook version; making them joined no group.
    for (const auto& row : contactRows) {
        EXPECT_EQ(row->Kind, itContact);
        EXPECT_TRUE(row->Text2.contains("outlook")) << row->Text2.toStdString();
        EXPECT_TRUE(row->Title2.startsWith(row->Item1->ShortText().section('\r', 0, 0)));
    }
    EXPECT_EQ(ReadInt("select count(*) from Groups where 0<>:P0", 1), groupsBefore);
    EXPECT_EQ(PIMContact(a), Describe(TPerson{"Ann", "Conflict", "", "pim", {}, {}}));

    for (auto& row : contactRows)
        row->Direction = row->Item1->idItem() == a ? sidToPIM : sidToOutlook;
    ApplyContactRows();
    EXPECT_EQ(PIMContact(a), Describe(annOutlook));
    EXPECT_EQ(OutlookContact(OutlookContactOf(b)),
              Describe(TPerson{"Bob", "Conflict", "", "pim", {}, {}}));
    EXPECT_EQ(RunContacts().Total(), 0);
}

TEST_F(ContactSyncTest, ConflictReplaceLetsTheNewerSideWinGroupsIncluded) {
    const int64_t a = AddPIMContact({"Ann", "Newer", "", "1", {"Old"}, {}});
    ASSERT_EQ(RunContacts().CreatedInOutlook, 1);
    MoveIntoThePast();
    ChangePIMContact(a, "pim");  // now: later than the Outlook change below
    const TPerson outlook{"Ann", "Newer", "", "outlook", {"New"}, {}};
    ChangeOutlookContact(OutlookContactOf(a), outlook, a, 30);
    options.ConflictReplace = true;
    EXPECT_EQ(CountsText(RunContacts()), "ChangedInOutlook 1");
    EXPECT_EQ(OutlookContact(OutlookContactOf(a)),
              Describe(TPerson{"Ann", "Newer", "", "pim", {"Old"}, {}}));
}

TEST_F(ContactSyncTest, DistributionListIsNeverReadChangedOrDeleted) {
    const QByteArray list = AddMessage(contactsFolder.Get(), {{PR_MESSAGE_CLASS_W, "IPM.DistList"},
                                                              {PR_SUBJECT_W, "Team"},
                                                              {PR_DISPLAY_NAME_W, "Team"}});
    const TTestProps before = OutlookProps(list, {PR_LAST_MODIFICATION_TIME, PR_SUBJECT_W});
    AddPIMContact(kAnna);
    for (TSyncMode mode : {smTwoWay, smToOutlook, smToPIM}) {
        SCOPED_TRACE(int(mode));
        options.SyncMode = mode;
        options.DeleteItems = true;
        RunContacts();
        EXPECT_EQ(PIMContacts(), QStringList{Describe(kAnna)});
        ASSERT_TRUE(MessageIDs(contactsFolder.Get()).contains(list));
        const TTestProps after = OutlookProps(list, {PR_LAST_MODIFICATION_TIME, PR_SUBJECT_W});
        EXPECT_EQ(after.at(PR_LAST_MODIFICATION_TIME).Int,
                  before.at(PR_LAST_MODIFICATION_TIME).Int);
        EXPECT_EQ(after.at(PR_SUBJECT_W).Text, "Team");
    }
}

TEST_F(ContactSyncTest, EqualNamesPairOneToOneNeverTwice) {
    // Three Johns at Acme in Outlook, two in the PIM database: one equal in
    // content pairs with it, the other by order; the third Outlook John is
    // new. A John of another company is no match.
    auto pim = std::vector<int64_t>{AddPIMContact({"John", "Smith", "Acme", "1", {}, {}}),
                                    AddPIMContact({"John", "Smith", "Acme", "2", {}, {}})};
    const int64_t other = AddPIMContact({"John", "Smith", "Initech", "9", {}, {}});
    const QByteArray equal2 = AddOutlookContact({"John", "Smith", "Acme", "2", {}, {}});
    QList<QByteArray> rest{AddOutlookContact({"John", "Smith", "Acme", "7", {}, {}}),
                           AddOutlookContact({"John", "Smith", "Acme", "8", {}, {}})};
    std::sort(rest.begin(), rest.end(), [](const QByteArray& x, const QByteArray& y) {
        return BytesToHex(x) < BytesToHex(y);
    });
    const int64_t withPhone1 = pim[0];
    const int64_t withPhone2 = pim[1];

    const TKindCounts counts = RunContacts();
    EXPECT_EQ(counts.Linked, 2);
    EXPECT_EQ(counts.CreatedInPIM, 1);
    EXPECT_EQ(counts.CreatedInOutlook, 1);
    EXPECT_EQ(OutlookContactOf(withPhone2), equal2);
    EXPECT_EQ(OutlookContactOf(withPhone1), rest[0]);
    EXPECT_NE(OutlookContactOf(other), QByteArray());
    EXPECT_EQ(PIMContacts().size(), 4);
    EXPECT_EQ(OutlookContacts().size(), 4);
    EXPECT_EQ(RunContacts().Total(), 0);
}

}  // namespace

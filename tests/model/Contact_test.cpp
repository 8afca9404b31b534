// Contacts and contact groups against a real database: values of every kind
// of field through the field-data string, damaged strings, column sizes,
// pictures, avatar colours, groups and membership, and the yearly events of
// date fields.
#include "Contact.h"

#include "Calendar.h"
#include "ModelTest.h"
#include "Task.h"

namespace {
class ContactTest : public ModelTest {
protected:
    // Dates here are written day first with dots, so the short date format is fixed before any
    // contact parses or shows a date; "12.05.1980" then reads as 12 May.
    void SetUp() override {
        ModelTest::SetUp();
        SetShortDateFormat("dd.mm.yyyy");
    }
    // Builds a fresh list over the same database and loads everything, so values come from the
    // stored rows and not from objects still held in memory. With group=true it reads groups
    // instead of contacts.
    std::unique_ptr<TContactList> Reload(bool group = false) {
        auto list = std::make_unique<TContactList>(db.get(), group);
        list->LoadAll();
        return list;
    }
    // Reads one raw column of one row, keyed by idContact, without going through the model, so
    // stored bytes can be checked directly. A missing row gives an empty array. Group rows are
    // also keyed by idContact, which is why the table can be chosen.
    QByteArray Column(const QString& column, int64_t id, const QString& table = "Contacts") {
        TSQL* sql =
            db->PrepareReadSQL(QString("select %1 from %2 where idContact=:P0").arg(column, table));
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        return sql->Eof() ? QByteArray() : sql->Field(0).AsBytes();
    }
    // Writes raw bytes straight into both field-data columns inside write transaction 1. This
    // plants strings the model would never produce. data2 defaults to empty.
    void WriteFieldsData(int64_t id, const QByteArray& data1, const QByteArray& data2 = {}) {
        db->StartTransaction(1);
        TSQL* sql = db->PrepareWriteSQL(
            1, "update Contacts set FieldsData=:P0,FieldsData2=:P1 where idContact=:P2");
        sql->Param(0).SetBytes(data1);
        sql->Param(1).SetBytes(data2);
        sql->Param(2).SetInt64(id);
        sql->ExecQuery();
        db->CommitTransaction(1);
    }
    // A stored contact with one value.
    int64_t StoredContact(int32_t id, const QString& value) {
        TContactList list(db.get());
        TContact* c = list.AddNew();
        c->SetFieldByID(id, value);
        list.Store(false);
        return c->idItem();
    }
};
}  // namespace

// Each field kind goes in as text and is read back after a reload. Yes/no, combo box and check
// list fields map text to their choice lists, and a check box shows "Yes". A plain text field
// turns control characters into blanks, while the notes keep them.
TEST_F(ContactTest, EveryKindOfFieldRoundTrips) {
    int64_t id;
    int32_t yesNo, combo, checkList, checkBox;
    {
        TContactList list(db.get());
        TContactFieldList& f = list.Fields();
        // New user fields get their ids from AddField; the choice lists set next decide which
        // texts these fields accept.
        yesNo = f.Get(f.AddField("Newsletter", ftYesNo))->idField();
        f.FindField(yesNo)->SetValues({"Yes please", "No thanks"});
        combo = f.Get(f.AddField("Size", ftComboBox))->idField();
        f.FindField(combo)->SetValues({"S", "M", "L"});
        checkList = f.Get(f.AddField("Diet", ftCheckList))->idField();
        f.FindField(checkList)->SetValues({"vegan", "kosher", "halal"});
        checkBox = f.Get(f.AddField("VIP", ftCheckBox))->idField();

        TContact* c = list.AddNew();
        EXPECT_TRUE(c->SetFieldByID(kFirstNameField, QString::fromUtf8("Zoë")));
        c->SetFieldByID(kLastNameField, "<Smith>");
        c->SetFieldByID(3, "+49 30 1234");
        c->SetFieldByID(5, "zoe@example.org");
        c->SetFieldByID(6, "Main St 1");
        c->SetFieldByID(7, "Berlin");
        c->SetFieldByID(kBirthdayField, "12.05.1980");
        c->SetFieldByID(kAnniversaryField, "03.09");  // disabled: enabled by the value
        c->SetFieldByID(kNotesField, "line 1\r\nline 2\ttab");
        c->SetFieldByID(yesNo, "Yes please");
        c->SetFieldByID(combo, "M");
        // "pork" is not a choice and is dropped, and the blanks around items go. The kept items
        // read back as "kosher, vegan", in the order given rather than the choice list's order.
        c->SetFieldByID(checkList, "kosher, pork ,vegan");
        c->SetFieldByID(checkBox, "x");
        c->SetFieldByID(21, "Line\nbreak");
        EXPECT_EQ(c->Subject(), QString::fromUtf8("Zoë <Smith>"));
        id = c->idItem();
        list.Store(false);
        // Store clears the modified flag of the stored contact.
        EXPECT_FALSE(c->Modified());
    }
    auto list = Reload();
    ASSERT_EQ(list->Count(), 1);
    TContact* c = list->Get(0);
    EXPECT_EQ(c->idItem(), id);
    EXPECT_EQ(c->Subject(), QString::fromUtf8("Zoë <Smith>"));
    const std::pair<int32_t, QString> shown[] = {
        {kFirstNameField, QString::fromUtf8("Zoë")},
        {kLastNameField, "<Smith>"},
        {3, "+49 30 1234"},
        {5, "zoe@example.org"},
        {6, "Main St 1"},
        {7, "Berlin"},
        {kBirthdayField, "12.05.1980"},
        {kAnniversaryField, "03.09"},
        {kNotesField, "line 1\r\nline 2\ttab"},
        {yesNo, "Yes please"},
        {combo, "M"},
        {checkList, "kosher, vegan"},
        {checkBox, "Yes"},
        {21, "Line break"},  // control characters become blanks outside the notes
    };
    for (const auto& [field, value] : shown) EXPECT_EQ(c->GetFieldByID(field), value) << field;
    // The HTML getter escapes angle brackets, while the notes come back unchanged through
    // NotesHTML.
    EXPECT_EQ(c->GetFieldByIDHTML(kLastNameField), "&lt;Smith&gt;");
    EXPECT_EQ(c->NotesHTML(), "line 1\r\nline 2\ttab");
    // The no-year date is held in 1900 as a small day number.
    const QByteArray data = Column("FieldsData", id);
    EXPECT_TRUE(data.contains("0000003C0003" + QByteArray::number(int(EncodeDate(1900, 9, 3)))));
    EXPECT_TRUE(data.contains("0000000F0005" + QByteArray::number(int(EncodeDate(1980, 5, 12)))));
    // The yes/no field keeps 0 for its first text; an unset one shows the second.
    EXPECT_TRUE(
        data.contains(QString("%1").arg(yesNo, 8, 16, QChar('0')).toUpper().toLatin1() + "00010"));
    TContact* empty = list->AddNew();
    EXPECT_EQ(empty->GetFieldByID(yesNo), "No thanks");
    EXPECT_EQ(empty->GetFieldByID(combo), "");
    // A value that is not one of the choices reads as empty.
    EXPECT_TRUE(c->SetFieldByID(combo, "XXL"));
    EXPECT_EQ(c->GetFieldByID(combo), "");
}

// Each case stores only the notes. FieldsData takes the first 3000 bytes of the record string and
// FieldsData2 takes the rest, and reading joins them again. Worked: 2988 'a' plus the 12-byte
// header is exactly 3000 bytes, so FieldsData2 stays empty.
TEST_F(ContactTest, FieldsDataIsSplitAt3000BytesAndEmptyWithoutValues) {
    const QString euro = QString::fromUtf8("\u20ac");
    struct Case {
        QString notes;
        int data1, data2;
    };
    // Third case: the 12-byte header plus 2987 'a' is 2999 bytes, so the cut at 3000 falls after
    // the first byte of the euro sign. The record is 3502 bytes and FieldsData2 gets 502 of them.
    // The notes still read back whole because the columns are joined before parsing.
    const Case cases[] = {
        {QString(), 0, 0},
        {QString(3000 - 12, 'a'), 3000, 0},
        // A three-byte character straddles the cut.
        {QString(2987, 'a') + euro + QString(500, 'b'), 3000, 3 + 2987 + 500 - 3000 + 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes.size());
        const int64_t id = StoredContact(kNotesField, c.notes);
        EXPECT_EQ(Column("FieldsData", id).size(), c.data1);
        EXPECT_EQ(Column("FieldsData2", id).size(), c.data2);
        TContactList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Get(0)->NotesHTML(), c.notes);
        // With no notes there is no record and both columns stay empty, so the contact counts as
        // empty.
        EXPECT_EQ(list.Get(0)->IsEmpty(), c.notes.isEmpty());
    }
}

// Raw strings are planted with WriteFieldsData, then one reload must give the expected first name,
// last name and birthday. Bad records are skipped and the records after them are still read.
TEST_F(ContactTest, DamagedFieldDataLoadsWhatItCanAndKeepsUnknownRecords) {
    const int64_t id = StoredContact(kFirstNameField, "Ann");
    struct Case {
        const char* name;
        QByteArray data1, data2;
        QString first, last, birthday;
    };
    // Worked: the first case joins "000000010003An" and "n000000020002Li" before parsing, giving
    // "Ann" for field 1 and "Li" for field 2. A non-hex digit counts as 0, so "0000000Z" is taken
    // as id 0 and its value shows under none of the three fields checked. A length of 0x40 past
    // the end keeps only what is there.
    const Case cases[] = {
        {"record split over both columns", "000000010003An", "n000000020002Li", "Ann", "Li", ""},
        {"invalid UTF-8 reads as empty",
         "000000010002\xff\xfe"
         "000000020002Li",
         {},
         "",
         "Li",
         ""},
        {"birthday 0 is no birthday", "0000000F00010000000020002Li", {}, "", "Li", ""},
        {"birthday that is not a number", "0000000F0003abc", {}, "", "", ""},
        {"length past the end", "000000020040Li", {}, "", "Li", ""},
        {"broken hex in the id", "0000000Z0002Li", {}, "", "", ""},
        {"record of a field that does not exist",
         "00ABCDEF0003xyz000000010003Ann",
         {},
         "Ann",
         "",
         ""},
        {"lower-case hex",
         "0000000f0005" + QByteArray::number(int(EncodeDate(1980, 5, 12))),
         {},
         "",
         "",
         "12.05.1980"},
    };
    // Each case overwrites the same contact's columns, so no case depends on the one before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFieldsData(id, c.data1, c.data2);
        TContactList list(db.get());
        list.Load(QString::number(id));
        ASSERT_EQ(list.Count(), 1);
        TContact* contact = list.Get(0);
        EXPECT_EQ(contact->GetFieldByID(kFirstNameField), c.first);
        EXPECT_EQ(contact->GetFieldByID(kLastNameField), c.last);
        EXPECT_EQ(contact->GetFieldByID(kBirthdayField), c.birthday);
    }
    // Writing the contact back keeps the record of the unknown field.
    WriteFieldsData(id, "00ABCDEF0003xyz000000010003Ann");
    TContactList list(db.get());
    list.Load(QString::number(id));
    list.Get(0)->SetFieldByID(kLastNameField, "Lee");
    list.Store(false);
    // The untouched unknown record and the new last-name record must both be in the rewritten
    // string; their order is not checked.
    const QByteArray stored = Column("FieldsData", id);
    EXPECT_TRUE(stored.contains("00ABCDEF0003xyz")) << stored.data();
    EXPECT_TRUE(stored.contains("000000020003Lee")) << stored.data();
}

// Field 17 is deleted while keeping its data. Its stored value is hidden while the field is
// disabled and survives a store made for another change.
TEST_F(ContactTest, ValuesOfDisabledFieldsAreNotLost) {
    const int64_t id = StoredContact(17, "hidden value");
    {
        TContactFieldList fields(db.get(), false);
        fields.DeleteField(17, false, false);
        fields.Store(false);
    }
    {
        TContactList list(db.get());
        list.Load(QString::number(id));
        TContact* c = list.Get(0);
        EXPECT_EQ(c->GetFieldByID(17), "");
        EXPECT_FALSE(c->SetFieldByID(17, ""));  // an empty value does not enable the field
        EXPECT_FALSE(list.Fields().FindField(17)->IsEnabled());
        // Storing the contact with a new first name rewrites its field data, and the hidden record
        // must come through that rewrite.
        c->SetFieldByID(kFirstNameField, "Bo");
        list.Store(false);
    }
    TContactList list(db.get());
    // The AddField call here returns an enabled field, after which the value stored before the
    // delete reads back.
    EXPECT_TRUE(list.Fields().Get(list.Fields().AddField("", 17))->IsEnabled());
    list.Load(QString::number(id));
    EXPECT_EQ(list.Get(0)->GetFieldByID(17), "hidden value");
}

// Worked lengths: the first name is 151 'x' plus 100 'é', 351 bytes. The reload shows 151 + 24*2 =
// 199 bytes of it in the subject, which is kContactSubjectBytes - 1 because the next cut would
// land inside an 'é'. The notes of 40000 + 40000 bytes are cut at kFieldValueMaxBytes on whole
// characters, while the first name's own record stays whole.
TEST_F(ContactTest, ValuesBeyondTheColumnsAreStoredCut) {
    const QString e = QString::fromUtf8("\u00e9");  // two bytes in UTF-8
    TContactList list(db.get());
    TContact* c = list.AddNew();
    c->SetFieldByID(kFirstNameField, QString(151, 'x') + e.repeated(100));
    c->SetTags(QString("tag") + QString(400, 'a'));
    c->SetFieldByID(kNotesField, QString(40000, 'b') + e.repeated(20000));
    list.Store(false);
    const QByteArray subject = Column("Subject", c->idItem());
    EXPECT_EQ(subject.size(), kContactSubjectBytes - 1);  // not inside the last character
    // Tags are plain ASCII, so they fill their column exactly.
    EXPECT_EQ(Column("Tags", c->idItem()).size(), kContactTagsBytes);
    auto loaded = Reload();
    TContact* back = loaded->Get(0);
    EXPECT_EQ(back->Subject(), QString(151, 'x') + e.repeated(24));
    const QString notes = back->NotesHTML();
    EXPECT_EQ(notes, QString(40000, 'b') + e.repeated((kFieldValueMaxBytes - 40000) / 2));
    EXPECT_EQ(back->GetFieldByID(kFirstNameField), QString(151, 'x') + e.repeated(100));
}

// Without a first or last name the subject falls back to the company. With names it is the first
// and last name joined by a blank.
TEST_F(ContactTest, SubjectFollowsTheNameFields) {
    TContactList list(db.get());
    TContact* c = list.AddNew();
    c->SetFieldByID(kCompanyField, "Acme");
    EXPECT_EQ(c->Subject(), "Acme");
    c->SetFieldByID(kFirstNameField, "Ann");
    c->SetFieldByID(kLastNameField, "");
    EXPECT_EQ(c->Subject(), "Ann");
    c->SetFieldByID(kLastNameField, "Lee");
    EXPECT_EQ(c->Subject(), "Ann Lee");
    c->SetFieldByID(kFirstNameField, "");
    c->SetFieldByID(kLastNameField, "");
    EXPECT_EQ(c->Subject(), "Acme");
    // ShortText joins two lines with CRLF; with only a company set, both lines read Acme.
    EXPECT_EQ(c->ShortText(), "Acme\r\nAcme");

    // SetFullName takes the last word as the last name and everything before it as the first name.
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"Anna Maria Smith", "Anna Maria", "Smith"},
        {"Jo Lee", "Jo", "Lee"},
        {"Cher", "Cher", "Lee"},  // one word leaves the last name as it was
    };
    c->SetFieldByID(kLastNameField, "Lee");
    for (auto [full, first, last] : names) {
        c->SetFullName(full);
        EXPECT_EQ(c->GetFieldByID(kFirstNameField), first) << full;
        EXPECT_EQ(c->GetFieldByID(kLastNameField), last) << full;
    }
}

// Setters return false and leave the contact unmodified in three cases: the same value, an empty
// value into an empty date, or an unknown field id. Tick() runs between the two LastChanged reads
// so that a stamped change would show.
TEST_F(ContactTest, TheSameValueChangesNothing) {
    const int64_t id = StoredContact(kFirstNameField, "Ann");
    TContactList list(db.get());
    list.Load(QString::number(id));
    TContact* c = list.Get(0);
    const TDateTime before = c->LastChanged();
    Tick();
    EXPECT_FALSE(c->SetFieldByID(kFirstNameField, "Ann"));
    EXPECT_FALSE(c->SetFieldByID(kBirthdayField, ""));
    EXPECT_FALSE(c->SetFieldByID(12345, "no such field"));
    EXPECT_FALSE(c->Modified());
    EXPECT_EQ(c->LastChanged(), before);
    // Text that is no date clears the field, which was empty already.
    EXPECT_FALSE(c->SetFieldByID(kBirthdayField, "not a date at all"));
    // A day and month alone is accepted, so the field now holds a date. The same bad text then
    // clears it, and that counts as a change.
    EXPECT_TRUE(c->SetFieldByID(kBirthdayField, "12.05"));
    EXPECT_TRUE(c->SetFieldByID(kBirthdayField, "not a date at all"));
    EXPECT_EQ(c->GetFieldByID(kBirthdayField), "");
}

// Pictures are judged by their leading bytes. GIF, JPEG and BMP signatures are accepted. A PNG
// signature and the two bytes "GI" are refused and leave the contact without a picture.
TEST_F(ContactTest, PicturesOfTheThreeFormats) {
    const QByteArray gif = "GIF89a" + QByteArray(20, '\1');
    const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(20, '\2');
    const QByteArray bmp = "BM" + QByteArray(30, '\3');
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(20, '\4');
    TContactList list(db.get());
    for (const QByteArray& picture : {gif, jpeg, bmp}) {
        TContact* c = list.AddNew();
        EXPECT_TRUE(c->SetPicture(picture));
        EXPECT_TRUE(c->HasPicture());
    }
    TContact* refused = list.AddNew();
    EXPECT_FALSE(refused->SetPicture(png));
    EXPECT_FALSE(refused->SetPicture("GI"));
    EXPECT_FALSE(refused->HasPicture());
    list.Store(false);
    // Accepted bytes are stored in the Picture column unchanged.
    EXPECT_EQ(Column("Picture", list.Get(0)->idItem()), gif);

    auto loaded = Reload();
    ASSERT_EQ(loaded->Count(), 4);
    // The reload order is not relied on; pictures are matched to contacts by id.
    std::map<int64_t, QByteArray> pictures;
    for (int i = 0; i < loaded->Count(); ++i)
        pictures[loaded->Get(i)->idItem()] = loaded->Get(i)->Picture();
    EXPECT_EQ(pictures[list.Get(0)->idItem()], gif);
    EXPECT_EQ(pictures[list.Get(1)->idItem()], jpeg);
    EXPECT_EQ(pictures[list.Get(2)->idItem()], bmp);
    // The contact whose pictures were refused is still stored, but with no picture.
    EXPECT_TRUE(pictures[refused->idItem()].isEmpty());

    // A PNG written by another program reads as no picture; removing one writes null.
    const int64_t id = list.Get(0)->idItem();
    db->StartTransaction(1);
    TSQL* sql = db->PrepareWriteSQL(1, "update Contacts set Picture=:P0 where idContact=:P1");
    sql->Param(0).SetBytes(png);
    sql->Param(1).SetInt64(id);
    sql->ExecQuery();
    db->CommitTransaction(1);
    TContactList again(db.get());
    again.Load(QString::number(id));
    TContact* c = again.Get(0);
    // The loaded contact still reports a picture though it yields no bytes, so removing it is a
    // real change.
    EXPECT_TRUE(c->HasPicture());
    EXPECT_TRUE(c->Picture().isEmpty());
    EXPECT_TRUE(c->SetPicture(QByteArray()));
    again.Store(false);
    EXPECT_EQ(ReadInt("select count(*) from Contacts where idContact=:P0 and Picture is null", id),
              1);
    EXPECT_FALSE(c->SetPicture(QByteArray()));  // nothing to remove
}

// A stored colour of zero or null reads as AvatarColorOfId of the contact's id. The first two
// expectations pin that function's output for fixed ids.
TEST_F(ContactTest, AvatarColourOfZeroComesFromTheId) {
    EXPECT_EQ(AvatarColorOfId(1), 2082113u);
    EXPECT_EQ(AvatarColorOfId(0x7700000012345678), 0xB778C3u);
    TContactList list(db.get());
    TContact* c = list.AddNew();
    // Each of the three colour bytes of a new contact's colour lies in 25..224.
    for (uint32_t part : {c->AvaColor() >> 16, (c->AvaColor() >> 8) & 0xFF, c->AvaColor() & 0xFF}) {
        EXPECT_GE(part, 25u);
        EXPECT_LT(part, 225u);
    }
    c->SetAvaColor(0x123456);
    list.Store(false);
    EXPECT_EQ(Reload()->Get(0)->AvaColor(), 0x123456u);
    // These writes go straight to the database, so the reload sees values the model never wrote.
    db->ExecWriteSQL(1, "update Contacts set AvaColor=0", false);
    EXPECT_EQ(Reload()->Get(0)->AvaColor(), AvatarColorOfId(c->idItem()));
    db->ExecWriteSQL(1, "update Contacts set AvaColor=null", false);
    EXPECT_EQ(Reload()->Get(0)->AvaColor(), AvatarColorOfId(c->idItem()));
}

// SetGroupNames trims each name, drops empty ones and adds groups that do not exist yet. It then
// makes the contact a member of exactly the named groups, matching whole names only.
TEST_F(ContactTest, GroupNamesSetMembershipByWholeNames) {
    TContactList contacts(db.get());
    TContact* ann = contacts.AddNew();
    ann->SetFieldByID(kFirstNameField, "Ann");
    TContact* bo = contacts.AddNew();
    bo->SetFieldByID(kFirstNameField, "Bo");
    contacts.Store(false);

    int64_t family, homework;
    {
        TContactList groups(db.get(), true);
        // Groups live in a list opened with group=true, and a group's name is its kGroupNameField
        // value.
        auto* g = static_cast<TContactGroup*>(groups.AddNew());
        g->SetFieldByID(kGroupNameField, "Family");
        family = g->idItem();
        g->AddContact(bo->idItem());
        g = static_cast<TContactGroup*>(groups.AddNew());
        g->SetFieldByID(kGroupNameField, "Homework");
        g->AddContact(ann->idItem());
        homework = g->idItem();
        groups.Store(false);
        EXPECT_EQ(g->Subject(), "Homework");
    }
    TContactList groups(db.get(), true);
    groups.LoadAll();
    ASSERT_EQ(groups.Count(), 2);
    // Worked: " Family, Work ,," yields "Family" and "Work". Ann joins Family next to Bo, a new
    // group "Work" is added at index 2, and Ann leaves Homework.
    groups.SetGroupNames(ann->idItem(), " Family, Work ,,");
    ASSERT_EQ(groups.Count(), 3);  // "Work" is new
    EXPECT_EQ(groups.Get(2)->Subject(), "Work");
    groups.Store(false);

    // Loads one group by id in its own list and returns its member ids as strings.
    auto members = [&](int64_t group) {
        TContactList list(db.get(), true);
        list.Load(QString::number(group));
        return static_cast<TContactGroup*>(list.Get(0))->Contacts();
    };
    QStringList both = {QString::number(ann->idItem()), QString::number(bo->idItem())};
    // Member ids are compared as sorted strings.
    both.sort();
    EXPECT_EQ(members(family), both);
    EXPECT_TRUE(members(homework).isEmpty());  // "Work" is not "Homework"
    EXPECT_EQ(members(groups.Get(2)->idItem()), QStringList{QString::number(ann->idItem())});

    // Members of groups; ids that are not numbers cannot reach the SQL.
    TContactList inGroups(db.get());
    inGroups.LoadGroups(QString::number(family));
    EXPECT_EQ(inGroups.Count(), 2);
    // The injected text must load nothing rather than every contact.
    inGroups.LoadGroups(QString("%1) or (1=1").arg(homework));
    EXPECT_EQ(inGroups.Count(), 0);

    // After the reload, each contact's group names come from the stored membership, joined by ",
    // ". kGroupNamesValue returns the same text through GetFieldByID.
    auto loaded = Reload();
    TContact* a = loaded->FindContact(ann->idItem());
    EXPECT_EQ(a->GetFieldByID(kGroupNamesValue), "Family, Work");
    EXPECT_EQ(loaded->FindContact(bo->idItem())->GroupNames(), "Family");
    // UpdateGroupNames reads the names again. Their order is not relied on, so they are sorted
    // before comparing.
    a->UpdateGroupNames();
    QStringList names = a->GroupNames().split(", ");
    names.sort();
    EXPECT_EQ(names, QStringList({"Family", "Work"}));
}

// Loading more contacts into a list that already holds some reads group names only for the new
// ones, so text set by hand stays.
TEST_F(ContactTest, AContactTakenInLaterReadsItsGroupNamesAlone) {
    const int64_t ann = StoredContact(kFirstNameField, "Ann");
    const int64_t bo = StoredContact(kFirstNameField, "Bo");
    const int64_t cy = StoredContact(kFirstNameField, "Cy");
    {
        TContactList groups(db.get(), true);
        // Bo and Cy end up in both groups; Ann is in none.
        for (const char* name : {"Work", "Family"}) {
            auto* g = static_cast<TContactGroup*>(groups.AddNew());
            g->SetFieldByID(kGroupNameField, name);
            g->AddContact(bo);
            g->AddContact(cy);
        }
        groups.Store(false);
    }
    TContactList all(db.get());
    all.LoadAll();
    const QString boNames = all.FindContact(bo)->GroupNames();
    // boNames comes from a full load and serves as the reference for both content and order.
    EXPECT_EQ(boNames.split(", ").size(), 2);

    // Ann's names were given by hand after the list read them; Bo and Cy
    // come in later by their keys.
    TContactList some(db.get());
    some.Load(QString::number(ann));
    EXPECT_EQ(some.FindContact(ann)->GroupNames(), "");
    some.FindContact(ann)->SetGroupNamesText("Given");
    // This Load adds to the list rather than replacing it, since Ann is still found afterwards.
    some.Load(QString("%1,%2").arg(bo).arg(cy));
    EXPECT_EQ(some.FindContact(bo)->GroupNames(), boNames);  // the whole list's order
    EXPECT_EQ(some.FindContact(cy)->GroupNames(), boNames);
    EXPECT_EQ(some.FindContact(ann)->GroupNames(), "Given");
    // A new contact is in no group and asks the database nothing.
    EXPECT_EQ(some.AddNew()->GroupNames(), "");
}

// LoadAccount and LoadAccountSummaries pick the same contacts in the same order. The contacts
// marked with Status=1 or CollAdr=1, and the one moved to account 2, are left out.
TEST_F(ContactTest, SummariesAreThoseOfTheContactsTheAccountLoads) {
    const int64_t ann = StoredContact(kFirstNameField, "Ann");
    const int64_t bo = StoredContact(kFirstNameField, "Bo");
    const int64_t trashed = StoredContact(kFirstNameField, "Trashed");
    const int64_t collected = StoredContact(kFirstNameField, "Collected");
    const int64_t elsewhere = StoredContact(kFirstNameField, "Elsewhere");
    db->ExecWriteSQL(1, "update Contacts set Status=1 where idContact=:P0", trashed, false);
    db->ExecWriteSQL(1, "update Contacts set CollAdr=1 where idContact=:P0", collected, false);
    db->ExecWriteSQL(1, "update Contacts set idAccount=2 where idContact=:P0", elsewhere, false);

    TContactList loaded(db.get());
    loaded.LoadAccount(1);
    // Summaries carry only the id and LastChanged, and they are compared index by index with the
    // loaded contacts.
    const std::vector<TItemSummary> summaries = TContactList(db.get()).LoadAccountSummaries(1);
    ASSERT_EQ(summaries.size(), 2u);
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < loaded.Count(); ++i) {
        EXPECT_EQ(summaries[size_t(i)].idItem, loaded.Get(i)->idItem());
        EXPECT_EQ(summaries[size_t(i)].LastChanged, loaded.Get(i)->LastChanged());
    }

    // Only the account's live contacts come, each once; what the list holds stays.
    TContactList some(db.get());
    some.Load(QString::number(ann));
    TContact* held = some.FindContact(ann);
    // Ann is already held, Bo is asked for twice, and the other three are not live contacts of
    // account 1. Only Bo is added, fully loaded, and Ann's object is kept rather than replaced.
    some.LoadAccountContacts(1, {ann, bo, bo, trashed, collected, elsewhere});
    ASSERT_EQ(some.Count(), 2);
    EXPECT_EQ(some.Get(0), held);
    EXPECT_EQ(some.Get(1)->idItem(), bo);
    EXPECT_EQ(some.Get(1)->GetFieldByID(kFirstNameField), "Bo");
}

// A group's display settings and membership are handled apart from its field values, and a group
// refuses a picture. Membership changes do not mark the group modified, yet they still reach the
// Assignees table and the group's LastChanged.
TEST_F(ContactTest, GroupUserDataAndMembershipStoreOnTheirOwn) {
    const int64_t member = StoredContact(kFirstNameField, "Ann");
    int64_t id;
    {
        TContactList groups(db.get(), true);
        auto* g = static_cast<TContactGroup*>(groups.AddNew());
        g->SetFieldByID(kGroupNameField, "Club");
        g->SetExpanded(false);
        g->SetIndex(4);
        EXPECT_FALSE(g->SetPicture("GIF89a.........."));
        id = g->idItem();
        groups.Store(false);
    }
    const TDateTime stored = ReadTime("select LastChanged from Groups where idContact=:P0", id);
    Tick();
    {
        TContactList groups(db.get(), true);
        groups.LoadAll();
        auto* g = static_cast<TContactGroup*>(groups.Get(0));
        EXPECT_FALSE(g->Expanded());
        EXPECT_EQ(g->Index(), 4);
        // Worked: "%1,x,1,%1" gives the member, then "x", which is not a number and is skipped.
        // Then comes id 1, and finally the member again, which is not doubled. Two ids result.
        g->AddContacts(QString("%1,x,1,%1").arg(member));
        EXPECT_EQ(g->Contacts(), QStringList({"1", QString::number(member)}));
        EXPECT_FALSE(g->Modified());
        // Store writes the membership even though Modified() was false. Assignees rows hold the
        // group's id in idTask.
        g->Store(false);
    }
    EXPECT_EQ(ReadInt("select count(*) from Assignees where idTask=:P0", id), 2);
    EXPECT_GT(ReadTime("select LastChanged from Groups where idContact=:P0", id), stored);
    TContactList groups(db.get(), true);
    groups.LoadAll();
    auto* g = static_cast<TContactGroup*>(groups.Get(0));
    g->SetContacts({QString::number(member)});  // stored at once
    EXPECT_EQ(ReadInt("select count(*) from Assignees where idTask=:P0", id), 1);
    // Since SetContacts stores straight away, no pending membership change is left.
    EXPECT_FALSE(g->ContactsChanged());
}

// Assign copies values, picture and tags from a contact of another list. It maps fields by name
// and type and adds to the target any field it lacks.
TEST_F(ContactTest, AssignCopiesValuesIntoAnotherListsFields) {
    const QByteArray gif = "GIF89a" + QByteArray(10, '\1');
    TContactList from(db.get());
    const int32_t shoe = from.Fields().Get(from.Fields().AddField("Shoe size", ftText))->idField();
    TContact* source = from.AddNew();
    source->SetFieldByID(kFirstNameField, "Ann");
    source->SetFieldByID(6, "Main St 1");
    source->SetFieldByID(7, "Berlin");
    source->SetFieldByID(shoe, "39");
    source->SetPicture(gif);
    source->SetTags("a b");

    TContactList to(db.get());  // does not know the shoe size yet
    ASSERT_FALSE(to.Fields().FindField(shoe));
    TContact* copy = to.AddNew();
    // The target's own last name must not survive the copy, because the source has none.
    copy->SetFieldByID(kLastNameField, "Old");
    const QString order = to.Fields().GetEnabledID();
    copy->Assign(*source, false);
    const int index = to.Fields().IndexOfField("Shoe size", ftText, true);
    ASSERT_GE(index, 0);
    // Fields in use keep their places; the new one joins at the end.
    QStringList after = to.Fields().GetEnabledID().split(',');
    // The new field's id is removed so the rest can be compared with the order taken before
    // Assign.
    after.removeAll(QString::number(to.Fields().Get(index)->idField()));
    EXPECT_EQ(after.join(','), order);
    EXPECT_EQ(copy->GetField(index), "39");
    EXPECT_EQ(copy->GetFieldByID(kLastNameField), "");
    EXPECT_EQ(copy->Subject(), "Ann");
    EXPECT_EQ(copy->Picture(), gif);
    // The copy keeps its own id while IsEqual still holds, so that comparison leaves ids out.
    EXPECT_NE(copy->idItem(), source->idItem());
    EXPECT_TRUE(copy->IsEqual(*source));
    // FullText lists the non-empty values in field order, joined by CRLF, then the tags, where "a
    // b" shows as "a, b".
    EXPECT_EQ(copy->FullText(), "Ann\r\nMain St 1\r\nBerlin\r\n39\r\na, b");
    to.Store(false);
    auto loaded = Reload();
    ASSERT_EQ(loaded->Count(), 1);
    EXPECT_EQ(loaded->Get(0)->GetFieldByID(to.Fields().Get(index)->idField()), "39");
    EXPECT_EQ(loaded->Get(0)->Picture(), gif);
}

// With no write access and no full access, the contact is network read-only and every setter
// leaves it as loaded.
TEST_F(ContactTest, AReadOnlyContactIgnoresChanges) {
    const int64_t id = StoredContact(kFirstNameField, "Ann");
    UserRights.WriteAccessMask = 0;  // writes only with full access
    UserRights.FullAccess = false;
    TContactList list(db.get());
    list.Load(QString::number(id));
    TContact* c = list.Get(0);
    ASSERT_TRUE(c->NetworkReadOnly());
    EXPECT_FALSE(c->SetFieldByID(kFirstNameField, "Bo"));
    EXPECT_FALSE(c->SetPicture("GIF89a...."));
    // SetFullName has no result to check; the first name staying "Ann" shows the call was ignored.
    c->SetFullName("Bo Lee");
    EXPECT_EQ(c->GetFieldByID(kFirstNameField), "Ann");
    EXPECT_FALSE(c->Modified());
}

// --- yearly events of date fields ---------------------------------------------------

namespace {
// Date fields of contacts make yearly repeating tasks. These helpers count and load the task rows
// that belong to one contact field.
class ContactEventTest : public ContactTest {
protected:
    // The event rows (master and occurrences) of a contact's date field.
    int EventRows(int64_t contact, int32_t field) {
        TSQL* sql =
            db->PrepareReadSQL("select count(*) from Tasks where idContact=:P0 and idField=:P1");
        sql->Param(0).SetInt64(contact);
        sql->Param(1).SetInteger(field);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        // count(*) always yields one row, so the field is read without an Eof check.
        return sql->Field(0).AsInteger();
    }
    // The event's series row, loaded.
    std::unique_ptr<TTaskList> Event(int64_t contact, int32_t field) {
        // The field's event is loaded first, then LoadRepeating runs on the same list so the
        // repeat rule is available on the master.
        auto events = std::make_unique<TTaskList>(db.get());
        events->LoadForContactField(contact, field);
        events->LoadRepeating(true);
        return events;
    }
    // Builds a date in the current year, where the event's first row lies.
    static TDateTime ThisYear(int month, int day) {
        int year, m, d;
        DecodeDate(Today(), year, m, d);
        return EncodeDate(year, month, day);
    }
};
}  // namespace

// A stored birthday makes one all-day yearly event starting this year. A new date moves that same
// event with all its rows, a new name retitles them, and an empty date deletes them.
TEST_F(ContactEventTest, BirthdayEventIsMadeMovedRetitledAndRemoved) {
    TContactList list(db.get());
    TContact* contact = list.AddNew();
    contact->SetFieldByID(kFirstNameField, "Ann");
    contact->SetFieldByID(kLastNameField, "Lee");
    contact->SetFieldByID(kBirthdayField, "15.03.1980");
    list.Store(false);
    const int64_t id = contact->idItem();

    auto events = Event(id, kBirthdayField);
    ASSERT_EQ(events->Count(), 1);
    TTask* event = events->Get(0);
    const int64_t eventId = event->idItem();
    EXPECT_TRUE(event->IsMaster());
    EXPECT_TRUE(event->AllDay());
    EXPECT_DOUBLE_EQ(event->StartTime(), ThisYear(3, 15));
    EXPECT_DOUBLE_EQ(event->EndTime(), ThisYear(3, 15) + 1);
    EXPECT_EQ(event->Category().idCategory(), 8);
    EXPECT_EQ(event->idCalendar(), BirthdaysCalendar(*db));
    const QString fieldName = list.Fields().FindField(kBirthdayField)->Name();
    // The HTML title links to the contact by database name and id, followed by the field's name.
    // The plain title drops the link.
    EXPECT_EQ(event->TitleHTML(), QString("<a href=\"orva://%1/contacts/%2\">Ann Lee</a>. %3")
                                      .arg(db->DatabaseName())
                                      .arg(id)
                                      .arg(fieldName));
    EXPECT_EQ(event->Title(), "Ann Lee. " + fieldName);
    TTaskRepeatInfo& rule = event->RepeatInfo();
    EXPECT_EQ(rule.RepeatType(), rtYearly1);
    EXPECT_EQ(rule.RepeatEndType(), retNoEnd);
    EXPECT_EQ(rule.Month(), 3);
    EXPECT_EQ(rule.Day(), 15);
    const int rows = EventRows(id, kBirthdayField);
    // Each row is one year, so the rule's count matches the rows in Tasks.
    EXPECT_EQ(rows, rule.Count());  // one row a year, master included

    // A new date moves the same event.
    contact->SetFieldByID(kBirthdayField, "02.07.1980");
    list.Store(false);
    events = Event(id, kBirthdayField);
    ASSERT_EQ(events->Count(), 1);
    EXPECT_EQ(events->Get(0)->idItem(), eventId);
    EXPECT_DOUBLE_EQ(events->Get(0)->StartTime(), ThisYear(7, 2));
    EXPECT_EQ(events->Get(0)->RepeatInfo().Month(), 7);
    EXPECT_EQ(EventRows(id, kBirthdayField), rows);
    // Every occurrence under the master must now lie in July.
    EXPECT_EQ(db->ReadFieldAsInteger(
                  QString("select count(*) from Tasks where idParent=%1 and extract(month from "
                          "StartTime)<>7")
                      .arg(eventId)),
              0);

    // A new name retitles every row of it.
    contact->SetFieldByID(kLastNameField, "Park");
    list.Store(false);
    // The count must equal rows, the number of event rows before the rename.
    EXPECT_EQ(db->ReadFieldAsInteger(
                  QString("select count(*) from Tasks where idContact=%1 and Title like "
                          "'%%>Ann Park</a>.%%'")
                      .arg(id)),
              rows);

    // No date: the event goes, occurrences and all.
    contact->SetFieldByID(kBirthdayField, "");
    list.Store(false);
    EXPECT_EQ(EventRows(id, kBirthdayField), 0);
}

// The rule keeps day 29, while each row falls on the last day of February of its year: the 29th in
// leap years and the 28th otherwise.
TEST_F(ContactEventTest, TwentyNinthOfFebruaryFallsOnTheTwentyEighthInCommonYears) {
    TContactList list(db.get());
    TContact* contact = list.AddNew();
    contact->SetFieldByID(kFirstNameField, "Leap");
    contact->SetFieldByID(kBirthdayField, "29.02.1980");
    list.Store(false);
    auto events = Event(contact->idItem(), kBirthdayField);
    ASSERT_EQ(events->Count(), 1);
    int year, m, d;
    DecodeDate(Today(), year, m, d);
    EXPECT_DOUBLE_EQ(events->Get(0)->StartTime(),
                     IsLeapYear(year) ? ThisYear(2, 29) : ThisYear(2, 28));
    EXPECT_EQ(events->Get(0)->RepeatInfo().Day(), 29);
    // Every row lies on the last day of February of its year.
    TSQL* sql = db->PrepareReadSQL("select StartTime from Tasks where idContact=:P0");
    sql->Param(0).SetInt64(contact->idItem());
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        int y, month, day;
        DecodeDate(sql->Field(0).AsDateTime(), y, month, day);
        EXPECT_EQ(month, 2);
        EXPECT_EQ(day, DaysInMonth(y, 2));
    }
}

TEST_F(ContactEventTest, NoEventsForADefinitionWithoutCategoryAndOneBirthdaysCalendar) {
    int64_t first, second;
    {
        TContactList list(db.get());
        TContact* a = list.AddNew();
        a->SetFieldByID(kFirstNameField, "A");
        a->SetFieldByID(kBirthdayField, "01.05.1970");
        TContact* b = list.AddNew();
        b->SetFieldByID(kFirstNameField, "B");
        b->SetFieldByID(kBirthdayField, "02.05.1970");
        list.Store(false);
        first = a->idItem();
        second = b->idItem();
    }
    // Two contacts with birthdays lead to a single read-only calendar, not one per event.
    EXPECT_EQ(db->ReadFieldAsInteger("select count(*) from Calendars where ReadOnly=1"), 1);
    EXPECT_GT(EventRows(first, kBirthdayField), 0);

    // The definition stops making events (the database drops those it has);
    // a new date makes none.
    db->ExecWriteSQL(1, "update ContactFields set TaskCategory=-1 where idField=15", false);
    EXPECT_EQ(EventRows(first, kBirthdayField), 0);
    TContactList list(db.get());
    list.LoadAll();
    // A contact whose date changes afterwards still gets no event.
    list.FindContact(second)->SetFieldByID(kBirthdayField, "03.05.1970");
    list.Store(false);
    EXPECT_EQ(EventRows(second, kBirthdayField), 0);
}

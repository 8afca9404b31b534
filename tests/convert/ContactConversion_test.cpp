// Reading Outlook contacts into PIM contacts and writing PIM contacts as
// Outlook contacts, in a real personal folders file and a real database:
// fields, e-mail addresses, dates, groups as categories, the photo
// attachment, update in place, the comparable content of both sides, and
// what the independent readers make of contacts we wrote.
#include "ContactConversion.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <sstream>

#include "Contact.h"
#include "ConvertTestEnv.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPITables.h"
#include "PropReaders.h"
#include "PstTestUtil.h"
#include "mapi/MapiGuids.h"

namespace {

// An image of `width` x `height` pixels in one of Qt's formats ("PNG",
// "JPEG", "BMP").
QByteArray ImageData(const char* format, int width = 8, int height = 6) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return data;
}

// A 1 x 1 GIF (Qt writes no GIF).
QByteArray GifData() {
    static const unsigned char kGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
        0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    return QByteArray(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

// What an attachment of a saved Outlook item holds.
struct TAttachmentProps {
    TTestProps Props;
    QByteArray Data;
};

class ContactConversionTest : public ConvertTest {
protected:
    explicit ContactConversionTest(TStoreKind storeKind = skPst) : ConvertTest(storeKind) {}
    void SetUp() override {
        ConvertTest::SetUp();
        // Dates in these tests are written as "dd.mm.yyyy" (for example "17.05.1980"), so the
        // format is set before either list is made.
        SetShortDateFormat("dd.mm.yyyy");
        contacts = std::make_unique<TContactList>(db.get());
        // The second list, made with `true`, is the group list: Read hands it to ReadContact, and
        // the group test casts its entries to TContactGroup.
        groups = std::make_unique<TContactList>(db.get(), true);
        // Every item these tests write, read or add lives in the store's default contacts folder.
        contactsFolder = msgStore->OpenFolder(msgStore->GetDefaultFolder(olFolderContacts));
    }
    void TearDown() override {
        // Members are released in reverse order of SetUp, and before the base tear-down, so
        // nothing here outlives the store and database that ConvertTest set up.
        contactsFolder.Reset();
        groups.reset();
        contacts.reset();
        ConvertTest::TearDown();
    }

    // Fields are set in ascending id order, because std::map iterates by key.
    TContact* NewContact(const std::map<int32_t, QString>& fields) {
        TContact* contact = contacts->AddNew();
        for (const auto& [id, value] : fields) contact->SetFieldByID(id, value);
        return contact;
    }
    // props is taken by value, so the caller's map stays as it was; any message class it held is
    // overwritten with "IPM.Contact".
    QByteArray AddOutlookContact(TTestProps props) {
        props[PR_MESSAGE_CLASS_W].Text = QStringLiteral("IPM.Contact");
        return AddMessage(contactsFolder.Get(), props);
    }
    // An empty id creates a new item, and a given id updates that item. WriteContact returns the
    // entry id as hex, which is turned back into bytes so it can be used with OpenMessage and
    // OutlookProps.
    QByteArray Write(TContact& contact, const QByteArray& id = QByteArray()) {
        return HexToEntryID(WriteContact(contact, *msgStore, contactsFolder.Get(), id));
    }
    // With no `into`, a fresh contact is added to the list. With one, the tests show that existing
    // values are overwritten and that a property absent from the item empties its field. The group
    // list is passed so categories can become memberships.
    TContact* Read(const QByteArray& id, TContact* into = nullptr) {
        TContact* contact = into ? into : contacts->AddNew();
        ReadContact(*msgStore, contactsFolder.Get(), id, *contact, *groups);
        return contact;
    }
    // Gives the comparable content of the Outlook item, so tests can set it against ContactContent
    // of a PIM contact: equal content means nothing differs between the two sides.
    QString OutlookContent(const QByteArray& id) {
        return OutlookContactContent(*msgStore, contactsFolder.Get(), id);
    }

    // A saved attachment of the item: by value, with `data`, a contact
    // photo when `photo`.
    void AddAttachment(const QByteArray& id, const QByteArray& data, bool photo) {
        // The attachment is saved into the open message first, and only the message's own
        // SaveChanges puts both into the store; it is reopened by id so each call works on the
        // stored item.
        TMapiPtr<IMessage> message = OpenMessage(contactsFolder.Get(), id);
        TMapiPtr<IAttach> attach;
        ULONG number = 0;
        CheckMAPIError(message->CreateAttach(&IID_IAttachment, 0, &number, attach.Put()));
        TTestProps props{{PR_ATTACH_METHOD, 1}, {PR_ATTACH_DATA_BIN, data}};
        if (photo) props[PR_ATTACHMENT_CONTACTPHOTO] = 1;
        SetTestProps(attach.Get(), props);
        CheckMAPIError(attach->SaveChanges(KEEP_OPEN_READWRITE));
        CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE));
    }
    std::vector<TAttachmentProps> Attachments(const QByteArray& id) {
        TMapiPtr<IMessage> message = OpenMessage(contactsFolder.Get(), id);
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(message->GetAttachmentTable(0, table.Put()));
        // A first pass gathers every attachment number from the table, and a second opens each
        // attachment by number.
        std::vector<ULONG> numbers;
        ForEachRow(table.Get(), {PR_ATTACH_NUM},
                   [&](const SRow& row) { numbers.push_back(row.lpProps[0].Value.l); });
        std::vector<TAttachmentProps> result;
        for (ULONG number : numbers) {
            TMapiPtr<IAttach> attach;
            CheckMAPIError(message->OpenAttach(number, &IID_IAttachment, 0, attach.Put()));
            TAttachmentProps a;
            // The count given in the initializer, 9, must match both the template argument and the
            // number of tags listed.
            SizedSPropTagArray<9> tags{
                9,
                {PR_ATTACHMENT_CONTACTPHOTO, PR_ATTACH_METHOD, PR_ATTACH_EXTENSION_W,
                 PR_ATTACH_FILENAME_W, PR_ATTACH_LONG_FILENAME_W, PR_DISPLAY_NAME_W,
                 PR_ATTACH_MIME_TAG_W, PR_ATTACHMENT_HIDDEN, PR_RENDERING_POSITION}};
            // Each attachment's PR_ATTACHMENT_CONTACTPHOTO, PR_ATTACH_METHOD, file-name and MIME
            // properties, PR_ATTACHMENT_HIDDEN and PR_RENDERING_POSITION are read here.
            ULONG count = 0;
            TMAPIBuffer<SPropValue> values;
            CheckMAPIError(attach->GetProps(tags.Ptr(), 0, &count, values.Put()));
            // A property the attachment lacks comes back typed PT_ERROR and is skipped, so it is
            // simply missing from Props; tests that index Props with [] then get a default value.
            for (ULONG i = 0; i < count; ++i)
                if (PROP_TYPE(values.Get()[i].ulPropTag) != PT_ERROR)
                    a.Props[values.Get()[i].ulPropTag] = TestValueOf(values.Get()[i]);
            // The data is read through a stream, so an attachment too big for GetProps still
            // arrives whole.
            ReadPropStream(attach.Get(), PR_ATTACH_DATA_BIN, a.Data);
            result.push_back(a);
        }
        return result;
    }
    // The three picture flags of the item: PR_HASATTACH, has picture,
    // smart-no-attach (-1 for an absent one).
    std::array<int64_t, 3> PictureFlags(const QByteArray& id) {
        // The has-picture and smart-no-attach flags are named properties, resolved to tags for
        // this store.
        const QList<ULONG> tags{PR_HASATTACH, Named(npHasPicture), Named(npSmartNoAttach)};
        TTestProps props = OutlookProps(id, tags);
        std::array<int64_t, 3> flags{};
        // count() is checked before operator[], which would insert a default value and hide the
        // absence; for example, a missing PR_HASATTACH gives -1.
        for (int i = 0; i < 3; ++i) flags[i] = props.count(tags[i]) ? props[tags[i]].Int : -1;
        return flags;
    }

    std::unique_ptr<TContactList> contacts;
    std::unique_ptr<TContactList> groups;
    TMapiPtr<IMAPIFolder> contactsFolder;
};

// Every field that travels, with the property it travels in (a fixed tag,
// or a named property) and a value.
struct FieldCase {
    int32_t idField;
    // Used only when Named is -1; in the rows of named properties it is 0.
    ULONG Tag;
    int Named;  // TNamedProperty, -1 for Tag
    QString value;
};
const std::vector<FieldCase>& FieldCases() {
    // The table has one row per text field that travels. The values include non-ASCII ("Müller"),
    // CR LF and a tab so they are checked to pass unchanged. Ids 5, 25 and 49 are the three e-mail
    // addresses and 27 to 31 the business address, all in named properties.
    static const std::vector<FieldCase> cases = {
        {1, PR_GIVEN_NAME_W, -1, "Anna"},
        {2, PR_SURNAME_W, -1, "Müller"},
        {3, PR_MOBILE_TELEPHONE_NUMBER_W, -1, "+49 170 1111"},
        {4, PR_HOME_TELEPHONE_NUMBER_W, -1, "+49 30 2222"},
        {5, 0, npEmail1Address, "anna@example.org"},
        {6, PR_HOME_ADDRESS_STREET_W, -1, "Hauptstr. 1"},
        {7, PR_HOME_ADDRESS_CITY_W, -1, "Berlin"},
        {8, PR_HOME_ADDRESS_STATE_OR_PROVINCE_W, -1, "BE"},
        {9, PR_HOME_ADDRESS_POSTAL_CODE_W, -1, "10115"},
        {10, PR_HOME_ADDRESS_COUNTRY_W, -1, "Germany"},
        {14, PR_PERSONAL_HOME_PAGE_W, -1, "https://anna.example.org"},
        {16, PR_MIDDLE_NAME_W, -1, "Maria"},
        {21, PR_COMPANY_NAME_W, -1, "Acme GmbH"},
        {22, PR_TITLE_W, -1, "Engineer"},
        {23, PR_BUSINESS_FAX_NUMBER_W, -1, "+49 30 3333"},
        {24, PR_BUSINESS_TELEPHONE_NUMBER_W, -1, "+49 30 4444"},
        {25, 0, npEmail2Address, "anna@acme.example"},
        {26, PR_BUSINESS_HOME_PAGE_W, -1, "https://acme.example"},
        {27, 0, npBusinessAddrStreet, "Werkstr. 5"},
        {28, 0, npBusinessAddrCity, "Potsdam"},
        {29, 0, npBusinessAddrState, "BB"},
        {30, 0, npBusinessAddrPostal, "14467"},
        {31, 0, npBusinessAddrCountry, "Deutschland"},
        {32, PR_BUSINESS2_TELEPHONE_NUMBER_W, -1, "+49 30 5555"},
        {37, PR_DEPARTMENT_NAME_W, -1, "R&D"},
        {38, PR_HOME_FAX_NUMBER_W, -1, "+49 30 6666"},
        {39, PR_CAR_TELEPHONE_NUMBER_W, -1, "+49 171 7777"},
        {40, PR_RADIO_TELEPHONE_NUMBER_W, -1, "+49 30 8888"},
        {41, PR_HOME2_TELEPHONE_NUMBER_W, -1, "+49 30 9999"},
        {42, PR_PAGER_TELEPHONE_NUMBER_W, -1, "12345"},
        {43, PR_OFFICE_LOCATION_W, -1, "Room 4.12"},
        {44, PR_OTHER_ADDRESS_STREET_W, -1, "Seeweg 3"},
        {45, PR_OTHER_ADDRESS_CITY_W, -1, "Kiel"},
        {46, PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W, -1, "SH"},
        {47, PR_OTHER_ADDRESS_POSTAL_CODE_W, -1, "24103"},
        {48, PR_OTHER_ADDRESS_COUNTRY_W, -1, "DE"},
        {49, 0, npEmail3Address, "a.mueller@example.net"},
        {50, PR_OTHER_TELEPHONE_NUMBER_W, -1, "+49 30 1010"},
        {53, PR_FTP_SITE_W, -1, "ftp://acme.example"},
        {56, PR_COMPANY_MAIN_PHONE_NUMBER_W, -1, "+49 30 1212"},
        {57, PR_PRIMARY_TELEPHONE_NUMBER_W, -1, "+49 30 1313"},
        {kNotesField, PR_BODY_W, -1, "First line\r\nsecond line\twith a tab"},
    };
    return cases;
}

}  // namespace

TEST_F(ContactConversionTest, FullContactTravelsBothWays) {
    // Turns a case into the tag to look up: the fixed tag, or the store's tag for the named
    // property.
    const auto tagOf = [&](const FieldCase& c) {
        return c.Named < 0 ? c.Tag : Named(TNamedProperty(c.Named));
    };
    // PIM -> Outlook: every field in its property, then back into a new contact.
    std::map<int32_t, QString> fields;
    // Birthday and anniversary are added apart from the table because they travel as date
    // properties, not as text.
    for (const FieldCase& c : FieldCases()) fields[c.idField] = c.value;
    fields[kBirthdayField] = "17.05.1980";
    fields[kAnniversaryField] = "01.06.2005";
    TContact* contact = NewContact(fields);
    // Private status should come out as npPrivate 1 and PR_SENSITIVITY 2, as the checks below
    // expect.
    contact->SetStatus(isPrivate);
    // A JPEG picture makes the writer add a photo attachment, which the read-back compares byte
    // for byte.
    ASSERT_TRUE(contact->SetPicture(ImageData("JPEG")));
    const QByteArray id = Write(*contact);

    QList<ULONG> tags;
    for (const FieldCase& c : FieldCases()) tags << tagOf(c);
    // These extra tags hold values the writer derives rather than copies: class, names, flags,
    // dates and the whole address blocks.
    tags << PR_MESSAGE_CLASS_W << PR_SUBJECT_W << PR_DISPLAY_NAME_W << Named(npContactFileAs)
         << Named(npPrivate) << PR_SENSITIVITY << PR_BIRTHDAY << PR_WEDDING_ANNIVERSARY
         << Named(npHomeAddress) << Named(npWorkAddress) << Named(npOtherAddress)
         << PR_BUSINESS_ADDRESS_STREET_W << PR_BUSINESS_ADDRESS_COUNTRY_W;
    TTestProps written = OutlookProps(id, tags);
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.idField);
        // Each field's value must arrive in its property exactly as given.
        EXPECT_EQ(written[tagOf(c)].Text, c.value);
    }
    EXPECT_EQ(written[PR_MESSAGE_CLASS_W].Text, "IPM.Contact");
    // Subject, display name and file-as are given name, a space, then surname: "Anna" + " " +
    // "Müller", without the middle name "Maria".
    for (ULONG tag : {ULONG(PR_SUBJECT_W), ULONG(PR_DISPLAY_NAME_W), Named(npContactFileAs)})
        EXPECT_EQ(written[tag].Text, "Anna Müller");
    // The whole addresses readers show.
    EXPECT_EQ(written[Named(npHomeAddress)].Text, "Hauptstr. 1\r\n10115 Berlin BE\r\nGermany");
    EXPECT_EQ(written[Named(npWorkAddress)].Text, "Werkstr. 5\r\n14467 Potsdam BB\r\nDeutschland");
    EXPECT_EQ(written[Named(npOtherAddress)].Text, "Seeweg 3\r\n24103 Kiel SH\r\nDE");
    // The business street and country are also written to fixed-tag properties, besides the named
    // ones in the table.
    EXPECT_EQ(written[PR_BUSINESS_ADDRESS_STREET_W].Text, "Werkstr. 5");
    EXPECT_EQ(written[PR_BUSINESS_ADDRESS_COUNTRY_W].Text, "Deutschland");
    EXPECT_EQ(written[Named(npPrivate)].Int, 1);
    EXPECT_EQ(written[PR_SENSITIVITY].Int, 2);
    // Dates are written as they are, midnight without a zone shift.
    EXPECT_EQ(written[PR_BIRTHDAY].Int, FileTimeOf(EncodeDateTime(1980, 5, 17, 0, 0, 0, 0)));
    EXPECT_EQ(written[PR_WEDDING_ANNIVERSARY].Int,
              FileTimeOf(EncodeDateTime(2005, 6, 1, 0, 0, 0, 0)));

    // Reading into a new contact must bring back every field, the status, the exact picture bytes
    // and the derived subject.
    TContact* back = Read(id);
    for (const auto& [field, value] : fields) {
        SCOPED_TRACE(field);
        EXPECT_EQ(back->GetFieldByID(field), value);
    }
    EXPECT_EQ(back->Status(), isPrivate);
    EXPECT_EQ(back->Picture(), contact->Picture());
    EXPECT_EQ(back->Subject(), "Anna Müller");
    // Both the written contact and the one read back must match the item's content, so a later
    // comparison finds nothing to sync.
    EXPECT_EQ(ContactContent(*contact), OutlookContent(id));
    EXPECT_EQ(ContactContent(*back), OutlookContent(id));

    // Outlook -> PIM: an item made elsewhere, read into a contact that had
    // other values; an absent property empties its field.
    TTestProps props;
    // Field 3 (mobile) is left out, and every other value gets " 2" appended, so each read value
    // differs from what an earlier write could have left.
    for (const FieldCase& c : FieldCases())
        if (c.idField != 3) props[tagOf(c)].Text = c.value + " 2";
    const QByteArray other = AddOutlookContact(props);
    // The target already holds a mobile number and a first name: reading must overwrite 1 and
    // empty 3.
    TContact* target = NewContact({{3, "old mobile"}, {1, "old"}});
    Read(other, target);
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.idField);
        EXPECT_EQ(target->GetFieldByID(c.idField), c.idField == 3 ? "" : c.value + " 2");
    }
    EXPECT_EQ(ContactContent(*target), OutlookContent(other));
}

TEST_F(ContactConversionTest, EmailAddressesListKindsAndOutlookAddressProperties) {
    // kinds is a bit set with one bit per address present: a@ and c@ give 1 + 4 = 5, b@ alone
    // gives 2, all three give 7. list holds the matching indexes 0, 1 and 2.
    struct Case {
        QString e1, e2, e3;
        std::vector<int32_t> list;  // empty: deleted
        int kinds;
    } cases[] = {
        {"a@x.org", "", "c@x.org", {0, 2}, 5},
        {"", "b@x.org", "", {1}, 2},
        {"a@x.org", "b@x.org", "c@x.org", {0, 1, 2}, 7},
        {"", "", "", {}, 0},
    };
    // One item is rewritten by every case, so the last, empty case shows that the list property is
    // deleted rather than left over from the case before.
    const QByteArray id = AddOutlookContact({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds);
        TContact* contact = NewContact({{1, "Bo"}, {2, "Berg"}, {5, c.e1}, {25, c.e2}, {49, c.e3}});
        Write(*contact, id);
        const ULONG listTag = Named(npAddressBookProviderEmailList);
        const ULONG kindsTag = Named(npAddressBookProviderArrayType);
        TTestProps written = OutlookProps(
            id, {listTag, kindsTag, Named(npEmail1Address), Named(npEmail1DisplayName),
                 Named(npEmail1AddrType), Named(npContactEmail), Named(npEmail3DisplayName)});
        EXPECT_EQ(written.count(listTag) ? written[listTag].Longs : std::vector<int32_t>(), c.list);
        // The kinds property is always written, even as 0 when there are no addresses.
        ASSERT_EQ(written.count(kindsTag), 1u);
        EXPECT_EQ(written[kindsTag].Int, c.kinds);
        EXPECT_EQ(written[Named(npEmail1Address)].Text, c.e1);
        EXPECT_EQ(written[Named(npContactEmail)].Text, c.e1);
        EXPECT_EQ(written[Named(npEmail1DisplayName)].Text,
                  c.e1.isEmpty() ? QString() : "Bo Berg (" + c.e1 + ")");
        // The address type is "SMTP" only next to an address; with none it is empty.
        EXPECT_EQ(written[Named(npEmail1AddrType)].Text, c.e1.isEmpty() ? "" : "SMTP");
        EXPECT_EQ(written[Named(npEmail3DisplayName)].Text,
                  c.e3.isEmpty() ? QString() : "Bo Berg (" + c.e3 + ")");
    }

    // Reading takes the address first and the original display name only
    // when there is no address.
    const QByteArray both = AddOutlookContact({{Named(npEmail1Address), "real@x.org"},
                                               {Named(npContactEmail), "Real (real@x.org)"},
                                               {Named(npContactEmail2), "old@x.org"}});
    TContact* read = Read(both);
    EXPECT_EQ(read->GetFieldByID(5), "real@x.org");
    EXPECT_EQ(read->GetFieldByID(25), "old@x.org");
}

TEST_F(ContactConversionTest, DatesWrittenWithoutShiftAndReadFromEitherWriter) {
    // The item starts with a birthday, so the first write can show it being removed.
    const QByteArray id =
        AddOutlookContact({{PR_BIRTHDAY, FileTimeOf(EncodeDateTime(1970, 1, 1, 0, 0, 0, 0))}});
    // A birthday that is not a date removes the Outlook date.
    TContact* contact = NewContact({{1, "Cy"}});
    // Text that is not a date leaves the field empty, and writing an empty birthday deletes
    // PR_BIRTHDAY.
    contact->SetFieldByID(kBirthdayField, "not a date");
    EXPECT_EQ(contact->GetFieldByID(kBirthdayField), "");
    Write(*contact, id);
    EXPECT_EQ(OutlookProps(id, {PR_BIRTHDAY}).count(PR_BIRTHDAY), 0u);

    struct Case {
        TDateTime utc;  // as stored
        QString date;   // as the PIM contact shows it
    } cases[] = {
        {EncodeDateTime(1980, 5, 17, 0, 0, 0, 0), "17.05.1980"},  // ours: midnight, no shift
        // Outlook's: local midnight in UTC, summer (UTC+2) and winter (UTC+1).
        {EncodeDateTime(1980, 5, 16, 22, 0, 0, 0), "17.05.1980"},
        {EncodeDateTime(1980, 12, 23, 23, 0, 0, 0), "24.12.1980"},
        // Outlook's "no date".
        {EncodeDateTime(4501, 1, 1, 0, 0, 0, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toStdString());
        // Both dates get the same stored value in each pass, so birthday and anniversary are
        // checked through the same read path.
        ChangeMessage(
            msgStore->MsgStore(), id,
            {{PR_BIRTHDAY, FileTimeOf(c.utc)}, {PR_WEDDING_ANNIVERSARY, FileTimeOf(c.utc)}});
        // The target starts with a birthday, so the empty result for year 4501 shows the field
        // being cleared, not just left unset.
        TContact* read = Read(id, NewContact({{kBirthdayField, "01.01.2000"}}));
        EXPECT_EQ(read->GetFieldByID(kBirthdayField), c.date);
        EXPECT_EQ(read->GetFieldByID(kAnniversaryField), c.date);
    }
}

TEST_F(ContactConversionTest, GroupsTravelAsTrimmedCategories) {
    TContact* contact = NewContact({{1, "Di"}});
    contact->GroupNames();  // loads the (empty) names first
    // The text is split at commas, trimmed and stripped of empty parts: " Family, ,Work ,,"
    // becomes {"Family", "Work"}.
    contact->SetGroupNamesText(" Family, ,Work ,,");
    const QByteArray id = Write(*contact);
    const ULONG categories = Named(npCategories);
    EXPECT_EQ(OutlookProps(id, {categories})[categories].Texts, QStringList({"Family", "Work"}));
    // When every part is empty, the categories property is deleted instead of written empty.
    contact->SetGroupNamesText(" , ");
    Write(*contact, id);
    EXPECT_EQ(OutlookProps(id, {categories}).count(categories), 0u);

    // Reading makes the contact a member of exactly the groups named,
    // adding the groups that are missing.
    groups->LoadAll();
    TTestValue names;
    names.Texts = QStringList{"Work", " Friends ", ""};
    // " Friends " is trimmed and "" is ignored, so the read yields exactly two groups, Work and
    // Friends.
    ChangeMessage(msgStore->MsgStore(), id, {{categories, names}});
    TContact* read = Read(id);
    ASSERT_EQ(groups->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* group = static_cast<TContactGroup*>(groups->Get(i));
        // Each group's member list holds just the read contact's item id, as a decimal string.
        EXPECT_EQ(group->Contacts(), QStringList{QString::number(read->idItem())});
    }
    EXPECT_EQ(read->GroupNames(), "Work, Friends");
    EXPECT_EQ(ContactContent(*read), OutlookContent(id));

    // Order does not matter to the content; no categories leaves every group.
    read->SetGroupNamesText("Friends, Work");
    // Only order differs from the item's categories here, and content compares the names
    // regardless of order.
    EXPECT_EQ(ContactContent(*read), OutlookContent(id));
    // Deleting the categories property and reading again into the same contact must take it out of
    // every group.
    ChangeMessage(msgStore->MsgStore(), id, {}, {categories});
    Read(id, read);
    for (int i = 0; i < groups->Count(); ++i)
        EXPECT_TRUE(static_cast<TContactGroup*>(groups->Get(i))->Contacts().isEmpty());
    EXPECT_EQ(read->GroupNames(), "");
}

TEST_F(ContactConversionTest, PhotoReadKeepsKnownFormatsConvertsOthersDropsBadOnes) {
    const QByteArray jpeg = ImageData("JPEG");
    const QByteArray png = ImageData("PNG", 30, 20);
    // A fully transparent PNG is expected to become a JPEG whose pixels are white, as the
    // WhiteJpeg case checks.
    QByteArray clearPng;  // fully transparent
    {
        QImage clear(30, 20, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        QBuffer buffer(&clearPng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(clear.save(&buffer, "PNG"));
    }
    const QByteArray bmp = ImageData("BMP");
    // Three zero bytes after the end of a JPEG still leave the photo kept as stored, bytes
    // included.
    QByteArray padded = jpeg + QByteArray(3, '\0');
    // Over the pixel cap in few bytes: one colour compresses well.
    QByteArray hugePng;
    {
        // 5000 × 5000 is 25,000,000 pixels, yet one colour at one bit per pixel compresses to
        // under 4 MiB. The reader must therefore turn it down for its pixel count, not its size in
        // bytes.
        QImage huge(5000, 5000, QImage::Format_Mono);
        huge.fill(0);
        QBuffer buffer(&hugePng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(huge.save(&buffer, "PNG"));
    }
    ASSERT_LT(hugePng.size(), 4 * 1024 * 1024);
    // Over the byte cap: a bitmap is not compressed.
    const QByteArray bigBmp = ImageData("BMP", 1400, 1400);
    ASSERT_GT(bigBmp.size(), 4 * 1024 * 1024);

    struct Case {
        const char* name;
        QByteArray photo;  // empty: no photo attachment
        // Same means the bytes are kept as they are, Jpeg means converted to JPEG, WhiteJpeg means
        // converted with transparency shown as white, and None means no picture.
        enum { Same, Jpeg, WhiteJpeg, None } result;
    } cases[] = {
        {"none", QByteArray(), Case::None},
        {"jpeg", jpeg, Case::Same},
        {"jpeg padded with zeros", padded, Case::Same},
        {"gif", GifData(), Case::Same},
        {"bmp", bmp, Case::Same},
        {"png", png, Case::Jpeg},
        {"transparent png", clearPng, Case::WhiteJpeg},
        {"truncated jpeg", jpeg.left(jpeg.size() * 2 / 3), Case::None},
        {"truncated png", png.left(png.size() / 2), Case::None},
        {"not an image", QByteArray("GIF8 but nothing more of one"), Case::None},
        {"huge image", hugePng, Case::None},
        {"too many bytes", bigBmp, Case::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh item for each case, so photo attachments from earlier cases cannot be picked up.
        const QByteArray id = AddOutlookContact({{PR_GIVEN_NAME_W, "Ed"}});
        // A file attachment before the photo is not the photo.
        AddAttachment(id, jpeg, false);
        if (!c.photo.isEmpty()) AddAttachment(id, c.photo, true);
        TContact* contact = NewContact({{1, "x"}});
        // The contact starts with a GIF, so a None result shows that reading removed the old
        // picture.
        ASSERT_TRUE(contact->SetPicture(GifData()));
        Read(id, contact);
        switch (c.result) {
            case Case::Same:
                EXPECT_EQ(contact->Picture(), c.photo);
                break;
            case Case::Jpeg:
            case Case::WhiteJpeg: {
                EXPECT_EQ(PictureFormatOf(contact->Picture()), pfJpeg);
                const QImage image = QImage::fromData(contact->Picture());
                EXPECT_EQ(image.size(), QSize(30, 20));
                // JPEG is lossy, so channels are compared within 8 of the expected colour, at the
                // centre pixel (15, 10) of the 30 × 20 image.
                const QColor expected = c.result == Case::Jpeg ? QColor(200, 40, 90) : Qt::white;
                const QColor pixel = image.pixelColor(15, 10);
                EXPECT_NEAR(pixel.red(), expected.red(), 8);
                EXPECT_NEAR(pixel.green(), expected.green(), 8);
                EXPECT_NEAR(pixel.blue(), expected.blue(), 8);
                break;
            }
            case Case::None:
                EXPECT_FALSE(contact->HasPicture());
                break;
        }
        // Content must match even when the photo was converted or dropped, so no write-back is
        // triggered.
        EXPECT_EQ(ContactContent(*contact), OutlookContent(id));
    }
}

TEST_F(ContactConversionTest, PhotoWrittenReplacedInPlaceAndDeletedOnlyWhenReadable) {
    TContact* contact = NewContact({{1, "Flo"}});
    ASSERT_TRUE(contact->SetPicture(ImageData("JPEG")));
    const QByteArray id = Write(*contact);
    auto attachments = Attachments(id);
    ASSERT_EQ(attachments.size(), 1u);
    TTestProps& a = attachments[0].Props;
    EXPECT_EQ(attachments[0].Data, contact->Picture());
    // The photo is written by value, flagged as the contact photo, hidden, and with rendering
    // position -1. Its names are "ContactPicture" plus the extension of the picture's format.
    EXPECT_EQ(a[PR_ATTACHMENT_CONTACTPHOTO].Int, 1);
    EXPECT_EQ(a[PR_ATTACH_METHOD].Int, 1);
    EXPECT_EQ(a[PR_ATTACH_EXTENSION_W].Text, ".jpg");
    EXPECT_EQ(a[PR_ATTACH_FILENAME_W].Text, "ContactPicture.jpg");
    EXPECT_EQ(a[PR_ATTACH_LONG_FILENAME_W].Text, "ContactPicture.jpg");
    EXPECT_EQ(a[PR_DISPLAY_NAME_W].Text, "ContactPicture.jpg");
    EXPECT_EQ(a[PR_ATTACH_MIME_TAG_W].Text, "image/jpeg");
    EXPECT_EQ(a[PR_ATTACHMENT_HIDDEN].Int, 1);
    EXPECT_EQ(a[PR_RENDERING_POSITION].Int, -1);
    // Writing a photo sets all three flags: PR_HASATTACH, has-picture and smart-no-attach.
    EXPECT_EQ(PictureFlags(id), (std::array<int64_t, 3>{1, 1, 1}));

    // Another picture replaces the photo in place, its name following the format.
    ASSERT_TRUE(contact->SetPicture(GifData()));
    // The rewrite keeps a single attachment; its data, file name and MIME type follow the new GIF.
    Write(*contact, id);
    attachments = Attachments(id);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].Data, GifData());
    EXPECT_EQ(attachments[0].Props[PR_ATTACH_LONG_FILENAME_W].Text, "ContactPicture.gif");
    EXPECT_EQ(attachments[0].Props[PR_ATTACH_MIME_TAG_W].Text, "image/gif");

    // No picture: a photo the PIM side could read goes, and the flags with it;
    // a file attachment stays, and so does PR_HASATTACH.
    AddAttachment(id, "a file", false);
    ASSERT_TRUE(contact->SetPicture(QByteArray()));
    Write(*contact, id);
    attachments = Attachments(id);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].Data, "a file");
    // Only the photo's flags clear; PR_HASATTACH stays 1 because the file attachment remains.
    EXPECT_EQ(PictureFlags(id), (std::array<int64_t, 3>{1, 0, 0}));

    const QByteArray single = AddOutlookContact({});
    AddAttachment(single, ImageData("PNG"), true);
    // When the photo is the only attachment, removing it leaves none, so PR_HASATTACH drops to 0
    // as well.
    Write(*contact, single);
    EXPECT_TRUE(Attachments(single).empty());
    EXPECT_EQ(PictureFlags(single), (std::array<int64_t, 3>{0, 0, 0}));

    // A photo the PIM side cannot read is not lost for want of a picture.
    const QByteArray unreadable = AddOutlookContact({});
    AddAttachment(unreadable, "\x89PNG but cut off", true);
    // The contact has no picture, and the stored photo is one the reader cannot decode; the photo
    // and its flags must stay.
    Write(*contact, unreadable);
    attachments = Attachments(unreadable);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0].Data, "\x89PNG but cut off");
    EXPECT_EQ(PictureFlags(unreadable), (std::array<int64_t, 3>{1, 1, 1}));
    // Content still matches, because the unreadable photo counts as no picture on the Outlook side
    // too.
    EXPECT_EQ(ContactContent(*contact), OutlookContent(unreadable));
}

TEST_F(ContactConversionTest, UpdateInPlaceKeepsWhatItDoesNotOwn) {
    const ULONG im = Named(npContactIM);  // a named property the conversion does not own
    const QByteArray id = AddOutlookContact({{PR_GIVEN_NAME_W, "Gil"},
                                             {PR_SURNAME_W, "Old"},
                                             {PR_NICKNAME_W, "Gilly"},
                                             {im, "gil@chat.example"},
                                             {PR_HOME_TELEPHONE_NUMBER_W, "+1 555"}});
    TContact* contact = Read(id);
    contact->SetFieldByID(kLastNameField, "New");
    contact->SetFieldByID(4, "");
    // Write returns the same id and the folder still holds only that item, so the update changed
    // the item in place rather than replacing it.
    EXPECT_EQ(Write(*contact, id), id);
    ASSERT_EQ(MessageIDs(contactsFolder.Get()), QList<QByteArray>{id});
    TTestProps after =
        OutlookProps(id, {PR_NICKNAME_W, im, PR_SURNAME_W, PR_HOME_TELEPHONE_NUMBER_W});
    // The nickname and the IM address are not written by the conversion, so they must survive the
    // update untouched.
    EXPECT_EQ(after[PR_NICKNAME_W].Text, "Gilly");
    EXPECT_EQ(after[im].Text, "gil@chat.example");
    EXPECT_EQ(after[PR_SURNAME_W].Text, "New");
    EXPECT_EQ(after.count(PR_HOME_TELEPHONE_NUMBER_W), 0u);  // an empty field deletes

    // A change of what does not travel leaves the content alone; one of
    // what travels does not.
    const QString content = OutlookContent(id);
    EXPECT_EQ(content, ContactContent(*contact));
    // The nickname does not travel, so content stays the same; the office location (field 43) does
    // travel, so content changes.
    ChangeMessage(msgStore->MsgStore(), id, {{PR_NICKNAME_W, "G."}});
    EXPECT_EQ(OutlookContent(id), content);
    ChangeMessage(msgStore->MsgStore(), id, {{PR_OFFICE_LOCATION_W, "B 2"}});
    EXPECT_NE(OutlookContent(id), content);
}

TEST_F(ContactConversionTest, LongValuesReadThroughStreamAndCutAsStored) {
    QString body;
    // Each line is at least 12 UTF-8 bytes ("é" takes two), so the body is over 144,000 bytes,
    // longer than a field holds.
    for (int i = 0; i < 12000; ++i) body += QStringLiteral("Zeile é %1\r\n").arg(i);
    // Two bytes each in UTF-8: the database's split of the field data falls
    // inside this value.
    const QString longName = QString(3000, QChar(0x00E9));
    const QByteArray id = AddOutlookContact({{PR_BODY_W, body}, {PR_GIVEN_NAME_W, longName}});
    const QByteArray shortId = AddOutlookContact({{PR_BODY_W, "short\r\n"}});
    // A body the store hands out only as a stream comes whole up to what a
    // field holds, cut at a character; a short one loses its line break.
    TContact* contact = Read(id);
    const QString notes = contact->GetFieldByID(kNotesField);
    // The cut falls on a character boundary, so a two-byte "é" that would straddle the limit is
    // dropped, leaving one byte short of kFieldValueMaxBytes.
    EXPECT_GE(notes.toUtf8().size(), kFieldValueMaxBytes - 1);
    EXPECT_LE(notes.toUtf8().size(), kFieldValueMaxBytes);
    // What is kept is a prefix of the body, with nothing reordered or replaced.
    EXPECT_TRUE(body.startsWith(notes));
    EXPECT_EQ(contact->GetFieldByID(kFirstNameField), longName);
    // A short body loses its trailing CR LF: "short\r\n" reads as "short".
    EXPECT_EQ(Read(shortId)->GetFieldByID(kNotesField), "short");
    // The values are stored, then loaded into a separate list, to check that they survive the
    // database as read.
    contacts->Store(false);

    TContactList again(db.get());
    again.LoadAll();
    TContact* stored = again.FindContact(contact->idItem());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetFieldByID(kNotesField), notes);
    EXPECT_EQ(stored->GetFieldByID(kFirstNameField), longName);
    // What was stored is what the Outlook contact carries, as far as a
    // field holds it: nothing to write back.
    EXPECT_EQ(ContactContent(*stored), OutlookContent(id));
}

TEST_F(ContactConversionTest, PairingByNamesCompanyAndLink) {
    TContact* contact = NewContact({{1, "Hal"}, {2, "Ito"}, {21, "Ito & Co"}});
    const QByteArray id = Write(*contact);
    // Pairing data comes straight from the item: names, company, and the PIM item and database ids
    // that the write recorded in it.
    const TContactPairing pairing = ReadContactPairing(*msgStore, contactsFolder.Get(), id);
    EXPECT_EQ(pairing.FirstName, "Hal");
    EXPECT_EQ(pairing.LastName, "Ito");
    EXPECT_EQ(pairing.Company, "Ito & Co");
    EXPECT_EQ(pairing.Link.idItem, contact->idItem());
    EXPECT_EQ(pairing.Link.idDatabase, db->idDB());

    const QByteArray foreign = AddOutlookContact({{PR_GIVEN_NAME_W, "Ida"}});
    // An item the conversion never wrote carries no link, so its idItem is 0 while its names are
    // still read.
    const TContactPairing none = ReadContactPairing(*msgStore, contactsFolder.Get(), foreign);
    EXPECT_EQ(none.FirstName, "Ida");
    EXPECT_EQ(none.Link.idItem, 0);
}

TEST_F(ContactConversionTest, IndependentReadersSeeWrittenContacts) {
    namespace fs = std::filesystem;
    std::map<int32_t, QString> fields;
    for (const FieldCase& c : FieldCases()) fields[c.idField] = c.value;
    fields[kBirthdayField] = "17.05.1980";
    TContact* anna = NewContact(fields);
    // As in the group test, the group names are loaded before the text is set.
    anna->GroupNames();
    anna->SetGroupNamesText("Family, Work");
    const QByteArray picture = ImageData("JPEG", 48, 64);
    ASSERT_TRUE(anna->SetPicture(picture));
    Write(*anna);
    TContact* bo = NewContact({{1, "Bo"}, {2, "Berg"}, {5, "bo@x.org"}, {49, "bo@y.org"}});
    Write(*bo);
    // The changes are saved, so the file on disk holds both items before outside tools read it.
    msgStore->SaveChanges();
    const fs::path file = pst->FilePath().toStdString();
    pst::test::TTempDir out;

    // pffexport: every value in its property, and the photo as the file it names.
    if (pst::test::HavePffexport()) {
        // Exported items lie under "Top of Personal Folders" / "Contacts", one directory per item.
        const fs::path contactsDir = pst::test::RunPffexport(file, out.Path(), "windows-1252") /
                                     "Top of Personal Folders" / "Contacts";
        // pffexport shows string values as raw UTF-16 bytes, two per QChar, so expected text is
        // turned into bytes the same way.
        const auto utf16 = [](const QString& text) {
            return std::vector<uint8_t>(
                reinterpret_cast<const uint8_t*>(text.utf16()),
                reinterpret_cast<const uint8_t*>(text.utf16()) + text.size() * 2);
        };
        fs::path annaDir;
        pst::test::TPffValues values;
        // Anna's item directory is the one whose given-name value is "Anna" in UTF-16.
        for (const auto& e : fs::directory_iterator(contactsDir)) {
            if (!e.is_directory()) continue;
            auto candidate = pst::test::PffItemValues(e.path() / "ItemValues.txt");
            if (candidate[PROP_ID(PR_GIVEN_NAME_W)].second == utf16("Anna")) {
                annaDir = e.path();
                values = candidate;
            }
        }
        ASSERT_FALSE(annaDir.empty());
        for (const FieldCase& c : FieldCases()) {
            const ULONG tag = c.Named < 0 ? c.Tag : Named(TNamedProperty(c.Named));
            EXPECT_EQ(values[PROP_ID(tag)].second, utf16(c.value)) << c.idField;
        }
        const int64_t birthday = FileTimeOf(EncodeDateTime(1980, 5, 17, 0, 0, 0, 0));
        // The birthday must be the 8 bytes of the same midnight FILETIME that the earlier test
        // expects.
        EXPECT_EQ(values[PROP_ID(PR_BIRTHDAY)].second,
                  std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&birthday),
                                       reinterpret_cast<const uint8_t*>(&birthday) + 8));
        const std::vector<uint8_t> photo =
            pst::test::ReadFileBytes(annaDir / "Attachments" / "1_ContactPicture.jpg");
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(photo.data()), photo.size()), picture);
    } else {
        // A missing pffexport counts as a failure, unlike the pst-extractor check below, which
        // skips.
        ADD_FAILURE() << "pffexport is not installed";
    }

    // readpst: the vCards it makes of the contacts.
    const fs::path rp = out.Path() / "readpst";
    fs::create_directories(rp);
    // readpst must exit with 0; the options used ask for contacts only, written out as vCards.
    ASSERT_EQ(pst::test::RunQuiet("readpst -q -o '" + rp.string() + "' -D -j0 -tc -cv '" +
                                  file.string() + "'"),
              0);
    const std::string cards = pst::test::AllText(rp);
    // "Müller;Anna;Maria" is the vCard name as surname, given and middle name. The work address is
    // checked only as far as the city.
    for (const char* expected :
         {"FN:Anna Müller", "Müller;Anna;Maria", "anna@example.org", "anna@acme.example",
          "a.mueller@example.net", "+49 170 1111", "+49 30 2222", "+49 30 4444", "Hauptstr. 1",
          "ADR;TYPE=home:;;Hauptstr. 1;Berlin;BE;10115;Germany",
          "ADR;TYPE=work:;;Werkstr. 5;Potsdam", "Acme GmbH", "BDAY:1980-05-17", "FN:Bo Berg",
          "bo@y.org"})
        EXPECT_NE(cards.find(expected), std::string::npos) << expected << "\n" << cards;

    // pst-extractor (npm), when the set-up installed it.
    if (!pst::test::HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed";
    // The dump has one JSON object per line; the last one whose givenName is "Anna" is kept. The
    // skip above leaves the earlier results in place.
    QJsonObject row;
    std::istringstream lines(pst::test::PstExtractorDump(file));
    for (std::string line; std::getline(lines, line);) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.value("givenName").toString() == "Anna") row = o;
    }
    ASSERT_FALSE(row.isEmpty());
    // The birthday reads as midnight UTC on the date written, with no shift.
    const std::map<QString, QString> expected = {
        {"surname", "Müller"},
        {"company", "Acme GmbH"},
        {"email1", "anna@example.org"},
        {"email2", "anna@acme.example"},
        {"email3", "a.mueller@example.net"},
        {"mobile", "+49 170 1111"},
        {"homePhone", "+49 30 2222"},
        {"businessPhone", "+49 30 4444"},
        {"homeStreet", "Hauptstr. 1"},
        {"homeCity", "Berlin"},
        {"workStreet", "Werkstr. 5"},
        {"workCity", "Potsdam"},
        {"birthday", "1980-05-17T00:00:00.000Z"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(row.value(key).toString(), value) << key.toStdString();
    // The categories arrive in the order the group names were set.
    EXPECT_EQ(row.value("categories").toArray(), QJsonArray({"Family", "Work"}));
    const QJsonArray attachments = row.value("attachments").toArray();
    // Anna has just one attachment, the photo, with the name, MIME type and photo flag written for
    // it.
    ASSERT_EQ(attachments.size(), 1);
    const QJsonObject photo = attachments[0].toObject();
    EXPECT_EQ(photo.value("name").toString(), "ContactPicture.jpg");
    EXPECT_EQ(photo.value("mime").toString(), "image/jpeg");
    EXPECT_TRUE(photo.value("photo").toBool());
}

namespace {
// The in-memory store keeps no attachments, as some stores do not.
class ContactConversionNoAttachTest : public ContactConversionTest {
protected:
    // skFake selects the in-memory store, which holds no attachments.
    ContactConversionNoAttachTest() : ContactConversionTest(skFake) {}
};
}  // namespace

TEST_F(ContactConversionNoAttachTest, StoreWithoutAttachmentsHasNoPhotoButRefusesOne) {
    TContact* contact = NewContact({{1, "Jo"}, {2, "Kay"}});
    const QByteArray id = Write(*contact);
    EXPECT_EQ(OutlookText(id, PR_GIVEN_NAME_W), "Jo");
    // No photo can be stored, so none of the three picture flags is set.
    EXPECT_EQ(PictureFlags(id), (std::array<int64_t, 3>{0, 0, 0}));
    TContact* read = Read(id, NewContact({}));
    EXPECT_EQ(read->GetFieldByID(kLastNameField), "Kay");
    EXPECT_EQ(ContactContent(*read), OutlookContent(id));

    // A picture cannot go there: the error says so and the item is unchanged.
    ASSERT_TRUE(contact->SetPicture(GifData()));
    contact->SetFieldByID(kLastNameField, "Lee");
    // The failed write leaves the item as it was: the surname change to "Lee" is not saved either.
    EXPECT_THROW(Write(*contact, id), EMAPIError);
    EXPECT_EQ(OutlookText(id, PR_SURNAME_W), "Kay");
}

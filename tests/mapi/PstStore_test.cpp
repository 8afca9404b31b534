// The provider's personal folders stores, reached as the Outlook layer
// reaches them: the provider library loaded with dlopen, a temporary
// profile, a personal folders service per file. Every file is a copy of a
// real .pst in a temporary folder; the .pst reader tells what to expect.
#include "pst/PstStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AdviseSink.h"
#include "Folder.h"
#include "MAPIUtils.h"
#include "MsgStore.h"
#include "pst/FileLock.h"
#include "pst/PstError.h"
#include "pst/PstFile.h"

namespace {

QString TestDataFile(const QString& name) {
    return QString::fromLocal8Bit(qgetenv("ORVA_TESTDATA_DIR")) + QStringLiteral("/pst/") + name;
}

std::string Utf8(const std::u16string& text) {
    return pst::Utf8FromUtf16(text);
}

std::u16string Wide(const SPropValue& value) {
    return value.Value.lpszW ? std::u16string(reinterpret_cast<const char16_t*>(value.Value.lpszW))
                             : std::u16string();
}

std::string Bin(const SPropValue& value) {
    return std::string(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
}

std::string Bytes(const pst::TBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class PstStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FConfig.isValid());
        ASSERT_TRUE(FFiles.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
        StartMAPI(kTempProfileName);
    }
    void TearDown() override {
        FStore.reset();
        while (MAPIStartCount() > 0) StopMAPI(true);
        UnloadMAPI();
    }

    QString Copy(const QString& name) {
        QString target = FFiles.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(TestDataFile(name), target));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }
    IMsgStore* Open(const QString& path, bool canCreate = false) {
        FStore = std::make_unique<TMsgStore>(MAPISession(), path, canCreate, QByteArray(), false);
        return FStore->MsgStore();
    }

    template <class T>
    TMapiPtr<T> OpenEntry(const std::string& entryID, ULONG expectedType,
                          ULONG flags = MAPI_BEST_ACCESS) {
        TMapiPtr<T> object;
        ULONG type = 0;
        CheckMAPIError(FStore->MsgStore()->OpenEntry(
                           static_cast<ULONG>(entryID.size()),
                           reinterpret_cast<LPENTRYID>(const_cast<char*>(entryID.data())), nullptr,
                           flags, &type, object.template PutAs<IUnknown>()),
                       FStore->MsgStore());
        EXPECT_EQ(type, expectedType);
        return object;
    }

    // One property of an object; PT_ERROR values come back as they are.
    static SPropValue Prop(IMAPIProp* object, ULONG tag, TMAPIBuffer<SPropValue>& buffer) {
        SizedSPropTagArray<1> tags{1, {tag}};
        ULONG count = 0;
        HRESULT hr = object->GetProps(tags.Ptr(), 0, &count, buffer.Put());
        EXPECT_TRUE(hr == S_OK || hr == MAPI_W_ERRORS_RETURNED) << std::hex << hr;
        EXPECT_EQ(count, 1u);
        return buffer.Get()[0];
    }

    // Folder names below `folder` through the hierarchy tables, as
    // "parent/child" paths.
    void TreeOf(IMAPIFolder* folder, const std::string& path, std::vector<std::string>& tree) {
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(folder->GetHierarchyTable(0, table.Put()), folder);
        std::vector<std::pair<std::string, std::string>> rows;
        ForEachRow(table.Get(), {PR_ENTRYID, PR_DISPLAY_NAME_W}, [&](const SRow& row) {
            rows.emplace_back(Bin(row.lpProps[0]), Utf8(Wide(row.lpProps[1])));
        });
        for (const auto& [id, name] : rows) {
            tree.push_back(path + "/" + name);
            auto child = OpenEntry<IMAPIFolder>(id, MAPI_FOLDER);
            TreeOf(child.Get(), path + "/" + name, tree);
        }
    }
    static void ReaderTreeOf(pst::TPstFile& file, pst::TNid nid, const std::string& path,
                             std::vector<std::string>& tree) {
        for (pst::TNid child : file.OpenFolder(nid).SubfolderNids()) {
            if (!file.Ndb().FindNode(child)) continue;
            std::string name = path + "/" + Utf8(file.OpenFolder(child).DisplayName());
            tree.push_back(name);
            ReaderTreeOf(file, child, name, tree);
        }
    }

    QTemporaryDir FConfig, FFiles;
    std::unique_ptr<TMsgStore> FStore;
};

TEST_F(PstStoreTest, FolderTreeAndContactsAsTheReaderSeesThem) {
    const QString path = Copy(QStringLiteral("pstextractor_contacts.pst"));
    auto reader = pst::TPstFile::Open(path.toStdString());
    IMsgStore* store = Open(path);

    // The store's identity and its special folders.
    TMAPIBuffer<SPropValue> buffer;
    SPropValue subtree = Prop(store, PR_IPM_SUBTREE_ENTRYID, buffer);
    ASSERT_EQ(PROP_TYPE(subtree.ulPropTag), PT_BINARY);
    EXPECT_EQ(Bin(subtree), Bytes(reader->EntryIdOf(*reader->IpmSubtreeNid()).Bytes()));
    SPropValue wastebasket = Prop(store, PR_IPM_WASTEBASKET_ENTRYID, buffer);
    ASSERT_EQ(PROP_TYPE(wastebasket.ulPropTag), PT_BINARY);
    EXPECT_EQ(Bin(wastebasket), Bytes(reader->EntryIdOf(*reader->WastebasketNid()).Bytes()));
    SPropValue storeID = Prop(store, PR_ENTRYID, buffer);
    EXPECT_EQ(StoreIDToPath(EntryIDToHex(storeID.Value.bin)), path);
    EXPECT_EQ(PROP_TYPE(Prop(store, 0x67FF0003, buffer).ulPropTag), PT_ERROR);

    // The whole tree through hierarchy tables, from the root folder that a
    // null entry identifier opens.
    std::vector<std::string> tree, expected;
    auto root = OpenEntry<IMAPIFolder>(std::string(), MAPI_FOLDER);
    TreeOf(root.Get(), "", tree);
    ReaderTreeOf(*reader, pst::kNidRootFolder, "", expected);
    EXPECT_EQ(tree, expected);
    EXPECT_GE(tree.size(), 3u);

    // The contacts folder's contents table against the reader's messages.
    pst::TNid contactsNid = 0;
    std::function<void(pst::TNid)> find = [&](pst::TNid nid) {
        for (pst::TNid child : reader->OpenFolder(nid).SubfolderNids()) {
            pst::TFolder folder = reader->OpenFolder(child);
            auto cls = folder.Props().find(0x3613);
            if (!contactsNid && cls != folder.Props().end() &&
                cls->second.AsUtf8() == "IPF.Contact")
                contactsNid = child;
            find(child);
        }
    };
    find(pst::kNidRootFolder);
    ASSERT_NE(contactsNid, 0u);
    std::vector<std::string> names, expectedNames;
    for (pst::TNid nid : reader->OpenFolder(contactsNid).MessageNids())
        expectedNames.push_back(reader->OpenMessage(nid).Props().at(0x3001).AsUtf8());
    ASSERT_FALSE(expectedNames.empty());
    auto contacts =
        OpenEntry<IMAPIFolder>(Bytes(reader->EntryIdOf(contactsNid).Bytes()), MAPI_FOLDER);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(contacts->GetContentsTable(0, table.Put()), contacts.Get());
    ULONG count = 0;
    CheckMAPIError(table->GetRowCount(0, &count), table.Get());
    EXPECT_EQ(count, expectedNames.size());
    std::vector<std::string> ids;
    ForEachRow(table.Get(), {PR_DISPLAY_NAME_W, PR_ENTRYID, PR_MESSAGE_CLASS_W},
               [&](const SRow& row) {
                   names.push_back(Utf8(Wide(row.lpProps[0])));
                   ids.push_back(Bin(row.lpProps[1]));
                   EXPECT_EQ(Utf8(Wide(row.lpProps[2])), "IPM.Contact");
               });
    EXPECT_EQ(names, expectedNames);

    // A message opened by the table's entry identifier says the same.
    auto message = OpenEntry<IMessage>(ids[0], MAPI_MESSAGE);
    EXPECT_EQ(Utf8(Wide(Prop(message.Get(), PR_DISPLAY_NAME_W, buffer))), expectedNames[0]);
    EXPECT_EQ(Bin(Prop(message.Get(), PR_PARENT_ENTRYID, buffer)),
              Bytes(reader->EntryIdOf(contactsNid).Bytes()));
    TMAPIBuffer<SPropTagArray> list;
    CheckMAPIError(message->GetPropList(MAPI_UNICODE, list.Put()), message.Get());
    EXPECT_GT(list->cValues, 10u);

    // An identifier of another store, or of nothing, does not open.
    std::string foreign = ids[0];
    foreign[5] ^= 0x55;
    ULONG type = 0;
    TMapiPtr<IUnknown> none;
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(foreign.size()),
                               reinterpret_cast<LPENTRYID>(foreign.data()), nullptr, 0, &type,
                               none.Put()),
              MAPI_E_INVALID_ENTRYID);
    std::string gone = Bytes(reader->EntryIdOf(0x7FFFFF04).Bytes());
    EXPECT_EQ(
        store->OpenEntry(static_cast<ULONG>(gone.size()), reinterpret_cast<LPENTRYID>(gone.data()),
                         nullptr, 0, &type, none.Put()),
        MAPI_E_INVALID_ENTRYID);
}

TEST_F(PstStoreTest, LargeBodyComesThroughAStreamAndShortOneInline) {
    const QString path = Copy(QStringLiteral("aspose_Outlook.pst"));
    auto reader = pst::TPstFile::Open(path.toStdString());
    // The first message whose body is longer than GetProps returns, and the
    // first with a short one.
    pst::TNid large = 0, small = 0;
    std::u16string largeBody, smallBody;
    std::function<void(pst::TNid)> scan = [&](pst::TNid nid) {
        pst::TFolder folder = reader->OpenFolder(nid);
        for (pst::TNid id : folder.MessageNids()) {
            auto props = reader->OpenMessage(id).Props();
            auto body = props.find(0x1000);
            if (body == props.end() || body->second.Type != pst::ptUnicode) continue;
            if (!large && body->second.Data.size() > 8192) {
                large = id;
                largeBody = body->second.AsUnicode();
            }
            if (!small && !body->second.Data.empty() && body->second.Data.size() < 1000) {
                small = id;
                smallBody = body->second.AsUnicode();
            }
        }
        for (pst::TNid child : folder.SubfolderNids()) scan(child);
    };
    scan(pst::kNidRootFolder);
    ASSERT_NE(large, 0u);
    ASSERT_NE(small, 0u);

    Open(path);
    auto message = OpenEntry<IMessage>(Bytes(reader->EntryIdOf(large).Bytes()), MAPI_MESSAGE);
    TMAPIBuffer<SPropValue> buffer;
    SPropValue body = Prop(message.Get(), PR_BODY_W, buffer);
    ASSERT_EQ(body.ulPropTag, PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_W)));
    EXPECT_EQ(body.Value.err, MAPI_E_NOT_ENOUGH_MEMORY);
    // The Outlook layer's reader takes the whole text from the stream.
    EXPECT_EQ(PropToText(body, message.Get(), PR_BODY_W).toStdU16String(), largeBody);

    // The stream itself: size, seeking, reading in pieces.
    TMapiPtr<IStream> stream;
    CheckMAPIError(message->OpenProperty(PR_BODY_W, &IID_IStream, 0, 0, stream.PutAs<IUnknown>()),
                   message.Get());
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, largeBody.size() * 2);
    LARGE_INTEGER move{};
    move.QuadPart = -4;
    ULARGE_INTEGER position{};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, largeBody.size() * 2 - 4);
    char16_t tail[4] = {};
    ULONG read = 0;
    ASSERT_EQ(stream->Read(tail, sizeof tail, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::u16string(tail, 2), largeBody.substr(largeBody.size() - 2));
    ASSERT_EQ(stream->Read(tail, sizeof tail, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_NE(stream->Write(tail, 2, &read), S_OK);  // opened for reading

    // A short body comes inline, in either width.
    auto shortMessage = OpenEntry<IMessage>(Bytes(reader->EntryIdOf(small).Bytes()), MAPI_MESSAGE);
    EXPECT_EQ(Wide(Prop(shortMessage.Get(), PR_BODY_W, buffer)), smallBody);
    SPropValue narrow = Prop(shortMessage.Get(), PR_BODY_A, buffer);
    ASSERT_EQ(narrow.ulPropTag, PR_BODY_A);
    EXPECT_EQ(std::string(narrow.Value.lpszA), Utf8(smallBody));
}

// 8-bit strings come out as Unicode in their message's code page (its own,
// its internet code page's family, else the store's); no string keeps the
// terminating zero some writers store with it.
TEST_F(PstStoreTest, AnsiStringsInTheirCodePageWithoutTerminatingZeros) {
    TMAPIBuffer<SPropValue> buffer;
    {
        // A real ANSI file: Shift-JIS names of a contact that arrived as ISO-2022-JP.
        const QString path = Copy(QStringLiteral("pstextractor_contacts97-2002.pst"));
        auto reader = pst::TPstFile::Open(path.toStdString());
        Open(path);
        auto contact =
            OpenEntry<IMessage>(Bytes(reader->EntryIdOf(0x200024).Bytes()), MAPI_MESSAGE);
        EXPECT_EQ(Wide(Prop(contact.Get(), PR_DISPLAY_NAME_W, buffer)),
                  u"Mr. イグザンプル ドット コム 殿");
    }

    // Terminated strings; the store's code page is Greek, one message's Cyrillic.
    const QString path = FFiles.path() + QStringLiteral("/Terminated.pst");
    auto string8 = [](const std::string& bytes) {
        return pst::TPropValue{pst::ptString8, pst::TBytes(bytes.begin(), bytes.end())};
    };
    const std::u16string body(6000, u'b');  // longer than GetProps returns: a stream
    std::vector<pst::TNid> messages;
    pst::TNid inbox = 0;
    {
        auto store = pst::TPstStore::Create(path.toStdString(), u"Terminated");
        store->SetProps(pst::kNidMessageStore, {{0x3FFD, pst::PropLong(1253)}});
        inbox = *store->DefaultFolder(pst::dfInbox);
        pst::TPropMap props;
        props[0x001A] = pst::PropText(std::u16string(u"IPM.Note\0", 9));
        props[0x0037] = string8(std::string("\xC1\xE8\xDE\xED\xE1\0", 6));
        props[0x1000] = pst::PropText(body + u'\0');
        messages.push_back(store->CreateMessage(inbox, props));
        props[0x3FFD] = pst::PropLong(1251);
        props[0x0037] = string8("\xCF\xF0\xE8\xE2\xE5\xF2");
        messages.push_back(store->CreateMessage(inbox, props));
        store->SaveChanges();
    }
    auto reader = pst::TPstFile::Open(path.toStdString());
    Open(path);
    const std::u16string subjects[] = {u"Αθήνα", u"Привет"};
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        auto message =
            OpenEntry<IMessage>(Bytes(reader->EntryIdOf(messages[i]).Bytes()), MAPI_MESSAGE);
        EXPECT_EQ(Wide(Prop(message.Get(), PR_SUBJECT_W, buffer)), subjects[i]);
        SPropValue narrow = Prop(message.Get(), PR_SUBJECT_A, buffer);
        ASSERT_EQ(narrow.ulPropTag, PR_SUBJECT_A);
        EXPECT_EQ(std::string(narrow.Value.lpszA), Utf8(subjects[i]));
        SPropValue cls = Prop(message.Get(), PR_MESSAGE_CLASS_W, buffer);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(cls.Value.lpszW)), u"IPM.Note");
        SPropValue large = Prop(message.Get(), PR_BODY_W, buffer);
        EXPECT_EQ(PropToText(large, message.Get(), PR_BODY_W).toStdU16String(), body);
    }
    auto folder = OpenEntry<IMAPIFolder>(Bytes(reader->EntryIdOf(inbox).Bytes()), MAPI_FOLDER);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder.Get());
    std::vector<std::u16string> rows;
    ForEachRow(table.Get(), {PR_SUBJECT_W},
               [&](const SRow& row) { rows.push_back(Wide(row.lpProps[0])); });
    EXPECT_EQ(rows, std::vector<std::u16string>(std::begin(subjects), std::end(subjects)));
}

TEST_F(PstStoreTest, SubjectReadWithoutTheMarkerOtherWritersPutBeforeIt) {
    // Outlook keeps some subjects behind U+0001 and a prefix length; what
    // readers show (and what this store hands out) is the text after them.
    // A subject of our own that starts with U+0001 reads back as it was.
    const QString path = FFiles.path() + QStringLiteral("/Marked.pst");
    struct Case {
        pst::TPropValue stored;
        std::u16string shown;
    } cases[] = {
        {pst::PropText(std::u16string(u"\x01\x01Test appointment")), u"Test appointment"},
        {pst::TPropValue{pst::ptString8, pst::TBytes{0x01, 0x04, 'R', 'E', ':', ' ', 'x'}},
         u"RE: x"},
        {pst::PropText(std::u16string(u"\x01")), u"\x01"},  // too short for a marker
        {pst::PropText(std::u16string(u"plain")), u"plain"},
    };
    std::vector<pst::TNid> messages;
    pst::TNid inbox = 0;
    {
        auto store = pst::TPstStore::Create(path.toStdString(), u"Marked");
        inbox = *store->DefaultFolder(pst::dfInbox);
        for (const Case& c : cases)
            messages.push_back(store->CreateMessage(
                inbox, {{0x001A, pst::PropText(std::u16string(u"IPM.Note"))}, {0x0037, c.stored}}));
        store->SaveChanges();
    }
    TMAPIBuffer<SPropValue> buffer;
    auto reader = pst::TPstFile::Open(path.toStdString());
    Open(path);
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        auto message =
            OpenEntry<IMessage>(Bytes(reader->EntryIdOf(messages[i]).Bytes()), MAPI_MESSAGE);
        EXPECT_EQ(Wide(Prop(message.Get(), PR_SUBJECT_W, buffer)), cases[i].shown);
    }
    auto folder = OpenEntry<IMAPIFolder>(Bytes(reader->EntryIdOf(inbox).Bytes()), MAPI_FOLDER);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder.Get());
    std::vector<std::u16string> rows;
    ForEachRow(table.Get(), {PR_SUBJECT_W},
               [&](const SRow& row) { rows.push_back(Wide(row.lpProps[0])); });
    std::vector<std::u16string> shown;
    for (const Case& c : cases) shown.push_back(c.shown);
    EXPECT_EQ(rows, shown);

    // Written through the store: the subject comes back as it was given.
    TMapiPtr<IMessage> message;
    CheckMAPIError(folder->CreateMessage(nullptr, 0, message.Put()), folder.Get());
    const std::u16string odd = u"\x01\x02odd";
    SPropValue subject{};
    subject.ulPropTag = PR_SUBJECT_W;
    subject.Value.lpszW = const_cast<LPWSTR>(reinterpret_cast<const WCHAR*>(odd.c_str()));
    CheckMAPIError(message->SetProps(1, &subject, nullptr), message.Get());
    CheckMAPIError(message->SaveChanges(0), message.Get());
    const std::string id = Bin(Prop(message.Get(), PR_ENTRYID, buffer));
    message.Reset();
    FStore->SaveChanges();
    EXPECT_EQ(Wide(Prop(OpenEntry<IMessage>(id, MAPI_MESSAGE).Get(), PR_SUBJECT_W, buffer)), odd);
}

TEST_F(PstStoreTest, AttachmentsAndRecipientsOfAMessage) {
    const QString path = Copy(QStringLiteral("aspose_Outlook.pst"));
    auto reader = pst::TPstFile::Open(path.toStdString());
    pst::TNid withAttachment = 0;
    std::function<void(pst::TNid)> scan = [&](pst::TNid nid) {
        pst::TFolder folder = reader->OpenFolder(nid);
        for (pst::TNid id : folder.MessageNids())
            if (!withAttachment && !reader->OpenMessage(id).AttachmentNids().empty())
                withAttachment = id;
        for (pst::TNid child : folder.SubfolderNids()) scan(child);
    };
    scan(pst::kNidRootFolder);
    ASSERT_NE(withAttachment, 0u);
    pst::TMessage expected = reader->OpenMessage(withAttachment);
    pst::TAttachment firstAttachment = expected.OpenAttachment(expected.AttachmentNids()[0]);

    Open(path);
    auto message =
        OpenEntry<IMessage>(Bytes(reader->EntryIdOf(withAttachment).Bytes()), MAPI_MESSAGE);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(message->GetAttachmentTable(0, table.Put()), message.Get());
    std::vector<LONG> numbers;
    ForEachRow(table.Get(), {PR_ATTACH_NUM},
               [&](const SRow& row) { numbers.push_back(row.lpProps[0].Value.l); });
    ASSERT_EQ(numbers.size(), expected.AttachmentNids().size());

    TMapiPtr<IAttach> attachment;
    CheckMAPIError(
        message->OpenAttach(static_cast<ULONG>(numbers[0]), nullptr, 0, attachment.Put()),
        message.Get());
    auto data = firstAttachment.Props().find(0x3701);
    if (data != firstAttachment.Props().end() && data->second.Type == pst::ptBinary) {
        QByteArray bytes;
        ReadPropStream(attachment.Get(), PR_ATTACH_DATA_BIN, bytes);
        EXPECT_EQ(bytes.toStdString(), Bytes(data->second.Data));
    }
    EXPECT_EQ(message->OpenAttach(1000, nullptr, 0, attachment.Put()), MAPI_E_NOT_FOUND);

    TMapiPtr<IMAPITable> recipients;
    CheckMAPIError(message->GetRecipientTable(0, recipients.Put()), message.Get());
    ULONG count = 0;
    CheckMAPIError(recipients->GetRowCount(0, &count), recipients.Get());
    EXPECT_EQ(count, expected.Recipients().size());
}

TEST_F(PstStoreTest, DefaultFoldersOfARealFile) {
    const QString path = Copy(QStringLiteral("java-libpst_passworded.pst"));
    auto reader = pst::TPstFile::Open(path.toStdString());
    Open(path);
    auto nameOf = [&](TOutlookDefFolder kind) -> std::string {
        QByteArray id = FStore->GetDefaultFolder(kind);
        if (id.isEmpty()) return std::string();
        auto folder = OpenEntry<IMAPIFolder>(id.toStdString(), MAPI_FOLDER);
        TMAPIBuffer<SPropValue> buffer;
        return Utf8(Wide(Prop(folder.Get(), PR_DISPLAY_NAME_W, buffer)));
    };
    EXPECT_EQ(nameOf(olFolderInbox), "Inbox");
    EXPECT_EQ(nameOf(olFolderContacts), "Contacts");
    EXPECT_EQ(nameOf(olFolderCalendar), "Calendar");
    EXPECT_EQ(nameOf(olFolderTasks), "Tasks");
    EXPECT_EQ(nameOf(olFolderNotes), "Notes");
    EXPECT_EQ(nameOf(olFolderDeletedItems), "Deleted Items");

    // The Outlook layer's folder tree leaves the deleted items out.
    TFolderList folders;
    folders.Load(FStore.get(), false);
    QStringList names;
    for (int i = 0; i < folders.Count(); ++i) names << folders.Items(i)->Name();
    EXPECT_TRUE(names.contains(QStringLiteral("Contacts")));
    EXPECT_FALSE(names.contains(QStringLiteral("Deleted Items")));
    EXPECT_NE(folders.FindDefaultFolder(olFolderContacts), nullptr);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// What the reader says of a file, "" when it reads.
std::string ReaderMessage(const QString& path) {
    try {
        auto file = pst::TPstFile::Open(path.toStdString());
        file->StoreProps();
        file->RootFolder();
    } catch (const pst::EPstError& e) {
        return e.what();
    }
    return {};
}

// A file that does not open says which file and what is wrong with it, in
// words, and stays as it was.
TEST_F(PstStoreTest, FilesThatDoNotOpenSayWhatIsWrongInWords) {
    struct TCase {
        const char* Name;
        std::function<void(QFile&)> Make;  // writes the file, open read-write
        const char* Text;                  // %1 = the path, %2 = what the reader says
    };
    const TCase cases[] = {
        {"header damaged",
         [](QFile& file) {
             file.write(FileBytes(TestDataFile("pstextractor_contacts.pst")));
             file.seek(0x20);  // inside the header, which a checksum guards
             file.write(QByteArray(16, '\x5A'));
         },
         "The personal folders file \"%1\" is damaged: %2."},
        {"truncated",
         [](QFile& file) {
             file.write(FileBytes(TestDataFile("pstextractor_contacts.pst")).left(20000));
         },
         "The personal folders file \"%1\" is damaged: %2."},
        {"text", [](QFile& file) { file.write("Shopping list: milk, bread.\n"); },
         "The file \"%1\" is not a personal folders file."},
        {"empty", [](QFile&) {}, "The file \"%1\" is not a personal folders file."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = FFiles.path() + QStringLiteral("/%1.pst").arg(c.Name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            c.Make(file);
        }
        const QByteArray before = FileBytes(path);
        const QString expected =
            QString::fromUtf8(c.Text).arg(path, QString::fromStdString(ReaderMessage(path)));
        try {
            Open(path);
            ADD_FAILURE() << "the file opened";
        } catch (const EMAPIError& e) {
            EXPECT_EQ(e.Message(), expected);
        }
        EXPECT_EQ(FileBytes(path), before);
    }
}

// Runs `body` in a forked child process and returns what it returned. For
// the file locks the child is another program: the descriptions it opens
// are its own.
std::string InChild(const std::function<std::string()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "no child";
    if (child == 0) {
        const std::string text = body();
        (void)!::write(pipe[1], text.data(), text.size());
        _exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipe[0]);
    waitpid(child, nullptr, 0);
    return text;
}

// What happens to a lock on `path` that another program asks for: "" when
// it gets it, else the error's text.
std::string OtherProgramLocks(const QString& path, pst::TLockMode mode) {
    return InChild([&]() -> std::string {
        try {
            pst::TFileLock lock(path.toStdString(), mode);
        } catch (const pst::EPstError& e) {
            return e.Fault() == pst::pfInUse ? "in use" : e.what();
        }
        return {};
    });
}

// The file is locked from the opening of a store until its last object is
// gone: exclusive for a store that may write, shared for one that only
// reads, so that another program can neither write it meanwhile nor read it
// half written.
TEST_F(PstStoreTest, StoresHoldTheirFileLockedUntilTheLastObjectGoes) {
    const QString path = FFiles.path() + QStringLiteral("/Locked.pst");
    Open(path, true);
    EXPECT_EQ(OtherProgramLocks(path, pst::lmShared), "in use");
    EXPECT_EQ(OtherProgramLocks(path, pst::lmExclusive), "in use");

    // A folder keeps the file's state, and so its lock, after the store goes.
    const std::string notesID = FStore->GetDefaultFolder(olFolderNotes).toStdString();
    auto notes = OpenEntry<IMAPIFolder>(notesID, MAPI_FOLDER);
    TMAPIBuffer<SPropValue> buffer;
    std::string storeID = Bin(Prop(FStore->MsgStore(), PR_ENTRYID, buffer));
    FStore.reset();
    EXPECT_EQ(OtherProgramLocks(path, pst::lmShared), "in use");
    notes.Reset();
    EXPECT_EQ(OtherProgramLocks(path, pst::lmExclusive), "");

    // Read-only: other readers are welcome, a writer is not.
    TMapiPtr<IMsgStore> reader;
    CheckMAPIError(MAPISession()->OpenMsgStore(0, static_cast<ULONG>(storeID.size()),
                                               reinterpret_cast<LPENTRYID>(storeID.data()), nullptr,
                                               MDB_NO_MAIL, reader.Put()),
                   MAPISession());
    EXPECT_EQ(OtherProgramLocks(path, pst::lmShared), "");
    EXPECT_EQ(OtherProgramLocks(path, pst::lmExclusive), "in use");
    // A store of the same file that may write makes the lock exclusive.
    TMapiPtr<IMsgStore> writer;
    CheckMAPIError(MAPISession()->OpenMsgStore(0, static_cast<ULONG>(storeID.size()),
                                               reinterpret_cast<LPENTRYID>(storeID.data()), nullptr,
                                               MDB_NO_MAIL | MDB_WRITE, writer.Put()),
                   MAPISession());
    EXPECT_EQ(OtherProgramLocks(path, pst::lmShared), "in use");
    writer.Reset();
    reader.Reset();
    EXPECT_EQ(OtherProgramLocks(path, pst::lmExclusive), "");
}

// A file another program is writing is not opened, not even to be read,
// and nothing is written to it; nor can a new store be made over it.
TEST_F(PstStoreTest, FileInUseByAnotherProgramIsRefusedAndLeftAlone) {
    const QString path = Copy(QStringLiteral("pstextractor_contacts.pst"));
    const QByteArray before = FileBytes(path);
    const QString inUse =
        QStringLiteral("The personal folders file \"%1\" is in use by another program.").arg(path);
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: writes the file until told to let go.
        pst::TFileLock lock(path.toStdString(), pst::lmExclusive);
        (void)!::write(toParent[1], "l", 1);
        char go;
        (void)!::read(toChild[0], &go, 1);
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(::read(toParent[0], &locked, 1), 1);

    try {
        Open(path);
        ADD_FAILURE() << "a file in use opened for writing";
    } catch (const EMAPIError& e) {
        EXPECT_EQ(e.Message(), inUse);
    }
    try {
        pst::TPstStore::Create(path.toStdString(), u"Over it");
        ADD_FAILURE() << "a store was made over a file in use";
    } catch (const pst::EPstError& e) {
        EXPECT_EQ(e.Fault(), pst::pfInUse) << e.what();
    }
    EXPECT_EQ(FileBytes(path), before);

    // Once the other program let go, the file opens.
    (void)!::write(toChild[1], "g", 1);
    waitpid(child, nullptr, 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
    EXPECT_NO_THROW(Open(path));
}

// Without the right to change the file, the store says so.
TEST_F(PstStoreTest, FileWithoutPermissionSaysSo) {
    const QString path = Copy(QStringLiteral("pstextractor_contacts.pst"));
    Open(path);  // adds the file to the profile
    FStore.reset();
    // The other user reads the profile, not the file.
    for (const QString& dir : {FConfig.path(), FFiles.path()})
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadOther | QFile::ExeOther);
    QDir config(FConfig.path());
    for (const QString& name : {QStringLiteral("Orva-Outlook Sync"),
                                QStringLiteral("Orva-Outlook Sync/mapi-profiles.ini")})
        QFile::setPermissions(config.filePath(name), QFile::permissions(config.filePath(name)) |
                                                         QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    const std::string text = InChild([&]() -> std::string {
        if (setgid(65534) != 0 || setuid(65534) != 0) return "cannot change user";
        try {
            Open(path);
        } catch (const EOrvaError& e) {
            return e.Message().toStdString();
        }
        return "opened";
    });
    if (text == "cannot change user") GTEST_SKIP() << "the test cannot act as another user";
    EXPECT_EQ(QString::fromStdString(text),
              QStringLiteral("The personal folders file \"%1\" cannot be used: no permission "
                             "(cannot open %1: Permission denied).")
                  .arg(path));
}

// A stream written whole, then committed.
void WriteStream(IMAPIProp* object, ULONG tag, const std::string& bytes) {
    TMapiPtr<IStream> stream;
    CheckMAPIError(object->OpenProperty(tag, &IID_IStream, STGM_READWRITE,
                                        MAPI_CREATE | MAPI_MODIFY, stream.PutAs<IUnknown>()),
                   object);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
    ASSERT_EQ(stream->Commit(0), S_OK);
}

// The value points into `text`, which must outlive it.
SPropValue Unicode(ULONG tag, const char16_t* text) {
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.lpszW = const_cast<LPWSTR>(text);
    return value;
}

TEST_F(PstStoreTest, NewStoreTakesMessagesFoldersAndNamedProperties) {
    const QString path = FFiles.path() + QStringLiteral("/New Store.pst");
    IMsgStore* store = Open(path, true);
    ASSERT_TRUE(QFile::exists(path));

    // The standard folders, where the Outlook layer looks for them.
    QByteArray contactsID = FStore->GetDefaultFolder(olFolderContacts);
    ASSERT_FALSE(contactsID.isEmpty());
    ASSERT_FALSE(FStore->GetDefaultFolder(olFolderInbox).isEmpty());
    ASSERT_FALSE(FStore->GetDefaultFolder(olFolderDeletedItems).isEmpty());
    auto contacts = OpenEntry<IMAPIFolder>(contactsID.toStdString(), MAPI_FOLDER);
    TMAPIBuffer<SPropValue> buffer;
    EXPECT_EQ(Utf8(Wide(Prop(contacts.Get(), PR_CONTAINER_CLASS_W, buffer))), "IPF.Contact");

    // A named property: unknown until created, then the same id each time.
    GUID address = PSETID_Address;
    MAPINAMEID email{&address, MNID_ID, {}};
    email.Kind.lID = 0x8083;
    std::u16string keywords = u"Keywords";
    GUID publicStrings = PS_PUBLIC_STRINGS;
    MAPINAMEID categories{&publicStrings, MNID_STRING, {}};
    categories.Kind.lpwstrName = keywords.data();
    LPMAPINAMEID names[2] = {&email, &categories};
    TMAPIBuffer<SPropTagArray> tags;
    EXPECT_EQ(store->GetIDsFromNames(2, names, 0, tags.Put()), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(tags->aulPropTag[0], PROP_TAG(PT_ERROR, 0));
    ASSERT_EQ(store->GetIDsFromNames(2, names, MAPI_CREATE, tags.Put()), S_OK);
    const ULONG emailID = PROP_ID(tags->aulPropTag[0]);
    const ULONG categoriesID = PROP_ID(tags->aulPropTag[1]);
    EXPECT_GE(emailID, 0x8000u);
    EXPECT_NE(emailID, categoriesID);
    ASSERT_EQ(contacts->GetIDsFromNames(2, names, 0, tags.Put()), S_OK);
    EXPECT_EQ(PROP_ID(tags->aulPropTag[0]), emailID);
    // And back from the id to the name.
    LPSPropTagArray asked = tags.Get();
    ULONG nameCount = 0;
    TMAPIBuffer<LPMAPINAMEID> found;
    ASSERT_EQ(store->GetNamesFromIDs(&asked, nullptr, 0, &nameCount, found.Put()), S_OK);
    ASSERT_EQ(nameCount, 2u);
    EXPECT_EQ(found.Get()[0]->ulKind, MNID_ID);
    EXPECT_EQ(found.Get()[0]->Kind.lID, 0x8083);
    EXPECT_TRUE(*found.Get()[0]->lpguid == PSETID_Address);
    EXPECT_EQ(found.Get()[1]->ulKind, MNID_STRING);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(found.Get()[1]->Kind.lpwstrName)),
              keywords);

    // A contact with a long body and an attachment; the store tells the
    // watching Outlook layer about it.
    FStore->SetStoreCopyID(true);
    TMapiPtr<IMessage> message;
    CheckMAPIError(contacts->CreateMessage(nullptr, 0, message.Put()), contacts.Get());
    std::u16string body;
    for (int i = 0; i < 1000; ++i) body += u"Line " + QString::number(i).toStdU16String() + u"\r\n";
    std::u16string name = u"Ada Lovelace", subject = u"Ada", mail = u"ada@example.org";
    SPropValue props[4] = {Unicode(PR_MESSAGE_CLASS_W, u"IPM.Contact"),
                           Unicode(PR_DISPLAY_NAME_W, name.c_str()),
                           Unicode(PR_SUBJECT_W, subject.c_str()),
                           Unicode(PROP_TAG(PT_UNICODE, emailID), mail.c_str())};
    CheckMAPIError(message->SetProps(4, props, nullptr), message.Get());
    WriteStream(message.Get(), PR_BODY_W,
                std::string(reinterpret_cast<const char*>(body.data()), body.size() * 2));
    TMapiPtr<IAttach> attachment;
    ULONG number = 99;
    CheckMAPIError(message->CreateAttach(nullptr, 0, &number, attachment.Put()), message.Get());
    EXPECT_EQ(number, 0u);
    std::u16string fileName = u"photo.jpg";
    SPropValue fileProp = Unicode(PR_ATTACH_LONG_FILENAME_W, fileName.c_str());
    CheckMAPIError(attachment->SetProps(1, &fileProp, nullptr), attachment.Get());
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    WriteStream(attachment.Get(), PR_ATTACH_DATA_BIN, data);
    CheckMAPIError(attachment->SaveChanges(KEEP_OPEN_READWRITE), attachment.Get());
    attachment.Reset();
    CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());

    std::string messageID = Bin(Prop(message.Get(), PR_ENTRYID, buffer));
    // The store stamps when the message was made and saved.
    auto fileTime = [&](IMessage* m, ULONG tag) {
        SPropValue v = Prop(m, tag, buffer);
        EXPECT_EQ(PROP_TYPE(v.ulPropTag), PT_SYSTIME);
        return int64_t(uint64_t(v.Value.ft.dwHighDateTime) << 32 | v.Value.ft.dwLowDateTime);
    };
    const int64_t nowFileTime =
        int64_t(QDateTime::currentMSecsSinceEpoch()) * 10000 + 116444736000000000LL;
    const int64_t firstSave = fileTime(message.Get(), PR_LAST_MODIFICATION_TIME);
    EXPECT_LT(std::llabs(firstSave - nowFileTime), 600000000LL);  // within a minute
    EXPECT_EQ(fileTime(message.Get(), PR_CREATION_TIME), firstSave);
    EXPECT_EQ(FStore->LastCopyIDStr(),
              EntryIDToHex(static_cast<ULONG>(messageID.size()), messageID.data()));

    // Changed again while kept open: the subject goes, the name changes.
    std::u16string newName = u"Ada King";
    SPropValue rename = Unicode(PR_DISPLAY_NAME_W, newName.c_str());
    CheckMAPIError(message->SetProps(1, &rename, nullptr), message.Get());
    SizedSPropTagArray<1> subjectTag{1, {PR_SUBJECT_W}};
    CheckMAPIError(message->DeleteProps(subjectTag.Ptr(), nullptr), message.Get());
    QThread::msleep(20);
    CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());
    // A later save is a later modification; the creation time stays.
    EXPECT_GT(fileTime(message.Get(), PR_LAST_MODIFICATION_TIME), firstSave);
    EXPECT_EQ(fileTime(message.Get(), PR_CREATION_TIME), firstSave);
    message.Reset();

    // The contents table and a fresh open show the saved state.
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(contacts->GetContentsTable(0, table.Put()), contacts.Get());
    std::vector<std::string> rows;
    // A named property is a column like any other.
    ForEachRow(table.Get(), {PR_DISPLAY_NAME_W, PR_ENTRYID, PROP_TAG(PT_UNICODE, emailID)},
               [&](const SRow& row) {
                   rows.push_back(Utf8(Wide(row.lpProps[0])) + "|" + Bin(row.lpProps[1]) + "|" +
                                  Utf8(Wide(row.lpProps[2])));
               });
    EXPECT_EQ(rows, std::vector<std::string>{"Ada King|" + messageID + "|ada@example.org"});
    auto reopened = OpenEntry<IMessage>(messageID, MAPI_MESSAGE);
    EXPECT_EQ(PROP_TYPE(Prop(reopened.Get(), PR_SUBJECT_W, buffer).ulPropTag), PT_ERROR);
    SPropValue longBody = Prop(reopened.Get(), PR_BODY_W, buffer);
    EXPECT_EQ(PropToText(longBody, reopened.Get(), PR_BODY_W).toStdU16String(), body);

    // An independent reader of the file sees the same once the store has
    // committed its saves.
    FStore->SaveChanges();
    {
        auto reader = pst::TPstFile::Open(path.toStdString());
        auto nid = reader->NidOfEntryId(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(messageID.data()), messageID.size()));
        ASSERT_TRUE(nid.has_value());
        pst::TMessage saved = reader->OpenMessage(*nid);
        EXPECT_EQ(saved.Props().at(0x3001).AsUnicode(), newName);
        EXPECT_EQ(saved.Props().count(0x0037), 0u);
        EXPECT_EQ(saved.Props().at(0x1000).AsUnicode(), body);
        EXPECT_EQ(saved.Props().at(static_cast<uint16_t>(emailID)).AsUnicode(), mail);
        auto named = reader->NameMap().NameOf(static_cast<uint16_t>(categoriesID));
        ASSERT_TRUE(named.has_value());
        EXPECT_EQ(named->Name, keywords);
        ASSERT_EQ(saved.AttachmentNids().size(), 1u);
        pst::TAttachment savedAttachment = saved.OpenAttachment(saved.AttachmentNids()[0]);
        EXPECT_EQ(Bytes(savedAttachment.Props().at(0x3701).Data), data);
        EXPECT_EQ(savedAttachment.Props().at(0x3707).AsUnicode(), fileName);
    }

    // The attachment rewritten in place, as a contact's photo is, then
    // deleted.
    {
        auto edited = OpenEntry<IMessage>(messageID, MAPI_MESSAGE);
        TMapiPtr<IAttach> photo;
        CheckMAPIError(edited->OpenAttach(0, &IID_IAttachment, MAPI_BEST_ACCESS, photo.Put()),
                       edited.Get());
        WriteStream(photo.Get(), PR_ATTACH_DATA_BIN, "new picture");
        CheckMAPIError(photo->SaveChanges(KEEP_OPEN_READWRITE), photo.Get());
        photo.Reset();
        CheckMAPIError(edited->SaveChanges(KEEP_OPEN_READWRITE), edited.Get());
        TMapiPtr<IMAPITable> attachments;
        CheckMAPIError(edited->GetAttachmentTable(0, attachments.Put()), edited.Get());
        std::vector<std::string> files;
        ForEachRow(attachments.Get(), {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_W},
                   [&](const SRow& row) { files.push_back(Utf8(Wide(row.lpProps[1]))); });
        EXPECT_EQ(files, std::vector<std::string>{"photo.jpg"});
        CheckMAPIError(edited->OpenAttach(0, nullptr, 0, photo.Put()), edited.Get());
        QByteArray bytes;
        ReadPropStream(photo.Get(), PR_ATTACH_DATA_BIN, bytes);
        EXPECT_EQ(bytes.toStdString(), "new picture");
        photo.Reset();

        CheckMAPIError(edited->DeleteAttach(0, 0, nullptr, 0), edited.Get());
        CheckMAPIError(edited->SaveChanges(KEEP_OPEN_READWRITE), edited.Get());
        FStore->SaveChanges();
        auto reader = pst::TPstFile::Open(path.toStdString());
        auto nid = reader->NidOfEntryId(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(messageID.data()), messageID.size()));
        ASSERT_TRUE(nid.has_value());
        EXPECT_TRUE(reader->OpenMessage(*nid).AttachmentNids().empty());
    }

    // A new folder below the IPM subtree; a second one of the same name is
    // refused unless it may be opened.
    auto top =
        OpenEntry<IMAPIFolder>(Bin(Prop(store, PR_IPM_SUBTREE_ENTRYID, buffer)), MAPI_FOLDER);
    std::u16string projects = u"Projects";
    TMapiPtr<IMAPIFolder> folder;
    CheckMAPIError(top->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(projects.data()),
                                     nullptr, nullptr, MAPI_UNICODE, folder.Put()),
                   top.Get());
    SPropValue containerClass = Unicode(PR_CONTAINER_CLASS_W, u"IPF.Task");
    CheckMAPIError(folder->SetProps(1, &containerClass, nullptr), folder.Get());
    std::string folderID = Bin(Prop(folder.Get(), PR_ENTRYID, buffer));
    TMapiPtr<IMAPIFolder> again;
    EXPECT_EQ(top->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(projects.data()), nullptr,
                                nullptr, MAPI_UNICODE, again.Put()),
              MAPI_E_COLLISION);
    CheckMAPIError(top->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(projects.data()),
                                     nullptr, nullptr, MAPI_UNICODE | OPEN_IF_EXISTS, again.Put()),
                   top.Get());
    EXPECT_EQ(Bin(Prop(again.Get(), PR_ENTRYID, buffer)), folderID);
    EXPECT_EQ(Utf8(Wide(Prop(again.Get(), PR_CONTAINER_CLASS_W, buffer))), "IPF.Task");
    std::vector<std::string> tree;
    TreeOf(top.Get(), "", tree);
    EXPECT_NE(std::find(tree.begin(), tree.end(), "/Projects"), tree.end());

    // A second store object on the same file writes into the same file
    // without undoing what the first one wrote.
    {
        TMsgStore second(MAPISession(), path, false, QByteArray(), false);
        ULONG type = 0;
        TMapiPtr<IMAPIFolder> secondContacts;
        CheckMAPIError(
            second.MsgStore()->OpenEntry(static_cast<ULONG>(contactsID.size()),
                                         reinterpret_cast<LPENTRYID>(contactsID.data()), nullptr,
                                         MAPI_BEST_ACCESS, &type, secondContacts.PutAs<IUnknown>()),
            second.MsgStore());
        TMapiPtr<IMessage> other;
        CheckMAPIError(secondContacts->CreateMessage(nullptr, 0, other.Put()),
                       secondContacts.Get());
        std::u16string otherName = u"Charles Babbage";
        SPropValue otherProp = Unicode(PR_DISPLAY_NAME_W, otherName.c_str());
        CheckMAPIError(other->SetProps(1, &otherProp, nullptr), other.Get());
        CheckMAPIError(other->SaveChanges(0), other.Get());
        std::string otherID = Bin(Prop(other.Get(), PR_ENTRYID, buffer));
        other.Reset();
        SBinary otherEntry{static_cast<ULONG>(otherID.size()),
                           reinterpret_cast<LPBYTE>(otherID.data())};
        ENTRYLIST otherList{1, &otherEntry};
        CheckMAPIError(contacts->DeleteMessages(&otherList, 0, nullptr, 0), contacts.Get());
    }
    FStore->SaveChanges();
    {
        auto reader = pst::TPstFile::Open(path.toStdString());
        std::vector<std::string> expected;
        ReaderTreeOf(*reader, *reader->IpmSubtreeNid(), "", expected);
        EXPECT_NE(std::find(expected.begin(), expected.end(), "/Projects"), expected.end());
        auto nid = reader->NidOfEntryId(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(messageID.data()), messageID.size()));
        ASSERT_TRUE(nid.has_value());
        EXPECT_EQ(reader->OpenMessage(*nid).Props().at(0x3001).AsUnicode(), newName);
        EXPECT_EQ(reader
                      ->OpenFolder(*reader->NidOfEntryId(pst::TByteSpan(
                          reinterpret_cast<const uint8_t*>(contactsID.data()), contactsID.size())))
                      .MessageNids()
                      .size(),
                  1u);
    }

    // Deleting the contact empties the folder; its identifier no longer opens.
    SBinary entry{static_cast<ULONG>(messageID.size()), reinterpret_cast<LPBYTE>(messageID.data())};
    ENTRYLIST list{1, &entry};
    CheckMAPIError(contacts->DeleteMessages(&list, 0, nullptr, 0), contacts.Get());
    CheckMAPIError(contacts->GetContentsTable(0, table.Put()), contacts.Get());
    ULONG count = 99;
    CheckMAPIError(table->GetRowCount(0, &count), table.Get());
    EXPECT_EQ(count, 0u);
    ULONG type = 0;
    TMapiPtr<IUnknown> none;
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(messageID.size()),
                               reinterpret_cast<LPENTRYID>(messageID.data()), nullptr, 0, &type,
                               none.Put()),
              MAPI_E_INVALID_ENTRYID);
    EXPECT_EQ(contacts->DeleteMessages(&list, 0, nullptr, 0), MAPI_W_PARTIAL_COMPLETION);
}

// Saves are visible through the provider at once and reach the file in
// groups: at the store's SaveChanges, after enough saves or time, and when
// the last object of the file is released. Refused input keeps the group.
TEST_F(PstStoreTest, SavesReachTheFileInGroups) {
    const QString path = FFiles.path() + QStringLiteral("/Groups.pst");
    Open(path, true);
    std::string notesID = FStore->GetDefaultFolder(olFolderNotes).toStdString();
    auto notes = OpenEntry<IMAPIFolder>(notesID, MAPI_FOLDER);
    auto notesInFile = [&] {
        auto reader = pst::TPstFile::Open(path.toStdString());
        auto nid = reader->NidOfEntryId(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(notesID.data()), notesID.size()));
        return nid ? reader->OpenFolder(*nid).MessageNids().size() : size_t(999999);
    };
    auto save = [&](int i) {
        TMapiPtr<IMessage> message;
        CheckMAPIError(notes->CreateMessage(nullptr, 0, message.Put()), notes.Get());
        std::u16string subject = u"Note " + QString::number(i).toStdU16String();
        SPropValue prop = Unicode(PR_SUBJECT_W, subject.c_str());
        CheckMAPIError(message->SetProps(1, &prop, nullptr), message.Get());
        CheckMAPIError(message->SaveChanges(0), message.Get());
    };
    auto rowsInProvider = [&] {
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(notes->GetContentsTable(0, table.Put()), notes.Get());
        ULONG count = 0;
        CheckMAPIError(table->GetRowCount(0, &count), table.Get());
        return count;
    };

    const auto start = std::chrono::steady_clock::now();
    save(0);
    EXPECT_EQ(rowsInProvider(), 1u);
    std::u16string tooLong(300, u'x');
    TMapiPtr<IMAPIFolder> refused;
    EXPECT_NE(notes->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(tooLong.data()), nullptr,
                                  nullptr, MAPI_UNICODE, refused.Put()),
              S_OK);
    EXPECT_EQ(rowsInProvider(), 1u);
    // Not in the file yet, unless a very slow machine took the grouping time.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
        EXPECT_EQ(notesInFile(), 0u);
    }
    FStore->SaveChanges();
    EXPECT_EQ(notesInFile(), 1u);

    for (int i = 1; i <= 2000; ++i) save(i);
    EXPECT_GT(notesInFile(), 1u);  // committed without being asked
    EXPECT_EQ(rowsInProvider(), 2001u);
    notes.Reset();
    FStore.reset();
    EXPECT_EQ(notesInFile(), 2001u);
    EXPECT_EQ(QProcess::execute("pffinfo", {path}), 0);
}

// A contents table keeps the rows the folder had when it was opened and
// shows each as the folder has it when the row is read: a message changed
// since with its new values, a deleted one with its identity alone. Small
// tables are written whole, large ones in place (rows move on a delete).
TEST_F(PstStoreTest, ContentsTableShowsItsRowsAsTheyAreWhenRead) {
    for (int count : {3, 80}) {
        SCOPED_TRACE(count);
        FStore.reset();
        const QString path = FFiles.path() + QStringLiteral("/Rows%1.pst").arg(count);
        Open(path, true);
        auto notes = OpenEntry<IMAPIFolder>(FStore->GetDefaultFolder(olFolderNotes).toStdString(),
                                            MAPI_FOLDER);
        auto save = [&](IMessage* message, const std::u16string& subject) {
            SPropValue props[2] = {Unicode(PR_SUBJECT_W, subject.c_str()),
                                   Unicode(PR_MESSAGE_CLASS_W, u"IPM.StickyNote")};
            CheckMAPIError(message->SetProps(2, props, nullptr), message);
            CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message);
        };
        std::vector<TMapiPtr<IMessage>> messages(size_t(count) + 1);
        std::vector<std::string> ids;
        TMAPIBuffer<SPropValue> buffer;
        for (int i = 0; i <= count; ++i) {
            CheckMAPIError(notes->CreateMessage(nullptr, 0, messages[i].Put()), notes.Get());
            if (i == count) break;  // saved after the table is opened
            save(messages[i].Get(), u"Note " + QString::number(i).toStdU16String());
            ids.push_back(Bin(Prop(messages[i].Get(), PR_ENTRYID, buffer)));
        }
        auto rowsOf = [&](IMAPITable* table) {
            std::map<std::string, std::string> rows;
            ForEachRow(table, {PR_ENTRYID, PR_SUBJECT_W, PR_MESSAGE_CLASS_W}, [&](const SRow& row) {
                std::string& text = rows[Bin(row.lpProps[0])];
                for (int c : {1, 2})
                    text += (c == 2 ? "|" : "") + (PROP_TYPE(row.lpProps[c].ulPropTag) == PT_ERROR
                                                       ? std::string("-")
                                                       : Utf8(Wide(row.lpProps[c])));
            });
            return rows;
        };
        TMapiPtr<IMAPITable> before;
        CheckMAPIError(notes->GetContentsTable(0, before.Put()), notes.Get());

        save(messages[1].Get(), u"Changed");
        save(messages[count].Get(), u"New");
        SBinary first{static_cast<ULONG>(ids[0].size()), reinterpret_cast<LPBYTE>(ids[0].data())};
        ENTRYLIST deleted{1, &first};
        CheckMAPIError(notes->DeleteMessages(&deleted, 0, nullptr, 0), notes.Get());

        std::map<std::string, std::string> expected;
        for (int i = 0; i < count; ++i)
            expected[ids[i]] = "Note " + std::to_string(i) + "|IPM.StickyNote";
        expected[ids[0]] = "-|-";
        expected[ids[1]] = "Changed|IPM.StickyNote";
        EXPECT_EQ(rowsOf(before.Get()), expected);

        // A table opened now has the new message and not the deleted one.
        expected.erase(ids[0]);
        expected[Bin(Prop(messages[count].Get(), PR_ENTRYID, buffer))] = "New|IPM.StickyNote";
        TMapiPtr<IMAPITable> after;
        CheckMAPIError(notes->GetContentsTable(0, after.Put()), notes.Get());
        EXPECT_EQ(rowsOf(after.Get()), expected);

        // Another change moves rows again: where the earlier reads found
        // them must not answer for the table as it is now.
        save(messages[1].Get(), u"Again");
        SBinary third{static_cast<ULONG>(ids[2].size()), reinterpret_cast<LPBYTE>(ids[2].data())};
        deleted.lpbin = &third;
        CheckMAPIError(notes->DeleteMessages(&deleted, 0, nullptr, 0), notes.Get());
        expected[ids[2]] = "-|-";
        expected[ids[1]] = "Again|IPM.StickyNote";
        EXPECT_EQ(rowsOf(after.Get()), expected);
        messages.clear();
    }
}

// The private flag (a named property) in contents rows is what each message
// has, asked for as the boolean it is, as a number or untyped: from the
// table where it carries the column, from the messages where it does not
// (a file whose table an older writer made). Saving a flag into the latter
// gives it the column.
TEST_F(PstStoreTest, PrivateFlagInContentsRowsIsWhatTheMessagesHave) {
    for (const bool olderTable : {true, false}) {
        SCOPED_TRACE(olderTable ? "table without the column" : "table with the column");
        FStore.reset();
        const QString path = FFiles.path() + (olderTable ? QStringLiteral("/Older.pst")
                                                         : QStringLiteral("/New.pst"));
        // A flag that is true, false, missing or (wrongly) a number.
        auto flagOf = [](int i) -> std::optional<SPropValue> {
            SPropValue value{};
            if (i % 4 == 3) return std::nullopt;
            value.ulPropTag = i % 4 == 2 ? PT_LONG : PT_BOOLEAN;
            value.Value.l = i % 4 == 0;
            return value;
        };
        constexpr int kNotes = 80;  // past the size from which tables change in place
        if (olderTable) {
            // The notes carry the id the name gets later, before it is mapped.
            auto writer = pst::TPstStore::Create(path.toStdString(), u"Older");
            const std::uint16_t id = *writer->NamedPropId(pst::kPsetidCommon, 0x8506, true);
            writer->DiscardChanges();
            for (int i = 0; i < kNotes; ++i) {
                pst::TPropMap props{{0x001A, pst::PropText(u"IPM.StickyNote")}};
                if (auto flag = flagOf(i))
                    props[id] = PROP_TYPE(flag->ulPropTag) == PT_LONG
                                    ? pst::PropLong(flag->Value.l)
                                    : pst::PropBool(flag->Value.l);
                writer->CreateMessage(*writer->DefaultFolder(pst::dfNotes), props);
            }
            writer->SaveChanges();
        }
        Open(path, !olderTable);
        const ULONG privateTag = FStore->GetPropertyID(npPrivate);
        const std::string notesID = FStore->GetDefaultFolder(olFolderNotes).toStdString();
        auto notes = OpenEntry<IMAPIFolder>(notesID, MAPI_FOLDER);
        auto save = [&](int i) {
            TMapiPtr<IMessage> message;
            CheckMAPIError(notes->CreateMessage(nullptr, 0, message.Put()), notes.Get());
            std::vector<SPropValue> props = {Unicode(PR_MESSAGE_CLASS_W, u"IPM.StickyNote")};
            if (auto flag = flagOf(i)) {
                flag->ulPropTag = CHANGE_PROP_TYPE(privateTag, PROP_TYPE(flag->ulPropTag));
                props.push_back(*flag);
            }
            CheckMAPIError(
                message->SetProps(static_cast<ULONG>(props.size()), props.data(), nullptr),
                message.Get());
            CheckMAPIError(message->SaveChanges(0), message.Get());
        };
        if (!olderTable)
            for (int i = 0; i < kNotes; ++i) save(i);

        // Every row against its message, for each way of asking.
        auto describe = [](const SPropValue& v) {
            switch (PROP_TYPE(v.ulPropTag)) {
                case PT_BOOLEAN:
                    return std::string(v.Value.b ? "true" : "false");
                case PT_LONG:
                    return std::to_string(v.Value.l);
                case PT_ERROR:
                    return std::string("none");
                default:
                    return "type " + std::to_string(PROP_TYPE(v.ulPropTag));
            }
        };
        auto expectRowsMatchMessages = [&](size_t expectedRows) {
            for (const ULONG type : {ULONG(PT_BOOLEAN), ULONG(PT_LONG), ULONG(PT_UNSPECIFIED)}) {
                SCOPED_TRACE(type);
                const ULONG tag = CHANGE_PROP_TYPE(privateTag, type);
                TMapiPtr<IMAPITable> table;
                CheckMAPIError(notes->GetContentsTable(0, table.Put()), notes.Get());
                std::map<std::string, int> seen;
                size_t rows = 0;
                ForEachRow(table.Get(), {PR_ENTRYID, tag}, [&](const SRow& row) {
                    ++rows;
                    auto message = OpenEntry<IMessage>(Bin(row.lpProps[0]), MAPI_MESSAGE);
                    TMAPIBuffer<SPropValue> buffer;
                    EXPECT_EQ(describe(row.lpProps[1]), describe(Prop(message.Get(), tag, buffer)));
                    ++seen[describe(row.lpProps[1])];
                });
                EXPECT_EQ(rows, expectedRows);
                EXPECT_GT(seen.size(), 1u);  // the cases above are all there
            }
        };
        auto hasColumn = [&] {
            FStore->SaveChanges();
            auto reader = pst::TPstFile::Open(path.toStdString());
            const auto nid = reader->NidOfEntryId(
                pst::TByteSpan(reinterpret_cast<const uint8_t*>(notesID.data()), notesID.size()));
            const auto columns = reader->OpenFolder(nid.value()).ContentsTable()->Columns();
            return std::any_of(columns.begin(), columns.end(), [&](const pst::TColumn& c) {
                return c.Tag == CHANGE_PROP_TYPE(privateTag, PT_BOOLEAN);
            });
        };
        EXPECT_EQ(hasColumn(), !olderTable);
        expectRowsMatchMessages(kNotes);
        if (olderTable) {
            save(0);  // a true flag: the table takes the column
            EXPECT_TRUE(hasColumn());
            expectRowsMatchMessages(kNotes + 1);
        }
        notes.Reset();
    }
}

// A save that fails after it began to change the file (here: the disk is
// full) forgets the saves not committed yet, says so, and leaves the file
// as it was at the last commit; the store goes on from there.
TEST_F(PstStoreTest, FailedSaveForgetsTheUncommittedGroupAndSaysSo) {
    const QString path = FFiles.path() + QStringLiteral("/Full.pst");
    Open(path, true);
    std::string notesID = FStore->GetDefaultFolder(olFolderNotes).toStdString();
    auto notes = OpenEntry<IMAPIFolder>(notesID, MAPI_FOLDER);
    // Saves a note; the error text of a failed save, empty on success.
    auto save = [&](const std::u16string& subject, size_t bodyBytes) -> QString {
        TMapiPtr<IMessage> message;
        CheckMAPIError(notes->CreateMessage(nullptr, 0, message.Put()), notes.Get());
        SPropValue prop = Unicode(PR_SUBJECT_W, subject.c_str());
        CheckMAPIError(message->SetProps(1, &prop, nullptr), message.Get());
        if (bodyBytes) WriteStream(message.Get(), PR_BODY_W, std::string(bodyBytes, 'x'));
        try {
            CheckMAPIError(message->SaveChanges(0), message.Get());
        } catch (const EOrvaError& e) {
            return e.Message().isEmpty() ? QStringLiteral("?") : e.Message();
        }
        return QString();
    };
    ASSERT_EQ(save(u"Committed", 0), "");
    FStore->SaveChanges();
    ASSERT_EQ(save(u"Pending", 0), "");

    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow any more.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t size = static_cast<rlim_t>(QFileInfo(path).size());
        rlimit limit{size, size};
        setrlimit(RLIMIT_FSIZE, &limit);
        const QString error = save(u"Too big", 4 << 20);
        if (!error.contains("were not kept")) _exit(error.isEmpty() ? 2 : 3);
        // The store goes on from the committed state.
        if (!save(u"After", 0).isEmpty()) _exit(4);
        FStore->SaveChanges();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure must name the saves it forgot";

    // The file the child left: the committed notes only, readable by others.
    // (This process still holds its own uncommitted save; it is not asked
    // to commit before the file is read.)
    auto reader = pst::TPstFile::Open(path.toStdString());
    auto nid = reader->NidOfEntryId(
        pst::TByteSpan(reinterpret_cast<const uint8_t*>(notesID.data()), notesID.size()));
    ASSERT_TRUE(nid.has_value());
    std::vector<std::u16string> subjects;
    for (pst::TNid m : reader->OpenFolder(*nid).MessageNids())
        subjects.push_back(reader->OpenMessage(m).Props().at(0x0037).AsUnicode());
    EXPECT_EQ(subjects, (std::vector<std::u16string>{u"Committed", u"After"}));
    EXPECT_EQ(QProcess::execute("pffinfo", {path}), 0);
}

// Logging off the store commits what is pending while its caller can still
// hear of a failure; the message object it came from may live on.
TEST_F(PstStoreTest, StoreLogoffCommitsThePendingSaves) {
    const QString path = FFiles.path() + QStringLiteral("/Logoff.pst");
    Open(path, true);
    const std::string notesID = FStore->GetDefaultFolder(olFolderNotes).toStdString();
    auto notes = OpenEntry<IMAPIFolder>(notesID, MAPI_FOLDER);
    TMapiPtr<IMessage> message;
    CheckMAPIError(notes->CreateMessage(nullptr, 0, message.Put()), notes.Get());
    SPropValue prop = Unicode(PR_SUBJECT_W, u"Pending");
    CheckMAPIError(message->SetProps(1, &prop, nullptr), message.Get());
    CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());
    auto committedNotes = [&] {
        auto reader = pst::TPstFile::Open(path.toStdString());
        auto nid = reader->NidOfEntryId(
            pst::TByteSpan(reinterpret_cast<const uint8_t*>(notesID.data()), notesID.size()));
        return nid ? reader->OpenFolder(*nid).MessageNids().size() : size_t(-1);
    };
    ASSERT_EQ(committedNotes(), 0u);
    ULONG flags = 0;
    CheckMAPIError(FStore->MsgStore()->StoreLogoff(&flags), FStore->MsgStore());
    EXPECT_EQ(committedNotes(), 1u);
}

TEST_F(PstStoreTest, StoreOpenedForReadingRefusesChanges) {
    const QString path = Copy(QStringLiteral("java-libpst_passworded.pst"));
    Open(path);
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    TMAPIBuffer<SPropValue> buffer;
    std::string storeID = Bin(Prop(FStore->MsgStore(), PR_ENTRYID, buffer));
    TMapiPtr<IMsgStore> store;
    CheckMAPIError(MAPISession()->OpenMsgStore(0, static_cast<ULONG>(storeID.size()),
                                               reinterpret_cast<LPENTRYID>(storeID.data()), nullptr,
                                               MDB_NO_MAIL, store.Put()),
                   MAPISession());
    QByteArray contactsID = FStore->GetDefaultFolder(olFolderContacts);
    ULONG type = 0;
    TMapiPtr<IMAPIFolder> contacts;
    CheckMAPIError(store->OpenEntry(static_cast<ULONG>(contactsID.size()),
                                    reinterpret_cast<LPENTRYID>(contactsID.data()), nullptr,
                                    MAPI_BEST_ACCESS, &type, contacts.PutAs<IUnknown>()),
                   store.Get());
    TMapiPtr<IMessage> message;
    EXPECT_EQ(contacts->CreateMessage(nullptr, 0, message.Put()), MAPI_E_NO_ACCESS);
    std::u16string name = u"Read Only";
    TMapiPtr<IMAPIFolder> folder;
    EXPECT_EQ(contacts->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(name.data()), nullptr,
                                     nullptr, MAPI_UNICODE, folder.Put()),
              MAPI_E_NO_ACCESS);
    EXPECT_EQ(store->OpenEntry(static_cast<ULONG>(contactsID.size()),
                               reinterpret_cast<LPENTRYID>(contactsID.data()), nullptr, MAPI_MODIFY,
                               &type, folder.PutAs<IUnknown>()),
              MAPI_E_NO_ACCESS);
    GUID guid = PS_PUBLIC_STRINGS;
    MAPINAMEID unknown{&guid, MNID_STRING, {}};
    unknown.Kind.lpwstrName = name.data();
    LPMAPINAMEID names[1] = {&unknown};
    TMAPIBuffer<SPropTagArray> tags;
    EXPECT_EQ(store->GetIDsFromNames(1, names, MAPI_CREATE, tags.Put()), MAPI_W_ERRORS_RETURNED);
    EXPECT_EQ(tags->aulPropTag[0], PROP_TAG(PT_ERROR, 0));
    store.Reset();
    contacts.Reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

}  // namespace

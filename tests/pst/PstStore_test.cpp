// Tests of the writer: files we create and change must open in our reader
// and in the independent readers, keep every value we wrote, survive a kill
// at any write, and refuse a full disk without damage.
#include "pst/PstStore.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#include "PstTestUtil.h"
#include "pst/LtpWriter.h"
#include "pst/PropIds.h"
#include "pst/PstFile.h"
#include "pst/TableContext.h"
#include "pst/TextDump.h"

using namespace pst;
using namespace pst::test;
namespace fs = std::filesystem;

namespace {

std::string Dump(const fs::path& file) {
    auto pst = TPstFile::Open(file.string());
    std::ostringstream out;
    DumpFolders(out, *pst, nullptr);
    return out.str();
}

void ExpectOpensInOtherReaders(const fs::path& file) {
    EXPECT_EQ(RunQuiet("pffinfo '" + file.string() + "'"), 0) << "pffinfo " << file;
    const fs::path out = file.string() + ".readpst";
    fs::create_directories(out);
    EXPECT_EQ(RunQuiet("readpst -q -o '" + out.string() + "' -D -j0 -tec '" + file.string() + "'"),
              0)
        << "readpst";
}

TPropMap SampleContact(int i) {
    TPropMap p;
    p[kPidMessageClass] = PropText(u"IPM.Contact");
    p[kPidSubject] = PropText("Contact " + std::to_string(i));
    p[0x3001] = PropText("Müller, Anna " + std::to_string(i));
    p[0x3A06] = PropText(u"Anna");    // PidTagGivenName
    p[0x3A11] = PropText(u"Müller");  // PidTagSurname
    p[0x3A08] = PropText(u"+49 30 1234567");
    return p;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// How many items pffexport exports from a folder below the top of the store
// (one directory each), exporting into a new folder `out`.
std::size_t PffexportedItems(const fs::path& file, const fs::path& out, const std::string& folder) {
    fs::create_directories(out);
    const fs::path exported = RunPffexport(file, out, "ascii");
    std::size_t items = 0;
    for (const auto& e : fs::directory_iterator(exported / "Top of Personal Folders" / folder))
        items += e.is_directory();
    return items;
}

// A sticky note with its text.
TPropMap Note(const std::string& subject, const std::string& body) {
    TPropMap p;
    p[kPidMessageClass] = PropText(u"IPM.StickyNote");
    p[kPidSubject] = PropText(subject);
    p[0x1000] = PropText(body);
    return p;
}

// Blocks the block B-tree lists that no node uses.
std::size_t OrphanBlocks(TPstFile& pst) {
    std::set<TBid> used;
    std::function<void(TBid)> mark = [&](TBid bid) {
        if (!bid || !used.insert(bid & ~TBid{1}).second) return;
        if (!IsInternalBid(bid)) return;
        TBytes b = pst.Ndb().ReadBlock(bid);
        const std::uint16_t n = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
        for (std::size_t i = 0; i < n; ++i) {
            auto at = [&](std::size_t o) {
                TBid v = 0;
                for (int j = 7; j >= 0; --j) v = (v << 8) | b[o + j];
                return v;
            };
            if (b[0] == 1)
                mark(at(8 + 8 * i));
            else if (b[1] == 0) {
                mark(at(16 + 24 * i));
                mark(at(24 + 24 * i));
            } else
                mark(at(16 + 16 * i));
        }
    };
    for (const TNodeEntry& n : pst.Ndb().AllNodes()) {
        mark(n.BidData);
        mark(n.BidSub);
    }
    std::size_t orphans = 0;
    for (const TBlockEntry& b : pst.Ndb().AllBlocks()) orphans += !used.count(b.Ref.Bid & ~TBid{1});
    return orphans;
}

// A new store whose Inbox (folder) holds count messages made by make,
// saved once; returns their ids.
std::vector<TNid> FillInbox(const fs::path& file, int count,
                            const std::function<TPropMap(int)>& make, TNid& folder) {
    auto store = TPstStore::Create(file.string(), u"Inbox");
    store->SetSync(false);
    folder = *store->DefaultFolder(dfInbox);
    std::vector<TNid> ids;
    for (int i = 0; i < count; ++i) ids.push_back(store->CreateMessage(folder, make(i)));
    store->SaveChanges();
    return ids;
}

// A folder's contents table against its messages: one row per message, found
// by its id, with the message's subject, size and flags; the folder's counts;
// no block that no node uses. Returns the highest row version.
std::int32_t ExpectTableMatchesMessages(const fs::path& file, TNid folder,
                                        const std::vector<TNid>& ids) {
    auto pst = TPstFile::Open(file.string());
    TFolder f = pst->OpenFolder(folder);
    auto table = f.ContentsTable();
    EXPECT_EQ(table->RowCount(), ids.size());
    std::set<TNid> rows;
    int unread = 0;
    std::int32_t newest = 0;
    for (std::size_t r = 0; r < table->RowCount(); ++r) {
        const TNid nid = table->RowId(r);
        rows.insert(nid);
        EXPECT_EQ(table->FindRow(nid), r);
        TMessage m = pst->OpenMessage(nid);
        EXPECT_EQ(table->Cell(r, kPidSubject)->AsUtf8(), m.Props().at(kPidSubject).AsUtf8());
        EXPECT_EQ(table->Cell(r, 0x0E08)->AsInt32(), m.Props().at(0x0E08).AsInt32());
        EXPECT_EQ(table->Cell(r, 0x0E07)->AsInt32(), m.Props().at(0x0E07).AsInt32());
        unread += !(m.Props().at(0x0E07).AsInt32() & 1);
        newest = std::max(newest, table->Cell(r, 0x67F3)->AsInt32());
    }
    EXPECT_EQ(rows, std::set<TNid>(ids.begin(), ids.end()));
    EXPECT_EQ(f.Props().at(kPidContentCount).AsInt32(), static_cast<std::int32_t>(ids.size()));
    EXPECT_EQ(f.Props().at(kPidContentUnreadCount).AsInt32(), unread);
    // Every block the block B-tree lists is used by some node.
    EXPECT_EQ(OrphanBlocks(*pst), 0u);
    return newest;
}

}  // namespace

TEST(PstWriter, NewStoreHasStandardFoldersForEveryReader) {
    TTempDir dir;
    const fs::path file = dir.Path() / "new.pst";
    {
        auto store = TPstStore::Create(file.string(), u"Orva Test");
        for (TDefaultFolder f : {dfInbox, dfOutbox, dfSentItems, dfDeletedItems, dfCalendar,
                                 dfContacts, dfJournal, dfNotes, dfTasks, dfDrafts})
            EXPECT_TRUE(store->DefaultFolder(f).has_value()) << f;
    }
    auto pst = TPstFile::Open(file.string());
    EXPECT_EQ(Utf8FromUtf16(pst->DisplayName()), "Orva Test");
    EXPECT_TRUE(pst->Header().AMapIsValid());
    std::set<std::string> paths;
    for (const TFolderPath& f : ListFolders(*pst)) paths.insert(f.Path);
    for (const char* name : {"Inbox", "Outbox", "Sent Items", "Deleted Items", "Calendar",
                             "Contacts", "Journal", "Notes", "Tasks", "Drafts"})
        EXPECT_TRUE(paths.count(std::string("Top of Personal Folders/") + name)) << name;
    // The store names the same folders that the store-wide entry ids give.
    EXPECT_EQ(pst->IpmSubtreeNid(), FindFolder(*pst, "Top of Personal Folders"));
    EXPECT_EQ(pst->WastebasketNid(), FindFolder(*pst, "Top of Personal Folders/Deleted Items"));
    ExpectOpensInOtherReaders(file);
    fs::create_directories(dir.Path() / "px");
    const fs::path exported = RunPffexport(file, dir.Path() / "px", "ascii");
    EXPECT_TRUE(fs::exists(exported / "Top of Personal Folders" / "Calendar"));
}

TEST(PstWriter, ValuesOfEveryKindRoundTrip) {
    TTempDir dir;
    const fs::path file = dir.Path() / "values.pst";
    const std::u16string longText(3000, u'x');  // 6000 bytes: a subnode
    TBytes huge(50000);                         // a data tree of several blocks
    for (std::size_t i = 0; i < huge.size(); ++i) huge[i] = static_cast<std::uint8_t>(i * 7);
    TPropMap props;
    props[kPidMessageClass] = PropText(u"IPM.Note");
    props[kPidSubject] = PropText(u"Grüße");
    props[0x0017] = PropLong(2);  // importance
    props[0x0E1B] = PropBool(true);
    props[0x0039] = PropInt64(132000000000000000LL, ptSysTime);  // client submit time
    props[0x8007] = PropDouble(46000.25, ptAppTime);
    props[0x8002] = PropInt64(-5);
    props[0x8003] = TPropValue{ptShort, {0x34, 0x12}};
    props[0x1000] = PropText(longText);
    props[0x8006] = PropBinary(huge);
    props[0x8004] = PropMultiText({u"a", u"", u"ccc"});
    props[0x8005] = PropMultiLong({1, -2, 3});
    TNid message = 0, folder = 0;
    {
        auto store = TPstStore::Create(file.string(), u"Values");
        // Ids from 0x8000 on are named properties: give them names (readers
        // look them up), 0x8002-0x8007 after the two every store starts with.
        for (int i = 2; i <= 7; ++i)
            EXPECT_EQ(store->NamedPropId(kPsPublicStrings,
                                         u"OrvaValue" + std::u16string(1, u'0' + i), true),
                      0x8000 + i);
        folder = *store->DefaultFolder(dfInbox);
        message = store->CreateMessage(folder, props);
        store->SaveChanges();
    }
    auto pst = TPstFile::Open(file.string());
    TMessage m = pst->OpenMessage(message);
    for (const auto& [id, v] : props) {
        SCOPED_TRACE(HexNum(id));
        ASSERT_TRUE(m.Props().count(id));
        EXPECT_EQ(m.Props().at(id).Type, v.Type);
        EXPECT_EQ(m.Props().at(id).Data, v.Data);
    }
    // The contents row repeats the message's own size and class.
    auto table = pst->OpenFolder(folder).ContentsTable();
    ASSERT_EQ(table->RowCount(), 1u);
    EXPECT_EQ(table->Cell(0, 0x0E08)->AsInt32(), m.Props().at(0x0E08).AsInt32());
    EXPECT_EQ(table->Cell(0, kPidSubject)->AsUtf8(), "Grüße");
    EXPECT_EQ(pst->OpenFolder(folder).Props().at(kPidContentCount).AsInt32(), 1);
    ExpectOpensInOtherReaders(file);
}

TEST(PstWriter, ChangeAndDeleteKeepTablesEqualToObjects) {
    TTempDir dir;
    const fs::path file = dir.Path() / "change.pst";
    auto store = TPstStore::Create(file.string(), u"Change");
    const TNid contacts = *store->DefaultFolder(dfContacts);
    std::vector<TNid> ids;
    for (int i = 0; i < 40; ++i) ids.push_back(store->CreateMessage(contacts, SampleContact(i)));
    store->SaveChanges();
    store->SetProps(ids[3], {{kPidSubject, PropText(u"changed")}});
    store->DeleteProps(ids[4], {0x3A08});
    store->DeleteMessage(ids[5]);
    const TNid sub = store->CreateFolder(contacts, u"Sub", u"IPF.Contact");
    store->CreateMessage(sub, SampleContact(99));
    store->SaveChanges();

    auto pst = TPstFile::Open(file.string());
    TFolder folder = pst->OpenFolder(contacts);
    EXPECT_EQ(folder.Props().at(kPidContentCount).AsInt32(), 39);
    EXPECT_TRUE(folder.Props().at(kPidSubfolders).AsBool());
    auto table = folder.ContentsTable();
    ASSERT_EQ(table->RowCount(), 39u);
    for (std::size_t r = 0; r < table->RowCount(); ++r) {
        TMessage m = pst->OpenMessage(table->RowId(r));
        EXPECT_EQ(table->Cell(r, kPidSubject)->AsUtf8(), m.Props().at(kPidSubject).AsUtf8());
        EXPECT_EQ(table->Cell(r, 0x0E08)->AsInt32(), m.Props().at(0x0E08).AsInt32());
    }
    EXPECT_EQ(pst->OpenMessage(ids[3]).Props().at(kPidSubject).AsUtf8(), "changed");
    EXPECT_FALSE(pst->OpenMessage(ids[4]).Props().count(0x3A08));
    EXPECT_FALSE(pst->Ndb().FindNode(ids[5]));
    EXPECT_EQ(pst->OpenFolder(sub).MessageNids().size(), 1u);
    ExpectOpensInOtherReaders(file);
}

TEST(PstWriter, AttachmentsRecipientsAndNamedProperties) {
    TTempDir dir;
    const fs::path file = dir.Path() / "att.pst";
    TNid message = 0, removed = 0;
    std::uint16_t named = 0, namedText = 0;
    TBytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>('a' + i % 26);
    {
        auto store = TPstStore::Create(file.string(), u"Attach");
        const TGuid address = *GuidFromString("{00062004-0000-0000-C000-000000000046}");
        named = *store->NamedPropId(address, 0x8083, true);  // PidLidEmail1EmailAddress
        namedText = *store->NamedPropId(kPsPublicStrings, u"OrvaKey", true);
        EXPECT_EQ(store->NamedPropId(address, 0x8083, false), named);
        EXPECT_FALSE(store->NamedPropId(address, 0x8084, false));
        TPropMap p = SampleContact(1);
        p[named] = PropText(u"anna@example.com");
        p[namedText] = PropText(u"key-1");
        message = store->CreateMessage(*store->DefaultFolder(dfContacts), p);
        store->AddAttachment(
            message, {{0x3704, PropText(u"notes.txt")}, {0x3707, PropText(u"notes.txt")}}, data);
        removed = store->AddAttachment(message, {{0x3704, PropText(u"gone.txt")}}, TBytes(10, 'z'));
        store->DeleteAttachment(message, removed);
        store->SetRecipients(message, {{{0x3001, PropText(u"Bob")},
                                        {0x3003, PropText(u"bob@example.com")},
                                        {0x3002, PropText(u"SMTP")},
                                        {0x0C15, PropLong(1)}}});
        store->SaveChanges();
    }
    auto pst = TPstFile::Open(file.string());
    EXPECT_EQ(
        pst->NameMap().IdOf(*GuidFromString("{00062004-0000-0000-C000-000000000046}"), 0x8083),
        named);
    EXPECT_EQ(pst->NameMap().IdOf(kPsPublicStrings, u"OrvaKey"), namedText);
    TMessage m = pst->OpenMessage(message);
    ASSERT_EQ(m.AttachmentNids().size(), 1u);
    TAttachment a = m.OpenAttachment(m.AttachmentNids()[0]);
    EXPECT_EQ(a.Props().at(kPidAttachDataObject).Data, data);
    EXPECT_EQ(a.Props().at(0x370B).AsInt32(), -1);
    EXPECT_GE(a.Props().at(0x0E20).AsInt32(), static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(m.Recipients().size(), 1u);
    EXPECT_EQ(m.Recipients()[0].at(0x3003).AsUtf8(), "bob@example.com");
    EXPECT_TRUE(m.Props().at(0x0E07).AsInt32() & 0x10);  // has attachments

    ExpectOpensInOtherReaders(file);
    fs::create_directories(dir.Path() / "px");
    const fs::path exported = RunPffexport(file, dir.Path() / "px", "ascii");
    const std::string text = AllText(exported);
    EXPECT_NE(text.find("bob@example.com"), std::string::npos);
    EXPECT_NE(text.find("anna@example.com"), std::string::npos);
    EXPECT_TRUE(fs::exists(exported / "Top of Personal Folders" / "Contacts" / "Contact00001" /
                           "Attachments" / "1_notes.txt"));
}

// Changes the subject of the first message of the first folder that has
// one; returns how many lines of the dump differ afterwards.
int ChangeFirstMessage(const fs::path& file) {
    const std::string before = Dump(file);
    {
        auto store = TPstStore::OpenForWrite(file.string());
        auto pst = TPstFile::Open(file.string());
        TNid changed = 0;
        for (const TFolderPath& f : ListFolders(*pst)) {
            auto nids = pst->OpenFolder(f.Nid).MessageNids();
            if (!nids.empty()) {
                changed = nids.front();
                break;
            }
        }
        if (!changed) return -1;
        store->SetProps(changed, {{kPidSubject, PropText(u"Changed by the writer")}});
        store->SaveChanges();
    }
    const std::string after = Dump(file);
    if (after.find("Changed by the writer") == std::string::npos) return -1;
    std::istringstream a(before), b(after);
    std::string la, lb;
    int differing = 0;
    while (std::getline(a, la) && std::getline(b, lb))
        if (la != lb) ++differing;
    return differing;
}

// A real file from another writer: one changed message, everything else as before.
TEST(PstWriter, ChangingARealFileKeepsOtherItems) {
    TTempDir dir;
    for (const char* sample : {"pstsdk_sample1.pst", "aspose_SampleContacts1.pst"}) {
        SCOPED_TRACE(sample);
        const fs::path file = dir.Path() / sample;
        fs::copy_file(Sample(sample), file);
        fs::create_directories(dir.Path() / (std::string(sample) + ".before"));
        const fs::path exportBefore =
            RunPffexport(file, dir.Path() / (std::string(sample) + ".before"), "ascii");
        // Outside the changed message's own lines nothing differs.
        const int differing = ChangeFirstMessage(file);
        EXPECT_GE(differing, 1);
        EXPECT_LE(differing, 6) << "more lines changed than the message's subject, size and row";
        ExpectOpensInOtherReaders(file);
        // libpff sees every other item exactly as before.
        fs::create_directories(dir.Path() / (std::string(sample) + ".after"));
        const fs::path exportAfter =
            RunPffexport(file, dir.Path() / (std::string(sample) + ".after"), "ascii");
        std::size_t same = 0, differ = 0;
        for (const auto& e : fs::recursive_directory_iterator(exportBefore)) {
            if (!e.is_regular_file()) continue;
            const fs::path other = exportAfter / fs::relative(e.path(), exportBefore);
            ASSERT_TRUE(fs::exists(other)) << other;
            (ReadText(e.path()) == ReadText(other) ? same : differ)++;
        }
        EXPECT_GT(same, 0u);
        EXPECT_LE(differ, 3u) << "only the changed message's files may differ";
    }
}

// Cyclic-encoded blocks named by ids that carry the reserved bit, as in
// some files Outlook wrote: the writer decodes the message it changes and
// leaves the others readable.
TEST(PstWriter, ChangesACyclicFileWhoseIdsCarryTheReservedBit) {
    TTempDir dir;
    const fs::path file = dir.Path() / "cyclic.pst";
    WriteFileBytes(file, CyclicCopy("java-libpst_dist-list.pst", true));
    const int differing = ChangeFirstMessage(file);
    EXPECT_GE(differing, 1);
    EXPECT_LE(differing, 6);
}

// Kills a process that is committing a change at many points of its
// writes; each time the file must open with the old or the new content.
// Flush lets the store be read through the writer while the file keeps its
// committed state; what is written and dropped again before the commit
// makes room at once, so many flushed saves do not grow the file.
TEST(PstWriter, FlushedChangesAreReadableBeforeTheCommitAndReuseTheirSpace) {
    TTempDir dir;
    const fs::path file = dir.Path() / "flush.pst";
    auto store = TPstStore::Create(file.string(), u"Flush");
    const TNid notes = *store->DefaultFolder(dfNotes);
    store->SaveChanges();
    const auto emptySize = fs::file_size(file);

    const TNid note = store->CreateMessage(notes, SampleContact(1));
    for (int i = 0; i < 300; ++i) {
        const std::string subject = "Subject " + std::to_string(i);
        store->SetProps(note, {{kPidSubject, PropText(subject)}});
        store->Flush();
        TPstFile view(store->Ndb());
        ASSERT_EQ(view.OpenMessage(note).Props().at(kPidSubject).AsUnicode(),
                  Utf16FromUtf8(subject))
            << i;
        ASSERT_EQ(view.OpenFolder(notes).MessageNids(), std::vector<TNid>{note});
    }
    EXPECT_TRUE(TPstFile::Open(file.string())->OpenFolder(notes).MessageNids().empty());
    EXPECT_THROW(TPstFile(store->Ndb()).Ndb(), EPstError);  // a view has no file header

    store->SaveChanges();
    auto reader = TPstFile::Open(file.string());
    EXPECT_EQ(reader->OpenMessage(note).Props().at(kPidSubject).AsUnicode(), u"Subject 299");
    // 300 saves committed one by one leave about 3 MB of freed space behind.
    EXPECT_LT(fs::file_size(file), emptySize + 512 * 1024);
    ExpectOpensInOtherReaders(file);
}

TEST(PstWriter, KillAtAnyWriteLeavesOldOrNewState) {
    TTempDir dir;
    const fs::path base = dir.Path() / "base.pst";
    TNid folder = 0;
    {
        auto store = TPstStore::Create(base.string(), u"Kill");
        store->SetSync(false);
        folder = *store->DefaultFolder(dfContacts);
        // More rows than a table rewritten whole: the second save below changes
        // the table in place.
        for (int i = 0; i < 80; ++i) store->CreateMessage(folder, SampleContact(i));
        store->SaveChanges();
    }
    // The change, in two saves: three new messages; then one changed, one
    // deleted and a new folder. States: 80, 83 or 82 messages.
    auto change = [&](const fs::path& file) {
        auto store = TPstStore::OpenForWrite(file.string());
        store->SetSync(false);
        for (int i = 0; i < 3; ++i) store->CreateMessage(folder, SampleContact(100 + i));
        store->SaveChanges();
        auto ids = store->Messages(folder);
        store->SetProps(ids[1], {{kPidSubject, PropText(std::u16string(2000, u'k'))}});
        store->DeleteMessage(ids[2]);
        store->CreateFolder(folder, u"Kill sub", u"IPF.Contact");
        store->SaveChanges();
    };
    auto messageCount = [&](const fs::path& file) {
        auto pst = TPstFile::Open(file.string());
        return pst->OpenFolder(folder).MessageNids().size();
    };
    // How many writes the change takes.
    const fs::path probe = dir.Path() / "probe.pst";
    fs::copy_file(base, probe);
    const std::uint64_t start = TNdbWriter::WritesForTest();
    change(probe);
    const std::uint64_t writes = TNdbWriter::WritesForTest() - start;
    ASSERT_GT(writes, 5u);
    EXPECT_EQ(messageCount(probe), 82u);

    std::mt19937 random(12345);
    int oldStates = 0, newStates = 0;
    const int kPoints = 220;
    for (int k = 0; k < kPoints; ++k) {
        const fs::path file = dir.Path() / "k.pst";
        fs::remove(file);
        fs::copy_file(base, file);
        // Every write once, then random ones; half of them torn.
        // at = writes + 1: the change completes (the new state).
        const std::uint64_t at =
            k <= static_cast<int>(writes) ? k + 1 : 1 + random() % (writes + 1);
        const std::size_t torn = (k % 2) ? 1 + random() % 300 : 0;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TNdbWriter::KillAtWriteForTest(TNdbWriter::WritesForTest() + at, torn);
            try {
                change(file);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (at <= writes)
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "write " << at << " of " << writes;
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        SCOPED_TRACE("killed at write " + std::to_string(at) + " of " + std::to_string(writes));
        std::size_t count = 0;
        ASSERT_NO_THROW(count = messageCount(file));
        ASSERT_NO_THROW(Dump(file));
        EXPECT_TRUE(count == 80u || count == 83u || count == 82u) << count;
        (count == 80u ? oldStates : newStates)++;
        EXPECT_EQ(RunQuiet("pffinfo '" + file.string() + "'"), 0);
        if (k % 40 == 0) {
            // The writer repairs the maps and goes on.
            const std::size_t before = count;
            ASSERT_NO_THROW(change(file));
            EXPECT_EQ(messageCount(file), before + 2);
            EXPECT_EQ(RunQuiet("pffinfo '" + file.string() + "'"), 0);
        }
    }
    EXPECT_GT(oldStates, 0);
    EXPECT_GT(newStates, 0);
}

// Deleted items leave nothing readable behind: the space a commit frees,
// and what a discarded change wrote, is zeroed, so that neither the file's
// bytes (as stored or decoded) nor libpff's recovery of deleted items hold
// their text.
TEST(PstWriter, DeletedItemsCannotBeRecovered) {
    TTempDir dir;
    const fs::path file = dir.Path() / "deleted.pst";
    const std::string secret = "Quokka-7741";
    const std::u16string wide = Utf16FromUtf8(secret);
    const TBytes ascii(secret.begin(), secret.end());
    const TBytes utf16(reinterpret_cast<const std::uint8_t*>(wide.data()),
                       reinterpret_cast<const std::uint8_t*>(wide.data() + wide.size()));
    auto expectNoSecret = [&](const char* when) {
        SCOPED_TRACE(when);
        TBytes bytes = ReadFileBytes(file);
        for (bool decoded : {false, true}) {
            // The file's encoding applied to every byte.
            if (decoded) DecodeBlock(bytes, cmPermute, 0);
            for (const TBytes* part : {&ascii, &utf16}) {
                const bool found = std::search(bytes.begin(), bytes.end(), part->begin(),
                                               part->end()) != bytes.end();
                EXPECT_FALSE(found)
                    << (decoded ? "decoded " : "raw ") << (part == &ascii ? "8-bit" : "UTF-16");
            }
        }
    };

    auto store = TPstStore::Create(file.string(), u"Deleted");
    store->SetSync(false);
    const TNid notes = *store->DefaultFolder(dfNotes);
    auto note = [&](const std::string& subject, std::size_t bodyLength) {
        return store->CreateMessage(notes,
                                    Note(subject, subject + " " + std::string(bodyLength, '.')));
    };
    for (int i = 0; i < 10; ++i) note("Kept " + std::to_string(i), 10);
    std::vector<TNid> deleted;
    // Bodies in the heap and in subnodes; an attachment.
    for (int i = 0; i < 200; ++i)
        deleted.push_back(note(secret + " note " + std::to_string(i), i % 4 ? 100 : 5000));
    store->AddAttachment(deleted[0], {{0x3704, PropText(secret + ".txt")}}, ascii);
    store->SaveChanges();
    for (TNid nid : deleted) store->DeleteMessage(nid);
    store->SaveChanges();
    EXPECT_EQ(TPstFile::Open(file.string())->OpenFolder(notes).MessageNids().size(), 10u);
    expectNoSecret("deleted and committed");
    fs::create_directories(dir.Path() / "px");
    RunPffexport(file, dir.Path() / "px", "ascii", "all");
    std::size_t exported = 0;
    std::vector<fs::path> recovered;
    for (const auto& e : fs::recursive_directory_iterator(dir.Path() / "px")) {
        if (!e.is_regular_file()) continue;
        ++exported;
        if (ReadText(e.path()).find(secret) != std::string::npos) recovered.push_back(e.path());
    }
    EXPECT_GT(exported, 10u);
    EXPECT_TRUE(recovered.empty()) << recovered.size() << " files, such as " << recovered.front();

    note(secret + " discarded", 5000);
    store->Flush();
    store->DiscardChanges();
    expectNoSecret("written and discarded");
}

TEST(PstWriter, FullDiskFailsAndKeepsTheOldState) {
    TTempDir dir;
    const fs::path file = dir.Path() / "full.pst";
    TNid folder = 0;
    {
        auto store = TPstStore::Create(file.string(), u"Full");
        folder = *store->DefaultFolder(dfInbox);
        store->CreateMessage(folder, SampleContact(1));
        store->SaveChanges();
    }
    const std::string before = Dump(file);
    const auto size = fs::file_size(file);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow: the disk is full for it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            auto store = TPstStore::OpenForWrite(file.string());
            const TNid m = store->CreateMessage(folder, SampleContact(2));
            store->AddAttachment(m, {{0x3704, PropText(u"big.bin")}}, TBytes(2000000, 'b'));
            store->SaveChanges();
            _exit(0);
        } catch (const EPstError& e) {
            const std::string what = e.what();
            _exit(what.find("disk is full") != std::string::npos ? 7 : 8);
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7) << "the write must fail with a disk-full message";
    EXPECT_EQ(Dump(file), before);
    EXPECT_EQ(RunQuiet("pffinfo '" + file.string() + "'"), 0);
}

// The kind of failure of `action`; pfDamaged when it did not fail.
TPstFault FaultOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EPstError& e) {
        return e.Fault();
    }
    ADD_FAILURE() << "no error";
    return pfDamaged;
}

TEST(PstWriter, RefusesBadInput) {
    TTempDir dir;
    const fs::path file = dir.Path() / "bad.pst";
    auto store = TPstStore::Create(file.string(), u"Bad");
    const TNid inbox = *store->DefaultFolder(dfInbox);
    EXPECT_EQ(FaultOf([&] {
                  store->CreateMessage(inbox, {{0x0017, TPropValue{ptLong, {1, 2}}}});
              }),
              pfRefused);
    EXPECT_EQ(FaultOf([&] { store->CreateFolder(inbox, std::u16string(300, u'n'), u""); }),
              pfRefused);
    EXPECT_EQ(
        FaultOf([&] { store->NamedPropId(kPsPublicStrings, std::u16string(300, u'n'), true); }),
        pfRefused);
    // The new file is locked for as long as its writer lives.
    EXPECT_EQ(FaultOf([&] { TPstStore::Create(file.string(), u"again"); }), pfInUse);
    store.reset();
    EXPECT_EQ(FaultOf([&] { TPstStore::Create(file.string(), u"again"); }), pfSystem);  // exists
}

namespace {

TBytes RecurrenceBlob(std::uint32_t startMinutes, std::uint32_t occurrences) {
    // A weekly pattern on the start's weekday, ending after a count.
    TBytes b;
    auto u16 = [&](std::uint16_t v) {
        b.push_back(v & 0xFF);
        b.push_back(v >> 8);
    };
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
    };
    const std::uint32_t day = startMinutes / 1440 * 1440;
    const std::uint32_t weekday = (day / 1440 + 1) % 7;  // 1601-01-01 was a Monday
    u16(0x3004);                                         // reader version
    u16(0x3004);                                         // writer version
    u16(0x200B);                                         // weekly
    u16(0x0001);                                         // pattern: week
    u16(0x0000);                                         // Gregorian
    u32((day - weekday * 1440) % 10080);  // FirstDateTime: the week's Sunday, modulo the period
    u32(1);                               // every week
    u32(0);                               // sliding flag
    u32(1u << weekday);                   // days of the week
    u32(0x2022);                          // ends after a count
    u32(occurrences);
    u32(0);  // first day of week: Sunday
    u32(0);  // deleted instances
    u32(0);  // modified instances
    u32(day);
    u32(day + (occurrences - 1) * 10080);
    u32(0x3006);
    u32(0x3009);
    u32(startMinutes - day);       // start time offset
    u32(startMinutes - day + 60);  // end time offset
    u16(0);                        // exceptions
    u32(0);                        // reserved block 1
    u32(0);                        // reserved block 2
    return b;
}

}  // namespace

// Contacts, a recurring appointment, a task with an attachment and a
// sticky note: every value we wrote, as each reader reports it.
TEST(PstWriter, ReadersAgreeOnWrittenItems) {
    TTempDir dir;
    const fs::path file = dir.Path() / "items.pst";
    const TGuid address = *GuidFromString("{00062004-0000-0000-C000-000000000046}");
    const TGuid appointment = *GuidFromString("{00062002-0000-0000-C000-000000000046}");
    const TGuid task = *GuidFromString("{00062003-0000-0000-C000-000000000046}");
    const TGuid note = *GuidFromString("{0006200E-0000-0000-C000-000000000046}");
    // 2026-03-02 09:00 UTC in minutes and 100 ns units since 1601.
    const std::uint32_t startMinutes = 223615260u;
    const std::int64_t start = static_cast<std::int64_t>(startMinutes) * 600000000LL;
    struct TItem {
        TDefaultFolder Folder;
        TPropMap Props;
        TNid Nid = 0;
    };
    std::vector<TItem> items;
    {
        auto store = TPstStore::Create(file.string(), u"Readers");
        TPropMap contact;
        contact[kPidMessageClass] = PropText(u"IPM.Contact");
        contact[kPidSubject] = PropText(u"Anna Müller");
        contact[0x3001] = PropText(u"Anna Müller");
        contact[0x3A06] = PropText(u"Anna");
        contact[0x3A11] = PropText(u"Müller");
        contact[0x3A08] = PropText(u"+49 30 1234567");
        contact[0x3A16] = PropText(u"Orva GmbH");
        contact[*store->NamedPropId(address, 0x8083, true)] = PropText(u"anna@example.com");
        contact[*store->NamedPropId(address, 0x8080, true)] =
            PropText(u"Anna Müller (anna@example.com)");
        items.push_back({dfContacts, contact});

        TPropMap appt;
        appt[kPidMessageClass] = PropText(u"IPM.Appointment");
        appt[kPidSubject] = PropText(u"Weekly meeting");
        appt[*store->NamedPropId(appointment, 0x8208, true)] = PropText(u"Room 1");
        appt[*store->NamedPropId(appointment, 0x820D, true)] = PropInt64(start, ptSysTime);
        appt[*store->NamedPropId(appointment, 0x820E, true)] =
            PropInt64(start + 36000000000LL, ptSysTime);
        appt[*store->NamedPropId(appointment, 0x8223, true)] = PropBool(true);
        appt[*store->NamedPropId(appointment, 0x8216, true)] =
            PropBinary(RecurrenceBlob(startMinutes, 10));
        appt[0x0060] = PropInt64(start, ptSysTime);
        appt[0x0061] = PropInt64(start + 36000000000LL, ptSysTime);
        items.push_back({dfCalendar, appt});

        TPropMap todo;
        todo[kPidMessageClass] = PropText(u"IPM.Task");
        todo[kPidSubject] = PropText(u"Write report");
        todo[*store->NamedPropId(task, 0x8101, true)] = PropLong(1);
        todo[*store->NamedPropId(task, 0x8102, true)] = PropDouble(0.5);
        todo[*store->NamedPropId(task, 0x8105, true)] = PropInt64(start, ptSysTime);
        items.push_back({dfTasks, todo});

        TPropMap sticky;
        sticky[kPidMessageClass] = PropText(u"IPM.StickyNote");
        sticky[kPidSubject] = PropText(u"Remember");
        sticky[0x1000] = PropText(u"Remember the milk");
        sticky[*store->NamedPropId(note, 0x8B00, true)] = PropLong(3);
        items.push_back({dfNotes, sticky});

        for (TItem& item : items)
            item.Nid = store->CreateMessage(*store->DefaultFolder(item.Folder), item.Props);
        store->AddAttachment(items[2].Nid,
                             {{0x3704, PropText(u"report.txt")}, {0x3707, PropText(u"report.txt")}},
                             TBytes{'r', 'e', 'p', 'o', 'r', 't'});
        store->SaveChanges();
    }

    // Our reader and pffexport: every property, byte for byte.
    auto pst = TPstFile::Open(file.string());
    fs::create_directories(dir.Path() / "px");
    const fs::path exported = RunPffexport(file, dir.Path() / "px", "ascii");
    const char* folderNames[] = {"Contacts", "Calendar", "Tasks", "Notes"};
    const char* itemNames[] = {"Contact00001", "Appointment00001", "Task00001", "Note00001"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(itemNames[i]);
        TMessage m = pst->OpenMessage(items[i].Nid);
        fs::path itemDir = exported / "Top of Personal Folders" / folderNames[i] / itemNames[i];
        if (!fs::exists(itemDir))
            itemDir = exported / "Top of Personal Folders" / folderNames[i] / "Message00001";
        const auto theirs = PffItemValues(itemDir / "ItemValues.txt");
        for (const auto& [id, v] : items[i].Props) {
            SCOPED_TRACE(HexNum(id));
            ASSERT_TRUE(m.Props().count(id));
            EXPECT_EQ(m.Props().at(id).Data, v.Data);
            auto it = theirs.find(id);
            ASSERT_NE(it, theirs.end()) << "pffexport lacks the property";
            EXPECT_EQ(it->second.first, v.Type);
            EXPECT_EQ(it->second.second, v.Data);
        }
    }
    EXPECT_EQ(ReadText(exported / "Top of Personal Folders" / "Tasks" / itemNames[2] /
                       "Attachments" / "1_report.txt"),
              "report");

    // readpst: the vCard and the iCalendar it makes of them.
    const fs::path rp = dir.Path() / "rp";
    fs::create_directories(rp);
    ASSERT_EQ(
        RunQuiet("readpst -q -o '" + rp.string() + "' -D -j0 -t eajc '" + file.string() + "'"), 0);
    const std::string contacts = AllText(rp / "Contacts.contacts");
    EXPECT_NE(contacts.find("anna@example.com"), std::string::npos) << contacts;
    EXPECT_NE(contacts.find("Müller"), std::string::npos);
    EXPECT_NE(contacts.find("+49 30 1234567"), std::string::npos);
    const std::string calendar = AllText(rp / "Calendar.calendar");
    EXPECT_NE(calendar.find("SUMMARY:Weekly meeting"), std::string::npos) << calendar;
    EXPECT_NE(calendar.find("LOCATION:Room 1"), std::string::npos);
    EXPECT_NE(calendar.find("RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO"), std::string::npos)
        << "the recurrence blob";

    // pst-extractor (npm), when the set-up installed it.
    if (!HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed: comparison skipped";
    const std::string dump = PstExtractorDump(file);
    for (const char* want :
         {"\"subject\":\"Anna Müller\"", "\"givenName\":\"Anna\"", "\"surname\":\"Müller\"",
          "\"email1\":\"anna@example.com\"", "\"subject\":\"Weekly meeting\"",
          "\"location\":\"Room 1\"", "\"subject\":\"Write report\"", "\"taskStatus\":1",
          "\"name\":\"report.txt\"", "\"subject\":\"Remember\""})
        EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
}

// A folder of 20,000 notes: its contents table spans some hundred row
// blocks, each full one padded to a whole block; every reader lists every
// note, and a later change in place keeps the padding.
TEST(PstWriter, EveryReaderListsEveryNoteOfALargeFolder) {
    constexpr int kNotes = 20000;
    TTempDir dir;
    const fs::path file = dir.Path() / "notes.pst";
    auto store = TPstStore::Create(file.string(), u"Notes");
    store->SetSync(false);
    const TNid notes = *store->DefaultFolder(dfNotes);
    {
        std::vector<TNid> ids;
        for (int i = 0; i < kNotes; ++i)
            ids.push_back(store->CreateMessage(
                notes, Note("Note " + std::to_string(i), "Text of note " + std::to_string(i))));
        store->SaveChanges();
        store->SetProps(ids[5], {{kPidSubject, PropText(u"Note 5 changed")}});
        store->DeleteMessage(ids[kNotes - 1]);
        store->SaveChanges();
        store.reset();
    }
    const std::size_t expected = kNotes - 1;
    auto pst = TPstFile::Open(file.string());
    EXPECT_EQ(pst->OpenFolder(notes).ContentsTable()->RowCount(), expected);

    EXPECT_EQ(PffexportedItems(file, dir.Path() / "px", "Notes"), expected);
    // readpst exports no notes, but counts what it skips.
    const fs::path rp = dir.Path() / "rp";
    fs::create_directories(rp);
    ASSERT_EQ(std::system(("readpst -o '" + rp.string() + "' -D -j0 -te '" + file.string() +
                           "' > '" + rp.string() + "/out.txt' 2>&1")
                              .c_str()),
              0);
    const std::string counted =
        "\"Notes\" - 0 items done, " + std::to_string(expected) + " items skipped.";
    EXPECT_NE(ReadText(rp / "out.txt").find(counted), std::string::npos)
        << ReadText(rp / "out.txt");

    if (!HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed: comparison skipped";
    const std::string listing = PstExtractorDump(file);
    EXPECT_EQ(Occurrences(listing, "\"messageClass\":\"IPM.StickyNote\""), expected);
    for (const char* want :
         {"\"subject\":\"Note 0\"", "\"subject\":\"Note 5 changed\"", "\"subject\":\"Note 19998\""})
        EXPECT_EQ(Occurrences(listing, want), 1u) << want;
}

// A large folder's contents table is changed in place from save to save:
// rows added, changed and deleted over many saves must still equal the
// messages, and the blocks the table no longer uses must be freed.
TEST(PstWriter, LargeTableChangedInPlaceOverManySaves) {
    TTempDir dir;
    const fs::path file = dir.Path() / "large.pst";
    auto store = TPstStore::Create(file.string(), u"Large");
    store->SetSync(false);
    const TNid folder = *store->DefaultFolder(dfInbox);
    std::vector<TNid> ids;
    std::mt19937 random(7);
    std::uint64_t sizeAfterFirstRound = 0;
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 60; ++i) {
            TPropMap p = SampleContact(round * 100 + i);
            p[0x0E07] = PropLong(i % 3 == 0 ? 1 : 0);  // every third one read
            ids.push_back(store->CreateMessage(folder, p));
        }
        for (int k = 0; k < 10; ++k) {
            const std::size_t at = random() % ids.size();
            if (k % 2) {
                store->DeleteMessage(ids[at]);
                ids.erase(ids.begin() + at);
            } else {
                store->SetProps(ids[at], {{kPidSubject,
                                           PropText("changed in round " + std::to_string(round))}});
            }
        }
        store->SaveChanges();
        if (round == 5) sizeAfterFirstRound = fs::file_size(file);
    }
    // Rewriting the same number of rows again and again reuses freed space.
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 20; ++k)
            store->SetProps(ids[random() % ids.size()],
                            {{kPidSubject, PropText("again " + std::to_string(k))}});
        store->SaveChanges();
    }
    EXPECT_LE(fs::file_size(file), sizeAfterFirstRound * 3);
    store.reset();

    ExpectTableMatchesMessages(file, folder, ids);
    ExpectOpensInOtherReaders(file);
    EXPECT_EQ(PffexportedItems(file, dir.Path() / "px", "Inbox"), ids.size());
}

// More than 1021 data blocks: a two-level data tree (XXBLOCK).
// A later session takes over the contents table an earlier one wrote in
// place: changing one row writes a few blocks, not the whole table.
TEST(PstWriter, LaterSessionChangesALargeTableInPlace) {
    TTempDir dir;
    const fs::path file = dir.Path() / "sessions.pst";
    TNid folder = 0;
    const std::vector<TNid> ids = FillInbox(file, 3000, SampleContact, folder);
    const auto sizeBefore = fs::file_size(file);
    auto writesOfOneChange = [&](TNid changed, TNid deleted) {
        auto store = TPstStore::OpenForWrite(file.string());
        store->SetSync(false);
        const std::uint64_t before = TNdbWriter::WritesForTest();
        store->SetProps(changed, {{kPidSubject, PropText(u"changed in a later session")}});
        if (deleted) store->DeleteMessage(deleted);
        store->CreateMessage(folder, SampleContact(9999));
        store->SaveChanges();
        return TNdbWriter::WritesForTest() - before;
    };
    // About 45 writes (the two messages, the touched row blocks and heap
    // pages, trees, maps, header) and some 20 that zero what they replace;
    // writing the table whole takes over 110 and zeroes as many.
    EXPECT_LT(writesOfOneChange(ids[1500], 0), 80u);
    EXPECT_LT(writesOfOneChange(ids[10], ids[2999]), 80u);
    EXPECT_LT(fs::file_size(file), sizeBefore + 256 * 1024);

    auto pst = TPstFile::Open(file.string());
    auto table = pst->OpenFolder(folder).ContentsTable();
    ASSERT_EQ(table->RowCount(), 3001u);
    for (TNid nid : {ids[1500], ids[10]}) {
        const auto row = table->FindRow(nid);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(table->Cell(*row, kPidSubject)->AsUtf8(), "changed in a later session");
    }
    EXPECT_FALSE(table->FindRow(ids[2999]).has_value());
    EXPECT_EQ(OrphanBlocks(*pst), 0u);
    ExpectOpensInOtherReaders(file);
}

// Each later session takes the large table over without reading its rows
// and reads only those a change needs: the last row, the first (the last
// moves into its place), rows across a block boundary, a whole emptied
// block, read flags turned on and off. After every session the table, the
// counts and the row versions must still agree with the messages.
TEST(PstWriter, LaterSessionsChangeRowsAnywhereInALargeTable) {
    TTempDir dir;
    const fs::path file = dir.Path() / "later.pst";
    TNid folder = 0;
    std::vector<TNid> ids = FillInbox(
        file, 400,
        [](int i) {
            TPropMap p = SampleContact(i);
            p[0x0E07] = PropLong(i % 2);  // every other one read
            return p;
        },
        folder);
    struct TSession {
        const char* What;
        bool WritesRows;
        std::function<void(TPstStore&, std::vector<TNid>&)> Edit;
    };
    auto erase = [](TPstStore& store, std::vector<TNid>& ids, std::size_t at) {
        store.DeleteMessage(ids[at]);
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const TSession sessions[] = {
        {"delete the last row", false, [&](auto& s, auto& ids) { erase(s, ids, ids.size() - 1); }},
        {"delete the first row", false, [&](auto& s, auto& ids) { erase(s, ids, 0); }},
        {"change a row and mark it read", true,
         [](auto& s, auto& ids) {
             s.SetProps(ids[200], {{kPidSubject, PropText(u"changed")}, {0x0E07, PropLong(1)}});
         }},
        {"mark a read row unread", true,
         [](auto& s, auto& ids) {
             s.SetProps(ids[1], {{0x0E07, PropLong(0)}});
         }},
        {"add rows past a block boundary", true,
         [&](auto& s, auto& ids) {
             for (int i = 0; i < 150; ++i) ids.push_back(s.CreateMessage(folder, SampleContact(i)));
         }},
        {"delete rows until a block empties", false,
         [&](auto& s, auto& ids) {
             for (int i = 0; i < 160; ++i) erase(s, ids, (i * 7) % ids.size());
         }},
        {"change a row twice and delete another", true,
         [&](auto& s, auto& ids) {
             s.SetProps(ids[5], {{0x0E07, PropLong(0)}});
             s.SetProps(ids[5], {{0x0E07, PropLong(1)}});
             erase(s, ids, 6);
         }},
    };
    std::int32_t lastVersion = 0;
    for (const TSession& session : sessions) {
        SCOPED_TRACE(session.What);
        {
            auto store = TPstStore::OpenForWrite(file.string());
            store->SetSync(false);
            session.Edit(*store, ids);
            store->SaveChanges();
            const std::vector<TNid> listed = store->Messages(folder);
            EXPECT_EQ(std::set<TNid>(listed.begin(), listed.end()),
                      std::set<TNid>(ids.begin(), ids.end()));
        }
        const std::int32_t newest = ExpectTableMatchesMessages(file, folder, ids);
        // A row written in this session has a version above every earlier one.
        if (session.WritesRows)
            EXPECT_GT(newest, lastVersion);
        else
            EXPECT_GE(newest, lastVersion);
        lastVersion = newest;
    }
    ExpectOpensInOtherReaders(file);
}

// A later session takes the unread count and the row versions of a large
// table from its folder when the folder's counts agree with the table; a
// folder whose counts were lost or do not match the table (another program
// wrote it) makes it read the rows instead. Either way the counts written
// after a change agree with the messages and new rows have newer versions.
TEST(PstWriter, LaterSessionTrustsFolderCountsOnlyWhenTheyMatchTheTable) {
    const struct {
        const char* What;
        std::function<void(TPropMap&)> Edit;
    } cases[] = {
        {"counts as written", [](TPropMap&) {}},
        {"no counts", [](TPropMap& p) { p.erase(0x3602), p.erase(0x3603); }},
        {"content count off by one",
         [](TPropMap& p) { p[0x3602] = PropLong(399), p[0x3603] = PropLong(7); }},
        {"unread count above the content count", [](TPropMap& p) { p[0x3603] = PropLong(401); }},
        {"counts of another type",
         [](TPropMap& p) { p[0x3602] = PropText(u"400"), p[0x3603] = PropLong(7); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTempDir dir;
        const fs::path file = dir.Path() / "counts.pst";
        TNid folder = 0;
        std::vector<TNid> ids = FillInbox(
            file, 400,
            [](int i) {
                TPropMap p = SampleContact(i);
                p[0x0E07] = PropLong(i % 3 == 0);  // a third read
                return p;
            },
            folder);
        const std::int32_t before = ExpectTableMatchesMessages(file, folder, ids);
        {
            // The folder's properties changed behind the store's back.
            auto ndb = TNdbWriter::Open(file.string());
            ndb->SetSync(false);
            const TNodeEntry node = *ndb->FindNode(folder);
            TPropMap props = ReadPropContextW(*ndb, node.BidData, ndb->ReadSubnodes(node.BidSub));
            c.Edit(props);
            std::uint32_t next = 1;
            TBuiltNode built = BuildPropContext(*ndb, props, next);
            TNodeEntry entry = node;
            entry.BidData = ndb->WriteDataBlocks(built.Pages);
            entry.BidSub = ndb->WriteSubnodes(built.Subnodes);
            ndb->Release(node.BidData);
            ndb->Release(node.BidSub);
            ndb->PutNode(entry);
            ndb->Commit();
        }
        {
            auto store = TPstStore::OpenForWrite(file.string());
            store->SetSync(false);
            store->SetProps(ids[3], {{0x0E07, PropLong(0)}});  // read turned unread
            ids.push_back(store->CreateMessage(folder, SampleContact(1000)));
            store->SaveChanges();
        }
        EXPECT_GT(ExpectTableMatchesMessages(file, folder, ids), before);
    }
}

// A contents table read again after a change takes the blocks the change
// left alone from the table as read before it: row for row it must read as
// a table read anew, after changes in the middle, at the start (the last
// row moves there), past a block boundary, and after a commit.
TEST(PstWriter, TableReadAgainAfterAChangeReadsAsReadAnew) {
    TTempDir dir;
    const fs::path file = dir.Path() / "reread.pst";
    TNid folder = 0;
    std::vector<TNid> ids = FillInbox(file, 400, SampleContact, folder);
    auto store = TPstStore::OpenForWrite(file.string());
    store->SetSync(false);
    const TNid tableNid = SiblingNid(folder, ntContentsTable);
    struct TChange {
        const char* What;
        std::function<void()> Edit;
    };
    const TChange changes[] = {
        {"change a row in the middle",
         [&] {
             store->SetProps(ids[200], {{kPidSubject, PropText(u"changed")}});
         }},
        {"delete the first row",
         [&] {
             store->DeleteMessage(ids[0]);
             ids.erase(ids.begin());
         }},
        {"add rows past a block boundary",
         [&] {
             for (int i = 0; i < 150; ++i)
                 ids.push_back(store->CreateMessage(folder, SampleContact(1000 + i)));
         }},
        {"commit, then change the last row",
         [&] {
             store->SaveChanges();
             store->SetProps(ids.back(), {{kPidSubject, PropText(u"last")}});
         }},
    };
    store->Flush();
    auto before = std::make_unique<TTableContext>(store->Ndb(), store->Ndb().GetNode(tableNid));
    for (const TChange& change : changes) {
        SCOPED_TRACE(change.What);
        change.Edit();
        store->Flush();
        const TNodeEntry node = store->Ndb().GetNode(tableNid);
        auto again = std::make_unique<TTableContext>(store->Ndb(), node, before.get());
        const TTableContext anew(store->Ndb(), node);
        ASSERT_EQ(again->RowCount(), ids.size());
        ASSERT_EQ(anew.RowCount(), ids.size());
        for (std::size_t row = 0; row < anew.RowCount(); ++row) {
            const TPropMap a = again->Row(row), b = anew.Row(row);
            ASSERT_EQ(a.size(), b.size()) << "row " << row;
            for (const auto& [id, value] : b) {
                ASSERT_TRUE(a.count(id)) << "row " << row << ", property " << id;
                EXPECT_EQ(a.at(id).Type, value.Type);
                EXPECT_EQ(a.at(id).Data, value.Data) << "row " << row << ", property " << id;
            }
        }
        before = std::move(again);
    }
}

// Contents tables carry the private flag (a named property) as a column
// once the store has mapped its name, with a cell wherever the message has
// the flag. A large table that lacks the column (written before the name
// was mapped) gets it, filled from its messages, when a message with the
// flag is saved into it, and is changed in place again from then on.
TEST(PstWriter, ContentsTablesCarryTheNamedPrivateFlag) {
    TTempDir dir;
    const fs::path file = dir.Path() / "named.pst";
    auto store = TPstStore::Create(file.string(), u"Named");
    store->SetSync(false);
    // The id the name will get; the messages below carry it before the name
    // is mapped, as in a file whose table an older writer made.
    const std::uint16_t privateId = *store->NamedPropId(kPsetidCommon, 0x8506, true);
    store->DiscardChanges();
    const std::uint32_t privateTag = std::uint32_t{privateId} << 16 | ptBoolean;
    // Every third note is private, every third not, every third has no
    // flag; a few carry it as a number (no cell: the column is boolean).
    auto note = [&](int i) {
        TPropMap p = Note("Note " + std::to_string(i), "Text");
        if (i % 3 < 2) p[privateId] = PropBool(i % 3 == 0);
        if (i % 50 == 49) p[privateId] = PropLong(1);
        return p;
    };
    const TNid notes = *store->DefaultFolder(dfNotes);
    std::vector<TNid> ids;
    for (int i = 0; i < 200; ++i) ids.push_back(store->CreateMessage(notes, note(i)));
    store->SaveChanges();
    store.reset();

    auto columnsOf = [&](TNid folder) {
        std::vector<std::uint32_t> tags;
        auto pst = TPstFile::Open(file.string());
        const auto table = pst->OpenFolder(folder).ContentsTable();
        for (const TColumn& c : table->Columns()) tags.push_back(c.Tag);
        return tags;
    };
    auto hasPrivateColumn = [&](TNid folder) {
        const auto tags = columnsOf(folder);
        return std::find(tags.begin(), tags.end(), privateTag) != tags.end();
    };
    // Each row's private cell against its message.
    auto expectCellsMatch = [&](TNid folder, const std::vector<TNid>& expected) {
        ExpectTableMatchesMessages(file, folder, expected);
        auto pst = TPstFile::Open(file.string());
        auto table = pst->OpenFolder(folder).ContentsTable();
        for (std::size_t r = 0; r < table->RowCount(); ++r) {
            const TPropMap message = pst->OpenMessage(table->RowId(r)).Props();
            const auto flag = message.find(privateId);
            const auto cell = table->Cell(r, privateId);
            SCOPED_TRACE(r);
            if (flag == message.end() || flag->second.Type != ptBoolean)
                EXPECT_FALSE(cell.has_value());
            else
                EXPECT_TRUE(cell && cell->Type == ptBoolean && cell->Data == flag->second.Data);
        }
    };
    EXPECT_FALSE(hasPrivateColumn(notes));

    const auto writesOf = [&](const std::function<void(TPstStore&)>& edit) {
        auto later = TPstStore::OpenForWrite(file.string());
        later->SetSync(false);
        const std::uint64_t before = TNdbWriter::WritesForTest();
        edit(*later);
        later->SaveChanges();
        return TNdbWriter::WritesForTest() - before;
    };
    // Mapped, but what is saved has no flag: the large table stays as it is.
    writesOf([&](TPstStore& s) {
        EXPECT_EQ(s.NamedPropId(kPsetidCommon, 0x8506, true).value_or(0), privateId);
        s.SetProps(ids[2], {{kPidSubject, PropText(u"no flag")}});
    });
    EXPECT_FALSE(hasPrivateColumn(notes));
    // A saved flag gives it the column, and every row its cell.
    writesOf([&](TPstStore& s) { ids.push_back(s.CreateMessage(notes, note(300))); });
    EXPECT_TRUE(hasPrivateColumn(notes));
    expectCellsMatch(notes, ids);
    // In place again: a change writes a few blocks, not the table.
    EXPECT_LT(writesOf([&](TPstStore& s) {
                  s.SetProps(ids[3], {{privateId, PropBool(true)}});
                  s.DeleteProps(ids[6], {privateId});
              }),
              80u);
    expectCellsMatch(notes, ids);

    // A folder made once the name is mapped has the column from its first
    // note on, small (written whole) and large (in place, and taken over by
    // a later session with its column).
    TNid projects = 0;
    std::vector<TNid> projectIds;
    writesOf([&](TPstStore& s) {
        projects = s.CreateFolder(s.IpmSubtree(), u"Projects", u"IPF.StickyNote");
        projectIds.push_back(s.CreateMessage(projects, note(2)));  // no flag
    });
    EXPECT_TRUE(hasPrivateColumn(projects));
    writesOf([&](TPstStore& s) {
        for (int i = 0; i < 100; ++i) projectIds.push_back(s.CreateMessage(projects, note(i)));
    });
    EXPECT_LT(writesOf([&](TPstStore& s) {
                  s.SetProps(projectIds[7], {{privateId, PropBool(false)}});
              }),
              80u);
    expectCellsMatch(projects, projectIds);
    expectCellsMatch(notes, ids);

    ExpectOpensInOtherReaders(file);
    EXPECT_EQ(PffexportedItems(file, dir.Path() / "px", "Projects"), projectIds.size());
    if (!HavePstExtractor()) GTEST_SKIP() << "pst-extractor not installed: comparison skipped";
    EXPECT_EQ(Occurrences(PstExtractorDump(file), "\"messageClass\":\"IPM.StickyNote\""),
              ids.size() + projectIds.size());
}

TEST(PstWriter, VeryLargeAttachmentUsesTwoLevelDataTree) {
    TTempDir dir;
    const fs::path file = dir.Path() / "xx.pst";
    TBytes data(9 * 1024 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    TNid message = 0;
    {
        auto store = TPstStore::Create(file.string(), u"Large value");
        store->SetSync(false);
        message = store->CreateMessage(*store->DefaultFolder(dfInbox), SampleContact(1));
        store->AddAttachment(
            message, {{0x3704, PropText(u"big.bin")}, {0x3707, PropText(u"big.bin")}}, data);
        store->SaveChanges();
    }
    auto pst = TPstFile::Open(file.string());
    TMessage m = pst->OpenMessage(message);
    ASSERT_EQ(m.AttachmentNids().size(), 1u);
    const TAttachment a = m.OpenAttachment(m.AttachmentNids()[0]);
    EXPECT_EQ(a.Props().at(kPidAttachDataObject).Data, data);
    // The value's subnode starts with an XXBLOCK (level 2).
    const TSubnodeMap messageSubs = pst->Ndb().ReadSubnodes(pst->Ndb().GetNode(message).BidSub);
    const TSubnodeMap attachSubs =
        pst->Ndb().ReadSubnodes(messageSubs.at(m.AttachmentNids()[0]).BidSub);
    ASSERT_EQ(attachSubs.size(), 1u);
    const TBytes root = pst->Ndb().ReadBlock(attachSubs.begin()->second.BidData);
    EXPECT_EQ(root[0], 1);
    EXPECT_EQ(root[1], 2);
    fs::create_directories(dir.Path() / "px");
    const fs::path exported = RunPffexport(file, dir.Path() / "px", "ascii");
    fs::path saved;
    for (const auto& e : fs::recursive_directory_iterator(exported))
        if (e.path().filename() == "1_big.bin") saved = e.path();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(ReadFileBytes(saved), data);
}

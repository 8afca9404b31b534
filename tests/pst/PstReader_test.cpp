// Facts about the samples that the comparison with pffexport does not
// cover: store properties, entry ids, the name map in both directions,
// password stores, recurrence exceptions, embedded messages, both block
// encodings.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "PstTestUtil.h"
#include "pst/PropContext.h"
#include "pst/PropIds.h"
#include "pst/PstError.h"
#include "pst/PstFile.h"
#include "pst/TextDump.h"

namespace pst::test {
namespace {

// The property set used below to look up a numeric named property. The string is parsed once at
// static initialization, and the `*` assumes the parse succeeds.
const TGuid kPsetidAppointment = *GuidFromString("{00062002-0000-0000-C000-000000000046}");

// Renders the whole folder tree as text with DumpFolders. The tests compare two files by comparing
// these strings, so equal dumps stand for equal readable content.
std::string Dump(TPstFile& file) {
    std::ostringstream out;
    DumpFolders(out, file, nullptr);
    return out.str();
}

// Every file of a pffexport export by its path below the export root.
std::map<std::string, std::string> ExportedText(const std::filesystem::path& root) {
    // Keyed by path relative to the export root, so two exports made into different roots compare
    // equal when their files match. std::map keeps the keys sorted, so the comparison does not
    // depend on directory iteration order.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // Directories are skipped; only the contents of regular files enter the map.
        if (!e.is_regular_file()) continue;
        // Binary mode reads each file byte for byte, with no line-ending translation that could
        // hide or invent differences.
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[std::filesystem::relative(e.path(), root).string()] = text.str();
    }
    return files;
}

TFolder OpenPath(TPstFile& file, const std::string& path) {
    // FindFolder gives an empty optional for an unknown path. Throwing turns that into a test
    // failure that names the path, instead of dereferencing an empty optional.
    auto nid = FindFolder(file, path);
    if (!nid) throw std::runtime_error("no folder " + path);
    return file.OpenFolder(*nid);
}

TEST(PstReader, RefusesTheFileWithTheWrongHeaderChecksum) {
    try {
        // Open must throw here; reaching the next line means the file with the bad header was
        // accepted.
        TPstFile::Open(Sample(kBadChecksumSample).string());
        FAIL() << "opened";
    } catch (const EPstError& e) {
        // The message must name the header checksum, so the refusal is traced to that check rather
        // than to any other open error.
        EXPECT_NE(std::string(e.what()).find("header checksum"), std::string::npos) << e.what();
    }
}

TEST(PstReader, StoreRecordKeyNameAndSpecialFoldersByEntryId) {
    auto file = TPstFile::Open(Sample("pstsdk_sample1.pst").string());
    EXPECT_EQ(file->DisplayName(), u"sample1");
    EXPECT_TRUE(file->Header().IsUnicode());
    EXPECT_EQ(file->Header().CryptMethod, cmPermute);

    // Each special folder id is optional; ASSERT stops the test before an empty one is
    // dereferenced.
    auto subtree = file->IpmSubtreeNid();
    ASSERT_TRUE(subtree);
    EXPECT_EQ(file->OpenFolder(*subtree).DisplayName(), u"Top of Outlook data file");
    auto wastebasket = file->WastebasketNid();
    ASSERT_TRUE(wastebasket);
    EXPECT_EQ(file->OpenFolder(*wastebasket).DisplayName(), u"Deleted Items");
    ASSERT_TRUE(file->FinderNid());
    EXPECT_EQ(file->OpenFolder(*file->FinderNid()).DisplayName(), u"Search Root");

    // An entry id is 4 flag bytes, the record key and the NID.
    const TBytes id = file->EntryIdOf(*subtree).Bytes();
    // The 24 bytes are 4 flag bytes, the 16-byte record key and a 4-byte NID.
    ASSERT_EQ(id.size(), 24u);
    EXPECT_EQ(std::vector<std::uint8_t>(id.begin(), id.begin() + 4),
              std::vector<std::uint8_t>(4, 0));
    const TGuid key = file->RecordKey();
    EXPECT_TRUE(std::equal(key.begin(), key.end(), id.begin() + 4));
    // Round trip: the entry id built for the subtree maps back to the same NID.
    EXPECT_EQ(file->NidOfEntryId(id), subtree);
    TBytes foreign = id;
    // Flipping one bit of the record key makes the id belong to another store. NidOfEntryId must
    // then refuse it rather than take the NID from the last four bytes.
    foreign[4] ^= 1;
    EXPECT_FALSE(file->NidOfEntryId(foreign));
}

TEST(PstReader, NameMapWorksInBothDirections) {
    auto file = TPstFile::Open(Sample("pstsdk_sample1.pst").string());
    const TNameMap& names = file->NameMap();
    auto keywords = names.IdOf(kPsPublicStrings, u"Keywords");
    ASSERT_TRUE(keywords);
    // Named properties get ids from 0x8000 upward.
    EXPECT_GE(*keywords, 0x8000);
    auto back = names.NameOf(*keywords);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->IsString);
    EXPECT_EQ(back->Guid, kPsPublicStrings);
    EXPECT_EQ(back->Name, u"Keywords");
    // Text() writes the GUID in braces, a slash, then the string name in quotes.
    EXPECT_EQ(back->Text(), "{00020329-0000-0000-C000-000000000046}/\"Keywords\"");

    // The categories of the one message, a multi-valued Unicode property.
    TFolder folder = OpenPath(*file, "Top of Outlook data file/Sample1");
    const auto messages = folder.MessageNids();
    ASSERT_EQ(messages.size(), 1u);
    TMessage message = file->OpenMessage(messages[0]);
    // The value is looked up by the id the name map gave, not by a fixed number, since named ids
    // differ from store to store.
    auto categories = message.Props().find(*keywords);
    ASSERT_NE(categories, message.Props().end());
    EXPECT_EQ(FormatValue(categories->second), "[\"Green Category\", \"Blue Category\"]");
}

TEST(PstReader, RecurringAppointmentWithExceptions) {
    auto file = TPstFile::Open(Sample("java-libpst_dist-list.pst").string());
    // A lookup by numeric name (a LID) rather than a string name.
    auto recurId = file->NameMap().IdOf(kPsetidAppointment, 0x8216);
    ASSERT_TRUE(recurId);
    // The reverse lookup returns the same LID, so both directions agree for numeric names too.
    EXPECT_EQ(file->NameMap().NameOf(*recurId)->Lid, 0x8216u);

    TFolder calendar = OpenPath(*file, "Top of Personal Folders/Calendar");
    const auto items = calendar.MessageNids();
    ASSERT_EQ(items.size(), 1u);
    TMessage appointment = file->OpenMessage(items[0]);
    EXPECT_EQ(appointment.MessageClass(), "IPM.Appointment");
    const TPropValue& blob = appointment.Props().at(*recurId);
    // At least 4 bytes, so the GetU32 at offset 0 stays in range.
    ASSERT_GE(blob.Data.size(), 4u);
    // Read little-endian, two 16-bit 0x3004 values give the 32-bit 0x30043004.
    EXPECT_EQ(GetU32(blob.Data, 0, "test"), 0x30043004u);  // reader and writer version

    // Each exception is an embedded message in an attachment.
    const auto attachments = appointment.AttachmentNids();
    ASSERT_EQ(attachments.size(), 2u);
    std::vector<std::string> bodies;
    for (TNid nid : attachments) {
        TAttachment attachment = appointment.OpenAttachment(nid);
        ASSERT_TRUE(attachment.IsEmbeddedMessage());
        TMessage exception = appointment.OpenEmbeddedMessage(attachment);
        EXPECT_EQ(exception.MessageClass(), "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}");
        bodies.push_back(exception.Props().at(0x1000).AsUtf8());
    }
    // Sorting makes the comparison independent of the order in which the attachments are listed.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{"This is the appointment at 9\r\n",
                                                "This is the one at 10\r\n"}));
}

TEST(PstReader, EmbeddedMessageAndRecipients) {
    auto file = TPstFile::Open(Sample("pstsdk_submessage.pst").string());
    TFolder folder = OpenPath(*file, "Top of Outlook data file/submessage");
    const auto messages = folder.MessageNids();
    ASSERT_EQ(messages.size(), 1u);
    TMessage message = file->OpenMessage(messages[0]);
    int embedded = 0;
    for (TNid nid : message.AttachmentNids()) {
        TAttachment attachment = message.OpenAttachment(nid);
        // Only embedded-message attachments are opened and counted; the others are skipped.
        if (!attachment.IsEmbeddedMessage()) continue;
        ++embedded;
        TMessage inner = message.OpenEmbeddedMessage(attachment);
        EXPECT_FALSE(inner.MessageClass().empty());
        EXPECT_TRUE(inner.Props().count(kPidSubject));
    }
    EXPECT_EQ(embedded, 1);
    EXPECT_FALSE(message.Recipients().empty());
}

TEST(PstReader, PasswordStoresAndAnsiFilesRead) {
    struct TCase {
        const char* Sample;
        bool Unicode;
        bool Password;
        const char* Folder;
        std::size_t Items;
    };
    // Unicode and ANSI files, with and without a password CRC. Items is checked both against the
    // messages listed and against the folder's stored content count.
    const TCase cases[] = {
        {"java-libpst_passworded.pst", true, true, "Top of Personal Folders/Contacts", 2},
        {"aspose_passwordprotectedPST.pst", true, true, "Top of Personal Folders/Inbox", 4},
        {"go-pst_32-bit.pst", false, false, "Top of Personal Folders/Calendar", 1},
        {"pstsdk_test_ansi.pst", false, true, "Top of Personal Folders/Folder", 1},
        {"aspose_PersonalStorageFile1.pst", true, false, "Top of Personal Folders/myInbox", 72},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Sample);
        auto file = TPstFile::Open(Sample(c.Sample).string());
        EXPECT_EQ(file->Header().IsUnicode(), c.Unicode);
        // A nonzero password CRC marks a protected store. It must still open and read here, with
        // no password given.
        EXPECT_EQ(file->PasswordCrc() != 0, c.Password);
        TFolder folder = OpenPath(*file, c.Folder);
        EXPECT_EQ(folder.MessageNids().size(), c.Items);
        // The folder's stored content count must agree with the number of messages actually
        // listed.
        EXPECT_EQ(folder.Props().at(kPidContentCount).AsInt32(),
                  static_cast<std::int32_t>(c.Items));
    }
}

// Every external block encoded by the cyclic method: the file reads as
// before, in libpff as well. Ids that carry the reserved bit (Outlook writes
// some) still key the decoding without it, as they look blocks up without
// it; libpff 20180714 keys on the id as written and cannot read that copy.
TEST(PstReader, CyclicEncodingReadsLikePermute) {
    // One Unicode and one ANSI sample, as the cases of the password test record.
    for (const char* name : {"java-libpst_dist-list.pst", "go-pst_32-bit.pst"}) {
        SCOPED_TRACE(name);
        auto original = TPstFile::Open(Sample(name).string());
        // The reference text, taken from the sample in its own encoding.
        const std::string expected = Dump(*original);
        for (bool markIds : {false, true}) {
            SCOPED_TRACE(markIds ? "ids with the reserved bit" : "plain ids");
            // markIds sets the reserved bit on the block ids of the copy.
            std::vector<std::uint8_t> bytes = CyclicCopy(name, markIds);
            // Our reader is fed the bytes from memory; a file is written only for pffexport.
            TPstFile cyclic(std::make_unique<TMemorySource>(bytes));
            EXPECT_EQ(cyclic.Header().CryptMethod, cmCyclic);
            EXPECT_EQ(Dump(cyclic), expected);
            // The libpff comparison runs only for plain ids and only when pffexport is installed,
            // because libpff cannot read the marked copy.
            if (markIds || !HavePffexport()) continue;
            TTempDir dir;
            WriteFileBytes(dir.Path() / name, bytes);
            // Separate output roots, since both exports come from files of the same name.
            std::filesystem::create_directories(dir.Path() / "cyclic");
            std::filesystem::create_directories(dir.Path() / "permute");
            EXPECT_EQ(
                ExportedText(
                    RunPffexport(dir.Path() / name, dir.Path() / "cyclic", "windows-1252")),
                ExportedText(RunPffexport(Sample(name), dir.Path() / "permute", "windows-1252")));
        }
    }
}

TEST(PstReader, RowIndexFindsEveryRow) {
    std::size_t checked = 0;
    for (const std::string& name : GoodSamples()) {
        SCOPED_TRACE(name);
        auto file = TPstFile::Open(Sample(name).string());
        for (const TFolderPath& f : ListFolders(*file)) {
            TFolder folder = file->OpenFolder(f.Nid);
            // Any of the three tables may be absent; null entries are skipped.
            std::unique_ptr<TTableContext> tables[] = {
                folder.HierarchyTable(), folder.ContentsTable(), folder.AssocContentsTable()};
            for (const auto& table : tables) {
                if (!table) continue;
                // FindRow must invert RowId for every row: the id at row i looks up i.
                for (std::size_t i = 0; i < table->RowCount(); ++i, ++checked)
                    EXPECT_EQ(table->FindRow(table->RowId(i)), i);
                // An id assumed absent from every sample must find no row.
                EXPECT_FALSE(table->FindRow(0xFFFFFFF0u));
            }
        }
    }
    // Guards against the loops passing vacuously when no table had any rows.
    EXPECT_GT(checked, 300u);
}

// A read of some properties gives exactly those of the whole read, values
// in subnodes (long bodies) and in the heap alike.
TEST(PstReader, PropContextReadsTheWantedPropertiesAsAWholeRead) {
    constexpr std::uint16_t kBody = 0x1000;
    // Flattens each property to id → (type, bytes), so equality compares only type and data.
    auto flat = [](const TPropMap& props) {
        std::map<std::uint16_t, std::pair<std::uint16_t, TBytes>> values;
        for (const auto& [id, value] : props) values[id] = {value.Type, value.Data};
        return values;
    };
    std::size_t checked = 0, inSubnodes = 0;
    for (const std::string& name : GoodSamples()) {
        SCOPED_TRACE(name);
        auto file = TPstFile::Open(Sample(name).string());
        for (const TFolderPath& f : ListFolders(*file)) {
            for (TNid nid : file->OpenFolder(f.Nid).MessageNids()) {
                auto node = file->Nodes().FindNode(nid);
                // A listed message that has no node entry is skipped.
                if (!node) continue;
                // The whole read includes the subnodes, so the reference holds values stored
                // outside the heap as well.
                const TPropMap all =
                    ReadPropContext(file->Nodes(), *node, file->Nodes().ReadSubnodes(node->BidSub));
                // Two selections: a few specific ids including the body, and every odd id, which
                // scatters the choice across the whole property set.
                for (const auto& wanted : std::vector<std::function<bool(std::uint16_t)>>{
                         [](std::uint16_t id) { return id == kBody || id == 0x001A; },
                         [](std::uint16_t id) { return id % 2 == 1; }}) {
                    TPropMap expected;
                    for (const auto& [id, value] : all)
                        if (wanted(id)) expected[id] = value;
                    // The partial read must equal the filtered whole read exactly: nothing extra
                    // and nothing missing.
                    EXPECT_EQ(flat(ReadWantedProps(file->Nodes(), *node, wanted)), flat(expected));
                }
                // A body over 3580 bytes counts as one read from a subnode. The check below needs
                // at least one such body, so that path is exercised.
                inSubnodes += all.count(kBody) && all.at(kBody).Data.size() > 3580;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100u);
    EXPECT_GT(inSubnodes, 0u);
}

TEST(PstReader, EveryGoodSampleDumpsCompletely) {
    const auto samples = GoodSamples();
    // The sample count is pinned, so a sample dropped from the list fails here.
    ASSERT_EQ(samples.size(), 18u);
    for (const std::string& name : samples) {
        SCOPED_TRACE(name);
        auto file = TPstFile::Open(Sample(name).string());
        const std::string text = Dump(*file);
        // Every dump must contain this exact folder line; an empty dump, or one that lacks the
        // line, fails.
        EXPECT_NE(text.find("folder \"\" 0x122"), std::string::npos);
        // A second read gives the same text: the form is stable.
        auto again = TPstFile::Open(Sample(name).string());
        // A second, independent open must produce identical text.
        EXPECT_EQ(Dump(*again), text);
    }
}

}  // namespace
}  // namespace pst::test

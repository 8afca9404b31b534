// Damaged files: every fault must end in an EPstError that names what was
// wrong, never a crash, a hang or another exception.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <sstream>

#include "PstTestUtil.h"
#include "pst/Crc.h"
#include "pst/PstError.h"
#include "pst/PstFile.h"
#include "pst/TextDump.h"

namespace pst::test {
namespace {

using TFileBytes = std::vector<std::uint8_t>;

void ReadAll(const TFileBytes& bytes) {
    TPstFile file(std::make_unique<TMemorySource>(bytes));
    file.StoreProps();
    std::ostringstream out;
    DumpFolders(out, file, nullptr);
}

// The error of reading everything, or nothing when it all read.
std::optional<EPstError> FailureOf(const TFileBytes& bytes) {
    try {
        ReadAll(bytes);
    } catch (const EPstError& e) {
        return e;
    }
    return std::nullopt;
}

// The error text of reading everything, or "" when it all read.
std::string ErrorOf(const TFileBytes& bytes) {
    const auto failure = FailureOf(bytes);
    return failure ? failure->what() : "";
}

void PutU32(TFileBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(TFileBytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Unicode page: 496 data bytes, trailer ptype, ptypeRepeat, wSig, dwCRC, bid.
void FixPageCrc(TFileBytes& b, std::size_t ib) {
    PutU32(b, ib + 500, ComputeCrc(TByteSpan(b).subspan(ib, 496)));
}

void FixBlockCrc(TFileBytes& b, const TBlockEntry& block) {
    const std::size_t trailer = block.Ref.Ib + ((block.Size + 16 + 63) & ~std::size_t{63}) - 16;
    PutU32(b, trailer + 4, ComputeCrc(TByteSpan(b).subspan(block.Ref.Ib, block.Size)));
}

// The file offset of the block B-tree leaf entry for bid (Unicode layout:
// entries of cbEnt bytes, cEnt at 488, cbEnt at 490, cLevel at 491).
std::size_t BlockEntryOffset(const TFileBytes& b, std::uint64_t rootIb, std::uint64_t bid) {
    std::size_t page = rootIb;
    for (;;) {
        const std::size_t count = b[page + 488], size = b[page + 490], level = b[page + 491];
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = page + i * size;
            const std::uint64_t key = GetU64(b, e, "test") & ~std::uint64_t{1};
            if (level == 0 && key == bid) return e;
            if (level > 0 && key <= bid)
                chosen = static_cast<std::size_t>(GetU64(b, e + 16, "test"));
        }
        if (level == 0 || chosen == 0) throw std::runtime_error("block not found");
        page = chosen;
    }
}

class PstCorruption : public testing::Test {
protected:
    void SetUp() override {
        FBytes = ReadFileBytes(Sample("pstsdk_sample1.pst"));
        TPstFile file(std::make_unique<TMemorySource>(FBytes));
        FHeader = file.Header();
        const TNodeEntry store = file.Ndb().GetNode(kNidMessageStore);
        FStoreBlock = *file.Ndb().FindBlock(store.BidData);
        ASSERT_EQ(ErrorOf(FBytes), "");
    }
    void ExpectError(const TFileBytes& bytes, const std::string& part) {
        const std::string error = ErrorOf(bytes);
        EXPECT_NE(error.find(part), std::string::npos) << "error was: \"" << error << "\"";
    }

    TFileBytes FBytes;
    THeader FHeader;
    TBlockEntry FStoreBlock;
};

TEST_F(PstCorruption, TruncatedFile) {
    for (std::size_t size :
         {std::size_t{100}, std::size_t{600}, FBytes.size() / 2, FBytes.size() - 1}) {
        SCOPED_TRACE(size);
        TFileBytes cut(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(size));
        const auto failure = FailureOf(cut);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->Fault(), pfDamaged);
        const std::string error = failure->what();
        EXPECT_TRUE(error.find("truncated") != std::string::npos ||
                    error.find("shorter than a header") != std::string::npos)
            << error;
    }
}

// A file without the signature is another kind of file, not a damaged one.
TEST_F(PstCorruption, OtherFilesAreNoPersonalFoldersFiles) {
    const std::string text = "Dear Sir, this is a letter and no mail store.\n";
    TFileBytes offline = FBytes;
    offline[8] = 'S';  // client magic "SO" instead of "SM"
    offline[9] = 'O';
    const std::pair<const char*, TFileBytes> cases[] = {
        {"empty", {}},
        {"three bytes of the signature", TFileBytes(FBytes.begin(), FBytes.begin() + 3)},
        {"text", TFileBytes(text.begin(), text.end())},
        {"another client", offline},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto failure = FailureOf(bytes);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->Fault(), pfNotPst) << failure->what();
    }
}

TEST_F(PstCorruption, WrongChecksums) {
    TFileBytes header = FBytes;
    header[200] ^= 0x10;  // inside the area of the partial CRC
    ExpectError(header, "partial header checksum");

    TFileBytes full = FBytes;
    full[520] ^= 0x10;  // bidNextB: covered by the full CRC only
    ExpectError(full, "full header checksum");

    TFileBytes block = FBytes;
    block[FStoreBlock.Ref.Ib + 10] ^= 0x01;
    ExpectError(block, "checksum is wrong");

    TFileBytes page = FBytes;
    page[FHeader.NodeBTree.Ib + 3] ^= 0x01;
    ExpectError(page, "node B-tree: page");
}

TEST_F(PstCorruption, CycleInTheNodeBTree) {
    // The root claims to be an index page whose first child is itself.
    TFileBytes bytes = FBytes;
    const std::size_t root = FHeader.NodeBTree.Ib;
    bytes[root + 491] = 1;
    PutU64(bytes, root, 0);
    PutU64(bytes, root + 8, FHeader.NodeBTree.Bid);
    PutU64(bytes, root + 16, FHeader.NodeBTree.Ib);
    FixPageCrc(bytes, root);
    ExpectError(bytes, "cycle");
}

TEST_F(PstCorruption, SizeOrOffsetPastTheEnd) {
    const std::size_t entry = BlockEntryOffset(FBytes, FHeader.BlockBTree.Ib, FStoreBlock.Ref.Bid);
    const std::size_t page = entry - (entry - FHeader.BlockBTree.Ib) % 512;

    TFileBytes offset = FBytes;
    PutU64(offset, entry + 8, FBytes.size() + 4096);
    FixPageCrc(offset, page);
    ExpectError(offset, "past the end of the file");

    TFileBytes size = FBytes;
    size[entry + 16] = 0xFF;  // cb = 0x..FF: more than a block holds, or beyond the trailer
    size[entry + 17] = 0xFF;
    FixPageCrc(size, page);
    ExpectError(size, "exceeds the largest block");
}

TEST_F(PstCorruption, UnknownPropertyType) {
    // The store's display name record: key 0x3001, type 0x001F.
    TFileBytes bytes = FBytes;
    std::span<std::uint8_t> data(bytes.data() + FStoreBlock.Ref.Ib, FStoreBlock.Size);
    DecodeBlock(data, FHeader.CryptMethod, 0);
    const std::uint8_t record[] = {0x01, 0x30, 0x1F, 0x00};
    auto it = std::search(data.begin(), data.end(), std::begin(record), std::end(record));
    ASSERT_NE(it, data.end());
    it[2] = 0x33;
    EncodeBlock(data, FHeader.CryptMethod, 0);
    FixBlockCrc(bytes, FStoreBlock);
    ExpectError(bytes, "property 0x3001 has unknown type 0x33");
}

// Random byte changes in the B-tree pages and the first blocks: whatever
// happens, the only failure allowed is an EPstError.
TEST_F(PstCorruption, RandomDamageEndsInAClearError) {
    std::mt19937 random(20261213);
    int errors = 0;
    for (int round = 0; round < 400; ++round) {
        TFileBytes bytes = FBytes;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < flips; ++k) {
            std::size_t at = random() % bytes.size();
            bytes[at] = static_cast<std::uint8_t>(random());
        }
        try {
            ReadAll(bytes);
        } catch (const EPstError&) {
            ++errors;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "round " << round << ": " << typeid(e).name() << ": " << e.what();
        }
    }
    EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace pst::test

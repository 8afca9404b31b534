/*
 * Test helpers that locate sample files, make scratch folders, and run the external readers
 * pffexport and pst-extractor through the shell, then parse or gather what those readers write.
 * Every command passes its paths and options through ShellQuote. CyclicCopy rewrites a
 * permute-encoded sample so that each external block is cyclic-encoded. It can also set bit 0 on
 * data BIDs in the node B-tree, and it refreshes each checksum it changes.
 */
#include "PstTestUtil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "pst/Crc.h"
#include "pst/PstFile.h"

namespace pst::test {

namespace fs = std::filesystem;

fs::path SampleDir() {
    // The environment variable overrides the build-time folder; either way, samples are read from
    // its pst subfolder.
    const char* dir = std::getenv("ORVA_TESTDATA_DIR");
    return fs::path(dir ? dir : ORVA_PST_TESTDATA_DIR) / "pst";
}

fs::path Sample(const std::string& name) {
    return SampleDir() / name;
}

std::vector<std::string> GoodSamples() {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing folder gives an empty list instead of throwing, and sorting keeps the list
    // independent of directory listing order.
    if (!fs::is_directory(SampleDir(), ec)) return names;
    for (const auto& e : fs::directory_iterator(SampleDir()))
        if (e.path().extension() == ".pst" && e.path().filename() != kBadChecksumSample)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TTempDir::TTempDir() {
    std::random_device rd;
    // Two random_device draws form the folder name; the destructor removes it with an error_code,
    // so it never throws.
    FPath = fs::temp_directory_path() /
            ("orva-pst-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(FPath);
}

TTempDir::~TTempDir() {
    std::error_code ec;
    fs::remove_all(FPath, ec);
}

static std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    // Each ' becomes '\'' (close the quote, add an escaped quote, reopen), so it's gives
    // 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool HavePffexport() {
    // command -v exits with 0 only when pffexport is found on PATH.
    return std::system("command -v pffexport >/dev/null 2>&1") == 0;
}

fs::path RunPffexport(const fs::path& file, const fs::path& dir, const std::string& codepage,
                      const std::string& mode) {
    const fs::path target = dir / "x";
    const std::string command = "pffexport -q -d -c " + ShellQuote(codepage) + " -m " +
                                ShellQuote(mode) + " -t " + ShellQuote(target.string()) + " " +
                                ShellQuote(file.string()) + " >/dev/null 2>&1";
    // pffexport writes into the target path plus .export, which is why that path is returned; any
    // non-zero status throws.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("pffexport failed on " + file.string());
    return dir / "x.export";
}

int RunQuiet(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    // system returns a wait status, so a command killed by a signal gives -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string AllText(const fs::path& dir) {
    std::string all;
    if (!fs::exists(dir)) return all;
    if (fs::is_regular_file(dir)) return ReadText(dir);
    // Files are joined in iteration order, which is not sorted, so callers can only search the
    // result.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) all += ReadText(e.path());
    return all;
}

// Reads the dump line by line. An Entry type line sets the id, and a Value type line starts that
// id's value, replacing any earlier one. Hex lines then append bytes, and a blank line ends the
// value. value points into the map, whose nodes stay put across later inserts.
TPffValues PffItemValues(const fs::path& file) {
    TPffValues out;
    std::istringstream in(ReadText(file));
    std::string line;
    std::uint32_t id = 0, type = 0;
    std::vector<std::uint8_t>* value = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("Entry type:", 0) == 0) {
            id = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("0x")), nullptr, 16));
            value = nullptr;
        } else if (line.rfind("Value type:", 0) == 0) {
            type =
                static_cast<std::uint32_t>(std::stoul(line.substr(line.find("0x")), nullptr, 16));
            out[id] = {type, {}};
            value = &out[id].second;
        } else if (value && line.rfind("0x", 0) == 0 && line.size() > 12) {
            // "0x00000000: 49 00 ..  (16 bytes in columns 12-60) then the text form"
            const std::string hex = line.substr(12, 49);
            std::istringstream tokens(hex);
            std::string t;
            // Only two-character tokens count as bytes: "0x00000000: 49 00 54 00" adds 0x49, 0x00,
            // 0x54 and 0x00.
            while (tokens >> t)
                if (t.size() == 2)
                    value->push_back(static_cast<std::uint8_t>(std::stoul(t, nullptr, 16)));
        } else if (line.empty()) {
            value = nullptr;
        }
    }
    return out;
}

static const fs::path kPstExtractor = fs::path(ORVA_PST_SOURCE_DIR) / "tools" / "pst-extractor";

bool HavePstExtractor() {
    if (fs::exists(kPstExtractor / "node_modules" / "pst-extractor")) return true;
    // Under CI, a missing install records a non-fatal test failure, but the function still returns
    // false.
    if (std::getenv("CI")) ADD_FAILURE() << "pst-extractor is not installed in " << kPstExtractor;
    return false;
}

std::string PstExtractorDump(const fs::path& file) {
    const fs::path json = file.string() + ".pst-extractor.json";
    const int status =
        std::system(("node " + ShellQuote((kPstExtractor / "dump.js").string()) + " " +
                     ShellQuote(file.string()) + " > " + ShellQuote(json.string()) + " 2>&1")
                        .c_str());
    // The output is read before the status is checked, so the error message carries what node
    // printed; the JSON file stays beside the input.
    const std::string text = ReadText(json);
    if (status != 0)
        throw std::runtime_error("pst-extractor failed on " + file.string() + ": " + text);
    return text;
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open or a failed write leaves the stream failed, and either one throws here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

void PutLe(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
           std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Page U: entries (488), cEnt, cEntMax, cbEnt, cLevel, trailer with the CRC
// at 500; A: entries (496), the same four bytes, the CRC at 508.
void MarkNodeReferences(std::vector<std::uint8_t>& bytes, const TBref& page, bool u) {
    // u picks the Unicode layout with 8-byte fields or the ANSI layout with 4-byte fields.
    const std::size_t w = u ? 8 : 4, count = bytes.at(page.Ib + (u ? 488 : 496));
    const std::size_t entrySize = bytes[page.Ib + (u ? 490 : 498)];
    const int level = bytes[page.Ib + (u ? 491 : 499)];
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = page.Ib + i * entrySize;
        // Non-leaf entries hold a child BID at w and a child offset at 2w, and the call recurses
        // into each child page.
        if (level > 0) {
            MarkNodeReferences(
                bytes,
                {GetWide(bytes, at + w, u, "child bid"), GetWide(bytes, at + 2 * w, u, "child ib")},
                u);
        } else if (const std::uint64_t bid = GetWide(bytes, at + w, u, "bidData")) {
            PutLe(bytes, at + w, bid | 1, w);
        }
    }
    // The page CRC is recomputed after its entries have changed.
    PutLe(bytes, page.Ib + (u ? 500 : 508),
          ComputeCrc(TByteSpan(bytes).subspan(page.Ib, u ? 496 : 500)), 4);
}

}  // namespace

std::vector<std::uint8_t> CyclicCopy(const std::string& sample, bool markIds) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(Sample(sample));
    TPstFile original(std::make_unique<TMemorySource>(bytes));
    const bool u = original.Header().IsUnicode();
    if (original.Header().CryptMethod != cmPermute)
        throw std::runtime_error(sample + " is not permute-encoded");
    const std::size_t trailerSize = u ? 16 : 12;
    for (const TBlockEntry& b : original.Ndb().AllBlocks()) {
        // Internal blocks are skipped, so only external blocks are decoded and re-encoded in
        // place.
        if (IsInternalBid(b.Ref.Bid)) continue;
        std::span<std::uint8_t> data(bytes.data() + b.Ref.Ib, b.Size);
        DecodeBlock(data, cmPermute, b.Ref.Bid);
        EncodeBlock(data, cmCyclic, b.Ref.Bid);
        // Uses the same rounding as the writer: a 100-byte Unicode block takes 128 bytes, with its
        // trailer at ib+112 and its CRC at ib+116.
        const std::size_t trailer =
            b.Ref.Ib + ((b.Size + trailerSize + 63) & ~std::size_t{63}) - trailerSize;
        PutLe(bytes, trailer + (u ? 4 : 8), ComputeCrc(data), 4);
    }
    if (markIds) MarkNodeReferences(bytes, original.Header().NodeBTree, u);
    // This header byte holds the encoding method. Both header CRCs are recomputed afterwards, and
    // the second exists only in Unicode files.
    bytes[u ? 513 : 461] = cmCyclic;
    PutLe(bytes, 4, ComputeCrc(TByteSpan(bytes).subspan(8, 471)), 4);
    if (u) PutLe(bytes, 524, ComputeCrc(TByteSpan(bytes).subspan(8, 516)), 4);
    return bytes;
}

}  // namespace pst::test

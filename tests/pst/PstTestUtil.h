// Helpers shared by the PST tests: sample paths, temporary folders, pffexport.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pst::test {

std::filesystem::path SampleDir();
std::filesystem::path Sample(const std::string& name);
// Every sample except the one with the wrong header checksum.
std::vector<std::string> GoodSamples();
inline const std::string kBadChecksumSample =
    "aspose_AddingBulkMessagesWithImprovedPerformance.pst";

class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// Runs pffexport with item values (-d) into dir; returns the export root
// (<dir>/x.export; mode "all" adds x.orphans and x.recovered beside it).
// codepage as pffexport's -c takes it, mode as its -m.
std::filesystem::path RunPffexport(const std::filesystem::path& file,
                                   const std::filesystem::path& dir, const std::string& codepage,
                                   const std::string& mode = "items");
bool HavePffexport();

// Runs a shell command with its output discarded; its exit status (-1 when
// it did not exit).
int RunQuiet(const std::string& command);
std::string ReadText(const std::filesystem::path& path);
// Every file under dir, concatenated (a reader's text output); a file alone.
std::string AllText(const std::filesystem::path& dir);

// pffexport's ItemValues.txt of one item: property id -> (type, bytes).
using TPffValues = std::map<std::uint32_t, std::pair<std::uint32_t, std::vector<std::uint8_t>>>;
TPffValues PffItemValues(const std::filesystem::path& file);

// Whether the set-up installed pst-extractor (npm install in
// tools/pst-extractor); in CI it must have.
bool HavePstExtractor();
// What pst-extractor lists of a file: tools/pst-extractor/dump.js prints a
// JSON line per folder and per item. Raises when it fails.
std::string PstExtractorDump(const std::filesystem::path& file);

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A sample (permute-encoded) with every external block encoded by the
// cyclic method instead. markIds also sets the reserved bit 0 of every data
// block id the node B-tree names, as some files Outlook wrote have it; the
// blocks stay encoded with the id as the block B-tree lists it.
std::vector<std::uint8_t> CyclicCopy(const std::string& sample, bool markIds);

}  // namespace pst::test

// Helpers shared by the PST tests: sample paths, temporary folders, pffexport.
#pragma once

#include <cstdint>
#include <filesystem>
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

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A sample (permute-encoded) with every external block encoded by the
// cyclic method instead. markIds also sets the reserved bit 0 of every data
// block id the node B-tree names, as some files Outlook wrote have it; the
// blocks stay encoded with the id as the block B-tree lists it.
std::vector<std::uint8_t> CyclicCopy(const std::string& sample, bool markIds);

}  // namespace pst::test

// Times two jobs on the largest sample .pst, for our reader and for
// pffexport/pffinfo (libpff) in the same run:
//   1. open the file and list one folder's contents table (every cell of
//      every row), finding the folder by name from the top of the store;
//   2. read every property of every item (recipients, attachments and
//      embedded messages included).
// It also prints how many bytes of the file job 1 read, to show that
// opening and listing touch only what they need. The best of several rounds
// counts, so a one-off stall of the machine does not decide a figure.
//
// Usage: bench_pst [FILE [FOLDER]] [rounds]
//   default: the largest sample, its folder with the most items, 5 rounds
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>

#include "pst/PropIds.h"
#include "pst/PstFile.h"
#include "pst/TableContext.h"
#include "pst/TextDump.h"

using namespace pst;
namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Counts the bytes the reader asks for.
class TCountingSource : public TSource {
public:
    explicit TCountingSource(const std::string& path) : FFile(path) {}
    std::uint64_t Size() const override { return FFile.Size(); }
    void Read(std::uint64_t offset, std::span<std::uint8_t> out) override {
        FBytes += out.size();
        FFile.Read(offset, out);
    }
    std::uint64_t BytesRead() const { return FBytes; }

private:
    TFileSource FFile;
    std::uint64_t FBytes = 0;
};

class TNullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Follows folder names from the root through the hierarchy tables only.
TNid FolderByPath(TPstFile& file, const std::string& path) {
    TNid nid = kNidRootFolder;
    std::size_t start = 0;
    while (start <= path.size() && !path.empty()) {
        const std::size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        auto table = file.OpenFolder(nid).HierarchyTable();
        bool found = false;
        for (std::size_t i = 0; table && i < table->RowCount() && !found; ++i) {
            auto display = table->Cell(i, kPidDisplayName);
            if (display && display->AsUtf8() == name) {
                nid = table->RowId(i);
                found = true;
            }
        }
        if (!found) throw std::runtime_error("no folder " + path);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return nid;
}

struct TListing {
    std::size_t Rows = 0, Cells = 0;
    std::uint64_t BytesRead = 0;
};

// Job 1.
TListing OpenAndList(const std::string& path, const std::string& folderPath) {
    auto source = std::make_unique<TCountingSource>(path);
    TCountingSource* counter = source.get();
    TPstFile file(std::move(source));
    TFolder folder = file.OpenFolder(FolderByPath(file, folderPath));
    auto table = folder.ContentsTable();
    TListing listing;
    listing.Rows = table->RowCount();
    for (std::size_t i = 0; i < table->RowCount(); ++i) listing.Cells += table->Row(i).size();
    listing.BytesRead = counter->BytesRead();
    return listing;
}

// Job 2, into the text form of orva-pst dump; target empty = discard the text.
void ReadEverything(const std::string& path, const fs::path& target) {
    auto file = TPstFile::Open(path);
    TNullBuffer buffer;
    std::ofstream text;
    if (!target.empty()) text.open(target);
    std::ostream out(target.empty() ? static_cast<std::streambuf*>(&buffer) : text.rdbuf());
    file->StoreProps();
    DumpFolders(out, *file, nullptr);
}

double TimeCommand(const std::string& command) {
    const auto start = TClock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "command failed: %s\n", command.c_str());
    return Since(start);
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    std::string folderPath;
    int rounds = 5;
    if (argc > 1) path = argv[1];
    if (argc > 2) folderPath = argv[2];
    if (argc > 3) rounds = std::max(1, std::atoi(argv[3]));
    if (path.empty()) {
        std::uintmax_t largest = 0;
        for (const auto& e : fs::directory_iterator(ORVA_PST_TESTDATA_DIR))
            if (e.path().extension() == ".pst" && e.file_size() > largest) {
                largest = e.file_size();
                path = e.path().string();
            }
    }
    try {
        path = fs::weakly_canonical(path).string();
        if (folderPath.empty()) {
            // The folder with the most items.
            auto file = TPstFile::Open(path);
            std::size_t most = 0;
            for (const TFolderPath& f : ListFolders(*file)) {
                auto n = file->OpenFolder(f.Nid).MessageNids().size();
                if (n > most) {
                    most = n;
                    folderPath = f.Path;
                }
            }
        }
        std::printf("file: %s (%ju bytes)\nfolder: %s\nrounds: %d (best counts)\n", path.c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(path)), folderPath.c_str(), rounds);

        double ourList = 1e9, ourAll = 1e9, ourText = 1e9, theirInfo = 1e9, theirAll = 1e9;
        TListing listing;
        const fs::path temp =
            fs::temp_directory_path() / ("bench-pst-" + std::to_string(::getpid()));
        for (int r = 0; r < rounds; ++r) {
            auto start = TClock::now();
            listing = OpenAndList(path, folderPath);
            ourList = std::min(ourList, Since(start));

            start = TClock::now();
            ReadEverything(path, {});
            ourAll = std::min(ourAll, Since(start));

            fs::remove_all(temp);
            fs::create_directories(temp);
            start = TClock::now();
            ReadEverything(path, temp / "dump.txt");
            ourText = std::min(ourText, Since(start));

            theirInfo =
                std::min(theirInfo, TimeCommand("pffinfo " + Quote(path) + " >/dev/null 2>&1"));
            theirAll = std::min(
                theirAll, TimeCommand("pffexport -q -d -f text -t " + Quote((temp / "x").string()) +
                                      " " + Quote(path) + " >/dev/null 2>&1"));
        }
        fs::remove_all(temp);

        std::printf("\n1. open and list the contents table (%zu rows, %zu cells)\n", listing.Rows,
                    listing.Cells);
        std::printf("   orva_pst          %9.3f ms   read %ju of %ju bytes (%.1f%%)\n",
                    ourList * 1e3, static_cast<std::uintmax_t>(listing.BytesRead),
                    static_cast<std::uintmax_t>(fs::file_size(path)),
                    100.0 * static_cast<double>(listing.BytesRead) /
                        static_cast<double>(fs::file_size(path)));
        std::printf("   pffinfo (open + summary, no listing) %9.3f ms\n", theirInfo * 1e3);
        std::printf("\n2. read every property of every item\n");
        std::printf("   orva_pst          %9.3f ms\n", ourAll * 1e3);
        std::printf("   orva_pst + text   %9.3f ms (the orva-pst dump text written to a file)\n",
                    ourText * 1e3);
        std::printf("   pffexport -d      %9.3f ms (also writes the export files)\n",
                    theirAll * 1e3);
        std::printf("   ratio (orva_pst + text) / pffexport: %.3f\n", ourText / theirAll);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pst: %s\n", e.what());
        return 1;
    }
    return 0;
}

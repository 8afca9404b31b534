#include "PstTestUtil.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace pst::test {

namespace fs = std::filesystem;

fs::path SampleDir() {
    const char* dir = std::getenv("ORVA_TESTDATA_DIR");
    return fs::path(dir ? dir : ORVA_PST_TESTDATA_DIR) / "pst";
}

fs::path Sample(const std::string& name) {
    return SampleDir() / name;
}

std::vector<std::string> GoodSamples() {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(SampleDir(), ec)) return names;
    for (const auto& e : fs::directory_iterator(SampleDir()))
        if (e.path().extension() == ".pst" && e.path().filename() != kBadChecksumSample)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TTempDir::TTempDir() {
    std::random_device rd;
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
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool HavePffexport() {
    return std::system("command -v pffexport >/dev/null 2>&1") == 0;
}

fs::path RunPffexport(const fs::path& file, const fs::path& dir, const std::string& codepage) {
    const fs::path target = dir / "x";
    const std::string command = "pffexport -q -d -c " + ShellQuote(codepage) + " -t " +
                                ShellQuote(target.string()) + " " + ShellQuote(file.string()) +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("pffexport failed on " + file.string());
    return dir / "x.export";
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pst::test

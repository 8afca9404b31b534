// orva-pst: shows what a personal folders file holds.
//   orva-pst info FILE            format, encoding, folder tree with item counts
//   orva-pst dump FILE [FOLDER]   every property of every item, one per line
//   orva-pst create FILE [NAME]   a new file (the writer's command, tool/CreateCommand)
#include <cstring>
#include <iostream>
#include <map>

#include "pst/PropIds.h"
#include "pst/PstError.h"
#include "pst/PstFile.h"
#include "pst/TableContext.h"
#include "pst/TextDump.h"
#include "pst/tool/CreateCommand.h"

using namespace pst;

namespace {

// Exit status 2 marks wrong usage; the commands return 1 on a file error and 0 on success.
int Usage() {
    std::cerr << "usage: orva-pst info FILE\n"
                 "       orva-pst dump FILE [FOLDER]\n"
                 "       orva-pst create FILE [DISPLAY-NAME]\n"
                 "FOLDER is a path of folder names below the root, joined by '/',\n"
                 "for example \"Top of Personal Folders/Contacts\".\n";
    return 2;
}

// Any value outside the three known methods prints "?".
const char* EncodingName(TCryptMethod m) {
    switch (m) {
        case cmNone:
            return "none";
        case cmPermute:
            return "permute";
        case cmCyclic:
            return "cyclic";
    }
    return "?";
}

// Item counts by message class, from the contents table alone.
std::map<std::string, int> CountByClass(const TFolder& folder) {
    std::map<std::string, int> counts;
    auto table = folder.ContentsTable();
    // A folder without a contents table is reported with 0 items.
    if (!table) return counts;
    for (std::size_t i = 0; i < table->RowCount(); ++i) {
        auto cls = table->Cell(i, kPidMessageClass);
        // Rows without a message class are counted under "(no class)". std::map keeps the classes
        // sorted, so they print in alphabetical order.
        ++counts[cls ? cls->AsUtf8() : std::string("(no class)")];
    }
    return counts;
}

int Info(const std::string& path) {
    auto file = TPstFile::Open(path);
    const THeader& h = file->Header();
    std::cout << "format: " << (h.IsUnicode() ? "Unicode" : "ANSI") << " (version " << h.Version
              << ")\n";
    std::cout << "encoding: " << EncodingName(h.CryptMethod) << '\n';
    std::cout << "allocation maps: " << (h.AMapIsValid() ? "valid" : "to be rebuilt") << '\n';
    std::cout << "store: " << Utf8FromUtf16(file->DisplayName()) << '\n';
    std::cout << "password: " << (file->PasswordCrc() ? "set" : "none") << '\n';
    std::cout << "named properties: " << file->NameMap().Size() << '\n';
    std::cout << "folders:\n";
    for (const TFolderPath& f : ListFolders(*file)) {
        TFolder folder = file->OpenFolder(f.Nid);
        // The root's path is empty, so it is shown as "(root)". Indentation is two spaces per
        // level plus two: 2 for the root and 4 for its children.
        std::string name = f.Depth == 0 ? "(root)" : Utf8FromUtf16(folder.DisplayName());
        std::cout << std::string(2 * (f.Depth + 1), ' ') << name;
        const auto counts = CountByClass(folder);
        int total = 0;
        for (const auto& [cls, n] : counts) total += n;
        // The singular "item" is used only when the total is exactly 1.
        std::cout << ": " << total << (total == 1 ? " item" : " items");
        for (const auto& [cls, n] : counts) std::cout << ", " << cls << " " << n;
        // The associated count is appended only when the table exists and has at least one row.
        if (auto assoc = folder.AssocContentsTable(); assoc && assoc->RowCount())
            std::cout << "; " << assoc->RowCount() << " associated";
        std::cout << '\n';
    }
    return 0;
}

int Dump(const std::string& path, const char* folderPath) {
    auto file = TPstFile::Open(path);
    // DumpFolders returns false only when a folder path was given and matched nothing, so
    // folderPath is non-null here.
    if (!DumpFolders(std::cout, *file, folderPath)) {
        std::cerr << "orva-pst: no folder \"" << folderPath << "\"\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    // create gets only the arguments after the command word and reports its own errors, so it runs
    // outside the try.
    if (command == "create") return CreateCommand(argc - 2, argv + 2);
    try {
        // Wrong argument counts for info or dump, and unknown commands, fall through to Usage and
        // exit with 2.
        if (command == "info" && argc == 3) return Info(argv[2]);
        if (command == "dump" && (argc == 3 || argc == 4))
            return Dump(argv[2], argc == 4 ? argv[3] : nullptr);
    } catch (const EPstError& e) {
        // Errors of type EPstError from opening or reading the file are reported with the file
        // path and exit status 1.
        std::cerr << "orva-pst: " << argv[2] << ": " << e.what() << '\n';
        return 1;
    }
    return Usage();
}

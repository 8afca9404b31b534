// Fuzz target for the .pst reader: opens the input as a file and reads all
// of it (store, name map, every folder, item, recipient, attachment and
// embedded message). A damaged input may only end in EPstError.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <vector>

#include "pst/PstError.h"
#include "pst/PstFile.h"
#include "pst/TextDump.h"

namespace {

// Discards what the dump writes; formatting still runs.
class TNullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TNullBuffer buffer;
    std::ostream out(&buffer);
    try {
        pst::TPstFile file(
            std::make_unique<pst::TMemorySource>(std::vector<std::uint8_t>(data, data + size)));
        file.StoreProps();
        file.IpmSubtreeNid();
        pst::DumpFolders(out, file, nullptr);
        for (const pst::TFolderPath& f : pst::ListFolders(file)) {
            auto table = file.OpenFolder(f.Nid).ContentsTable();
            for (std::size_t i = 0; table && i < table->RowCount(); ++i)
                table->FindRow(table->RowId(i));
        }
    } catch (const pst::EPstError&) {
    }
    return 0;
}

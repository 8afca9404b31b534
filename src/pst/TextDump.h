// A stable text form of properties, messages and folder trees, for the
// orva-pst tool, tests and debugging.
#pragma once

#include <ostream>
#include <string>

#include "pst/CodePage.h"
#include "pst/PstFile.h"

namespace pst {

// The value alone: numbers in decimal, times as ISO 8601 UTC with 100 ns,
// text as UTF-8 in double quotes with C escapes (8-bit text decoded from
// codePage), binaries in lower-case hex, multi-values in brackets.
std::string FormatValue(const TPropValue& value, std::uint32_t codePage = kDefaultCodePage);
// "0x0037001F = \"Subject\""; named properties add their name after the tag.
std::string FormatProperty(std::uint16_t id, const TPropValue& value, const TNameMap* names,
                           std::uint32_t codePage = kDefaultCodePage);

// Every property of a message, its recipients and attachments (embedded
// messages recursively), each line prefixed with indent. objectsLeft, when
// given, limits the attachments and embedded messages opened: a damaged
// file can share one subnode tree among many attachments and so describe
// far more objects than its size allows. codePage: that of the object
// holding the message, for 8-bit text when the message names none.
void DumpMessage(std::ostream& out, const TMessage& message, const TNameMap* names,
                 const std::string& indent, std::uint64_t* objectsLeft = nullptr,
                 std::uint32_t codePage = kDefaultCodePage);

// The path of every folder under the root ("" for the root itself,
// "Top of Personal Folders/Inbox" ...), parents first, children in table
// order. Folders reached twice (a damaged hierarchy) are listed once.
struct TFolderPath {
    TNid Nid = 0;
    std::string Path;  // names joined by '/', UTF-8
    int Depth = 0;
};
std::vector<TFolderPath> ListFolders(TPstFile& file);

// The folder (all folders when folderPath is null) with its properties and
// every item, associated items included, as the tool's dump prints it.
// Returns false when folderPath names no folder.
bool DumpFolders(std::ostream& out, TPstFile& file, const char* folderPath);

// The folder at a path like "Top of Personal Folders/Contacts"; nullopt if none.
std::optional<TNid> FindFolder(TPstFile& file, const std::string& path);

}  // namespace pst

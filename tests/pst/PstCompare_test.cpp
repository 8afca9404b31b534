// Reads every sample with our reader and with pffexport (libpff) and
// compares the folder trees, the item counts per folder and kind, and a
// table of contact and appointment properties byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "PstTestUtil.h"
#include "pst/PropIds.h"
#include "pst/PstFile.h"
#include "pst/TextDump.h"

namespace pst::test {
namespace {

namespace fs = std::filesystem;

// pffexport names items after the kind libpff derives from the message class.
std::string KindOfClass(std::string cls) {
    // Lowercasing makes the prefix tests case-insensitive. The cast to unsigned char keeps
    // std::tolower defined for bytes above 127.
    for (char& c : cls) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // rfind at position 0 succeeds only when cls begins with prefix.
    auto starts = [&](const char* prefix) { return cls.rfind(prefix, 0) == 0; };
    if (starts("ipm.appointment")) return "Appointment";
    // The exceptions of a recurring appointment, embedded in its attachments.
    if (starts("ipm.ole.class.{00061055-0000-0000-c000-000000000046}")) return "Appointment";
    // Classes pffexport 20180714 does not export.
    if (starts("ipm.microsoft.scheduledata.freebusy") || starts("ipm.post")) return "";
    if (starts("ipm.contact")) return "Contact";
    if (starts("ipm.distlist")) return "DistributionList";
    if (starts("ipm.task")) return "Task";
    if (starts("ipm.stickynote")) return "Note";
    if (starts("ipm.activity")) return "Activity";
    if (starts("ipm.schedule.meeting")) return "Meeting";
    // Every other class falls here, so "IPM.Note" and an unknown class both count as "Message".
    return "Message";
}

// The code page of 8-bit folder names in the ANSI samples (the stores name
// none; pffexport needs it too).
std::uint32_t CodePageOfSample(const std::string& sample) {
    // The same number reaches DisplayName and, as "windows-932" or "windows-1252", pffexport, so
    // both sides decode folder names alike.
    return sample == "pstextractor_contacts97-2002.pst" ? 932 : 1252;
}

using TCounts = std::map<std::string, std::map<std::string, int>>;  // folder path -> kind -> items
using TRows = std::map<std::string, std::vector<std::string>>;      // folder path -> property rows

// One entry of ItemValues.txt: property id -> (type, bytes).
using TValues = std::map<std::uint16_t, std::pair<std::uint16_t, std::vector<std::uint8_t>>>;

// Reads pffexport's ItemValues.txt. Only values of set 0 are kept, and current points at the map
// slot that the following hex lines fill. A new set, a new value or a blank line ends the filling.
TValues ParseItemValues(const fs::path& file) {
    TValues values;
    std::ifstream in(file);
    std::string line;
    std::uint32_t set = 0, id = 0, type = 0;
    std::vector<std::uint8_t>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("Set:", 0) == 0) {
            set = std::stoul(line.substr(4));
            current = nullptr;
        } else if (line.rfind("Entry type:", 0) == 0) {
            // The id is parsed as hex from the first "0x" on the line onward.
            id = std::stoul(line.substr(line.find("0x")), nullptr, 16);
        } else if (line.rfind("Value type:", 0) == 0) {
            type = std::stoul(line.substr(line.find("0x")), nullptr, 16);
        } else if (line.rfind("Value:", 0) == 0) {
            current = nullptr;
            if (set == 0) {
                auto& slot = values[static_cast<std::uint16_t>(id)];
                slot.first = static_cast<std::uint16_t>(type);
                current = &slot.second;
            }
        } else if (current && line.rfind("0x", 0) == 0 && line.size() > 12) {
            std::istringstream hex(line.substr(12, 48));
            std::string token;
            while (hex >> token)
                current->push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
        } else if (line.empty()) {
            current = nullptr;
        }
    }
    return values;
}

// The compared properties: names, e-mail addresses, phone numbers, start
// and end, subject, body, categories, recurrence, location.
struct TCompared {
    std::string Label;
    // Id is used only when Guid is empty. Lid is used only when Name is empty.
    std::uint16_t Id = 0;       // a fixed property id, or
    std::optional<TGuid> Guid;  // a named property
    std::uint32_t Lid = 0;
    std::u16string Name;
};

// The list is built once, on the first call. Fixed ids come first, then the address-set and
// appointment-set lids, and Categories last, named by string.
const std::vector<TCompared>& ComparedProps() {
    static const TGuid address = *GuidFromString("{00062004-0000-0000-C000-000000000046}");
    static const TGuid appointment = *GuidFromString("{00062002-0000-0000-C000-000000000046}");
    static const std::vector<TCompared> list = [] {
        std::vector<TCompared> l;
        const std::pair<const char*, std::uint16_t> fixed[] = {
            {"Subject", 0x0037},           {"Body", 0x1000},
            {"DisplayName", 0x3001},       {"GivenName", 0x3A06},
            {"Surname", 0x3A11},           {"MiddleName", 0x3A44},
            {"DisplayNamePrefix", 0x3A45}, {"Generation", 0x3A05},
            {"CompanyName", 0x3A16},       {"Title", 0x3A17},
            {"BusinessPhone", 0x3A08},     {"HomePhone", 0x3A09},
            {"MobilePhone", 0x3A1C},       {"BusinessFax", 0x3A24},
            {"PrimaryPhone", 0x3A1A},      {"Business2Phone", 0x3A1B},
            {"Home2Phone", 0x3A2F},        {"HomeFax", 0x3A25},
            {"OtherPhone", 0x3A1F},        {"Pager", 0x3A21},
            {"CarPhone", 0x3A1E},          {"StartDate", 0x0060},
            {"EndDate", 0x0061},           {"CreationTime", 0x3007},
            {"LastModified", 0x3008}};
        for (auto [label, id] : fixed) l.push_back({label, id, std::nullopt, 0, {}});
        const std::pair<const char*, std::uint32_t> addressLids[] = {{"Email1Address", 0x8083},
                                                                     {"Email2Address", 0x8093},
                                                                     {"Email3Address", 0x80A3},
                                                                     {"Email1DisplayName", 0x8080},
                                                                     {"FileUnder", 0x8005}};
        for (auto [label, lid] : addressLids) l.push_back({label, 0, address, lid, {}});
        const std::pair<const char*, std::uint32_t> appointmentLids[] = {
            {"AppointmentStart", 0x820D},
            {"AppointmentEnd", 0x820E},
            {"RecurrenceBlob", 0x8216},
            {"Location", 0x8208},
            {"Recurring", 0x8223}};
        for (auto [label, lid] : appointmentLids) l.push_back({label, 0, appointment, lid, {}});
        l.push_back({"Categories", 0, kPsPublicStrings, 0, u"Keywords"});
        return l;
    }();
    return list;
}

// A fixed id is returned as it stands. A named property is resolved through the store's name map,
// by string when Name is set and by lid otherwise. An empty result makes MakeRow leave the
// property out.
std::optional<std::uint16_t> ResolveId(const TCompared& c, const TNameMap& names) {
    if (!c.Guid) return c.Id;
    return c.Name.empty() ? names.IdOf(*c.Guid, c.Lid) : names.IdOf(*c.Guid, c.Name);
}

// Two lowercase hex digits per byte, so {1, 0xFF} gives "01ff". The four-byte buffer holds both
// digits and the terminator.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (auto v : bytes) {
        std::snprintf(b, sizeof b, "%02x", v);
        s += b;
    }
    return s;
}

// Both sides build rows with this same function and label order, so equal rows compare equal as
// plain strings.
template <typename TLookup>
std::string MakeRow(const TNameMap& names, TLookup lookup) {
    std::string row;
    for (const TCompared& c : ComparedProps()) {
        auto id = ResolveId(c, names);
        if (!id) continue;
        // pffexport leaves out empty values.
        if (auto value = lookup(*id); value && !value->empty())
            row += c.Label + "=" + HexOf(*value) + ";";
    }
    return row;
}

// Every property of an item: "id:type=hex;" in id order, empty values left
// out as pffexport leaves them out.
std::string FullRow(
    const std::map<std::uint16_t, std::pair<std::uint16_t, std::vector<std::uint8_t>>>& values) {
    // std::map yields ids in ascending order. Id 0x3001 of type 0x001F starts "3001:001f=", ten
    // characters, which fit the 16-byte head with its terminator.
    std::string row;
    char head[16];
    for (const auto& [id, value] : values) {
        if (value.second.empty()) continue;
        std::snprintf(head, sizeof head, "%04x:%04x=", id, value.first);
        row += head + HexOf(value.second) + ";";
    }
    return row;
}

bool IsComparedKind(const std::string& kind) {
    return kind == "Contact" || kind == "Appointment";
}

// Item folders are named <Kind><5 digits>.
std::optional<std::string> ItemKind(const std::string& name) {
    // The name must be longer than five characters so that a kind precedes the digits:
    // "Contact00003" gives "Contact".
    if (name.size() <= 5) return std::nullopt;
    const std::string digits = name.substr(name.size() - 5);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string kind = name.substr(0, name.size() - 5);
    static const std::set<std::string> kinds = {"Message",          "Contact", "Appointment",
                                                "DistributionList", "Task",    "Note",
                                                "Activity",         "Meeting", "Folder"};
    // "Folder00002", or a name whose prefix is no known kind, yields no kind, so WalkExport
    // descends into it as a folder.
    if (!kinds.count(kind) || kind == "Folder") return std::nullopt;
    return kind;
}

// Every item with ItemValues.txt gets a full row, but only contacts and appointments get a
// compared row. Embedded messages are filed under the enclosing folder without counting, as
// CollectOurItem does.
void CollectPffItem(const fs::path& dir, const std::string& kind, const std::string& folder,
                    const TNameMap& names, TRows& rows, TRows& full) {
    if (fs::exists(dir / "ItemValues.txt"))
        full[folder].push_back(FullRow(ParseItemValues(dir / "ItemValues.txt")));
    if (IsComparedKind(kind) && fs::exists(dir / "ItemValues.txt")) {
        const TValues values = ParseItemValues(dir / "ItemValues.txt");
        rows[folder].push_back(
            MakeRow(names, [&](std::uint16_t id) -> std::optional<std::vector<std::uint8_t>> {
                auto it = values.find(id);
                if (it == values.end()) return std::nullopt;
                return it->second.second;
            }));
    }
    // Embedded messages: Attachments/AttachmentNNNNN/<Kind>NNNNN.
    if (fs::exists(dir / "Attachments"))
        for (const auto& att : fs::directory_iterator(dir / "Attachments"))
            if (att.is_directory())
                for (const auto& inner : fs::directory_iterator(att.path()))
                    if (inner.is_directory())
                        if (auto k = ItemKind(inner.path().filename().string()))
                            CollectPffItem(inner.path(), *k, folder, names, rows, full);
}

void WalkExport(const fs::path& dir, const std::string& path, const TNameMap& names,
                TCounts& counts, TRows& rows, TRows& full) {
    // The entry is created even when empty, so folders without items still appear, as ours[path]
    // does in the walk.
    counts[path];
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_directory()) continue;
        const std::string name = e.path().filename().string();
        if (auto kind = ItemKind(name)) {
            ++counts[path][*kind];
            CollectPffItem(e.path(), *kind, path, names, rows, full);
        } else {
            // Paths join names with "/", and the top level has no leading separator, matching the
            // paths built by walk.
            WalkExport(e.path(), path.empty() ? name : path + "/" + name, names, counts, rows,
                       full);
        }
    }
}

// Our side of CollectPffItem. Full rows come from every property of the message when exported is
// set, compared rows only for contacts and appointments, and embedded messages recurse into the
// same folder.
void CollectOurItem(const TMessage& message, const std::string& folder, const TNameMap& names,
                    TRows& rows, TRows& full, bool exported) {
    if (exported) {
        TValues values;
        for (const auto& [id, value] : message.Props()) values[id] = {value.Type, value.Data};
        full[folder].push_back(FullRow(values));
    }
    if (IsComparedKind(KindOfClass(message.MessageClass()))) {
        rows[folder].push_back(
            MakeRow(names, [&](std::uint16_t id) -> std::optional<std::vector<std::uint8_t>> {
                auto it = message.Props().find(id);
                if (it == message.Props().end()) return std::nullopt;
                return it->second.Data;
            }));
    }
    for (TNid nid : message.AttachmentNids()) {
        TAttachment attachment = message.OpenAttachment(nid);
        if (attachment.IsEmbeddedMessage())
            CollectOurItem(message.OpenEmbeddedMessage(attachment), folder, names, rows, full,
                           exported);
    }
}

// Items libpff 20180714 cannot read: aspose_Chunks_Test_part1.pst has 12
// contacts whose property tree holds a zero-filled record (property id 0,
// type 0). libpff rejects the type and skips the item; readpst reads all 21
// contacts of that folder, and so do we.
int LibpffSkips(const std::string& sample, const std::string& folder, const std::string& kind) {
    // The Aspose contacts folder holds 21 contacts, of which pffexport exports 9.
    if (sample == "aspose_Chunks_Test_part1.pst" && folder == "Top of Personal Folders/Contacts" &&
        kind == "Contact")
        return 12;
    return 0;
}

class PstCompare : public testing::TestWithParam<std::string> {};

TEST_P(PstCompare, FolderTreeItemCountsAndPropertiesMatchPffexport) {
    if (!HavePffexport()) GTEST_SKIP() << "pffexport (pff-tools) is not installed";
    const std::string sample = GetParam();
    const std::uint32_t codePage = CodePageOfSample(sample);
    auto file = TPstFile::Open(Sample(sample).string());
    // Both sides resolve named properties through this one name map, so a label maps to the same
    // id on both sides.
    const TNameMap& names = file->NameMap();

    TCounts ours;
    TRows ourRows, ourFull;
    // Visits each folder depth-first, counting items by kind and collecting rows, with child paths
    // built from the parent's path.
    std::function<void(TNid, const std::string&)> walk = [&](TNid nid, const std::string& path) {
        ours[path];
        TFolder folder = file->OpenFolder(nid);
        if (auto table = folder.ContentsTable()) {
            for (std::size_t i = 0; i < table->RowCount(); ++i) {
                TMessage message = file->OpenMessage(table->RowId(i));
                const std::string kind = KindOfClass(message.MessageClass());
                // Kinds pffexport does not export are neither counted nor collected.
                if (kind.empty()) continue;
                ++ours[path][kind];
                CollectOurItem(message, path, names, ourRows, ourFull, true);
            }
        }
        // pffexport names a subfolder whose name is taken already (or empty)
        // "Folder" + its 1-based position in the hierarchy table.
        const auto children = folder.SubfolderNids();
        // The first holder of a name keeps it. An empty name, or a later duplicate, becomes
        // "Folder" plus its 1-based position, so a third child named like the first becomes
        // "Folder00003".
        std::set<std::string> taken;
        for (std::size_t i = 0; i < children.size(); ++i) {
            std::string name = Utf8FromUtf16(file->OpenFolder(children[i]).DisplayName(codePage));
            if (name.empty() || !taken.insert(name).second) {
                char alias[32];
                std::snprintf(alias, sizeof alias, "Folder%05zu", i + 1);
                name = alias;
            }
            walk(children[i], path.empty() ? name : path + "/" + name);
        }
    };
    // Starts at the root folder with an empty path, so its children become top-level paths such as
    // "Top of Personal Folders".
    walk(kNidRootFolder, "");
    // Removes the items libpff cannot read, so for that sample 21 contacts count as 9.
    for (auto& [path, kinds] : ours)
        for (auto& [kind, n] : kinds) n -= LibpffSkips(sample, path, kind);
    // Drops kinds left at zero, because pffexport's side only gains a kind when it counts an item
    // of it.
    for (auto& [path, kinds] : ours)
        std::erase_if(kinds, [](const auto& kv) { return kv.second == 0; });

    TTempDir temp;
    const fs::path root =
        RunPffexport(Sample(sample), temp.Path(), "windows-" + std::to_string(codePage));
    TCounts theirs;
    TRows theirRows;
    TRows theirFull;
    WalkExport(root, "", names, theirs, theirRows, theirFull);

    EXPECT_EQ(ours, theirs);
    // Each exported item gave its full row (embedded messages add more).
    std::size_t items = 0, fullRows = 0;
    for (const auto& [path, kinds] : theirs)
        for (const auto& [kind, n] : kinds) items += static_cast<std::size_t>(n);
    for (const auto& [path, list] : theirFull) fullRows += list.size();
    EXPECT_GE(fullRows, items);

    // The table of contact and appointment properties, then every property
    // of every item pffexport exports.
    const bool libpffSkipped =
        LibpffSkips(sample, "Top of Personal Folders/Contacts", "Contact") != 0;
    // The first pass compares the contact and appointment table, the second every property of
    // every item.
    for (auto [ourTable, theirTable] :
         {std::pair{&ourRows, &theirRows}, std::pair{&ourFull, &theirFull}}) {
        // Sorting removes the difference between directory order and contents-table order, so only
        // the multiset of rows per folder is compared.
        for (auto& [path, list] : *ourTable) std::sort(list.begin(), list.end());
        for (auto& [path, list] : *theirTable) std::sort(list.begin(), list.end());
        // A folder of ours with no rows and no entry on pffexport's side is dropped, so it cannot
        // make the maps differ.
        std::erase_if(*ourTable, [&](const auto& kv) {
            return !theirTable->count(kv.first) && kv.second.empty();
        });
        if (!libpffSkipped) {
            EXPECT_EQ(*ourTable, *theirTable);
            continue;
        }
        // Every row pffexport could read must be among ours.
        for (const auto& [path, list] : *theirTable)
            for (const std::string& row : list)
                EXPECT_TRUE(
                    std::binary_search((*ourTable)[path].begin(), (*ourTable)[path].end(), row))
                    << path << ": " << row;
    }
}

// The parameter name drops the last four characters, ".pst", and turns every non-alphanumeric into
// '_', since gtest names allow only letters, digits and underscores.
// "pstextractor_contacts97-2002.pst" becomes "pstextractor_contacts97_2002".
INSTANTIATE_TEST_SUITE_P(Samples, PstCompare, testing::ValuesIn(GoodSamples()),
                         [](const auto& info) {
                             std::string name = info.param.substr(0, info.param.size() - 4);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace pst::test

// Text form of properties for the tool and tests.
#include "pst/TextDump.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "pst/PropIds.h"

namespace pst {

namespace {

// Two lower-case hex digits per byte, high nibble first: byte 0xA5 gives "a5", and an empty span
// gives "".
std::string Hex(TByteSpan data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// UTF-8 text in double quotes; control characters as C escapes.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    // Bytes are taken one at a time as unsigned, so bytes of 0x80 and above pass through unchanged
    // and multi-byte UTF-8 sequences stay intact; only the quote, the backslash and ASCII control
    // bytes are escaped.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes and DEL become a two-digit hex escape: byte 0x01 gives \x01,
                // five characters with the terminator, which fits the 8-byte buffer.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// FILETIME: 100 ns units since 1601-01-01 UTC.
std::string FileTimeText(std::uint64_t ft) {
    constexpr std::uint64_t kUnitsPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // Whole seconds since 1601 are shifted to the Unix epoch: ft = 116444736000000000 gives 0
    // seconds, printed as 1970-01-01T00:00:00.0000000Z.
    const std::int64_t seconds =
        static_cast<std::int64_t>(ft / kUnitsPerSecond) - kSecondsFrom1601To1970;
    // The remainder is the 100 ns part of the second, printed with seven digits after the point.
    const unsigned fraction = static_cast<unsigned>(ft % kUnitsPerSecond);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    char buf[64];
    // When gmtime_r cannot convert the seconds, the raw count is printed in decimal after
    // "filetime:".
    if (!gmtime_r(&t, &tm)) return "filetime:" + std::to_string(ft);
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
    return buf;
}

std::string Number(double d) {
    char buf[40];
    // %.17g prints enough significant digits for the text to read back as the same double: 0.1
    // prints as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Formats one value of a single, non-multi type from its raw bytes. codePage is used only to
// decode text values, and any type without its own case prints as "hex:" followed by its bytes.
std::string ScalarText(std::uint16_t type, const TBytes& data, std::uint32_t codePage) {
    TPropValue v{type, data};
    switch (type) {
        case ptNull:
            return "null";
        case ptShort:
            // The 16 bits at offset 0 are reinterpreted as signed, so the bytes FF FF print as -1.
            return std::to_string(static_cast<std::int16_t>(GetU16(data, 0, "short value")));
        case ptLong:
            return std::to_string(v.AsInt32());
        case ptError:
            // The error code is shown as the hex form of its 32-bit pattern, not as a signed
            // number.
            return "error " + HexNum(static_cast<std::uint32_t>(v.AsInt32()));
        case ptBoolean:
            return v.AsBool() ? "true" : "false";
        case ptFloat:
        case ptDouble:
        case ptAppTime:
            return Number(v.AsDouble());
        case ptCurrency:
        case ptInt64:
            return std::to_string(v.AsInt64());
        case ptSysTime:
            // The 64 bits of a system time are taken as a FILETIME count.
            return FileTimeText(static_cast<std::uint64_t>(v.AsInt64()));
        case ptUnicode:
        case ptString8:
            // Text is decoded to UTF-16 with codePage, converted to UTF-8, then quoted and
            // escaped.
            return Quote(Utf8FromUtf16(v.AsText(codePage)));
        case ptGuid: {
            // A GUID value of any length other than 16 bytes prints as bare hex, without the
            // "hex:" prefix.
            if (data.size() != 16) return Hex(data);
            TGuid g;
            std::copy(data.begin(), data.end(), g.begin());
            return GuidToString(g);
        }
        case ptObject:
            // An object value holds a 32-bit node id at offset 0 and a 32-bit size at offset 4.
            return "object nid " + HexNum(GetU32(data, 0, "object nid")) + " size " +
                   std::to_string(GetU32(data, 4, "object size"));
        default:
            return "hex:" + Hex(data);
    }
}

}  // namespace

std::string FormatValue(const TPropValue& value, std::uint32_t codePage) {
    // For a multi-valued type, the element type is the type with ptMultiFlag cleared. Each element
    // is formatted as a scalar, and the elements are joined by ", " inside brackets, so a value
    // with no elements gives "[]".
    if (!IsMultiValued(value.Type)) return ScalarText(value.Type, value.Data, codePage);
    std::string out = "[";
    bool first = true;
    for (const TBytes& e : value.Elements()) {
        if (!first) out += ", ";
        first = false;
        out += ScalarText(static_cast<std::uint16_t>(value.Type & ~ptMultiFlag), e, codePage);
    }
    return out + "]";
}

std::string FormatProperty(std::uint16_t id, const TPropValue& value, const TNameMap* names,
                           std::uint32_t codePage) {
    char tag[16];
    // The tag is PropTag of the id and type as eight upper-case hex digits; the 11 characters with
    // the terminator fit the 16-byte buffer.
    std::snprintf(tag, sizeof tag, "0x%08X", PropTag(id, value.Type));
    std::string line = tag;
    // Only ids of 0x8000 and above are looked up, and only when a name map is given; an id with no
    // entry keeps the bare tag.
    if (id >= 0x8000 && names) {
        if (auto named = names->NameOf(id)) line += " " + named->Text();
    }
    return line + " = " + FormatValue(value, codePage);
}

// Takes one unit from the shared budget for each attachment or embedded message about to be
// opened. A null pointer means no limit, and Fail is called at zero before the decrement, so the
// counter never wraps.
static void Spend(std::uint64_t* objectsLeft) {
    if (!objectsLeft) return;
    if (*objectsLeft == 0)
        Fail(
            "the file describes more messages and attachments than it can hold (shared or looping "
            "subnode trees)");
    --*objectsLeft;
}

void DumpMessage(std::ostream& out, const TMessage& message, const TNameMap* names,
                 const std::string& indent, std::uint64_t* objectsLeft, std::uint32_t codePage) {
    // A code page named in the message's own properties replaces the inherited one, and the result
    // is used for its recipients and attachments and is passed down to embedded messages.
    codePage = CodePageOf(message.Props(), codePage);
    for (const auto& [id, value] : message.Props())
        out << indent << FormatProperty(id, value, names, codePage) << '\n';
    const auto recipients = message.Recipients();
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        out << indent << "recipient " << i << '\n';
        for (const auto& [id, value] : recipients[i])
            out << indent << "  " << FormatProperty(id, value, names, codePage) << '\n';
    }
    const auto attachments = message.AttachmentNids();
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        out << indent << "attachment " << i << '\n';
        // The unit is spent before the attachment is opened, so an exhausted budget stops before
        // any more data is read.
        Spend(objectsLeft);
        TAttachment attachment = message.OpenAttachment(attachments[i]);
        for (const auto& [id, value] : attachment.Props())
            out << indent << "  " << FormatProperty(id, value, names, codePage) << '\n';
        if (attachment.IsEmbeddedMessage()) {
            out << indent << "  embedded message\n";
            // An embedded message costs a second unit besides its attachment. The recursion adds
            // four spaces of indent and shares the same counter, so a chain of embedded messages
            // that loops ends when the budget runs out.
            Spend(objectsLeft);
            DumpMessage(out, message.OpenEmbeddedMessage(attachment), names, indent + "    ",
                        objectsLeft, codePage);
        }
    }
}

// Walks the hierarchy depth-first with an explicit stack instead of recursion, producing
// parent-first order.
std::vector<TFolderPath> ListFolders(TPstFile& file) {
    std::vector<TFolderPath> out;
    std::set<TNid> seen;
    struct TWork {
        TNid Nid;
        std::string Path;
        int Depth;
    };
    std::vector<TWork> stack{{kNidRootFolder, "", 0}};
    while (!stack.empty()) {
        TWork w = stack.back();
        stack.pop_back();
        // A folder that is pushed twice, because it is listed twice or reached from two parents,
        // is kept only the first time it is popped.
        if (!seen.insert(w.Nid).second) continue;
        // The entry is recorded before the folder is opened, so the root (path "", depth 0) is
        // always the first entry.
        out.push_back({w.Nid, w.Path, w.Depth});
        TFolder folder = file.OpenFolder(w.Nid);
        const auto children = folder.SubfolderNids();
        // Children are pushed in reverse so that they are popped in table order. Each child is
        // opened here to read its display name for the path, and it is opened again when popped.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const TNidType type = NidType(*it);
            // An entry of any other node type stops the whole listing through Fail.
            if (type != ntNormalFolder && type != ntSearchFolder)
                Fail("hierarchy table of folder " + HexNum(w.Nid) + " lists a non-folder " +
                     HexNum(*it));
            if (seen.count(*it)) continue;
            TFolder child = file.OpenFolder(*it);
            const std::string name = Utf8FromUtf16(child.DisplayName(file.CodePage()));
            // The root's children get their bare name and deeper folders get parent path, "/",
            // name: the root, then "Top of Personal Folders", then "Top of Personal
            // Folders/Inbox".
            stack.push_back({*it, w.Path.empty() ? name : w.Path + "/" + name, w.Depth + 1});
        }
    }
    return out;
}

bool DumpFolders(std::ostream& out, TPstFile& file, const char* folderPath) {
    const TNameMap& names = file.NameMap();
    const std::uint32_t storeCodePage = file.CodePage();
    // Every object of a sound file has at least one block of its own, and a
    // block takes at least 64 bytes.
    std::uint64_t objectsLeft = std::max<std::uint64_t>(4096, file.Ndb().FileSize() / 64);
    bool found = false;
    // One budget covers every folder of the dump. A 1 MiB file gives 1048576 / 64 = 16384 objects,
    // and a 100 KB file gives 1600, which is raised to the floor of 4096.
    for (const TFolderPath& f : ListFolders(file)) {
        if (folderPath && f.Path != folderPath) continue;
        found = true;
        TFolder folder = file.OpenFolder(f.Nid);
        out << "folder " << Quote(f.Path) << ' ' << HexNum(f.Nid) << '\n';
        // Folder properties use the folder's own code page with the store's as fallback, while
        // each message starts from the store's code page and then applies its own.
        const std::uint32_t folderCodePage = CodePageOf(folder.Props(), storeCodePage);
        for (const auto& [id, value] : folder.Props())
            out << "  " << FormatProperty(id, value, &names, folderCodePage) << '\n';
        const auto messages = folder.MessageNids();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            out << "item " << i << ' ' << HexNum(messages[i]) << '\n';
            // Items are numbered from 0 within each folder, and their property lines are indented
            // by two spaces.
            DumpMessage(out, file.OpenMessage(messages[i]), &names, "  ", &objectsLeft,
                        storeCodePage);
        }
        const auto assoc = folder.AssocMessageNids();
        for (std::size_t i = 0; i < assoc.size(); ++i) {
            out << "associated item " << i << ' ' << HexNum(assoc[i]) << '\n';
            DumpMessage(out, file.OpenMessage(assoc[i]), &names, "  ", &objectsLeft, storeCodePage);
        }
    }
    // With a null folderPath the listing always holds the root, so the result is true unless an
    // exception was thrown.
    return found;
}

std::optional<TNid> FindFolder(TPstFile& file, const std::string& path) {
    // When two folders have the same path, the first one in parent-first order is returned.
    for (const TFolderPath& f : ListFolders(file))
        if (f.Path == path) return f.Nid;
    return std::nullopt;
}

}  // namespace pst

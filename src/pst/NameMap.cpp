// Name-to-id map reader. Layout: docs/formats/pst.md, "Messaging".
#include "pst/NameMap.h"

namespace pst {

namespace {
// These are the property ids of the three streams in the name-to-id map node's property context.
constexpr std::uint16_t kPropGuidStream = 0x0002;
constexpr std::uint16_t kPropEntryStream = 0x0003;
constexpr std::uint16_t kPropStringStream = 0x0004;
// Each NAMEID entry in the entry stream takes 8 bytes.
constexpr std::size_t kNameIdSize = 8;
constexpr std::uint16_t kFirstNamedId = 0x8000;
}  // namespace

std::string TNamedProp::Text() const {
    std::string text = GuidToString(Guid) + "/";
    if (IsString) return text + "\"" + Utf8FromUtf16(Name) + "\"";
    char number[16];
    // %04X only sets a minimum width, so a Lid of 0x8083 prints as "0x8083" and larger numbers
    // print with more digits.
    std::snprintf(number, sizeof number, "0x%04X", Lid);
    return text + number;
}

// NAMEID: dwPropertyID (4), wGuid (2: bit 0 = string name, bits 1-15 = GUID
// index: 1 PS_MAPI, 2 PS_PUBLIC_STRINGS, n >= 3 entry n - 3 of the GUID
// stream), wPropIdx (2: id - 0x8000). A name in the string stream is a
// length (4, bytes) followed by UTF-16LE text.
TNameMap::TNameMap(const TPropMap& props) {
    // An absent stream gives an empty span. A node without an entry stream yields an empty map,
    // and a missing GUID or string stream only fails once an entry refers into it.
    auto stream = [&](std::uint16_t id) -> TByteSpan {
        auto it = props.find(id);
        return it == props.end() ? TByteSpan() : TByteSpan(it->second.Data);
    };
    const TByteSpan guids = stream(kPropGuidStream), entries = stream(kPropEntryStream),
                    strings = stream(kPropStringStream);
    // Trailing bytes that cannot form a whole 8-byte entry are ignored.
    for (std::size_t at = 0; at + kNameIdSize <= entries.size(); at += kNameIdSize) {
        const std::uint32_t value = GetU32(entries, at, "NAMEID dwPropertyID");
        const std::uint16_t guidField = GetU16(entries, at + 4, "NAMEID wGuid");
        const std::uint16_t index = GetU16(entries, at + 6, "NAMEID wPropIdx");
        TNamedProp p;
        p.IsString = (guidField & 1) != 0;
        const std::uint16_t guidIndex = guidField >> 1;
        if (guidIndex == 1)
            p.Guid = kPsMapi;
        else if (guidIndex == 2)
            p.Guid = kPsPublicStrings;
        else if (guidIndex >= 3) {
            // A GUID index of 3 or more selects 16-byte entry guidIndex - 3 of the GUID stream.
            // For example, index 4 reads bytes 16 to 31, and SubSpan fails if the stream is
            // shorter.
            TByteSpan g = SubSpan(guids, (guidIndex - 3) * std::size_t{16}, 16,
                                  "name-to-id map GUID stream entry");
            std::copy(g.begin(), g.end(), p.Guid.begin());
        }
        if (p.IsString) {
            // For a string name, dwPropertyID is a byte offset into the string stream. With a
            // value of 8, the length sits at bytes 8 to 11 and the text starts at byte 12.
            const std::uint32_t length = GetU32(strings, value, "name-to-id map string length");
            p.Name = Utf16FromBytes(
                SubSpan(strings, std::size_t{value} + 4, length, "name-to-id map string"));
        } else {
            p.Lid = value;
        }
        // The id is 0x8000 + wPropIdx, so index 3 gives 0x8003. The check below rejects an index
        // of 0x7FFF or more, which keeps ids at 0xFFFE or below. The cast is harmless because id
        // is not used until after the check.
        const auto id = static_cast<std::uint16_t>(kFirstNamedId + index);
        if (index >= 0x7FFF)
            Fail("name-to-id map: property index " + HexNum(index) + " is out of range");
        // A later entry with the same id, or the same GUID and name or number, overwrites the
        // earlier one.
        if (p.IsString)
            FByName[{p.Guid, p.Name}] = id;
        else
            FByLid[{p.Guid, p.Lid}] = id;
        FById[id] = std::move(p);
    }
}

std::optional<TNamedProp> TNameMap::NameOf(std::uint16_t propId) const {
    auto it = FById.find(propId);
    if (it == FById.end()) return std::nullopt;
    // The stored entry is returned as a copy inside the optional.
    return it->second;
}

std::optional<std::uint16_t> TNameMap::IdOf(const TGuid& guid, std::uint32_t lid) const {
    auto it = FByLid.find({guid, lid});
    if (it == FByLid.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint16_t> TNameMap::IdOf(const TGuid& guid, const std::u16string& name) const {
    auto it = FByName.find({guid, name});
    if (it == FByName.end()) return std::nullopt;
    return it->second;
}

}  // namespace pst

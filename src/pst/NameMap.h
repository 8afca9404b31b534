// The store's map between named properties (GUID + number or name) and the
// property ids 0x8000-0xFFFE used for them in this file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pst/EntryId.h"
#include "pst/PropTypes.h"

namespace pst {

struct TNamedProp {
    TGuid Guid{};
    bool IsString = false;
    std::uint32_t Lid = 0;     // the number when !IsString
    std::u16string Name;       // the name when IsString
    std::string Text() const;  // "{guid}/0x8083" or "{guid}/\"Keywords\""
};

class TNameMap {
public:
    TNameMap() = default;
    // props: the property context of the name-to-id map node.
    explicit TNameMap(const TPropMap& props);

    std::optional<TNamedProp> NameOf(std::uint16_t propId) const;
    std::optional<std::uint16_t> IdOf(const TGuid& guid, std::uint32_t lid) const;
    std::optional<std::uint16_t> IdOf(const TGuid& guid, const std::u16string& name) const;
    std::size_t Size() const { return FById.size(); }

private:
    std::map<std::uint16_t, TNamedProp> FById;
    std::map<std::pair<TGuid, std::uint32_t>, std::uint16_t> FByLid;
    std::map<std::pair<TGuid, std::u16string>, std::uint16_t> FByName;
};

}  // namespace pst

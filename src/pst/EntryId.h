// Entry identifiers of objects in a .pst and the GUIDs of named properties.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pst/Bytes.h"
#include "pst/Ndb.h"

namespace pst {

using TGuid = std::array<std::uint8_t, 16>;  // in file byte order

// "{00020329-0000-0000-C000-000000000046}" form (upper case).
std::string GuidToString(const TGuid& guid);
std::optional<TGuid> GuidFromString(const std::string& text);

inline const TGuid kPsMapi = *GuidFromString("{00020328-0000-0000-C000-000000000046}");
inline const TGuid kPsPublicStrings = *GuidFromString("{00020329-0000-0000-C000-000000000046}");
// The named properties common to every kind of item (private flag, reminders).
inline const TGuid kPsetidCommon = *GuidFromString("{00062008-0000-0000-C000-000000000046}");

// rgbFlags (4, zero), uid (16, the store's record key), nid (4).
struct TEntryId {
    std::array<std::uint8_t, 4> Flags{};
    TGuid StoreKey{};
    TNid Nid = 0;

    static constexpr std::size_t kSize = 24;
    static std::optional<TEntryId> Parse(TByteSpan bytes);  // nullopt unless 24 bytes
    TBytes Bytes() const;
};

}  // namespace pst

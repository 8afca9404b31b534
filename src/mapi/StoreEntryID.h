// Entry identifiers of the stores of personal folders services.
//
// Layout (little-endian):
//   offset size
//        0    4  flags: 00 00 00 00; FF 00 00 00 while the service has no file
//        4   16  kStoreProviderUid (marks an identifier of this provider)
//       20   16  the service's MAPIUID
//       36    4  layout version, 1
//       40    n  the file path in UTF-8 and a terminating zero (configured
//                services only)
//
// The path sits at the end behind the zero bytes of the version, where a
// caller that only knows the usual shape of such identifiers finds it: it
// searches back from the end for two zero bytes and reads what follows.
// UTF-8 never contains a zero byte, so the search cannot stop inside the path.
#pragma once

#include <string>

#include "mapi/MapiDefs.h"

namespace orva::mapi {

inline constexpr MAPIUID kStoreProviderUid = {{0x6F, 0x72, 0x76, 0x61, 0x2E, 0x70, 0x73, 0x74, 0x9B,
                                               0x3C, 0x41, 0xE2, 0x87, 0x0D, 0x5A, 0x11}};

std::string MakeStoreEntryID(const MAPIUID& service, const std::string& path);

struct TParsedStoreEntryID {
    MAPIUID Service{};
    bool Configured = false;
    std::string Path;
};

// False when the bytes are not a store identifier of this provider.
bool ParseStoreEntryID(const void* bytes, size_t size, TParsedStoreEntryID& result);

}  // namespace orva::mapi

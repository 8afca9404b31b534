/*
 * Builds and checks store entry identifiers in the layout given in StoreEntryID.h: a 40-byte head,
 * followed, for a configured service only, by the UTF-8 path and a zero byte.
 */
#include "StoreEntryID.h"

#include <cstring>

namespace orva::mapi {

namespace {
constexpr size_t kFixedSize = 40;
constexpr uint32_t kVersion = 1;
}  // namespace

std::string MakeStoreEntryID(const MAPIUID& service, const std::string& path) {
    std::string id(kFixedSize, '\0');
    // An empty path gives exactly 40 bytes with 0xFF as the first byte.
    if (path.empty()) id[0] = '\xFF';
    std::memcpy(id.data() + 4, kStoreProviderUid.ab, 16);
    std::memcpy(id.data() + 20, service.ab, 16);
    id[36] = static_cast<char>(kVersion);
    if (!path.empty()) {
        id += path;
        id.push_back('\0');
    }
    return id;
}

bool ParseStoreEntryID(const void* bytes, size_t size, TParsedStoreEntryID& result) {
    result = TParsedStoreEntryID();
    auto* b = static_cast<const unsigned char*>(bytes);
    if (!b || size < kFixedSize) return false;
    if ((b[0] != 0 && b[0] != 0xFF) || b[1] || b[2] || b[3]) return false;
    if (std::memcmp(b + 4, kStoreProviderUid.ab, 16) != 0) return false;
    if (b[36] != kVersion || b[37] || b[38] || b[39]) return false;
    std::memcpy(result.Service.ab, b + 20, 16);
    result.Configured = b[0] == 0;
    // An unconfigured identifier must be exactly 40 bytes. A configured one needs at least 42: one
    // path byte and the zero.
    if (!result.Configured) return size == kFixedSize;
    // The path and its terminating zero; nothing may follow.
    if (size < kFixedSize + 2 || b[size - 1] != 0) return false;
    result.Path.assign(reinterpret_cast<const char*>(b + kFixedSize), size - kFixedSize - 1);
    return result.Path.find('\0') == std::string::npos;
}

}  // namespace orva::mapi

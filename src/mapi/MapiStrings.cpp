// Strings of MAPI arguments and names.
#include "MapiStrings.h"

#include "pst/Bytes.h"

namespace orva::mapi {

size_t WideLength(const WCHAR* text) {
    size_t length = 0;
    // A null pointer counts as length zero.
    if (text)
        while (text[length]) ++length;
    return length;
}

std::u16string ArgumentText(const void* text, ULONG flags) {
    if (!text) return {};
    if (flags & MAPI_UNICODE) {
        auto* wide = static_cast<const WCHAR*>(text);
        return std::u16string(wide, WideLength(wide));
    }
    // Without MAPI_UNICODE the argument is read as zero-terminated UTF-8.
    return pst::Utf16FromUtf8(static_cast<const char*>(text));
}

bool SameNameNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        // Only a to z are folded, by subtracting 32 to reach the upper-case letter; every other
        // character, accented letters included, must match exactly.
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace orva::mapi

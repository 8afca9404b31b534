/*
 * Records the last failure of a MAPI object and turns it into a MAPIERROR for GetLastError. Fail
 * stores a code and its UTF-16 text, and Clear resets both. Describe builds the answer as one
 * MAPIAllocateBuffer block with its strings allocated onto it by MAPIAllocateMore, so the caller
 * frees everything with a single MAPIFreeBuffer.
 */
#include "MapiObject.h"

#include <cstring>

#include "MapiStrings.h"
#include "mapi/MapiEntryPoints.h"
#include "pst/Bytes.h"

namespace orva::mapi {

namespace {
const char16_t kComponent[] = u"Orva MAPI provider";
}

HRESULT TLastError::Fail(HRESULT code, std::u16string text) {
    FCode = code;
    FText = std::move(text);
    // Returning the code lets a method record and return a failure in one statement.
    return code;
}

void TLastError::Clear() {
    FCode = S_OK;
    FText.clear();
}

HRESULT TLastError::Describe(HRESULT code, ULONG flags, LPMAPIERROR* result) const {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = nullptr;
    void* block = nullptr;
    SCODE sc = MAPIAllocateBuffer(sizeof(MAPIERROR), &block);
    if (FAILED(sc)) return sc;
    auto* error = static_cast<LPMAPIERROR>(block);
    // Zeroing leaves lpszError and lpszComponent null when their copy fails or no text applies; a
    // failed string copy does not fail the call.
    std::memset(error, 0, sizeof *error);
    error->ulVersion = MAPI_ERROR_VERSION;
    error->ulLowLevelError = static_cast<ULONG>(code);

    auto copyText = [&](std::u16string_view text) -> LPTSTR {
        void* copy = nullptr;
        // With MAPI_UNICODE the UTF-16 text is copied as is, otherwise as UTF-8 bytes; "abc" takes
        // 8 bytes wide (3 units plus terminator, 2 bytes each) and 4 bytes narrow.
        if (flags & MAPI_UNICODE) {
            if (FAILED(MAPIAllocateMore(static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)),
                                        block, &copy)))
                return nullptr;
            std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
            static_cast<WCHAR*>(copy)[text.size()] = 0;
        } else {
            std::string bytes = pst::Utf8FromUtf16(text);
            if (FAILED(MAPIAllocateMore(static_cast<ULONG>(bytes.size() + 1), block, &copy)))
                return nullptr;
            std::memcpy(copy, bytes.c_str(), bytes.size() + 1);
        }
        return static_cast<LPTSTR>(copy);
    };
    // Text is given only for the code recorded last; any other code gets a MAPIERROR with the
    // component name but no description.
    if (code == FCode && !FText.empty()) error->lpszError = copyText(FText);
    error->lpszComponent = copyText(kComponent);
    *result = error;
    return S_OK;
}

}  // namespace orva::mapi

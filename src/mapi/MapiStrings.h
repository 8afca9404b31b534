// Strings of MAPI arguments and names. 8-bit strings of the provider are
// UTF-8 (the system code page on this platform); they are converted with
// pst::Utf16FromUtf8 and pst::Utf8FromUtf16 (pst/Bytes.h).
#pragma once

#include <string>
#include <string_view>

#include "mapi/MapiDefs.h"

namespace orva::mapi {

// Length of a zero-terminated UTF-16 string.
size_t WideLength(const WCHAR* text);

// A string argument of a MAPI method: UTF-16 when the call's flags hold
// MAPI_UNICODE, 8-bit otherwise. A null pointer gives an empty string.
std::u16string ArgumentText(const void* text, ULONG flags);

// Case-insensitive comparison of ASCII letters (profile and service names).
bool SameNameNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace orva::mapi

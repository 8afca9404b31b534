// 8-bit (PT_STRING8) text: the Windows code page an object's strings are
// written in, and their conversion to UTF-16 (through iconv).
#pragma once

#include <cstdint>
#include <string>

#include "pst/PropTypes.h"

namespace pst {

// Windows-1252: the code page of 8-bit text that names none.
inline constexpr std::uint32_t kDefaultCodePage = 1252;

// The code page of an object's 8-bit strings: PidTagMessageCodepage, else
// PidTagInternetCodepage (a MIME character set, taken as the Windows code
// page of its family: 50220 ISO-2022-JP gives 932), else fallback (the
// code page of the object that holds this one).
std::uint32_t CodePageOf(const TPropMap& props, std::uint32_t fallback);
// The properties CodePageOf reads.
bool NamesCodePage(std::uint16_t propId);

// 8-bit text in a Windows code page as UTF-16. Bytes the code page does not
// define become U+FFFD; a code page iconv does not know is read as
// Windows-1252.
std::u16string DecodeString8(TByteSpan text, std::uint32_t codePage);

}  // namespace pst

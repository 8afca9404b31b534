// Code pages of 8-bit text: which one an object names, and decoding through
// glibc's iconv, one converter per code page and thread.
#include "pst/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace pst {

namespace {

constexpr std::uint16_t kPidMessageCodepage = 0x3FFD;
constexpr std::uint16_t kPidInternetCodepage = 0x3FDE;

// The Windows code page a MIME character set belongs to: what 8-bit text
// of an item that arrived in that set is stored in.
std::uint32_t FamilyCodePage(std::uint32_t internet) {
    switch (internet) {
        case 20127:  // US-ASCII
        case 28591:  // ISO-8859-1
        case 28605:  // ISO-8859-15
            return 1252;
        case 28592:
            return 1250;
        case 28595:
        case 20866:  // KOI8-R
        case 21866:  // KOI8-U
            return 1251;
        case 28597:
            return 1253;
        case 28599:
            return 1254;
        case 28598:
        case 38598:
            return 1255;
        case 28596:
            return 1256;
        case 28594:
        case 28603:
            return 1257;
        case 50220:  // ISO-2022-JP
        case 50221:
        case 50222:
        case 51932:  // EUC-JP
        case 20932:
            return 932;
        case 50225:  // ISO-2022-KR
        case 51949:  // EUC-KR
            return 949;
        case 50227:
        case 51936:  // EUC-CN
        case 52936:  // HZ-GB-2312
        case 20936:
            return 936;
        default:
            return internet;
    }
}

// The name iconv knows a Windows code page by.
std::string IconvName(std::uint32_t codePage) {
    switch (codePage) {
        case 65001:
            return "UTF-8";
        case 1200:
            return "UTF-16LE";
        case 1201:
            return "UTF-16BE";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 50220:
        case 50221:
        case 50222:
            return "ISO-2022-JP";
        case 51932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        case 10000:
            return "MACINTOSH";
        default:
            if ((codePage >= 28591 && codePage <= 28599) || codePage == 28603 || codePage == 28605)
                return "ISO-8859-" + std::to_string(codePage - 28590);
            return "CP" + std::to_string(codePage);
    }
}

// Whether bytes below 0x80 are ASCII in the code page (so that pure ASCII
// text needs no converter): not in UTF-16, UTF-7, HZ, or the ISO-2022 sets
// once an escape appears.
bool AsciiCompatible(std::uint32_t codePage) {
    return codePage != 1200 && codePage != 1201 && codePage != 65000 && codePage != 52936;
}

// The open converters of this thread, by code page; iconv_t is not shared
// between threads.
class TConverters {
public:
    TConverters() = default;
    TConverters(const TConverters&) = delete;
    TConverters& operator=(const TConverters&) = delete;
    ~TConverters() {
        for (auto& [codePage, cd] : FOpen) iconv_close(cd);
    }

    // A converter to UTF-16LE; Windows-1252's when iconv lacks the code page.
    iconv_t For(std::uint32_t codePage) {
        if (auto it = FOpen.find(codePage); it != FOpen.end()) return it->second;
        if (FUnknown.count(codePage)) return For(kDefaultCodePage);
        iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) return FOpen[codePage] = cd;
        if (codePage == kDefaultCodePage) Fail("iconv cannot convert from Windows-1252");
        FUnknown.insert(codePage);
        return For(kDefaultCodePage);
    }

private:
    std::map<std::uint32_t, iconv_t> FOpen;
    std::set<std::uint32_t> FUnknown;
};

}  // namespace

bool NamesCodePage(std::uint16_t propId) {
    return propId == kPidMessageCodepage || propId == kPidInternetCodepage;
}

std::uint32_t CodePageOf(const TPropMap& props, std::uint32_t fallback) {
    auto codePage = [&](std::uint16_t id) -> std::uint32_t {
        auto it = props.find(id);
        if (it == props.end() || it->second.Type != ptLong) return 0;
        return static_cast<std::uint32_t>(it->second.AsInt32());
    };
    if (const std::uint32_t message = codePage(kPidMessageCodepage)) return message;
    if (const std::uint32_t internet = codePage(kPidInternetCodepage))
        return FamilyCodePage(internet);
    return fallback;
}

std::u16string DecodeString8(TByteSpan text, std::uint32_t codePage) {
    std::u16string out;
    if (AsciiCompatible(codePage) && std::all_of(text.begin(), text.end(), [](std::uint8_t b) {
            return b < 0x80 && b != 0x1B;
        })) {
        out.assign(text.begin(), text.end());
        return out;
    }
    thread_local TConverters converters;
    iconv_t cd = converters.For(codePage);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    out.resize(text.size() + 4);  // one UTF-16 unit per byte is the most a code page needs
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    std::size_t inLeft = text.size(), used = 0;
    while (inLeft > 0) {
        char* dst = reinterpret_cast<char*>(out.data()) + used;
        std::size_t outLeft = out.size() * 2 - used;
        const std::size_t done = iconv(cd, &in, &inLeft, &dst, &outLeft);
        used = out.size() * 2 - outLeft;
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno != E2BIG) {
            // EILSEQ, or EINVAL for a sequence cut off at the end: the byte
            // becomes the replacement character.
            ++in;
            --inLeft;
            if (used + 2 > out.size() * 2) out.resize(out.size() * 2);
            out[used / 2] = u'\uFFFD';
            used += 2;
        } else {
            out.resize(out.size() * 2);
        }
    }
    out.resize(used / 2);
    return out;
}

}  // namespace pst

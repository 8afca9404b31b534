/*
 * Converts the tests' per-tag property values to MAPI SPropValues and back. MakeMAPIValue fills
 * one value from a TTestProps map and copies strings, binaries and lists into memory chained to a
 * parent MAPI buffer, so freeing the parent frees them all. TestValueOf reads a value that MAPI
 * returned into a TTestValue, using the member that matches the tag's type. FILETIME values are
 * kept as one 64-bit integer split into its low and high halves, and the time helpers convert that
 * integer to and from the program's date-time type.
 */
#include "TestProps.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>

#include "MAPILoader.h"
#include "MAPITime.h"

namespace {

// Requests at least one byte, so an empty string, binary or list still gets a valid block. The
// block is chained to `parent` and is freed only with it.
void* More(size_t size, void* parent) {
    void* block = nullptr;
    pMAPIAllocateMore(static_cast<ULONG>(std::max<size_t>(size, 1)), parent, &block);
    return block;
}

LPWSTR WideCopy(const QString& text, void* parent) {
    // Copies the UTF-16 code units and the terminating zero at two bytes each; for example, "abc"
    // takes 8 bytes.
    auto* copy = static_cast<WCHAR*>(More((text.size() + 1) * 2, parent));
    std::memcpy(copy, text.utf16(), (text.size() + 1) * 2);
    return copy;
}

LPSTR AnsiCopy(const QString& text, void* parent) {
    // Converts to the system's local 8-bit encoding used for PT_STRING8 and copies the terminating
    // zero that QByteArray keeps after its data.
    const QByteArray bytes = text.toLocal8Bit();
    auto* copy = static_cast<char*>(More(bytes.size() + 1, parent));
    std::memcpy(copy, bytes.constData(), bytes.size() + 1);
    return copy;
}

SBinary BinaryCopy(const QByteArray& bytes, void* parent) {
    // An empty array gets cb 0 and still receives a one-byte block from More.
    auto* copy = static_cast<BYTE*>(More(bytes.size(), parent));
    std::memcpy(copy, bytes.constData(), bytes.size());
    return {static_cast<ULONG>(bytes.size()), copy};
}

QByteArray Bytes(const SBinary& binary) {
    return QByteArray(reinterpret_cast<const char*>(binary.lpb), static_cast<qsizetype>(binary.cb));
}

}  // namespace

void MakeMAPIValue(const TTestProps& props, ULONG tag, SPropValue& out, void* parent) {
    // Zeroing first means that union bytes the chosen type does not set are zero.
    std::memset(&out, 0, sizeof out);
    const auto it = props.find(tag);
    // A tag absent from the map becomes PT_ERROR with the same property id, which is how GetProps
    // reports an absent property.
    if (it == props.end()) {
        out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
        out.Value.err = MAPI_E_NOT_FOUND;
        return;
    }
    out.ulPropTag = tag;
    const TTestValue& v = it->second;
    switch (PROP_TYPE(tag)) {
        case PT_I2:
            // Int is cut to the tag's width; for example, 70000 as PT_I2 becomes 4464.
            out.Value.i = int16_t(v.Int);
            break;
        case PT_LONG:
            out.Value.l = LONG(v.Int);
            break;
        case PT_BOOLEAN:
            out.Value.b = v.Int ? 1 : 0;
            break;
        case PT_DOUBLE:
            out.Value.dbl = v.Double;
            break;
        case PT_I8:
            out.Value.li.QuadPart = v.Int;
            break;
        case PT_SYSTIME:
            // The 64-bit FILETIME count is split into its halves; for example, 0x100000002 gives a
            // low part of 2 and a high part of 1.
            out.Value.ft.dwLowDateTime = DWORD(uint64_t(v.Int) & 0xFFFFFFFF);
            out.Value.ft.dwHighDateTime = DWORD(uint64_t(v.Int) >> 32);
            break;
        case PT_UNICODE:
            out.Value.lpszW = WideCopy(v.Text, parent);
            break;
        case PT_STRING8:
            out.Value.lpszA = AnsiCopy(v.Text, parent);
            break;
        case PT_BINARY:
            out.Value.bin = BinaryCopy(v.Binary, parent);
            break;
        case PT_MV_LONG: {
            // Multi-valued arrays are allocated from `parent` like single values; an empty list
            // gets count 0 and a one-byte block.
            auto* values = static_cast<LONG*>(More(v.Longs.size() * sizeof(LONG), parent));
            std::copy(v.Longs.begin(), v.Longs.end(), values);
            out.Value.MVl = {static_cast<ULONG>(v.Longs.size()), values};
            break;
        }
        case PT_MV_UNICODE: {
            auto* list = static_cast<LPWSTR*>(More(v.Texts.size() * sizeof(LPWSTR), parent));
            for (qsizetype i = 0; i < v.Texts.size(); ++i) list[i] = WideCopy(v.Texts[i], parent);
            out.Value.MVszW = {static_cast<ULONG>(v.Texts.size()), list};
            break;
        }
        case PT_MV_STRING8: {
            auto* list = static_cast<LPSTR*>(More(v.Texts.size() * sizeof(LPSTR), parent));
            for (qsizetype i = 0; i < v.Texts.size(); ++i) list[i] = AnsiCopy(v.Texts[i], parent);
            out.Value.MVszA = {static_cast<ULONG>(v.Texts.size()), list};
            break;
        }
        case PT_MV_BINARY: {
            auto* bins = static_cast<SBinary*>(More(v.Binaries.size() * sizeof(SBinary), parent));
            for (qsizetype i = 0; i < v.Binaries.size(); ++i)
                bins[i] = BinaryCopy(v.Binaries[i], parent);
            out.Value.MVbin = {static_cast<ULONG>(v.Binaries.size()), bins};
            break;
        }
        // Types this switch does not handle are reported as absent, the same as a missing tag.
        default:
            out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            out.Value.err = MAPI_E_NOT_FOUND;
            break;
    }
}

// Types not listed, PT_ERROR among them, leave every member at its default value.
TTestValue TestValueOf(const SPropValue& in) {
    TTestValue v;
    const _PV& pv = in.Value;
    switch (PROP_TYPE(in.ulPropTag)) {
        case PT_I2:
            v.Int = pv.i;
            break;
        case PT_LONG:
            v.Int = pv.l;
            break;
        case PT_BOOLEAN:
            v.Int = pv.b ? 1 : 0;
            break;
        case PT_DOUBLE:
            v.Double = pv.dbl;
            break;
        case PT_I8:
            v.Int = pv.li.QuadPart;
            break;
        case PT_SYSTIME:
            // Joins the two halves in the reverse of the split in MakeMAPIValue, so a value makes
            // the round trip unchanged.
            v.Int = int64_t(uint64_t(pv.ft.dwHighDateTime) << 32 | pv.ft.dwLowDateTime);
            break;
        case PT_UNICODE:
            v.Text = QString::fromUtf16(pv.lpszW);
            break;
        case PT_STRING8:
            v.Text = QString::fromLocal8Bit(pv.lpszA);
            break;
        case PT_BINARY:
            v.Binary = Bytes(pv.bin);
            break;
        case PT_MV_LONG:
            v.Longs.assign(pv.MVl.lpl, pv.MVl.lpl + pv.MVl.cValues);
            break;
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < pv.MVszW.cValues; ++i)
                v.Texts << QString::fromUtf16(pv.MVszW.lppszW[i]);
            break;
        case PT_MV_STRING8:
            for (ULONG i = 0; i < pv.MVszA.cValues; ++i)
                v.Texts << QString::fromLocal8Bit(pv.MVszA.lppszA[i]);
            break;
        case PT_MV_BINARY:
            for (ULONG i = 0; i < pv.MVbin.cValues; ++i) v.Binaries << Bytes(pv.MVbin.lpbin[i]);
            break;
        default:
            break;
    }
    return v;
}

int64_t FileTimeOf(TDateTime utc) {
    const FILETIME ft = DateTimeToFileTime(utc);
    // Uses the same high/low packing as the PT_SYSTIME case, so its result can be stored directly
    // as a PT_SYSTIME value.
    return int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

TDateTime UTCOf(int64_t fileTime) {
    return FileTimeToDateTime(
        FILETIME{DWORD(uint64_t(fileTime) & 0xFFFFFFFF), DWORD(uint64_t(fileTime) >> 32)});
}

TDateTime NowUTC() {
    // Starts from the system clock in Unix milliseconds, so the result has millisecond precision.
    return UnixMsToDateTime(QDateTime::currentMSecsSinceEpoch());
}

/*
 * Holds MAPI property values in TPropValue, a plain form with integer, real, text, byte and list
 * fields, and converts them to and from the MAPI SPropValue union. CopyToMapi allocates every
 * string and array with MAPIAllocateMore against a parent block, so freeing the parent frees them
 * all. CopyFromMapi copies the union's data into owned strings and vectors. TPropBag keeps one
 * value per property ID. Its Get uses ConvertForTag to answer an 8-bit or Unicode request from
 * whichever string form is stored.
 */
#include "PropValue.h"

#include <algorithm>
#include <cstring>

#include "MapiStrings.h"
#include "mapi/MapiEntryPoints.h"
#include "pst/Bytes.h"

namespace orva::mapi {

// Every integer-like type, including booleans, errors and file times, is kept as 64 bits and
// narrowed only in CopyToMapi.
TPropValue TPropValue::Long(ULONG tag, int64_t value) {
    TPropValue v;
    v.Tag = tag;
    v.Int = value;
    return v;
}

TPropValue TPropValue::Boolean(ULONG tag, bool value) {
    return Long(tag, value ? 1 : 0);
}

TPropValue TPropValue::Unicode(ULONG tag, std::u16string value) {
    TPropValue v;
    v.Tag = tag;
    v.Text = std::move(value);
    return v;
}

TPropValue TPropValue::Binary(ULONG tag, std::string bytes) {
    TPropValue v;
    v.Tag = tag;
    v.Bytes = std::move(bytes);
    return v;
}

// This builds a PT_ERROR value for the ID, carrying the HRESULT as its integer.
TPropValue TPropValue::Error(ULONG id, HRESULT code) {
    return Long(PROP_TAG(PT_ERROR, id), code);
}

// The 16 UID bytes are returned as a raw byte string, the form PT_BINARY values use.
std::string UidBytes(const MAPIUID& uid) {
    return std::string(reinterpret_cast<const char*>(uid.ab), sizeof uid.ab);
}

namespace {

// A count of zero allocates nothing and gives a null pointer with S_OK. Otherwise the block is
// chained to parent and is freed with it.
template <class T>
HRESULT AllocArray(size_t count, void* parent, T** result) {
    *result = nullptr;
    if (count == 0) return S_OK;
    void* block = nullptr;
    SCODE sc = MAPIAllocateMore(static_cast<ULONG>(count * sizeof(T)), parent, &block);
    if (FAILED(sc)) return sc;
    *result = static_cast<T*>(block);
    return S_OK;
}

// For PT_STRING8 terminate is true and a NUL follows the bytes; binary data gets no terminator.
HRESULT CopyBytes(const std::string& bytes, bool terminate, void* parent, char** result) {
    void* block = nullptr;
    SCODE sc =
        MAPIAllocateMore(static_cast<ULONG>(bytes.size() + (terminate ? 1 : 0)), parent, &block);
    if (FAILED(sc)) return sc;
    std::memcpy(block, bytes.data(), bytes.size());
    if (terminate) static_cast<char*>(block)[bytes.size()] = 0;
    *result = static_cast<char*>(block);
    return S_OK;
}

// The copy always ends with a NUL WCHAR. For example, "ab" allocates (2 + 1) * 2 = 6 bytes.
HRESULT CopyWide(const std::u16string& text, void* parent, LPWSTR* result) {
    void* block = nullptr;
    SCODE sc =
        MAPIAllocateMore(static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), parent, &block);
    if (FAILED(sc)) return sc;
    std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
    static_cast<WCHAR*>(block)[text.size()] = 0;
    *result = static_cast<LPWSTR>(block);
    return S_OK;
}

}  // namespace

HRESULT CopyToMapi(const TPropValue& value, SPropValue& target, void* parent) {
    // Zeroing first leaves every pointer null and every count zero unless a case sets it.
    std::memset(&target, 0, sizeof target);
    target.ulPropTag = value.Tag;
    HRESULT hr = S_OK;
    switch (PROP_TYPE(value.Tag)) {
        case PT_I2:
            target.Value.i = static_cast<int16_t>(value.Int);
            break;
        case PT_LONG:
            target.Value.l = static_cast<LONG>(value.Int);
            break;
        case PT_BOOLEAN:
            target.Value.b = value.Int ? 1 : 0;
            break;
        case PT_ERROR:
            target.Value.err = static_cast<SCODE>(value.Int);
            break;
        case PT_I8:
            target.Value.li.QuadPart = value.Int;
            break;
        // A file time is split into two 32-bit halves. For example, 0x0000000100000002 gives a
        // high part of 1 and a low part of 2.
        case PT_SYSTIME:
            target.Value.ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(value.Int));
            target.Value.ft.dwHighDateTime =
                static_cast<DWORD>(static_cast<uint64_t>(value.Int) >> 32);
            break;
        case PT_R4:
            target.Value.flt = static_cast<float>(value.Real);
            break;
        case PT_DOUBLE:
            target.Value.dbl = value.Real;
            break;
        case PT_APPTIME:
            target.Value.at = value.Real;
            break;
        case PT_STRING8:
            hr = CopyBytes(value.Bytes, true, parent, &target.Value.lpszA);
            break;
        case PT_UNICODE:
            hr = CopyWide(value.Text, parent, &target.Value.lpszW);
            break;
        case PT_BINARY: {
            char* bytes = nullptr;
            hr = CopyBytes(value.Bytes, false, parent, &bytes);
            target.Value.bin.cb = static_cast<ULONG>(value.Bytes.size());
            target.Value.bin.lpb = reinterpret_cast<LPBYTE>(bytes);
            break;
        }
        case PT_CLSID: {
            GUID* guid = nullptr;
            hr = AllocArray(1, parent, &guid);
            if (SUCCEEDED(hr))
                std::memcpy(guid, value.Bytes.data(), std::min(value.Bytes.size(), sizeof(GUID)));
            target.Value.lpguid = guid;
            break;
        }
        case PT_MV_LONG: {
            hr = AllocArray(value.Ints.size(), parent, &target.Value.MVl.lpl);
            // Each element is copied only while earlier steps succeeded, but the count is set to
            // the full size either way.
            for (size_t i = 0; SUCCEEDED(hr) && i < value.Ints.size(); ++i)
                target.Value.MVl.lpl[i] = static_cast<LONG>(value.Ints[i]);
            target.Value.MVl.cValues = static_cast<ULONG>(value.Ints.size());
            break;
        }
        case PT_MV_STRING8: {
            hr = AllocArray(value.BytesList.size(), parent, &target.Value.MVszA.lppszA);
            for (size_t i = 0; SUCCEEDED(hr) && i < value.BytesList.size(); ++i)
                hr = CopyBytes(value.BytesList[i], true, parent, &target.Value.MVszA.lppszA[i]);
            target.Value.MVszA.cValues = static_cast<ULONG>(value.BytesList.size());
            break;
        }
        case PT_MV_UNICODE: {
            hr = AllocArray(value.Texts.size(), parent, &target.Value.MVszW.lppszW);
            for (size_t i = 0; SUCCEEDED(hr) && i < value.Texts.size(); ++i)
                hr = CopyWide(value.Texts[i], parent, &target.Value.MVszW.lppszW[i]);
            target.Value.MVszW.cValues = static_cast<ULONG>(value.Texts.size());
            break;
        }
        case PT_MV_BINARY: {
            hr = AllocArray(value.BytesList.size(), parent, &target.Value.MVbin.lpbin);
            for (size_t i = 0; SUCCEEDED(hr) && i < value.BytesList.size(); ++i) {
                char* bytes = nullptr;
                hr = CopyBytes(value.BytesList[i], false, parent, &bytes);
                target.Value.MVbin.lpbin[i].cb = static_cast<ULONG>(value.BytesList[i].size());
                target.Value.MVbin.lpbin[i].lpb = reinterpret_cast<LPBYTE>(bytes);
            }
            target.Value.MVbin.cValues = static_cast<ULONG>(value.BytesList.size());
            break;
        }
        default:
            // An unknown type becomes a PT_ERROR value with MAPI_E_INVALID_TYPE, while hr stays
            // S_OK; the caller sees the failure only in the value.
            target.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(value.Tag));
            target.Value.err = MAPI_E_INVALID_TYPE;
            break;
    }
    return hr;
}

TPropValue CopyFromMapi(const SPropValue& value) {
    TPropValue v;
    v.Tag = value.ulPropTag;
    const _PV& pv = value.Value;
    switch (PROP_TYPE(value.ulPropTag)) {
        case PT_I2:
            v.Int = pv.i;
            break;
        case PT_LONG:
            v.Int = pv.l;
            break;
        case PT_BOOLEAN:
            v.Int = pv.b ? 1 : 0;
            break;
        case PT_ERROR:
            v.Int = pv.err;
            break;
        case PT_I8:
            v.Int = pv.li.QuadPart;
            break;
        case PT_SYSTIME:
            // This is the reverse of CopyToMapi's split: the high word is shifted up 32 bits and
            // joined with the low word.
            v.Int = static_cast<int64_t>((static_cast<uint64_t>(pv.ft.dwHighDateTime) << 32) |
                                         pv.ft.dwLowDateTime);
            break;
        case PT_R4:
            v.Real = pv.flt;
            break;
        case PT_DOUBLE:
            v.Real = pv.dbl;
            break;
        case PT_APPTIME:
            v.Real = pv.at;
            break;
        case PT_STRING8:
            // The 8-bit text is copied up to its first NUL; a null pointer leaves Bytes empty.
            if (pv.lpszA) v.Bytes = pv.lpszA;
            break;
        case PT_UNICODE:
            if (pv.lpszW) v.Text.assign(pv.lpszW, WideLength(pv.lpszW));
            break;
        case PT_BINARY:
            if (pv.bin.lpb) v.Bytes.assign(reinterpret_cast<const char*>(pv.bin.lpb), pv.bin.cb);
            break;
        case PT_CLSID:
            if (pv.lpguid) v.Bytes.assign(reinterpret_cast<const char*>(pv.lpguid), sizeof(GUID));
            break;
        case PT_MV_LONG:
            for (ULONG i = 0; i < pv.MVl.cValues; ++i) v.Ints.push_back(pv.MVl.lpl[i]);
            break;
        case PT_MV_STRING8:
            for (ULONG i = 0; i < pv.MVszA.cValues; ++i)
                v.BytesList.emplace_back(pv.MVszA.lppszA[i] ? pv.MVszA.lppszA[i] : "");
            break;
        case PT_MV_UNICODE:
            for (ULONG i = 0; i < pv.MVszW.cValues; ++i) {
                const WCHAR* text = pv.MVszW.lppszW[i];
                v.Texts.emplace_back(text ? text : u"", WideLength(text));
            }
            break;
        case PT_MV_BINARY:
            for (ULONG i = 0; i < pv.MVbin.cValues; ++i)
                v.BytesList.emplace_back(reinterpret_cast<const char*>(pv.MVbin.lpbin[i].lpb),
                                         pv.MVbin.lpbin[i].cb);
            break;
        default:
            // This replaces the whole value with a PT_ERROR entry that keeps the original property
            // ID.
            v = TPropValue::Error(PROP_ID(value.ulPropTag), MAPI_E_INVALID_TYPE);
            break;
    }
    return v;
}

// Only 8-bit and Unicode strings, single or multi-valued, are converted between each other. The
// 8-bit side is treated as UTF-8, and any other type mismatch fails.
bool ConvertForTag(const TPropValue& stored, ULONG requestedTag, TPropValue& result) {
    ULONG want = PROP_TYPE(requestedTag);
    ULONG have = PROP_TYPE(stored.Tag);
    // PT_UNSPECIFIED returns the stored value unchanged, with its own type in the tag.
    if (want == have || want == PT_UNSPECIFIED) {
        result = stored;
        return true;
    }
    result = TPropValue();
    result.Tag = PROP_TAG(want, PROP_ID(stored.Tag));
    if (want == PT_STRING8 && have == PT_UNICODE) {
        result.Bytes = pst::Utf8FromUtf16(stored.Text);
    } else if (want == PT_UNICODE && have == PT_STRING8) {
        result.Text = pst::Utf16FromUtf8(stored.Bytes);
    } else if (want == PT_MV_STRING8 && have == PT_MV_UNICODE) {
        for (const auto& text : stored.Texts) result.BytesList.push_back(pst::Utf8FromUtf16(text));
    } else if (want == PT_MV_UNICODE && have == PT_MV_STRING8) {
        for (const auto& bytes : stored.BytesList)
            result.Texts.push_back(pst::Utf16FromUtf8(bytes));
    } else {
        return false;
    }
    return true;
}

// Lookup is a linear search by property ID; the type part of the tag is ignored.
const TPropValue* TPropBag::Find(ULONG propId) const {
    for (const auto& value : FValues)
        if (PROP_ID(value.Tag) == propId) return &value;
    return nullptr;
}

// A value with the same ID replaces the old one even if its type differs, so there is only ever
// one value per ID.
void TPropBag::Set(TPropValue value) {
    for (auto& existing : FValues)
        if (PROP_ID(existing.Tag) == PROP_ID(value.Tag)) {
            existing = std::move(value);
            return;
        }
    FValues.push_back(std::move(value));
}

// Returns whether a value with that ID was present and removed.
bool TPropBag::Delete(ULONG propId) {
    for (auto it = FValues.begin(); it != FValues.end(); ++it)
        if (PROP_ID(it->Tag) == propId) {
            FValues.erase(it);
            return true;
        }
    return false;
}

// A missing property and a type that cannot be converted both give a PT_ERROR value with
// MAPI_E_NOT_FOUND.
TPropValue TPropBag::Get(ULONG requestedTag) const {
    TPropValue result;
    const TPropValue* stored = Find(PROP_ID(requestedTag));
    if (stored && ConvertForTag(*stored, requestedTag, result)) return result;
    return TPropValue::Error(PROP_ID(requestedTag), MAPI_E_NOT_FOUND);
}

}  // namespace orva::mapi

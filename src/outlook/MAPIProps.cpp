/*
 * Collects property values for one MAPI object and writes them all in a single save. Each SetProp
 * overload looks at the tag's property type and turns its argument into an SPropValue. The value's
 * variable-length data is allocated from one MAPI buffer chain rooted at FBuffers, and the value
 * is appended to FSetProps; empty input instead appends the tag to FDeleteProps. Save sends the
 * queued values, then the queued deletions, then SaveChanges. The destructor frees the whole chain
 * at once, so every pointer inside a queued value stays valid until then. WritePropStream stands
 * apart and writes one large value through an IStream.
 */
#include "MAPIProps.h"

#include <algorithm>
#include <cstring>

#include "Hex.h"
#include "MAPIError.h"
#include "MAPILoader.h"
#include "MAPIMemory.h"
#include "MAPITime.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

// Adds a reference that the destructor releases. A null object is accepted here, but Save
// dereferences FProp whenever something is queued.
TMAPIProps::TMAPIProps(IMAPIProp* prop) : FProp(prop) {
    if (FProp) FProp->AddRef();
}

TMAPIProps::~TMAPIProps() {
    // A single call frees the root block and with it every block chained to it by
    // MAPIAllocateMore.
    if (FBuffers && pMAPIFreeBuffer) pMAPIFreeBuffer(FBuffers);
    if (FProp) FProp->Release();
}

// The first request allocates the root with MAPIAllocateBuffer and keeps it in FBuffers; later
// requests chain to it with MAPIAllocateMore, so no block is freed on its own. A failed allocation
// raises through CheckMAPIError.
void* TMAPIProps::Allocate(size_t size) {
    void* block = nullptr;
    if (!FBuffers) {
        CheckMAPIError(pMAPIAllocateBuffer(static_cast<ULONG>(size), &block));
        FBuffers = block;
    } else {
        CheckMAPIError(pMAPIAllocateMore(static_cast<ULONG>(size), FBuffers, &block));
    }
    return block;
}

WCHAR* TMAPIProps::CopyWide(const QString& text) {
    // Room for the UTF-16 units plus a terminating zero: "abc" takes 4 units, 8 bytes. QString's
    // UTF-16 data is copied unchanged, which relies on WCHAR being 16 bits wide.
    auto* copy = static_cast<WCHAR*>(Allocate((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.utf16(), text.size() * sizeof(WCHAR));
    copy[text.size()] = 0;
    return copy;
}

char* TMAPIProps::CopyBytes(const QByteArray& bytes, bool terminate) {
    // Strings get a trailing zero; binary copies get none, and their length lives only in the
    // SBinary's cb.
    auto* copy = static_cast<char*>(Allocate(bytes.size() + (terminate ? 1 : 0)));
    std::memcpy(copy, bytes.constData(), bytes.size());
    if (terminate) copy[bytes.size()] = 0;
    return copy;
}

SPropValue& TMAPIProps::NewPropValue(ULONG tag) {
    // A deque does not move existing elements when one is appended, so references returned by
    // earlier calls stay valid.
    SPropValue& value = FSetProps.emplace_back();
    // Zeroes the whole union, so the members that are not set read as 0.
    std::memset(&value, 0, sizeof value);
    value.ulPropTag = tag;
    return value;
}

void TMAPIProps::SetProp(ULONG tag, const QByteArray& value) {
    if (value.isEmpty()) {
        DeleteProp(tag);
        return;
    }
    // The bytes are copied into MAPI memory, so the caller's string need not
    // outlive the helper.
    switch (PROP_TYPE(tag)) {
        case PT_STRING8:
            NewPropValue(tag).Value.lpszA = CopyBytes(value, true);
            break;
        case PT_UNICODE:
            // The bytes are read as local 8-bit text and stored as UTF-16.
            NewPropValue(tag).Value.lpszW = CopyWide(QString::fromLocal8Bit(value));
            break;
        // Other property types are ignored: nothing is queued, not even a deletion.
        default:
            break;
    }
}

void TMAPIProps::SetProp(ULONG tag, const QString& value, const QString& defaultValue) {
    // The default is a null QString, and QString treats null and empty as equal, so an empty value
    // deletes the tag when no default is given.
    if (value == defaultValue) {
        DeleteProp(tag);
        return;
    }
    switch (PROP_TYPE(tag)) {
        case PT_STRING8:
            NewPropValue(tag).Value.lpszA = CopyBytes(value.toLocal8Bit(), true);
            break;
        case PT_UNICODE:
            NewPropValue(tag).Value.lpszW = CopyWide(value);
            break;
        default:
            break;
    }
}

void TMAPIProps::SetProp(ULONG tag, const QStringList& value) {
    if (value.isEmpty()) {
        DeleteProp(tag);
        return;
    }
    const auto count = static_cast<ULONG>(value.size());
    switch (PROP_TYPE(tag)) {
        case PT_MV_STRING8: {
            // The pointer array and each string are separate blocks on the same chain; two strings
            // take three allocations.
            auto* strings = static_cast<LPSTR*>(Allocate(count * sizeof(LPSTR)));
            for (ULONG i = 0; i < count; ++i) strings[i] = CopyBytes(value[i].toLocal8Bit(), true);
            SPropValue& prop = NewPropValue(tag);
            prop.Value.MVszA.cValues = count;
            prop.Value.MVszA.lppszA = strings;
            break;
        }
        case PT_MV_UNICODE: {
            auto* strings = static_cast<LPWSTR*>(Allocate(count * sizeof(LPWSTR)));
            for (ULONG i = 0; i < count; ++i) strings[i] = CopyWide(value[i]);
            SPropValue& prop = NewPropValue(tag);
            prop.Value.MVszW.cValues = count;
            prop.Value.MVszW.lppszW = strings;
            break;
        }
        case PT_MV_BINARY: {
            auto* binaries = static_cast<SBinary*>(Allocate(count * sizeof(SBinary)));
            for (ULONG i = 0; i < count; ++i) {
                // Each line is hexadecimal text turned into bytes; with no terminator, the length
                // is kept only in cb.
                QByteArray bytes = HexToBytes(value[i]);
                binaries[i].cb = static_cast<ULONG>(bytes.size());
                binaries[i].lpb = reinterpret_cast<LPBYTE>(CopyBytes(bytes, false));
            }
            SPropValue& prop = NewPropValue(tag);
            prop.Value.MVbin.cValues = count;
            prop.Value.MVbin.lpbin = binaries;
            break;
        }
        default:
            break;
    }
}

void TMAPIProps::SetProp(ULONG tag, bool value) {
    // False is not treated as empty: it is queued as 0.
    if (PROP_TYPE(tag) == PT_BOOLEAN) NewPropValue(tag).Value.b = value ? 1 : 0;
}

void TMAPIProps::SetProp(ULONG tag, int value) {
    switch (PROP_TYPE(tag)) {
        case PT_I2:
            // Keeps the low 16 bits: 70000 (0x11170) becomes 0x1170, which is 4464, and -1 stays
            // -1.
            NewPropValue(tag).Value.i = static_cast<int16_t>(value & 0xFFFF);
            break;
        case PT_LONG:
            NewPropValue(tag).Value.l = value;
            break;
        default:
            break;
    }
}

void TMAPIProps::SetProp(ULONG tag, int64_t value) {
    if (PROP_TYPE(tag) == PT_I8) NewPropValue(tag).Value.li.QuadPart = value;
}

void TMAPIProps::SetProp(ULONG tag, double value) {
    // Zero counts as no value, so it deletes the property whatever the tag's type.
    if (value == 0) {
        DeleteProp(tag);
        return;
    }
    switch (PROP_TYPE(tag)) {
        case PT_DOUBLE:
            NewPropValue(tag).Value.dbl = value;
            break;
        case PT_SYSTIME:
            // The argument is local time and is shifted to UTC before the calendar conversion.
            NewPropValue(tag).Value.ft = DateTimeToFileTime(ShiftToUTC(value));
            break;
        default:
            break;
    }
}

void TMAPIProps::SetProp(ULONG tag, const void* value, ULONG count) {
    // The tag's type is not checked here; any non-empty input is stored in Value.bin.
    if (count == 0 || !value) {
        DeleteProp(tag);
        return;
    }
    // Copied into chain memory, so the caller's buffer may be freed right after the call.
    char* bytes = CopyBytes(QByteArray(static_cast<const char*>(value), count), false);
    SPropValue& prop = NewPropValue(tag);
    prop.Value.bin.cb = count;
    prop.Value.bin.lpb = reinterpret_cast<LPBYTE>(bytes);
}

void TMAPIProps::SetProp(ULONG tag, const std::vector<int32_t>& value) {
    if (value.empty()) {
        DeleteProp(tag);
        return;
    }
    // An empty vector deletes the tag even when its type is wrong, but a non-empty vector with a
    // wrong type queues nothing.
    if (PROP_TYPE(tag) != PT_MV_LONG) return;
    auto* longs = static_cast<LONG*>(Allocate(value.size() * sizeof(LONG)));
    std::copy(value.begin(), value.end(), longs);
    SPropValue& prop = NewPropValue(tag);
    prop.Value.MVl.cValues = static_cast<ULONG>(value.size());
    prop.Value.MVl.lpl = longs;
}

void TMAPIProps::SetDateTimeProp(ULONG tag, TDateTime value) {
    // Unlike the double overload, no ShiftToUTC is applied, so the value is stored as given.
    if (value == 0) {
        DeleteProp(tag);
        return;
    }
    if (PROP_TYPE(tag) == PT_SYSTIME) NewPropValue(tag).Value.ft = DateTimeToFileTime(value);
}

void TMAPIProps::DeleteProp(ULONG tag) {
    FDeleteProps.push_back(tag);
}

void TMAPIProps::Save() {
    if (!FSetProps.empty()) {
        // SetProps needs a contiguous array and a deque is not one, so the values are copied;
        // their inner pointers still point into the chain.
        std::vector<SPropValue> values(FSetProps.begin(), FSetProps.end());
        TMAPIBuffer<SPropProblemArray> problems;
        // Problems with single properties are not reported.
        CheckMAPIError(
            FProp->SetProps(static_cast<ULONG>(values.size()), values.data(), problems.Put()),
            FProp);
    }
    if (!FDeleteProps.empty()) {
        TMAPIBuffer<SPropTagArray> tags;
        CheckMAPIError(
            pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(FDeleteProps.size())),
                                reinterpret_cast<LPVOID*>(tags.Put())));
        tags->cValues = static_cast<ULONG>(FDeleteProps.size());
        std::copy(FDeleteProps.begin(), FDeleteProps.end(), tags->aulPropTag);
        TMAPIBuffer<SPropProblemArray> problems;
        CheckMAPIError(FProp->DeleteProps(tags.Get(), problems.Put()), FProp);
    }
    // Runs once after both steps; if either step raises, SaveChanges is not reached.
    if (!FSetProps.empty() || !FDeleteProps.empty())
        CheckMAPIError(FProp->SaveChanges(KEEP_OPEN_READWRITE), FProp);
}

// Opens the property as a stream for creating and writing, then writes 64 KiB pieces: 150000 bytes
// go as 65536, 65536 and 18928.
void WritePropStream(IMAPIProp* object, ULONG tag, const QByteArray& data) {
    TMapiPtr<IStream> stream;
    CheckMAPIError(object->OpenProperty(tag, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                        stream.PutAs<IUnknown>()),
                   object);
    // Written in pieces: a stream may take less than asked for at once.
    constexpr qsizetype kChunk = 65536;
    for (qsizetype at = 0; at < data.size(); at += kChunk) {
        const ULONG size = static_cast<ULONG>(std::min(kChunk, data.size() - at));
        ULONG written = 0;
        CheckMAPIError(stream->Write(data.constData() + at, size, &written), stream.Get());
        // A short write is raised as MAPI_E_CALL_FAILED against the stream.
        if (written != size) CheckMAPIError(MAPI_E_CALL_FAILED, stream.Get());
    }
    // Empty data writes nothing but still commits the stream.
    CheckMAPIError(stream->Commit(0), stream.Get());
}

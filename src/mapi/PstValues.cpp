// Property values between the .pst file and MAPI, GetProps with large
// values withheld, error mapping, and the memory stream of OpenProperty.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "MapiStrings.h"
#include "MemTable.h"
#include "PstObjects.h"
#include "mapi/MapiEntryPoints.h"
#include "pst/Bytes.h"
#include "pst/CodePage.h"
#include "pst/PropTypes.h"
#include "pst/PstError.h"

namespace orva::mapi {

namespace {

// Copies the byte vector into a std::string byte for byte, because TPropValue keeps binary data
// and UTF-8 text in std::string members such as Bytes and BytesList.
std::string AsString(const pst::TBytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The inverse of AsString: turns a std::string used as a byte container back into the byte vector
// that the pst value types expect.
pst::TBytes AsBytes(const std::string& bytes) {
    return pst::TBytes(bytes.begin(), bytes.end());
}

// The subject: a file may keep it behind a two-character marker, U+0001
// and a character telling the length of a reply or forward prefix; readers
// show the text after those two characters.
constexpr std::uint16_t kSubjectId = 0x0037;
constexpr char16_t kSubjectMarker = 0x0001;

// Removes the marker and the character after it only when the text has at least two characters and
// starts with the marker. For example, marker, one character, "Hello" becomes "Hello". A lone
// marker, or text that starts with anything else, is left unchanged.
template <class TText>
void StripSubjectMarker(TText& text) {
    if (text.size() >= 2 && text[0] == kSubjectMarker) text.erase(0, 2);
}

}  // namespace

bool FromPstValue(std::uint16_t id, const pst::TPropValue& value, std::uint32_t codePage,
                  TPropValue& result) {
    result = TPropValue();
    result.Tag = PROP_TAG(value.Type, id);
    switch (value.Type) {
        case pst::ptShort:
        case pst::ptLong:
        case pst::ptError:
            // Short, long and error codes all widen into the one Int member through AsInt32.
            result.Int = value.AsInt32();
            return true;
        case pst::ptBoolean:
            result.Int = value.AsBool() ? 1 : 0;
            return true;
        case pst::ptInt64:
        case pst::ptSysTime:
            // A system time goes through AsInt64, so Int holds the same 64-bit quantity the
            // integer types use.
            result.Int = value.AsInt64();
            return true;
        case pst::ptFloat:
        case pst::ptDouble:
        case pst::ptAppTime:
            // Float, double and application time all land in the double Real; ToPstValue narrows
            // PT_R4 back to float.
            result.Real = value.AsDouble();
            return true;
        case pst::ptString8: {
            // The 8-bit text is decoded with the code page into UTF-16, and the marker is stripped
            // there. It is then stored as UTF-8 in Bytes, so a PT_STRING8 value here holds UTF-8
            // and not the file's own code page.
            std::u16string text = value.AsText(codePage);
            if (id == kSubjectId) StripSubjectMarker(text);
            result.Bytes = pst::Utf8FromUtf16(text);
            return true;
        }
        case pst::ptUnicode:
            result.Text = value.AsUnicode();
            if (id == kSubjectId) StripSubjectMarker(result.Text);
            return true;
        case pst::ptBinary:
        case pst::ptGuid:
            result.Bytes = AsString(value.Data);
            return true;
        // Each element of a multi-valued property is wrapped as a single value of the element
        // type, so the single-value decoders are reused. The subject marker is never stripped from
        // multi-valued text.
        case pst::ptMultiFlag | pst::ptLong:
            for (const auto& element : value.Elements()) {
                pst::TPropValue one{pst::ptLong, element};
                result.Ints.push_back(one.AsInt32());
            }
            return true;
        case pst::ptMultiFlag | pst::ptString8:
            for (const auto& element : value.Elements()) {
                pst::TPropValue one{pst::ptString8, element};
                // Every element is decoded with the same code page as the single strings, then
                // stored as UTF-8.
                result.BytesList.push_back(pst::Utf8FromUtf16(one.AsText(codePage)));
            }
            return true;
        case pst::ptMultiFlag | pst::ptUnicode:
            for (const auto& element : value.Elements()) {
                pst::TPropValue one{pst::ptUnicode, element};
                result.Texts.push_back(one.AsUnicode());
            }
            return true;
        case pst::ptMultiFlag | pst::ptBinary:
            for (const auto& element : value.Elements())
                result.BytesList.push_back(AsString(element));
            return true;
        // Any other type, including multi-valued types not listed above, returns false, and
        // FromPstProps drops it.
        default:
            return false;
    }
}

// Converts a whole property map into a bag. The code page used for every 8-bit string is the one
// CodePageOf yields from the map and the caller's value. Properties that FromPstValue cannot
// convert are left out without an error.
TPropBag FromPstProps(const pst::TPropMap& props, std::uint32_t codePage) {
    codePage = pst::CodePageOf(props, codePage);
    TPropBag bag;
    for (const auto& [id, value] : props) {
        TPropValue converted;
        if (FromPstValue(id, value, codePage, converted)) bag.Set(std::move(converted));
    }
    return bag;
}

// The reverse of FromPstValue. It writes the MAPI value into the pst value's Data with the Append
// helpers and returns false for types it does not handle. Type is taken from the tag. The string
// and multi-valued cases replace result wholly with a helper's value, which discards that Type.
bool ToPstValue(const TPropValue& value, pst::TPropValue& result) {
    result = pst::TPropValue();
    result.Type = static_cast<std::uint16_t>(PROP_TYPE(value.Tag));
    switch (PROP_TYPE(value.Tag)) {
        case PT_I2:
            // Only the low 16 bits survive the cast. For example, Int 70000 is stored as 4464.
            pst::AppendU16(result.Data, static_cast<uint16_t>(value.Int));
            return true;
        case PT_LONG:
        case PT_ERROR:
            pst::AppendU32(result.Data, static_cast<uint32_t>(value.Int));
            return true;
        case PT_BOOLEAN:
            // Any nonzero Int is stored as 1.
            pst::AppendU8(result.Data, value.Int ? 1 : 0);
            return true;
        case PT_I8:
        case PT_SYSTIME:
            pst::AppendU64(result.Data, static_cast<uint64_t>(value.Int));
            return true;
        case PT_R4: {
            // The double is narrowed to float, and its bit pattern is copied with memcpy into a
            // 32-bit word rather than read through a cast pointer.
            float f = static_cast<float>(value.Real);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            pst::AppendU32(result.Data, bits);
            return true;
        }
        case PT_DOUBLE:
        case PT_APPTIME: {
            uint64_t bits;
            // The double's eight bytes are copied as they are into a 64-bit word.
            std::memcpy(&bits, &value.Real, 8);
            pst::AppendU64(result.Data, bits);
            return true;
        }
        case PT_STRING8:
        case PT_UNICODE: {
            // Stored as Unicode: the file keeps any character the text has.
            std::u16string text =
                PROP_TYPE(value.Tag) == PT_UNICODE ? value.Text : pst::Utf16FromUtf8(value.Bytes);
            // A subject that itself starts with the marker gets an empty
            // prefix in front, so that it reads back as it was.
            if (PROP_ID(value.Tag) == kSubjectId && !text.empty() && text[0] == kSubjectMarker)
                text.insert(0, std::u16string{kSubjectMarker, kSubjectMarker});
            // Example: the subject marker then "X" becomes three markers then "X". On reading,
            // StripSubjectMarker removes the first two, which gives back the marker then "X".
            result = pst::PropText(text);
            return true;
        }
        case PT_BINARY:
        case PT_CLSID:
            result.Data = AsBytes(value.Bytes);
            return true;
        case PT_MV_LONG: {
            std::vector<std::int32_t> numbers;
            // Each 64-bit Int is narrowed to 32 bits, so only the low 32 bits are kept.
            for (int64_t v : value.Ints) numbers.push_back(static_cast<std::int32_t>(v));
            result = pst::PropMultiLong(numbers);
            return true;
        }
        case PT_MV_STRING8: {
            std::vector<std::u16string> texts;
            // The UTF-8 elements are widened to UTF-16 and written with PropMultiText, the same
            // call that PT_MV_UNICODE uses.
            for (const auto& text : value.BytesList) texts.push_back(pst::Utf16FromUtf8(text));
            result = pst::PropMultiText(texts);
            return true;
        }
        case PT_MV_UNICODE:
            result = pst::PropMultiText(value.Texts);
            return true;
        case PT_MV_BINARY: {
            std::vector<pst::TBytes> elements;
            for (const auto& bytes : value.BytesList) elements.push_back(AsBytes(bytes));
            result = pst::PropMulti(pst::ptMultiFlag | pst::ptBinary, elements);
            return true;
        }
        default:
            return false;
    }
}

// Gives the bytes that an OpenProperty stream shows. Unicode text is given as its UTF-16 bytes,
// two per code unit, with no terminator added. Every other type gives Bytes as stored, which is
// UTF-8 for PT_STRING8.
std::string StreamBytes(const TPropValue& value) {
    if (PROP_TYPE(value.Tag) == PT_UNICODE) {
        pst::TBytes bytes = pst::Utf16Bytes(value.Text);
        return AsString(bytes);
    }
    return value.Bytes;
}

// Decides whether GetPropsOf withholds a value. Unicode counts two bytes per UTF-16 unit, so a
// text of N units is large when 2N exceeds kMaxInlineBytes. Only PT_UNICODE, PT_STRING8 and
// PT_BINARY can be large, and multi-valued values never are.
bool IsLarge(const TPropValue& value) {
    switch (PROP_TYPE(value.Tag)) {
        case PT_UNICODE:
            return value.Text.size() * 2 > kMaxInlineBytes;
        case PT_STRING8:
        case PT_BINARY:
            return value.Bytes.size() > kMaxInlineBytes;
        default:
            return false;
    }
}

// Takes the bag by value and returns it without its large values. The ids are collected first and
// deleted in a second pass, so the bag is not changed while Values() is being walked.
TPropBag WithoutLargeValues(TPropBag bag) {
    std::vector<ULONG> large;
    for (const auto& value : bag.Values())
        if (IsLarge(value)) large.push_back(PROP_ID(value.Tag));
    for (ULONG id : large) bag.Delete(id);
    return bag;
}

namespace {

// A stored value's tag as the caller asked for strings: PT_UNICODE with
// MAPI_UNICODE, PT_STRING8 without (single and multi-valued alike).
ULONG TagForCaller(ULONG tag, ULONG flags) {
    // MV_FLAG is masked off to test the base type, and then put back. For example, a stored
    // PT_MV_UNICODE tag asked for without MAPI_UNICODE comes back as PT_MV_STRING8. Non-string
    // tags are returned unchanged.
    ULONG type = PROP_TYPE(tag) & ~MV_FLAG;
    if (type != PT_STRING8 && type != PT_UNICODE) return tag;
    return CHANGE_PROP_TYPE(
        tag, (PROP_TYPE(tag) & MV_FLAG) | ((flags & MAPI_UNICODE) ? PT_UNICODE : PT_STRING8));
}

}  // namespace

// Implements GetProps over a bag. With a tag array, one entry is returned per requested tag, in
// order. With no array, one entry is returned per stored value, with string types set to the
// caller's choice. A large stored value becomes a PT_ERROR entry with MAPI_E_NOT_ENOUGH_MEMORY,
// the usual MAPI signal to read it through OpenProperty. The outputs are zeroed before any failure
// can return.
HRESULT GetPropsOf(const TPropBag& bag, LPSPropTagArray tags, ULONG flags, ULONG* count,
                   LPSPropValue* values) {
    if (!count || !values) return MAPI_E_INVALID_PARAMETER;
    *count = 0;
    *values = nullptr;
    std::vector<TPropValue> result;
    auto one = [&](ULONG tag) {
        const TPropValue* stored = bag.Find(PROP_ID(tag));
        if (stored && IsLarge(*stored)) {
            result.push_back(TPropValue::Error(PROP_ID(tag), MAPI_E_NOT_ENOUGH_MEMORY));
            return;
        }
        result.push_back(bag.Get(tag));
    };
    if (tags) {
        for (ULONG i = 0; i < tags->cValues; ++i) one(tags->aulPropTag[i]);
    } else {
        for (const auto& value : bag.Values()) one(TagForCaller(value.Tag, flags));
    }
    void* block = nullptr;
    SCODE sc = MAPIAllocateBuffer(
        static_cast<ULONG>(std::max<size_t>(result.size(), 1) * sizeof(SPropValue)), &block);
    if (FAILED(sc)) return sc;
    auto* array = static_cast<LPSPropValue>(block);
    bool errors = false;
    for (size_t i = 0; i < result.size(); ++i) {
        HRESULT hr = CopyToMapi(result[i], array[i], block);
        // If one copy fails, the whole block is freed and the outputs stay zero and null.
        if (FAILED(hr)) {
            MAPIFreeBuffer(block);
            return hr;
        }
        // Any PT_ERROR entry, including a withheld large value, turns the result into
        // MAPI_W_ERRORS_RETURNED, a success code that FAILED does not catch.
        errors = errors || PROP_TYPE(array[i].ulPropTag) == PT_ERROR;
    }
    *count = static_cast<ULONG>(result.size());
    *values = array;
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Lists every stored tag, large values included, with string types set to the caller's choice by
// MAPI_UNICODE. On a failed allocation, result is left untouched.
HRESULT GetPropListOf(const TPropBag& bag, ULONG flags, LPSPropTagArray* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    const auto& values = bag.Values();
    void* block = nullptr;
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(values.size())), &block);
    if (FAILED(sc)) return sc;
    auto* tags = static_cast<LPSPropTagArray>(block);
    tags->cValues = static_cast<ULONG>(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        tags->aulPropTag[i] = TagForCaller(values[i].Tag, flags);
    *result = tags;
    return S_OK;
}

// Builds the GetLastError text for a pst failure. pfNotPst names only the file; the other faults
// name it as a personal folders file. pfDamaged, and any fault not listed, reaches the final "is
// damaged" text.
std::u16string PstErrorText(const std::string& path, const pst::EPstError& error) {
    const std::u16string file = u"The personal folders file \"" + pst::Utf16FromUtf8(path) + u"\"";
    const std::u16string what = pst::Utf16FromUtf8(error.what());
    switch (error.Fault()) {
        case pst::pfNotPst:
            return u"The file \"" + pst::Utf16FromUtf8(path) +
                   u"\" is not a personal folders file.";
        case pst::pfInUse:
            return file + u" is in use by another program.";
        case pst::pfRefused:
            return file + u" cannot take this: " + what + u".";
        case pst::pfSystem:
            // A system fault is told apart by its errno. Disk-full errors get no text of their own
            // and fall to the default here, though PstErrorCode gives them a separate code.
            switch (error.SystemError()) {
                case ENOENT:
                    return file + u" does not exist.";
                case EACCES:
                case EPERM:
                case EROFS:
                    return file + u" cannot be used: no permission (" + what + u").";
                default:
                    return file + u" cannot be used: " + what + u".";
            }
        case pst::pfDamaged:
            break;
    }
    return file + u" is damaged: " + what + u".";
}

// Maps a pst failure to an HRESULT along the same lines as PstErrorText. A file that is not a pst
// and a damaged file both give MAPI_E_CORRUPT_DATA.
HRESULT PstErrorCode(const pst::EPstError& error) {
    switch (error.Fault()) {
        case pst::pfInUse:
            return MAPI_E_BUSY;
        case pst::pfRefused:
            return MAPI_E_INVALID_PARAMETER;
        case pst::pfSystem:
            switch (error.SystemError()) {
                case ENOENT:
                    return MAPI_E_NOT_FOUND;
                case EACCES:
                case EPERM:
                case EROFS:
                    return MAPI_E_NO_ACCESS;
                case ENOSPC:
                case EDQUOT:
                case EFBIG:
                    return MAPI_E_NOT_ENOUGH_DISK;
                default:
                    return MAPI_E_DISK_ERROR;
            }
        case pst::pfNotPst:
        case pst::pfDamaged:
            break;
    }
    return MAPI_E_CORRUPT_DATA;
}

// Must be called from inside a catch block. The bare throw rethrows the active exception so it can
// be classified, and with no active exception the program terminates. EPstError is tried first so
// that it keeps its own code and text. bad_alloc is tried before std::exception, its base class.
HRESULT FailFromException(const std::string& path, TLastError& lastError) {
    try {
        throw;
    } catch (const pst::EPstError& e) {
        return lastError.Fail(PstErrorCode(e), PstErrorText(path, e));
    } catch (const std::bad_alloc&) {
        return lastError.Fail(MAPI_E_NOT_ENOUGH_MEMORY, u"Out of memory.");
    } catch (const std::exception& e) {
        return lastError.Fail(MAPI_E_CALL_FAILED, pst::Utf16FromUtf8(e.what()));
    } catch (...) {
        return lastError.Fail(MAPI_E_CALL_FAILED, u"Unexpected failure.");
    }
}

// Builds an in-memory table over the given rows, with PR_ENTRYID as the only tag in the list given
// to TMemTable.
HRESULT NewRowsTable(std::vector<TPropBag> rows, LPMAPITABLE* result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = new TMemTable(std::move(rows), {PR_ENTRYID});
    return S_OK;
}

// ---------------------------------------------------------------------------
// The stream of OpenProperty: the whole value in memory.

namespace {

// Holds the whole property value in FBytes. Writes stay in memory until Commit, or until
// destruction while there are unsaved changes, hands the whole buffer to the sink.
class TMemStream final : public TMapiObject<IStream> {
public:
    TMemStream(std::string bytes, bool writable, std::shared_ptr<TStreamSink> sink)
        : FBytes(std::move(bytes)), FWritable(writable), FSink(std::move(sink)) {}
    // Changes the caller never committed still reach the sink when the last reference goes.
    ~TMemStream() override {
        if (FDirty) CommitNow();
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        // Reading at or past the end gives 0 bytes and S_OK. For example, with size 10, position 8
        // and cb 5, it copies 2 bytes and leaves the position at 10.
        size_t n = FPosition < FBytes.size() ? std::min<size_t>(cb, FBytes.size() - FPosition) : 0;
        if (n) std::memcpy(pv, FBytes.data() + FPosition, n);
        FPosition += n;
        if (pcbRead) *pcbRead = static_cast<ULONG>(n);
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (!FWritable) return STG_E_ACCESSDENIED;
        if (!pv && cb) return STG_E_INVALIDPOINTER;
        // Writing past the end grows the buffer. The gap is zero-filled by resize. For example,
        // with size 4 and position 6, writing 2 bytes gives size 8, with bytes 4 and 5 zero.
        if (FPosition + cb > FBytes.size()) FBytes.resize(FPosition + cb);
        if (cb) std::memcpy(FBytes.data() + FPosition, pv, cb);
        FPosition += cb;
        FDirty = true;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        int64_t base;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(FPosition);
                break;
            case STREAM_SEEK_END:
                base = static_cast<int64_t>(FBytes.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        int64_t target = base + move.QuadPart;
        // Positions past the end are allowed, and only negative targets are refused. On a refusal
        // the position is unchanged.
        if (target < 0) return STG_E_INVALIDFUNCTION;
        FPosition = static_cast<size_t>(target);
        if (newPosition) newPosition->QuadPart = FPosition;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (!FWritable) return STG_E_ACCESSDENIED;
        // Truncation can leave FPosition past the new end, after which Read returns 0 bytes.
        FBytes.resize(static_cast<size_t>(size.QuadPart));
        FDirty = true;
        return S_OK;
    }
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                   ULARGE_INTEGER* written) override {
        if (!target) return STG_E_INVALIDPOINTER;
        // Copies with a single Write to the target. read reports the bytes taken from this stream,
        // written reports the target's count, and the target's HRESULT is returned.
        size_t n =
            FPosition < FBytes.size()
                ? static_cast<size_t>(std::min<uint64_t>(cb.QuadPart, FBytes.size() - FPosition))
                : 0;
        ULONG done = 0;
        HRESULT hr = target->Write(FBytes.data() + FPosition, static_cast<ULONG>(n), &done);
        FPosition += n;
        if (read) read->QuadPart = n;
        if (written) written->QuadPart = done;
        return hr;
    }
    // The flags are ignored. The sink is called only when there are uncommitted changes.
    HRESULT Commit(DWORD) override {
        if (FDirty) return CommitNow();
        return S_OK;
    }
    // Nothing is restored, so writes already made stay in FBytes.
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        // Only the type, size and mode are filled in. The name and the other fields stay zero
        // whatever flags the caller passes.
        std::memset(stat, 0, sizeof(*stat));
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = FBytes.size();
        stat->grfMode = FWritable ? STGM_READWRITE : STGM_READ;
        return S_OK;
    }
    HRESULT Clone(IStream** result) override {
        if (!result) return STG_E_INVALIDPOINTER;
        // The clone gets its own copy of the bytes and the current position. It is read-only and
        // has no sink, so it never commits, and later writes to either stream do not show in the
        // other.
        auto* copy = new TMemStream(FBytes, false, nullptr);
        copy->FPosition = FPosition;
        *result = copy;
        return S_OK;
    }

protected:
    bool SupportsInterface(REFIID iid) const override {
        return IsOneOf(iid, {IID_IStream, IID_ISequentialStream});
    }

private:
    // The dirty flag is cleared before the sink is called, so a second Commit with no new writes
    // does not send the buffer again.
    HRESULT CommitNow() {
        FDirty = false;
        if (FSink) FSink->StreamWritten(FBytes);
        return S_OK;
    }

    std::string FBytes;
    // Can exceed FBytes.size() after Seek or SetSize.
    size_t FPosition = 0;
    bool FWritable;
    // Set by Write and SetSize, and cleared only by CommitNow.
    bool FDirty = false;
    std::shared_ptr<TStreamSink> FSink;
};

}  // namespace

// Wraps a value's bytes in a stream. A null sink means commits go nowhere.
HRESULT NewMemStream(std::string bytes, bool writable, std::shared_ptr<TStreamSink> sink,
                     IStream** result) {
    if (!result) return MAPI_E_INVALID_PARAMETER;
    *result = new TMemStream(std::move(bytes), writable, std::move(sink));
    return S_OK;
}

// Only the property id is compared, so for example PR_ENTRYID of any type counts as a match.
bool IsComputedProp(ULONG propId) {
    switch (propId) {
        case PROP_ID(PR_ENTRYID):
        case PROP_ID(PR_STORE_ENTRYID):
        case PROP_ID(PR_STORE_RECORD_KEY):
        case PROP_ID(PR_OBJECT_TYPE):
        case PROP_ID(PR_PARENT_ENTRYID):
        case PROP_ID(PR_ACCESS_LEVEL):
        case PROP_ID(PR_INSTANCE_KEY):
        case PROP_ID(PR_RECORD_KEY):
        case PROP_ID(PR_CONTENT_COUNT):
        case PROP_ID(PR_CONTENT_UNREAD):
        case PROP_ID(PR_SUBFOLDERS):
        case PROP_ID(PR_ATTACH_NUM):
        case PROP_ID(PR_ROWID):
            return true;
        default:
            return false;
    }
}

}  // namespace orva::mapi

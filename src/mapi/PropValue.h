// Property values owned by the provider (in ordinary C++ memory), and their
// conversion to and from MAPI's SPropValue in MAPI memory. Tables, profile
// rows and the objects of a store keep their properties in a TPropBag.
#pragma once

#include <string>
#include <vector>

#include "mapi/MapiInterfaces.h"

namespace orva::mapi {

struct TPropValue {
    ULONG Tag = 0;
    // PT_I2, PT_LONG, PT_BOOLEAN, PT_I8, PT_SYSTIME (the FILETIME as one
    // 64-bit count), PT_ERROR (the error code).
    int64_t Int = 0;
    // PT_DOUBLE, PT_R4, PT_APPTIME.
    double Real = 0;
    // PT_STRING8 (UTF-8), PT_BINARY, PT_CLSID (16 bytes).
    std::string Bytes;
    // PT_UNICODE.
    std::u16string Text;
    // Multi-valued forms.
    std::vector<int64_t> Ints;
    std::vector<double> Reals;
    std::vector<std::string> BytesList;
    std::vector<std::u16string> Texts;

    static TPropValue Long(ULONG tag, int64_t value);
    static TPropValue Boolean(ULONG tag, bool value);
    static TPropValue Unicode(ULONG tag, std::u16string value);
    static TPropValue Binary(ULONG tag, std::string bytes);
    static TPropValue Error(ULONG id, HRESULT code);
};

// Copies a value into an SPropValue; variable-length parts are allocated
// with MAPIAllocateMore linked to `parent`.
HRESULT CopyToMapi(const TPropValue& value, SPropValue& target, void* parent);

// An owned copy of a MAPI value. Types this provider does not know come
// back as PT_ERROR with MAPI_E_INVALID_TYPE.
TPropValue CopyFromMapi(const SPropValue& value);

// The value as the type `requestedTag` asks for: the same type, or the other
// string width (single or multi-valued); PT_UNSPECIFIED takes the stored
// type. False when the types cannot be converted.
bool ConvertForTag(const TPropValue& stored, ULONG requestedTag, TPropValue& result);

// The properties of one object or one table row, one value per property id.
class TPropBag {
public:
    const TPropValue* Find(ULONG propId) const;
    void Set(TPropValue value);
    bool Delete(ULONG propId);
    const std::vector<TPropValue>& Values() const { return FValues; }

    // The value for a requested tag, or a PT_ERROR value (MAPI_E_NOT_FOUND)
    // when the bag has none of a convertible type.
    TPropValue Get(ULONG requestedTag) const;

private:
    std::vector<TPropValue> FValues;
};

// A MAPIUID as the 16 bytes of a binary property and back.
std::string UidBytes(const MAPIUID& uid);

}  // namespace orva::mapi

// Base of the provider's COM-style objects: the reference count, the
// interface check of QueryInterface, and the text that GetLastError hands
// out for the object's last failure.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>

#include "mapi/MapiInterfaces.h"

namespace orva::mapi {

// Remembers the last failure of an object and builds its MAPIERROR.
class TLastError {
public:
    // Records the failure and returns `code` for the caller to return.
    HRESULT Fail(HRESULT code, std::u16string text);
    void Clear();
    // The text of the failure recorded last; empty when there is none.
    const std::u16string& Text() const { return FText; }
    // GetLastError: a MAPIERROR (one MAPI block) whose text describes the
    // failure `code` if it is the one recorded; no text otherwise.
    HRESULT Describe(HRESULT code, ULONG flags, LPMAPIERROR* result) const;

private:
    HRESULT FCode = S_OK;
    std::u16string FText;
};

template <class Interface>
class TMapiObject : public Interface {
public:
    TMapiObject(const TMapiObject&) = delete;
    TMapiObject& operator=(const TMapiObject&) = delete;

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
        if (!object) return MAPI_E_INVALID_PARAMETER;
        if (iid == IID_IUnknown || SupportsInterface(iid)) {
            this->AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return MAPI_E_INTERFACE_NOT_SUPPORTED;
    }
    ULONG AddRef() override { return ++FRefCount; }
    ULONG Release() override {
        ULONG count = --FRefCount;
        if (count == 0) delete this;
        return count;
    }

protected:
    TMapiObject() = default;
    virtual ~TMapiObject() = default;

    // The interfaces besides IUnknown this object answers to.
    virtual bool SupportsInterface(REFIID iid) const = 0;

    TLastError FLastError;

private:
    std::atomic<ULONG> FRefCount{1};
};

// An object of an interface that reports its last failure (every MAPI
// interface here but IStream).
template <class Interface>
class TMapiErrorObject : public TMapiObject<Interface> {
public:
    HRESULT GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
        return this->FLastError.Describe(hResult, ulFlags, lppMAPIError);
    }
};

// True when `iid` is one of `ids`.
inline bool IsOneOf(REFIID iid, std::initializer_list<IID> ids) {
    for (const IID& id : ids)
        if (iid == id) return true;
    return false;
}

}  // namespace orva::mapi

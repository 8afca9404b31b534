// A reference-counted holder for MAPI interface pointers: releases its
// object when it goes out of scope.
#pragma once

#include <utility>

#include "mapi/MapiInterfaces.h"

template <class T>
class TMapiPtr {
public:
    TMapiPtr() = default;
    // Takes over the caller's reference.
    explicit TMapiPtr(T* object) : FObject(object) {}
    TMapiPtr(const TMapiPtr& other) : FObject(other.FObject) {
        if (FObject) FObject->AddRef();
    }
    TMapiPtr(TMapiPtr&& other) noexcept : FObject(std::exchange(other.FObject, nullptr)) {}
    TMapiPtr& operator=(TMapiPtr other) noexcept {
        std::swap(FObject, other.FObject);
        return *this;
    }
    ~TMapiPtr() { Reset(); }

    T* Get() const { return FObject; }
    T* operator->() const { return FObject; }
    explicit operator bool() const { return FObject != nullptr; }

    void Reset() {
        if (FObject) std::exchange(FObject, nullptr)->Release();
    }
    // Releases the held object and returns the slot for an out parameter.
    T** Put() {
        Reset();
        return &FObject;
    }
    // For out parameters typed LPUNKNOWN* or LPVOID*.
    template <class U>
    U** PutAs() {
        Reset();
        return reinterpret_cast<U**>(&FObject);
    }
    T* Detach() { return std::exchange(FObject, nullptr); }

private:
    T* FObject = nullptr;
};

// Asks an object for another interface; empty when it has none.
template <class T>
TMapiPtr<T> QueryInterfaceAs(IUnknown* object, REFIID iid) {
    TMapiPtr<T> result;
    if (object) object->QueryInterface(iid, result.template PutAs<void>());
    return result;
}

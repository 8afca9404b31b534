// Holders for memory that MAPI hands out: one block freed with
// MAPIFreeBuffer, and row sets whose rows are blocks of their own.
#pragma once

#include <utility>

#include "MAPILoader.h"

// Owns one block from a MAPI allocation and can only be moved. The block is freed through
// pMAPIFreeBuffer when it is reset, replaced or destroyed; when pMAPIFreeBuffer is null at that
// moment, the pointer is dropped without being freed.
template <class T>
class TMAPIBuffer {
public:
    TMAPIBuffer() = default;
    explicit TMAPIBuffer(T* buffer) : FBuffer(buffer) {}
    TMAPIBuffer(const TMAPIBuffer&) = delete;
    TMAPIBuffer& operator=(const TMAPIBuffer&) = delete;
    TMAPIBuffer(TMAPIBuffer&& other) noexcept : FBuffer(std::exchange(other.FBuffer, nullptr)) {}
    ~TMAPIBuffer() { Reset(); }

    T* Get() const { return FBuffer; }
    T* operator->() const { return FBuffer; }
    explicit operator bool() const { return FBuffer != nullptr; }
    void Reset() {
        if (FBuffer && pMAPIFreeBuffer) pMAPIFreeBuffer(FBuffer);
        FBuffer = nullptr;
    }
    // Frees any held block before handing out the slot for an out-parameter, so a reused holder
    // does not lose a block it still owns.
    T** Put() {
        Reset();
        return &FBuffer;
    }

private:
    T* FBuffer = nullptr;
};

// FreeProws: every row's values, then the set.
inline void FreeRowSet(LPSRowSet rows) {
    // Does nothing for a null set or while pMAPIFreeBuffer is null.
    if (!rows || !pMAPIFreeBuffer) return;
    for (ULONG i = 0; i < rows->cRows; ++i) pMAPIFreeBuffer(rows->aRow[i].lpProps);
    pMAPIFreeBuffer(rows);
}

class TRowSet {
public:
    TRowSet() = default;
    TRowSet(const TRowSet&) = delete;
    TRowSet& operator=(const TRowSet&) = delete;
    ~TRowSet() { FreeRowSet(FRows); }

    LPSRowSet Get() const { return FRows; }
    // Works like TMAPIBuffer::Put: the old set and each of its rows are freed before the slot is
    // handed to QueryRows or a similar call.
    LPSRowSet* Put() {
        FreeRowSet(FRows);
        FRows = nullptr;
        return &FRows;
    }
    ULONG Count() const { return FRows ? FRows->cRows : 0; }
    // The index must be below Count(), and a holder whose set is null may not be indexed.
    const SRow& Row(ULONG index) const { return FRows->aRow[index]; }

private:
    LPSRowSet FRows = nullptr;
};

// Helpers of the in-memory MAPI objects of the tests: QueryInterface
// answers, property arrays, and a table over rows kept in memory. TRow is a
// test store's property set; a maker fills one value of it for a tag
// (allocating more with MAPIAllocateMore on `parent`).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "MAPILoader.h"
#include "MapiDefaults.h"

// Checks `iid` against each listed id. On a match it adds a reference, which the caller must
// release, and hands out `self`; otherwise it clears `*object` so the caller never reads a stale
// pointer.
template <class I>
HRESULT Answer(I* self, REFIID iid, std::initializer_list<IID> ids, LPVOID* object) {
    for (const IID& id : ids)
        if (iid == id) {
            self->AddRef();
            *object = self;
            return S_OK;
        }
    *object = nullptr;
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
}

// A value maker writes one SPropValue for one tag of a row and takes any extra memory from
// `parent`, so one MAPIFreeBuffer on the parent frees everything.
template <class TRow>
using TValueMaker = void (*)(const TRow& row, ULONG tag, SPropValue& out, void* parent);

// GetProps over one property set: PT_ERROR values for what it lacks.
template <class TRow>
HRESULT MakePropArray(TValueMaker<TRow> make, const TRow& props, LPSPropTagArray tags, ULONG* count,
                      LPSPropValue* values) {
    void* block = nullptr;
    // At least one element is allocated, so an empty tag array still yields a buffer the caller
    // can free; for example, cValues 0 gives room for one SPropValue and *count 0.
    pMAPIAllocateBuffer(static_cast<ULONG>(std::max<size_t>(tags->cValues, 1) * sizeof(SPropValue)),
                        &block);
    auto* array = static_cast<LPSPropValue>(block);
    bool errors = false;
    for (ULONG i = 0; i < tags->cValues; ++i) {
        // Each value's strings and arrays are chained to `block`, so the caller frees the array
        // and all its contents in one call.
        make(props, tags->aulPropTag[i], array[i], block);
        errors = errors || PROP_TYPE(array[i].ulPropTag) == PT_ERROR;
    }
    *count = tags->cValues;
    *values = array;
    // One missing or unsupported tag makes the whole call return the MAPI_W_ERRORS_RETURNED
    // warning, as GetProps does when some values are PT_ERROR.
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// A table read front to back; `queries` (may be null) counts QueryRows calls.
template <class TRow>
class TRowTable final : public TTableDefaults {
public:
    TRowTable(std::vector<TRow> rows, TValueMaker<TRow> make, int* queries = nullptr)
        : FRows(std::move(rows)), FMake(make), FQueries(queries) {}

    HRESULT QueryInterface(REFIID iid, LPVOID* object) override {
        return Answer(this, iid, {IID_IUnknown, IID_IMAPITable}, object);
    }
    ULONG AddRef() override { return ++FRefs; }
    ULONG Release() override {
        const ULONG refs = --FRefs;
        if (!refs) delete this;
        return refs;
    }
    HRESULT GetLastError(HRESULT, ULONG, LPMAPIERROR* e) override {
        *e = nullptr;
        return S_OK;
    }
    HRESULT SetColumns(LPSPropTagArray tags, ULONG) override {
        FColumns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        return S_OK;
    }
    HRESULT QueryColumns(ULONG, LPSPropTagArray*) override { return MAPI_E_NO_SUPPORT; }
    HRESULT GetRowCount(ULONG, ULONG* count) override {
        *count = static_cast<ULONG>(FRows.size());
        return S_OK;
    }
    // Clamps the new position to [0, row count] and reports how far it really moved; for example,
    // with 3 rows, FPos 2 and BOOKMARK_CURRENT with 5, FPos becomes 3 and *sought is 1. Any origin
    // other than END or CURRENT counts from the beginning.
    HRESULT SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
        const LONG base = origin == BOOKMARK_END       ? LONG(FRows.size())
                          : origin == BOOKMARK_CURRENT ? FPos
                                                       : 0;
        FPos = std::max<LONG>(0, std::min<LONG>(LONG(FRows.size()), base + rows));
        if (sought) *sought = FPos - base;
        return S_OK;
    }
    HRESULT QueryRows(LONG count, ULONG, LPSRowSet* result) override {
        if (FQueries) ++*FQueries;
        // Returns at most the rows left after FPos, and none for a zero or negative count; for
        // example, with 5 rows, FPos 3 and count 10, n is 2.
        const LONG n = std::max<LONG>(0, std::min<LONG>(count, LONG(FRows.size()) - FPos));
        void* block = nullptr;
        // Room for at least one row is allocated, so returning zero rows still gives a set the
        // caller can free.
        pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(std::max<LONG>(n, 1))), &block);
        auto* rows = static_cast<LPSRowSet>(block);
        rows->cRows = static_cast<ULONG>(n);
        for (LONG r = 0; r < n; ++r) {
            void* values = nullptr;
            // Each row's values get their own buffer, as a row set is freed row by row. Without a
            // SetColumns call, FColumns is empty and every row comes back with no values.
            pMAPIAllocateBuffer(
                static_cast<ULONG>(std::max<size_t>(FColumns.size(), 1) * sizeof(SPropValue)),
                &values);
            for (size_t c = 0; c < FColumns.size(); ++c)
                FMake(FRows[size_t(FPos + r)], FColumns[c], static_cast<LPSPropValue>(values)[c],
                      values);
            rows->aRow[r] = {0, static_cast<ULONG>(FColumns.size()),
                             static_cast<LPSPropValue>(values)};
        }
        // Advancing FPos makes the next call continue after these rows; the table is read front to
        // back until a call returns zero rows.
        FPos += n;
        *result = rows;
        return S_OK;
    }

private:
    // The destructor is private, so only Release destroys the table, when the count that starts at
    // one reaches zero.
    ~TRowTable() = default;
    std::vector<TRow> FRows;
    TValueMaker<TRow> FMake;
    int* FQueries;
    std::vector<ULONG> FColumns;
    LONG FPos = 0;
    ULONG FRefs = 1;
};

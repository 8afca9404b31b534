/*
 * Implements a read-only MAPI table whose rows come either from a vector of property bags fixed at
 * construction or from an IRowSource asked on each read. A single cursor, FPosition, is moved by
 * SeekRow, SeekRowApprox and QueryRows and is kept within the row count. QueryRows copies the
 * current column set of each row into newly allocated MAPI blocks. Restriction, bookmarks, sorting
 * by criteria, categories and notifications answer MAPI_E_NO_SUPPORT, and the status always
 * reports a complete snapshot.
 */
#include "MemTable.h"

#include <algorithm>
#include <cstring>

#include "mapi/MapiEntryPoints.h"

namespace orva::mapi {

TMemTable::TMemTable(std::vector<TPropBag> rows, std::vector<ULONG> columns)
    : FRows(std::move(rows)), FColumns(std::move(columns)) {}

TMemTable::TMemTable(std::unique_ptr<IRowSource> source, std::vector<ULONG> columns)
    : FSource(std::move(source)), FColumns(std::move(columns)) {}

// IUnknown is answered by TMapiObject::QueryInterface itself; only IMAPITable is added here.
bool TMemTable::SupportsInterface(REFIID iid) const {
    return iid == IID_IMAPITable;
}

HRESULT TMemTable::Advise(ULONG, LPMAPIADVISESINK, ULONG*) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::Unadvise(ULONG) {
    return MAPI_E_NO_SUPPORT;
}

HRESULT TMemTable::GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) {
    if (!lpulTableStatus || !lpulTableType) return MAPI_E_INVALID_PARAMETER;
    *lpulTableStatus = TBLSTAT_COMPLETE;
    *lpulTableType = TBLTYPE_SNAPSHOT;
    return S_OK;
}

HRESULT TMemTable::SetColumns(LPSPropTagArray lpPropTagArray, ULONG) {
    if (!lpPropTagArray || lpPropTagArray->cValues == 0)
        return FLastError.Fail(MAPI_E_INVALID_PARAMETER, u"A table needs at least one column.");
    // The new columns replace the old ones completely and apply from the next QueryRows; the
    // cursor does not move.
    FColumns.assign(lpPropTagArray->aulPropTag,
                    lpPropTagArray->aulPropTag + lpPropTagArray->cValues);
    return S_OK;
}

HRESULT TMemTable::QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) {
    if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
    std::vector<ULONG> columns = FColumns;
    // TBL_ALL_COLUMNS adds every tag found in any held row that is not yet a column, in first-seen
    // order. FRows is empty for a row source, so such a table reports only its set columns.
    if (ulFlags & TBL_ALL_COLUMNS) {
        for (const auto& row : FRows)
            for (const auto& value : row.Values())
                if (std::find(columns.begin(), columns.end(), value.Tag) == columns.end())
                    columns.push_back(value.Tag);
    }
    void* block = nullptr;
    SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(columns.size())), &block);
    if (FAILED(sc)) return sc;
    auto* tags = static_cast<LPSPropTagArray>(block);
    tags->cValues = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), tags->aulPropTag);
    *lpPropTagArray = tags;
    return S_OK;
}

HRESULT TMemTable::GetRowCount(ULONG, ULONG* lpulCount) {
    if (!lpulCount) return MAPI_E_INVALID_PARAMETER;
    *lpulCount = static_cast<ULONG>(RowCount());
    return S_OK;
}

HRESULT TMemTable::SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) {
    int64_t origin;
    switch (bkOrigin) {
        case BOOKMARK_BEGINNING:
            origin = 0;
            break;
        case BOOKMARK_CURRENT:
            origin = static_cast<int64_t>(FPosition);
            break;
        case BOOKMARK_END:
            origin = static_cast<int64_t>(RowCount());
            break;
        default:
            return MAPI_E_INVALID_BOOKMARK;
    }
    // The target is clamped to 0..RowCount and the rows actually moved are reported: with 10 rows,
    // position 8 and lRowCount 5, the target 13 becomes 10 and 2 is reported.
    int64_t target = std::clamp<int64_t>(origin + lRowCount, 0, static_cast<int64_t>(RowCount()));
    FPosition = static_cast<size_t>(target);
    if (lplRowsSought) *lplRowsSought = static_cast<LONG>(target - origin);
    return S_OK;
}

HRESULT TMemTable::SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) {
    if (ulDenominator == 0) return MAPI_E_INVALID_PARAMETER;
    FPosition = std::min<size_t>(
        RowCount(), static_cast<size_t>(uint64_t(RowCount()) * ulNumerator / ulDenominator));
    return S_OK;
}

HRESULT TMemTable::QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) {
    if (!lpulRow || !lpulNumerator || !lpulDenominator) return MAPI_E_INVALID_PARAMETER;
    *lpulRow = static_cast<ULONG>(FPosition);
    *lpulNumerator = static_cast<ULONG>(FPosition);
    *lpulDenominator = static_cast<ULONG>(std::max<size_t>(RowCount(), 1));
    return S_OK;
}

HRESULT TMemTable::FindRow(LPSRestriction, BOOKMARK, ULONG) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::Restrict(LPSRestriction, ULONG) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::CreateBookmark(BOOKMARK*) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::FreeBookmark(BOOKMARK) {
    return MAPI_E_NO_SUPPORT;
}

HRESULT TMemTable::SortTable(LPSSortOrderSet lpSortCriteria, ULONG) {
    // Only the default order is kept.
    return lpSortCriteria ? MAPI_E_NO_SUPPORT : S_OK;
}

HRESULT TMemTable::QuerySortOrder(LPSSortOrderSet*) {
    return MAPI_E_NO_SUPPORT;
}

HRESULT TMemTable::QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) {
    if (!lppRows) return MAPI_E_INVALID_PARAMETER;
    *lppRows = nullptr;
    // A negative count reads backwards from the current position; the rows
    // still come in table order.
    const size_t rowCount = RowCount();
    // The cursor may lie past the count a source now reports, so it is pulled back first;
    // otherwise rowCount - FPosition would wrap.
    FPosition = std::min(FPosition, rowCount);
    size_t first, count;
    if (lRowCount >= 0) {
        first = FPosition;
        count = std::min<size_t>(static_cast<size_t>(lRowCount), rowCount - FPosition);
    } else {
        // Negating through int64 keeps LONG_MIN from overflowing; position 5 and lRowCount -8 give
        // count 5 and first 0, rows 0 to 4.
        count = std::min<size_t>(static_cast<size_t>(-static_cast<int64_t>(lRowCount)), FPosition);
        first = FPosition - count;
    }
    void* block = nullptr;
    SCODE sc =
        MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(std::max<size_t>(count, 1))), &block);
    if (FAILED(sc)) return sc;
    auto* rows = static_cast<LPSRowSet>(block);
    rows->cRows = 0;
    // Each row's values are a block of their own, as FreeProws expects.
    auto add = [&](const TPropBag& row) -> HRESULT {
        // Rows handed over beyond count are ignored instead of being written past the array.
        if (rows->cRows >= count) return S_OK;
        void* values = nullptr;
        HRESULT hr = MAPIAllocateBuffer(
            static_cast<ULONG>(std::max<size_t>(FColumns.size(), 1) * sizeof(SPropValue)), &values);
        for (size_t c = 0; SUCCEEDED(hr) && c < FColumns.size(); ++c)
            hr = CopyToMapi(row.Get(FColumns[c]), static_cast<LPSPropValue>(values)[c], values);
        if (FAILED(hr)) {
            // Only this row's block is freed here; rows already added are freed by the failure
            // path after the read.
            MAPIFreeBuffer(values);
            return hr;
        }
        SRow& out = rows->aRow[rows->cRows++];
        out.ulAdrEntryPad = 0;
        out.cValues = static_cast<ULONG>(FColumns.size());
        out.lpProps = static_cast<LPSPropValue>(values);
        return S_OK;
    };
    HRESULT hr = S_OK;
    if (FSource)
        hr = FSource->ReadRows(first, count, FColumns, add);
    else
        for (size_t r = 0; r < count && SUCCEEDED(hr); ++r) hr = add(FRows[first + r]);
    if (FAILED(hr)) {
        // Every row added so far and the row set itself are freed, so the caller gets nothing and
        // the cursor stays where the clamp left it.
        for (ULONG k = 0; k < rows->cRows; ++k) MAPIFreeBuffer(rows->aRow[k].lpProps);
        MAPIFreeBuffer(block);
        return hr;
    }
    // A forward read leaves the cursor after the last row returned, a backward read on the first:
    // position 5 and lRowCount -3 return rows 2 to 4 and leave it at 2.
    if (!(ulFlags & TBL_NOADVANCE)) FPosition = lRowCount >= 0 ? first + count : first;
    *lppRows = rows;
    return S_OK;
}

HRESULT TMemTable::Abort() {
    // Nothing runs in the background, so there is nothing to stop.
    return S_OK;
}
HRESULT TMemTable::ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) {
    return MAPI_E_NO_SUPPORT;
}

HRESULT TMemTable::WaitForCompletion(ULONG, ULONG, ULONG* lpulTableStatus) {
    // All rows are available at once, so the wait returns at once.
    if (lpulTableStatus) *lpulTableStatus = TBLSTAT_COMPLETE;
    return S_OK;
}

HRESULT TMemTable::GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) {
    return MAPI_E_NO_SUPPORT;
}
HRESULT TMemTable::SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) {
    return MAPI_E_NO_SUPPORT;
}

}  // namespace orva::mapi

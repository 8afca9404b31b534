// A MAPI table over rows held in memory: the profile, service and store
// tables, and the tables of a store's folders and messages. The rows are a
// snapshot taken when the table is made.
#pragma once

#include <functional>
#include <vector>

#include "MapiObject.h"
#include "PropValue.h"

namespace orva::mapi {

class TMemTable final : public TMapiErrorObject<IMAPITable> {
public:
    // Completes a row whose values are read only when asked for: adds to
    // `row` (the row's index is `index`) what it can of `columns`; a
    // failure is QueryRows' result. Called whenever a row lacks a column.
    using TRowLoader =
        std::function<HRESULT(size_t index, const std::vector<ULONG>& columns, TPropBag& row)>;

    // `columns` is the column set until SetColumns changes it. With a
    // `loader`, rows are completed by it when QueryRows needs a column they
    // do not have (a folder's contents table opens a message only when a
    // column needs it).
    TMemTable(std::vector<TPropBag> rows, std::vector<ULONG> columns, TRowLoader loader = {});

    HRESULT Advise(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
                   ULONG* lpulConnection) override;
    HRESULT Unadvise(ULONG ulConnection) override;
    HRESULT GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) override;
    HRESULT SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override;
    HRESULT QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) override;
    HRESULT GetRowCount(ULONG ulFlags, ULONG* lpulCount) override;
    HRESULT SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override;
    HRESULT SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) override;
    HRESULT QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) override;
    HRESULT FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) override;
    HRESULT Restrict(LPSRestriction lpRestriction, ULONG ulFlags) override;
    HRESULT CreateBookmark(BOOKMARK* lpbkPosition) override;
    HRESULT FreeBookmark(BOOKMARK bkPosition) override;
    HRESULT SortTable(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) override;
    HRESULT QuerySortOrder(LPSSortOrderSet* lppSortCriteria) override;
    HRESULT QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override;
    HRESULT Abort() override;
    HRESULT ExpandRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags,
                      LPSRowSet* lppRows, ULONG* lpulMoreRows) override;
    HRESULT CollapseRow(ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags,
                        ULONG* lpulRowCount) override;
    HRESULT WaitForCompletion(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) override;
    HRESULT GetCollapseState(ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey,
                             ULONG* lpcbCollapseState, LPBYTE* lppbCollapseState) override;
    HRESULT SetCollapseState(ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState,
                             BOOKMARK* lpbkLocation) override;

protected:
    bool SupportsInterface(REFIID iid) const override;

private:
    std::vector<TPropBag> FRows;
    std::vector<ULONG> FColumns;
    size_t FPosition = 0;  // index of the next row QueryRows returns
    TRowLoader FLoader;
};

}  // namespace orva::mapi

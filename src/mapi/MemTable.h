// A MAPI table over rows held in memory (the profile, service and store
// tables, a folder's hierarchy, a message's attachments and recipients) or
// made when they are read (a folder's contents). The rows are a snapshot
// taken when the table is made.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "MapiObject.h"
#include "PropValue.h"

namespace orva::mapi {

// Rows a table makes when they are read and does not keep.
class IRowSource {
public:
    virtual ~IRowSource() = default;
    virtual size_t RowCount() = 0;
    // Calls `each` with the rows first .. first + count - 1 in order, each
    // with what it has of `columns` (it may have more); the first failure,
    // its own or one of `each`, is the result.
    virtual HRESULT ReadRows(size_t first, size_t count, const std::vector<ULONG>& columns,
                             const std::function<HRESULT(const TPropBag& row)>& each) = 0;
};

class TMemTable final : public TMapiErrorObject<IMAPITable> {
public:
    // `columns` is the column set until SetColumns changes it.
    TMemTable(std::vector<TPropBag> rows, std::vector<ULONG> columns);
    // Rows made by `source` whenever QueryRows reads them.
    TMemTable(std::unique_ptr<IRowSource> source, std::vector<ULONG> columns);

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
    size_t RowCount() const { return FSource ? FSource->RowCount() : FRows.size(); }

    std::vector<TPropBag> FRows;
    std::unique_ptr<IRowSource> FSource;  // instead of FRows
    std::vector<ULONG> FColumns;
    size_t FPosition = 0;  // index of the next row QueryRows returns
};

}  // namespace orva::mapi

// A table context that is changed in place from one save to the next: only
// the heap pages and row blocks a change touches, and the XBLOCK/XXBLOCK
// path above them, are written again, so the cost of saving a few rows does
// not grow with the table's size. Between saves only the last heap page and
// row block stay in memory; others are read again when a change needs them.
//
// Layout (fixed for the table's life in this writer): the row index BTH
// header is heap item 0x20, TCINFO 0x40; variable-size cells are heap items;
// the row matrix is always in subnode 0x3F (ntLtp index 1) of the table
// node. A deleted row is replaced by the last row. Freed heap items stay as
// empty allocations (counted in the page map's cFree).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "pst/NdbWriter.h"
#include "pst/PropTypes.h"

namespace pst {

class TTableWriter {
public:
    explicit TTableWriter(const std::vector<std::uint32_t>& columns);
    ~TTableWriter();

    // Applies the rows upserted (changed) and removed (deleted) since the
    // last save, writes what changed and returns the node's new data and
    // subnode trees. After the first save this writer also releases what its
    // previous trees no longer use (the caller must not release them); before
    // it (HasWritten() false) the caller releases the node's old trees. rows: every
    // row of the table by row id. Returns false, having written nothing the
    // node uses, when the table does not suit this layout (a cell too large
    // for the heap, more rows than two index levels hold, about 200,000):
    // the caller then builds the table in full and drops this writer.
    bool Save(TNdbWriter& ndb, const std::map<std::uint32_t, TPropMap>& rows,
              const std::set<std::uint32_t>& changed, const std::set<std::uint32_t>& deleted,
              TBid& bidData, TBid& bidSub);

    bool HasWritten() const;

    // Takes over a table stored in this writer's layout (as an earlier
    // session of it wrote it) so that the next Save writes only what changes;
    // the table's blocks are then this writer's to release. Reads the tree
    // blocks, the first heap page and the row index's index item only; the
    // leaves, heap pages and row blocks a change needs are read (and checked)
    // then, and a Save that finds them damaged returns false. Returns false,
    // changing nothing, when the stored table is laid out otherwise: the
    // caller then lets the first Save write every row.
    bool Adopt(TNdbWriter& ndb, TBid bidData, TBid bidSub);

    // The column tags a stored table context names in its TCINFO, reading
    // only the tree blocks down to its first heap page and that page;
    // nullopt when that page holds no table context.
    static std::optional<std::vector<std::uint32_t>> StoredColumns(TNdbWriter& ndb, TBid bidData);

    // The table as last saved or adopted (before the changes of the next Save).
    std::size_t RowCount() const;
    // Whether it has the row with this id; cell receives the row's value of
    // a 4-byte column (nullopt when the row has none). Reads the row's index
    // leaf and block; throws EPstError when they are damaged.
    bool FindRow(std::uint32_t id, std::uint32_t tag, std::optional<std::int32_t>& cell);
    // Calls visit with the values of these 4-byte columns in every row,
    // reading the row blocks one at a time without keeping them.
    void ScanRows(
        const std::vector<std::uint32_t>& tags,
        const std::function<void(const std::vector<std::optional<std::int32_t>>&)>& visit);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

}  // namespace pst

// A folder: its properties and its three tables (subfolders, messages,
// associated messages).
#pragma once

#include <memory>
#include <vector>

#include "pst/CodePage.h"
#include "pst/Ndb.h"
#include "pst/PropTypes.h"
#include "pst/TableContext.h"

namespace pst {

class TFolder {
public:
    TFolder(INodeReader& ndb, TNid nid);

    TNid Nid() const { return FNid; }
    const TPropMap& Props() const { return FProps; }
    // codePage: the store's, for a name in 8-bit text (see CodePage.h).
    std::u16string DisplayName(std::uint32_t codePage = kDefaultCodePage) const;

    // The tables; nullptr when the folder has none. A search folder has no
    // contents table here: its results are messages of other folders.
    std::unique_ptr<TTableContext> HierarchyTable() const;
    std::unique_ptr<TTableContext> ContentsTable() const;
    std::unique_ptr<TTableContext> AssocContentsTable() const;

    // The NIDs of subfolders and messages, in table order.
    std::vector<TNid> SubfolderNids() const;
    std::vector<TNid> MessageNids() const;
    std::vector<TNid> AssocMessageNids() const;

private:
    std::unique_ptr<TTableContext> Table(TNidType type) const;
    std::vector<TNid> RowIds(TNidType type) const;

    INodeReader& FNdb;
    TNid FNid;
    TPropMap FProps;
};

}  // namespace pst

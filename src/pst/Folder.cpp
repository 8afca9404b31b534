// Folder objects.
#include "pst/Folder.h"

#include "pst/PropContext.h"
#include "pst/PropIds.h"

namespace pst {

TFolder::TFolder(INodeReader& ndb, TNid nid) : FNdb(ndb), FNid(nid) {
    // Only NIDs of normal and search folders are accepted.
    const TNidType type = NidType(nid);
    if (type != ntNormalFolder && type != ntSearchFolder)
        Fail("node " + HexNum(nid) + " is not a folder");
    // Properties are read once here, from the node's property context and its subnodes, so Props
    // and DisplayName do no further reads.
    const TNodeEntry node = ndb.GetNode(nid);
    FProps = ReadPropContext(ndb, node, ndb.ReadSubnodes(node.BidSub));
}

std::u16string TFolder::DisplayName(std::uint32_t codePage) const {
    auto it = FProps.find(kPidDisplayName);
    if (it == FProps.end()) return {};
    // A name in 8-bit text is decoded with the folder's own code page when its properties name
    // one; otherwise the given codePage is used.
    return it->second.AsText(CodePageOf(FProps, codePage));
}

std::unique_ptr<TTableContext> TFolder::Table(TNidType type) const {
    // A table lives at the folder's sibling NID of the given type. A missing node gives nullptr,
    // not an error.
    auto node = FNdb.FindNode(SiblingNid(FNid, type));
    if (!node) return nullptr;
    return std::make_unique<TTableContext>(FNdb, *node);
}

std::unique_ptr<TTableContext> TFolder::HierarchyTable() const {
    return Table(ntHierarchyTable);
}

// A search folder holds no messages of its own: its results are messages of
// other folders, kept in a search contents table of another layout.
std::unique_ptr<TTableContext> TFolder::ContentsTable() const {
    if (NidType(FNid) == ntSearchFolder) return nullptr;
    return Table(ntContentsTable);
}

std::unique_ptr<TTableContext> TFolder::AssocContentsTable() const {
    return Table(ntAssocContentsTable);
}

std::vector<TNid> TFolder::RowIds(TNidType type) const {
    std::vector<TNid> nids;
    // Any type other than hierarchy or associated contents falls to ContentsTable, so a search
    // folder yields an empty list.
    auto table = type == ntHierarchyTable       ? HierarchyTable()
                 : type == ntAssocContentsTable ? AssocContentsTable()
                                                : ContentsTable();
    if (!table) return nids;
    nids.reserve(table->RowCount());
    for (std::size_t i = 0; i < table->RowCount(); ++i) nids.push_back(table->RowId(i));
    return nids;
}

std::vector<TNid> TFolder::SubfolderNids() const {
    return RowIds(ntHierarchyTable);
}
std::vector<TNid> TFolder::MessageNids() const {
    return RowIds(ntContentsTable);
}
std::vector<TNid> TFolder::AssocMessageNids() const {
    return RowIds(ntAssocContentsTable);
}

}  // namespace pst

// Property context reader. Layout: docs/formats/pst.md, "Property context".
#include "pst/PropContext.h"

#include <optional>

namespace pst {

TBytes ReadHnid(INodeReader& ndb, const THeap& heap, const TSubnodeMap& subnodes,
                std::uint32_t hnid) {
    if (IsHid(hnid)) {
        if (hnid == 0) return {};
        TByteSpan item = heap.Item(hnid);
        return TBytes(item.begin(), item.end());
    }
    auto it = subnodes.find(hnid);
    if (it == subnodes.end()) Fail("value subnode " + HexNum(hnid) + " is missing");
    return ndb.ReadData(it->second.BidData);
}

namespace {

const TSubnodeMap kNoSubnodes;  // for values in the heap

// BTH record: key wPropId (2); data wPropType (2), dwValueHnid (4).
// subnodes() is called when a value lives in a subnode.
TPropMap ReadProps(INodeReader& ndb, const TNodeEntry& node,
                   const std::function<bool(std::uint16_t)>& wanted,
                   const std::function<const TSubnodeMap&()>& subnodes) {
    THeap heap(ndb.ReadDataBlocks(node.BidData));
    if (heap.ClientSig() != hcPropContext)
        Fail("node " + HexNum(node.Nid) + " is not a property context (heap client " +
             HexNum(heap.ClientSig()) + ")");
    TBTreeOnHeap tree(heap, heap.UserRoot());
    if (tree.KeySize() != 2 || tree.DataSize() != 6)
        Fail("property context " + HexNum(node.Nid) + ": record sizes are " +
             std::to_string(tree.KeySize()) + "/" + std::to_string(tree.DataSize()) +
             ", expected 2/6");
    TPropMap props;
    // In a sound file the values of one object fit in the file; records that
    // all name one large value must not multiply it in memory.
    std::uint64_t totalSize = 0;
    tree.ForEach([&](TByteSpan key, TByteSpan data) {
        const std::uint16_t id = GetU16(key, 0, "property id");
        const std::uint16_t type = GetU16(data, 0, "property type");
        const std::uint32_t hnid = GetU32(data, 2, "property value");
        // Some writers leave zero-filled records in the tree; they name no
        // property (id 0 is not a valid property id).
        if (id == 0 && type == 0) {
            if (hnid != 0)
                Fail("property context " + HexNum(node.Nid) +
                     ": record with property id 0 holds a value");
            return;
        }
        if (!IsKnownType(type))
            Fail("property context " + HexNum(node.Nid) + ": property " + HexNum(id) +
                 " has unknown type " + HexNum(type));
        if (wanted && !wanted(id)) return;
        TPropValue value;
        value.Type = type;
        const std::size_t size = FixedSize(type);
        if (!IsVariableSize(type) && size <= 4) {
            // Small fixed values sit in the record itself.
            value.Data.assign(data.begin() + 2, data.begin() + 2 + size);
        } else if (type == ptObject) {
            // An object is a subnode: keep its NID and size (the heap item holds
            // both; a bare NID is accepted too).
            if (IsHid(hnid)) {
                value.Data = ReadHnid(ndb, heap, IsHid(hnid) ? kNoSubnodes : subnodes(), hnid);
                if (value.Data.size() < 8)
                    Fail("property " + HexNum(id) + ": object reference is shorter than 8 bytes");
                value.Data.resize(8);
            } else {
                value.Data.assign(8, 0);
                PutU32(value.Data.data(), hnid);
            }
        } else {
            value.Data = ReadHnid(ndb, heap, IsHid(hnid) ? kNoSubnodes : subnodes(), hnid);
            if (size != 0 && !IsMultiValued(type) && value.Data.size() != size)
                Fail("property " + HexNum(id) + " of type " + PropTypeName(type) + " has " +
                     std::to_string(value.Data.size()) + " bytes, expected " +
                     std::to_string(size));
        }
        totalSize += value.Data.size();
        if (totalSize > ndb.FileSize())
            Fail("property context " + HexNum(node.Nid) +
                 ": property values add up to more than the file size");
        props[id] = std::move(value);
    });
    return props;
}

}  // namespace

TPropMap ReadPropContext(INodeReader& ndb, const TNodeEntry& node, const TSubnodeMap& subnodes) {
    return ReadProps(ndb, node, nullptr, [&]() -> const TSubnodeMap& { return subnodes; });
}

TPropMap ReadWantedProps(INodeReader& ndb, const TNodeEntry& node,
                         const std::function<bool(std::uint16_t propId)>& wanted) {
    std::optional<TSubnodeMap> subnodes;
    return ReadProps(ndb, node, wanted, [&]() -> const TSubnodeMap& {
        if (!subnodes) subnodes = ndb.ReadSubnodes(node.BidSub);
        return *subnodes;
    });
}

}  // namespace pst

// Property context: the property bag of a folder, message, attachment or
// the store, kept in a node's heap and subnodes.
#pragma once

#include <functional>

#include "pst/Heap.h"
#include "pst/Ndb.h"
#include "pst/PropTypes.h"

namespace pst {

// Reads every property of the node. subnodes: the node's subnode map
// (values too large for the heap live there).
TPropMap ReadPropContext(INodeReader& ndb, const TNodeEntry& node, const TSubnodeMap& subnodes);
// Only the properties `wanted` accepts; the node's subnodes are read only
// when one of their values lives there.
TPropMap ReadWantedProps(INodeReader& ndb, const TNodeEntry& node,
                         const std::function<bool(std::uint16_t propId)>& wanted);

// The bytes an HNID names: a heap item (HID; 0 = empty) or a subnode's data.
TBytes ReadHnid(INodeReader& ndb, const THeap& heap, const TSubnodeMap& subnodes,
                std::uint32_t hnid);

}  // namespace pst

// A message (or an embedded one): properties, recipients, attachments.
#pragma once

#include <memory>
#include <vector>

#include "pst/Ndb.h"
#include "pst/PropTypes.h"

namespace pst {

class TAttachment {
public:
    TAttachment(INodeReader& ndb, const TNodeEntry& node, int depth);
    TNid Nid() const { return FNode.Nid; }
    const TPropMap& Props() const { return FProps; }
    bool IsEmbeddedMessage() const;

private:
    friend class TMessage;
    INodeReader& FNdb;
    TNodeEntry FNode;
    TSubnodeMap FSubnodes;
    TPropMap FProps;
    int FDepth;
};

class TMessage {
public:
    // node: the message's node (from the node B-tree, or for an embedded
    // message the attachment's subnode). depth counts embedding levels.
    TMessage(INodeReader& ndb, const TNodeEntry& node, int depth = 0);

    TNid Nid() const { return FNode.Nid; }
    const TPropMap& Props() const { return FProps; }
    std::string MessageClass() const;  // as UTF-8

    // One property map per recipient row.
    std::vector<TPropMap> Recipients() const;
    // The attachment table's rows (summary properties) with the NIDs of the
    // attachment objects.
    std::vector<TNid> AttachmentNids() const;
    std::vector<TPropMap> AttachmentRows() const;
    TAttachment OpenAttachment(TNid nid) const;
    // The message an attachment embeds; throws unless it embeds one.
    TMessage OpenEmbeddedMessage(const TAttachment& attachment) const;

    // Deepest nesting of embedded messages the reader follows.
    static constexpr int kMaxDepth = 16;

private:
    // The rows of the table in subnode `table`; none when the message has
    // no such table.
    std::vector<TPropMap> TableRows(TNid table) const;

    INodeReader& FNdb;
    TNodeEntry FNode;
    TSubnodeMap FSubnodes;
    TPropMap FProps;
    int FDepth;
};

}  // namespace pst

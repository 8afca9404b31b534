// Messages, recipients and attachments.
#include "pst/Message.h"

#include "pst/PropContext.h"
#include "pst/PropIds.h"
#include "pst/TableContext.h"

namespace pst {

// The subnode map is loaded in the initializer list before the body runs because the property
// context read takes it, so values stored in subnodes can be resolved.
TAttachment::TAttachment(INodeReader& ndb, const TNodeEntry& node, int depth)
    : FNdb(ndb), FNode(node), FSubnodes(ndb.ReadSubnodes(node.BidSub)), FDepth(depth) {
    FProps = ReadPropContext(ndb, node, FSubnodes);
}

// Both properties must be present: the method must equal kAttachEmbeddedMessage and the data
// object must have type ptObject, the same type OpenEmbeddedMessage checks before it reads the NID
// out of it.
bool TAttachment::IsEmbeddedMessage() const {
    auto method = FProps.find(kPidAttachMethod);
    auto object = FProps.find(kPidAttachDataObject);
    return method != FProps.end() && method->second.AsInt32() == kAttachEmbeddedMessage &&
           object != FProps.end() && object->second.Type == ptObject;
}

TMessage::TMessage(INodeReader& ndb, const TNodeEntry& node, int depth)
    : FNdb(ndb), FNode(node), FSubnodes(ndb.ReadSubnodes(node.BidSub)), FDepth(depth) {
    // The depth check runs before the property context is read, so a chain nested past kMaxDepth
    // fails early. Depth 16 is accepted and 17 fails.
    if (depth > kMaxDepth)
        Fail("message " + HexNum(node.Nid) + ": embedded messages nest deeper than " +
             std::to_string(kMaxDepth) + " levels");
    FProps = ReadPropContext(ndb, node, FSubnodes);
}

std::string TMessage::MessageClass() const {
    auto it = FProps.find(kPidMessageClass);
    // A message without a message class property yields an empty string rather than failing.
    return it == FProps.end() ? std::string() : it->second.AsUtf8();
}

std::vector<TPropMap> TMessage::TableRows(TNid table) const {
    std::vector<TPropMap> rows;
    auto it = FSubnodes.find(table);
    // A message without this table subnode has no rows, and that is not an error.
    if (it == FSubnodes.end()) return rows;
    TTableContext context(FNdb, it->second);
    // Rows are read by index from 0 to RowCount() - 1, so the result keeps the table's row order.
    for (std::size_t i = 0; i < context.RowCount(); ++i) rows.push_back(context.Row(i));
    return rows;
}

std::vector<TPropMap> TMessage::Recipients() const {
    return TableRows(kNidRecipientTable);
}

std::vector<TNid> TMessage::AttachmentNids() const {
    std::vector<TNid> nids;
    auto it = FSubnodes.find(kNidAttachmentTable);
    if (it == FSubnodes.end()) return nids;
    TTableContext table(FNdb, it->second);
    // The row ids are the attachment NIDs that OpenAttachment looks up among this message's own
    // subnodes. They come in the same order as AttachmentRows.
    for (std::size_t i = 0; i < table.RowCount(); ++i) nids.push_back(table.RowId(i));
    return nids;
}

std::vector<TPropMap> TMessage::AttachmentRows() const {
    return TableRows(kNidAttachmentTable);
}

TAttachment TMessage::OpenAttachment(TNid nid) const {
    auto it = FSubnodes.find(nid);
    if (it == FSubnodes.end())
        Fail("message " + HexNum(FNode.Nid) + ": attachment " + HexNum(nid) + " is missing");
    // The depth passes through unchanged because an attachment is not an embedding level. Only
    // OpenEmbeddedMessage adds one.
    return TAttachment(FNdb, it->second, FDepth);
}

// PidTagAttachDataObject holds NID (4) + size (4); the NID is a subnode of
// the attachment, and that subnode's own subnodes belong to the message.
TMessage TMessage::OpenEmbeddedMessage(const TAttachment& attachment) const {
    auto object = attachment.FProps.find(kPidAttachDataObject);
    if (object == attachment.FProps.end() || object->second.Type != ptObject)
        Fail("attachment " + HexNum(attachment.Nid()) + " holds no embedded message");
    // The lookup goes to the attachment's subnode map, not the message's. FDepth + 1 lets the
    // TMessage constructor enforce kMaxDepth on each step of embedding.
    const TNid nid = GetU32(object->second.Data, 0, "embedded message NID");
    auto it = attachment.FSubnodes.find(nid);
    if (it == attachment.FSubnodes.end())
        Fail("attachment " + HexNum(attachment.Nid()) + ": embedded message node " + HexNum(nid) +
             " is missing");
    return TMessage(FNdb, it->second, FDepth + 1);
}

}  // namespace pst

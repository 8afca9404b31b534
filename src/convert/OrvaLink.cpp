/*
 * Writes and reads the link from an Outlook item back to its PIM item, using two named properties.
 * SetOrvaLink queues both values only when the store maps both names. OrvaLinkTags gives the tags
 * to read, always in the order item id then database id, and OrvaLinkOf decodes the two values
 * read with them.
 */
#include "OrvaLink.h"

#include "DB.h"
#include "MAPIProps.h"
#include "MsgStore.h"
#include "OrvaItem.h"

void SetOrvaLink(TMAPIProps& props, TMsgStore& store, const TOrvaItem& item) {
    const ULONG itemTag = store.GetPropertyID(npOrvaItemID);
    const ULONG databaseTag = store.GetPropertyID(npOrvaDatabaseID);
    // Both values or neither, so an item never carries half a link.
    if (itemTag == 0 || databaseTag == 0) return;
    props.SetProp(itemTag, static_cast<int64_t>(item.idItem()));
    props.SetProp(databaseTag, static_cast<int>(item.DB()->idDB()));
}

std::array<ULONG, 2> OrvaLinkTags(TMsgStore& store) {
    std::array<ULONG, 2> tags{store.GetPropertyID(npOrvaItemID),
                              store.GetPropertyID(npOrvaDatabaseID)};
    // Distinct null tags, so that a store without named properties answers
    // both as absent.
    if (tags[0] == 0) tags[0] = PROP_TAG(PT_NULL, 0);
    if (tags[1] == 0) tags[1] = PROP_TAG(PT_NULL, 1);
    return tags;
}

TOrvaLink OrvaLinkOf(const SPropValue* values) {
    TOrvaLink link;
    // An absent value comes back as PT_NULL or PT_ERROR, so the link keeps idItem 0, meaning no
    // link.
    if (PROP_TYPE(values[0].ulPropTag) == PT_I8 && PROP_TYPE(values[1].ulPropTag) == PT_LONG) {
        link.idItem = values[0].Value.li.QuadPart;
        link.idDatabase = values[1].Value.l;
    }
    return link;
}

// The link every Outlook item we write carries to the PIM item it was
// written from: the item's id and its database's id (DBParams.ID) in two
// named properties of our own. A run that stopped after writing an Outlook
// item but before recording the pair finds the pair again by it.
#pragma once

#include <array>
#include <cstdint>

#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"

class TMAPIProps;
class TMsgStore;
class TOrvaItem;

struct TOrvaLink {
    int64_t idItem = 0;      // 0: the Outlook item carries no link
    int32_t idDatabase = 0;  // DBParams.ID of the PIM database
};

// Queues the link of `item` (its id and its database's id).
void SetOrvaLink(TMAPIProps& props, TMsgStore& store, const TOrvaItem& item);

// The tags to ask GetProps for, in this order: item id, database id. A tag
// the store cannot map is a PT_NULL tag that reads as absent.
std::array<ULONG, 2> OrvaLinkTags(TMsgStore& store);
// The link from the two values read with OrvaLinkTags.
TOrvaLink OrvaLinkOf(const SPropValue* values);

// What every conversion does with the Outlook item it reads or writes:
// open it by entry identifier, learn a saved new item's identifier, and
// ask for a named property that the store may not map.
#pragma once

#include <QByteArray>
#include <QString>

#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"
#include "mapi/MapiPtr.h"

class TMsgStore;

// The item `entryID` of `folder`, opened for reading and, where the store
// allows, writing. Raises the MAPI error.
TMapiPtr<IMessage> OpenMessage(IMAPIFolder* folder, const QByteArray& entryID);

// The entry ID string of a message just saved in `folder`: its own
// PR_ENTRYID, or, from a store that does not tell it, the folder's last item.
QString SavedEntryIDStr(IMessage* message, IMAPIFolder* folder);

// The tag of a named property to ask GetProps for; a PT_NULL tag that reads
// as absent when the store cannot map it.
ULONG NamedTagOrNull(TMsgStore& store, TNamedProperty property);

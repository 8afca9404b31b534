// The change list of a run: one row per item changed on both sides that the
// run may not decide alone. Rows of all kinds share one list; each row
// points at its PIM item, so the kinds' item lists live until the run ends.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "DateTime.h"
#include "ItemId.h"
#include "OrvaItem.h"

// Row directions (the change list dialog's arrows).
enum TSyncItemsDirection {
    sidToOutlook = 0,  // PIM database -> Outlook
    sidToPIM = 1,      // Outlook -> PIM database
    sidSkip = 2,       // neither; the conflict comes back in the next run
};

struct TSyncItems {
    TItemType Kind = itContact;  // kind of Item1
    TOrvaItem* Item1 = nullptr;  // the PIM item, owned by its kind's list
    TOrvaItem* Item2 = nullptr;  // always empty for Outlook rows
    TSyncItemsDirection Direction = sidToOutlook;
    QString Title2;              // short text of the Outlook version
    QString Text2;               // full text of the Outlook version
    TDateTime LastChanged2 = 0;  // modification time of the Outlook item
    QString idOutlRecord;        // entry ID string of the Outlook item

    // What the change list dialog shows of the PIM version.
    QString ShortText() const { return Item1 ? Item1->ShortText() : QString(); }
    QString FullText() const { return Item1 ? Item1->FullText() : QString(); }
    TDateTime LastChanged() const { return Item1 ? Item1->LastChanged() : 0; }
};

using TSyncChangeList = std::vector<std::unique_ptr<TSyncItems>>;

// One row of the change list as the dialog sees it: an item changed on both
// sides, the PIM version on the left, the Outlook version on the right, and
// the direction the user chooses. The synchronisation layer's row type
// implements this; the dialog does not own the rows.
#pragma once

#include <QString>

#include "DateTime.h"
#include "ItemId.h"

// Direction of a change-list row; also the index of its arrow picture.
enum TSyncDirection {
    sdToOutlook = 0,  // PIM database -> Outlook (green arrow pointing right)
    sdToPIM = 1,      // Outlook -> PIM database (blue arrow pointing left)
    sdSkip = 2,       // neither (empty square)
};

class IChangeListRow {
public:
    virtual ~IChangeListRow() = default;

    virtual TItemType Kind() const = 0;
    // PIM version: a short summary (may hold a line break) and the full text.
    virtual QString ShortText() const = 0;
    virtual QString FullText() const = 0;
    virtual TDateTime LastChanged() const = 0;
    // Outlook version: its title, full text and modification time (0 = unknown).
    virtual QString Title2() const = 0;
    virtual QString Text2() const = 0;
    virtual TDateTime LastChanged2() const = 0;

    virtual int Direction() const = 0;
    virtual void SetDirection(int direction) = 0;
};

// What the database knows about each item kind: the id column, the view that
// writes and deletes rows, the view and columns that lists load from, the
// word used in item links; and the small functions that work on any item
// through its id alone (the kind is always taken from the id).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "ItemId.h"

class TDB;
class TSQL;

struct TItemKindInfo {
    const char* IdColumn;    // empty: the kind has no id column of its own
    const char* EditView;    // empty: not written by this program
    const char* LoadTable;   // view (with alias) that lists load from; may be empty
    const char* LoadFields;  // columns in the order the kind's row reader takes them
    const char* LinkWord;    // host part of item links; empty when not linkable
};

const TItemKindInfo& ItemKindInfo(TItemType kind);

// Kinds whose items carry a sibling position (Index), and kinds whose items
// form parent/child trees inside one list.
bool HasSiblingOrder(TItemType kind);
bool HasItemTree(TItemType kind);

// True when a row with this id exists in the edit view of the id's kind (as
// seen by the current user). False for kinds without an edit view.
bool ItemExists(TDB& db, int64_t id);

// Sets LastChanged of the item's row to the server's current time.
void TouchItem(TDB& db, int64_t id, bool inTransaction);

// Replaces the assignees of an appointment by the contacts of contactIds
// (comma-separated decimal ids; empty entries are skipped).
void StoreAssignees(TDB& db, int64_t idTask, const QString& contactIds, bool inTransaction);

// Writes one row on channel 1 (whose transaction the caller holds): the
// update statement, and when it changed no row the insert statement, each
// bound by bind (both take the same parameters).
void UpdateOrInsert(TDB& db, const QString& updateSQL, const QString& insertSQL,
                    const std::function<void(TSQL& sql)>& bind);

// Picture number of the item's kind in the user interface's image list, -1
// for kinds without one. With a database, an appointment or to-do with a
// recurrence rule (an appointment occurrence: its series' rule) gives 28
// (appointment) or 29 (to-do).
int ItemImageIndex(TDB* db, int64_t id);

// Comma-separated decimal ids as numbers; entries that are not integers are
// skipped, so that the text can never change the SQL it is used in.
QList<int64_t> ParseIdList(const QString& ids);

/*
 * Keeps one row of database facts per item kind, indexed by TItemType, and helpers that take only
 * an item id. They derive its kind with ItemTypeOfId, look up that row and build their SQL from
 * the row's view and id column names. ItemExists and TouchItem do nothing useful for kinds whose
 * row lacks an edit view or an id column. StoreAssignees and UpdateOrInsert write on channel 1;
 * StoreAssignees opens its own transaction only when the caller holds none. ParseIdList turns
 * comma-separated id text into numbers, so only integers reach the statements that use it.
 */
#include "ItemKinds.h"

#include <array>

#include "DB.h"

namespace {
// Indexed by TItemType.
const std::array<TItemKindInfo, kLastItemType + 1> kKinds = {{
    {"idContact", "ContactEditView", "ContactEditView C",
     "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,"
     "FieldsData2,Tags,idAccount,char_length(Picture),AvaColor",
     "contacts"},
    {"idContact", "GroupEditView", "GroupFullView C",
     "C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,"
     "FieldsData2,Tags,idAccount,idParent,GroupIndex,Expanded",
     "contacts"},
    {"idNote", "NoteEditView", "NoteFullView",
     "idNote,idParent,idNoteTree,Created,LastChanged,Title,Expanded,IconIndex,SelectedTab,"
     "NoteIndex,idEditor,ReadAccess,WriteAccess,Tags,Favorite,LastViewed",
     "notes"},
    {"idTask", "TaskEditView", "TaskFullView",
     "idTask,idParent,Created,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,"
     "Completion,Exclusive,Repeating,AllDay,Completed,Category,idContact,idField,idEditor,"
     "ReadAccess,WriteAccess,Text2,Tags,TaskIndex,Calendar,GoogleMeeting,idReminder,ShowTime,"
     "SoundType,SoundFile,MessageType,MessageText,RunProgram",
     "tasks"},
    {"idToDo", "ToDoEditView", "ToDoFullView",
     "idToDo,idParent,idList,Created,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,"
     "Completion,Completed,Category,Expanded,ToDoIndex,ShowInSch,idEditor,ReadAccess,WriteAccess,"
     "Text2,Tags,FieldsData,FieldsData2,Floating,FollowUpID,idReminder,ShowTime,SoundType,"
     "SoundFile,MessageType,MessageText,RunProgram",
     "todos"},
    {"idAttachment", "AttachmentEditView", "", "", ""},
    {"idNoteTab", "NoteTabEditView", "NoteTabFullView",
     "idNoteTab,LastChanged,Name,Text,FormatedText,CarPos,Color,TabIndex,idEditor,ReadAccess,"
     "WriteAccess,Text2,BackColor,ResizedImages,Margins,Created",
     ""},
    {"idMessage", "MessageView", "MessageView M", "", "mails"},
    {"", "", "MailFolderView", "", ""},
    {"", "", "", "", ""},
    {"idPassEntry", "PassEntryEditView", "PassEntryFullView", "", "passwords"},
    {"idPassGroup", "PassGroupEditView", "PassGroupFullView", "", "passwords"},
    {"idNoteTree", "NoteTreeEditView", "NoteTreeFullView",
     "idNoteTree,LastChanged,Name,Color,SelectedNote,TreeIndex,idEditor,ReadAccess,WriteAccess,"
     "idAccount",
     ""},
    {"idToDoList", "ToDoListEditView", "ToDoListFullView",
     "idToDoList,LastChanged,Name,Color,SelectedToDo,ListIndex,idEditor,ReadAccess,WriteAccess,"
     "idAccount",
     ""},
    {"idIdentity", "", "MailIdentityView", "", ""},
    {"idServer", "", "MailSMTPServerView", "", ""},
    {"idAnchor", "AnchorEditView", "AnchorFullView", "idAnchor,idParent,Name,ItemNo", ""},
    {"idCalendar", "CalendarEditView", "CalendarFullView",
     "idCalendar,idAccount,LastChanged,Name,Color,ReadOnly,CalendarIndex,Selected,idEditor,"
     "ReadAccess,WriteAccess,Reminder,DisableReminders",
     ""},
}};
}  // namespace

const TItemKindInfo& ItemKindInfo(TItemType kind) {
    // A kind past kLastItemType falls back to row 0, so every caller gets a valid row and never
    // indexes outside the array.
    return kKinds[size_t(kind) <= size_t(kLastItemType) ? size_t(kind) : 0];
}

bool HasSiblingOrder(TItemType kind) {
    switch (kind) {
        case itContGroup:
        case itNote:
        case itToDo:
        case itNoteTab:
        case itMailFolder:
        case itPassGroup:
        case itNoteTree:
        case itToDoList:
        case itCalendar:
            return true;
        default:
            return false;
    }
}

// Every kind listed here is also listed in HasSiblingOrder; note tabs, note trees, to-do lists and
// calendars have a position but no tree.
bool HasItemTree(TItemType kind) {
    switch (kind) {
        case itContGroup:
        case itNote:
        case itToDo:
        case itMailFolder:
        case itPassGroup:
            return true;
        default:
            return false;
    }
}

bool ItemExists(TDB& db, int64_t id) {
    const TItemKindInfo& k = ItemKindInfo(ItemTypeOfId(id));
    // An empty C string in either column means the kind has no row to query, so the answer is
    // false without touching the database.
    if (!*k.EditView || !*k.IdColumn) return false;
    TSQL* sql =
        db.PrepareReadSQL(QString("select %1 from %2 where %1=:P0").arg(k.IdColumn, k.EditView));
    sql->Param(0).SetInt64(id);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    // The Eof result is taken before the guard's destructor runs at the end of the return.
    return !sql->Eof();
}

void TouchItem(TDB& db, int64_t id, bool inTransaction) {
    const TItemKindInfo& k = ItemKindInfo(ItemTypeOfId(id));
    // Kinds without an edit view or id column are left alone, with no statement run.
    if (!*k.EditView || !*k.IdColumn) return;
    // current_timestamp is evaluated by the server, so every client writes the same clock; the 1
    // selects the write channel.
    db.ExecWriteSQL(1,
                    QString("update %1 set LastChanged=current_timestamp where %2=:P0")
                        .arg(k.EditView, k.IdColumn),
                    id, inTransaction);
}

void StoreAssignees(TDB& db, int64_t idTask, const QString& contactIds, bool inTransaction) {
    // Without a transaction from the caller, the delete and every insert commit together on
    // channel 1.
    if (!inTransaction) db.StartTransaction(1);
    // Deleting first makes this a replacement: empty text, or text with no valid id, leaves the
    // appointment with no assignees. true is passed because a transaction is open by now.
    db.ExecWriteSQL(1, "delete from Assignees where idTask=:P0", idTask, true);
    const QList<int64_t> ids = ParseIdList(contactIds);
    if (!ids.isEmpty()) {
        // The insert is prepared once and run again per id with new parameters; each parsed id is
        // inserted as given, duplicates included.
        TSQL* sql =
            db.PrepareWriteSQL(1, "insert into Assignees (idTask,idContact) values(:P0,:P1)");
        for (int64_t idContact : ids) {
            sql->Param(0).SetInt64(idTask);
            sql->Param(1).SetInt64(idContact);
            sql->ExecQuery();
        }
    }
    if (!inTransaction) db.CommitTransaction(1);
}

void UpdateOrInsert(TDB& db, const QString& updateSQL, const QString& insertSQL,
                    const std::function<void(TSQL& sql)>& bind) {
    TSQL* sql = db.PrepareWriteSQL(1, updateSQL);
    bind(*sql);
    sql->ExecQuery();
    // No affected row means the update found no row with the key, so the insert runs; bind is
    // called again because the new statement has its own parameters.
    if (sql->RowsAffected() != 0) return;
    sql = db.PrepareWriteSQL(1, insertSQL);
    bind(*sql);
    sql->ExecQuery();
}

int ItemImageIndex(TDB* db, int64_t id) {
    const TItemType kind = ItemTypeOfId(id);
    switch (kind) {
        case itContact:
            return 24;
        case itContGroup:
            return 30;
        case itNote:
        case itNoteTab:
            return 23;
        case itMessage:
            return 25;
        case itPassEntry:
        case itPassGroup:
            return 26;
        case itAnchor:
            return 41;
        case itTask:
        case itToDo:
            // Appointments and to-dos go on to the recurrence check below; every other listed kind
            // has a fixed picture, and unlisted kinds get -1.
            break;
        default:
            return -1;
    }
    // This picture is the result when no database is given or no rule is found.
    const int plain = kind == itTask ? 21 : 22;
    if (!db) return plain;
    auto hasRule = [db](int64_t idTask) {
        // Any result other than -1 counts as a RepeatInfo row for that id.
        return db->ReadFieldAsInt64("select idTask from RepeatInfo where idTask=:P0", idTask) != -1;
    };
    bool repeating = hasRule(id);
    if (!repeating && kind == itTask) {
        // An occurrence of a series has no rule of its own; its series has.
        const int64_t idParent =
            db->ReadFieldAsInt64("select idParent from TaskEditView where idTask=:P0", id);
        // An idParent of 0 or below, or equal to the id itself, adds no lookup. For example,
        // occurrence 500 whose idParent 420 has a RepeatInfo row yields 28.
        if (idParent > 0 && idParent != id) repeating = hasRule(idParent);
    }
    if (!repeating) return plain;
    return kind == itTask ? 28 : 29;
}

QList<int64_t> ParseIdList(const QString& ids) {
    QList<int64_t> result;
    // SkipEmptyParts drops empty entries, and each part is trimmed before conversion; " 12, x,7,"
    // gives [12, 7].
    for (const QString& part : ids.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qlonglong v = part.trimmed().toLongLong(&ok);
        if (ok) result.append(v);
    }
    return result;
}

/*
 * Keeps the header rows of trees (name, color, access, account) and their per-user state (selected
 * item, position) in two tables named by a TTreeTables set, so one list class can serve more than
 * one tree kind; the note-tree list sets up one such set. LoadFromSQL reads a select's columns by
 * position. Store writes the shared row and the user-data row separately, each by an update that
 * falls back to an insert. TTreeInfoList loads trees by account or by an id list, and names new
 * trees with its prefix plus the next free number. DefaultTree uses this list to return a writable
 * tree, making one if the list has none.
 */
#include "TreeInfo.h"

#include <QRegularExpression>

#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"

TTreeInfo::TTreeInfo(TOrvaItemList* list, TItemType kind) : TOrvaItem(list, kind) {}

// Account and color are shared data: they are refused on a network read-only item, and Changed
// marks the item modified.
void TTreeInfo::SetidAccount(int32_t value) {
    if (NetworkReadOnly() || value == FidAccount) return;
    DoBeforeChange();
    FidAccount = value;
    Changed();
}

void TTreeInfo::SetColor(uint32_t value) {
    if (NetworkReadOnly() || value == FColor) return;
    DoBeforeChange();
    FColor = value;
    Changed();
}

// The selected item is per-user, so it is taken even on a read-only item and marks only the
// user-data row for writing; Changed is not called.
void TTreeInfo::SetSelectedItem(int64_t value) {
    if (value == FSelectedItem) return;
    DoBeforeChange();
    FSelectedItem = value;
    FUserDataModified = true;
}

void TTreeInfo::LoadFromSQL(TSQL& sql) {
    // idTree,LastChanged,Name,Color,Selected...,...Index,idEditor,ReadAccess,WriteAccess,idAccount
    FidItem = sql.Field(0).AsInt64();
    FLastChanged = sql.Field(1).AsDateTime();
    QString name = sql.Field(2).AsUTF8String();
    // A subscription is stored as its name with kSubscriptionPrefix in front; the flag keeps that
    // fact, the subject holds the bare name, and BindStore joins them back.
    FIsSubscription = name.startsWith(kSubscriptionPrefix);
    if (FIsSubscription) name.remove(0, kSubscriptionPrefix.size());
    FSubject = name;
    // A null color reads as kNoTreeColor.
    FColor = sql.Field(3).IsNull() ? kNoTreeColor : uint32_t(sql.Field(3).AsInteger());
    FSelectedItem = sql.Field(4).AsInt64();
    FIndex = sql.Field(5).AsInteger();
    FidEditor = sql.Field(6).AsInteger();
    FReadAccess = sql.Field(7).AsInt64();
    FWriteAccess = sql.Field(8).AsInt64();
    FidAccount = sql.Field(9).AsInteger();
    // Just read from the database, so nothing waits to be written.
    FModified = false;
    FUserDataModified = false;
    FAttNamesLoaded = false;
    FIsStored = true;
}

void TTreeInfo::BindStore(TSQL& sql) {
    // LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,id
    sql.Param(0).SetDateTime(FLastChanged);
    sql.Param(1).SetUTF8String(FIsSubscription ? kSubscriptionPrefix + FSubject : FSubject);
    // The unsigned color passes through int32_t, so values above 0x7FFFFFFF are stored as negative
    // integers; LoadFromSQL's uint32_t cast gives back the same bits.
    sql.Param(2).SetInteger(int32_t(FColor));
    sql.Param(3).SetInt64(FReadAccess);
    sql.Param(4).SetInt64(FWriteAccess);
    sql.Param(5).SetInteger(FidAccount);
    sql.Param(6).SetInt64(FidItem);
}

void TTreeInfo::BindUserData(TSQL& sql) {
    sql.Param(0).SetInt64(FSelectedItem);
    sql.Param(1).SetInteger(FIndex);
    sql.Param(2).SetInt64(FidItem);
}

void TTreeInfo::Store(bool inTransaction) {
    // With nothing to write, no transaction is opened.
    if (!FModified && !FUserDataModified) return;
    auto* list = static_cast<TTreeInfoList*>(FList);
    const TTreeTables& t = list->Tables();
    DoStore();
    TDB* db = DB();
    // Without the caller's transaction, both rows are written in one of its own, committed at the
    // end.
    if (!inTransaction) db->StartTransaction(1);
    // The update runs first; zero affected rows means no row exists yet for this id, so the same
    // parameters are bound again for the insert. Both statements use write connection 1, the same
    // index as the transaction.
    auto updateOrInsert = [&](const QString& update, const QString& insert, bool userData) {
        TSQL* sql = db->PrepareWriteSQL(1, update);
        userData ? BindUserData(*sql) : BindStore(*sql);
        sql->ExecQuery();
        if (sql->RowsAffected() != 0) return;
        sql = db->PrepareWriteSQL(1, insert);
        userData ? BindUserData(*sql) : BindStore(*sql);
        sql->ExecQuery();
    };
    if (FModified) {
        updateOrInsert(
            QString(
                "update %1 set LastChanged=:P0,Name=:P1,Color=:P2,ReadAccess=:P3,WriteAccess=:P4,"
                "idAccount=:P5 where %2=:P6")
                .arg(t.EditView, t.IdColumn),
            QString("insert into %1 (LastChanged,Name,Color,ReadAccess,WriteAccess,idAccount,%2) "
                    "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6)")
                .arg(t.EditView, t.IdColumn),
            false);
        FIsStored = true;
        FModified = false;
    }
    if (FUserDataModified) {
        updateOrInsert(QString("update %1 set %2=:P0,%3=:P1 where %4=:P2")
                           .arg(t.UserDataView, t.SelectedColumn, t.IndexColumn, t.IdColumn),
                       QString("insert into %1 (%2,%3,%4) values(:P0,:P1,:P2)")
                           .arg(t.UserDataView, t.SelectedColumn, t.IndexColumn, t.IdColumn),
                       true);
        FUserDataModified = false;
    }
    if (!inTransaction) db->CommitTransaction(1);
}

TTreeInfoList::TTreeInfoList(TDB* db, TItemType kind, const TTreeTables& tables,
                             const QString& namePrefix)
    : TOrvaItemList(db, kind), FTables(tables), FNamePrefix(namePrefix) {}

std::unique_ptr<TOrvaItem> TTreeInfoList::CreateItem() {
    return std::make_unique<TTreeInfo>(this, FItemType);
}

TTreeInfo* TTreeInfoList::AddNew() {
    QStringList names;
    for (int i = 0; i < Count(); ++i) names << Get(i)->Name();
    auto tree = std::make_unique<TTreeInfo>(this, FItemType);
    // Example: with the prefix "Tree " and trees named "Tree 1" and "Tree 4", the new tree is
    // named "Tree 5".
    tree->FSubject = FNamePrefix + QString::number(NextNameNumber(FNamePrefix, names));
    TTreeInfo* p = tree.get();
    Add(std::move(tree));
    return p;
}

void TTreeInfoList::LoadAccount(int32_t idAccount) {
    QString text = QString("select %1 from %2 where idAccount=:P0").arg(FLoadFields, FLoadTable);
    if (!FOrderBy.isEmpty()) text += " order by " + FOrderBy;
    TSQL* sql = FDB->PrepareReadSQL(text);
    sql->Param(0).SetInteger(idAccount);
    sql->ExecQuery();
    LoadFromSQL(*sql);
}

void TTreeInfoList::Load(const QString& ids) {
    // Ids are parsed and written back as numbers; the text never reaches the SQL.
    QStringList list;
    for (int64_t id : ParseIdList(ids)) list << QString::number(id);
    // The list is cleared before the check, so an empty or unparsable id string leaves it empty.
    Clear();
    if (list.isEmpty()) return;
    LoadFromSQL(
        *FDB->ExecReadSQL(QString("select %1 from %2 where %3 in(%4)")
                              .arg(FLoadFields, FLoadTable, FTables.IdColumn, list.join(','))));
}

TNoteTreeInfoList::TNoteTreeInfoList(TDB* db)
    : TTreeInfoList(
          db, itNoteTree,
          {"NoteTreeEditView", "NoteTreeUserDataView", "idNoteTree", "SelectedNote", "TreeIndex"},
          GetText(420) + " ") {
    FOrderBy = "TreeIndex";
}

int NextNameNumber(const QString& prefix, const QStringList& names) {
    int highest = 0;
    for (const QString& name : names) {
        if (!name.startsWith(prefix)) continue;
        bool ok = false;
        // The text after the prefix, trimmed, must be a whole number; other names with the prefix
        // are skipped. Example: "Tree 3", "Tree x" and "Other 9" with the prefix "Tree " give 4;
        // with no match the result is 1.
        const int n = name.mid(prefix.size()).trimmed().toInt(&ok);
        if (ok && n > highest) highest = n;
    }
    return highest + 1;
}

int32_t DefaultTree(TTreeInfoList& trees, int32_t idAccount, int64_t* readAccess) {
    TDB& db = *trees.DB();
    // Account 0 loads the trees of every account.
    if (idAccount != 0)
        trees.LoadAccount(idAccount);
    else
        trees.LoadAll();
    for (int i = 0; i < trees.Count(); ++i) {
        TTreeInfo* tree = trees.Get(i);
        // The first tree in load order that the user may write becomes the default.
        if (!tree->ReadOnly()) {
            if (readAccess) *readAccess = tree->ReadAccess();
            return tree->idTree();
        }
    }
    // With no writable tree, a new one is made with the next free name and a fixed start time, and
    // it is stored inside the open write transaction when there is one.
    TTreeInfo* tree = trees.AddNew();
    const TDateTime start = EncodeDate(2001, 1, 1);
    tree->SetCreated(start);
    tree->SetLastChanged(start);
    if (idAccount != 0) tree->SetidAccount(idAccount);
    tree->SetLastChanged(start);  // the account setter stamps the time
    tree->Store(db.InTransaction(1));
    if (readAccess) *readAccess = tree->ReadAccess();
    return tree->idTree();
}

int32_t DefaultNoteTree(TDB& db, int32_t idAccount, int64_t* readAccess) {
    // The list lives only for this call; only the id and the read access leave it.
    TNoteTreeInfoList trees(&db);
    return DefaultTree(trees, idAccount, readAccess);
}

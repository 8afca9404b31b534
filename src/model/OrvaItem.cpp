// The single item: identity, access and status, the parent tree, tags and
// the store contract every kind follows.
#include "OrvaItem.h"

#include <algorithm>

#include "DB.h"
#include "Database.h"
#include "ItemKinds.h"

namespace {
// A parent chain this long is taken for a loop.
constexpr int kMaxLevel = 1000;
// The largest sibling index: every kind keeps it in a SMALLINT column.
constexpr int32_t kMaxIndex = 32767;
}  // namespace

TOrvaItem::TOrvaItem(TOrvaItemList* list, TItemType kind) : FList(list) {
    FidItem = NewItemId(kind);
    if (TDB* db = DB(); db && db->Connected()) FidEditor = db->UserID();
    FCreated = FLastChanged = Now();
    // Set directly: the derived object does not exist yet for the events.
    // In a list longer than the column can count, new items share the last
    // index (they stay last).
    if (HasSiblingOrder(kind) && list && list->Count() != 0) {
        FIndex = std::min(list->Count(), kMaxIndex);
        FUserDataModified = true;
    }
}

TOrvaItem::~TOrvaItem() = default;

TDB* TOrvaItem::DB() const {
    return FList ? FList->DB() : nullptr;
}

void TOrvaItem::Changed() {
    FLastChanged = Now();
    FModified = true;
}

void TOrvaItem::SetidItem(int64_t value) {
    if (value == FidItem) return;
    const int64_t old = FidItem;
    FidItem = value;
    FIsStored = false;
    FIdDrawn = false;
    if (FList) FList->ItemIdChanged(this, old);
}

void TOrvaItem::SetidParent(int64_t value) {
    if (NetworkReadOnly() || value == FidParent) return;
    TOrvaItem* parent = nullptr;
    if (value != 0 && value != -1) {
        // No loops: the new parent must not descend from this item.
        if (value == FidItem) return;
        parent = FList ? FList->FindItem(value) : nullptr;
        if (parent && parent->HasParent(FidItem)) return;
    }
    DoBeforeChange();
    FidParent = value;
    FParent = nullptr;
    if (parent && parent->Status() != isPublic) {
        SetAccess(parent->ReadAccess());
        SetStatusReadOnly(false);
    }
    Changed();
}

void TOrvaItem::SetAccess(int64_t value) {
    if (NetworkReadOnly()) return;
    if (value == FReadAccess && (StatusReadOnly() || value == FWriteAccess)) return;
    DoBeforeChange();
    if (!StatusReadOnly()) FWriteAccess = value;
    FReadAccess = value;
    Changed();
}

void TOrvaItem::SetCreated(TDateTime value) {
    if (value == FCreated) return;
    DoBeforeChange();
    FCreated = value;
    FModified = true;
}

void TOrvaItem::SetLastChanged(TDateTime value) {
    if (value == FLastChanged) return;
    DoBeforeChange();
    FLastChanged = value;
    FModified = true;
}

void TOrvaItem::SetSubject(const QString& value) {
    if (NetworkReadOnly() || value == FSubject) return;
    DoBeforeChange();
    FSubject = value;
    Changed();
}

TItemStatus TOrvaItem::Status() const {
    if (FReadAccess == 0) return isPrivate;
    if (FReadAccess == -1) return isPublic;
    return isCustom;
}

void TOrvaItem::SetStatus(TItemStatus value) {
    if (NetworkReadOnly() || value == Status() || value == isCustom) return;
    DoBeforeChange();
    FReadAccess = value == isPrivate ? 0 : -1;
    Changed();
}

void TOrvaItem::SetStatusReadOnly(bool value) {
    if (value == StatusReadOnly()) return;
    DoBeforeChange();
    if (value)
        FWriteAccess = 0;
    else
        FWriteAccess = FReadAccess != 0 ? FReadAccess : UserRights.WriteAccessMask;
    Changed();
}

bool TOrvaItem::NetworkReadOnly() const {
    if (FHistory) return true;
    if (UserRights.WriteAccessMask != 0) {
        if ((FWriteAccess & UserRights.WriteAccessMask) != 0) return false;
        TDB* db = DB();
        if (db && db->Connected() && FidEditor == db->UserID()) return false;
    }
    return !UserRights.FullAccess;
}

TOrvaItem* TOrvaItem::Parent() {
    const int64_t id = idParent();
    if ((id >= -999 && id <= 0) || id == FidItem || !FList) return nullptr;
    if (FParent && FParentStamp == FList->FRemovals && FParent->FidItem == id) return FParent;
    FParent = FList->FindItem(id);
    FParentStamp = FList->FRemovals;
    return FParent;
}

int TOrvaItem::Level() {
    int level = 0;
    for (TOrvaItem* p = Parent(); p; p = p->Parent()) {
        if (++level >= kMaxLevel) {
            FidParent = 0;
            FParent = nullptr;
            return 0;
        }
    }
    return level;
}

QString TOrvaItem::Path() {
    Level();  // cuts a loop, so that the walk below ends
    TOrvaItem* parent = Parent();
    if (!parent) {
        const int64_t id = idParent();
        return (id >= -999 && id <= 0) || id == FidItem ? QStringLiteral("\\") : QString();
    }
    const QString parentPath = parent->Path();
    if (parentPath.isEmpty()) return QString();
    return parentPath + parent->Subject() + "\\";
}

bool TOrvaItem::HasParent(int64_t aidParent) {
    int steps = 0;
    for (TOrvaItem* p = Parent(); p && steps < kMaxLevel; p = p->Parent(), ++steps)
        if (p->FidItem == aidParent) return true;
    return false;
}

bool TOrvaItem::HasReadOnlyChild() {
    if (!FList) return false;
    for (int i = 0; i < FList->Count(); ++i) {
        TOrvaItem* item = FList->Get(i);
        if (item != this && item->ReadOnly() && item->HasParent(FidItem)) return true;
    }
    return false;
}

void TOrvaItem::SetIndex(int32_t value) {
    if (value == FIndex) return;
    DoBeforeChange();
    FIndex = value;
    FUserDataModified = true;
}

QString TOrvaItem::Tags() const {
    QString s = FTags;
    return s.replace(",", ", ");
}

void TOrvaItem::SetTags(const QString& value) {
    QString result;
    if (!value.isEmpty()) {
        QString s = value;
        s.remove('"');
        s.replace(", ", ",");
        s.replace(' ', ',');
        s.replace(';', ',');
        result = s.split(',', Qt::SkipEmptyParts).join(',');
    }
    if (result == FTags) return;
    DoBeforeChange();
    FTags = result;
    Changed();
}

void TOrvaItem::AddTag(const QString& tagName) {
    const QStringList tags = FTags.split(',', Qt::SkipEmptyParts);
    if (tags.contains(tagName, Qt::CaseInsensitive)) return;
    SetTags(FTags.isEmpty() ? tagName : FTags + "," + tagName);
}

int64_t TOrvaItem::AddLink(const QString&) {
    return 0;
}

QString TOrvaItem::GetLink(int64_t) {
    return QString();
}

bool TOrvaItem::IsStored() {
    if (FIsStored) return true;
    if (FIdDrawn) return false;
    TDB* db = DB();
    if (!db) return false;
    const TItemType kind =
        FidItem > 0 ? ItemTypeOfId(FidItem) : (FList ? FList->ItemType() : itContact);
    const TItemKindInfo& k = ItemKindInfo(kind);
    if (!*k.EditView || !*k.IdColumn) return false;
    TSQL* sql =
        db->PrepareReadSQL(QString("select %1 from %2 where %1=:P0").arg(k.IdColumn, k.EditView));
    sql->Param(0).SetInt64(FidItem);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    FIsStored = !sql->Eof();
    return FIsStored;
}

void TOrvaItem::Assign(TOrvaItem& item, bool fullCopy) {
    if (!fullCopy && NetworkReadOnly()) return;
    FWriteAccess = item.FWriteAccess;
    FReadAccess = item.FReadAccess;
    SetTags(item.FTags);
    if (fullCopy) {
        SetidItem(item.FidItem);
        FidParent = item.FidParent;
        FParent = nullptr;
        FTag = item.FTag;
        FIndex = item.FIndex;
        FAttachmentNames = item.FAttachmentNames;
        FAttNamesLoaded = item.FAttNamesLoaded;
        FCreated = item.FCreated;
        FLastChanged = item.FLastChanged;
        FidEditor = item.FidEditor;
        FModified = item.FModified;
        FUserDataModified = item.FUserDataModified;
        FHistory = item.FHistory;
    }
}

// The store contract:
//  1. nothing unless Modified or UserDataModified;
//  2. a modified item is new while no row with its id exists;
//  3. DoStore; 4. a transaction of its own unless the caller holds one;
//  5. the kind's defaults that must exist first (a note's tree);
//  6. the item's row (insert or update), then its links;
//  7. the user data: update, and insert when no row was updated (an item
//     just inserted under the id drawn for it is inserted at once);
//  8. the attachments; 9. commit what was started here.
// IsStored becomes true only once the row is written, so a failed insert is
// tried again as an insert.
void TOrvaItem::Store(bool inTransaction) {
    if (!FModified && !FUserDataModified) return;
    bool isNew = false;
    if (FModified) isNew = !IsStored();
    DoStore();
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    StoreDefaults();
    if (FModified) {
        TSQL* sql = db->PrepareWriteSQL(1, isNew ? FList->FStoreNewSQL : FList->FStoreUpdSQL);
        BindStore(*sql);
        sql->ExecQuery();
        FIsStored = true;
        FModified = false;
        AfterStoreRow();
    }
    if (FUserDataModified) {
        // An item first stored just now under an id drawn for it has no
        // user data row yet.
        const bool firstRow = isNew && FIdDrawn;
        TSQL* sql =
            db->PrepareWriteSQL(1, firstRow ? FList->FUserDataNewSQL : FList->FUserDataUpdSQL);
        BindUserData(*sql);
        sql->ExecQuery();
        if (!firstRow && sql->RowsAffected() == 0) {
            sql = db->PrepareWriteSQL(1, FList->FUserDataNewSQL);
            BindUserData(*sql);
            sql->ExecQuery();
        }
        FUserDataModified = false;
    }
    if (!inTransaction) db->CommitTransaction(1);
}

void TOrvaItem::DoBeforeChange() {
    if (FList && FList->OnBeforeChange) FList->OnBeforeChange(this);
}

void TOrvaItem::DoStore() {
    if (FList && FList->OnStore) FList->OnStore(this);
}

void TOrvaItem::DoCancel() {
    if (FList && FList->OnCancel) FList->OnCancel(this);
}

void TOrvaItem::DoDelete() {
    if (FList && FList->OnDelete) FList->OnDelete(this);
}

// The owning item list: the id index, loading, finding, deleting and sorting.
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <unordered_set>

#include "DB.h"
#include "ItemKinds.h"
#include "OrvaItem.h"
#include "Utf8Text.h"

namespace {

// The load view and columns of every kind as shared texts, made once: a list
// copies them without allocating (a note's tab list is made for each note).
struct TLoadTexts {
    // The load view and column list of one kind, copied into each list of that kind.
    QString Table, Fields;
};

// Built once, on the first call, for every kind from 0 through kLastItemType; a kind outside that
// range gets the texts of kind 0.
const TLoadTexts& LoadTexts(TItemType kind) {
    static const auto texts = [] {
        std::array<TLoadTexts, kLastItemType + 1> all;
        for (int i = 0; i <= kLastItemType; ++i) {
            const TItemKindInfo& k = ItemKindInfo(TItemType(i));
            all[size_t(i)] = {k.LoadTable, k.LoadFields};
        }
        return all;
    }();
    return texts[size_t(kind) <= size_t(kLastItemType) ? size_t(kind) : 0];
}

}  // namespace

// Only the load view and columns are set here; the store and user-data statements start empty.
TOrvaItemList::TOrvaItemList(TDB* db, TItemType itemType)
    : FItemType(itemType),
      FDB(db),
      FLoadTable(LoadTexts(itemType).Table),
      FLoadFields(LoadTexts(itemType).Fields) {}

TOrvaItemList::~TOrvaItemList() {
    // Items may look at their list while they go; free them first.
    FIDs.reset();
    FItems.clear();
}

// Compares pointers, not ids; -1 when the item is not held.
int TOrvaItemList::IndexOf(const TOrvaItem* item) const {
    // From the end: items leave mostly soon after they came.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[size_t(i)].get() == item) return i;
    return -1;
}

// Duplicate ids are accepted because the index is a multimap; the item joins the index only once
// that index has been built.
int TOrvaItemList::Add(std::unique_ptr<TOrvaItem> item) {
    TOrvaItem* p = item.get();
    p->FList = this;
    p->FParent = nullptr;  // may point into the list it came from
    FItems.push_back(std::move(item));
    Notify(p, true);
    return int(FItems.size()) - 1;
}

// Erasing shifts the indexes of later items down by one; Notify counts a removal, so every cached
// parent is looked up again.
std::unique_ptr<TOrvaItem> TOrvaItemList::Extract(TOrvaItem* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    std::unique_ptr<TOrvaItem> owned = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    Notify(item, false);
    return owned;
}

// An out-of-range index is ignored; the extracted item is freed when the local owner goes out of
// scope.
void TOrvaItemList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    std::unique_ptr<TOrvaItem> item = Extract(Get(index));
}

// Also counts as a removal so that cached parents are not trusted afterwards.
void TOrvaItemList::Clear() {
    if (!FItems.empty() && OnClear) OnClear();
    FIDs.reset();
    FItems.clear();
    ++FRemovals;
}

// Without a built index only the removal count changes; on removal only the entry of this very
// object is erased, since several items may share one id.
void TOrvaItemList::Notify(TOrvaItem* item, bool added) {
    if (FIDs) {
        if (added) {
            FIDs->emplace(item->FidItem, item);
        } else {
            auto [first, last] = FIDs->equal_range(item->FidItem);
            for (auto it = first; it != last; ++it)
                if (it->second == item) {
                    FIDs->erase(it);
                    break;
                }
        }
    }
    if (!added) ++FRemovals;
}

// Moves the item's index entry from the old id key to the new one; nothing when no index exists or
// the item is not in this list.
void TOrvaItemList::ItemIdChanged(TOrvaItem* item, int64_t oldId) {
    if (!FIDs || IndexOf(item) < 0) return;
    auto [first, last] = FIDs->equal_range(oldId);
    for (auto it = first; it != last; ++it)
        if (it->second == item) {
            FIDs->erase(it);
            break;
        }
    FIDs->emplace(item->FidItem, item);
}

// Does not use the id index; with duplicate ids the last one wins.
int TOrvaItemList::IndexOfItem(int64_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->FidItem == id) return i;
    return -1;
}

int TOrvaItemList::IndexOfItem(const QString& subject) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Subject() == subject) return i;
    return -1;
}

// With several items under one id, which of them find returns is not fixed.
TOrvaItem* TOrvaItemList::FindItem(int64_t id) {
    if (id == 0 || id == -1 || FItems.empty()) return nullptr;
    if (!FIDs) {
        FIDs = std::make_unique<std::multimap<int64_t, TOrvaItem*>>();
        for (auto& item : FItems) FIDs->emplace(item->FidItem, item.get());
    }
    auto it = FIDs->find(id);
    return it == FIDs->end() ? nullptr : it->second;
}

TOrvaItem* TOrvaItemList::FindItem(const QString& subject) const {
    const int index = IndexOfItem(subject);
    return index < 0 ? nullptr : Get(index);
}

// For ids 5 and 12 this gives "5,12"; an empty list gives an empty string.
QString TOrvaItemList::GetID() const {
    QStringList ids;
    ids.reserve(Count());
    for (auto& item : FItems) ids << QString::number(item->FidItem);
    return ids.join(',');
}

QString TOrvaItemList::FullText() const {
    QStringList texts;
    for (auto& item : FItems) texts << item->FullText();
    // Items are separated by a blank line, 25 dashes and a blank line, with CRLF line ends.
    return texts.join("\r\n\r\n" + QString(25, '-') + "\r\n\r\n");
}

// SelectStr and OrderBy go into the statement text as they are.
void TOrvaItemList::LoadAll() {
    Clear();
    QString text = QString("select %1 from %2").arg(FLoadFields, FLoadTable);
    if (!FSelectStr.isEmpty()) text += " where " + FSelectStr;
    if (!FOrderBy.isEmpty()) text += " order by " + FOrderBy;
    LoadFromSQL(*FDB->ExecReadSQL(text));
}

// The row is read before the private check, so a skipped private item is freed at the end of this
// scope.
void TOrvaItemList::AddRow(TSQL& sql) {
    std::unique_ptr<TOrvaItem> item = CreateItem();
    item->LoadFromSQL(sql);
    if (!FLoadPrivate && item->ReadAccess() == 0) return;
    Add(std::move(item));
}

void TOrvaItemList::LoadFromSQL(TSQL& sql) {
    TResultSetGuard rows(sql);
    if (!AppendOnLoad()) Clear();
    for (; !sql.Eof(); sql.Next()) AddRow(sql);
}

// One prepared statement runs once for each id; nothing is cleared, so an id already loaded is
// added again.
void TOrvaItemList::LoadByIds(const QString& sqlText, const QString& ids) {
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    TSQL* sql = FDB->PrepareReadSQL(sqlText);
    for (int64_t id : list) {
        sql->Param(0).SetInt64(id);
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) AddRow(*sql);
    }
}

// Field 2 is ReadAccess; 0 marks a private row.
std::vector<TItemSummary> TOrvaItemList::LoadSummaries(const QString& sqlText) {
    TSQL* sql = FDB->ExecReadSQL(sqlText);
    TResultSetGuard rows(*sql);
    std::vector<TItemSummary> summaries;
    for (; !sql->Eof(); sql->Next())
        if (FLoadPrivate || sql->Field(2).AsInt64() != 0)
            summaries.push_back({sql->Field(0).AsInt64(), sql->Field(1).AsDateTime()});
    return summaries;
}

// Erasing from the wanted set adds each id at most once, even when the select returns it twice;
// the whole result is scanned.
void TOrvaItemList::LoadMissing(const std::vector<int64_t>& ids, const QString& sqlText) {
    std::unordered_set<int64_t> wanted;
    for (int64_t id : ids)
        if (!FindItem(id)) wanted.insert(id);
    if (wanted.empty()) return;
    TSQL* sql = FDB->ExecReadSQL(sqlText);
    TResultSetGuard rows(*sql);
    // Other rows are not read.
    for (; !sql->Eof(); sql->Next())
        if (wanted.erase(sql->Field(0).AsInt64()) > 0) AddRow(*sql);
}

// "Status = 1 and CollAdr=0" becomes "Status+0=1 and CollAdr+0=0"; \1 keeps the case as written,
// and the word boundary leaves a name such as OldStatus alone.
QString TOrvaItemList::KeyedSelectStr() const {
    QString text = FSelectStr;
    static const QRegularExpression status(QStringLiteral("\\b(Status|CollAdr)\\s*="),
                                           QRegularExpression::CaseInsensitiveOption);
    return text.replace(status, QStringLiteral("\\1+0="));
}

// Only a list whose filter mentions Status trashes; any other deletes the row.
bool TOrvaItemList::UsesTrash() const {
    return FSelectStr.contains("Status", Qt::CaseInsensitive);
}

QString TOrvaItemList::TrashSQL() const {
    const TItemKindInfo& k = ItemKindInfo(FItemType);
    return QString("update %1 set Status=1,Deleted=current_timestamp,Path=:P0 where %2=:P1")
        .arg(k.EditView, k.IdColumn);
}

QString TOrvaItemList::DeleteSQL() const {
    const TItemKindInfo& k = ItemKindInfo(FItemType);
    return QString("delete from %1 where %2=:P0").arg(k.EditView, k.IdColumn);
}

// Cut to at most 200 UTF-8 bytes.
QByteArray PathColumnValue(const QString& path) {
    return Utf8Prefix(path, kPathColumnBytes);
}

void TOrvaItemList::DeleteItem(int64_t idItem, bool toTrash, bool inTransaction, TSQL* asql) {
    DeleteItem(FindItem(idItem), toTrash, inTransaction, asql);
}

// Children are gathered first because each DeleteItem removes one from the list and shifts the
// indexes; a child no longer held is skipped, and a read-only child stays.
void TOrvaItemList::TrashChildren(TOrvaItem* item, TSQL* sql) {
    std::vector<TOrvaItem*> children;
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i) != item && Get(i)->idParent() == item->idItem()) children.push_back(Get(i));
    for (TOrvaItem* child : children)
        if (IndexOf(child) >= 0) DeleteItem(child, true, true, sql);
}

// Children are trashed before the item leaves the list, because Path is empty once a parent is not
// loaded.
void TOrvaItemList::DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction, TSQL* asql) {
    if (!item || item->ReadOnly()) return;
    item->DoDelete();
    if (!inTransaction) FDB->StartTransaction(1);
    TSQL* sql = asql;
    if (toTrash && UsesTrash()) {
        if (!sql) sql = FDB->PrepareWriteSQL(1, TrashSQL());
        if (HasItemTree(FItemType)) TrashChildren(item, sql);
        // Bound only after TrashChildren, since the children's calls rebind this shared statement.
        sql->Param(0).SetBytes(PathColumnValue(item->Path()));
        sql->Param(1).SetInt64(item->idItem());
    } else {
        if (!sql) sql = FDB->PrepareWriteSQL(1, DeleteSQL());
        sql->Param(0).SetInt64(item->idItem());
    }
    sql->ExecQuery();
    if (!inTransaction) FDB->CommitTransaction(1);
    // The returned owner is discarded, so the item is freed after the row is written.
    Extract(item);  // frees it
}

// One statement and one transaction serve every id; ids not loaded are skipped.
void TOrvaItemList::DeleteItems(const QString& ids, bool toTrash, bool inTransaction) {
    const QList<int64_t> list = ParseIdList(ids);
    if (list.isEmpty()) return;
    if (!inTransaction) FDB->StartTransaction(1);
    TSQL* sql = FDB->PrepareWriteSQL(1, toTrash && UsesTrash() ? TrashSQL() : DeleteSQL());
    for (int64_t id : list)
        if (FindItem(id)) DeleteItem(id, toTrash, true, sql);
    if (!inTransaction) FDB->CommitTransaction(1);
}

// Levels are computed once before sorting (Level may cut a loop); ownership is parked in a map
// keyed by pointer and then put back in sorted order. Levels A 1, B 0 with Index 2, C 0 with Index
// 1 give C, B, A ascending.
void TOrvaItemList::SortByLevel(bool desc) {
    std::vector<std::pair<int, TOrvaItem*>> keyed;
    keyed.reserve(FItems.size());
    for (auto& item : FItems) keyed.emplace_back(item->Level(), item.get());
    std::vector<std::unique_ptr<TOrvaItem>> owned = std::move(FItems);
    std::map<TOrvaItem*, std::unique_ptr<TOrvaItem>> byPtr;
    for (auto& p : owned) byPtr[p.get()] = std::move(p);
    std::stable_sort(keyed.begin(), keyed.end(), [desc](const auto& a, const auto& b) {
        if (a.first != b.first) return desc ? a.first > b.first : a.first < b.first;
        return desc ? a.second->Index() > b.second->Index() : a.second->Index() < b.second->Index();
    });
    FItems.clear();
    for (auto& [level, item] : keyed) FItems.push_back(std::move(byPtr[item]));
}

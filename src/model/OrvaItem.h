// TOrvaItem and TOrvaItemList: the base of every stored item of the PIM
// database and of the owning lists that load, find, store and delete them.
// Each kind adds its own columns, its row reader (LoadFromSQL), the values of
// its statements and its full text.
//
// Dirty flags decide what Store writes: Modified for the item's own columns,
// UserDataModified for the per-user display columns (index, expanded state).
// Every effective change calls DoBeforeChange first, and changes of stored
// columns stamp LastChanged with the local time; setting a value it already
// has changes nothing. Changes that the user's rights or the item tree forbid
// are ignored without an error.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DateTime.h"
#include "ItemId.h"

class TDB;
class TSQL;
class TOrvaItemList;

// Bytes of the Path column of trashed rows. A longer path (deep trees, long
// titles) is cut at a character boundary so that trashing never fails on it.
inline constexpr int kPathColumnBytes = 200;
QByteArray PathColumnValue(const QString& path);

// What a synchronisation compares of a stored item before it reads the item
// whole.
struct TItemSummary {
    int64_t idItem = 0;
    TDateTime LastChanged = 0;
};

enum TItemStatus {
    isPublic = 0,   // ReadAccess -1: everyone
    isPrivate = 1,  // ReadAccess 0: only the editor
    isCustom = 2,   // any other mask
};

class TOrvaItem {
public:
    // A new item of the kind for the list (not added to it): a new id, both
    // masks -1, the list database's user as editor, Created and LastChanged
    // now; kinds with a sibling order get the list's count as Index (at most
    // 32767, the largest the index columns hold).
    TOrvaItem(TOrvaItemList* list, TItemType kind);
    virtual ~TOrvaItem();
    TOrvaItem(const TOrvaItem&) = delete;
    TOrvaItem& operator=(const TOrvaItem&) = delete;

    TOrvaItemList* List() const { return FList; }
    TDB* DB() const;

    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    bool UserDataModified() const { return FUserDataModified; }
    void SetUserDataModified(bool value) { FUserDataModified = value; }

    int64_t idItem() const { return FidItem; }
    // A new id moves the item in the list's id index and makes the next Store
    // decide again between insert and update.
    virtual void SetidItem(int64_t value);
    virtual int64_t idParent() const { return FidParent; }
    virtual void SetidParent(int64_t value);
    int32_t idEditor() const { return FidEditor; }
    void SetidEditor(int32_t value) { FidEditor = value; }

    int64_t ReadAccess() const { return FReadAccess; }
    int64_t WriteAccess() const { return FWriteAccess; }
    // Sets both masks (WriteAccess stays 0 while the item is read-only).
    void SetAccess(int64_t value);

    TDateTime Created() const { return FCreated; }
    void SetCreated(TDateTime value);
    TDateTime LastChanged() const { return FLastChanged; }
    virtual void SetLastChanged(TDateTime value);

    const QString& Subject() const { return FSubject; }
    void SetSubject(const QString& value);
    const QString& SubjectHTML() const { return FSubjectHTML; }

    TItemStatus Status() const;
    virtual void SetStatus(TItemStatus value);
    // Read-only for everyone: WriteAccess 0.
    virtual bool StatusReadOnly() const { return FWriteAccess == 0; }
    virtual void SetStatusReadOnly(bool value);

    // Whether the user may not change the item; the kinds widen ReadOnly.
    virtual bool ReadOnly() const { return NetworkReadOnly(); }
    virtual bool NetworkReadOnly() const;

    // The parent in the same list, nullptr for a top-level item, an item
    // that names itself, or a parent that is not loaded.
    TOrvaItem* Parent();
    // Number of ancestors. A chain that does not end within 1000 steps is a
    // loop: the item is detached (idParent 0) and its level is 0.
    int Level();
    // "\" for a top-level item, else the parent's path, the parent's subject
    // and "\"; empty when the parent is not loaded.
    virtual QString Path();
    // True when idParent is the parent or another ancestor.
    bool HasParent(int64_t aidParent);
    bool HasReadOnlyChild();

    virtual QString ShortText() { return FSubject; }
    virtual QString FullText() = 0;

    int32_t Tag() const { return FTag; }
    void SetTag(int32_t value) { FTag = value; }
    int32_t Index() const { return FIndex; }
    // A per-user value: marks only the user data modified.
    void SetIndex(int32_t value);

    // Tags as shown: "a, b, c". Stored as "a,b,c".
    QString Tags() const;
    QString TagsHTML() const { return Tags(); }
    const QString& StoredTags() const { return FTags; }
    // Words separated by commas, semicolons or blanks; double quotes dropped.
    void SetTags(const QString& value);
    void AddTag(const QString& tagName);

    const QString& AttachmentNames() const { return FAttachmentNames; }
    bool History() const { return FHistory; }
    void SetHistory(bool value) { FHistory = value; }
    bool CanExport() const { return true; }

    // Item links used inside the item's texts: AddLink records a target and
    // gives the id that the stored text holds instead; GetLink gives the
    // target of such an id back. Without a link list (0, empty) texts keep
    // their targets as written.
    virtual int64_t AddLink(const QString& link);
    virtual QString GetLink(int64_t idLink);

    // Whether a row with this id exists; asks the database while not known.
    bool IsStored();

    // Copies the masks and tags; with fullCopy also the id, tree position,
    // dates, editor and flags. Nothing when the item may not be changed and
    // fullCopy is false.
    virtual void Assign(TOrvaItem& item, bool fullCopy);

    // Fills the item from the current row of a statement whose columns are
    // the kind's column list; leaves the item clean and stored.
    virtual void LoadFromSQL(TSQL& sql) = 0;
    // Writes what the dirty flags name (see the store contract in the .cpp).
    virtual void Store(bool inTransaction);

    virtual void DoBeforeChange();
    virtual void DoStore();
    virtual void DoCancel();
    virtual void DoDelete();

protected:
    // Hooks of the store contract. StoreDefaults runs inside the transaction
    // before anything is written; the Bind functions fill the statements of
    // the list (FStoreNewSQL/FStoreUpdSQL, FUserDataUpdSQL/FUserDataNewSQL),
    // the id being the last parameter of each; AfterStoreRow runs after the
    // item's own row was written.
    virtual void StoreDefaults() {}
    virtual void BindStore(TSQL& sql) = 0;
    virtual void BindUserData(TSQL& sql) = 0;
    virtual void AfterStoreRow() {}
    // Stamps LastChanged with now and marks the item modified.
    void Changed();

    friend class TOrvaItemList;

    int64_t FidItem = 0;
    int32_t FidEditor = 0;
    int64_t FReadAccess = -1;
    int64_t FWriteAccess = -1;
    int32_t FTag = 0;
    bool FAttNamesLoaded = false;
    bool FHistory = false;
    TOrvaItemList* FList;
    bool FModified = true;
    bool FUserDataModified = false;
    int64_t FidParent = 0;
    // Cache of the parent, valid while the list has removed nothing since
    // it was taken (FParentStamp equals the list's removal count).
    TOrvaItem* FParent = nullptr;
    uint64_t FParentStamp = 0;
    TDateTime FCreated = 0;
    TDateTime FLastChanged = 0;
    QString FSubject;
    QString FSubjectHTML;
    bool FSubjectHTMLLinksLoaded = false;
    int32_t FIndex = 0;
    QString FAttachmentNames;
    QString FTags;
    bool FIsStored = false;
    // The id was drawn for this object and has not been stored: no row can
    // hold it yet (ids are random 56-bit numbers), so asking is not needed.
    bool FIdDrawn = true;
};

class TOrvaItemList {
public:
    using TItemEvent = std::function<void(TOrvaItem* item)>;

    TOrvaItemList(TDB* db, TItemType itemType);
    virtual ~TOrvaItemList();
    TOrvaItemList(const TOrvaItemList&) = delete;
    TOrvaItemList& operator=(const TOrvaItemList&) = delete;

    TItemType ItemType() const { return FItemType; }
    TDB* DB() const { return FDB; }
    bool LoadPrivate() const { return FLoadPrivate; }
    void SetLoadPrivate(bool value) { FLoadPrivate = value; }
    const QString& SelectStr() const { return FSelectStr; }
    void SetSelectStr(const QString& value) { FSelectStr = value; }
    // SelectStr for a query that also names a key (an item's or its parent's
    // id): the status (and collected-address) comparisons are written so that
    // Firebird does not use their indexes. Each matches nearly every row, and
    // combined with the key's index it makes each such query read it whole.
    QString KeyedSelectStr() const;
    const QString& OrderBy() const { return FOrderBy; }
    void SetOrderBy(const QString& value) { FOrderBy = value; }

    TItemEvent OnBeforeChange, OnStore, OnDelete, OnCancel;
    std::function<void()> OnClear;

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TOrvaItem* Get(int index) const { return FItems[size_t(index)].get(); }
    int IndexOf(const TOrvaItem* item) const;
    // Appends an item made for this list; returns its index.
    int Add(std::unique_ptr<TOrvaItem> item);
    // Takes the item out of the list without freeing it.
    std::unique_ptr<TOrvaItem> Extract(TOrvaItem* item);
    // Frees the item at the index.
    void Delete(int index);
    // Fires OnClear when not empty, drops the id index, frees every item.
    void Clear();

    // Searching from the end; -1 when none.
    int IndexOfItem(int64_t id) const;
    // The last item whose subject is exactly subject.
    int IndexOfItem(const QString& subject) const;
    // Through the sorted id index (built on the first call, then kept
    // current); nullptr for ids 0 and -1.
    TOrvaItem* FindItem(int64_t id);
    TOrvaItem* FindItem(const QString& subject) const;
    // All ids, decimal, joined by ",".
    QString GetID() const;

    virtual QString FullText() const;

    // Loads every row of the load view that passes SelectStr, in OrderBy.
    void LoadAll();
    // Clears the list (unless the kind appends) and adds one item per row
    // (rows with ReadAccess 0 only when LoadPrivate); closes the statement.
    virtual void LoadFromSQL(TSQL& sql);
    // Loads the items whose ids are listed (comma-separated).
    virtual void Load(const QString& ids) = 0;

    // Moves the item to the trash (lists that tell live and trashed rows
    // apart; tree kinds take the item's children along, each with its own
    // path) or deletes its row; then removes and frees it. Nothing for
    // nullptr or a read-only item. asql: a statement prepared by the caller
    // for the same form (trash: :P0 path, :P1 id; delete: :P0 id).
    void DeleteItem(int64_t idItem, bool toTrash, bool inTransaction, TSQL* asql = nullptr);
    virtual void DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction,
                            TSQL* asql = nullptr);
    // DeleteItem for each listed id that is loaded; other ids are skipped.
    virtual void DeleteItems(const QString& ids, bool toTrash, bool inTransaction);

    // Sorts by Level, then Index; desc reverses both.
    void SortByLevel(bool desc);

    // A new item of the list's class, not added (used by the row loader).
    virtual std::unique_ptr<TOrvaItem> CreateItem() = 0;

protected:
    // Whether LoadFromSQL appends instead of clearing first.
    virtual bool AppendOnLoad() const { return false; }
    // Runs a statement with :P0 for each id of the list, adding the rows.
    void LoadByIds(const QString& sqlText, const QString& ids);
    // Id and LastChanged of the rows of a select of id, LastChanged and
    // ReadAccess, in its order (rows with ReadAccess 0 only when LoadPrivate).
    std::vector<TItemSummary> LoadSummaries(const QString& sqlText);
    // Adds the items of these ids that the list does not hold yet, of the
    // rows of a select of the load columns (the id first), in one pass.
    void LoadMissing(const std::vector<int64_t>& ids, const QString& sqlText);
    void AddRow(TSQL& sql);
    bool UsesTrash() const;
    QString TrashSQL() const;
    QString DeleteSQL() const;

    // Keeps the id index current and retires the cached parents on removal.
    void Notify(TOrvaItem* item, bool added);
    void ItemIdChanged(TOrvaItem* item, int64_t oldId);
    friend class TOrvaItem;

    TItemType FItemType;
    std::unique_ptr<std::multimap<int64_t, TOrvaItem*>> FIDs;
    uint64_t FRemovals = 0;  // invalidates the items' cached parents
    TDB* FDB;
    QString FLoadTable;
    QString FStoreUpdSQL;
    QString FStoreNewSQL;
    QString FLoadFields;
    QString FSelectStr;
    QString FOrderBy;
    QString FUserDataUpdSQL;
    QString FUserDataNewSQL;
    bool FLoadPrivate = true;

private:
    void TrashChildren(TOrvaItem* item, TSQL* sql);
    std::vector<std::unique_ptr<TOrvaItem>> FItems;
};

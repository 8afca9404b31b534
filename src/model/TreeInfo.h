// Trees that hold items of one account: note trees (notebooks) here, and with
// other statements the to-do lists. A tree whose stored name begins with
// "_$subscription$_" is a subscription: the prefix is hidden in Name, and the
// tree is read-only.
#pragma once

#include <QString>

#include "OrvaItem.h"

inline constexpr uint32_t kNoTreeColor = 0x1FFFFFFF;
inline const QString kSubscriptionPrefix = QStringLiteral("_$subscription$_");

class TTreeInfo : public TOrvaItem {
public:
    TTreeInfo(TOrvaItemList* list, TItemType kind);

    int32_t idTree() const { return int32_t(FidItem); }
    int32_t idAccount() const { return FidAccount; }
    void SetidAccount(int32_t value);
    const QString& Name() const { return FSubject; }
    void SetName(const QString& value) { SetSubject(value); }
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value);
    // Per-user: the item last selected in the tree.
    int64_t SelectedItem() const { return FSelectedItem; }
    void SetSelectedItem(int64_t value);
    bool IsSubscription() const { return FIsSubscription; }
    void SetIsSubscription(bool value) { FIsSubscription = value; }

    bool ReadOnly() const override { return FIsSubscription || NetworkReadOnly(); }
    QString FullText() override { return FSubject; }

    void LoadFromSQL(TSQL& sql) override;
    // Update, or insert when no row was updated; the same for the user data.
    void Store(bool inTransaction) override;

protected:
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TTreeInfoList;
    int32_t FidAccount = 0;
    uint32_t FColor = kNoTreeColor;
    int64_t FSelectedItem = 0;
    bool FIsSubscription = false;
};

// The statements of one tree kind.
struct TTreeTables {
    const char* EditView;        // "NoteTreeEditView"
    const char* UserDataView;    // "NoteTreeUserDataView"
    const char* IdColumn;        // "idNoteTree"
    const char* SelectedColumn;  // "SelectedNote"
    const char* IndexColumn;     // "TreeIndex"
};

class TTreeInfoList : public TOrvaItemList {
public:
    TTreeInfoList(TDB* db, TItemType kind, const TTreeTables& tables, const QString& namePrefix);

    TTreeInfo* Get(int index) const { return static_cast<TTreeInfo*>(TOrvaItemList::Get(index)); }
    TTreeInfo* FindTree(int64_t id) { return static_cast<TTreeInfo*>(FindItem(id)); }
    const TTreeTables& Tables() const { return FTables; }

    // A new tree named with the prefix and a number one higher than the
    // highest found after it among the loaded names; appended.
    TTreeInfo* AddNew();
    // The trees of one account, in the list's order.
    void LoadAccount(int32_t idAccount);
    void Load(const QString& ids) override;
    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    TTreeTables FTables;
    QString FNamePrefix;
};

class TNoteTreeInfoList : public TTreeInfoList {
public:
    explicit TNoteTreeInfoList(TDB* db);
};

// The number for a new name: one more than the highest number that follows
// prefix in names (1 when none does).
int NextNameNumber(const QString& prefix, const QStringList& names);

// The tree new items of an account go to: the first tree of the account (of
// all accounts for 0) in the list's order that is not read-only; when there
// is none, a new tree (created and changed 2001-01-01) is stored (inside the
// open write transaction of channel 1 when there is one) and taken. Loads the
// list.
int32_t DefaultTree(TTreeInfoList& trees, int32_t idAccount, int64_t* readAccess = nullptr);

// DefaultTree of the note trees.
int32_t DefaultNoteTree(TDB& db, int32_t idAccount, int64_t* readAccess = nullptr);

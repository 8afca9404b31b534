// Categories and the category list: built-in names, name to id with adding,
// loading and storing.
#include "Category.h"

#include <algorithm>

#include "DB.h"
#include "Database.h"
#include "ItemId.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Utf8Text.h"

namespace {
// Bytes of the Name column, the type prefix included.
constexpr int kCategoryNameBytes = 60;
// Both prefixes are 16 characters long, which lets CategoryTypeOfStoredName cut either off with
// the length of the first.
const QString kSubscriptionPrefix = QStringLiteral("_$subscription$_");
const QString kGoogleSharedPrefix = QStringLiteral("_$googleshared$_");
}  // namespace

QString CategoryStoredName(TCategoryType type, const QString& name) {
    switch (type) {
        case ctSubscriptionCat:
            return kSubscriptionPrefix + name;
        case ctGoogleShared:
            return kGoogleSharedPrefix + name;
        default:
            return name;
    }
}

TCategoryType CategoryTypeOfStoredName(const QString& stored, QString* name) {
    TCategoryType type = ctCategory;
    if (stored.startsWith(kSubscriptionPrefix))
        type = ctSubscriptionCat;
    else if (stored.startsWith(kGoogleSharedPrefix))
        type = ctGoogleShared;
    // A plain name comes back whole; otherwise the prefix is dropped.
    if (name) *name = type == ctCategory ? stored : stored.mid(kSubscriptionPrefix.size());
    return type;
}

// --- TCategory --------------------------------------------------------------------

TCategory::TCategory(TCategoryList* list) : FList(list), FLastChanged(Now()) {}

// Every setter ends here: the time is renewed, the category marked modified and the listener told.
void TCategory::Changed() {
    FLastChanged = Now();
    FModified = true;
    if (OnChanged) OnChanged(this);
}

void TCategory::SetidCategory(int32_t value) {
    if (value == FidCategory) return;
    FidCategory = value;
    // Colour and type are reset only for id 0; Changed runs for any new id.
    if (value == 0) {
        FColor = kNoCategoryColor;
        FType = ctCategory;
    }
    Changed();
}

QString TCategory::Name() const {
    // Built-in ids 0 to 99 without a stored name take the part of one language text chosen by the
    // id.
    if (FName.isEmpty() && FidCategory >= 0 && FidCategory < kFirstOwnCategory)
        return GetTextPart(875, FidCategory);
    return FName;
}

void TCategory::SetName(const QString& value) {
    // Compared with the shown name, so giving a built-in category its language name stores
    // nothing.
    if (value == Name()) return;
    FName = value;
    Changed();
}

void TCategory::SetColor(uint32_t value) {
    if (value == FColor) return;
    FColor = value;
    Changed();
}

void TCategory::SetIndex(int32_t value) {
    if (value == FIndex) return;
    FIndex = value;
    Changed();
}

void TCategory::SetCategoryType(TCategoryType value) {
    if (value == FType) return;
    FType = value;
    Changed();
}

void TCategory::Assign(const TCategory* category, bool fullCopy) {
    if (!category) return;
    // The listener is moved out so the setters below cannot fire it; a partial copy puts a copy
    // back first, so each of its changes is reported.
    auto onChanged = std::move(OnChanged);
    if (!fullCopy) OnChanged = onChanged;
    SetidCategory(category->FidCategory);
    // A built-in source without a stored name leaves this category's name as it is.
    if (!category->FName.isEmpty() || category->FidCategory >= kFirstOwnCategory)
        SetName(category->FName);
    SetColor(category->FColor);
    SetIndex(category->FIndex);
    SetCategoryType(category->FType);
    if (fullCopy) {
        // A full copy overrides the flag and time the setters just set.
        FModified = category->FModified;
        FLastChanged = category->FLastChanged;
    }
    OnChanged = std::move(onChanged);
}

void TCategory::Store(bool inTransaction) {
    // An unmodified category, or a user without the right, writes nothing; in the second case the
    // flag stays set.
    if (!FModified || !UserRights.EditCategory) return;
    TDB* db = FList->DB();
    if (!inTransaction) db->StartTransaction(1);
    UpdateOrInsert(
        *db,
        "update Categories set LastChanged=:P0,Name=:P1,Color=:P2,CategoryIndex=:P3 where "
        "idCategory=:P4",
        "insert into Categories (LastChanged,Name,Color,CategoryIndex,idCategory) "
        "values(:P0,:P1,:P2,:P3,:P4)",
        [this](TSQL& sql) {
            sql.Param(0).SetDateTime(FLastChanged);
            // The stored name carries the type prefix and is cut to 60 bytes of UTF-8.
            sql.Param(1).SetBytes(Utf8Prefix(CategoryStoredName(FType, FName), kCategoryNameBytes));
            sql.Param(2).SetInteger(int32_t(FColor));
            sql.Param(3).SetInteger(FIndex);
            sql.Param(4).SetInteger(FidCategory);
        });
    FModified = false;
    if (!inTransaction) db->CommitTransaction(1);
}

// --- TCategoryList ----------------------------------------------------------------

TCategoryList::TCategoryList(TDB* db) : FDB(db) {}

TCategoryList::~TCategoryList() = default;

TCategory* TCategoryList::AddNew() {
    auto category = std::make_unique<TCategory>(this);
    int32_t id;
    // Random ids are drawn until one is at least 100 and unused in this list; the database is not
    // asked.
    do id = RandomInt31();
    while (id < kFirstOwnCategory || IndexOfCategory(id) >= 0);
    category->FidCategory = id;
    // The first category of an empty list keeps index -1.
    if (!FItems.empty()) category->FIndex = FItems.back()->FIndex + 1;
    FItems.push_back(std::move(category));
    return FItems.back().get();
}

int TCategoryList::IndexOfCategory(int32_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->FidCategory == id) return i;
    return -1;
}

TCategory* TCategoryList::FindCategory(int32_t id) const {
    const int index = IndexOfCategory(id);
    return index < 0 ? nullptr : Get(index);
}

int TCategoryList::IndexOfCategory(const QString& aName) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Name() == aName) return i;
    return -1;
}

int32_t TCategoryList::FindCategory(const QString& aName, bool allowAdd) {
    // The empty name and the language's "no category" text both mean id 0.
    if (aName.isEmpty() || aName == GetText(899)) return 0;
    const int index = IndexOfCategory(aName);
    if (index >= 0) return Get(index)->FidCategory;
    if (!allowAdd || !UserRights.EditCategory) return 0;
    TCategory* category = AddNew();
    category->SetName(aName);
    return category->FidCategory;
}

void TCategoryList::AddCategory(const TCategory* category) {
    // The copy's FModified is set, so the next Store writes it to the database.
    if (!category || !UserRights.EditCategory || category->FidCategory == 0 ||
        IndexOfCategory(category->FidCategory) >= 0)
        return;
    auto copy = std::make_unique<TCategory>(this);
    copy->FidCategory = category->FidCategory;
    copy->FName = category->FName;
    copy->FColor = category->FColor;
    copy->FModified = true;
    FItems.push_back(std::move(copy));
}

void TCategoryList::DeleteCategory(int32_t idCategory, bool inTransaction) {
    if (!UserRights.EditCategory) return;
    // The row is deleted even when the category is not in the list.
    FDB->ExecWriteSQL(1, "delete from Categories where idCategory=:P0", idCategory, inTransaction);
    const int index = IndexOfCategory(idCategory);
    if (index >= 0) FItems.erase(FItems.begin() + index);
}

void TCategoryList::Load(std::initializer_list<TCategoryType> types) {
    FItems.clear();
    TSQL* sql = FDB->ExecReadSQL(
        "select idCategory,LastChanged,Name,Color,CategoryIndex from Categories order by "
        "CategoryIndex");
    {
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) {
            QString name;
            const TCategoryType type =
                CategoryTypeOfStoredName(sql->Field(2).AsUTF8String(), &name);
            if (std::find(types.begin(), types.end(), type) == types.end()) continue;
            auto category = std::make_unique<TCategory>(this);
            // A row with id 0 leaves the category at its defaults: SetidCategory sees no change
            // and the other columns are not read.
            category->SetidCategory(sql->Field(0).AsInteger());
            if (category->FidCategory != 0) {
                category->FLastChanged = sql->Field(1).AsDateTime();
                category->FName = name;
                category->FType = type;
                category->FColor =
                    sql->Field(3).IsNull() ? kNoCategoryColor : uint32_t(sql->Field(3).AsInteger());
                category->FIndex = sql->Field(4).AsInteger();
            }
            // Cleared because SetidCategory marked the category modified.
            category->FModified = false;
            FItems.push_back(std::move(category));
        }
    }
    // Indexes strictly increasing from the third category on.
    for (int i = 2; i < Count(); ++i)
        Get(i)->SetIndex(std::max(Get(i)->FIndex, Get(i - 1)->FIndex + 1));
}

void TCategoryList::Store(bool inTransaction) {
    // An empty list opens no transaction.
    if (FItems.empty()) return;
    if (!inTransaction) FDB->StartTransaction(1);
    for (auto& category : FItems) category->Store(true);
    if (!inTransaction) FDB->CommitTransaction(1);
}

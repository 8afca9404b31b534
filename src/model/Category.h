// Categories: named colours that appointments and to-dos carry as a number.
// Ids below 100 are the categories every database starts with; one whose
// stored name is empty is named by the language. Categories of a
// subscription or a shared calendar keep their type as a prefix of the
// stored name and are read-only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "DateTime.h"

class TDB;
class TCategoryList;

enum TCategoryType : uint8_t {
    ctCategory = 0,
    ctSubscriptionCat = 1,
    ctGoogleShared = 2,
};

// Ids below this are built in; new categories get random ids from here on.
inline constexpr int32_t kFirstOwnCategory = 100;
inline constexpr uint32_t kNoCategoryColor = 0x1FFFFFFF;

class TCategory {
public:
    explicit TCategory(TCategoryList* list);
    TCategory(const TCategory&) = delete;
    TCategory& operator=(const TCategory&) = delete;

    TCategoryList* List() const { return FList; }
    int32_t idCategory() const { return FidCategory; }
    // 0 also resets the colour and the type.
    void SetidCategory(int32_t value);
    TDateTime LastChanged() const { return FLastChanged; }
    // The stored name (without the type prefix), or for a built-in category
    // without one the language's name for its id.
    QString Name() const;
    void SetName(const QString& value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value);
    int32_t Index() const { return FIndex; }
    void SetIndex(int32_t value);
    TCategoryType CategoryType() const { return FType; }
    void SetCategoryType(TCategoryType value);
    bool ReadOnly() const { return FType != ctCategory; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    std::function<void(TCategory* sender)> OnChanged;

    // Copies id, name (only a stored one or that of an own category),
    // colour, index and type; fullCopy also copies the flags and time and
    // does not call OnChanged.
    void Assign(const TCategory* category, bool fullCopy);
    // Writes a changed category (update, else insert) when the user may
    // edit categories.
    void Store(bool inTransaction);

private:
    friend class TCategoryList;
    void Changed();

    TCategoryList* FList;
    bool FModified = false;
    int32_t FidCategory = 0;
    TDateTime FLastChanged = 0;
    QString FName;
    uint32_t FColor = kNoCategoryColor;
    int32_t FIndex = -1;
    TCategoryType FType = ctCategory;
};

class TCategoryList {
public:
    explicit TCategoryList(TDB* db);
    ~TCategoryList();
    TCategoryList(const TCategoryList&) = delete;
    TCategoryList& operator=(const TCategoryList&) = delete;

    TDB* DB() const { return FDB; }
    int Count() const { return int(FItems.size()); }
    TCategory* Get(int index) const { return FItems[size_t(index)].get(); }

    // A new category with a random id of at least 100 after the last one.
    TCategory* AddNew();
    // By id or by shown name, the last match; -1 / nullptr when none.
    int IndexOfCategory(int32_t id) const;
    TCategory* FindCategory(int32_t id) const;
    int IndexOfCategory(const QString& aName) const;
    // The id for a name: 0 for an empty name or the name of "no category";
    // an unknown name is added (not yet stored) when allowAdd and the user
    // may edit categories, else 0.
    int32_t FindCategory(const QString& aName, bool allowAdd);
    // A modified copy (id, name, colour) of a category from elsewhere, unless
    // the id is 0 or present or the user may not edit categories.
    void AddCategory(const TCategory* category);
    void DeleteCategory(int32_t idCategory, bool inTransaction);
    // The categories of the given types, in CategoryIndex order, with the
    // indexes made increasing from the third on.
    void Load(std::initializer_list<TCategoryType> types = {ctCategory, ctSubscriptionCat,
                                                            ctGoogleShared});
    void Store(bool inTransaction);
    void Clear() { FItems.clear(); }

private:
    TDB* FDB;
    std::vector<std::unique_ptr<TCategory>> FItems;
};

// The stored name of a category of a type, and the type and name of a stored one.
QString CategoryStoredName(TCategoryType type, const QString& name);
TCategoryType CategoryTypeOfStoredName(const QString& stored, QString* name = nullptr);

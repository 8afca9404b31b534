// Field definitions: which values a contact, a contact group or the custom
// fields of an appointment or to-do can hold. A contact keeps its values by
// field id in the field-data string (FieldsData.h); the definitions give
// each id its type, shown name and place.
//
// Built-in contact fields have ids below 1000 with a fixed meaning and type
// (the type of such an id follows from the id, whatever the stored type
// says); custom fields have random ids of 10000 and above. An address
// occupies five consecutive ids: street, city, state, postal code, country;
// the first (the head) also names the address group.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "DateTime.h"
#include "ItemId.h"

class TDB;
class TSQL;
class TBaseFieldList;
class TContactFieldList;

enum TFieldType : uint8_t {
    ftText = 0,
    ftDate = 1,
    ftComboBox = 2,
    ftYesNo = 3,
    ftCheckBox = 4,
    ftPhone = 5,
    ftInternet = 6,
    ftAddress = 7,
    ftCheckList = 8,
};

// Built-in contact field ids that other parts rely on.
inline constexpr int32_t kFirstNameField = 1;
inline constexpr int32_t kLastNameField = 2;
inline constexpr int32_t kBirthdayField = 15;
inline constexpr int32_t kCompanyField = 21;
inline constexpr int32_t kAnniversaryField = 60;
inline constexpr int32_t kGroupNameField = 80;
// Not stored as a definition: the contact's notes, always the last enabled field.
inline constexpr int32_t kNotesField = 99;
// Ids below this are built in; custom fields are drawn from kFirstCustomField on.
inline constexpr int32_t kFirstCustomId = 1000;
inline constexpr int32_t kFirstCustomField = 10000;
// Parts of an address group.
inline constexpr int kAddressParts = 5;

// Head of the built-in address group that holds id (6, 27, 44, 85), or 0.
int32_t BuiltInAddressHead(int32_t id);
// The type a contact field id has: fixed for the built-in address, phone,
// internet and date ids, otherwise the stored type, except that a stored
// address type on any other id up to 1000 counts as text.
TFieldType ContactFieldType(int32_t id, TFieldType stored);

class TBaseField {
public:
    explicit TBaseField(TBaseFieldList* list);
    virtual ~TBaseField();
    TBaseField(const TBaseField&) = delete;
    TBaseField& operator=(const TBaseField&) = delete;

    TBaseFieldList* List() const { return FList; }
    int32_t idField() const { return FidField; }
    void SetidField(int32_t value);
    TDateTime LastChanged() const { return FLastChanged; }
    // > 0: in use (shown and stored); a new definition starts at -1.
    int8_t Enabled() const { return FEnabled; }
    bool IsEnabled() const { return FEnabled > 0; }
    void SetEnabled(int8_t value);
    // The name shown for the field (the kinds add default names).
    virtual QString Name() const { return FName; }
    virtual void SetName(const QString& value);
    const QString& StoredName() const { return FName; }
    // Position (a per-user value).
    int32_t Index() const { return FIndex; }
    void SetIndex(int32_t value);
    // The effective type; StoredFieldType is the column's value.
    virtual TFieldType FieldType() const { return FFieldType; }
    TFieldType StoredFieldType() const { return FFieldType; }
    void SetFieldType(TFieldType value);
    // Choices of a combo box or check list; the two texts of a yes/no field.
    const QStringList& Values() const { return FValues; }
    void SetValues(const QStringList& value);

    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    bool UserDataModified() const { return FUserDataModified; }

    // Copies the definition (id, name, type, values, enabled state).
    virtual void Assign(const TBaseField& field);
    virtual void LoadFromSQL(TSQL& sql) = 0;
    // Writes what the flags name: the definition (update, else insert) and
    // the per-user position (update, else insert).
    void Store();

protected:
    friend class TBaseFieldList;
    // Binds the definition's update/insert statement (the id last).
    virtual void BindStore(TSQL& sql) = 0;
    // LastChanged := now; modified.
    void Changed();

    TBaseFieldList* FList;
    int32_t FidField = 0;
    TDateTime FLastChanged = 0;
    int8_t FEnabled = -1;
    QString FName;
    int32_t FIndex = 0;
    TFieldType FFieldType = ftText;
    QStringList FValues;
    bool FModified = false;
    bool FUserDataModified = false;
};

class TContactField : public TBaseField {
public:
    explicit TContactField(TContactFieldList* list);

    TContactFieldList* FieldList() const;
    TFieldType FieldType() const override;
    // The shown name: the notes text for 99; a stored name; the built-in
    // name of the id; the default part name inside an address; for a custom
    // address, prefixed with the address name.
    QString Name() const override;
    // Inside an address the address name is taken off the front, and a name
    // equal to the part's default name is stored as empty.
    void SetName(const QString& value) override;

    // The head of the field's address group (computed once); 0 when the
    // field is not an address.
    int32_t idParent() const;
    void SetidParent(int32_t value);
    // The name of the address group: the head's stored name or the default
    // name of a built-in address.
    QString AddressName() const;
    // Renames the address group (the head's stored name).
    void SetAddressName(const QString& value);
    bool IsAddressHead() const { return FieldType() == ftAddress && idParent() == FidField; }

    // Category of the yearly event made from a date field; -1 = no event.
    int32_t TaskCategory() const { return FTaskCategory; }
    void SetTaskCategory(int32_t value);
    bool ShowAtBottom() const { return FShowAtBottom; }
    void SetShowAtBottom(bool value);

    void Assign(const TBaseField& field) override;
    void LoadFromSQL(TSQL& sql) override;

protected:
    void BindStore(TSQL& sql) override;

private:
    friend class TContactFieldList;
    TContactField* Head() const;
    mutable int32_t FidParent = 0;
    int32_t FTaskCategory = -1;
    bool FShowAtBottom = false;
};

class TTaskField : public TBaseField {
public:
    using TBaseField::TBaseField;
    void LoadFromSQL(TSQL& sql) override;

protected:
    void BindStore(TSQL& sql) override;
};

class TBaseFieldList {
public:
    explicit TBaseFieldList(TDB* db);
    virtual ~TBaseFieldList();
    TBaseFieldList(const TBaseFieldList&) = delete;
    TBaseFieldList& operator=(const TBaseFieldList&) = delete;

    TDB* DB() const { return FDB; }
    int Count() const { return int(FItems.size()); }
    TBaseField* Get(int index) const { return FItems[size_t(index)].get(); }
    // The enabled definitions come first; this many.
    int EnabledCount() const { return FEnabledCount; }
    // Id of the notes pseudo field, 0 when the list has none.
    int32_t NotesField() const { return FNotesField; }

    // Every definition / the enabled ones, enabled first, each block in
    // FieldIndex order; the notes pseudo field ends the enabled block.
    void LoadAll();
    void LoadEnabled();

    int IndexOfField(int32_t id, bool enabledOnly = false) const;
    TBaseField* FindField(int32_t id) const;
    // The first definition whose shown name is name.
    int IndexOfFieldByName(const QString& name) const;
    // Enabled ids joined by ",".
    QString GetEnabledID() const;

    // Finds the definition by id (aid != 0) or by name, creates it when
    // missing (a new random id unless aid is given), renames it when aName is
    // given and enables it at the end of the enabled block. Its index.
    int AddField(const QString& aName, int32_t aid);
    // The same for a copy of another list's definition (found by name when
    // its id is custom, else by id).
    virtual int AddField(const TBaseField& field);
    // Disables the definition; a custom one also leaves the list and, with
    // deleteInDB, the database.
    virtual void DeleteField(int32_t idField, bool deleteInDB, bool inTransaction);
    // Writes every changed definition except the notes pseudo field.
    void Store(bool inTransaction);

    // A random custom id (>= 10000) that no definition of the list has.
    int32_t NewFieldId() const;

protected:
    friend class TBaseField;
    virtual std::unique_ptr<TBaseField> CreateField() = 0;
    // Puts the enabled definitions first (keeping each block's order) and
    // counts them; the notes pseudo field stays last among the enabled.
    void Arrange();
    void Load(const QString& sqlText);
    // Moves the definition at index to the end of the enabled block and
    // enables it; returns its new index.
    int Enable(int index);
    int Append(std::unique_ptr<TBaseField> field);
    void Remove(int index);
    QString DeleteSQL() const;

    TDB* FDB;
    QString FLoadTable;
    QString FLoadFields;
    QString FSelectStr;  // filter of LoadAll/LoadEnabled; may be empty
    QString FOrderBy;
    QString FUpdateSQL;
    QString FInsertSQL;
    QString FUserDataTable;
    QString FDeleteTable;
    int FEnabledCount = 0;
    int32_t FNotesField = 0;
    std::vector<std::unique_ptr<TBaseField>> FItems;
};

class TContactFieldList : public TBaseFieldList {
public:
    // The definitions of contacts, or with group those of contact groups;
    // loaded at once.
    TContactFieldList(TDB* db, bool group);

    bool Group() const { return FGroup; }
    TContactField* Get(int index) const {
        return static_cast<TContactField*>(TBaseFieldList::Get(index));
    }
    TContactField* FindField(int32_t id) const {
        return static_cast<TContactField*>(TBaseFieldList::FindField(id));
    }

    using TBaseFieldList::IndexOfField;
    // The first definition of that effective type whose shown name (for
    // addresses: the address name) is name; -1 for an empty name.
    int IndexOfField(const QString& name, TFieldType fieldType, bool enabledOnly) const;
    using TBaseFieldList::AddField;
    // Finds by name and type or creates, and enables; addresses go to AddAddress.
    int AddField(const QString& aName, TFieldType aFieldType);
    int AddField(const TBaseField& field) override;
    // Enables the address group headed by aid (or, for 0, a new group of five
    // fresh ids) under the name; returns the head's index.
    int AddAddress(const QString& aName, int32_t aid);
    // A named extra field inside the address group headed by aidParent.
    int IndexOfAddressField(const QString& aName, int32_t aidParent, bool enabledOnly) const;
    int AddAddressField(const QString& aName, int32_t aidParent, int32_t aid);
    // Deleting an address head deletes its group; a part of the five is only
    // disabled.
    void DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) override;

protected:
    std::unique_ptr<TBaseField> CreateField() override;

private:
    bool FGroup;
};

class TTaskFieldList : public TBaseFieldList {
public:
    // The custom fields of appointments (itTask) or to-dos (itToDo), all
    // enabled; LoadEnabled does not apply.
    TTaskFieldList(TDB* db, TItemType itemType);
    TItemType ItemType() const { return FItemType; }

protected:
    std::unique_ptr<TBaseField> CreateField() override;

private:
    TItemType FItemType;
};

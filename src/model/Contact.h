// Contacts and contact groups. A contact's values belong to the field
// definitions of its list (ContactField.h) and are stored together in the
// field-data string (FieldsData.h); a contact also has a picture and an
// avatar colour. A contact group is a contact-like item with its own field
// definitions (its name is field 80) that lists member contacts in the
// Assignees table.
#pragma once

#include <QByteArray>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ContactField.h"
#include "FieldsData.h"
#include "OrvaItem.h"

class TContactList;

// Bytes of the Subject and Tags columns of contacts and groups; longer
// values are stored cut at a character boundary.
inline constexpr int kContactSubjectBytes = 200;
inline constexpr int kContactTagsBytes = 300;

// Computed values offered by GetFieldByID besides the fields.
inline constexpr int32_t kGroupNamesValue = 90;
inline constexpr int32_t kAttachmentNamesValue = 92;
inline constexpr int32_t kCreatedValue = 93;
inline constexpr int32_t kLastChangedValue = 94;
inline constexpr int32_t kTagsValue = 95;

enum TPictureFormat { pfNone, pfGif, pfJpeg, pfBitmap };
// The format of picture data by its first bytes; PNG and data shorter than 4
// bytes are no picture.
TPictureFormat PictureFormatOf(const QByteArray& data);

// The avatar colour of a contact whose stored colour is 0: three numbers
// below 200 from the 32-bit generator seeded with the id's low 32 bits,
// each plus 25, as blue, green, red.
uint32_t AvatarColorOfId(int64_t id);

class TContact : public TOrvaItem {
public:
    explicit TContact(TContactList* list);
    ~TContact() override;

    TContactList* ContactList() const;
    TContactFieldList& Fields() const;
    bool IsGroup() const { return FList && FList->ItemType() == itContGroup; }

    // --- values, by position in the definition list or by field id ---------
    // The plain value as shown: yes/no fields give one of their two texts,
    // check boxes the "yes" text, combo boxes and check lists only their
    // known choices.
    QString GetField(int index) const;
    // Also the computed values 90 (group names), 92 (attachment names),
    // 93/94 (Created/LastChanged as text) and 95 (tags); empty for an
    // unknown id.
    QString GetFieldByID(int32_t id);
    // The markup for text fields, else as GetField.
    QString GetFieldHTML(int index) const;
    QString GetFieldByIDHTML(int32_t id);
    // Sets a plain value, normalised by the field's type (dates to date text
    // or empty, yes/no to "0"/"1", check lists to their known choices) with
    // control characters as blanks (except in the notes). A change of a name
    // field recomputes the subject. True when the value changed.
    bool SetField(int index, const QString& value);
    bool SetFieldHTML(int index, const QString& value);
    // Unknown ids are ignored; a disabled definition is enabled first when
    // the value is not empty (and nothing happens when it is).
    bool SetFieldByID(int32_t id, const QString& value);
    bool SetFieldByIDHTML(int32_t id, const QString& value);
    // The subject; written, the text is split into first and last name at
    // its second blank (or its first, when it has only one).
    const QString& FullName() const { return FSubject; }
    void SetFullName(const QString& value);
    QString NotesHTML() const;

    int32_t idAccount() const { return FidAccount; }
    void SetidAccount(int32_t value);
    uint32_t AvaColor() const { return FAvaColor; }
    void SetAvaColor(uint32_t value);

    // --- picture: GIF, JPEG or bitmap data as stored -----------------------
    bool HasPicture() const { return FHasPicture; }
    // Read from the database on first use; empty when there is none or its
    // format is not one of the three.
    QByteArray Picture();
    // Replaces (empty: removes) the picture. False, and nothing changes,
    // for a group, a read-only contact, or data of another format.
    bool SetPicture(const QByteArray& data);
    bool PictureChanged() const { return FPictureChanged; }
    void StorePicture(bool inTransaction);

    // Names of the groups that hold the contact, joined by ", " (loaded for
    // the whole list on first use, and for a contact the list took in after
    // that alone).
    QString GroupNames();
    void SetGroupNamesText(const QString& value) {
        FGroupNames = value;
        FGroupNamesLoaded = true;
    }
    // Reads this contact's group names from the database.
    void UpdateGroupNames();

    // No enabled field has a value, no attachment names, no picture.
    bool IsEmpty() const;
    // Every enabled field's value, trimmed, equals the other's for the same id.
    bool IsEqual(const TContact& contact) const;

    // The field-data string as it would be stored now (both columns joined),
    // and reading one in place of the current values.
    QByteArray FieldsData() const;
    void SetFieldsData(const QByteArray& data);

    QString ShortText() override;
    QString FullText() override;
    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;
    // Also writes the picture and (for a group) the membership; after the
    // row the yearly events of the date fields are brought up to date.
    void Store(bool inTransaction) override;

protected:
    TContact(TContactList* list, TItemType kind);
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;
    // What a group writes after the contact's own row.
    virtual bool OtherChanges() const { return false; }
    virtual void StoreOthers() {}

private:
    struct TValue {
        QString Text;  // plain
        QString HTML;  // markup, as stored
    };
    bool SetValue(int index, const QString& value, bool html);
    bool SetValueByID(int32_t id, const QString& value, bool html);
    void RecomputeSubject();
    // The yearly events of the changed date fields (all date fields after a
    // change of the subject, which their titles contain).
    void StoreDateFields();
    // Keeps the yearly event of one date field in the birthdays calendar:
    // made when missing, moved to the field's month and day of this year
    // (28 February for a 29 February in a common year), titled with a link
    // to the contact, its subject and the field's name; removed when the
    // field holds no date or its definition makes no events (category -1).
    void StoreDateField(TContactField& field);
    const TValue* ValueOf(int32_t id) const;

    std::map<int32_t, TValue> FValues;
    // Records of ids that the list has no definition for, written back as read.
    std::vector<TFieldRecord> FUnknownRecords;
    int32_t FidAccount = 1;
    uint32_t FAvaColor = 0;
    bool FHasPicture = false;
    bool FPictureLoaded = false;
    bool FPictureChanged = false;
    QByteArray FPicture;
    QString FGroupNames;
    bool FGroupNamesLoaded = false;
    bool FSubjectChanged = false;
    std::set<int32_t> FChangedDates;
};

class TContactGroup : public TContact {
public:
    explicit TContactGroup(TContactList* list);

    // Member ids as decimal text, sorted, without duplicates; read on first use.
    const QStringList& Contacts();
    // Replaces the members and stores them at once.
    void SetContacts(const QStringList& ids);
    void AddContact(int64_t id);
    // Comma-separated ids.
    void AddContacts(const QString& ids);
    void DeleteContact(int64_t id);
    bool ContactsChanged() const { return FContactsChanged; }
    void StoreContacts(bool inTransaction);

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);

    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;

protected:
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;
    bool OtherChanges() const override { return FContactsChanged; }
    void StoreOthers() override { StoreContacts(true); }

private:
    void MembersChanged();
    QStringList FContacts;
    bool FContactsLoaded = false;
    bool FContactsChanged = false;
    bool FExpanded = true;
};

class TContactList : public TOrvaItemList {
public:
    // Contacts, or with group the contact groups; live or (deleted) trashed
    // rows; collected addresses or the others. Loads the field definitions.
    TContactList(TDB* db, bool group = false, bool collectedAdr = false, bool deleted = false);
    ~TContactList() override;

    TContact* Get(int index) const { return static_cast<TContact*>(TOrvaItemList::Get(index)); }
    TContact* FindContact(int64_t id) { return static_cast<TContact*>(FindItem(id)); }
    TContactFieldList& Fields() const { return *FFields; }
    bool Group() const { return FItemType == itContGroup; }
    bool CollectedAdr() const { return FCollectedAdr; }
    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void SetDefaultidAccount(int32_t value) { FDefaultidAccount = value; }

    // A new contact (a new group in a group list), appended.
    TContact* AddNew();
    void LoadAccount(int32_t idAccount);
    // Id and LastChanged of the contacts LoadAccount would load, in its order.
    std::vector<TItemSummary> LoadAccountSummaries(int32_t idAccount);
    // Adds the contacts of these ids that LoadAccount would load and the
    // list does not hold yet, in one pass over the account's contacts.
    void LoadAccountContacts(int32_t idAccount, const std::vector<int64_t>& ids);
    // Adds the contacts of these ids (comma-separated), each by its key.
    void Load(const QString& ids) override;
    // The contacts that are members of the listed groups (comma-separated ids).
    void LoadGroups(const QString& groupIds);
    void LoadFromSQL(TSQL& sql) override;

    // Contact lists: fills every contact's GroupNames from the groups.
    void LoadGroupNames();
    // The same for one contact of the list.
    void LoadGroupNames(TContact& contact);
    bool GroupNamesLoaded() const { return FGroupNamesLoaded; }
    // Group lists: makes contact id a member of exactly the groups named
    // (comma-separated, trimmed), adding a group for each name that has none.
    void SetGroupNames(int64_t id, const QString& groupNames);
    void SetGroupNames(int64_t id, const QStringList& groupNames);

    // The field definitions, then every contact, with progress.
    void Store(bool inTransaction);
    // The birthdays calendar (made when missing), looked up once per list.
    int32_t BirthdaysCalendarId();

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    // The group names of the contacts (one contact: :P0 its id), in the
    // order they are shown.
    QString GroupNamesSQL(bool oneContact) const;

    std::unique_ptr<TContactFieldList> FFields;
    bool FCollectedAdr;
    int32_t FDefaultidAccount = 1;
    bool FGroupNamesLoaded = false;
    int32_t FBirthdaysCalendar = 0;
};

// Field definitions of contacts, contact groups and task items against a real
// database.
#include "ContactField.h"

#include "ModelTest.h"

namespace {
class ContactFieldTest : public ModelTest {
protected:
    // Casts the query's single value to int, for row counts and column values.
    int Rows(const QString& sql, int64_t param) { return int(ReadInt(sql, param)); }
};
}  // namespace

TEST(ContactFieldType, FixedByIdForBuiltInFields) {
    // Each case is id, stored type and the type ContactFieldType returns. Ids 6, 31 and 89 become
    // address fields; 3 and 82 phone; 5 internet; 15 and 60 date. Ids 20 and 1000 give text even
    // when address is stored, yet a stored combo box or check list is kept. 1001 stays address.
    const std::tuple<int32_t, TFieldType, TFieldType> cases[] = {
        {6, ftText, ftAddress},
        {31, ftText, ftAddress},
        {89, ftText, ftAddress},
        {3, ftText, ftPhone},
        {82, ftAddress, ftPhone},
        {5, ftText, ftInternet},
        {15, ftText, ftDate},
        {60, ftYesNo, ftDate},
        {20, ftAddress, ftText},
        {1000, ftAddress, ftText},
        {1001, ftAddress, ftAddress},
        {20, ftComboBox, ftComboBox},
        {10000, ftCheckList, ftCheckList},
    };
    for (auto [id, stored, effective] : cases)
        EXPECT_EQ(ContactFieldType(id, stored), effective) << id << " " << int(stored);
}

TEST_F(ContactFieldTest, NotesFieldClosesTheEnabledBlockAndIsNeverStored) {
    TContactFieldList fields(db.get(), false);
    ASSERT_GT(fields.EnabledCount(), 10);
    EXPECT_EQ(fields.Get(fields.EnabledCount() - 1)->idField(), kNotesField);
    EXPECT_EQ(fields.Get(fields.EnabledCount() - 1)->Name(), "Notes");
    // Enabled fields fill the first EnabledCount positions, and the notes field is the last of
    // them.
    for (int i = 0; i < fields.Count(); ++i)
        EXPECT_EQ(fields.Get(i)->IsEnabled(), i < fields.EnabledCount()) << i;
    // The group definitions are their own list.
    EXPECT_EQ(fields.IndexOfField(kGroupNameField), -1);
    // With true as the second argument the list holds the group definitions, where the group name
    // field is found.
    TContactFieldList groups(db.get(), true);
    EXPECT_GE(groups.IndexOfField(kGroupNameField, true), 0);

    // Every field is marked modified and stored, yet the notes field gets no row. A reloaded list
    // still ends its enabled block with it.
    for (int i = 0; i < fields.Count(); ++i) fields.Get(i)->SetModified(true);
    fields.Store(false);
    EXPECT_EQ(Rows("select count(*) from ContactFields where idField=:P0", kNotesField), 0);
    TContactFieldList again(db.get(), false);
    EXPECT_EQ(again.Get(again.EnabledCount() - 1)->idField(), kNotesField);
}

TEST_F(ContactFieldTest, NamesOfBuiltInAndAddressFields) {
    TContactFieldList fields(db.get(), false);
    const std::pair<int32_t, const char*> names[] = {
        {1, "First name"}, {21, "Company"}, {7, "City"}, {10, "Country"}, {28, "City"}};
    for (auto [id, name] : names) EXPECT_EQ(fields.FindField(id)->Name(), name) << id;
    EXPECT_EQ(fields.FindField(8)->AddressName(), "Home address");
    EXPECT_EQ(fields.FindField(29)->AddressName(), "Business address");
    EXPECT_EQ(fields.FindField(29)->idParent(), 27);
    EXPECT_TRUE(fields.FindField(27)->IsAddressHead());
    EXPECT_EQ(fields.FindField(1)->idParent(), 0);
    // Searching "Business address" as an address field finds the head's index. An empty name finds
    // nothing.
    EXPECT_EQ(fields.IndexOfField("Business address", ftAddress, false),
              fields.IndexOfField(27, false));
    EXPECT_EQ(fields.IndexOfField("", ftText, false), -1);
}

TEST_F(ContactFieldTest, CustomAddressGroupsKeepTheirNamesAndParents) {
    int32_t head;
    {
        TContactFieldList fields(db.get(), false);
        // AddAddress returns the head's index. The loop covers the head itself, so every id from
        // head to head + kAddressParts - 1 is an enabled address field whose parent is head.
        head = fields.Get(fields.AddAddress("Holiday home", 0))->idField();
        ASSERT_GE(head, kFirstCustomField);
        for (int32_t id = head; id < head + kAddressParts; ++id) {
            TContactField* part = fields.FindField(id);
            ASSERT_TRUE(part);
            EXPECT_TRUE(part->IsEnabled());
            EXPECT_EQ(part->FieldType(), ftAddress);
            EXPECT_EQ(part->idParent(), head);
        }
        // A part's name is the group name followed by the part. Setting exactly that stores an
        // empty name, and another name stores only the text after the group name ("Region").
        EXPECT_EQ(fields.FindField(head + 1)->Name(), "Holiday home City");
        // Renaming a part to its default text stores no name of its own.
        fields.FindField(head + 1)->SetName("Holiday home City");
        EXPECT_EQ(fields.FindField(head + 1)->StoredName(), "");
        fields.FindField(head + 2)->SetName("Holiday home Region");
        EXPECT_EQ(fields.FindField(head + 2)->StoredName(), "Region");
        // A custom field added to the group takes the head as parent and the group name as prefix.
        const int extra = fields.AddAddressField("Gate code", head, 0);
        EXPECT_EQ(fields.Get(extra)->idParent(), head);
        EXPECT_EQ(fields.Get(extra)->Name(), "Holiday home Gate code");
        // The notes field stays last.
        EXPECT_EQ(fields.Get(fields.EnabledCount() - 1)->idField(), kNotesField);
        fields.Store(false);
    }
    TContactFieldList fields(db.get(), false);
    // After reloading, the names are built again from the head and the stored part names.
    EXPECT_EQ(fields.FindField(head)->AddressName(), "Holiday home");
    EXPECT_EQ(fields.FindField(head + 2)->Name(), "Holiday home Region");
    EXPECT_GE(fields.IndexOfAddressField("Gate code", head, true), 0);
    EXPECT_EQ(fields.Get(fields.EnabledCount() - 1)->idField(), kNotesField);
    EXPECT_EQ(fields.IndexOfField("Holiday home", ftAddress, true), fields.IndexOfField(head));

    // Deleting the head disables the group and drops its custom fields.
    fields.DeleteField(head, true, false);
    EXPECT_EQ(fields.IndexOfField(head, true), -1);
    EXPECT_EQ(fields.IndexOfField("Holiday home", ftAddress, true), -1);
    EXPECT_EQ(Rows("select count(*) from ContactFields where idField=:P0", head), 0);
}

TEST_F(ContactFieldTest, AddFieldEnablesAtTheEndAndTheOrderIsKept) {
    int32_t custom;
    {
        TContactFieldList fields(db.get(), false);
        ASSERT_FALSE(fields.FindField(17)->IsEnabled());
        // Field 17 starts disabled. Adding it by id enables it just before the notes field, at
        // EnabledCount - 2.
        const int index = fields.AddField("", 17);
        EXPECT_EQ(index, fields.EnabledCount() - 2);
        EXPECT_TRUE(fields.Get(index)->IsEnabled());
        // A new name and type creates a custom field with an id of at least kFirstCustomField,
        // also placed just before notes.
        const int added = fields.AddField("Shoe size", ftComboBox);
        custom = fields.Get(added)->idField();
        EXPECT_GE(custom, kFirstCustomField);
        EXPECT_EQ(added, fields.EnabledCount() - 2);
        fields.Get(added)->SetValues({"38", "39", "40"});
        // Found again by name and type, not made twice.
        EXPECT_EQ(fields.AddField("Shoe size", ftComboBox), added);
        fields.Store(false);
    }
    TContactFieldList fields(db.get(), false);
    const int n = fields.EnabledCount();
    // After reloading, the order is kept: field 17, then the custom field, then notes.
    EXPECT_EQ(fields.Get(n - 3)->idField(), 17);
    EXPECT_EQ(fields.Get(n - 2)->idField(), custom);
    EXPECT_EQ(fields.Get(n - 2)->Values(), QStringList({"38", "39", "40"}));
    EXPECT_EQ(fields.Get(n - 2)->FieldType(), ftComboBox);

    // The built-in field is stored with Enabled 0. The custom field is removed from the list and
    // has no row after Store.
    fields.DeleteField(17, true, false);  // built in: only disabled
    EXPECT_FALSE(fields.FindField(17)->IsEnabled());
    fields.DeleteField(custom, true, false);
    EXPECT_FALSE(fields.FindField(custom));
    fields.Store(false);
    EXPECT_EQ(Rows("select Enabled from ContactFields where idField=:P0", 17), 0);
    EXPECT_EQ(Rows("select count(*) from ContactFields where idField=:P0", custom), 0);
}

TEST_F(ContactFieldTest, TaskFieldsBelongToTheirKind) {
    int32_t id;
    {
        // A list for one kind starts empty here. A field added to it is stored, loaded and enabled
        // again, and GetEnabledID gives its id as text. The list for itTask does not see it.
        TTaskFieldList fields(db.get(), itToDo);
        EXPECT_EQ(fields.Count(), 0);
        const int index = fields.AddField("Budget", 0);
        id = fields.Get(index)->idField();
        fields.Get(index)->SetFieldType(ftText);
        fields.Store(false);
    }
    TTaskFieldList todos(db.get(), itToDo);
    ASSERT_EQ(todos.Count(), 1);
    EXPECT_EQ(todos.Get(0)->idField(), id);
    EXPECT_EQ(todos.Get(0)->Name(), "Budget");
    EXPECT_TRUE(todos.Get(0)->IsEnabled());
    EXPECT_EQ(todos.GetEnabledID(), QString::number(id));
    TTaskFieldList appointments(db.get(), itTask);
    EXPECT_EQ(appointments.Count(), 0);
}

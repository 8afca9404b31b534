// Categories against a real database: built-in names, type prefixes, index
// repair, adding by name and storing.
#include "Category.h"

#include "ModelTest.h"

namespace {
// SetUp grants the right to edit categories. Adding and deleting by name depend on it, as the last
// part of UnknownNamesAreAddedWhenAllowed shows when it is taken away.
class CategoryTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        UserRights.EditCategory = true;
    }
    // Writes one category row directly, with colour 255 and the given index, in its own
    // transaction.
    void InsertRow(int32_t id, const QString& name, int index) {
        db->StartTransaction(1);
        TSQL* sql = db->PrepareWriteSQL(
            1,
            "insert into Categories (idCategory,LastChanged,Name,Color,CategoryIndex) "
            "values(:P0,current_timestamp,:P1,255,:P2)");
        sql->Param(0).SetInteger(id);
        sql->Param(1).SetUTF8String(name);
        sql->Param(2).SetInteger(index);
        sql->ExecQuery();
        db->CommitTransaction(1);
    }
};
}  // namespace

TEST_F(CategoryTest, BuiltInCategoriesAreNamedByTheLanguage) {
    TCategoryList list(db.get());
    list.Load();
    ASSERT_GE(list.Count(), 11);
    // Built-in categories get their names from the language: id 3 is "Personal" and 8 is
    // "Birthday". Loading leaves every category unmodified.
    TCategory* personal = list.FindCategory(3);
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->Name(), "Personal");
    EXPECT_EQ(list.FindCategory("Personal", false), 3);
    EXPECT_EQ(list.FindCategory("Birthday", false), 8);
    // Empty and "None" are no category.
    EXPECT_EQ(list.FindCategory("", true), 0);
    EXPECT_EQ(list.FindCategory("None", true), 0);
    for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.Get(i)->Modified()) << i;
}

TEST_F(CategoryTest, TypePrefixesAndIndexRepair) {
    // The table is emptied so that the list holds exactly the five rows below.
    db->ExecWriteSQL(1, "delete from Categories", false);
    InsertRow(101, "A", 0);
    // The name prefix sets the category type; it is not part of the name shown.
    InsertRow(102, "_$subscription$_Team", 0);
    InsertRow(103, "_$googleshared$_Shared", 0);
    InsertRow(104, "D", 2);
    InsertRow(105, "E", 2);
    TCategoryList list(db.get());
    list.Load();
    ASSERT_EQ(list.Count(), 5);
    std::vector<int> indexes;
    for (int i = 0; i < list.Count(); ++i) indexes.push_back(list.Get(i)->Index());
    // From the third on each index is above the one before; the first two may tie.
    EXPECT_EQ(indexes, std::vector<int>({0, 0, 1, 2, 3}));
    EXPECT_FALSE(list.Get(1)->Modified());
    EXPECT_TRUE(list.Get(2)->Modified());
    EXPECT_FALSE(list.Get(3)->Modified());
    EXPECT_TRUE(list.Get(4)->Modified());
    TCategory* team = list.FindCategory(102);
    EXPECT_EQ(team->Name(), "Team");
    EXPECT_EQ(team->CategoryType(), ctSubscriptionCat);
    EXPECT_TRUE(team->ReadOnly());
    EXPECT_EQ(list.FindCategory(103)->CategoryType(), ctGoogleShared);
    // Storing puts the prefix back.
    team->SetColor(0x00FF00);
    list.Store(false);
    EXPECT_EQ(ReadText("select Name from Categories where idCategory=:P0", 102),
              "_$subscription$_Team");

    // Loading with only the plain type leaves the three unprefixed categories, so "Team" is not
    // found.
    list.Load({ctCategory});
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOfCategory("Team"), -1);
}

TEST_F(CategoryTest, UnknownNamesAreAddedWhenAllowed) {
    TCategoryList list(db.get());
    list.Load();
    const int count = list.Count();
    EXPECT_EQ(list.FindCategory("Garden", false), 0);
    // An unknown name with adding allowed creates a modified category with an id of at least
    // kFirstOwnCategory. Its index is one past the last.
    const int32_t id = list.FindCategory("Garden", true);
    EXPECT_GE(id, kFirstOwnCategory);
    EXPECT_EQ(list.Count(), count + 1);
    EXPECT_EQ(list.FindCategory("Garden", true), id);  // not added twice
    TCategory* garden = list.FindCategory(id);
    EXPECT_TRUE(garden->Modified());
    EXPECT_EQ(garden->Index(), list.Get(count - 1)->Index() + 1);
    // A name longer than the column is stored cut, not refused.
    const int32_t longId = list.FindCategory(QString::fromUtf8("\u00e9").repeated(40), true);
    list.Store(false);

    TCategoryList loaded(db.get());
    loaded.Load();
    EXPECT_EQ(loaded.FindCategory("Garden", false), id);
    // The 40-character name comes back as its first 30 characters.
    EXPECT_EQ(loaded.FindCategory(longId)->Name(), QString::fromUtf8("\u00e9").repeated(30));
    EXPECT_FALSE(loaded.FindCategory(id)->Modified());

    UserRights.EditCategory = false;
    // Without the right, adding by name gives 0 and deleting leaves the row. With the right, the
    // row and the list entry are removed.
    EXPECT_EQ(loaded.FindCategory("Pond", true), 0);
    loaded.DeleteCategory(id, false);
    EXPECT_EQ(ReadInt("select count(*) from Categories where idCategory=:P0", id), 1);
    UserRights.EditCategory = true;
    loaded.DeleteCategory(id, false);
    EXPECT_EQ(ReadInt("select count(*) from Categories where idCategory=:P0", id), 0);
    EXPECT_FALSE(loaded.FindCategory(id));
}

TEST_F(CategoryTest, SettersChangeOnlyOnADifferentValue) {
    TCategoryList list(db.get());
    list.Load();
    TCategory* personal = list.FindCategory(3);
    int changes = 0;
    personal->OnChanged = [&](TCategory*) { ++changes; };
    // Setting a value equal to the current one marks nothing and does not call OnChanged, even for
    // the built-in name taken from the language.
    personal->SetName("Personal");  // the built-in name it already shows
    personal->SetIndex(personal->Index());
    EXPECT_FALSE(personal->Modified());
    EXPECT_EQ(changes, 0);
    personal->SetName("Private");
    EXPECT_TRUE(personal->Modified());
    EXPECT_EQ(changes, 1);
    TCategory copy(&list);
    // After Assign(personal, true) the copy has the new name and is modified too. With its id
    // cleared, it reports kNoCategoryColor.
    copy.Assign(personal, true);
    EXPECT_EQ(copy.Name(), "Private");
    EXPECT_TRUE(copy.Modified());
    copy.SetidCategory(0);
    EXPECT_EQ(copy.Color(), kNoCategoryColor);
}

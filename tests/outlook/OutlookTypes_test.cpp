// Item kinds from container and message classes, and the named-property
// table.
#include "OutlookTypes.h"

#include <gtest/gtest.h>

#include "mapi/MapiGuids.h"
#include "mapi/MapiTags.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

namespace {

// "REPORT.IPM.Note.NDR" shows that the mail class is found inside a longer class and not only at
// its start. "ipm.note" shows that case matters, and the meeting request class maps to no kind.
TEST(OutlookTypesTest, MessageClassToItemType) {
    struct TCase {
        const char* Class;
        TOutlookItemType Type;
    } const cases[] = {
        {"IPM", itMail},
        {"IPM.Note", itMail},
        {"IPM.Note.Something", itMail},
        {"REPORT.IPM.Note.NDR", itMail},  // contains "IPM.Note"
        {"", itUnknown},
        {"ipm.note", itUnknown},  // case matters
        {"IPM.Appointment", itAppointment},
        {"IPM.Appointment.Birthday", itAppointment},
        {"IPM.Contact", itContact},
        {"IPM.Task", itTask},
        {"IPM.TaskRequest", itTask},
        {"IPM.Activity", itJournal},
        {"IPM.StickyNote", itNote},
        {"IPM.Post", itPost},
        {"IPM.DistList", itDistList},
        {"IPM.Schedule.Meeting.Request", itUnknown},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Class);
        EXPECT_EQ(MessageClassToItemType(QString::fromLatin1(c.Class)), c.Type);
    }
}

TEST(OutlookTypesTest, ContainerClasses) {
    // Each of these six kinds makes a round trip: its container class starts with "IPF." and maps
    // back to the same kind.
    for (TOutlookItemType type : {itMail, itContact, itAppointment, itTask, itNote, itJournal}) {
        SCOPED_TRACE(int(type));
        const QString containerClass = ItemTypeToContainerClass(type);
        EXPECT_TRUE(containerClass.startsWith(QLatin1String("IPF.")));
        EXPECT_EQ(ContainerClassToItemType(containerClass), type);
    }
    EXPECT_EQ(ContainerClassToItemType(QStringLiteral("IPF.Contact")), itContact);
    EXPECT_EQ(ContainerClassToItemType(QStringLiteral("ipf.contact")), itUnknown);
    // Container classes must match whole and in exact case; a suffix after the class gives
    // itUnknown, unlike message classes.
    EXPECT_EQ(ContainerClassToItemType(QStringLiteral("IPF.Contact.Custom")), itUnknown);
    // Posts and distribution lists have no container class of their own and get an empty string.
    EXPECT_EQ(ItemTypeToContainerClass(itPost), QString());
    EXPECT_EQ(ItemTypeToContainerClass(itDistList), QString());
}

TEST(OutlookTypesTest, NamedPropertyTable) {
    const NamedProperty& categories = NamedPropertyOf(npCategories);
    EXPECT_TRUE(categories.Guid == PS_PUBLIC_STRINGS);
    // An ID of -1 marks a property named by its string Name instead of by number.
    EXPECT_EQ(categories.ID, -1);
    EXPECT_EQ(QString::fromUtf16(categories.Name), QStringLiteral("Keywords"));
    EXPECT_EQ(categories.PropType, PT_MV_UNICODE);

    const NamedProperty& priv = NamedPropertyOf(npPrivate);
    EXPECT_TRUE(priv.Guid == PSETID_Common);
    EXPECT_EQ(priv.ID, 0x8506);
    EXPECT_EQ(priv.PropType, PT_BOOLEAN);

    const NamedProperty& last = NamedPropertyOf(npContactIM);
    EXPECT_TRUE(last.Guid == PSETID_Address);
    EXPECT_EQ(last.ID, 0x8062);
    // Our link properties and the categories are named by string, every
    // other row by number.
    for (TNamedProperty named : {npOrvaItemID, npOrvaDatabaseID}) {
        EXPECT_TRUE(NamedPropertyOf(named).Guid == PS_PUBLIC_STRINGS);
        EXPECT_EQ(NamedPropertyOf(named).ID, -1);
    }
    // The meeting set numbers its properties from 0; the others from 0x8000.
    for (int i = 0; i < kNamedPropertyCount; ++i) {
        const NamedProperty& named = NamedPropertyOf(TNamedProperty(i));
        if (i == npCategories || i == npOrvaItemID || i == npOrvaDatabaseID) continue;
        if (named.Guid == PSETID_Meeting)
            EXPECT_LT(named.ID, 0x8000) << i;
        else
            EXPECT_GE(named.ID, 0x8000) << i;
    }
}

}  // namespace

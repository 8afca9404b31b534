// TMAPIProps queues values and deletions and sends them in one save. The
// object written to is a message of the in-memory store that records the
// calls made on it; MAPI memory comes from the real provider.
#include <functional>

#include "FakeStore.h"
#include "OutlookTestEnv.h"

namespace {

// Named-property tags as a store might hand them out.
constexpr ULONG kKeywords = PROP_TAG(PT_MV_UNICODE, 0x8001);
// Tags of different property types, so each SetProp overload meets both the type it accepts and
// the ones it ignores: kBusy is PT_LONG and kShort PT_I2.
constexpr ULONG kEmailList = PROP_TAG(PT_MV_LONG, 0x8002);
constexpr ULONG kPercent = PROP_TAG(PT_DOUBLE, 0x8003);
constexpr ULONG kReminderSet = PROP_TAG(PT_BOOLEAN, 0x8004);
constexpr ULONG kBusy = PROP_TAG(PT_LONG, 0x8005);
constexpr ULONG kShort = PROP_TAG(PT_I2, 0x8006);
constexpr ULONG kDistList = PROP_TAG(PT_MV_BINARY, 0x8007);
constexpr ULONG kAnsiList = PROP_TAG(PT_MV_STRING8, 0x8008);

class MAPIPropsTest : public TOutlookTest {};

// A message that records the calls made on it; the test's reference.
TMapiPtr<TFakeMessage> Recorder() {
    return TMapiPtr<TFakeMessage>(new TFakeMessage);
}

// Each case queues one value that counts as empty for its type. The save turns it into a deletion:
// no SetProps, one DeleteProps, then the save call as the fake records it.
TEST_F(MAPIPropsTest, EmptyValuesBecomeDeletions) {
    struct TCase {
        const char* Name;
        ULONG Tag;
        std::function<void(TMAPIProps&, ULONG)> Set;
    };
    const TCase cases[] = {
        {"empty UTF-16 string", PR_SUBJECT_W,
         [](TMAPIProps& p, ULONG t) { p.SetProp(t, QString()); }},
        {"string equal to its default", PR_BODY_W,
         [](TMAPIProps& p, ULONG t) { p.SetProp(t, QStringLiteral("x"), QStringLiteral("x")); }},
        {"empty 8-bit string", PR_SUBJECT_A,
         [](TMAPIProps& p, ULONG t) { p.SetProp(t, QByteArray()); }},
        {"empty list", kKeywords, [](TMAPIProps& p, ULONG t) { p.SetProp(t, QStringList()); }},
        {"empty byte block", PR_ATTACH_DATA_BIN,
         [](TMAPIProps& p, ULONG t) { p.SetProp(t, "abc", 0u); }},
        {"empty integer array", kEmailList,
         [](TMAPIProps& p, ULONG t) { p.SetProp(t, std::vector<int32_t>()); }},
        {"zero date", PR_CREATION_TIME, [](TMAPIProps& p, ULONG t) { p.SetProp(t, 0.0); }},
        {"zero number", kPercent, [](TMAPIProps& p, ULONG t) { p.SetProp(t, 0.0); }},
        {"zero date without shift", PR_BIRTHDAY,
         [](TMAPIProps& p, ULONG t) { p.SetDateTimeProp(t, 0); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh recorder, and the TMAPIProps is destroyed in the inner block
        // before the checks run.
        TMapiPtr<TFakeMessage> prop = Recorder();
        {
            TMAPIProps props(prop.Get());
            c.Set(props, c.Tag);
            props.Save();
        }
        // On failure, the stray values are printed joined by commas.
        EXPECT_TRUE(prop->SetValues.isEmpty()) << prop->SetValues.join(u',').toStdString();
        EXPECT_EQ(prop->DeletedTags, QList<ULONG>{c.Tag});
        EXPECT_EQ(prop->Calls, (QStringList{"DeleteProps", "SaveChanges 2"}));
        // Once the helper is gone, only the test's reference remains, so the helper released every
        // reference it took.
        EXPECT_EQ(prop->References(), 1u);
    }
}

TEST_F(MAPIPropsTest, ValuesAreSentInOrderWithOneSave) {
    TMapiPtr<TFakeMessage> prop = Recorder();
    {
        TMAPIProps props(prop.Get());
        QByteArray ansi("IPM.Contact");
        props.SetProp(PR_MESSAGE_CLASS_A, ansi);
        ansi.fill('#');  // the helper keeps its own copy
        props.SetProp(PR_SUBJECT_W, QStringLiteral("M\u00FCller"));
        // A QString given for an 8-bit tag is stored as an 8-bit string, as the third expected
        // line shows.
        props.SetProp(PR_DISPLAY_NAME_A, QStringLiteral("M\u00FCller"));
        props.SetProp(kKeywords, QStringList{QStringLiteral("Work"), QStringLiteral("Family")});
        props.SetProp(kAnsiList, QStringList{QStringLiteral("a"), QStringLiteral("b")});
        // A string list for a PT_MV_BINARY tag is read as hex: "0AFF" and "00" become two
        // binaries.
        props.SetProp(kDistList, QStringList{QStringLiteral("0AFF"), QStringLiteral("00")});
        props.SetProp(kReminderSet, true);
        props.SetProp(kBusy, true);  // not a Boolean tag: ignored
        // Because the Boolean for kBusy was ignored, only long:2 appears for that tag.
        props.SetProp(kBusy, 2);
        // 0x12345 keeps 0x2345, which is 9029, as the expected i2 line shows.
        props.SetProp(kShort, 0x12345);  // low 16 bits
        props.SetProp(kPercent, 0.5);
        props.SetProp(kEmailList, std::vector<int32_t>{0, 2});
        props.SetProp(PR_SENSITIVITY, 1.5);  // a double for a PT_LONG tag: ignored
        const unsigned char photo[] = {0xFF, 0xD8, 0x00};
        props.SetProp(PR_ATTACH_DATA_BIN, photo, 3u);
        // Local times are stored as UTC: Berlin is UTC+1 in January and
        // UTC+2 in July; a birthday is stored as it is.
        props.SetProp(PR_CREATION_TIME, EncodeDateTime(2026, 1, 15, 12, 0, 0));
        props.SetProp(PR_LAST_MODIFICATION_TIME, EncodeDateTime(2026, 7, 15, 12, 0, 0));
        props.SetDateTimeProp(PR_BIRTHDAY, EncodeDate(1980, 5, 17));
        props.DeleteProp(PR_BODY_W);
        // An empty string joins the deletions after PR_BODY_W, in the order they were queued.
        props.SetProp(PR_COMMENT_W, QString());
        props.Save();
    }
    // Values come in the order they were set, with the ignored ones absent. Each line is the tag
    // in hex, then the fake's type name and value.
    const QStringList expected{
        "001a001e ansi:IPM.Contact",
        "0037001f unicode:M\u00FCller",
        "3001001e ansi:M\u00FCller",
        "8001101f unicodes:Work|Family",
        "8008101e ansis:a|b",
        "80071102 binaries:0AFF|00",
        "8004000b bool:1",
        "80050003 long:2",
        "80060002 i2:9029",
        "80030005 double:0.5",
        "80021003 longs:0,2",
        "37010102 binary:FFD800",
        "30070040 time:134129484000000000",
        "30080040 time:134285832000000000",
        "3a420040 time:119718432000000000",
    };
    EXPECT_EQ(prop->SetValues, expected);
    EXPECT_EQ(prop->DeletedTags, (QList<ULONG>{PR_BODY_W, PR_COMMENT_W}));
    // All values go in one SetProps and all deletions in one DeleteProps, followed by a single
    // save.
    EXPECT_EQ(prop->Calls, (QStringList{"SetProps", "DeleteProps", "SaveChanges 2"}));
}

TEST_F(MAPIPropsTest, NothingQueuedMakesNoCall) {
    TMapiPtr<TFakeMessage> prop = Recorder();
    {
        TMAPIProps props(prop.Get());
        // When nothing is queued, Save makes no call at all, not even the save.
        props.SetProp(kBusy, false);  // ignored: not a Boolean tag
        props.Save();
    }
    EXPECT_TRUE(prop->Calls.isEmpty());
}

TEST_F(MAPIPropsTest, FailedWriteRaisesTheGeneralErrorAndSkipsTheSave) {
    TMapiPtr<TFakeMessage> prop = Recorder();
    // This makes the fake's SetProps fail. Save then raises EMAPIError with the text for that
    // code, and calls neither DeleteProps nor SaveChanges.
    prop->SetPropsResult = MAPI_E_NO_ACCESS;
    TMAPIProps props(prop.Get());
    props.SetProp(PR_SUBJECT_W, QStringLiteral("x"));
    try {
        props.Save();
        FAIL() << "no error raised";
    } catch (const EMAPIError& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("The MAPI call failed: access is denied (error 80070005)."));
    }
    EXPECT_EQ(prop->Calls, QStringList{"SetProps"});
}

}  // namespace

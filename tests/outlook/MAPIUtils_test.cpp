// The error check, entry identifier and hexadecimal helpers, property
// readers and time helpers.
#include "AdviseSink.h"
#include "FakeStore.h"
#include "Hex.h"
#include "OutlookTestEnv.h"

namespace {

class MAPIUtilsTest : public TOutlookTest {};

QString ErrorMessageOf(HRESULT result, IUnknown* object) {
    try {
        CheckMAPIError(result, object);
    } catch (const EMAPIError& e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

TEST_F(MAPIUtilsTest, CheckMAPIErrorRaisesOnlyOnFailure) {
    // Success and warnings pass.
    for (HRESULT ok : {S_OK, S_FALSE, MAPI_W_ERRORS_RETURNED, MAPI_W_PARTIAL_COMPLETION})
        EXPECT_NO_THROW(CheckMAPIError(ok, nullptr)) << ok;
    // Without a text of the object the failure is put in words, its code
    // the detail; a code without words keeps only the code.
    EXPECT_EQ(ErrorMessageOf(MAPI_E_NOT_FOUND, nullptr),
              QStringLiteral("The MAPI call failed: what it looked for was not found "
                             "(error 8004010f)."));
    EXPECT_EQ(ErrorMessageOf(MAPI_E_LOGON_FAILED, nullptr),
              QStringLiteral("The MAPI call failed: the MAPI profile could not be logged on to "
                             "(error 80040111)."));

    // An object that answers none of MAPI's object interfaces adds nothing.
    TMapiPtr<TMAPIAdviseSink> sink(new TMAPIAdviseSink);
    EXPECT_EQ(ErrorMessageOf(MAPI_E_CALL_FAILED, sink.Get()),
              QStringLiteral("The MAPI call failed (error 80004005)."));

    // The provider's own objects explain their failures in their words alone.
    ASSERT_EQ(pMAPIInitialize(nullptr), S_OK);
    TMapiPtr<IProfAdmin> admin;
    ASSERT_EQ(pMAPIAdminProfiles(0, admin.Put()), S_OK);
    HRESULT hr = admin->DeleteProfile(const_cast<LPTSTR>("Nobody"), 0);
    ASSERT_EQ(hr, MAPI_E_NOT_FOUND);
    EXPECT_EQ(ErrorMessageOf(hr, admin.Get()), QStringLiteral("There is no profile \"Nobody\"."));
    admin.Reset();
    pMAPIUninitialize();
}

TEST_F(MAPIUtilsTest, EntryIDText) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x7B};
    SBinary binary{4, const_cast<LPBYTE>(bytes)};
    EXPECT_EQ(EntryIDToHex(binary), QStringLiteral("0AFF007B"));
    EXPECT_EQ(EntryIDToHex(SBinary{0, nullptr}), QString());
    EXPECT_EQ(HexToEntryID(QStringLiteral("0AFF007B")),
              QByteArray(reinterpret_cast<const char*>(bytes), 4));

    EXPECT_EQ(HexToWide(QStringLiteral("41004200FC00")), QStringLiteral("AB\u00FC"));  // UTF-16LE
    EXPECT_EQ(HexToWide(QStringLiteral("4142C3BC")), QStringLiteral("AB\u00FC"));      // 8-bit
    EXPECT_EQ(HexToAnsi(QStringLiteral("41004200FC00")), QByteArray("AB\xC3\xBC"));
    EXPECT_EQ(HexToAnsi(QStringLiteral("4142")), QByteArray("AB"));

    LPWSTR copy = AllocMAPIWideString(QStringLiteral("Inbox"));
    EXPECT_EQ(QString::fromUtf16(copy), QStringLiteral("Inbox"));
    pMAPIFreeBuffer(copy);
}

// Hexadecimal of a path in UTF-16LE or in 8-bit characters (UTF-8).
QString WideHex(const QString& text) {
    QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return BytesToHex(bytes);
}

TEST_F(MAPIUtilsTest, StoreIDToPathReadsBothCharacterWidths) {
    const QString path = QStringLiteral("/home/j\u00FCrgen/Mail/Archiv 2024.pst");
    // A store identifier: flags, provider and service bytes, a type word
    // ending in zero bytes, then the path and its terminating zero.
    const QString prefix =
        QStringLiteral("0000000038A1BB1005E5101AA1BB08002B2A56C2000070737473742E646C6C0000000000");
    const QString wide = prefix + WideHex(path) + QStringLiteral("0000");
    const QString narrow = prefix + BytesToHex(path.toUtf8()) + QStringLiteral("00");
    EXPECT_EQ(StoreIDToPath(wide), path);
    EXPECT_EQ(StoreIDToPath(narrow), path);

    struct TCase {
        QString Text;
        QString Path;
    } const cases[] = {
        {QStringLiteral("0102030405060708"), QString()},        // no two zero bytes
        {QStringLiteral("0000"), QString()},                    // too short
        {QStringLiteral("0000414200"), QStringLiteral("AB")},   // 8-bit, terminated
        {QStringLiteral("AB0000410000"), QStringLiteral("A")},  // UTF-16, zeros dropped
        {QString(), QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(StoreIDToPath(c.Text), c.Path);
    }
}

SPropValue Value(ULONG tag) {
    SPropValue value{};
    value.ulPropTag = tag;
    return value;
}

TEST_F(MAPIUtilsTest, PropertyReaders) {
    char16_t body[] = u"Line\r\n\r\n";
    SPropValue text = Value(PR_BODY_W);
    text.Value.lpszW = body;
    EXPECT_EQ(PropToString(text), QStringLiteral("Line\r\n"));  // one CR LF removed

    char ansi[] = "M\xC3\xBCller\r\n";
    SPropValue narrow = Value(PR_SUBJECT_A);
    narrow.Value.lpszA = ansi;
    EXPECT_EQ(PropToString(narrow), QStringLiteral("M\u00FCller"));
    EXPECT_EQ(PropToAnsi(text), QByteArray("Line\r\n\r\n"));

    SPropValue number = Value(PR_SENSITIVITY);
    number.Value.l = 2;
    EXPECT_EQ(PropToString(number), QString());
    EXPECT_EQ(PropToAnsi(number), QByteArray());
    EXPECT_FALSE(PropToBoolean(number));
    EXPECT_EQ(PropToDateTime(number), 0);

    SPropValue flag = Value(PR_HASATTACH);
    flag.Value.b = 1;
    EXPECT_TRUE(PropToBoolean(flag));

    unsigned char id1[] = {0x01, 0xAB}, id2[] = {0xFF};
    SBinary ids[] = {{2, id1}, {1, id2}};
    SPropValue binaries = Value(PROP_TAG(PT_MV_BINARY, 0x8055));
    binaries.Value.MVbin = {2, ids};
    QStringList list{QStringLiteral("kept")};
    PropToStrings(binaries, list);
    EXPECT_EQ(list, (QStringList{"kept", "01AB", "FF"}));
    PropToStrings(number, list);
    EXPECT_EQ(list.size(), 3);
}

TEST_F(MAPIUtilsTest, LargeTextIsReadThroughAStreamAndKeepsItsLineEnd) {
    // The message's stream hands out a few bytes a call.
    TMapiPtr<TFakeMessage> message(new TFakeMessage);
    const QString longBody = QString(300, QLatin1Char('x')) + QStringLiteral("\u00E9\r\n");
    message->Props[PR_BODY_W] = longBody;

    SPropValue tooLarge = Value(PROP_TAG(PT_ERROR, PROP_ID(PR_BODY_W)));
    tooLarge.Value.err = MAPI_E_NOT_ENOUGH_MEMORY;
    EXPECT_EQ(PropToText(tooLarge, message.Get(), PR_BODY_W), longBody);

    char16_t shortBody[] = u"short\r\n";
    SPropValue inline_ = Value(PR_BODY_W);
    inline_.Value.lpszW = shortBody;
    EXPECT_EQ(PropToText(inline_, message.Get(), PR_BODY_W), QStringLiteral("short"));

    // A property that does not open copies nothing and raises nothing.
    QByteArray stream("before");
    ReadPropStream(message.Get(), PR_RTF_COMPRESSED, stream);
    EXPECT_EQ(stream, QByteArray("before"));
    EXPECT_EQ(message->References(), 1u);
}

TEST_F(MAPIUtilsTest, LocalOffsetFollowsTheZoneRules) {
    struct TCase {
        const char* Zone;
        TDateTime Time;
        int Minutes;
    } const cases[] = {
        {kBerlin, EncodeDateTime(2026, 1, 15, 12, 0, 0), 60},
        {kBerlin, EncodeDateTime(2026, 7, 15, 12, 0, 0), 120},
        {kBerlin, EncodeDateTime(2026, 3, 29, 1, 59, 0), 60},  // last Sunday of March
        {kBerlin, EncodeDateTime(2026, 3, 29, 3, 0, 0), 120},
        {kBerlin, EncodeDateTime(2026, 10, 25, 3, 30, 0), 60},  // last Sunday of October
        {kSydney, EncodeDateTime(2026, 1, 15, 12, 0, 0), 660},  // southern summer
        {kSydney, EncodeDateTime(2026, 7, 15, 12, 0, 0), 600},
        {kNewYork, EncodeDateTime(2026, 1, 15, 12, 0, 0), -300},
        {kNewYork, EncodeDateTime(2026, 7, 15, 12, 0, 0), -240},
        {kKolkata, EncodeDateTime(2026, 7, 15, 12, 0, 0), 330},
        {"UTC0", EncodeDateTime(2026, 7, 15, 12, 0, 0), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Zone) + " " + DateTimeToStr(c.Time).toStdString());
        SetTimeZone(c.Zone);
        EXPECT_EQ(LocalOffsetMinutes(c.Time), c.Minutes);
    }
    SetTimeZone(kBerlin);
    EXPECT_EQ(ShiftToLocal(0), 0);
    EXPECT_TRUE(SameDateTime(ShiftToUTC(EncodeDateTime(2026, 7, 15, 12, 0, 0)),
                             EncodeDateTime(2026, 7, 15, 10, 0, 0)));
}

TEST_F(MAPIUtilsTest, LocalOffsetUsesTheRulesOfTheYear) {
    // The system's zone database knows that Germany had no summer time in
    // 1975; a rule of today would say otherwise.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        GTEST_SKIP() << "no time-zone database (package tzdata) on this machine";
    SetTimeZone("Europe/Berlin");
    EXPECT_EQ(LocalOffsetMinutes(EncodeDateTime(1975, 7, 15, 12, 0, 0)), 60);
    EXPECT_EQ(LocalOffsetMinutes(EncodeDateTime(1985, 7, 15, 12, 0, 0)), 120);
}

TEST_F(MAPIUtilsTest, StoredTimesReadAsLocalAndNoDateAsZero) {
    auto fileTime = [](uint64_t ticks) {
        SPropValue value = Value(PR_LAST_MODIFICATION_TIME);
        value.Value.ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        return value;
    };
    // 2026-07-15 10:00 UTC is noon in Berlin.
    EXPECT_TRUE(SameDateTime(PropToDateTime(fileTime(134285832000000000ULL)),
                             EncodeDateTime(2026, 7, 15, 12, 0, 0)));
    // Outlook's "no date", 4501-01-01, and anything after the year 3000.
    EXPECT_EQ(PropToDateTime(fileTime(915151392000000000ULL)), 0);
    EXPECT_EQ(PropToDateTime(fileTime(0xFFFFFFFFFFFFFFFFULL)), 0);
    // A calendar round trip without zone shift.
    const TDateTime birthday = EncodeDate(1850, 2, 28);
    EXPECT_TRUE(SameDateTime(FileTimeToDateTime(DateTimeToFileTime(birthday)), birthday));
}

}  // namespace

// Opening stores through the provider's profile and session: the paths that
// decide about services and errors before a store's file is read.
#include "MsgStore.h"

#include "AdviseSink.h"
#include "OutlookTestEnv.h"

namespace {

class MsgStoreTest : public TOutlookTest {
protected:
    void SetUp() override {
        TOutlookTest::SetUp();
        StartMAPI(kTempProfileName);
    }

    // The personal folders files of the temporary profile's services.
    QStringList ServicePaths() {
        TMapiPtr<IMsgServiceAdmin> admin;
        CheckMAPIError(MAPISession()->AdminServices(0, admin.Put()), MAPISession());
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(admin->GetMsgServiceTable(0, table.Put()), admin.Get());
        QStringList paths;
        ForEachRow(table.Get(), {PR_PST_PATH_W},
                   [&](const SRow& row) { paths << PropToString(row.lpProps[0]); });
        return paths;
    }

    QString MakeFile(const QString& name) {
        const QString path = FConfig.path() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
};

TEST_F(MsgStoreTest, MissingFileWithoutCreateRaisesBeforeAnyService) {
    const QString missing = FConfig.path() + QStringLiteral("/missing.pst");
    EXPECT_THROW(TMsgStore(MAPISession(), missing, false, QByteArray(), true), EFileNotFound);
    EXPECT_TRUE(ServicePaths().isEmpty());
}

TEST_F(MsgStoreTest, FileIsAddedToTheProfileOnlyOnce) {
    const QString path = MakeFile(QStringLiteral("Archive.pst"));
    // The file goes into the profile; opening it waits for the store back
    // end, which the provider reports as the general MAPI error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            TMsgStore store(MAPISession(), path, false, QByteArray("secret"), false);
            FAIL() << "the store opened";
        } catch (const EMAPIError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Mapi Error: 80040102.\r\n")));
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        // The second attempt finds the file in the session and adds nothing.
        EXPECT_EQ(ServicePaths(), QStringList{path});
    }
    EXPECT_FALSE(ReadProfileFile().contains(QStringLiteral("secret")));
}

TEST_F(MsgStoreTest, StoreByDisplayName) {
    // No stores at all, then a name that matches none.
    EXPECT_THROW(TMsgStore(MAPISession(), QString()), EAddStoreError);
    const QString path = MakeFile(QStringLiteral("Mail.pst"));
    EXPECT_THROW(TMsgStore(MAPISession(), path, false, QByteArray(), true), EMAPIError);
    EXPECT_THROW(TMsgStore(MAPISession(), QStringLiteral("Other")), EAddStoreError);
    // The default store and the store named "Mail" are found, and opening
    // them reaches the provider.
    for (const QString& name : {QString(), QStringLiteral("Mail")}) {
        try {
            TMsgStore store(MAPISession(), name);
            FAIL() << "the store opened";
        } catch (const EMAPIError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Mapi Error: 80040102.\r\n")));
        }
    }
}

TEST(AdviseSinkTest, PassesNotificationsOnAndAnswersZero) {
    ULONG seen = 0;
    auto* sink = new TMAPIAdviseSink([&](ULONG count, LPNOTIFICATION) { seen += count; });
    NOTIFICATION notifications[2] = {};
    EXPECT_EQ(sink->OnNotify(2, notifications), 0u);
    EXPECT_EQ(seen, 2u);

    TMapiPtr<IMAPIAdviseSink> asSink = QueryInterfaceAs<IMAPIAdviseSink>(sink, IID_IMAPIAdviseSink);
    EXPECT_TRUE(asSink);
    EXPECT_FALSE(QueryInterfaceAs<IMAPITable>(sink, IID_IMAPITable));
    sink->SetOnMAPINotify({});
    EXPECT_EQ(asSink->OnNotify(1, notifications), 0u);
    EXPECT_EQ(seen, 2u);
    asSink.Reset();
    EXPECT_EQ(sink->Release(), 0u);
}

}  // namespace

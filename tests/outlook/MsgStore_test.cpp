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

    // A copy of a real personal folders file.
    QString MakeFile(const QString& name) {
        const QString path = FConfig.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(QFile::copy(QString::fromLocal8Bit(qgetenv("ORVA_TESTDATA_DIR")) +
                                    QStringLiteral("/pst/outlook-pst-rs_Empty.pst"),
                                path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    static QString StorePath(const TMsgStore& store) {
        SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
        ULONG count = 0;
        TMAPIBuffer<SPropValue> values;
        CheckMAPIError(store.MsgStore()->GetProps(tags.Ptr(), 0, &count, values.Put()),
                       store.MsgStore());
        return StoreIDToPath(EntryIDToHex(values->Value.bin));
    }
};

TEST_F(MsgStoreTest, MissingFileWithoutCreateRaisesBeforeAnyService) {
    const QString missing = FConfig.path() + QStringLiteral("/missing.pst");
    EXPECT_THROW(TMsgStore(MAPISession(), missing, false, QByteArray(), true), EFileNotFound);
    EXPECT_TRUE(ServicePaths().isEmpty());
}

TEST_F(MsgStoreTest, FileIsAddedToTheProfileOnlyOnce) {
    const QString path = MakeFile(QStringLiteral("Archive.pst"));
    // The file goes into the profile once; the second open finds it in the
    // session and adds nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        TMsgStore store(MAPISession(), path, false, QByteArray("secret"), false);
        EXPECT_EQ(StorePath(store), path);
        EXPECT_EQ(ServicePaths(), QStringList{path});
    }
    EXPECT_FALSE(ReadProfileFile().contains(QStringLiteral("secret")));
}

TEST_F(MsgStoreTest, StoreByDisplayName) {
    // No stores at all, then a name that matches none.
    EXPECT_THROW(TMsgStore(MAPISession(), QString()), EAddStoreError);
    const QString path = MakeFile(QStringLiteral("Mail.pst"));
    TMsgStore(MAPISession(), path, false, QByteArray(), true);
    EXPECT_THROW(TMsgStore(MAPISession(), QStringLiteral("Other")), EAddStoreError);
    // The default store and the store named "Mail" are the file's.
    for (const QString& name : {QString(), QStringLiteral("Mail")}) {
        TMsgStore store(MAPISession(), name);
        EXPECT_EQ(StorePath(store), path);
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

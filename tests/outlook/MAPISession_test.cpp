// Counted start and stop with the temporary profile, and the lists the main
// window offers, against the provider library.
#include <QFile>

#include "OutlookTestEnv.h"

namespace {

// The real provider entry points, saved by CountInitialisations so the counting wrappers below can
// forward to them.
LPMAPIINITIALIZE gRealInitialize = nullptr;
LPMAPIUNINITIALIZE gRealUninitialize = nullptr;
// Calls that went through the wrappers since the last CountInitialisations; they are reset only
// there.
int gInitializeCalls = 0;
int gUninitializeCalls = 0;

// The count rises before the call is forwarded, so a call counts even when the provider fails it;
// the provider's result is passed back unchanged.
HRESULT CountingInitialize(LPVOID init) {
    ++gInitializeCalls;
    return gRealInitialize(init);
}

void CountingUninitialize() {
    ++gUninitializeCalls;
    gRealUninitialize();
}

class MAPISessionTest : public TOutlookTest {
protected:
    // Counts the provider's initialisations from here on (until unloaded).
    void CountInitialisations() {
        // The real pointers must be saved before the globals are overwritten; in the other order
        // the wrappers would forward to themselves and recurse without end.
        gRealInitialize = pMAPIInitialize;
        gRealUninitialize = pMAPIUninitialize;
        gInitializeCalls = gUninitializeCalls = 0;
        // From here, code that calls the provider through these global pointers reaches the
        // wrappers instead.
        pMAPIInitialize = CountingInitialize;
        pMAPIUninitialize = CountingUninitialize;
    }

    bool ProfileExists(const QString& name) {
        // The search includes the newline before "Name=" and the one after the name, so only a
        // whole line matches; "OrvaProfile" does not match "OrvaProfile2". A missing file reads as
        // empty and gives false.
        return ReadProfileFile().contains(QStringLiteral("\nName=") + name + QLatin1Char('\n'));
    }

    // Adds a personal folders service for a new file to the temporary
    // profile; the provider creates the file as a new store.
    void AddPersonalFolders(const QString& path) {
        TMapiPtr<IMsgServiceAdmin> services;
        // A session must be running, because MAPISession() is dereferenced here.
        CheckMAPIError(MAPISession()->AdminServices(0, services.Put()), MAPISession());
        CheckMAPIError(services->CreateMsgService(const_cast<LPTSTR>("MSUPST MS"), nullptr, 0, 0),
                       services.Get());
        TMapiPtr<IMAPITable> table;
        // CreateMsgService does not hand back the new service's UID, so the service table is read
        // to find it.
        CheckMAPIError(services->GetMsgServiceTable(0, table.Put()), services.Get());
        QByteArray uid;
        // The lambda overwrites uid for each row, so the UID kept is the one from the last row.
        ForEachRow(table.Get(), {PR_SERVICE_UID}, [&](const SRow& row) {
            uid = QByteArray(reinterpret_cast<const char*>(row.lpProps[0].Value.bin.lpb),
                             row.lpProps[0].Value.bin.cb);
        });
        // A MAPIUID is 16 bytes. An empty table leaves uid empty, and the test stops here before
        // the cast below.
        ASSERT_EQ(uid.size(), 16);
        SPropValue pathProp{};
        pathProp.ulPropTag = PR_PST_PATH_W;
        pathProp.Value.lpszW = AllocMAPIWideString(path);
        HRESULT hr = services->ConfigureMsgService(reinterpret_cast<LPMAPIUID>(uid.data()), 0, 0, 1,
                                                   &pathProp);
        // The path string came from the provider's allocator and is freed before CheckMAPIError,
        // which throws on failure and would otherwise skip the free.
        pMAPIFreeBuffer(pathProp.Value.lpszW);
        CheckMAPIError(hr, services.Get());
    }
};

TEST_F(MAPISessionTest, NestedStartsShareOneInitialisationAndDeleteTheProfileOnce) {
    CountInitialisations();
    StartMAPI(kTempProfileName);
    IMAPISession* session = MAPISession();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(ProfileExists(QStringLiteral("OrvaProfile")));

    // The second start reuses the running session: the count goes from 1 to 2, but the wrapped
    // initialise is not called again.
    StartMAPI(kTempProfileName);
    EXPECT_EQ(MAPIStartCount(), 2);
    EXPECT_EQ(MAPISession(), session);
    EXPECT_EQ(gInitializeCalls, 1);

    // The inner stop leaves the session, the library and the profile alone.
    StopMAPI(true);
    EXPECT_EQ(MAPIStartCount(), 1);
    EXPECT_TRUE(ProfileExists(QStringLiteral("OrvaProfile")));
    // The session still answers after the inner stop. Reset releases the table before the outer
    // stop, so no table outlives the session.
    TMapiPtr<IMAPITable> stores;
    EXPECT_EQ(MAPISession()->GetMsgStoresTable(0, stores.Put()), S_OK);
    stores.Reset();
    EXPECT_EQ(gUninitializeCalls, 0);

    // The outer stop takes the count from 1 to 0. That clears the session, unloads the library,
    // deletes the profile and calls uninitialise once.
    StopMAPI(true);
    EXPECT_EQ(MAPIStartCount(), 0);
    EXPECT_EQ(MAPISession(), nullptr);
    EXPECT_FALSE(IsMAPILoaded());
    EXPECT_FALSE(ProfileExists(QStringLiteral("OrvaProfile")));
    EXPECT_EQ(gUninitializeCalls, 1);

    // An unbalanced stop does nothing.
    EXPECT_NO_THROW(StopMAPI(true));
    EXPECT_EQ(MAPIStartCount(), 0);
}

// A scope stops exactly the start it made, however it is left, so that it
// never takes the start of another user of the session with it.
TEST_F(MAPISessionTest, ScopeStopsOnlyWhatItStarted) {
    // This start stands for the other user; each scope below runs at count 2 and must return it to
    // 1.
    StartMAPI(kTempProfileName);  // another user of the session
    {
        TMAPIScope mapi;
        EXPECT_EQ(MAPIStartCount(), 2);
    }
    EXPECT_EQ(MAPIStartCount(), 1);
    // Leaving the scope by an exception still runs its destructor, which stops the scope's start.
    EXPECT_THROW(
        {
            TMAPIScope mapi;
            throw EOrvaError("failed");
        },
        EOrvaError);
    EXPECT_EQ(MAPIStartCount(), 1);
    {
        TMAPIScope mapi;
        // The explicit Stop ends the scope's start early. The destructor then stops nothing more,
        // so the count stays at 1 and does not fall to 0.
        mapi.Stop();
        EXPECT_EQ(MAPIStartCount(), 1);
    }
    EXPECT_EQ(MAPIStartCount(), 1);
    EXPECT_NE(MAPISession(), nullptr);
    // This balances the start at the top, so the next scope's start is the only one and its end is
    // the last stop.
    StopMAPI(true);

    // The last user's scope shuts the session down and deletes the profile.
    {
        TMAPIScope mapi;
        EXPECT_TRUE(ProfileExists(QStringLiteral("OrvaProfile")));
    }
    EXPECT_EQ(MAPIStartCount(), 0);
    EXPECT_FALSE(ProfileExists(QStringLiteral("OrvaProfile")));
}

TEST_F(MAPISessionTest, ExistingTemporaryProfileIsAcceptedAndListed) {
    // The profiles are made through the provider directly, outside StartMAPI, so the start finds
    // its temporary profile already in the file.
    ASSERT_EQ(pMAPIInitialize(nullptr), S_OK);
    {
        TMapiPtr<IProfAdmin> admin;
        ASSERT_EQ(pMAPIAdminProfiles(0, admin.Put()), S_OK);
        ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>("Outlook"), nullptr, 0, 0), S_OK);
        ASSERT_EQ(admin->CreateProfile(const_cast<LPTSTR>("OrvaProfile"), nullptr, 0, 0), S_OK);
    }
    pMAPIUninitialize();

    StartMAPI(kTempProfileName);
    QStringList profiles;
    // -2 is a value ListProfiles must overwrite; 0 afterwards is the index of "Outlook".
    int defaultIndex = -2;
    ListProfiles(profiles, defaultIndex);
    EXPECT_EQ(profiles, (QStringList{"Outlook", "OrvaProfile"}));
    EXPECT_EQ(defaultIndex, 0);
    // The stop deletes the temporary profile even though this start did not create it, and it
    // leaves the other profile alone.
    StopMAPI(true);
    EXPECT_FALSE(ProfileExists(QStringLiteral("OrvaProfile")));
    EXPECT_TRUE(ProfileExists(QStringLiteral("Outlook")));
}

TEST_F(MAPISessionTest, LoadFailureIsReturnedAndStartNamesTheLibrary) {
    struct TCase {
        QString Path;
        QString Reason;
    } const cases[] = {
        {QStringLiteral("/nonexistent/liborva_mapi.so"), QStringLiteral("No such file")},
        // A library that is not a MAPI library.
        {QStringLiteral("libz.so.1"), QStringLiteral("no entry point MAPIInitialize")},
    };
    // The fixture's loaded library is unloaded first, so each case below loads from scratch.
    UnloadMAPI();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        SetMAPILibraryPath(c.Path);
        EXPECT_FALSE(LoadMAPI());
        EXPECT_TRUE(MAPILoadError().contains(c.Reason)) << MAPILoadError().toStdString();
        EXPECT_EQ(pMAPIInitialize, nullptr);
        try {
            StartMAPI(kTempProfileName);
            ADD_FAILURE() << "no error raised";
        } catch (const EOrvaError& e) {
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\r\n") + c.Path))
                << e.Message().toStdString();
        }
        EXPECT_EQ(MAPIStartCount(), 0);
        EXPECT_FALSE(IsOutlookAvailable());
    }
    // Clearing the path the cases set makes the next load succeed, leaving a loaded provider for
    // TearDown.
    SetMAPILibraryPath(QString());
    EXPECT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
}

TEST_F(MAPISessionTest, FailedStartLeavesNothingBehind) {
    const QByteArray broken = "[Profile]\nName=Outlook\n[Mystery]\n";
    // The folder inside the private configuration folder may not exist yet, and the file cannot be
    // opened without it.
    QDir().mkpath(QFileInfo(ProfileFile()).path());
    QFile file(ProfileFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(broken);
    file.close();

    // Counting starts after the file is written and just before the start, so the counts cover
    // only that start.
    CountInitialisations();
    try {
        StartMAPI(kTempProfileName);
        FAIL() << "no error raised";
    } catch (const EMAPIError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("line 3: unknown section [Mystery]")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(MAPIStartCount(), 0);
    EXPECT_EQ(MAPISession(), nullptr);
    EXPECT_FALSE(IsMAPILoaded());
    // One initialise matched by one uninitialise shows the failed start undid its own
    // initialisation before throwing.
    EXPECT_EQ(gInitializeCalls, 1);
    EXPECT_EQ(gUninitializeCalls, 1);
    EXPECT_EQ(ReadProfileFile().toUtf8(), broken);
}

TEST_F(MAPISessionTest, PersonalFoldersListLeavesOutOfflineFiles) {
    StartMAPI(kTempProfileName);
    const QString folder = FConfig.path();
    AddPersonalFolders(folder + QStringLiteral("/Archive.pst"));
    // An offline file whose extension is in mixed case; the plain list below still leaves it out.
    AddPersonalFolders(folder + QStringLiteral("/Exchange.OsT"));
    AddPersonalFolders(folder + QStringLiteral("/Pers\u00F6nlich 2.pst"));

    QStringList list;
    int defaultIndex = -2;
    // With false the list holds plain paths. With true (below) each entry is the display name, two
    // spaces and the path in parentheses.
    ListPersonalFolders(list, defaultIndex, false);
    EXPECT_EQ(list, (QStringList{folder + "/Archive.pst", folder + "/Pers\u00F6nlich 2.pst"}));
    EXPECT_EQ(defaultIndex, 0);

    ListPersonalFolders(list, defaultIndex, true);
    EXPECT_EQ(list.value(1), QStringLiteral("Pers\u00F6nlich 2  (") + folder +
                                 QStringLiteral("/Pers\u00F6nlich 2.pst)"));

    // The stores list, unlike the personal folders list, keeps the offline store; stores are named
    // by file name without extension.
    ListStores(QString::fromLatin1(kTempProfileName), list, defaultIndex);
    EXPECT_EQ(list, (QStringList{"Archive", "Exchange", "Pers\u00F6nlich 2"}));
    EXPECT_EQ(defaultIndex, 0);

    // The availability check nests a start inside the running one and leaves the count at 1
    // afterwards.
    EXPECT_TRUE(IsOutlookAvailable());  // nested in the running start
    EXPECT_EQ(MAPIStartCount(), 1);
    StopMAPI(true);
}

}  // namespace

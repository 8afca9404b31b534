// Profiles, message services and sessions of the provider, through the
// interfaces a MAPI client uses, against the profile file in a private
// configuration folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "MapiTestEnv.h"
#include "mapi/MapiPtr.h"

namespace {

// Both helpers only relabel a literal's pointer for MAPI's non-const string parameters: W for
// calls flagged MAPI_UNICODE, A for calls without that flag.
LPTSTR W(const char16_t* text) {
    return reinterpret_cast<LPTSTR>(const_cast<char16_t*>(text));
}
LPTSTR A(const char* text) {
    return const_cast<LPTSTR>(text);
}

// Looks up the wide error text for hr. A failed lookup or a missing error block gives an empty
// string; otherwise the text is copied before the block is released with MAPIFreeBuffer.
std::u16string ErrorText(IProfAdmin* admin, HRESULT hr) {
    LPMAPIERROR error = nullptr;
    if (FAILED(admin->GetLastError(hr, MAPI_UNICODE, &error)) || !error) return {};
    std::u16string text;
    if (error->lpszError) text = reinterpret_cast<const char16_t*>(error->lpszError);
    MAPIFreeBuffer(error);
    return text;
}

// Each row's property array is freed separately before the row set itself. A null set is accepted,
// so callers may free without checking.
void FreeRows(LPSRowSet rows) {
    if (!rows) return;
    for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
}

// All rows of a table with the given columns.
std::vector<std::vector<SPropValue>> ReadTable(IMAPITable* table, std::vector<ULONG> columns,
                                               LPSRowSet& keep) {
    // Builds the SPropTagArray layout by hand: the count in the first slot and the tags after it.
    // For two columns the buffer is {2, tag0, tag1}.
    std::vector<ULONG> buffer(columns.size() + 1);
    buffer[0] = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), buffer.begin() + 1);
    EXPECT_EQ(table->SetColumns(reinterpret_cast<LPSPropTagArray>(buffer.data()), 0), S_OK);
    ULONG count = 0;
    EXPECT_EQ(table->GetRowCount(0, &count), S_OK);
    keep = nullptr;
    // Asks for five rows more than the reported count, so every row comes back in one call.
    EXPECT_EQ(table->QueryRows(static_cast<LONG>(count + 5), 0, &keep), S_OK);
    // The copies are shallow: strings and binaries still point into keep. The caller must call
    // FreeRows on keep only after it has finished with the returned values.
    std::vector<std::vector<SPropValue>> rows;
    for (ULONG r = 0; keep && r < keep->cRows; ++r)
        rows.emplace_back(keep->aRow[r].lpProps, keep->aRow[r].lpProps + keep->aRow[r].cValues);
    return rows;
}

class ProfilesTest : public TMapiConfigTest {
protected:
    // Each call returns a new administration object, and the tests use that to read the profile
    // file back afresh.
    TMapiPtr<IProfAdmin> Admin() {
        TMapiPtr<IProfAdmin> admin;
        EXPECT_EQ(MAPIAdminProfiles(0, admin.Put()), S_OK);
        return admin;
    }

    // A profile with one personal folders service configured for `pstPath`.
    MAPIUID AddPstService(IProfAdmin* admin, const char* profile, const std::string& pstPath,
                          const char* password = "") {
        TMapiPtr<IMsgServiceAdmin> services;
        EXPECT_EQ(admin->AdminServices(A(profile), nullptr, 0, 0, services.Put()), S_OK);
        EXPECT_EQ(services->CreateMsgService(A("MSUPST MS"), nullptr, 0, 0), S_OK);
        TMapiPtr<IMAPITable> table;
        EXPECT_EQ(services->GetMsgServiceTable(0, table.Put()), S_OK);
        LPSRowSet rows = nullptr;
        auto values = ReadTable(table.Get(), {PR_SERVICE_UID}, rows);
        // The service just created is taken to be the last row of the service table. Its 16-byte
        // UID is copied out before the rows are freed.
        MAPIUID uid{};
        EXPECT_FALSE(values.empty());
        if (values.empty()) return uid;
        std::memcpy(uid.ab, values.back()[0].Value.bin.lpb, 16);
        FreeRows(rows);

        // Widens the path byte by byte. This keeps it intact while it is ASCII, which the
        // fixture's paths are.
        std::u16string widePath(pstPath.begin(), pstPath.end());
        SPropValue props[2] = {};
        props[0].ulPropTag = PR_PST_PATH_W;
        props[0].Value.lpszW = widePath.data();
        props[1].ulPropTag = PR_PST_PW_SZ_OLD_A;
        props[1].Value.lpszA = const_cast<char*>(password);
        // Sets the file path and the password in one call, with a count of 2. The test below
        // checks that the password never reaches the profile file.
        EXPECT_EQ(services->ConfigureMsgService(&uid, 0, 0, 2, props), S_OK);
        return uid;
    }
};

TEST_F(ProfilesTest, ProfilesAndServicesSurviveInTheFile) {
    const std::string pst = FDir + "/Mail Archive.pst";
    // ORVA_TESTDATA_DIR must be set. The empty store file is copied into the private folder under
    // a name containing a space.
    WriteFile(pst, ReadFile(std::string(std::getenv("ORVA_TESTDATA_DIR")) +
                            "/pst/outlook-pst-rs_Empty.pst"));
    {
        auto admin = Admin();
        ASSERT_EQ(admin->CreateProfile(A("Work"), nullptr, 0, 0), S_OK);
        ASSERT_EQ(admin->CreateProfile(W(u"Pr\u00FCfung"), nullptr, 0, MAPI_UNICODE), S_OK);
        // Names are unique without regard to case.
        EXPECT_EQ(admin->CreateProfile(A("WORK"), nullptr, 0, 0), MAPI_E_NO_ACCESS);
        AddPstService(admin.Get(), "Work", pst, "secret");
    }
    // The password stays in memory; the file never holds it.
    EXPECT_EQ(ReadFile(ProfileFile()).find("secret"), std::string::npos);

    // A new administration object reads everything back from the file.
    auto admin = Admin();
    TMapiPtr<IMAPITable> table;
    ASSERT_EQ(admin->GetProfileTable(0, table.Put()), S_OK);
    LPSRowSet rows = nullptr;
    auto profiles = ReadTable(table.Get(), {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE}, rows);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_STREQ(profiles[0][0].Value.lpszA, "Work");
    EXPECT_EQ(profiles[0][1].Value.b, 1);  // the first profile is the default
    // The name created through MAPI_UNICODE comes back in the narrow column as the bytes shown.
    EXPECT_STREQ(profiles[1][0].Value.lpszA,
                 "Pr\xC3\xBC"
                 "fung");
    EXPECT_EQ(profiles[1][1].Value.b, 0);
    FreeRows(rows);

    // The session lists the configured store with the file at the end of its
    // entry identifier, as the default store.
    LPMAPISESSION rawSession = nullptr;
    // Logs on as lower-case work. This finds Work through the same case-blind lookup that refused
    // WORK above.
    ASSERT_EQ(MAPILogonEx(0, A("work"), nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          &rawSession),
              S_OK);
    TMapiPtr<IMAPISession> session(rawSession);
    TMapiPtr<IMAPITable> stores;
    ASSERT_EQ(session->GetMsgStoresTable(0, stores.Put()), S_OK);
    auto storeRows =
        ReadTable(stores.Get(), {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_DEFAULT_STORE}, rows);
    ASSERT_EQ(storeRows.size(), 1u);
    const SBinary& entryID = storeRows[0][0].Value.bin;
    // The identifier must be longer than the path plus its terminating zero, so some prefix comes
    // before them. The path is read as a C string starting cb - size - 1 bytes in; a 30-character
    // path starts 31 bytes before the end.
    ASSERT_GT(entryID.cb, pst.size() + 1);
    // A configured store's identifier starts with a zero byte, unlike the 0xFF of the unconfigured
    // service in the next test.
    EXPECT_EQ(entryID.lpb[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entryID.lpb) + entryID.cb - pst.size() - 1), pst);
    // The display name is the file's name without its .pst extension.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(storeRows[0][1].Value.lpszW)),
              u"Mail Archive");
    EXPECT_EQ(storeRows[0][2].Value.b, 1);

    // The store opens and names itself with the same identifier.
    TMapiPtr<IMsgStore> store;
    ASSERT_EQ(session->OpenMsgStore(0, entryID.cb, reinterpret_cast<LPENTRYID>(entryID.lpb),
                                    &IID_IMsgStore, MDB_NO_MAIL | MAPI_BEST_ACCESS, store.Put()),
              S_OK);
    SizedSPropTagArray<2> tags{2, {PR_ENTRYID, PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    ASSERT_EQ(store->GetProps(tags.Ptr(), 0, &count, &values), S_OK);
    ASSERT_EQ(values[0].Value.bin.cb, entryID.cb);
    EXPECT_EQ(std::memcmp(values[0].Value.bin.lpb, entryID.lpb, entryID.cb), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(values[1].Value.lpszW)),
              u"Mail Archive");
    MAPIFreeBuffer(values);
    // These rows are freed only now, because entryID has pointed into them up to this point.
    FreeRows(rows);
    EXPECT_EQ(session->Logoff(0, 0, 0), S_OK);
    // After Logoff the session object still exists, but it refuses further work.
    EXPECT_EQ(session->GetMsgStoresTable(0, stores.Put()), MAPI_E_END_OF_SESSION);

    // Deleting removes the profile from the file.
    EXPECT_EQ(admin->DeleteProfile(A("Work"), 0), S_OK);
    // A second delete, a failed logon and the file's text together show that the profile is really
    // gone.
    EXPECT_EQ(admin->DeleteProfile(A("Work"), 0), MAPI_E_NOT_FOUND);
    LPMAPISESSION none = nullptr;
    EXPECT_EQ(MAPILogonEx(0, A("Work"), nullptr, 0, &none), MAPI_E_LOGON_FAILED);
    EXPECT_EQ(ReadFile(ProfileFile()).find("Name=Work"), std::string::npos);
}

// A service created without a path still appears as a store in the session. Its entry identifier
// starts with 0xFF instead of a configured store's zero byte.
TEST_F(ProfilesTest, NewServiceIsListedUnconfiguredUntilItHasAFile) {
    auto admin = Admin();
    ASSERT_EQ(admin->CreateProfile(A("OrvaProfile"), nullptr, 0, 0), S_OK);
    TMapiPtr<IMsgServiceAdmin> services;
    ASSERT_EQ(admin->AdminServices(A("OrvaProfile"), nullptr, 0, 0, services.Put()), S_OK);
    // An unknown service name is refused and adds nothing, as the single service row below
    // confirms.
    EXPECT_EQ(services->CreateMsgService(A("INTERSTOR"), nullptr, 0, 0), MAPI_E_NOT_FOUND);
    ASSERT_EQ(services->CreateMsgService(A("MSUPST MS"), nullptr, 0, 0), S_OK);

    LPMAPISESSION rawSession = nullptr;
    // Plain flags are enough to log on to a profile whose only service has no file yet.
    ASSERT_EQ(MAPILogonEx(0, A("OrvaProfile"), nullptr, 0, &rawSession), S_OK);
    TMapiPtr<IMAPISession> session(rawSession);
    TMapiPtr<IMAPITable> stores;
    ASSERT_EQ(session->GetMsgStoresTable(0, stores.Put()), S_OK);
    LPSRowSet rows = nullptr;
    auto storeRows = ReadTable(stores.Get(), {PR_ENTRYID}, rows);
    ASSERT_EQ(storeRows.size(), 1u);
    EXPECT_EQ(storeRows[0][0].Value.bin.lpb[0], 0xFF);
    FreeRows(rows);

    TMapiPtr<IMAPITable> table;
    ASSERT_EQ(services->GetMsgServiceTable(0, table.Put()), S_OK);
    auto serviceRows = ReadTable(table.Get(), {PR_SERVICE_UID, PR_SERVICE_NAME_A}, rows);
    ASSERT_EQ(serviceRows.size(), 1u);
    EXPECT_STREQ(serviceRows[0][1].Value.lpszA, "MSUPST MS");
    MAPIUID uid;
    std::memcpy(uid.ab, serviceRows[0][0].Value.bin.lpb, 16);
    FreeRows(rows);

    // A file that cannot be created, or that is no personal folders file,
    // leaves the service as it was.
    std::u16string missing = u"/nonexistent/new.pst";
    SPropValue path{};
    path.ulPropTag = PR_PST_PATH_W;
    path.Value.lpszW = missing.data();
    // A path inside a folder that does not exist fails with MAPI_E_NOT_FOUND, and the profile file
    // keeps no trace of it.
    HRESULT hr = services->ConfigureMsgService(&uid, 0, SERVICE_UI_ALLOWED, 1, &path);
    EXPECT_EQ(hr, MAPI_E_NOT_FOUND);
    EXPECT_EQ(ReadFile(ProfileFile()).find("new.pst"), std::string::npos);
    const std::string text = FDir + "/notes.pst";
    WriteFile(text, "plain text, not a personal folders file");
    std::u16string wideText(text.begin(), text.end());
    path.Value.lpszW = wideText.data();
    // An existing file that is not a personal folders file fails with MAPI_E_CORRUPT_DATA. The
    // error text names the file, and neither the profile file nor the text file is changed.
    hr = services->ConfigureMsgService(&uid, 0, SERVICE_UI_ALLOWED, 1, &path);
    EXPECT_EQ(hr, MAPI_E_CORRUPT_DATA);
    LPMAPIERROR error = nullptr;
    // Flags of 0 ask for the narrow error text, which is why it is read as a char string.
    ASSERT_EQ(services->GetLastError(hr, 0, &error), S_OK);
    ASSERT_NE(error->lpszError, nullptr);
    EXPECT_NE(std::string(error->lpszError).find("notes.pst"), std::string::npos);
    MAPIFreeBuffer(error);
    EXPECT_EQ(ReadFile(ProfileFile()).find("notes.pst"), std::string::npos);
    EXPECT_EQ(ReadFile(text), "plain text, not a personal folders file");

    // Deleting by UID succeeds once; the second attempt finds nothing.
    EXPECT_EQ(services->DeleteMsgService(&uid), S_OK);
    EXPECT_EQ(services->DeleteMsgService(&uid), MAPI_E_NOT_FOUND);
}

// The fifth line, UID=12345, is the one the error text must name. Every later call fails the same
// way, and the file stays byte for byte as written.
TEST_F(ProfilesTest, UnparsableFileIsReportedAndLeftAlone) {
    const std::string broken =
        "[Profile]\nName=Work\nDefault=1\n[Service]\nUID=12345\nName=MSUPST MS\n";
    WriteFile(ProfileFile(), broken);

    auto admin = Admin();
    // Even creating a new profile is refused rather than rewriting the file it could not parse.
    HRESULT hr = admin->CreateProfile(A("OrvaProfile"), nullptr, 0, 0);
    EXPECT_EQ(hr, MAPI_E_CORRUPT_DATA);
    std::u16string text = ErrorText(admin.Get(), hr);
    EXPECT_NE(text.find(u"cannot be parsed"), std::u16string::npos)
        << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(u"line 5"), std::u16string::npos);

    TMapiPtr<IMAPITable> table;
    EXPECT_EQ(admin->GetProfileTable(0, table.Put()), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(admin->DeleteProfile(A("Work"), 0), MAPI_E_CORRUPT_DATA);
    LPMAPISESSION session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, A("Work"), nullptr, 0, &session), MAPI_E_CORRUPT_DATA);
    EXPECT_EQ(ReadFile(ProfileFile()), broken);
}

// Each case overwrites the previous one and is read by a new administration object, so each
// rejection comes from that text alone.
TEST_F(ProfilesTest, FileSyntaxErrors) {
    const char* cases[] = {
        "[Profiles]\nName=x\n",  // unknown section
        "Name=x\n",              // value outside a section
        "[Service]\nUID=00000000000000000000000000000001\nName=MSUPST MS\n",  // no profile
        "[Profile]\nDefault=1\n",                  // profile without a name
        "[Profile]\nName=a\n[Profile]\nName=A\n",  // duplicate name
        "[Profile]\nName=a\njust text\n",          // not key=value
        "[Profile]\nName=a\nDefault=yes\n",        // flag not 0/1
    };
    for (const char* text : cases) {
        // Labels any failure with the file text that caused it.
        SCOPED_TRACE(text);
        WriteFile(ProfileFile(), text);
        TMapiPtr<IMAPITable> table;
        // The temporary administration object lives until the end of the statement, which is long
        // enough for the call.
        EXPECT_EQ(Admin()->GetProfileTable(0, table.Put()), MAPI_E_CORRUPT_DATA);
    }
    // Comments, blank lines, CR LF and unknown keys are accepted.
    WriteFile(ProfileFile(), "; note\r\n\r\n[Profile]\r\nName=a\r\nFuture=1\r\n");
    TMapiPtr<IMAPITable> table;
    EXPECT_EQ(Admin()->GetProfileTable(0, table.Put()), S_OK);
}

TEST_F(ProfilesTest, ConcurrentProcessesLoseNoProfile) {
    // Several programs (the synchroniser and its command line) may change
    // the file at once; every change must survive.
    constexpr int kProcesses = 4, kProfilesEach = 8;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child inherits the parent's environment and initialised state, including
        // XDG_CONFIG_HOME, so all the children write the same profile file.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            LPPROFADMIN admin = nullptr;
            int failures = MAPIAdminProfiles(0, &admin) == S_OK ? 0 : 1;
            for (int i = 0; admin && i < kProfilesEach; ++i) {
                // The names P0-0 to P3-7 are all distinct, so every creation must succeed and 4 ×
                // 8 = 32 profiles must remain.
                std::string name = "P" + std::to_string(p) + "-" + std::to_string(i);
                failures += admin->CreateProfile(A(name.c_str()), nullptr, 0, 0) != S_OK;
            }
            if (admin) admin->Release();
            // The exit status is the child's failure count, at most 9. _exit skips the exit
            // handlers the child inherited from the test program.
            _exit(failures);
        }
        children.push_back(pid);
    }
    // The parent waits for every child before counting, so the table below sees all their writes.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto admin = Admin();
    TMapiPtr<IMAPITable> table;
    ASSERT_EQ(admin->GetProfileTable(0, table.Put()), S_OK);
    ULONG count = 0;
    ASSERT_EQ(table->GetRowCount(0, &count), S_OK);
    EXPECT_EQ(count, ULONG(kProcesses * kProfilesEach));
}

// Undoes the fixture's MAPIInitialize, after which both entry points answer
// MAPI_E_NOT_INITIALIZED.
TEST_F(ProfilesTest, NothingWorksBeforeInitialising) {
    MAPIUninitialize();
    LPPROFADMIN admin = nullptr;
    EXPECT_EQ(MAPIAdminProfiles(0, &admin), MAPI_E_NOT_INITIALIZED);
    LPMAPISESSION session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, A("x"), nullptr, 0, &session), MAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);  // balanced by TearDown
}

}  // namespace

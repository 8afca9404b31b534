/*
 * Checks how settings are loaded from and saved to an ini file through the global Params: defaults
 * for a missing file, list sections, enciphered secrets, file and folder modes, and the key file
 * the secrets depend on. Secrets are enciphered with a key kept in a per-user key file.
 * SetKeyFolder chooses where that file lives, and SetMachineIdentity sets the identity a
 * machine-derived key is computed from, so tests switch them to stand in for other users and
 * machines. Both are process-wide, which is why the fixture places the key in the test folder and
 * TearDown resets both for later tests.
 */
#include "Params.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "IniFile.h"

namespace {
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Returns only the permission bits, including setuid, setgid and sticky, so results compare
// directly with 0600 or 0700; 0 means stat failed.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Values an older version wrote on the machine "machine of an older version"
// (its key was derived from the machine identity).
const QByteArray kOlderVersionFile =
    "[Options]\nServer=db.example\n"
    "NetLogin=67118D20CB08FD1D93703151E8CD74105C6859E9B26DC4140056F49F0E62AF11E029\n"
    "NetPass=AEF32C83A661C8BF3803C8705DF05FB7BD6D06989A8F4DB32E07070BCC96C95C5217FBC961\n"
    "[Logins]\n1=79FF09B426C54DB6A1075B98CB6AFFD5BCCBB6A05085F1E551C5AC58B281C8D46EAB2DD8\n"
    "[Unknown]\nKeep=me\n";

class Settings : public testing::Test {
protected:
    // The key lives in the test's folder, never in the real home.
    void SetUp() override { SetKeyFolder(dir.filePath("key")); }
    void TearDown() override {
        SetKeyFolder({});
        SetMachineIdentity({});
    }
    // The values hold a non-ASCII letter and a bar, so a round trip shows that enciphering alters
    // neither.
    void ExpectSecrets(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(Params.NetLogin, "SYSDBA");
        EXPECT_EQ(Params.NetPass, "sécret|1");
        EXPECT_EQ(Params.Logins, (QStringList{"ALICE|pw"}));
    }
    void ExpectNoSecrets(const char* what) {
        SCOPED_TRACE(what);
        EXPECT_TRUE(Params.NetLogin.isEmpty());
        EXPECT_TRUE(Params.NetPass.isEmpty());
        // Joining the list checks that every entry is empty, whatever number of entries is left.
        EXPECT_TRUE(Params.Logins.join(QString()).isEmpty());
    }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(Settings, FreshInstallationDefaults) {
    // A file that does not exist is not an error: every setting takes its default.
    LoadParams(dir.filePath("missing.ini"));
    EXPECT_EQ(Params.SyncItems, 29);  // contacts, notes, appointments, to-dos
    EXPECT_TRUE(Params.DeleteItems);
    EXPECT_FALSE(Params.ConflictReplace);
    EXPECT_EQ(Params.DBType, 0);
    EXPECT_TRUE(Params.Files.isEmpty());
    EXPECT_TRUE(Params.NetLogin.isEmpty());
}

TEST_F(Settings, ListsStopAtTheFirstGapAndKeepTen) {
    QString file = WriteFile(dir, "s.ini",
                             "[Files]\n1=/a.orva\n2=/b.orva\n4=/d.orva\n"
                             "[Options]\nthis line is malformed\nSyncItems=31\n"
                             "[Unknown]\nKeep=me\n");
    LoadParams(file);
    // Reading Files stops at the first missing number, so key 4 is dropped because 3 is absent.
    // The malformed line in Options is skipped without ending the section.
    EXPECT_EQ(Params.Files, (QStringList{"/a.orva", "/b.orva"}));
    EXPECT_EQ(Params.SyncItems, 31);  // kept as read
    // Twelve servers are added, so the save must drop the last two.
    for (int i = 1; i <= 12; ++i) Params.Servers << QString("server%1").arg(i);
    ASSERT_TRUE(SaveParams(file));

    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Servers", "10"), "server10");
    EXPECT_FALSE(ini.ValueExists("Servers", "11"));
    // Saving rewrites each list section from its list, which removes the stale key 4. Unknown
    // sections are copied through.
    EXPECT_FALSE(ini.ValueExists("Files", "4"));  // the list section is written anew
    EXPECT_EQ(ini.ReadString("Unknown", "Keep"), "me");
    LoadParams(file);
    EXPECT_EQ(Params.Servers.size(), 10);
    EXPECT_EQ(Params.Servers.front(), "server1");
}

TEST_F(Settings, EncipheredValuesRoundTripForThisUserOnly) {
    QString file = dir.filePath("s.ini");
    LoadParams(file);
    Params.NetLogin = "SYSDBA";
    Params.NetPass = "sécret|1";
    Params.Logins = {"ALICE|pw"};
    ASSERT_TRUE(SaveParams(file));

    QByteArray text = ReadFile(file);
    // Neither plain value appears anywhere in the saved text.
    EXPECT_FALSE(text.contains("SYSDBA"));
    EXPECT_FALSE(text.contains("ALICE"));
    TIniFile ini(file);
    QString stored = ini.ReadString("Options", "NetPass");
    EXPECT_EQ(stored, stored.toUpper());  // upper-case hexadecimal
    // Decoding the hex and encoding it again gives the same text, so the value consists only of
    // upper-case hex digit pairs.
    EXPECT_TRUE(QByteArray::fromHex(stored.toLatin1()).toHex().toUpper() == stored.toLatin1());
    // The save created a 32-byte key file in the key folder.
    EXPECT_EQ(ReadFile(KeyFileName()).size(), 32);

    // The key is the user's, not the machine's.
    SetMachineIdentity("another machine");
    // A new machine identity makes no difference, because values written by SaveParams are read
    // with the user's key file.
    LoadParams(file);
    ExpectSecrets("same user");

    // Another user (another key) reads empty values, silently.
    SetKeyFolder(dir.filePath("other user"));
    LoadParams(file);
    ExpectNoSecrets("another user");
    // Text that is not hex deciphers to an empty string rather than failing.
    EXPECT_TRUE(DecipherText("not hex at all").isEmpty());
}

TEST_F(Settings, FilesAndFoldersAreOwnerOnly) {
    // The default places, under a temporary home; a umask of 0 shows that
    // the modes do not come from it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    SetKeyFolder({});
    const mode_t oldMask = umask(0);
    ASSERT_TRUE(QDir().mkpath(SettingsFolder()));
    // Written at the default settings path before loading, with loose modes set next, to show that
    // loading and saving tighten them.
    WriteFile(dir, "config/Orva-Outlook Sync/Orva-Outlook Sync.ini", "[Options]\nDBType=1\n");
    ASSERT_EQ(chmod(QFile::encodeName(SettingsFolder()).constData(), 0755), 0);
    ASSERT_EQ(chmod(QFile::encodeName(SettingsFileName()).constData(), 0644), 0);

    LoadParams();
    // Loading alone already changes the folder from 0755 to 0700.
    EXPECT_EQ(ModeOf(SettingsFolder()), 0700u);  // tightened at once
    Params.NetPass = "pw";
    QString error;
    EXPECT_TRUE(SaveParams({}, &error)) << error.toStdString();
    // The umask is restored before the checks, so later tests keep the process's mask.
    umask(oldMask);

    EXPECT_EQ(SettingsFileName(), dir.filePath("config/Orva-Outlook Sync/Orva-Outlook Sync.ini"));
    EXPECT_EQ(ModeOf(SettingsFileName()), 0600u);
    EXPECT_EQ(ModeOf(SettingsFolder()), 0700u);
    EXPECT_EQ(KeyFileName(), dir.filePath("data/Orva-Outlook Sync/settings.key"));
    EXPECT_EQ(ModeOf(KeyFileName()), 0600u);
    EXPECT_EQ(ModeOf(KeyFolder()), 0700u);
    // Hidden files are listed as well, so no temporary or backup file remains beside the settings
    // file.
    EXPECT_EQ(QDir(SettingsFolder()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Orva-Outlook Sync.ini"});
    EXPECT_TRUE(ReadFile(SettingsFileName()).contains("DBType=1"));
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

TEST_F(Settings, ValuesOfTheMachineKeyAreWrittenAgainUnderTheUserKey) {
    QString file = WriteFile(dir, "s.ini", kOlderVersionFile);
    // The stored secrets were enciphered under the key derived from this identity, so loading must
    // fall back to that key.
    SetMachineIdentity("machine of an older version");
    LoadParams(file);
    ExpectSecrets("read under the machine key");
    // Rewritten at once; the rest of the file stays.
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Unknown", "Keep"), "me");
    EXPECT_EQ(ini.ReadString("Options", "Server"), "db.example");
    // The enciphered login from the file is gone: loading wrote the values again under the user
    // key, while plain values and the unknown section stayed.
    EXPECT_FALSE(ReadFile(file).contains("67118D20CB08FD1D"));
    EXPECT_EQ(ModeOf(file), 0600u);

    SetMachineIdentity("another machine");
    // A different identity now reads the same values, so they no longer depend on the machine key.
    LoadParams(file);
    ExpectSecrets("read under the user key");
}

TEST_F(Settings, WithoutAPrivateKeyFolderNothingIsLost) {
    // The key folder is a link: no key may be kept there.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    // The key folder becomes a symbolic link to another folder.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("link")));
    SetKeyFolder(dir.filePath("link"));
    QString file = WriteFile(dir, "s.ini", kOlderVersionFile);
    SetMachineIdentity("machine of an older version");
    LoadParams(file);
    ExpectSecrets("kept in memory");
    // Loading still deciphers the values into memory, but with no usable key folder it leaves the
    // file byte for byte as it was.
    EXPECT_EQ(ReadFile(file), kOlderVersionFile);

    QString error;
    EXPECT_FALSE(SaveParams(file, &error));
    // The save fails, and its error text names the key folder's path.
    EXPECT_TRUE(error.contains(dir.filePath("link"))) << error.toStdString();
    EXPECT_EQ(ReadFile(file), kOlderVersionFile);
    // Nothing was written through the link into its target.
    EXPECT_FALSE(QFile::exists(dir.filePath("elsewhere/settings.key")));
}

TEST_F(Settings, AKeyFileOthersCanReadIsReplaced) {
    struct TCase {
        const char* Name;
        mode_t Mode;
        uid_t Owner;          // -1: the test's user
        bool ValuesReadable;  // an exposed key still deciphers once
    };
    const uid_t nobody = 65534;
    const TCase cases[] = {
        {"world-readable", 0644, uid_t(-1), true},
        {"group-readable", 0640, uid_t(-1), true},
        {"another owner", 0600, nobody, true},
        {"truncated", 0600, uid_t(-1), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only root can give a file to another user, so the owner case is skipped otherwise.
        if (c.Owner != uid_t(-1) && geteuid() != 0) continue;  // needs root to give it away
        QTemporaryDir keyDir;
        SetKeyFolder(keyDir.path());
        QString file = dir.filePath(QString("s-%1.ini").arg(c.Name));
        LoadParams(file);
        Params.NetLogin = "SYSDBA";
        Params.NetPass = "sécret|1";
        Params.Logins = {"ALICE|pw"};
        ASSERT_TRUE(SaveParams(file));
        const QByteArray key = KeyFileName().toLocal8Bit();
        QByteArray oldKey = ReadFile(KeyFileName());
        // The truncated case keeps only the first five bytes of the key, which deciphers nothing.
        if (!c.ValuesReadable) WriteFile(keyDir, "settings.key", oldKey.left(5));
        ASSERT_EQ(chmod(key.constData(), c.Mode), 0);
        if (c.Owner != uid_t(-1)) {
            ASSERT_EQ(chown(key.constData(), c.Owner, c.Owner), 0);
        }

        SetKeyFolder(keyDir.path());  // start afresh, as a new program run
        LoadParams(file);
        if (c.ValuesReadable) {
            ExpectSecrets("read once under the exposed key");
        } else {
            ExpectNoSecrets("under a broken key");
        }
        // Saving after a load under an exposed or broken key writes a new key, mode 0600, whose
        // bytes differ from the old ones.
        ASSERT_TRUE(SaveParams(file));
        EXPECT_EQ(ModeOf(KeyFileName()), 0600u);
        EXPECT_NE(ReadFile(KeyFileName()), oldKey);

        if (!c.ValuesReadable) continue;
        SetKeyFolder(keyDir.path());
        LoadParams(file);
        ExpectSecrets("read under the new key");

        // The exposed key deciphers nothing that is stored now.
        QTemporaryDir exposed;
        // The old key is copied with a private mode into a fresh folder, so the key file is
        // accepted and only its content decides.
        WriteFile(exposed, "settings.key", oldKey);
        chmod(QFile::encodeName(exposed.filePath("settings.key")).constData(), 0600);
        SetKeyFolder(exposed.path());
        LoadParams(file);
        ExpectNoSecrets("under the exposed key");
    }
}

// Saving rewrites the whole file from Params; the checks show each value in its section and only
// one file left in the folder.
TEST_F(Settings, SaveReplacesTheFileWhole) {
    QString file = WriteFile(dir, "s.ini", "[Options]\nDBType=1\nServer=db.example\n");
    LoadParams(file);
    EXPECT_EQ(Params.DBType, 1);
    EXPECT_EQ(Params.Server, "db.example");
    Params.ConflictReplace = true;
    // 17 << 24 | 5 is 285212677, a value far above 16 bits, which checks that the integer is
    // stored whole.
    Params.idCalendar = 17 << 24 | 5;
    ASSERT_TRUE(SaveParams(file));
    TIniFile ini(file);
    // Boolean settings are written as "1".
    EXPECT_EQ(ini.ReadString("Sync", "ConflictReplace"), "1");
    EXPECT_EQ(ini.ReadInteger("Sync", "idCalendar", 0), 17 << 24 | 5);
    EXPECT_EQ(ini.ReadString("Options", "DeleteItems"), "1");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

#include "IniFile.h"
#include "Params.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

class Settings : public testing::Test {
protected:
    void TearDown() override { SetMachineIdentity({}); }
    QTemporaryDir dir;
};
}  // namespace

TEST_F(Settings, FreshInstallationDefaults) {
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
    EXPECT_EQ(Params.Files, (QStringList{"/a.orva", "/b.orva"}));
    EXPECT_EQ(Params.SyncItems, 31);  // kept as read
    for (int i = 1; i <= 12; ++i) Params.Servers << QString("server%1").arg(i);
    ASSERT_TRUE(SaveParams(file));

    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Servers", "10"), "server10");
    EXPECT_FALSE(ini.ValueExists("Servers", "11"));
    EXPECT_FALSE(ini.ValueExists("Files", "4"));  // the list section is written anew
    EXPECT_EQ(ini.ReadString("Unknown", "Keep"), "me");
    LoadParams(file);
    EXPECT_EQ(Params.Servers.size(), 10);
    EXPECT_EQ(Params.Servers.front(), "server1");
}

TEST_F(Settings, EncipheredValuesRoundTripOnThisMachineOnly) {
    QString file = dir.filePath("s.ini");
    LoadParams(file);
    Params.NetLogin = "SYSDBA";
    Params.NetPass = "sécret|1";
    Params.Logins = {"ALICE|pw", "BOB"};
    ASSERT_TRUE(SaveParams(file));

    QByteArray text = ReadFile(file);
    EXPECT_FALSE(text.contains("SYSDBA"));
    EXPECT_FALSE(text.contains("ALICE"));
    TIniFile ini(file);
    QString stored = ini.ReadString("Options", "NetPass");
    EXPECT_EQ(stored, stored.toUpper());  // upper-case hexadecimal
    EXPECT_TRUE(QByteArray::fromHex(stored.toLatin1()).toHex().toUpper() == stored.toLatin1());

    LoadParams(file);
    EXPECT_EQ(Params.NetLogin, "SYSDBA");
    EXPECT_EQ(Params.NetPass, "sécret|1");
    EXPECT_EQ(Params.Logins, (QStringList{"ALICE|pw", "BOB"}));

    // The same file on another machine deciphers to empty values, silently.
    SetMachineIdentity("another machine");
    EXPECT_NE(EncipherText("pw"), stored);
    LoadParams(file);
    EXPECT_TRUE(Params.NetLogin.isEmpty());
    EXPECT_TRUE(Params.NetPass.isEmpty());
    EXPECT_EQ(Params.Logins, (QStringList{"", ""}));
    EXPECT_TRUE(DecipherText("not hex at all").isEmpty());
}

TEST_F(Settings, SaveReplacesTheFileWhole) {
    QString file = WriteFile(dir, "s.ini", "[Options]\nDBType=1\nServer=db.example\n");
    LoadParams(file);
    EXPECT_EQ(Params.DBType, 1);
    EXPECT_EQ(Params.Server, "db.example");
    Params.ConflictReplace = true;
    Params.idCalendar = 17 << 24 | 5;
    ASSERT_TRUE(SaveParams(file));
    TIniFile ini(file);
    EXPECT_EQ(ini.ReadString("Sync", "ConflictReplace"), "1");
    EXPECT_EQ(ini.ReadInteger("Sync", "idCalendar", 0), 17 << 24 | 5);
    EXPECT_EQ(ini.ReadString("Options", "DeleteItems"), "1");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

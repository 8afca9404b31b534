// The main window driven as the user would: the enabling rule, remembered
// logins, the Outlook choice and a run with its end message.
#include "MainForm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "DbTestEnv.h"
#include "FileDialog.h"
#include "GuiPrompts.h"
#include "LngConst.h"
#include "MessageBox.h"
#include "Params.h"
#include "Prompts.h"
#include "Status.h"
#include "SynchrRun.h"
#include "TestDatabase.h"
#include "ThreadsStatForm.h"
#include "schema/Schema.h"

namespace {
// A run that ends at once without error.
class TDoneRun : public ISynchrRun {
public:
    void Start() override {}
    void Terminate() override {}
    bool Finished() const override { return true; }
    void WaitFor() override {}
    QString TakeError() override { return {}; }
    QString StatusText() const override { return {}; }
    uint32_t StatusThreadID() const override { return 0; }
};

// A run that ends at once, having skipped some of the kinds asked for.
class TPartlyDoneRun : public TDoneRun {
public:
    QStringList NotDone() const override {
        return {"Calendar: Appointments are not synchronized yet."};
    }
};

// A run that the user cancelled: it ends without error, and before the kinds
// it did not reach.
class TCancelledRun : public TPartlyDoneRun {
public:
    bool Cancelled() const override { return true; }
};

class MainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        if (!qApp) new QApplication(argc, argv);
        SetMainThread();
    }
    void SetUp() override {
        Params = TParams();
        Params.LanguageFile = "English.lng";
        LoadLanguages();
        TMessageBox::ClearShown();
        TMessageBox::ClearAnswers();
        SetUserPrompts(&prompts);
        SetOutlookDirectory({});
        SetSynchrRunFactory({});
    }
    void TearDown() override { SetUserPrompts(nullptr); }
    bool RunEnabled(TMainForm& f) {
        bool on = f.SyncBtn->isEnabled();
        EXPECT_EQ(f.SyncZap1->isEnabled(), on);
        EXPECT_EQ(f.SyncZap2->isEnabled(), on);
        return on;
    }
    TGuiPrompts prompts;
};

TOutlookDirectory FakeOutlook(QStringList files, int defaultFile, QStringList stores) {
    TOutlookDirectory d;
    d.Available = [] { return true; };
    d.Start = [] {};
    d.Stop = [] {};
    d.PersonalFolders = [files, defaultFile](int& def) {
        def = defaultFile;
        return files;
    };
    d.Profiles = [](int& def) {
        def = 0;
        return QStringList{"Outlook"};
    };
    d.Stores = [stores](const QString&) { return stores; };
    return d;
}

TEST_F(MainWindow, RunButtonsFollowTheRequiredTexts) {
    TMainForm f;
    EXPECT_FALSE(f.OutlookGB->isEnabled());  // no Outlook side: no store, no run
    f.LocFileCB->setEditText("/tmp/pim.orva");
    EXPECT_FALSE(RunEnabled(f));

    // With a store chosen the local file decides.
    f.OutlFileCB->addItem("Personal Folders (work.pst)");
    EXPECT_TRUE(RunEnabled(f));
    f.LocFileCB->setEditText("");
    EXPECT_FALSE(RunEnabled(f));

    // The server choice needs server, path, user name and password.
    f.NetRB->click();
    EXPECT_EQ(f.PageControl1->currentIndex(), 1);
    f.ServerCB->setEditText("db.example");
    f.NetFileCB->setEditText("/data/pim.orva");
    f.LoginCB->setEditText("alice");
    EXPECT_EQ(f.LoginCB->currentText(), "ALICE");  // always upper case
    EXPECT_FALSE(RunEnabled(f));
    f.NetPassEd->setText("pw");
    EXPECT_TRUE(RunEnabled(f));
    f.NetFileCB->setEditText("");
    EXPECT_FALSE(RunEnabled(f));
}

TEST_F(MainWindow, RememberedLoginsFillThePassword) {
    Params.Logins = {"ALICE|secret", "BOB", "|orphan"};
    TMainForm f;
    f.NetRB->click();
    f.LoginCBDropDown();
    ASSERT_EQ(f.LoginCB->count(), 2);  // an entry without user name is not listed
    f.LoginCB->setCurrentIndex(0);
    f.Login1CBClick(0);
    EXPECT_EQ(f.NetPassEd->text(), "secret");
    EXPECT_TRUE(f.NetRememberCB->isChecked());
    f.LoginCB->setCurrentIndex(1);
    f.Login1CBClick(1);
    EXPECT_EQ(f.NetPassEd->text(), "");
    EXPECT_FALSE(f.NetRememberCB->isChecked());

    EXPECT_EQ(LoginPasswordPart("A|pw|extra"), "pw");
    EXPECT_EQ(LoginPasswordPart("A"), "");
    EXPECT_EQ(LoginUserPart("A|pw"), "A");
}

TEST_F(MainWindow, OutlookChoiceAtStart) {
    // A file already remembered and also in the default profile moves to the
    // front; the default store's file comes first.
    Params.OutlSyncFiles = {"/old.pst", "/b.pst"};
    SetOutlookDirectory(FakeOutlook({"/a.pst", "/b.pst"}, 1, {"Mailbox (Exchange)", "Archive"}));
    TMainForm f;
    EXPECT_TRUE(f.OutlookGB->isEnabled());
    EXPECT_EQ(Params.OutlSyncFiles, (QStringList{"/b.pst", "/a.pst", "/old.pst"}));
    EXPECT_EQ(Params.OutlProfileName, "Outlook");
    EXPECT_TRUE(f.OutlProfRB->isChecked());
    EXPECT_TRUE(f.OutlOpenBtn->isHidden());
    EXPECT_EQ(f.OutlFileCB->currentText(), "Mailbox (Exchange)");
    f.OutlPSTRB->click();
    EXPECT_EQ(f.OutlFileCB->currentText(), "/b.pst");
    EXPECT_FALSE(f.OutlOpenBtn->isHidden());

    EXPECT_EQ(StoreNameOf("Mailbox (Exchange)"), "Mailbox");
    EXPECT_EQ(StoreNameOf("Archive"), "Archive");
    QStringList mru = {"a", "b", "c"};
    AddToMRU(mru, "c");
    AddToMRU(mru, "");
    EXPECT_EQ(mru, (QStringList{"c", "a", "b"}));
}

TEST_F(MainWindow, ANewPersonalFoldersFileIsOfferedAndMade) {
    QTemporaryDir dir;
    const QString file = dir.filePath("new.pst");
    SetOutlookDirectory(FakeOutlook({}, -1, {}));
    TMainForm f;
    f.OutlPSTRB->click();

    // Declined: nothing is made or listed.
    TFileDialog::SetNextFileName(file);
    TMessageBox::SetNextAnswer(QMessageBox::No);
    f.OutlOpenBtnClick();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(Params.OutlSyncFiles.contains(file));

    // Accepted: a new store that the run can use, chosen at once.
    TFileDialog::SetNextFileName(file);
    TMessageBox::SetNextAnswer(QMessageBox::Yes);
    f.OutlOpenBtnClick();
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(Params.OutlSyncFiles.value(0), file);
    EXPECT_EQ(f.OutlFileCB->currentText(), file);
    EXPECT_TRUE(TMessageBox::Shown().front().Text.contains(file));
}

TEST_F(MainWindow, LocalRunReportsItsEndAndRemembersTheFile) {
    TTestDatabase base;
    SetOutlookDirectory(FakeOutlook({}, -1, {"Mailbox (Exchange)"}));
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TDoneRun>(); });
    TMainForm f;
    f.LocFileCB->setEditText(base.Path());
    ASSERT_TRUE(RunEnabled(f));
    TMessageBox::SetNextAnswer(QMessageBox::Ok);  // the end message
    EXPECT_EQ(f.SyncBtnClick(1), rrFinished);
    EXPECT_EQ(Params.SyncMode, 1);
    EXPECT_EQ(Params.OutlFileName, "Mailbox");
    EXPECT_EQ(Params.Files.value(0), base.Path());
    ASSERT_FALSE(TMessageBox::Shown().empty());
    EXPECT_EQ(TMessageBox::Shown().back().Text, GetText(1717));
    EXPECT_EQ(TMessageBox::Shown().back().Caption, GetText(83));

    // A run that skipped a kind asked for does not claim plain success: the
    // end message names what was not done.
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TPartlyDoneRun>(); });
    TMessageBox::SetNextAnswer(QMessageBox::Ok);
    EXPECT_EQ(f.SyncBtnClick(0), rrFinished);
    EXPECT_EQ(TMessageBox::Shown().back().Text,
              GetText(1040) + "\n\nCalendar: Appointments are not synchronized yet.");
    EXPECT_EQ(TMessageBox::Shown().back().Icon, QMessageBox::Warning);

    // Nor does a cancelled run: it says that it was cancelled.
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TCancelledRun>(); });
    TMessageBox::SetNextAnswer(QMessageBox::Ok);
    EXPECT_EQ(f.SyncBtnClick(0), rrFinished);
    EXPECT_EQ(TMessageBox::Shown().back().Text, GetText(1719));
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TDoneRun>(); });

    // A file that does not open ends the attempt after the opening's own message.
    TMessageBox::ClearShown();
    TMessageBox::SetNextAnswer(QMessageBox::Cancel);
    f.LocFileCB->setEditText(base.Path() + ".missing");
    EXPECT_EQ(f.SyncBtnClick(0), 0);
    ASSERT_EQ(TMessageBox::Shown().size(), 1u);
    EXPECT_EQ(TMessageBox::Shown()[0].Text, FormatText(GetText(2632), {base.Path() + ".missing"}));
}

TEST_F(MainWindow, AnOutlookEntryNamingAFileIsTakenAsThatFile) {
    TTestDatabase base;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Backup (old)"));
    const QString inFolder = dir.filePath("Backup (old)/a.pst");
    for (const QString& file : {inFolder, dir.filePath("demo.pst")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SetOutlookDirectory(FakeOutlook({}, -1, {"demo.pst", "Mailbox (Exchange)"}));
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TDoneRun>(); });
    Params.OutlSyncFiles = {inFolder};
    struct TBackToStartFolder {
        QString Path = QDir::currentPath();
        ~TBackToStartFolder() { QDir::setCurrent(Path); }
    } backToStart;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TMainForm f;
    f.LocFileCB->setEditText(base.Path());
    struct TCase {
        QRadioButton* Choice;
        int Entry;
        QString Expected;
    } cases[] = {
        {f.OutlPSTRB, 0, inFolder},                   // whole, though it holds " ("
        {f.OutlProfRB, 0, dir.filePath("demo.pst")},  // a file of the current folder
        {f.OutlProfRB, 1, "Mailbox"},                 // a store of the profile
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        c.Choice->click();
        f.OutlFileCB->setCurrentIndex(c.Entry);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        EXPECT_EQ(f.SyncBtnClick(0), rrFinished);
        EXPECT_EQ(Params.OutlFileName, c.Expected);
    }
}

TEST_F(MainWindow, ServerRunsKeepOneLoginEntry) {
    TServerLogin login;
    ORVA_REQUIRE_SERVER(login);
    TServerTestDatabase server(login.Host, login.SysdbaPassword);
    const QString path = server.Path();

    SetOutlookDirectory(FakeOutlook({}, -1, {"Mailbox"}));
    SetSynchrRunFactory([](TDatabase&) { return std::make_unique<TDoneRun>(); });
    Params.Logins = {"BOB", "SYSDBA|old"};
    TMainForm f;
    f.NetRB->click();
    f.ServerCB->setEditText(login.Host);
    f.NetFileCB->setEditText(path);
    f.LoginCB->setEditText("SYSDBA");
    f.NetPassEd->setText(login.SysdbaPassword);
    f.NetRememberCB->setChecked(false);
    ASSERT_TRUE(RunEnabled(f));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TMessageBox::SetNextAnswer(QMessageBox::Ok);
        ASSERT_EQ(f.SyncBtnClick(0), rrFinished);
        EXPECT_EQ(Params.Logins, (QStringList{"SYSDBA", "BOB"}));
        EXPECT_EQ(Params.Servers.value(0), login.Host);
        EXPECT_EQ(Params.Files.value(0), path);
    }
    f.NetRememberCB->setChecked(true);
    TMessageBox::SetNextAnswer(QMessageBox::Ok);
    ASSERT_EQ(f.SyncBtnClick(0), rrFinished);
    EXPECT_EQ(Params.Logins, (QStringList{"SYSDBA|" + login.SysdbaPassword, "BOB"}));
}
}  // namespace

// A walk through the program's windows for screenshots: on the demo data
// (made beforehand by "orva-outlook-sync demo FOLDER") two notes are changed
// on both sides, so that a two-way run stops at the change list. The real
// main window then runs it; the main window, the progress window, the change
// list (one arrow turned) and the options dialog are saved as PNG files.
//
//   orva-screenshot-tour DEMO_FOLDER OUT_FOLDER
//
// Run it under a display (scripts/screenshots.sh starts Xvfb) with HOME
// pointing at a throw-away folder: it writes the program's settings there.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <set>

#include "Database.h"
#include "GuiPrompts.h"
#include "LangUi.h"
#include "LngConst.h"
#include "MAPISession.h"
#include "MainForm.h"
#include "MsgStore.h"
#include "Note.h"
#include "OptionsDlg.h"
#include "Params.h"
#include "Status.h"
#include "StatusForm.h"
#include "SyncForms.h"
#include "SyncFrm.h"
#include "SynchrRunAdapter.h"
#include "TagText.h"
#include "ThreadsStatForm.h"
#include "pst/PstStore.h"

namespace {
QString gOutDir;
std::set<QString> gSaved;
QString gFailure;  // the first thing that went wrong; empty when all went well

void Fail(const QString& what) {
    if (gFailure.isEmpty()) gFailure = what;
    std::fprintf(stderr, "orva-screenshot-tour: %s\n", qPrintable(what));
}

// Lets the window paint itself, then saves what it shows.
void Save(QWidget* window, const QString& name) {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(20);
    }
    const QString path = gOutDir + '/' + name + ".png";
    // On X the window is read back from the server as it was drawn there
    // (ImageMagick's import); elsewhere, or without import, Qt renders it.
    static const QString importTool = QGuiApplication::platformName() == "xcb"
                                          ? QStandardPaths::findExecutable("import")
                                          : QString();
    if (!importTool.isEmpty()) {
        // A window just moved or uncovered may not have had its expose
        // handled yet: draw it again before it is read back.
        window->raise();
        window->repaint();
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QThread::msleep(20);
        }
        const QStringList args = {"-window", QString::number(window->winId()), path};
        if (QProcess::execute(importTool, args) == 0) {
            gSaved.insert(name);
            std::printf("%s\n", qPrintable(path));
            return;
        }
    }
    if (!window->grab().save(path)) {
        Fail("cannot write " + path);
        return;
    }
    gSaved.insert(name);
    std::printf("%s\n", qPrintable(path));
}

// The PIM side: new titles and texts for the first two demo notes, stored
// through the model so that their change times move on.
void ChangePIMNotes(const QString& dbPath) {
    TDatabase db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.TDB::Open(dbPath);
    TNoteList notes(&db);
    notes.LoadAccount(1);
    notes.LoadTabs(false);
    int changed = 0;
    for (int i = 0; i < notes.Count(); ++i) {
        TNote* note = notes.Get(i);
        if (note->Title() == "Welcome") {
            note->SetTitle("Welcome (edited here)");
        } else if (note->Title() == "Shopping list") {
            note->Tabs().Get(0)->SetText("Bread\nMilk\nCoffee beans\nApples\nTea");
        } else {
            continue;
        }
        ++changed;
    }
    if (changed != 2) throw EOrvaError("the demo database does not hold the demo notes");
    notes.Store(false);
    db.Close();
}

// FILETIME (100 ns since 1601-01-01 UTC) of now plus some seconds.
std::int64_t FileTimeFromNow(int seconds) {
    constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;
    return (QDateTime::currentMSecsSinceEpoch() + seconds * 1000LL) * 10000 + kUnixEpochAsFileTime;
}

// The Outlook side: the same two notes changed in the personal folders
// file, with a modification time clearly after the last run's.
void ChangeOutlookNotes(const QString& pstPath) {
    using namespace pst;
    auto store = TPstStore::OpenForWrite(pstPath.toStdString());
    const auto notesFolder = store->DefaultFolder(dfNotes);
    if (!notesFolder) throw EOrvaError("the demo .pst has no Notes folder");
    constexpr std::uint16_t kSubject = 0x0037, kBody = 0x1000, kLastModified = 0x3008;
    int changed = 0;
    for (TNid msg : store->Messages(*notesFolder)) {
        const TPropMap props = store->GetProps(msg);
        auto subject = props.find(kSubject);
        if (subject == props.end()) continue;
        const std::string title = subject->second.AsUtf8();
        std::string newTitle, text;
        if (title == "Welcome") {
            newTitle = "Welcome (edited in Outlook)";
            text = "This note came from the PIM database.\r\nOutlook changed it too.";
        } else if (title == "Shopping list") {
            newTitle = title;
            text = "Bread\r\nMilk\r\nCoffee beans\r\nApples\r\nOranges";
        } else {
            continue;
        }
        TPropMap edit;
        edit[kSubject] = PropText(newTitle);
        edit[kBody] = PropText(newTitle + "\r\n" + text);
        edit[kLastModified] = PropInt64(FileTimeFromNow(20), ptSysTime);
        store->SetProps(msg, edit);
        ++changed;
    }
    if (changed != 2) throw EOrvaError("the demo .pst does not hold the demo notes");
    store->SaveChanges();
}

// After the run: the PIM database follows the choices made in the change
// list (the Welcome note from Outlook, the shopping list kept as here).
void CheckPIMNotes(const QString& dbPath) {
    TDatabase db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.TDB::Open(dbPath);
    TNoteList notes(&db);
    notes.LoadAccount(1);
    notes.LoadTabs(false);
    bool welcome = false, shopping = false;
    for (int i = 0; i < notes.Count(); ++i) {
        TNote* note = notes.Get(i);
        if (note->Title() == "Welcome (edited in Outlook)") welcome = true;
        if (note->Title() == "Shopping list" && note->Tabs().Count() > 0 &&
            note->Tabs().Get(0)->Text().endsWith("Tea"))
            shopping = true;
    }
    db.Close();
    if (!welcome) Fail("the Welcome note did not come over from Outlook");
    if (!shopping) Fail("the shopping list did not keep the PIM version");
}

TThreadsStatForm* ProgressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TThreadsStatForm*>(w); form && form->isVisible()) return form;
    return nullptr;
}

// Each modal window of the run and of the options as it shows.
void DialogShown(QDialog* dialog) {
    if (dynamic_cast<TThreadsStatForm*>(dialog)) {
        // Left running: it is saved once the run waits at the change list.
    } else if (auto* list = dynamic_cast<TSynchrForm*>(dialog)) {
        // The worker waits here with its status at the conflicts; the
        // progress window's next poll would show it, so poll now.
        if (TThreadsStatForm* progress = ProgressWindow()) {
            progress->Timer1Timer();
            // The list is centred over the progress window; out of its way
            // while that is taken (no window manager stacks them here).
            const QPoint place = list->pos();
            list->move(0, 0);
            Save(progress, "progress-window");
            list->move(place);
        } else {
            Fail("no progress window behind the change list");
        }
        if (list->SyncItemsLV->topLevelItemCount() < 1) Fail("the change list is empty");
        // Both rows propose the newer Outlook version; the user turns the
        // first row's arrow on to "PIM database -> Outlook" (past "skip").
        if (QTreeWidgetItem* row = list->SyncItemsLV->topLevelItem(0)) {
            list->SyncItemsLV->setCurrentItem(row);
            list->SyncItemsLVClick(row, TSynchrForm::kArrowCol);
            list->SyncItemsLVClick(row, TSynchrForm::kArrowCol);
            if (list->RowDirection(0) != sdToOutlook) Fail("the arrow did not turn to Outlook");
        }
        Save(list, "change-list");
        list->OKBtn->click();
    } else if (auto* options = dynamic_cast<TOptionsDialog*>(dialog)) {
        Save(options, "options-dialog");
        options->CancelBtn->click();
    } else if (auto* box = dynamic_cast<QMessageBox*>(dialog)) {
        // The end of the run (or an error, which fails the tour).
        if (box->icon() == QMessageBox::Critical) Fail("message: " + box->text());
        Save(box, "end-message");
        box->accept();
    } else {
        Save(dialog, "dialog-" + QString::number(gSaved.size()));
        dialog->reject();
    }
}
}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: orva-screenshot-tour DEMO_FOLDER OUT_FOLDER\n");
        return 2;
    }
    const QString demo = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    gOutDir = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    QDir().mkpath(gOutDir);
    const QString dbPath = demo + "/demo.orva";
    const QString pstPath = demo + "/demo.pst";

    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setApplicationDisplayName(kAppName);
    SetMainThread();
    LoadParams();
    if (!LoadLanguages()) {
        std::fprintf(stderr, "orva-screenshot-tour: %s\n", kNoLanguageMessage);
        return 1;
    }
    try {
        // The change times of the PIM side must be later than the last run's
        // records, which were written in the same second as the demo run.
        QThread::msleep(1100);
        ChangePIMNotes(dbPath);
        ChangeOutlookNotes(pstPath);
    } catch (const EOrvaError& e) {
        std::fprintf(stderr, "orva-screenshot-tour: %s\n", qPrintable(e.Message()));
        return 1;
    }

    // The settings a user would have after choosing the demo files.
    Params.DBType = 0;
    Params.LocDBFile = dbPath;
    Params.Files = {dbPath};
    Params.OutlSyncFiles = {pstPath};
    Params.OutlFileName = pstPath;
    Params.ConflictReplace = false;  // conflicts go to the change list
    Params.SyncMode = 0;

    TGuiPrompts prompts;
    SetUserPrompts(&prompts);
    InstallStatusWindow();
    ApplySystemColors();
    SetOutlookDirectory(OutlookThroughMAPI());
    SetSynchrRunFactory([](TDatabase& db) { return MakeSynchrRun(db); });
    SetDialogShownHook(DialogShown);
    int result = 0;
    {
        TMainForm form;
        TOptionsDialog options(&form);
        form.setFixedSize(form.sizeHint());
        CenterOver(&form, nullptr);
        form.show();
        form.LocalRB->click();
        form.LocFileCB->setEditText(dbPath);
        form.OutlPSTRB->click();
        form.OutlFileCB->setEditText(pstPath);
        Save(&form, "main-window");

        result = form.SyncBtnClick(0);
        if (result != rrFinished) Fail(QString("the run ended with result %1").arg(result));
        form.ToolsOptMIClick();
        form.close();
    }
    SetDialogShownHook({});
    RemoveStatusWindow();
    SetUserPrompts(nullptr);
    ReleaseAllStatuses();

    try {
        CheckPIMNotes(dbPath);
    } catch (const EOrvaError& e) {
        Fail(e.Message());
    }
    for (const char* name : {"main-window", "progress-window", "change-list", "options-dialog"})
        if (!gSaved.count(name)) Fail(QString("no screenshot of %1").arg(name));
    return gFailure.isEmpty() ? 0 : 1;
}

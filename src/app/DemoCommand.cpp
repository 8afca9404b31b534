// The "demo" command: a PIM database with some notes and a new personal
// folders file in one folder, made on first use, and a two-way run between
// them. Run again, it finds nothing to do unless one side was changed.
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

#include "CliOptions.h"
#include "Database.h"
#include "Note.h"
#include "Params.h"
#include "SynchrThread.h"
#include "schema/Schema.h"

namespace {
struct TDemoNote {
    const char* Title;
    const char* Text;
};
const TDemoNote kDemoNotes[] = {
    {"Welcome",
     "This note came from the PIM database.\nChange it in Outlook or here, then run the demo "
     "again."},
    {"Shopping list", "Bread\nMilk\nCoffee beans\nApples"},
    {"Meeting ideas", "Agenda first, then decisions.\nKeep it under thirty minutes."},
    {"Books to read", "A history of timekeeping\nThe art of the small program"},
    {"Wi-Fi at the cabin", "Network: Lakeside\nAsk the neighbours for the password."},
};

void SeedNotes(const QString& path) {
    TDatabase db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.TDB::Open(path);
    TNoteList notes(&db);
    for (const TDemoNote& n : kDemoNotes) {
        TNote* note = notes.AddNew();
        note->SetTitle(QString::fromUtf8(n.Title));
        note->Tabs().AddNew()->SetText(QString::fromUtf8(n.Text));
    }
    notes.Store(false);
    db.Close();
}

}  // namespace

int DemoCommand(const TOptions& o) {
    if (o.Positional.size() > 1) {
        std::fprintf(stderr, "orva-outlook-sync: demo takes at most one FOLDER\n");
        return 2;
    }
    QString folder = o.Positional.isEmpty() ? QDir::homePath() + "/orva-demo" : o.Positional[0];
    folder = QFileInfo(folder).absoluteFilePath();
    QDir().mkpath(folder);
    const QString dbPath = folder + "/demo.orva";
    const QString pstPath = folder + "/demo.pst";
    if (!QFileInfo::exists(dbPath)) {
        std::printf("Making the PIM database %s with %zu notes\n", qPrintable(dbPath),
                    std::size(kDemoNotes));
        CreateDatabase(dbPath);
        SeedNotes(dbPath);
    }
    if (!QFileInfo::exists(pstPath)) {
        std::printf("Making the personal folders file %s\n", qPrintable(pstPath));
        CreatePstFile(pstPath);
    }

    TDatabase db;
    QString name = dbPath;
    if (!db.Open(name)) return 1;
    TSyncSettings settings;
    settings.OutlFileName = pstPath;
    settings.SyncItems = kSyncContacts | kSyncNotes | kSyncAppointments | kSyncToDos;
    settings.Options.SyncMode = smTwoWay;
    settings.Options.DeleteItems = true;
    settings.Options.ConflictReplace = true;  // the newer side wins in the demo
    TSynchrThread run(db, settings);
    run.Start();
    run.WaitFor();
    QString error = run.TakeError();
    db.Close();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Two-way run between %s and %s:\n", qPrintable(dbPath), qPrintable(pstPath));
    PrintSyncSummary(run.Summary());
    return 0;
}

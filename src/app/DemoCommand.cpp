// The "demo" command: a PIM database with some contacts and notes and a new
// personal folders file in one folder, made on first use, and a two-way run
// between them. Run again, it finds nothing to do unless one side was
// changed.
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <cstdio>

#include "CliOptions.h"
#include "Contact.h"
#include "Database.h"
#include "DateTime.h"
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

// Contact field ids besides the named ones of ContactField.h.
constexpr int32_t kMobile = 3, kEmail = 5, kCity = 7, kJobTitle = 22, kBusinessPhone = 24;

// A small JPEG portrait: a coloured square with a face-like circle.
QByteArray DemoPhoto() {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(QColor(70, 130, 180));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(250, 220, 180));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPoint(48, 40), 22, 26);
    painter.drawEllipse(QPoint(48, 100), 38, 30);
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return data;
}

void SeedContacts(TDB& db) {
    TContactList contacts(&db);
    TContact* ada = contacts.AddNew();
    ada->SetFieldByID(kFirstNameField, "Ada");
    ada->SetFieldByID(kLastNameField, "Lindqvist");
    ada->SetFieldByID(kCompanyField, "Lakeside Builders");
    ada->SetFieldByID(kJobTitle, "Site manager");
    ada->SetFieldByID(kBusinessPhone, "+46 8 555 0101");
    ada->SetFieldByID(kEmail, "ada@lakeside.example");
    TContact* bruno = contacts.AddNew();
    bruno->SetFieldByID(kFirstNameField, "Bruno");
    bruno->SetFieldByID(kLastNameField, "Moretti");
    bruno->SetFieldByID(kMobile, "+39 333 555 0123");
    bruno->SetFieldByID(kCity, "Bologna");
    bruno->SetFieldByID(kBirthdayField, DateText(EncodeDate(1984, 5, 17)));
    TContact* chloe = contacts.AddNew();
    chloe->SetFieldByID(kFirstNameField, "Chloé");
    chloe->SetFieldByID(kLastNameField, "Dubois");
    chloe->SetFieldByID(kEmail, "chloe.dubois@example.org");
    chloe->SetPicture(DemoPhoto());
    contacts.Store(false);
    TContactList groups(&db, true);
    groups.LoadAccount(1);
    groups.SetGroupNames(ada->idItem(), QStringList{"Work"});
    groups.Store(false);
}

void SeedDatabase(const QString& path) {
    TDatabase db;
    db.DBParams() = QStringList{"User_Name=SYSDBA", "Password=" + kLocalPassword};
    db.TDB::Open(path);
    SeedContacts(db);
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
        std::printf("Making the PIM database %s with 3 contacts and %zu notes\n",
                    qPrintable(dbPath), std::size(kDemoNotes));
        CreateDatabase(dbPath);
        SeedDatabase(dbPath);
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
    // The kinds the program synchronises today.
    settings.SyncItems = kSyncContacts | kSyncNotes;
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

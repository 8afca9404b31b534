// The "demo" command: a PIM database with some contacts, notes and
// appointments and a new personal folders file in one folder, made on first
// use, and a two-way run between them. Run again, it finds nothing to do
// unless one side was changed.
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
#include "Task.h"
#include "ToDo.h"
#include "schema/Schema.h"

namespace {
// The last Friday of the month of `day`, or of the next month when it has
// passed.
TDateTime LastFriday(TDateTime day) {
    int year, month, d;
    DecodeDate(day, year, month, d);
    TDateTime friday = TRepeatInfo::NthWeekDay(year, month, 5, 5);
    if (friday < day) {
        if (++month > 12) {
            month = 1;
            ++year;
        }
        friday = TRepeatInfo::NthWeekDay(year, month, 5, 5);
    }
    return friday;
}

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

// The demo's appointments, from the week after the day the database is made:
// an all-day event, one with a reminder, a weekly series and a monthly one on
// the last Friday.
void SeedAppointments(TDB& db) {
    // Next week's Monday (DayOfWeek: 1 Sunday ... 7 Saturday).
    const TDateTime monday = Today() + 7 - (DayOfWeek(Today()) + 5) % 7;
    TTaskList tasks(&db);
    TTask* picnic = tasks.AddNew();
    picnic->SetTitle("Company picnic");
    picnic->SetLocation("Lakeside park");
    picnic->SetStartTime(monday + 5);
    picnic->SetAllDay(true);
    TTask* dentist = tasks.AddNew();
    dentist->SetTitle("Dentist");
    dentist->SetStartTime(monday + 2 + EncodeTime(10, 0, 0, 0));
    dentist->SetEndTime(monday + 2 + EncodeTime(10, 45, 0, 0));
    dentist->Reminder().SetTime(dentist->StartTime() - EncodeTime(0, 15, 0, 0));
    TTask* standUp = tasks.AddNew();
    standUp->SetTitle("Team meeting");
    standUp->SetText("Weekly round: what is done, what is next.");
    standUp->SetStartTime(monday + EncodeTime(9, 0, 0, 0));
    standUp->SetEndTime(monday + EncodeTime(9, 30, 0, 0));
    TTask* bookClub = tasks.AddNew();
    bookClub->SetTitle("Book club");
    bookClub->SetLocation("Café Central");
    bookClub->SetStartTime(LastFriday(monday) + EncodeTime(19, 0, 0, 0));
    bookClub->SetEndTime(LastFriday(monday) + EncodeTime(21, 0, 0, 0));
    tasks.Store(false, false);

    // The start first: a rule that gets its start later takes its day
    // fields from it.
    TTaskRepeatInfo& weekly = standUp->RepeatInfo();
    weekly.SetStartDate(standUp->StartTime());
    weekly.SetRepeatType(rtWeekly);
    weekly.SetWeekMask(1);  // Monday
    weekly.SetOccurCount(10);
    weekly.Store(false);
    TTaskRepeatInfo& monthly = bookClub->RepeatInfo();
    monthly.SetStartDate(bookClub->StartTime());
    monthly.SetRepeatType(rtMonthly2);
    monthly.SetWeekNumber(5);  // the last ...
    monthly.SetWeekDay(5);     // ... Friday
    monthly.SetOccurCount(12);
    monthly.Store(false);
    tasks.Store(false, false);
}

// The demo's to-dos: one completed, one with a reminder, one due today.
void SeedToDos(TDB& db) {
    TToDoList toDos(&db);
    TToDo* report = toDos.AddNew();
    report->SetTitle("Send the quarterly report");
    report->SetDueDate(Today() - 2);
    report->SetCompletion(100);
    TToDo* tyres = toDos.AddNew();
    tyres->SetTitle("Book the winter tyres");
    tyres->SetText("Garage opens at eight.");
    tyres->SetDueDate(Today() + 3);
    tyres->Reminder().SetTime(Today() + 2 + EncodeTime(9, 0, 0, 0));
    TToDo* plants = toDos.AddNew();
    plants->SetTitle("Water the plants");
    plants->SetDueDate(Today());
    toDos.Store(false, false);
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
    SeedAppointments(db);
    SeedToDos(db);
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
        std::printf(
            "Making the PIM database %s with 3 contacts, %zu notes, 4 appointments and 3 "
            "to-dos\n",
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
    // Every kind (the settings' default).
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

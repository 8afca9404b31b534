// The "sync" command: one synchronisation run on the terminal, with the
// settings of the settings file unless options say otherwise for this run.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "CliOptions.h"
#include "CliPrompts.h"
#include "Database.h"
#include "LngConst.h"
#include "Params.h"
#include "Status.h"
#include "SynchrThread.h"

namespace {
// Set by the SIGINT handler and read by the wait loop in SyncCommand; atomic because it is written
// from a signal handler.
std::atomic<bool> gInterrupted{false};

// Only raises the flag; the run itself is stopped from the polling loop, outside the handler.
void OnInterrupt(int) {
    gInterrupted = true;
}

QString KindName(TItemType kind) {
    switch (kind) {
        case itContact:
            return "Contacts";
        case itTask:
            return "Appointments";
        case itToDo:
            return "To-dos";
        case itNote:
            return "Notes";
        default:
            return "Items";
    }
}

const char kKindNames[] = "contacts, appointments, todos, notes";

// The bits of SyncItems for a comma-separated list; a list must name one.
bool ParseKinds(const QString& list, int& bits, QString& error) {
    // Entries are trimmed and compared in lower case, so "Contacts, NOTES" gives kSyncContacts |
    // kSyncNotes; empty entries are skipped, so ",," names nothing.
    bits = 0;
    for (const QString& k : list.split(',', Qt::SkipEmptyParts)) {
        QString kind = k.trimmed().toLower();
        if (kind == "contacts")
            bits |= kSyncContacts;
        else if (kind == "appointments")
            bits |= kSyncAppointments;
        else if (kind == "todos" || kind == "to-dos")
            bits |= kSyncToDos;
        else if (kind == "notes")
            bits |= kSyncNotes;
        else {
            // The message quotes the entry as typed, spaces included, and parsing stops at the
            // first unknown entry.
            error = QString("unknown kind '%1' (%2)").arg(k, kKindNames);
            return false;
        }
    }
    // A list of only commas leaves bits at 0 and is refused just like an unknown name.
    if (bits == 0) error = QString("--kinds names no kind (%1)").arg(kKindNames);
    return bits != 0;
}

}  // namespace

void PrintSyncSummary(const TSyncSummary& summary) {
    for (const TKindSummary& k : summary.Kinds) {
        // A kind that was not synchronised prints its notice instead of counts and is named again
        // in the closing line.
        if (!k.Synchronised) {
            std::printf("%s: %s\n", qPrintable(KindName(k.Kind)), qPrintable(k.Notice));
            continue;
        }
        const TKindCounts& c = k.Counts;
        if (c.Total() == 0) {
            std::printf("%s: nothing to do\n", qPrintable(KindName(k.Kind)));
            continue;
        }
        std::printf(
            "%s: PIM database %d created, %d changed, %d deleted; Outlook %d created, %d changed, "
            "%d deleted; %d linked; %d conflicts\n",
            qPrintable(KindName(k.Kind)), c.CreatedInPIM, c.ChangedInPIM, c.DeletedInPIM,
            c.CreatedInOutlook, c.ChangedInOutlook, c.DeletedInOutlook, c.Linked, c.Conflicts);
    }
    if (summary.ChangeListShown && !summary.ChangeListConfirmed)
        std::printf("Items changed on both sides were left undecided; they come back next run.\n");
    if (summary.Cancelled) std::printf("%s\n", qPrintable(GetText(6307)));
    QStringList notDone;
    for (const TKindSummary& k : summary.Kinds)
        if (!k.Synchronised) notDone << KindName(k.Kind);
    if (!summary.Cancelled && !notDone.isEmpty())
        std::printf("Not synchronised: %s.\n", qPrintable(notDone.join(", ")));
}

// Answers 0 when opened, 2 when no name is known and 1 when opening failed; name receives the
// database used. Without --database, a DBType other than 1 takes the local file of the settings,
// while 1 joins server and net file, so "host" and "/data/pim.orva" give "host:/data/pim.orva",
// with the remembered password only when NetRememb is set.
int OpenDatabaseFromOptions(const TOptions& o, TDatabase& db, QString& name) {
    name = Value(o, "--database");
    if (name.isEmpty()) {
        // The database of the settings, as the main window would open it.
        if (Params.DBType != 1) {
            name = Params.LocDBFile;
        } else if (!Params.Server.isEmpty() && !Params.NetFile.isEmpty()) {
            name = Params.Server + ':' + Params.NetFile;
            Params.ServerLogin = Params.NetLogin;
            Params.ServerPassword = Params.NetRememb ? Params.NetPass : QString();
        }
    }
    if (name.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: no database given (--database NAME)\n");
        return 2;
    }
    // --user replaces the login and clears the password, so a remembered password is not sent with
    // another user name; without --user, a server name falls back on the remembered net login.
    if (!Value(o, "--user").isEmpty()) {
        Params.ServerLogin = Value(o, "--user").toUpper();
        Params.ServerPassword.clear();
    } else if (Params.ServerLogin.isEmpty() && HasServerPart(name)) {
        Params.ServerLogin = Params.NetLogin;
    }
    // Read after the login is settled, so a password from the file survives the clear above.
    if (!Value(o, "--password-file").isEmpty())
        Params.ServerPassword = ReadPasswordFile(Value(o, "--password-file"));
    QString failure;
    // Open can fail by answering false or by throwing; only a thrown error adds a reason to the
    // message, after ": ".
    try {
        if (db.Open(name)) return 0;
    } catch (const EOrvaError& e) {
        failure = ": " + e.Message();
    }
    std::fprintf(stderr, "orva-outlook-sync: the database %s was not opened%s\n", qPrintable(name),
                 qPrintable(failure));
    return 1;
}

// Every argument check below returns 2 before the database is opened, so a wrong call touches
// neither side.
int SyncCommand(const TOptions& o) {
    if (!o.Positional.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: sync takes options only (try --help)\n");
        return 2;
    }
    // Options change only this copy of the stored settings; with none, the run uses the settings
    // as they are.
    TSyncSettings settings = TSyncSettings::FromParams();
    if (!Value(o, "--pst").isEmpty() && !Value(o, "--store").isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: choose one of --pst FILE and --store NAME\n");
        return 2;
    }
    // --profile alone is refused; with --store but no --profile, the profile of the settings is
    // kept.
    if (!Value(o, "--profile").isEmpty() && Value(o, "--store").isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: --profile NAME goes with --store NAME\n");
        return 2;
    }
    // --pst names a file whatever it looks like, --store a store of a profile.
    if (!Value(o, "--pst").isEmpty()) {
        settings.OutlFileName = Value(o, "--pst");
        settings.OutlIsFile = true;
    } else if (!Value(o, "--store").isEmpty()) {
        settings.OutlFileName = Value(o, "--store");
        settings.OutlIsFile = false;
        if (!Value(o, "--profile").isEmpty()) settings.OutlProfileName = Value(o, "--profile");
    }
    if (settings.OutlFileName.isEmpty()) {
        std::fprintf(stderr,
                     "orva-outlook-sync: no Outlook side given (--pst FILE or --store NAME)\n");
        return 2;
    }
    // Flags are stored as "1", so a non-empty value means given; more than one mode is refused,
    // and none means two-way.
    int modes = int(!Value(o, "--two-way").isEmpty()) + int(!Value(o, "--to-outlook").isEmpty()) +
                int(!Value(o, "--from-outlook").isEmpty());
    if (modes > 1) {
        std::fprintf(stderr,
                     "orva-outlook-sync: choose one of --two-way, --to-outlook, --from-outlook\n");
        return 2;
    }
    settings.Options.SyncMode = !Value(o, "--to-outlook").isEmpty()     ? smToOutlook
                                : !Value(o, "--from-outlook").isEmpty() ? smToPIM
                                                                        : smTwoWay;
    if (!Value(o, "--kinds").isEmpty()) {
        QString error;
        if (!ParseKinds(Value(o, "--kinds"), settings.SyncItems, error)) {
            std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (!Value(o, "--no-delete").isEmpty()) settings.Options.DeleteItems = false;
    const QString conflicts = Value(o, "--conflicts").isEmpty() ? "list" : Value(o, "--conflicts");
    // Checked before the database opens; the chosen value is captured by the change-list callback
    // below.
    if (!QStringList{"list", "pim", "outlook", "newer"}.contains(conflicts)) {
        std::fprintf(stderr, "orva-outlook-sync: --conflicts takes list, pim, outlook or newer\n");
        return 2;
    }

    TDatabase db;
    QString name;
    if (const int status = OpenDatabaseFromOptions(o, db, name)) return status;

    TSynchrThread run(db, settings);
    // Called with the rows changed on both sides. In list mode each row is printed on one line and
    // false is answered, leaving them undecided; otherwise every row gets a direction and true is
    // answered. With newer, a later LastChanged2 sends the row sidToPIM, while a tie or an earlier
    // one sends it sidToOutlook.
    run.OnSynchrItems = [conflicts](TSyncChangeList& rows, const QString&, const QString&) {
        if (conflicts == "list") {
            for (const auto& row : rows)
                std::printf("Changed on both sides: %s\n",
                            qPrintable(row->ShortText().replace('\n', ' ')));
            return false;
        }
        for (auto& row : rows) {
            if (conflicts == "pim")
                row->Direction = sidToOutlook;
            else if (conflicts == "outlook")
                row->Direction = sidToPIM;
            else
                row->Direction = row->LastChanged2 > row->LastChanged() ? sidToPIM : sidToOutlook;
        }
        return true;
    };

    // The flag is cleared before the handler goes in, and the old handler is kept to be put back
    // after the run.
    gInterrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    // With stderr on a terminal one line is rewritten in place; otherwise each new non-empty
    // status text gets its own line, so a log holds no repeats.
    const bool terminal = isatty(STDERR_FILENO);
    QString lastText;
    run.Start();
    // The progress line is renewed five times a second; the end of the run
    // wakes the wait at once.
    while (!run.WaitFinished(std::chrono::milliseconds(200))) {
        // Ctrl+C asks the run to terminate and clears the flag, so a later press asks again; the
        // loop keeps waiting until the worker actually ends.
        if (gInterrupted) {
            run.Terminate();
            gInterrupted = false;
        }
        QString text = run.StatusText();
        int percent = 0;
        // Progress is a fraction, negative when unknown: 0.456 shows as 45%, and -1 as 0%.
        if (TStatus* s = run.Status()) percent = s->Progress() < 0 ? 0 : int(s->Progress() * 100);
        if (terminal) {
            // The carriage return goes to the line start and ESC [K erases the rest, so the same
            // line is rewritten each time.
            std::fprintf(stderr, "\r\033[K%3d%%  %s", percent, qPrintable(text));
        } else if (text != lastText && !text.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
        lastText = text;
    }
    run.WaitFor();
    std::signal(SIGINT, previous);
    if (terminal) std::fprintf(stderr, "\r\033[K");

    // The error is taken before the database closes; any error means status 1 and no summary.
    QString error = run.TakeError();
    db.Close();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(error));
        return 1;
    }
    PrintSyncSummary(run.Summary());
    // Exit 3 for a cancelled run, 4 when some kind asked for was not synchronised, 0 otherwise.
    if (run.Summary().Cancelled) return 3;
    // Done, but not all that was asked for: a script must not take it for
    // a complete run.
    return NotDoneLines(run.Summary()).isEmpty() ? 0 : 4;
}

// Program start of Orva-Outlook Sync: settings, language texts, then the
// command the user asked for; the settings are written back at the end.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>

#include "CliOptions.h"
#include "CliPrompts.h"
#include "Database.h"
#include "GuiPrompts.h"
#include "LangUi.h"
#include "LngConst.h"
#include "MAPISession.h"
#include "MainForm.h"
#include "MessageBox.h"
#include "MsgStore.h"
#include "OptionsDlg.h"
#include "Params.h"
#include "Status.h"
#include "StatusForm.h"
#include "SyncForms.h"
#include "SynchrRunAdapter.h"
#include "TagText.h"
#include "schema/Schema.h"

namespace {
// The settings file name is filled in from SettingsFileName, so the text shows where this
// installation keeps its settings.
void PrintUsage() {
    std::printf(
        "%s %s - keeps a PIM database and Outlook data in step\n"
        "\n"
        "Usage: orva-outlook-sync                 (starts the program's window)\n"
        "       orva-outlook-sync [--help | --version]\n"
        "       orva-outlook-sync create-database PATH\n"
        "       orva-outlook-sync backup DATABASE [FILE] [--user NAME] [--password-file FILE]\n"
        "       orva-outlook-sync restore BACKUP DATABASE [--replace] [--user NAME]\n"
        "                         [--password-file FILE]\n"
        "       orva-outlook-sync validate DATABASE [--user NAME] [--password-file FILE]\n"
        "       orva-outlook-sync create-pst FILE\n"
        "       orva-outlook-sync demo [FOLDER]\n"
        "       orva-outlook-sync list-profiles\n"
        "       orva-outlook-sync sync [--database NAME] [--pst FILE | --profile NAME\n"
        "                         --store NAME] [--two-way | --to-outlook | --from-outlook]\n"
        "                         [--kinds LIST] [--no-delete] [--conflicts HOW]\n"
        "       orva-outlook-sync check-database --database NAME [--user NAME]\n"
        "                         [--password-file FILE]\n"
        "\n"
        "Commands:\n"
        "  backup           back the database up in gbak's format, by default to\n"
        "                   NAME.backup_yyyymmdd_hhnn.orva beside it\n"
        "  restore          restore a backup as DATABASE; an existing file is kept\n"
        "                   unless --replace is given\n"
        "  validate         check every page and record; exit status 3 when damaged\n"
        "  create-database  make a new, empty PIM database file (.orva)\n"
        "  create-pst       make a new personal folders file (.pst) with the standard\n"
        "                   folders\n"
        "  demo             a demo PIM database and .pst in FOLDER (default ~/orva-demo),\n"
        "                   made on first use, and a two-way run between them\n"
        "  list-profiles    list the Outlook profiles, their stores and the personal\n"
        "                   folders files of the default profile\n"
        "  sync             synchronise the PIM database with Outlook; without options\n"
        "                   the database, store and choices of the settings are used\n"
        "  check-database   open a PIM database as a run would (login, version check,\n"
        "                   conversion of a 12.0 database by its administrator) and\n"
        "                   report the user's rights\n"
        "\n"
        "Options:\n"
        "  --database NAME       a local .orva file, or SERVER:PATH on a Firebird server\n"
        "  --user NAME           server user name (default: the remembered one)\n"
        "  --password-file FILE  read the server password from FILE (owner-only\n"
        "                        permissions); without it the password is asked for\n"
        "  --pst FILE            a personal folders file as the Outlook side (a name\n"
        "                        without a folder is one of the current folder)\n"
        "  --profile NAME, --store NAME   a store of an Outlook profile instead\n"
        "  --two-way             carry changes both ways (the default)\n"
        "  --to-outlook          make Outlook follow the PIM database\n"
        "  --from-outlook        make the PIM database follow Outlook\n"
        "  --kinds LIST          comma-separated: contacts,appointments,todos,notes\n"
        "  --no-delete           do not carry deletions over\n"
        "  --conflicts HOW       items changed on both sides: list (leave them undecided,\n"
        "                        the default), pim, outlook, or newer\n"
        "  --help                show this text and exit\n"
        "  --version             print the program version and exit\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong arguments, 3 run cancelled,\n"
        "             4 done, but some kinds asked for were not synchronised.\n"
        "Settings are kept in %s\n",
        qPrintable(kAppName), qPrintable(kProgramVersion), qPrintable(SettingsFileName()));
}

// The options that need a value; kFlagOptions take none. Together they are every option, and all
// of them are accepted by sync.
const QStringList kValueOptions = {"--database", "--user",  "--password-file", "--pst",
                                   "--profile",  "--store", "--kinds",         "--conflicts"};
const QStringList kFlagOptions = {"--replace", "--two-way", "--to-outlook", "--from-outlook",
                                  "--no-delete"};

// "--name value" and "--name=value"; the known flags take no value. A value
// is never empty and never the next option.
bool ParseOptions(const QStringList& args, TOptions& opts, QString& error) {
    // The first word not starting with "--" is the command and later ones are positional, so
    // options may come before the command. "--user=sysdba" and "--user sysdba" both store
    // "sysdba"; "--user --pst x" fails because a value may not start with "--"; "--replace=yes"
    // fails because flags take no value. A repeated option keeps its last value.
    for (int i = 0; i < args.size(); ++i) {
        QString a = args[i];
        if (a.startsWith("--")) {
            QString name = a.section('=', 0, 0), value;
            if (kFlagOptions.contains(name)) {
                if (name != a) {
                    error = QString("option %1 takes no value").arg(name);
                    return false;
                }
                opts.Values[a] = "1";
                continue;
            }
            if (!kValueOptions.contains(name)) {
                error = QString("unknown option '%1' (try --help)").arg(a);
                return false;
            }
            // section('=', 1) keeps everything after the first '=', so "--pst=a=b.pst" gives
            // "a=b.pst"; "--user=" gives an empty value and is refused below.
            if (a.contains('='))
                value = a.section('=', 1);
            else if (i + 1 < args.size() && !args[i + 1].startsWith("--"))
                value = args[++i];
            if (value.isEmpty()) {
                error = QString("option %1 needs a value").arg(name);
                return false;
            }
            opts.Values[name] = value;
        } else if (opts.Command.isEmpty()) {
            opts.Command = a;
        } else {
            opts.Positional << a;
        }
    }
    return true;
}

// The first option given that a command does not take; empty when none.
QString OptionNotTaken(const TOptions& o, const QStringList& taken) {
    // Goes through Values in its own iteration order and answers the first name the command does
    // not list.
    for (const auto& [name, value] : o.Values)
        if (!taken.contains(name)) return name;
    return {};
}

int CreateDatabaseCommand(const TOptions& o) {
    if (o.Positional.size() != 1) {
        std::fprintf(stderr, "orva-outlook-sync: create-database needs one PATH\n");
        return 2;
    }
    QString path = o.Positional[0];
    // A local path is refused when it exists and is made absolute; a name with a server part is
    // passed on as given.
    if (!HasServerPart(path)) {
        if (QFileInfo::exists(path)) {
            std::fprintf(stderr, "orva-outlook-sync: %s already exists; nothing was changed\n",
                         qPrintable(path));
            return 1;
        }
        path = QFileInfo(path).absoluteFilePath();
    }
    CreateDatabase(path);
    std::printf("Created the PIM database %s (version 12.1)\n", qPrintable(path));
    return 0;
}

int CheckDatabase(const TOptions& o) {
    if (Value(o, "--database").isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: check-database needs --database NAME\n");
        return 2;
    }
    TDatabase db;
    QString name;
    if (const int status = OpenDatabaseFromOptions(o, db, name)) return status;
    // DBVersion keeps the major number above the low four bits and the minor in them: 193 gives
    // 193 >> 4 = 12 and 193 & 15 = 1, printed as 12.1.
    int version = db.ReadFieldAsInteger("select DBVersion from DBParams");
    std::printf("Database: %s\n", qPrintable(name));
    std::printf("Version: %d.%d\n", version >> 4, version & 15);
    std::printf("User: %s (id %d)\n", qPrintable(db.LoginName()), db.UserID());
    std::printf("Full access: %s\n", UserRights.FullAccess ? "yes" : "no");
    std::printf("Write access mask: %lld\n", static_cast<long long>(UserRights.WriteAccessMask));
    db.Close();
    return 0;
}

// Opens MAPI for the listing and stops it explicitly at the end; a default index of -1 marks no
// entry as default.
int ListProfilesCommand(const TOptions& o) {
    if (!o.Positional.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: list-profiles takes no arguments\n");
        return 2;
    }
    TMAPIScope mapi;
    QStringList profiles;
    int defaultProfile = -1;
    ListProfiles(profiles, defaultProfile);
    bool listed = false;
    for (int i = 0; i < profiles.size(); ++i) {
        // The temporary profile is skipped, so a listing with only that profile counts as empty.
        if (profiles[i] == kTempProfileName) continue;  // our own, for this run only
        listed = true;
        std::printf("Profile: %s%s\n", qPrintable(profiles[i]),
                    i == defaultProfile ? " (default)" : "");
        QStringList stores;
        int defaultStore = -1;
        ListStores(profiles[i], stores, defaultStore);
        for (int j = 0; j < stores.size(); ++j)
            std::printf("  Store: %s%s\n", qPrintable(stores[j]),
                        j == defaultStore ? " (default)" : "");
    }
    QStringList files;
    int defaultFile = -1;
    ListPersonalFolders(files, defaultFile, false);
    for (const QString& f : files) std::printf("Personal folders file: %s\n", qPrintable(f));
    // The notice appears only when neither a profile nor a personal folders file was listed.
    if (!listed && files.isEmpty())
        std::printf("No Outlook profiles and no personal folders files were found.\n");
    mapi.Stop();
    return 0;
}

int CreatePstCommand(const TOptions& o) {
    if (o.Positional.size() != 1) {
        std::fprintf(stderr, "orva-outlook-sync: create-pst needs one FILE\n");
        return 2;
    }
    // The path is made absolute before the existence check and the creation, so both refer to the
    // same file.
    QString path = QFileInfo(o.Positional[0]).absoluteFilePath();
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "orva-outlook-sync: %s already exists; nothing was changed\n",
                     qPrintable(path));
        return 1;
    }
    CreatePstFile(path);
    std::printf("Created the personal folders file %s\n", qPrintable(path));
    return 0;
}

// Writes the settings file at the end; false (said on stderr) when it failed.
bool SaveSettings() {
    // SaveParams fills error when it fails; the message goes to stderr and the caller decides the
    // exit status.
    QString error;
    if (SaveParams({}, &error)) return true;
    std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(error));
    return false;
}

bool HaveDisplay() {
    // Only the presence of these variables is checked, not whether a display can really be opened.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The windows: settings and languages are loaded, then the main window and
// the options dialog are created, then the message loop runs.
int RunWindows(int argc, char* argv[]) {
    // QApplication comes first, then the main thread is recorded and the settings are loaded
    // before the language texts. Prompts, status window, colours, Outlook directory and run
    // factory are all set before the main window is built, so its handlers find them.
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setApplicationDisplayName(kAppName);
    SetMainThread();
    LoadParams();
    if (!LoadLanguages()) {
        QMessageBox::critical(nullptr, "Error", kNoLanguageMessage);
        return 1;
    }
    TGuiPrompts prompts;
    SetUserPrompts(&prompts);
    InstallStatusWindow();
    ApplySystemColors();
    SetOutlookDirectory(OutlookThroughMAPI());
    SetSynchrRunFactory([](TDatabase& db) { return MakeSynchrRun(db); });
    int rc = 0;
    {
        TMainForm form;
        TOptionsDialog options(&form);
        // A fixed single border, centred on the screen.
        form.setFixedSize(form.sizeHint());
        CenterOver(&form, nullptr);
        form.show();
        rc = app.exec();
    }
    // Unlike the command path, a failed save here does not change the exit status; only the
    // message appears on stderr.
    RemoveStatusWindow();
    SetUserPrompts(nullptr);
    SaveSettings();
    ReleaseAllStatuses();
    return rc;
}
}  // namespace

int main(int argc, char* argv[]) {
    QStringList args;
    // Arguments are decoded with the local 8-bit encoding.
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // --version and --help are looked for anywhere before parsing, so "sync --bogus --help" still
    // prints the help and exits 0.
    if (args.contains("--version")) {
        std::printf("%s\n", qPrintable(kProgramVersion));
        return 0;
    }
    if (args.contains("--help") || args.contains("-h")) {
        PrintUsage();
        return 0;
    }
    TOptions opts;
    QString error;
    if (!ParseOptions(args, opts, error)) {
        std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(error));
        return 2;
    }

    // Without a command the window starts when a display is found; otherwise the usage is printed
    // and the exit status is still 0.
    if (opts.Command.isEmpty()) {
        if (HaveDisplay()) return RunWindows(argc, argv);
        PrintUsage();
        std::printf("\nNo display was found for the program's window; use a command above.\n");
        return 0;
    }

    // Commands run under QCoreApplication, with terminal prompts instead of dialogs.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kAppName);
    SetMainThread();
    LoadParams();
    if (!LoadLanguages()) {
        std::fprintf(stderr, "Error: %s\n", kNoLanguageMessage);
        return 1;
    }
    TCliPrompts prompts;
    SetUserPrompts(&prompts);

    // The table pairs each command with the options it accepts; an option outside that list stops
    // the command before it runs.
    struct TCommand {
        std::function<int(const TOptions&)> Run;
        QStringList Options;  // the options it takes
    };
    const std::map<QString, TCommand> commands = {
        {"check-database", {CheckDatabase, {"--database", "--user", "--password-file"}}},
        {"create-database", {CreateDatabaseCommand, {}}},
        {"list-profiles", {ListProfilesCommand, {}}},
        {"create-pst", {CreatePstCommand, {}}},
        {"demo", {DemoCommand, {}}},
        {"backup", {BackupCommand, {"--user", "--password-file"}}},
        {"restore", {RestoreCommand, {"--replace", "--user", "--password-file"}}},
        {"validate", {ValidateCommand, {"--user", "--password-file"}}},
        {"sync", {SyncCommand, kValueOptions + kFlagOptions}},
    };
    int rc = 0;
    const auto it = commands.find(opts.Command);
    // Checked only for known commands: "backup db --pst x.pst" parses, but then fails with "backup
    // does not take --pst" and status 2.
    const QString notTaken =
        it == commands.end() ? QString() : OptionNotTaken(opts, it->second.Options);
    if (it == commands.end()) {
        std::fprintf(stderr, "orva-outlook-sync: unknown command '%s' (try --help)\n",
                     qPrintable(opts.Command));
        rc = 2;
    } else if (!notTaken.isEmpty()) {
        std::fprintf(stderr, "orva-outlook-sync: %s does not take %s (try --help)\n",
                     qPrintable(opts.Command), qPrintable(notTaken));
        rc = 2;
    } else {
        // A thrown EOrvaError is reported by its Message and any other standard exception by
        // what(); both give status 1.
        try {
            rc = it->second.Run(opts);
        } catch (const EOrvaError& e) {
            std::fprintf(stderr, "orva-outlook-sync: %s\n", qPrintable(e.Message()));
            rc = 1;
        } catch (const std::exception& e) {
            // Not one of the program's own failures: still said, never a crash.
            std::fprintf(stderr, "orva-outlook-sync: %s\n", e.what());
            rc = 1;
        }
    }
    // The prompts are removed and the settings saved even after a failed command; a failed save
    // turns a status of 0 into 1 but leaves other statuses as they are.
    SetUserPrompts(nullptr);
    if (!SaveSettings() && rc == 0) rc = 1;
    return rc;
}

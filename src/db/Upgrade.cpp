// The schema version check and the conversion of a version-192 database.
// Older schemas are refused: their conversions are not part of this program.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <vector>

#include "Database.h"
#include "LngConst.h"
#include "Params.h"
#include "Prompts.h"
#include "Status.h"
#include "schema/Schema.h"

namespace {
// Splits a script into its statements, following "SET TERM" as the script
// runner does; the SET TERM lines themselves are dropped.
QStringList SplitScript(const QString& script) {
    QStringList out;
    QString term = ";", current;
    const QStringList lines = script.split('\n');
    for (QString line : lines) {
        line.remove('\r');
        QString trimmed = line.trimmed();
        static const QRegularExpression setTerm("^SET\\s+TERM\\s+(\\S+)",
                                                QRegularExpression::CaseInsensitiveOption);
        auto m = setTerm.match(trimmed);
        if (m.hasMatch() && current.trimmed().isEmpty()) {
            QString t = m.captured(1);
            if (t.endsWith(term) && t.size() > term.size()) t.chop(term.size());
            term = t;
            continue;
        }
        current += line + '\n';
        if (trimmed.endsWith(term)) {
            QString stmt = current.trimmed();
            stmt.chop(term.size());
            if (!stmt.trimmed().isEmpty()) out << stmt.trimmed();
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty()) out << current.trimmed();
    return out;
}

// The objects of the current schema that involve the note tab columns, made
// again as "create or alter" so that the views and their triggers see the
// column added by the conversion.
QString NoteTabObjectsScript() {
    static const QRegularExpression create("^CREATE\\s+(VIEW|TRIGGER)\\b",
                                           QRegularExpression::CaseInsensitiveOption);
    QString script = "SET TERM ^ ;\n";
    for (QString stmt : SplitScript(QString::fromUtf8(NewDBScript()))) {
        if (!stmt.contains("NOTETAB", Qt::CaseInsensitive)) continue;
        if (create.match(stmt).hasMatch()) {
            stmt.replace(0, 6, "CREATE OR ALTER");
            script += stmt + "^\n";
        } else if (stmt.startsWith("GRANT", Qt::CaseInsensitive)) {
            script += stmt + "^\n";
        }
    }
    script += "SET TERM ; ^\n";
    return script;
}

// A trigger's text for comparing: its blanks and line ends may differ.
QString Collapsed(const QString& text) {
    return text.simplified();
}

enum TCopyResult { crCopied, crCancelled, crFailed };

// Copies a local database file with progress in megabytes. The copy is
// created with no more than the file's own permissions and then given
// exactly those: a private database never has a readable copy, not even
// for a moment. A copy left unfinished is removed.
TCopyResult CopyWithProgress(const QString& from, const QString& to) {
    QFile in(from), out(to);
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly, in.permissions()) ||
        !out.setPermissions(in.permissions()))
        return crFailed;
    const qint64 total = in.size();
    const int totalMB = int((total + (1 << 20) - 1) >> 20);
    QByteArray buffer;
    qint64 copied = 0;
    TCopyResult result = crCopied;
    while (!(buffer = in.read(1 << 20)).isEmpty()) {
        if (out.write(buffer) != buffer.size()) {
            result = crFailed;
            break;
        }
        copied += buffer.size();
        SetProgress(int(copied >> 20), totalMB);
        if (StatusCancelled()) {
            result = crCancelled;
            break;
        }
    }
    if (result == crCopied && (in.error() != QFileDevice::NoError || !out.flush()))
        result = crFailed;
    out.close();
    if (result != crCopied) out.remove();
    return result;
}

// Step of bound 192 (12.0): the 12.1 script, the grants of every active
// ordinary user, and the settings table check.
void ConvertFrom192(TDatabase& db) {
    QString to121 =
        "ALTER TABLE NOTETABS ADD MARGINS BIGINT;\n"
        "COMMIT;\n" +
        NoteTabObjectsScript() +
        "COMMIT;\n"
        "update DBParams set DBVersion=193;\n";
    db.ExecSQLStrings(1, to121, false, true);

    struct TUserRow {
        QString Name;
        bool EditCategory, EditContField, EditNoteIcon;
    };
    std::vector<TUserRow> users;
    {
        TSQL* sql = db.ExecReadSQL(
            "select Name,EditCategory,EditContField,EditNoteIcon from Users where idUser<>1 and "
            "UserActive>0 /*$NoCr*/");
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next())
            users.push_back({sql->Field(0).AsString().trimmed(), sql->Field(1).AsInteger() == 1,
                             sql->Field(2).AsInteger() == 1, sql->Field(3).AsInteger() == 1});
    }
    for (const auto& u : users)
        db.Grant(u.Name, u.EditCategory, u.EditContField, u.EditNoteIcon, false);

    try {
        TSQL* check = db.ExecReadSQL("select idParent from Params2");
        check->Close();
    } catch (const EOrvaError&) {
        // The 12.0 settings table lacks its parent column: give it.
        db.ExecSQLStrings(1, "ALTER TABLE PARAMS2 ADD IDPARENT INTEGER DEFAULT 0;\n", false, true);
    }
}
}  // namespace

int RefreshTriggers(TDatabase& db) {
    // Each trigger of the schema: its name, its statement and its text as the
    // database keeps it (from the AS of the header on), read once.
    struct TTrigger {
        QString Name, Statement, Text;
    };
    static const std::vector<TTrigger> triggers = [] {
        static const QRegularExpression header("^CREATE\\s+TRIGGER\\s+(\\w+)\\b.*?\\bAS\\b",
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
        std::vector<TTrigger> out;
        for (const QString& stmt : SplitScript(QString::fromUtf8(NewDBScript()))) {
            const QRegularExpressionMatch m = header.match(stmt);
            if (m.hasMatch())
                out.push_back(
                    {m.captured(1).toUpper(), stmt, Collapsed(stmt.mid(m.capturedEnd() - 2))});
        }
        return out;
    }();
    std::map<QString, QString> stored;
    {
        TSQL* sql = db.ExecReadSQL(
            "select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE from RDB$TRIGGERS where "
            "coalesce(RDB$SYSTEM_FLAG,0)=0");
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next())
            stored[sql->Field(0).AsString().toUpper()] = Collapsed(sql->Field(1).AsString());
    }
    QString script;
    int count = 0;
    for (const TTrigger& trigger : triggers) {
        const auto old = stored.find(trigger.Name);
        if (old == stored.end() || old->second == trigger.Text) continue;
        script += "CREATE OR ALTER" + trigger.Statement.mid(6) + "^\n";
        ++count;
    }
    if (script.isEmpty()) return 0;
    try {
        db.ExecSQLStrings(1, "SET TERM ^ ;\n" + script + "SET TERM ; ^\nCOMMIT;\n", false, true);
    } catch (const EOrvaError&) {
        if (db.InTransaction(1)) db.RollbackTransaction(1);
    }
    return count;
}

bool CheckDBVersion(TDatabase& db, const QString& loginName, int& version) {
    (void)loginName;
    version = 0;
    {
        TSQL* sql = db.ExecReadSQL("select DBVersion,DBSubVersion from DBParams");
        TResultSetGuard rows(*sql);
        if (!sql->Eof()) version = sql->Field(0).AsInteger();
    }
    const int v = version;

    if (v > kDBVersion || (v < kDBVersion && db.UserID() != 1)) return false;
    if (db.UserID() != 1) return true;  // v is the current version
    // Only the step from 12.0 is part of this program; an older database is
    // refused before anything is written to it.
    if (v < kDBVersion - 1) return false;

    if (v < kDBVersion && !HasServerPart(db.DatabaseName())) {
        QString file = PathPartOf(db.DatabaseName());
        // A copy made in the same minute stays: it may be the only one of
        // the database as it was before a conversion that failed halfway.
        const QString name = ConvertBackupName(file, Now());
        QString backup = name;
        for (int n = 1; QFileInfo::exists(backup); ++n) backup = name + '.' + QString::number(n);
        TCopyResult copied;
        {
            TStatusScope status(QString(), GetText(2601));
            db.CloseDataBase();
            copied = CopyWithProgress(file, backup);
            db.OpenDataBase();
        }
        // Never convert without the copy.
        if (copied == crFailed) throw EOrvaError(FormatText(GetText(2631), {backup}));
        if (copied == crCancelled) return false;
    }

    // Databases of 5.8 to 6.5 may still carry obsolete message columns; the
    // probe only matters for those versions.
    try {
        TSQL* probe = db.ExecReadSQL("select idMessageStr from Messages");
        probe->Close();
    } catch (const EOrvaError&) {
    }

    if (v <= kDBVersion - 1) ConvertFrom192(db);
    RefreshTriggers(db);
    return true;
}

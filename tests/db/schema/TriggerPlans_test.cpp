// How the triggers reach the rows they change. Every item is kept with
// Status 0 unless it is in the trash, so the status indexes hardly narrow a
// search; once Firebird combines one with a key (the parent, the note of a
// tab) every insert or change walks the whole status index, and the cost of
// one item grows with the size of its table.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <map>

#include "DB.h"
#include "TestDatabase.h"

namespace {

// The column of each single-column index of the schema (index name -> column).
std::map<QString, QString> IndexColumns(TDB& db) {
    std::map<QString, QString> columns;
    TSQL* sql = db.ExecReadSQL(
        "select trim(I.RDB$INDEX_NAME), trim(min(S.RDB$FIELD_NAME)) from RDB$INDICES I join "
        "RDB$INDEX_SEGMENTS S on S.RDB$INDEX_NAME=I.RDB$INDEX_NAME where "
        "coalesce(I.RDB$SYSTEM_FLAG,0)=0 group by 1 having count(*)=1");
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) columns[sql->Field(0).AsString()] = sql->Field(1).AsString();
    return columns;
}

struct TTriggerStatement {
    QString Trigger;
    QString Text;  // the statement with every value of the row or a variable as 0
};

// The update and delete statements of the triggers as they stand in the
// database, each made a statement of its own: what the engine plans for a
// key of the row (NEW.IDNOTE) it plans as well for a constant.
std::vector<TTriggerStatement> TriggerStatements(TDB& db) {
    static const QRegularExpression statement("\\b(update\\s+\\w+\\s+set|delete\\s+from)\\b[^;]*;",
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression value("\\b(new|old)\\.\\w+|:\\w+",
                                          QRegularExpression::CaseInsensitiveOption);
    std::vector<TTriggerStatement> out;
    TSQL* sql = db.ExecReadSQL(
        "select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE from RDB$TRIGGERS where "
        "coalesce(RDB$SYSTEM_FLAG,0)=0 order by 1");
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        const QString source = sql->Field(1).AsString();
        for (const auto& m : statement.globalMatch(source)) {
            QString text = m.captured(0);
            text.chop(1);
            out.push_back({sql->Field(0).AsString(), text.replace(value, "0")});
        }
    }
    return out;
}

// Each status index that a plan combines with the index of a column the
// search names as equal to a value ("NOTES_IDX2+NOTES_IDX1" for a search of
// the children by idParent). The edit views' own condition (public rows or
// the user's own) may let the engine join the status and editor indexes:
// that is an either-or, not a key, and stays out.
QStringList StatusIndexesWithAKey(const QString& plan, const QString& text,
                                  const std::map<QString, QString>& columns) {
    static const QRegularExpression indexList("INDEX \\(([^()]*)\\)");
    auto column = [&](const QString& index) {
        auto it = columns.find(index);
        return it == columns.end() ? QString() : it->second;
    };
    QStringList found;
    for (const auto& m : indexList.globalMatch(plan)) {
        QStringList indexes = m.captured(1).split(',', Qt::SkipEmptyParts);
        for (QString& index : indexes) index = index.trimmed();
        for (const QString& status : indexes) {
            if (column(status) != "STATUS") continue;
            for (const QString& key : indexes) {
                const QString keyColumn = column(key);
                if (key == status || keyColumn.isEmpty()) continue;
                const QRegularExpression equal("\\b" + keyColumn + "\\s*=",
                                               QRegularExpression::CaseInsensitiveOption);
                if (equal.match(text).hasMatch()) found << status + "+" + key;
            }
        }
    }
    return found;
}

QString Plan(TDB& db, const QString& text) {
    TFbTransaction transaction(db.DB());
    TFbStatement sql(db.DB(), transaction);
    sql.SetParamCheck(false);
    sql.SetSQL(text);
    return sql.Plan();
}

TEST(TriggerPlans, NoTriggerSearchCombinesAStatusIndexWithAKey) {
    TTestDatabase base;
    std::unique_ptr<TDB> db = base.Attach();
    const std::map<QString, QString> columns = IndexColumns(*db);

    // The engine does combine them where a search lets it (the note insert's
    // search of the children as it once was written), even in an empty
    // database, so a plan shows the fault without any rows.
    const QString children =
        "update NoteEditView set LastChanged=current_timestamp where idParent=0 and idNote<>0 "
        "and Status=0";
    EXPECT_EQ(StatusIndexesWithAKey(Plan(*db, children), children, columns),
              QStringList{"NOTES_IDX2+NOTES_IDX1"});

    const std::vector<TTriggerStatement> statements = TriggerStatements(*db);
    // The note insert, the cascades of notes, tabs, to-dos, groups and the
    // containers are all among them.
    ASSERT_GT(statements.size(), 40u);
    for (const TTriggerStatement& s : statements) {
        SCOPED_TRACE((s.Trigger + ": " + s.Text).toStdString());
        const QString plan = Plan(*db, s.Text);
        EXPECT_EQ(StatusIndexesWithAKey(plan, s.Text, columns), QStringList())
            << plan.toStdString();
    }
}

}  // namespace

// How the triggers reach the rows they change. Every item is kept with
// Status 0 unless it is in the trash, so the status indexes hardly narrow a
// search; once Firebird combines one with a key (the parent, the note of a
// tab) every insert or change walks the whole status index, and the cost of
// one item grows with the size of its table.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "DB.h"
#include "TestDatabase.h"

namespace {

// The names of the indexes on a Status column.
QSet<QString> StatusIndexes(TDB& db) {
    QSet<QString> names;
    TSQL* sql = db.ExecReadSQL(
        "select trim(S.RDB$INDEX_NAME) from RDB$INDEX_SEGMENTS S join RDB$INDICES I on "
        "I.RDB$INDEX_NAME=S.RDB$INDEX_NAME where S.RDB$FIELD_NAME='STATUS' and "
        "coalesce(I.RDB$SYSTEM_FLAG,0)=0");
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) names << sql->Field(0).AsString();
    return names;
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

// The status indexes that a plan combines with other indexes of one table.
QStringList CombinedStatusIndexes(const QString& plan, const QSet<QString>& statusIndexes) {
    static const QRegularExpression indexList("INDEX \\(([^()]*)\\)");
    QStringList found;
    for (const auto& m : indexList.globalMatch(plan)) {
        const QStringList indexes = m.captured(1).split(',', Qt::SkipEmptyParts);
        if (indexes.size() < 2) continue;
        for (const QString& index : indexes)
            if (statusIndexes.contains(index.trimmed())) found << index.trimmed();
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
    const QSet<QString> statusIndexes = StatusIndexes(*db);

    // The engine does combine them when a search lets it (the note insert's
    // search of the children, as it was written before), even in an empty
    // database, so a plan shows the fault without any rows.
    EXPECT_EQ(CombinedStatusIndexes(
                  Plan(*db,
                       "update NoteEditView set LastChanged=current_timestamp where idParent=0 "
                       "and idNote<>0 and Status=0"),
                  statusIndexes),
              QStringList{"NOTES_IDX2"});

    const std::vector<TTriggerStatement> statements = TriggerStatements(*db);
    // The note insert, the cascades of notes, tabs, to-dos, groups and the
    // containers are all among them.
    ASSERT_GT(statements.size(), 40u);
    for (const TTriggerStatement& s : statements) {
        SCOPED_TRACE((s.Trigger + ": " + s.Text).toStdString());
        const QString plan = Plan(*db, s.Text);
        EXPECT_EQ(CombinedStatusIndexes(plan, statusIndexes), QStringList()) << plan.toStdString();
    }
}

}  // namespace

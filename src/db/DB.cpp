// TDB: statement caches, transactions and the script runner over the
// Firebird client wrapper.
#include "DB.h"

#include <QFile>
#include <exception>
#include <thread>

// Cached statements, most recently used first.
struct TDB::TStatementCache {
    // Fixed size, set by the constructor; lookups only reorder and reuse entries, never add or
    // drop them.
    std::vector<std::unique_ptr<TSQL>> items;

    // Creates size unprepared statements, all bound to the same attachment and transaction.
    TStatementCache(TFbDatabase& db, TFbTransaction& tr, int size) {
        for (int i = 0; i < size; ++i) items.push_back(std::make_unique<TSQL>(db, tr));
    }

    // Rotates one entry to the front. Example: [A, B, C] with index 2 becomes [C, A, B]. Only the
    // unique_ptrs move, so pointers to the statements stay valid.
    TSQL* MoveToFront(size_t index) {
        auto item = std::move(items[index]);
        items.erase(items.begin() + qsizetype(index));
        items.insert(items.begin(), std::move(item));
        return items.front().get();
    }
};

namespace {

// Statement texts are compared trimmed; views avoid copies on every lookup.
bool SameText(const QString& cached, QStringView trimmedText) {
    return QStringView(cached).trimmed() == trimmedText;
}

}  // namespace

TDB::TDB() : FDB(std::make_unique<TFbDatabase>()) {}

// The order matters: statements go before the transactions they use, and transactions before the
// attachment.
TDB::~TDB() {
    try {
        Close();
    } catch (const EOrvaError&) {
        // Nothing can be reported from here; the handles below are dropped anyway.
    }
    FReadSQLs.reset();
    for (auto& cache : FWriteSQLs) cache.reset();
    FReadTR.reset();  // rolls back what is still active
    for (auto& tr : FWriteTR) tr.reset();
    FDB.reset();
}

// --- connection -----------------------------------------------------------

void TDB::Open(const QString& fileName) {
    // Zero means not yet read, so idDB and UserID are read again from the newly opened database.
    FidDB = 0;
    FUserID = 0;
    FDB->SetDatabaseName(ConvertDBFileName(fileName));
    OpenDataBase();
}

void TDB::OpenDataBase() {
    FDB->Open();
}

void TDB::CloseDataBase() {
    // A failing step (a server that went away) must not keep the attachment:
    // the remaining steps run and the first failure is raised at the end.
    std::exception_ptr failure;
    // Only EOrvaError is collected; any other exception leaves at once.
    auto step = [&](auto&& action) {
        try {
            action();
        } catch (const EOrvaError&) {
            if (!failure) failure = std::current_exception();
        }
    };
    for (auto& tr : FWriteTR)
        if (tr && tr->InTransaction()) step([&] { tr->Rollback(); });
    // The read transaction is read-only, so committing it loses nothing.
    if (FReadTR && FReadTR->InTransaction()) step([&] { FReadTR->Commit(); });
    step([&] { FDB->Close(); });
    if (failure) std::rethrow_exception(failure);
}

void TDB::Close() {
    const QString name = FDB->DatabaseName();
    // Clears the database name on every exit, including when CloseDataBase throws.
    struct TClearName {
        TFbDatabase& db;
        ~TClearName() { db.SetDatabaseName(QString()); }
    } clearName{*FDB};
    if (FDB->Connected()) {
        if (HasServerPart(name) || QFile::exists(name))
            CloseDataBase();
        else
            // The local file is gone: nothing to detach from, but the handles
            // must go so that this object can open a database again.
            FDB->ForceClose();
    }
}

bool TDB::Connected() const {
    return FDB->Connected();
}

QString TDB::DatabaseName() const {
    return FDB->DatabaseName();
}

QStringList& TDB::DBParams() {
    return FDB->Params();
}

int TDB::idDB() {
    // When the query finds no row, ReadFieldAsInteger gives 0, so the query runs again on the next
    // call.
    if (FidDB == 0) FidDB = ReadFieldAsInteger("select ID from DBParams");
    return FidDB;
}

int TDB::UserID() {
    if (FUserID == 0) FUserID = ReadFieldAsInteger("select idUser from Users where Name=USER");
    return FUserID;
}

// --- caches and transactions ----------------------------------------------

void TDB::CheckChannel(int idTR) {
    if (idTR != 1 && idTR != 2)
        throw EOrvaError(QString("Invalid transaction channel %1").arg(idTR));
}

TFbTransaction& TDB::ReadTR() {
    // The read transaction and its cache are created and freed together, so FReadSQLs is non-null
    // exactly when FReadTR is.
    if (!FReadTR) {
        FReadTR = std::make_unique<TFbTransaction>(*FDB);
        FReadTR->Params() = QStringList{"read", "read_committed", "rec_version"};
        FReadSQLs = std::make_unique<TStatementCache>(*FDB, *FReadTR, kReadCacheSize);
    }
    return *FReadTR;
}

TFbTransaction& TDB::WriteTR(int idTR) {
    CheckChannel(idTR);
    // Channel 1 uses slot 0 and channel 2 uses slot 1.
    auto& tr = FWriteTR[size_t(idTR - 1)];
    if (!tr) {
        tr = std::make_unique<TFbTransaction>(*FDB);
        tr->Params() = QStringList{"write", "read_committed", "no_rec_version", "wait"};
        FWriteSQLs[size_t(idTR - 1)] = std::make_unique<TStatementCache>(
            *FDB, *tr, idTR == 1 ? kWriteCacheSize1 : kWriteCacheSize2);
    }
    return *tr;
}

TDB::TStatementCache& TDB::WriteCache(int idTR) {
    // Called for its side effect: it creates the channel's cache on first use.
    WriteTR(idTR);
    return *FWriteSQLs[size_t(idTR - 1)];
}

void TDB::FreeReadSide() {
    // The statements are released before the transaction they run in.
    FReadSQLs.reset();
    if (FReadTR && FReadTR->InTransaction()) FReadTR->Commit();
    FReadTR.reset();
}

void TDB::FreeWriteSide() {
    for (size_t i = 0; i < 2; ++i) {
        FWriteSQLs[i].reset();
        if (FWriteTR[i] && FWriteTR[i]->InTransaction()) FWriteTR[i]->Rollback();
        FWriteTR[i].reset();
    }
}

// --- reading --------------------------------------------------------------

TSQL* TDB::PrepareReadSQL(const QString& sqlText) {
    TFbTransaction& tr = ReadTR();
    if (!tr.InTransaction()) tr.StartTransaction();
    auto& items = FReadSQLs->items;
    const QStringView text = QStringView(sqlText).trimmed();
    int chosen = -1;
    // Searches from the least recently used end. A statement with the same text is reused only
    // when it has no open result set, so the same query can run as two cursors at once.
    for (int i = int(items.size()) - 1; i >= 0 && chosen < 0; --i)
        if (!items[size_t(i)]->Open() && SameText(items[size_t(i)]->SQL(), text)) chosen = i;
    if (chosen < 0) {
        // Otherwise the least recently used closed statement takes the new text.
        for (int i = int(items.size()) - 1; i >= 0 && chosen < 0; --i)
            if (!items[size_t(i)]->Open()) chosen = i;
        if (chosen < 0) {
            // Every statement has a pending result set: the least recently
            // used one gives way.
            chosen = int(items.size()) - 1;
            items[size_t(chosen)]->Close();
        }
        items[size_t(chosen)]->SetSQL(sqlText);
    }
    TSQL* sql = FReadSQLs->MoveToFront(size_t(chosen));
    // A reused statement that is already prepared is not prepared again.
    if (!sql->Prepared()) sql->Prepare();
    return sql;
}

TSQL* TDB::ExecReadSQL(const QString& sqlText) {
    TSQL* sql = PrepareReadSQL(sqlText);
    sql->ExecQuery();
    return sql;
}

namespace {

template <class T, class Read>
T ReadFirst(TSQL* sql, T noRow, Read read) {
    // The guard closes the result set when the function returns or throws, so the cached statement
    // can be reused.
    TResultSetGuard rows(*sql);
    sql->ExecQuery();
    return sql->Eof() ? noRow : read(sql->Field(0));
}

}  // namespace

int32_t TDB::ReadFieldAsInteger(const QString& sqlText) {
    return ReadFirst<int32_t>(PrepareReadSQL(sqlText), 0,
                              [](const TFbField& f) { return f.AsInteger(); });
}

int32_t TDB::ReadFieldAsInteger(const QString& sqlText, int64_t param) {
    TSQL* sql = PrepareReadSQL(sqlText);
    sql->Param(0).SetInt64(param);
    return ReadFirst<int32_t>(sql, -1, [](const TFbField& f) { return f.AsInteger(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText) {
    return ReadFirst<int64_t>(PrepareReadSQL(sqlText), 0,
                              [](const TFbField& f) { return f.AsInt64(); });
}

int64_t TDB::ReadFieldAsInt64(const QString& sqlText, int64_t param) {
    TSQL* sql = PrepareReadSQL(sqlText);
    sql->Param(0).SetInt64(param);
    return ReadFirst<int64_t>(sql, -1, [](const TFbField& f) { return f.AsInt64(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText) {
    return ReadFirst<QString>(PrepareReadSQL(sqlText), QString(),
                              [](const TFbField& f) { return f.AsString(); });
}

QString TDB::ReadFieldAsString(const QString& sqlText, int64_t param) {
    TSQL* sql = PrepareReadSQL(sqlText);
    sql->Param(0).SetInt64(param);
    return ReadFirst<QString>(sql, QString(), [](const TFbField& f) { return f.AsString(); });
}

QString TDB::ReadFieldAsUTF8String(const QString& sqlText) {
    return ReadFirst<QString>(PrepareReadSQL(sqlText), QString(),
                              [](const TFbField& f) { return f.AsUTF8String(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText) {
    return ReadFirst<TDateTime>(PrepareReadSQL(sqlText), 0,
                                [](const TFbField& f) { return f.AsDateTime(); });
}

TDateTime TDB::ReadFieldAsDateTime(const QString& sqlText, int64_t param) {
    TSQL* sql = PrepareReadSQL(sqlText);
    sql->Param(0).SetInt64(param);
    return ReadFirst<TDateTime>(sql, 0, [](const TFbField& f) { return f.AsDateTime(); });
}

// --- writing --------------------------------------------------------------

void TDB::StartTransaction(int idTR) {
    TFbTransaction& tr = WriteTR(idTR);
    // Any earlier, uncommitted work on the channel is discarded.
    if (tr.InTransaction()) tr.Rollback();
    tr.StartTransaction();
}

void TDB::CommitTransaction(int idTR) {
    CheckChannel(idTR);
    auto& tr = FWriteTR[size_t(idTR - 1)];
    // A script may have ended the transaction itself with COMMIT.
    if (tr && tr->InTransaction()) tr->Commit();
    // The handler runs even when no transaction was active.
    if (OnCommitTransaction) OnCommitTransaction(*this);
}

void TDB::RollbackTransaction(int idTR) {
    CheckChannel(idTR);
    auto& tr = FWriteTR[size_t(idTR - 1)];
    if (tr && tr->InTransaction()) tr->Rollback();
}

bool TDB::InTransaction(int idTR) const {
    CheckChannel(idTR);
    const auto& tr = FWriteTR[size_t(idTR - 1)];
    return tr && tr->InTransaction();
}

TWriteTransaction::TWriteTransaction(TDB& db, int idTR) : FDB(db), FidTR(idTR) {
    FDB.StartTransaction(FidTR);
}

TWriteTransaction::~TWriteTransaction() {
    // Skipped after Commit, or when the transaction was already ended by other means, e.g. a
    // script's COMMIT.
    if (FCommitted || !FDB.InTransaction(FidTR)) return;
    try {
        FDB.RollbackTransaction(FidTR);
    } catch (const EOrvaError&) {
        // A connection that cannot roll back has lost the transaction anyway.
    }
}

void TWriteTransaction::Commit() {
    FDB.CommitTransaction(FidTR);
    // Set only after the commit succeeds, so a throwing commit still leads to a rollback in the
    // destructor.
    FCommitted = true;
}

TSQL* TDB::PrepareWriteSQL(int idTR, const QString& sqlText) {
    TStatementCache& cache = WriteCache(idTR);
    auto& items = cache.items;
    const QStringView text = QStringView(sqlText).trimmed();
    int chosen = -1;
    // Unlike the read cache, a matching statement is reused whatever state it is in.
    for (int i = int(items.size()) - 1; i >= 0 && chosen < 0; --i)
        if (SameText(items[size_t(i)]->SQL(), text)) chosen = i;
    if (chosen < 0) {
        // With no match, the least recently used statement takes the new text.
        chosen = int(items.size()) - 1;
        items[size_t(chosen)]->SetSQL(sqlText);
    }
    TSQL* sql = cache.MoveToFront(size_t(chosen));
    if (!sql->Prepared()) sql->Prepare();
    return sql;
}

TSQL* TDB::ExecWriteSQL(int idTR, const QString& sqlText, bool inTransaction) {
    // When the query throws, the commit is skipped and the transaction started here stays active.
    if (!inTransaction) StartTransaction(idTR);
    TSQL* sql = PrepareWriteSQL(idTR, sqlText);
    sql->ExecQuery();
    if (!inTransaction) CommitTransaction(idTR);
    return sql;
}

TSQL* TDB::ExecWriteSQL(int idTR, const QString& sqlText, int64_t param, bool inTransaction) {
    if (!inTransaction) StartTransaction(idTR);
    TSQL* sql = PrepareWriteSQL(idTR, sqlText);
    sql->Param(0).SetInt64(param);
    sql->ExecQuery();
    if (!inTransaction) CommitTransaction(idTR);
    return sql;
}

namespace {

// Cuts the text before the next terminator off script; the whole rest when
// there is none.
QString CutStatement(QString& script, const QString& terminator) {
    // Example: script "a;b" with ";" returns "a" and leaves "b"; a second call returns "b" and
    // leaves the script empty.
    const qsizetype pos = script.indexOf(terminator);
    QString statement;
    if (pos < 0) {
        statement = script;
        script.clear();
    } else {
        statement = script.left(pos);
        script.remove(0, pos + terminator.size());
    }
    return statement;
}

}  // namespace

void TDB::ExecSQLStrings(int idTR, const QString& sqlText, bool inTransaction, bool noShowError) {
    CheckChannel(idTR);
    if (sqlText.contains("DROP VIEW", Qt::CaseInsensitive)) {
        // No prepared statement may keep a view that the script drops.
        FreeReadSide();
        FreeWriteSide();
    }
    if (!inTransaction) StartTransaction(idTR);
    TFbTransaction& tr = WriteTR(idTR);
    // Uses the channel's least recently used statement directly, bypassing PrepareWriteSQL, so
    // each statement of the script replaces that cached text.
    TSQL* sql = WriteCache(idTR).items.back().get();
    // Colons in procedure and trigger bodies name variables, not parameters.
    const bool rawText = sqlText.contains(':');
    // Turns parameter checking back on at every exit, including an exception.
    struct TParamCheckRestore {
        TSQL* sql;
        bool active;
        ~TParamCheckRestore() {
            if (active) sql->SetParamCheck(true);
        }
    } restore{sql, rawText};
    if (rawText) sql->SetParamCheck(false);

    QString terminator = ";";
    QString script = sqlText;
    QString statement = CutStatement(script, terminator);
    while (!statement.isEmpty()) {
        if (statement.toUpper().startsWith("SET TERM ")) {
            // Example: "SET TERM ^ ;" is cut at ";" into "SET TERM ^ "; character 9 is "^", and
            // later statements are cut at "^".
            terminator = statement.mid(9, 1);
        } else {
            // Starts a new transaction after a COMMIT inside the script.
            if (!tr.InTransaction()) tr.StartTransaction();
            try {
                sql->SetSQL(statement);
                sql->ExecQuery();
            } catch (const EFbError& e) {
                // Name the statement, so that a failing line of a long
                // script can be found.
                if (!noShowError)
                    throw EFbError(e.Message() + "\nStatement: " + statement.left(400),
                                   e.ErrorCode(), e.SQLCode());
            } catch (const EOrvaError&) {
                if (!noShowError) throw;
            }
        }
        // Text after the last terminator still runs as a final statement. Two terminators in a row
        // give an empty statement, which ends the loop.
        statement = CutStatement(script, terminator).trimmed();
    }
    if (!inTransaction) {
        try {
            CommitTransaction(idTR);
        } catch (const EOrvaError&) {
            if (!noShowError) throw;
        }
    }
}

void TDB::ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams,
                       bool inTransaction) {
    if (!inTransaction) StartTransaction(idTR);
    TSQL* sql = PrepareWriteSQL(idTR, sqlText);
    // An empty sqlParams executes nothing. With KeepEmptyParts, "1,,2" yields an empty value,
    // which becomes an empty string for text parameters and throws for the others.
    const QStringList values =
        sqlParams.isEmpty() ? QStringList() : sqlParams.split(',', Qt::KeepEmptyParts);
    const int count = sql->ParamCount();
    for (const QString& value : values) {
        for (int i = 0; i < count; ++i) {
            TFbParam param = sql->Param(i);
            if (param.SQLType() == fbtChar || param.SQLType() == fbtVarchar) {
                param.SetString(value);
            } else {
                bool ok = false;
                const qlonglong number = value.trimmed().toLongLong(&ok);
                // Throwing here leaves the transaction started above active and uncommitted.
                if (!ok) throw EOrvaError(QString("'%1' is not a valid integer value").arg(value));
                param.SetInt64(number);
            }
        }
        sql->ExecQuery();
    }
    if (!inTransaction) CommitTransaction(idTR);
}

// --- database names ---------------------------------------------------------

namespace {

// Undoes the octal escapes (\040 for a space) of /proc/self/mounts.
QString UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Applies only when three characters follow the backslash; if they are not a valid octal
        // number, the backslash is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// \\server\share\rest of a name on a network mount; other names unchanged.
QString ExpandUNCFileName(const QString& fileName, const std::vector<TNetworkMount>& mounts) {
    if (fileName.startsWith("\\\\")) return fileName;
    if (fileName.startsWith("//")) return QString(fileName).replace('/', '\\');
    if (!fileName.startsWith('/')) return fileName;
    const TNetworkMount* best = nullptr;
    // Trailing slashes are removed before matching. The "/" suffix keeps /mnt/srv2 from matching
    // mount /mnt/srv. The longest matching mount point wins.
    for (const TNetworkMount& m : mounts) {
        QString point = m.MountPoint;
        while (point.size() > 1 && point.endsWith('/')) point.chop(1);
        const bool inside =
            fileName == point || fileName.startsWith(point == "/" ? point : point + "/");
        if (inside && (!best || point.size() > best->MountPoint.size())) best = &m;
    }
    if (!best) return fileName;
    QString point = best->MountPoint;
    while (point.size() > 1 && point.endsWith('/')) point.chop(1);
    QString source = best->Source;
    while (source.endsWith('/')) source.chop(1);
    const QString rest = point == "/" ? fileName : fileName.mid(point.size());
    // Example: mount /mnt/srv from //srv/D and file /mnt/srv/Data/pim.orva give
    // \\srv\D\Data\pim.orva.
    return QString(source + rest).replace('/', '\\');
}

bool HasDrivePart(const QString& fileName) {
    if (fileName.size() >= 2 && fileName[1] == ':' && fileName[0].isLetter()) return true;
    return fileName.startsWith("\\\\") || fileName.startsWith('/');
}

}  // namespace

std::vector<TNetworkMount> NetworkMounts() {
    std::vector<TNetworkMount> mounts;
    QFile file("/proc/self/mounts");
    // An unreadable mounts file yields an empty list, so every name stays unchanged.
    if (!file.open(QIODevice::ReadOnly)) return mounts;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Spaces inside paths are escaped in this file, so a split on spaces gives the source, the
        // mount point and the type as fields 0, 1 and 2.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3) continue;
        const QByteArray type = fields[2];
        if (type != "cifs" && type != "smb3" && type != "smbfs") continue;
        const QString source = UnescapeMountField(fields[0]);
        if (!source.startsWith("//")) continue;
        mounts.push_back({UnescapeMountField(fields[1]), source});
    }
    return mounts;
}

QString ConvertDBFileName(const QString& fileName, const std::vector<TNetworkMount>& mounts) {
    const QString expanded = ExpandUNCFileName(fileName, mounts);
    // The check is made on the name as given, not on its expanded form.
    if (!HasDrivePart(fileName) || !expanded.startsWith("\\\\")) return fileName;
    const qsizetype serverEnd = expanded.indexOf('\\', 2);
    // A name with only a server, e.g. \\srv or \\srv\, is returned unchanged.
    if (serverEnd < 0 || serverEnd + 1 >= expanded.size()) return fileName;
    const QString server = expanded.mid(2, serverEnd - 2);
    const QChar drive = expanded[serverEnd + 1];
    // Example: \\srv\D\Data\pim.orva has serverEnd 5, server "srv" and drive 'D', giving
    // srv:D:\Data\pim.orva.
    return server + ":" + drive + ":" + expanded.mid(serverEnd + 2);
}

QString ConvertDBFileName(const QString& fileName) {
    return ConvertDBFileName(fileName, NetworkMounts());
}

// --- user messages ----------------------------------------------------------

namespace {

struct TMessageTarget {
    TDBMessageHandler handler;
    std::thread::id thread;
};

TMessageTarget& MessageTarget() {
    // A single function-local static, shared by the whole process.
    static TMessageTarget target;
    return target;
}

}  // namespace

void SetDBMessageHandler(TDBMessageHandler handler) {
    MessageTarget().handler = std::move(handler);
    // The installing thread is recorded; only that thread's ShowDBError calls reach the handler.
    MessageTarget().thread = std::this_thread::get_id();
}

void ShowDBError(const QString& text) {
    const TMessageTarget& target = MessageTarget();
    // Calls from other threads, or when no handler is set, fall through to the exception.
    if (target.handler && target.thread == std::this_thread::get_id()) {
        target.handler(text);
        return;
    }
    throw EOrvaError(text);
}

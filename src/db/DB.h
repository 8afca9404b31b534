// TDB: the program's one way into a PIM database. One attachment, one shared
// read-only transaction with a cache of 8 prepared read statements, and two
// write transaction channels (1 and 2) with caches of 8 and 3 prepared write
// statements. Statements are found again by their exact (trimmed) SQL text,
// so each text is prepared once per attachment while it stays cached.
//
// Typical write:
//   TWriteTransaction transaction(db, 1);  // rolled back unless committed
//   TSQL* sql = db.PrepareWriteSQL(1, "update Tasks set Title=:P0 where idTask=:P1");
//   sql->Param(0).SetString(title);
//   sql->Param(1).SetInt64(id);
//   sql->ExecQuery();
//   transaction.Commit();
// Typical read:
//   TSQL* sql = db.PrepareReadSQL("select Name from Users where idUser=:P0");
//   sql->Param(0).SetInt64(id);
//   sql->ExecQuery();
//   TResultSetGuard rows(*sql);  // closes the result set on every path
//   for (; !sql->Eof(); sql->Next()) ...
// Statements belong to the TDB; callers never delete them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "FbClient.h"

// The statement type handed out by TDB.
class TSQL : public TFbStatement {
public:
    using TFbStatement::TFbStatement;
};

class TDB {
public:
    // Read statement cache size, and write cache sizes of channels 1 and 2.
    static constexpr int kReadCacheSize = 8;
    static constexpr int kWriteCacheSize1 = 8;
    static constexpr int kWriteCacheSize2 = 3;

    TDB();
    // Destroy: Close, then frees the read transaction and both write
    // transactions (rolling back what is still active) and their caches.
    virtual ~TDB();
    TDB(const TDB&) = delete;
    TDB& operator=(const TDB&) = delete;

    // --- connection -------------------------------------------------------

    // Clears idDB and UserID, converts fileName (a path on a network mount
    // becomes "server:drive:\path", see ConvertDBFileName) into the database
    // name, then OpenDataBase. Connection parameter lines (DBParams) must be
    // set before. EFbError on failure.
    void Open(const QString& fileName);
    // Attaches with the current name and parameters.
    virtual void OpenDataBase();
    // Rolls back active write transactions (channel 1, then 2), commits the
    // read transaction if active, detaches. Pending writes are never committed.
    void CloseDataBase();
    // CloseDataBase when attached and the name has a server part or the local
    // file still exists (a deleted file is not detached from); always clears
    // the database name.
    void Close();

    TFbDatabase& DB() { return *FDB; }
    bool Connected() const;
    QString DatabaseName() const;
    // Connection parameter lines, one "name=value" each (User_Name, Password).
    QStringList& DBParams();

    // DBParams.ID, read once after Open ("select ID from DBParams").
    int idDB();
    void SetidDB(int value) { FidDB = value; }
    // Users.idUser of the logged-in user, read once after Open.
    int UserID();

    // Called after every CommitTransaction.
    std::function<void(TDB& sender)> OnCommitTransaction;

    // --- reading (shared read-committed read-only transaction) -------------

    // A prepared statement from the read cache, not executed. Up to 8 result
    // sets can stay open at once; asking for a ninth closes the least
    // recently used open one.
    TSQL* PrepareReadSQL(const QString& sqlText);
    // PrepareReadSQL, then ExecQuery; the caller fetches and closes.
    TSQL* ExecReadSQL(const QString& sqlText);

    // First column of the first row; each closes its statement. Without a row
    // the one-argument forms give 0 (empty, 0.0) and the forms with a
    // parameter (bound to :P0 as 64-bit integer) give -1 for the integers,
    // empty for strings, 0 for date-times.
    int32_t ReadFieldAsInteger(const QString& sqlText);
    int32_t ReadFieldAsInteger(const QString& sqlText, int64_t param);
    int64_t ReadFieldAsInt64(const QString& sqlText);
    int64_t ReadFieldAsInt64(const QString& sqlText, int64_t param);
    QString ReadFieldAsString(const QString& sqlText);
    QString ReadFieldAsString(const QString& sqlText, int64_t param);
    QString ReadFieldAsUTF8String(const QString& sqlText);
    TDateTime ReadFieldAsDateTime(const QString& sqlText);
    TDateTime ReadFieldAsDateTime(const QString& sqlText, int64_t param);

    // --- writing (idTR is the channel, 1 or 2) -----------------------------

    // Rolls back the channel's transaction if it is active, then starts it.
    void StartTransaction(int idTR);
    // Commits if the transaction exists (and is active), then OnCommitTransaction.
    void CommitTransaction(int idTR);
    void RollbackTransaction(int idTR);
    bool InTransaction(int idTR) const;

    // A prepared statement from the channel's cache. Executing it needs the
    // channel's transaction to be active.
    TSQL* PrepareWriteSQL(int idTR, const QString& sqlText);
    // Unless inTransaction: StartTransaction before and CommitTransaction
    // after. On failure the channel's transaction stays active for the caller
    // to roll back. Returns the executed statement.
    TSQL* ExecWriteSQL(int idTR, const QString& sqlText, bool inTransaction);
    TSQL* ExecWriteSQL(int idTR, const QString& sqlText, int64_t param, bool inTransaction);

    // Runs a script of statements ended by ";" (or the terminator set with
    // "SET TERM x"). "COMMIT" inside the script ends the transaction and the
    // next statement starts a new one. A script containing a colon is sent
    // without parameter parsing. The first empty statement ends the script.
    // A script containing "DROP VIEW" first frees every cached statement and
    // transaction. With noShowError failing statements (and a failing final
    // commit) are skipped; otherwise the first failure propagates.
    void ExecSQLStrings(int idTR, const QString& sqlText, bool inTransaction, bool noShowError);

    // Prepares sqlText once and executes it once per comma-separated value of
    // sqlParams, each bound to every parameter (as text for CHAR/VARCHAR
    // parameters, otherwise as a 64-bit integer).
    void ExecSQLBatch(int idTR, const QString& sqlText, const QString& sqlParams,
                      bool inTransaction);

private:
    struct TStatementCache;
    TFbTransaction& ReadTR();
    TFbTransaction& WriteTR(int idTR);
    TStatementCache& WriteCache(int idTR);
    void FreeReadSide();
    void FreeWriteSide();
    static void CheckChannel(int idTR);

    int FidDB = 0;
    std::unique_ptr<TFbDatabase> FDB;
    std::unique_ptr<TStatementCache> FReadSQLs;
    std::unique_ptr<TFbTransaction> FReadTR;
    std::array<std::unique_ptr<TStatementCache>, 2> FWriteSQLs;
    std::array<std::unique_ptr<TFbTransaction>, 2> FWriteTR;
    int FUserID = 0;
};

// A write transaction of one channel for one scope: started by the
// constructor, rolled back when the scope is left without Commit, so that a
// write that fails half way leaves the database as it was.
class TWriteTransaction {
public:
    TWriteTransaction(TDB& db, int idTR);
    ~TWriteTransaction();
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;

    // CommitTransaction; a failing commit leaves the transaction to be rolled
    // back when the scope is left.
    void Commit();

private:
    TDB& FDB;
    int FidTR;
    bool FCommitted = false;
};

// Network mounts as (mount point, "//server/share") pairs, e.g. from
// /proc/self/mounts (cifs/smb3 entries); the Linux counterpart of mapped
// network drives.
struct TNetworkMount {
    QString MountPoint;
    QString Source;
};
std::vector<TNetworkMount> NetworkMounts();

// The database name that Open uses for fileName: a name with a drive part
// (a drive letter, an absolute path, or \\server\share) whose network form is
// \\server\share\rest becomes "server:" + first character of share + ":" +
// the rest after that character, e.g. \\srv\D\Data\pim.orva gives
// srv:D:\Data\pim.orva. Every other name is returned unchanged.
QString ConvertDBFileName(const QString& fileName, const std::vector<TNetworkMount>& mounts);
QString ConvertDBFileName(const QString& fileName);  // with NetworkMounts()

// Messages of the database layer meant for the user (caption text 80, error
// icon). The GUI installs a handler that shows them on the main thread; in
// any other thread, or when no handler is installed, ShowDBError raises
// EOrvaError with the text instead.
using TDBMessageHandler = std::function<void(const QString& text)>;
// Installs the handler for the calling thread (the main thread); an empty
// handler removes it.
void SetDBMessageHandler(TDBMessageHandler handler);
void ShowDBError(const QString& text);

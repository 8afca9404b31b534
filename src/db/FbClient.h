// Thin client wrapper over the Firebird 3 client library (OO API): an
// attachment with its connection parameter lines, a transaction with its
// parameter lines, and a statement with positional input parameters and
// output fields. Firebird's own headers stay inside the wrapper's sources
// (FbClientImpl.h); every handle is released by its owner's destructor.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "DateTime.h"
#include "Errors.h"

// A failure reported by the Firebird client library. Message() is Firebird's
// own status text, lines joined with "\n" (callers recognise some of these
// texts, e.g. "Your user name and password are not defined.").
class EFbError : public EOrvaError {
public:
    EFbError(const QString& message, int64_t errorCode = 0, int sqlCode = 0)
        : EOrvaError(message), FErrorCode(errorCode), FSQLCode(sqlCode) {}
    // First ISC error code of the status vector (isc_...), 0 when the error
    // did not come from the engine.
    int64_t ErrorCode() const noexcept { return FErrorCode; }
    int SQLCode() const noexcept { return FSQLCode; }

private:
    int64_t FErrorCode;
    int FSQLCode;
};

// Pages of the embedded engine's page cache asked for when a local
// database is attached without a "num_buffers" parameter (24 MB at 4 KB).
inline constexpr int kLocalPageBuffers = 6144;

// Database name forms: "path" or "server:path". The server part is the text
// before the first colon when that colon is the third character or later; a
// colon at the first or second character (a drive letter) means no server.
bool HasServerPart(const QString& databaseName);
QString ServerPartOf(const QString& databaseName);  // empty without server part
QString PathPartOf(const QString& databaseName);    // whole name without server part

// Makes sure the embedded engine can run for this user: when FIREBIRD_LOCK is
// not set and the process is not root, points it at a private folder
// ($XDG_RUNTIME_DIR/orva-firebird, else orva-firebird-<uid> in the temporary
// folder; used only when it is the user's own with mode 0700). Called by every
// wrapper object before the client library is first used; harmless to call
// again.
void PrepareFirebirdEnvironment();

// Column and parameter types as the server describes them.
enum TFbType {
    fbtUnknown,
    fbtChar,     // CHAR(n)
    fbtVarchar,  // VARCHAR(n)
    fbtSmallint,
    fbtInteger,
    fbtBigint,  // also NUMERIC/DECIMAL stored as 64-bit
    fbtFloat,
    fbtDouble,
    fbtTimestamp,
    fbtDate,
    fbtTime,
    fbtBlob,  // any BLOB sub-type; BlobSubType() tells text (1) from binary (0)
    fbtBoolean,
};

class TFbTransaction;
class TFbStatement;

// One attachment. Params() are the connection parameter lines "name=value"
// (names case-insensitive: User_Name, Password, Lc_Ctype, Sql_Role_Name,
// Num_Buffers, ...). No character set is named unless a line says so, so text
// travels as bytes (Firebird's NONE).
//
// Local names (no server part) are attached through the embedded engine only;
// names with a server part go to that server over the network.
class TFbDatabase {
public:
    TFbDatabase();
    ~TFbDatabase();  // detaches (rolling back open transactions) if attached
    TFbDatabase(const TFbDatabase&) = delete;
    TFbDatabase& operator=(const TFbDatabase&) = delete;

    const QString& DatabaseName() const;
    void SetDatabaseName(const QString& name);  // only while not attached

    QStringList& Params();
    const QStringList& Params() const;
    // Value of the line "name=..." (case-insensitive name); empty if absent.
    QString ParamValue(const QString& name) const;
    // Replaces or appends the line; an empty value removes it.
    void SetParamValue(const QString& name, const QString& value);

    bool Connected() const;
    void Open();  // attach; EFbError on failure
    // Detaches. Active transactions of this attachment are rolled back and
    // its statements closed and unprepared first; they keep their text and
    // are prepared again when used after the next Open. The handle is given
    // up even when detaching fails (the error is raised afterwards).
    void Close();
    // Gives up the attachment without reporting errors, for a database whose
    // file or server is gone; transactions and statements are dropped as by
    // Close.
    void ForceClose();

    // Creates a new database file at DatabaseName and leaves it attached.
    // A local name is created through the embedded engine; the owner is the
    // user of the "User_Name" line ("SYSDBA" when there is none). pageSize in
    // bytes (4096, 8192, 16384). The default character set is NONE.
    void CreateDatabase(int pageSize = 16384);
    // Drops the attached database (deletes its file) and detaches.
    void DropDatabase();

    // User names attached to this database, as the server reports them
    // (database information request; each attachment listed once per user).
    QStringList AttachedUserNames();
    // Pages this attachment has fetched from the page cache so far (the
    // engine's own counter); the difference across a statement is its cost.
    int64_t PageFetches();

    struct Impl;  // opaque; defined in FbClient.cpp

private:
    friend class TFbTransaction;
    friend class TFbStatement;
    std::unique_ptr<Impl> FImpl;
};

// One transaction of an attachment. Params() are the parameter lines of the
// transaction parameter block: "read", "write", "read_committed",
// "rec_version", "no_rec_version", "wait", "nowait", "concurrency",
// "consistency", "lock_timeout=N". Without lines Firebird's default applies
// (write, concurrency, wait).
class TFbTransaction {
public:
    explicit TFbTransaction(TFbDatabase& database);
    ~TFbTransaction();  // rolls back if active
    TFbTransaction(const TFbTransaction&) = delete;
    TFbTransaction& operator=(const TFbTransaction&) = delete;

    TFbDatabase& Database() const;
    QStringList& Params();

    bool InTransaction() const;
    // EFbError when already active or the attachment is not connected.
    void StartTransaction();
    // Both close the open result sets of this transaction's statements first.
    void Commit();
    void Rollback();

    struct Impl;  // opaque; defined in FbClient.cpp

private:
    friend class TFbDatabase;
    friend class TFbStatement;
    std::unique_ptr<Impl> FImpl;
};

// An input parameter of a prepared statement: a handle valid while its
// statement stays prepared with the same text. Values are kept until changed,
// cleared by the next Prepare. A value is converted by the server to the
// parameter's own type, so SetInt64 on a VARCHAR parameter sends "123". A
// string or byte value given to a BLOB parameter is written as a BLOB.
class TFbParam {
public:
    QString Name() const;     // "P0"; empty for an unnamed "?"
    TFbType SQLType() const;  // as described by the server
    bool IsNull() const;

    void SetNull();
    void SetInteger(int32_t value);
    void SetInt64(int64_t value);
    void SetDouble(double value);
    void SetBoolean(bool value);
    // Text in the system code page (the locale's character set).
    void SetString(const QString& value);
    // Text as UTF-8 bytes.
    void SetUTF8String(const QString& value);
    // Raw bytes (binary BLOBs, byte strings kept as they are).
    void SetBytes(const QByteArray& value);
    void SetDateTime(TDateTime value);  // TIMESTAMP, to the millisecond
    void SetDate(TDateTime value);      // DATE; the time part is dropped

private:
    friend class TFbStatement;
    TFbParam(TFbStatement* statement, int index) : FStatement(statement), FIndex(index) {}
    TFbStatement* FStatement;
    int FIndex;
};

// An output field of the current row. Conversions follow the usual rules:
// numbers to text and back, NULL reads as 0, empty text or the zero date.
// EFbError on a value that does not convert (e.g. "abc" read as integer).
class TFbField {
public:
    QString Name() const;  // alias as the server reports it (upper case unless quoted)
    TFbType SQLType() const;
    int BlobSubType() const;  // 1 text, 0 binary; only for fbtBlob
    bool IsNull() const;

    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    bool AsBoolean() const;
    QString AsString() const;      // bytes decoded with the system code page
    QString AsUTF8String() const;  // bytes decoded as UTF-8
    QByteArray AsBytes() const;    // raw bytes; CHAR values keep their padding
    TDateTime AsDateTime() const;  // TIMESTAMP, DATE or TIME

private:
    friend class TFbStatement;
    TFbField(const TFbStatement* statement, int index) : FStatement(statement), FIndex(index) {}
    const TFbStatement* FStatement;
    int FIndex;
};

// A statement bound to an attachment and a transaction. Parameters are
// written ":Name" in the text (outside string literals, quoted names and
// comments) and bound by position: Param(0) is the first distinct name in
// the text; a name used twice takes one value. With ParamCheck off the text
// is sent unchanged (PSQL bodies use colons for variables) and only "?"
// markers are parameters.
//
// ExecQuery runs the statement. A statement that returns rows (select) is
// then open with the first row fetched (Eof() when there is none); Next()
// fetches the following rows; Close() releases the cursor. Other statements
// leave any single output row (EXECUTE PROCEDURE, RETURNING) in the fields.
// Executing needs an active transaction; preparing uses a short transaction
// of its own when the statement's transaction is not active.
class TFbStatement {
public:
    TFbStatement(TFbDatabase& database, TFbTransaction& transaction);
    virtual ~TFbStatement();
    TFbStatement(const TFbStatement&) = delete;
    TFbStatement& operator=(const TFbStatement&) = delete;

    TFbDatabase& Database() const;
    TFbTransaction& Transaction() const;

    const QString& SQL() const;
    // Changing the text closes and unprepares the statement.
    void SetSQL(const QString& text);
    bool ParamCheck() const;
    void SetParamCheck(bool on);  // takes effect at the next Prepare

    bool Prepared() const;
    void Prepare();
    void Unprepare();

    void ExecQuery();
    bool Next();  // false at the end (then Eof())
    bool Eof() const;
    bool Open() const;  // a result set is pending
    void Close();
    // Rows changed by the last insert, update or delete.
    int RowsAffected() const;
    // The access plan the server chose ("PLAN (NOTES INDEX (NOTES_IDX1))"),
    // one line per plan; prepares if needed.
    QString Plan();

    int ParamCount();  // prepares if needed
    TFbParam Param(int index);
    TFbParam ParamByName(const QString& name);  // EFbError if unknown

    int FieldCount() const;
    TFbField Field(int index) const;
    TFbField FieldByName(const QString& name) const;  // case-insensitive

    struct Impl;  // opaque; defined in FbClient.cpp

private:
    friend class TFbParam;
    friend class TFbField;
    friend class TFbTransaction;
    friend class TFbDatabase;
    std::unique_ptr<Impl> FImpl;
};

// Closes a statement's result set when the scope that reads it is left, on
// every path, so that a failed read never leaves a cursor open:
//   sql->ExecQuery();
//   TResultSetGuard rows(*sql);
//   for (; !sql->Eof(); sql->Next()) ...
// A failure to close is dropped: the cursor goes with its transaction.
class TResultSetGuard {
public:
    explicit TResultSetGuard(TFbStatement& statement) : FStatement(statement) {}
    ~TResultSetGuard();
    TResultSetGuard(const TResultSetGuard&) = delete;
    TResultSetGuard& operator=(const TResultSetGuard&) = delete;

private:
    TFbStatement& FStatement;
};

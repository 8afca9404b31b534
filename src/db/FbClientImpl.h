// Internals shared by the sources of the Firebird client wrapper
// (FbClient.cpp: attachments and transactions; FbStatement.cpp: statements,
// parameters, fields). The only header that includes Firebird's own; nothing
// outside src/db includes it.
#pragma once

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <vector>

#include "CodePage.h"
#include "FbClient.h"

namespace FbDetail {

using namespace Firebird;

// Days from 1858-11-17 (Firebird's day 0) to 1899-12-30 (TDateTime's day 0).
constexpr int kFbDateShift = 15018;
constexpr int kDialect = 3;
// Largest BLOB segment written in one call.
constexpr unsigned kBlobSegment = 32768;

Firebird::IMaster* Master();
Firebird::IUtil* Util();
// The calling thread's status wrapper; it throws FbException on errors.
Firebird::ThrowStatusWrapper* St();
// Raises EFbError with Firebird's text for the status.
[[noreturn]] void RaiseStatus(const Firebird::IStatus* status);
[[noreturn]] void Raise(const QString& message);

// Runs f, turning Firebird's exceptions into EFbError.
template <class F>
decltype(auto) Guard(F&& f) {
    try {
        return f();
    } catch (const Firebird::FbException& e) {
        RaiseStatus(e.getStatus());
    }
}

// Releases an OO API reference-counted handle.
template <class T>
void ReleaseHandle(T*& handle) {
    if (handle) {
        handle->release();
        handle = nullptr;
    }
}

}  // namespace FbDetail

using namespace Firebird;

struct TFbDatabase::Impl {
    QString name;
    QStringList params;
    IAttachment* att = nullptr;
    std::vector<TFbTransaction::Impl*> transactions;
    std::vector<TFbStatement::Impl*> statements;

    IXpbBuilder* BuildDpb(bool forCreate, int pageSize);
    // Attaches to the named database, or creates it (forCreate).
    void Connect(ThrowStatusWrapper* st, bool forCreate, int pageSize);
    void DropHandles(bool detach, bool raise);
};

struct TFbTransaction::Impl {
    TFbDatabase::Impl* db;
    QStringList params;
    ITransaction* tra = nullptr;
    std::vector<TFbStatement::Impl*> statements;

    void CloseCursors();
};

namespace FbDetail {

// One input value as the caller set it.
struct TInValue {
    enum Kind { vkNull, vkInt64, vkDouble, vkBool, vkBytes, vkTimestamp, vkDate } kind = vkNull;
    int64_t i = 0;
    double d = 0;
    QByteArray bytes;
};

// Layout of one column of a message buffer.
struct TColumn {
    unsigned type = 0;  // SQL_xxx without the null bit
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    QString name;
};

}  // namespace FbDetail

struct TFbStatement::Impl {
    TFbDatabase::Impl* db;
    TFbTransaction::Impl* tr;
    QString sql;
    bool paramCheck = true;

    IStatement* stmt = nullptr;
    IResultSet* rs = nullptr;
    unsigned stmtType = 0;
    bool eof = true;
    bool hasRow = false;
    int rowsAffected = 0;  // -1: not asked yet after an insert, update or delete

    // Parameters: distinct names, and for each "?" of the prepared text the
    // index of the value it takes.
    std::vector<QString> paramNames;
    std::vector<int> markerValue;
    std::vector<FbDetail::TInValue> values;

    IMessageMetadata* inDescribed = nullptr;
    std::vector<FbDetail::TColumn> inDescribedCols;
    IMessageMetadata* inMeta = nullptr;  // as last sent
    std::vector<FbDetail::TColumn> inCols;
    std::vector<FbDetail::TColumn> inWanted;  // scratch of BuildInput
    std::vector<unsigned char> inBuf;

    IMessageMetadata* outMeta = nullptr;
    std::vector<FbDetail::TColumn> outCols;
    std::vector<unsigned char> outBuf;

    ~Impl() { ReleaseAll(); }

    // Both free the server's side explicitly; a handle whose attachment or
    // transaction is already gone is only released.
    void CloseCursor();
    void ReleaseAll();
    bool IsSelect() const {
        return stmtType == isc_info_sql_stmt_select || stmtType == isc_info_sql_stmt_select_for_upd;
    }

    void Prepare();
    void BuildInput();
    void FillBlob(const QByteArray& data, ISC_QUAD* id);
    void Execute();
    bool Fetch();
    QByteArray ReadBlob(const ISC_QUAD& id) const;
    const FbDetail::TColumn& OutCol(int index) const;
};

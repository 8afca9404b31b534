// Internals shared by the sources of the Firebird client wrapper
// (FbClient.cpp: attachments and transactions; FbStatement.cpp: statements,
// parameters, fields; FbEvents.cpp, FbService.cpp) and the holders that give
// back the OO API's objects on every path. The only header that includes
// Firebird's own; nothing outside src/db includes it.
#pragma once

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>
#include <memory>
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

// Rolls a transaction back; when that fails (its attachment is gone) the
// handle is only released. Never raises; the handle is null afterwards.
void RollbackOrRelease(Firebird::ITransaction*& transaction);

// Owners of the OO API's plain objects: builders and status objects are
// disposed, interfaces (providers, metadata builders) released.
struct TDispose {
    template <class T>
    void operator()(T* object) const {
        object->dispose();
    }
};
struct TRelease {
    template <class T>
    void operator()(T* object) const {
        object->release();
    }
};
template <class T>
using TDisposed = std::unique_ptr<T, TDispose>;
template <class T>
using TReleased = std::unique_ptr<T, TRelease>;

// A status object of its own with the wrapper that calls take:
// ThrowStatusWrapper turns errors into FbException, CheckStatusWrapper only
// records them for Failed() and Check() (calls made on the client library's
// threads, or whose errors are looked at rather than thrown).
template <class TWrapper>
class TStatusHolder {
public:
    TStatusHolder() : FStatus(Master()->getStatus()), FWrapper(FStatus) {}
    ~TStatusHolder() { FStatus->dispose(); }
    TStatusHolder(const TStatusHolder&) = delete;
    TStatusHolder& operator=(const TStatusHolder&) = delete;

    TWrapper* Wrapper() { return &FWrapper; }
    bool Failed() { return FWrapper.getState() & Firebird::IStatus::STATE_ERRORS; }
    // EFbError with Firebird's text when the last call failed.
    void Check() {
        if (Failed()) RaiseStatus(FStatus);
    }

private:
    Firebird::IStatus* FStatus;
    TWrapper FWrapper;
};
using TCheckStatus = TStatusHolder<Firebird::CheckStatusWrapper>;

// A transaction of the wrapper's own (not a TFbTransaction): rolled back
// when the holder goes without Commit.
class TOwnTransaction {
public:
    explicit TOwnTransaction(Firebird::ITransaction* transaction) : FTransaction(transaction) {}
    ~TOwnTransaction() { RollbackOrRelease(FTransaction); }
    TOwnTransaction(const TOwnTransaction&) = delete;
    TOwnTransaction& operator=(const TOwnTransaction&) = delete;

    Firebird::ITransaction* Get() const { return FTransaction; }
    void Commit() {
        FTransaction->commit(St());  // releases the handle when it succeeds
        FTransaction = nullptr;
    }

private:
    Firebird::ITransaction* FTransaction;
};

// A BLOB being written or read. Close() finishes it (a written one is then
// stored); one left open is cancelled, and a written one never stored.
class TBlobHolder {
public:
    explicit TBlobHolder(Firebird::IBlob* blob) : FBlob(blob) {}
    ~TBlobHolder();
    TBlobHolder(const TBlobHolder&) = delete;
    TBlobHolder& operator=(const TBlobHolder&) = delete;

    Firebird::IBlob* operator->() const { return FBlob; }
    void Close() {
        FBlob->close(St());  // releases the handle when it succeeds
        FBlob = nullptr;
    }

private:
    Firebird::IBlob* FBlob;
};

}  // namespace FbDetail

using namespace Firebird;

struct TFbDatabase::Impl {
    QString name;
    QStringList params;
    IAttachment* att = nullptr;
    std::vector<TFbTransaction::Impl*> transactions;
    std::vector<TFbStatement::Impl*> statements;

    FbDetail::TDisposed<IXpbBuilder> BuildDpb(bool forCreate, int pageSize);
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

// Statements of the Firebird client wrapper: parameter markers, input
// messages built from the values set, cursors, and the conversions of output
// fields.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "FbClientImpl.h"

using namespace FbDetail;

namespace {

// Computes 10^n by repeated multiplication: Pow10(3) = 1000. Zero or negative n gives 1.
int64_t Pow10(int n) {
    int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Decimal text of a scaled integer: 12345 with scale -2 gives "123.45".
QString ScaledToString(int64_t value, int scale) {
    // A positive scale multiplies: 5 with scale 2 gives "500".
    if (scale >= 0) return QString::number(value * Pow10(scale));
    const bool negative = value < 0;
    // The magnitude is formed as -(value+1)+1 in unsigned arithmetic, so the most negative int64
    // does not overflow on negation.
    QString digits = QString::number(negative ? -(value + 1) + 1ULL : uint64_t(value));
    const int places = -scale;
    // Leading zeros are added so at least one digit precedes the point: 5 with scale -2 becomes
    // "005", then "0.05".
    if (digits.size() <= places) digits = QString(places - digits.size() + 1, '0') + digits;
    digits.insert(digits.size() - places, '.');
    return negative ? "-" + digits : digits;
}

TDateTime FbToDateTime(ISC_DATE date, ISC_TIME time) {
    // Days are counted from the offset kFbDateShift, so that Firebird day number maps to day 0.
    const double days = double(int64_t(date) - kFbDateShift);
    // Whole milliseconds, so that stored values compare equal to what was written.
    const double fraction = double(time / 10) / 86400000.0;
    // For negative days the time of day is subtracted, so the fraction runs away from zero. Day -1
    // at 06:00 gives -1.25, not -0.75.
    return days < 0 ? days - fraction : days + fraction;
}

void DateTimeToFb(TDateTime value, ISC_DATE& date, ISC_TIME& time) {
    // The inverse of FbToDateTime. trunc goes toward zero, and the absolute fraction is the time
    // of day on either side of day 0.
    double days = std::trunc(value);
    const double fraction = std::fabs(value - days);
    int64_t ms = std::llround(fraction * 86400000.0);
    // Rounding can reach a whole day: 1.9999999999 rounds to 86400000 ms. That becomes day 2 at
    // 00:00, carried away from zero for negative values.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    date = ISC_DATE(int64_t(days) + kFbDateShift);
    // The stored time is in ten-thousandths of a second, so milliseconds are multiplied by 10.
    // Sub-millisecond precision is never written.
    time = ISC_TIME(ms * 10);
}

TFbType TypeOf(unsigned sqlType) {
    // The low bit of a Firebird type code is the nullable flag. Masking it off makes nullable and
    // non-nullable columns map alike.
    switch (sqlType & ~1u) {
        case SQL_TEXT:
            return fbtChar;
        case SQL_VARYING:
            return fbtVarchar;
        case SQL_SHORT:
            return fbtSmallint;
        case SQL_LONG:
            return fbtInteger;
        case SQL_INT64:
            return fbtBigint;
        case SQL_FLOAT:
            return fbtFloat;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return fbtDouble;
        case SQL_TIMESTAMP:
            return fbtTimestamp;
        case SQL_TYPE_DATE:
            return fbtDate;
        case SQL_TYPE_TIME:
            return fbtTime;
        case SQL_BLOB:
            return fbtBlob;
        case SQL_BOOLEAN:
            return fbtBoolean;
        default:
            return fbtUnknown;
    }
}

// Letters, digits, underscore and dollar may continue an unquoted parameter name after ':'.
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == '_' || c == '$';
}

// Replaces ":Name" markers outside literals and comments by "?"; names holds
// one entry per marker (empty for a literal "?").
QString ParseParams(const QString& sql, std::vector<QString>& names) {
    QString out;
    out.reserve(sql.size());
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Steps past the closing quote. An unterminated literal runs to the end of the text.
            j = std::min(j + 1, n);
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The line comment stops before the newline; the newline is copied as ordinary text on
            // the next pass.
            int j = sql.indexOf('\n', i);
            j = j < 0 ? n : j;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf("*/", i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && (IsNameChar(sql[i + 1]) || sql[i + 1] == '"')) {
            int j = i + 1;
            QString name;
            // A quoted name keeps its case and may hold any characters up to the next '"'. An
            // unquoted name is uppercased, so :abc and :ABC name the same value.
            if (sql[j] == '"') {
                const int end = sql.indexOf('"', j + 1);
                const int stop = end < 0 ? n : end;
                name = sql.mid(j + 1, stop - j - 1);
                j = end < 0 ? n : end + 1;
            } else {
                while (j < n && IsNameChar(sql[j])) ++j;
                name = sql.mid(i + 1, j - i - 1).toUpper();
            }
            names.push_back(name);
            out += '?';
            i = j;
        } else if (c == '?') {
            // An unnamed marker gets an empty name. Prepare never merges empty names, so each '?'
            // has its own value.
            names.push_back(QString());
            out += c;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::vector<TColumn> DescribeColumns(IMessageMetadata* meta, bool withNames) {
    ThrowStatusWrapper* st = St();
    // One TColumn per message field, read through the throwing status wrapper. Types have the
    // nullable bit removed to match TypeOf.
    std::vector<TColumn> cols(meta->getCount(st));
    for (unsigned i = 0; i < cols.size(); ++i) {
        TColumn& c = cols[i];
        c.type = meta->getType(st, i) & ~1u;
        c.subType = meta->getSubType(st, i);
        c.length = meta->getLength(st, i);
        c.scale = meta->getScale(st, i);
        c.charSet = meta->getCharSet(st, i);
        c.offset = meta->getOffset(st, i);
        c.nullOffset = meta->getNullOffset(st, i);
        if (withNames) {
            const char* alias = meta->getAlias(st, i);
            // The alias is preferred, so "select a as b" gives field name b. The field name is
            // used when the alias is null or empty.
            c.name = FromSystemCodePage(alias && *alias ? alias : meta->getField(st, i));
        }
    }
    return cols;
}

}  // namespace

// ---------------------------------------------------------------------------
// TFbStatement

TFbStatement::TFbStatement(TFbDatabase& database, TFbTransaction& transaction)
    : FImpl(std::make_unique<Impl>()) {
    // Registers this Impl with its database and transaction lists. The destructor removes it
    // again, and each removal checks that the pointer is still set.
    FImpl->db = database.FImpl.get();
    FImpl->tr = transaction.FImpl.get();
    FImpl->db->statements.push_back(FImpl.get());
    FImpl->tr->statements.push_back(FImpl.get());
}

TFbStatement::~TFbStatement() {
    FImpl->ReleaseAll();
    if (FImpl->tr) {
        auto& list = FImpl->tr->statements;
        list.erase(std::remove(list.begin(), list.end(), FImpl.get()), list.end());
    }
    if (FImpl->db) {
        auto& list = FImpl->db->statements;
        list.erase(std::remove(list.begin(), list.end(), FImpl.get()), list.end());
    }
}

const QString& TFbStatement::SQL() const {
    return FImpl->sql;
}

// Handles prepared for the old text are freed, so the next Prepare or Execute works on the new
// text.
void TFbStatement::SetSQL(const QString& text) {
    FImpl->ReleaseAll();
    FImpl->sql = text;
}

bool TFbStatement::ParamCheck() const {
    return FImpl->paramCheck;
}

// Switching the marker parsing on or off changes how values map to '?' markers, so the prepared
// statement is dropped only on an actual change.
void TFbStatement::SetParamCheck(bool on) {
    if (on != FImpl->paramCheck) {
        FImpl->ReleaseAll();
        FImpl->paramCheck = on;
    }
}

bool TFbStatement::Prepared() const {
    return FImpl->stmt != nullptr;
}

// The pointer is cleared before close, so a failing close cannot leave rs set. On failure the
// cursor is released instead.
void TFbStatement::Impl::CloseCursor() {
    if (!rs) return;
    IResultSet* cursor = rs;
    rs = nullptr;
    try {
        cursor->close(St());  // releases the cursor when it succeeds
    } catch (const FbException&) {
        cursor->release();
    }
}

void TFbStatement::Impl::ReleaseAll() {
    // The cursor is closed before its statement is freed. hasRow false and eof true leave every
    // field reading as null.
    CloseCursor();
    ReleaseHandle(inMeta);
    ReleaseHandle(inDescribed);
    ReleaseHandle(outMeta);
    if (stmt) {
        IStatement* statement = stmt;
        stmt = nullptr;
        try {
            statement->free(St());  // releases the statement when it succeeds
        } catch (const FbException&) {
            statement->release();
        }
    }
    hasRow = false;
    eof = true;
}

void TFbStatement::Impl::Prepare() {
    // Needs an attached database and a transaction object. The transaction need not be started
    // yet.
    if (!db || !db->att) Raise("Database is not open");
    if (!tr) Raise("Transaction is missing");
    ReleaseAll();
    std::vector<QString> markers;
    // With paramCheck off, the text goes to the server unchanged and no names are collected.
    const QString text = paramCheck ? ParseParams(sql, markers) : sql;
    Guard([&] {
        ThrowStatusWrapper* st = St();
        const QByteArray bytes = ToSystemCodePage(text);
        // Preparing needs a transaction; borrow a short read-only one when
        // the statement's own is not running.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version};
        // TOwnTransaction holds a read-only transaction only when tr->tra is null. It is committed
        // right after prepare, so the statement's own transaction is never started here.
        TOwnTransaction own(tr->tra ? nullptr : db->att->startTransaction(st, sizeof tpb, tpb));
        stmt = db->att->prepare(st, own.Get() ? own.Get() : tr->tra, 0, bytes.constData(), kDialect,
                                IStatement::PREPARE_PREFETCH_METADATA);
        if (own.Get()) own.Commit();
        stmtType = stmt->getType(st);
        inDescribed = stmt->getInputMetadata(st);
        inDescribedCols = DescribeColumns(inDescribed, false);
        outMeta = stmt->getOutputMetadata(st);
        outCols = DescribeColumns(outMeta, true);
        // The output buffer is sized once per prepare and reused for every fetched row.
        outBuf.assign(outMeta->getMessageLength(st), 0);
    });
    const size_t count = inDescribedCols.size();
    // Without parsing, every described input gets its own unnamed value.
    if (!paramCheck) markers.assign(count, QString());
    paramNames.clear();
    markerValue.assign(count, 0);
    // Maps markers to distinct values. Markers ["A", "", "A"] give paramNames ["A", ""],
    // markerValue [0, 1, 0] and two values, so one SetXxx on A fills both markers.
    for (size_t m = 0; m < count && m < markers.size(); ++m) {
        const QString& name = markers[m];
        int index = -1;
        if (!name.isEmpty())
            for (size_t k = 0; k < paramNames.size(); ++k)
                if (paramNames[k] == name) index = int(k);
        if (index < 0) {
            index = int(paramNames.size());
            paramNames.push_back(name);
        }
        markerValue[m] = index;
    }
    // All values start as null. Clearing inCols forces the next BuildInput to rebuild the input
    // message.
    values.assign(paramNames.size(), TInValue());
    inCols.clear();
    eof = true;
    hasRow = false;
    rowsAffected = 0;
}

void TFbStatement::Prepare() {
    FImpl->Prepare();
}

void TFbStatement::Unprepare() {
    FImpl->ReleaseAll();
}

// Chooses for every "?" the type in which its value is sent (the server
// converts it to the parameter's own type) and rebuilds the input message
// only when that layout changes, so repeated executions copy values only.
void TFbStatement::Impl::BuildInput() {
    const size_t count = inDescribedCols.size();
    std::vector<TColumn>& wanted = inWanted;
    wanted.resize(count);
    bool changed = inMeta == nullptr || inCols.size() != count;
    for (size_t m = 0; m < count; ++m) {
        const TColumn& described = inDescribedCols[m];
        const TInValue& v = values[markerValue[m]];
        TColumn& w = wanted[m];
        // Each slot starts from the described column with scale 0, so an integer 12 goes as an
        // unscaled int64 and the server converts it, for example to 12.00. Only a null keeps the
        // described scale.
        w = described;
        w.scale = 0;
        switch (v.kind) {
            case TInValue::vkNull:
                w.scale = described.scale;
                break;
            case TInValue::vkInt64:
                w.type = SQL_INT64;
                w.length = 8;
                break;
            case TInValue::vkDouble:
                w.type = SQL_DOUBLE;
                w.length = 8;
                break;
            case TInValue::vkBool:
                w.type = SQL_BOOLEAN;
                w.length = 1;
                break;
            case TInValue::vkTimestamp:
                w.type = SQL_TIMESTAMP;
                w.length = 8;
                break;
            case TInValue::vkDate:
                w.type = SQL_TYPE_DATE;
                w.length = 4;
                break;
            case TInValue::vkBytes:
                // A BLOB parameter keeps its type and takes an 8-byte blob id. The data is written
                // to a new blob when values are copied.
                if (described.type == SQL_BLOB) {
                    w.length = 8;
                } else {
                    // Text is sent as VARCHAR at least as long as the described text column. For a
                    // VARCHAR(10), a 3-byte value takes 10. A later 25-byte value rebuilds the
                    // message to 25, and a following 5-byte value then keeps 25.
                    unsigned need = unsigned(std::max<qsizetype>(v.bytes.size(), 1));
                    if (described.type == SQL_TEXT || described.type == SQL_VARYING)
                        need = std::max(need, described.length);
                    else
                        w.charSet = 0;
                    // Keep a longer string slot from an earlier execution so that
                    // shorter values do not rebuild the message.
                    if (!changed && inCols[m].type == SQL_VARYING && inCols[m].charSet == w.charSet)
                        need = std::max(need, inCols[m].length);
                    // A VARCHAR value holds at most 32765 bytes.
                    if (need > 32765)
                        Raise(QString("String of %1 bytes is too long for parameter %2")
                                  .arg(v.bytes.size())
                                  .arg(markerValue[m]));
                    w.type = SQL_VARYING;
                    w.length = need;
                }
                break;
        }
        // Character set and sub-type describe text and BLOBs only.
        if (v.kind != TInValue::vkNull && w.type != SQL_BLOB) {
            w.subType = 0;
            if (w.type != SQL_VARYING) w.charSet = 0;
        }
        // Once one slot differs, the rest are not compared; the message is rebuilt as a whole.
        if (!changed) {
            const TColumn& c = inCols[m];
            changed = c.type != w.type || c.length != w.length || c.scale != w.scale ||
                      c.charSet != w.charSet || c.subType != w.subType;
        }
    }
    ThrowStatusWrapper* st = St();
    if (changed) {
        const TReleased<IMetadataBuilder> builder(inDescribed->getBuilder(st));
        for (unsigned m = 0; m < count; ++m) {
            const TColumn& w = wanted[m];
            // Every slot is declared nullable (low bit set), so each has a null indicator that the
            // copy loop below fills.
            builder->setType(st, m, w.type | 1);
            builder->setLength(st, m, w.length);
            builder->setScale(st, m, w.scale);
            builder->setCharSet(st, m, w.charSet);
            if (w.type == SQL_BLOB) builder->setSubType(st, m, w.subType);
        }
        IMessageMetadata* meta = builder->getMetadata(st);
        ReleaseHandle(inMeta);
        inMeta = meta;
        inCols = DescribeColumns(inMeta, false);
        // At least one byte is allocated, so the buffer is non-empty even with no parameters.
        inBuf.assign(std::max(1u, inMeta->getMessageLength(st)), 0);
    }
    unsigned char* buf = inBuf.data();
    for (size_t m = 0; m < count; ++m) {
        const TColumn& c = inCols[m];
        const TInValue& v = values[markerValue[m]];
        // The null indicator is -1 for null and 0 otherwise. It is written for every slot,
        // including nulls whose data is left as it was.
        int16_t isNull = v.kind == TInValue::vkNull ? -1 : 0;
        std::memcpy(buf + c.nullOffset, &isNull, sizeof isNull);
        unsigned char* p = buf + c.offset;
        switch (v.kind) {
            case TInValue::vkNull:
                break;
            case TInValue::vkInt64:
                std::memcpy(p, &v.i, 8);
                break;
            case TInValue::vkDouble:
                std::memcpy(p, &v.d, 8);
                break;
            case TInValue::vkBool:
                *p = v.i ? 1 : 0;
                break;
            case TInValue::vkTimestamp: {
                ISC_TIMESTAMP ts;
                DateTimeToFb(v.d, ts.timestamp_date, ts.timestamp_time);
                std::memcpy(p, &ts, sizeof ts);
                break;
            }
            case TInValue::vkDate: {
                ISC_DATE date;
                ISC_TIME time;
                // A date is sent without its time of day: 3.75 is truncated to day 3 before
                // conversion.
                DateTimeToFb(std::trunc(v.d), date, time);
                std::memcpy(p, &date, sizeof date);
                break;
            }
            case TInValue::vkBytes:
                if (c.type == SQL_BLOB) {
                    ISC_QUAD id;
                    // Each execution writes a new blob in the statement's transaction and sends
                    // its id.
                    FillBlob(v.bytes, &id);
                    std::memcpy(p, &id, sizeof id);
                } else {
                    // A VARCHAR slot is a two-byte length followed by the bytes. The slot is at
                    // least as long as the value, so the copy fits.
                    const uint16_t len = uint16_t(v.bytes.size());
                    std::memcpy(p, &len, 2);
                    std::memcpy(p + 2, v.bytes.constData(), size_t(v.bytes.size()));
                }
                break;
        }
    }
}

// Writes data in segments of at most kBlobSegment bytes. Empty data creates an empty blob, and
// Close finishes it so the id can be sent.
void TFbStatement::Impl::FillBlob(const QByteArray& data, ISC_QUAD* id) {
    ThrowStatusWrapper* st = St();
    TBlobHolder blob(db->att->createBlob(st, tr->tra, id, 0, nullptr));
    qsizetype pos = 0;
    while (pos < data.size()) {
        const unsigned chunk = unsigned(std::min<qsizetype>(kBlobSegment, data.size() - pos));
        blob->putSegment(st, chunk, data.constData() + pos);
        pos += chunk;
    }
    blob.Close();
}

// Needs a running transaction, because the blob is opened in tr->tra. A copy of the id is passed
// because openBlob takes a non-const pointer.
QByteArray TFbStatement::Impl::ReadBlob(const ISC_QUAD& id) const {
    QByteArray result;
    if (!tr || !tr->tra) Raise("Transaction is not active");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        ISC_QUAD copy = id;
        TBlobHolder blob(db->att->openBlob(st, tr->tra, &copy, 0, nullptr));
        char chunk[kBlobSegment];
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(st, sizeof chunk, chunk, &got);
            // RESULT_SEGMENT means the segment was longer than chunk and more of it follows. Any
            // other result ends the read with what was collected.
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                result.append(chunk, qsizetype(got));
            else
                break;
        }
        blob.Close();
    });
    return result;
}

void TFbStatement::Impl::Execute() {
    // Prepares on demand. The transaction must then be running, because execution uses tr->tra
    // directly.
    if (!stmt) Prepare();
    if (!tr || !tr->tra) Raise("Transaction is not active");
    // A cursor left from the previous execution is closed, and the state is reset before the input
    // is built, so a failure leaves no row.
    CloseCursor();
    hasRow = false;
    eof = true;
    rowsAffected = 0;
    Guard([&] {
        ThrowStatusWrapper* st = St();
        BuildInput();
        if (IsSelect()) {
            // A cursor is opened, and the first row is fetched after Guard. Eof is therefore true
            // right after ExecQuery for an empty result.
            rs = stmt->openCursor(st, tr->tra, inMeta, inBuf.data(), outMeta, 0);
            eof = false;
        } else {
            const bool hasOutput = !outCols.empty();
            ITransaction* before = tr->tra;
            ITransaction* after =
                stmt->execute(st, before, inMeta, inBuf.data(), hasOutput ? outMeta : nullptr,
                              hasOutput ? outBuf.data() : nullptr);
            // COMMIT or ROLLBACK sent as SQL ends the transaction: the client
            // library has already given up the old handle.
            if (after != before) {
                // Cursors of the ended transaction are closed before the new handle is adopted.
                tr->CloseCursors();
                tr->tra = after;
            }
            // A statement with output, such as RETURNING, leaves its single row in outBuf,
            // readable at once through the fields.
            hasRow = hasOutput;
            // Counted on request only: asking costs a call into the engine.
            // INSERT ... RETURNING is described as a procedure call.
            if (stmtType == isc_info_sql_stmt_insert || stmtType == isc_info_sql_stmt_update ||
                stmtType == isc_info_sql_stmt_delete ||
                stmtType == isc_info_sql_stmt_exec_procedure)
                rowsAffected = -1;
        }
    });
    if (rs) Fetch();
}

bool TFbStatement::Impl::Fetch() {
    // Without a cursor there is never a row, so Next after a non-select returns false.
    if (!rs) {
        hasRow = false;
        eof = true;
        return false;
    }
    const int rc = Guard([&] { return rs->fetchNext(St(), outBuf.data()); });
    // Only RESULT_OK is a row. Any other result ends the set and sets eof.
    hasRow = rc == IStatus::RESULT_OK;
    eof = !hasRow;
    return hasRow;
}

void TFbStatement::ExecQuery() {
    FImpl->Execute();
}

bool TFbStatement::Next() {
    return FImpl->Fetch();
}

bool TFbStatement::Eof() const {
    return FImpl->eof;
}

bool TFbStatement::Open() const {
    return FImpl->rs != nullptr;
}

void TFbStatement::Close() {
    // State is cleared before close, so the statement reads as closed even when close throws.
    if (FImpl->rs) {
        IResultSet* rs = FImpl->rs;
        FImpl->rs = nullptr;
        FImpl->eof = true;
        FImpl->hasRow = false;
        try {
            rs->close(St());
        } catch (const FbException& e) {
            rs->release();
            // A cursor whose transaction has ended is already gone.
            if (FImpl->tr && FImpl->tr->tra) RaiseStatus(e.getStatus());
        }
    }
}

TResultSetGuard::~TResultSetGuard() {
    try {
        // Close errors of type EOrvaError are swallowed, so leaving the guard's scope never throws
        // them.
        FStatement.Close();
    } catch (const EOrvaError&) {
    }
}

int TFbStatement::RowsAffected() const {
    Impl& impl = *FImpl;
    // The engine is asked once; the answer is cached until the next execution. Without a statement
    // handle the count is 0.
    if (impl.rowsAffected < 0) {
        impl.rowsAffected = 0;
        if (impl.stmt)
            impl.rowsAffected = int(Guard([&] { return impl.stmt->getAffectedRecords(St()); }));
    }
    return impl.rowsAffected;
}

QString TFbStatement::Plan() {
    if (!FImpl->stmt) FImpl->Prepare();
    const char* plan = Guard([&] { return FImpl->stmt->getPlan(St(), false); });
    // A null plan gives an empty string. Otherwise the text is converted and trimmed.
    return plan ? FromSystemCodePage(QByteArrayView(plan)).trimmed() : QString();
}

// Counts distinct values, not markers: "a = :X or b = :X" has one parameter.
int TFbStatement::ParamCount() {
    if (!FImpl->stmt) FImpl->Prepare();
    return int(FImpl->paramNames.size());
}

TFbParam TFbStatement::Param(int index) {
    // ParamCount prepares on demand, so asking for a parameter may prepare the statement.
    if (index < 0 || index >= ParamCount())
        Raise(QString("Parameter index %1 out of range").arg(index));
    return TFbParam(this, index);
}

TFbParam TFbStatement::ParamByName(const QString& name) {
    const int count = ParamCount();
    // Names compare uppercased, so a quoted :"x" is found by "X" as well.
    const QString key = name.toUpper();
    for (int i = 0; i < count; ++i)
        if (FImpl->paramNames[i].toUpper() == key) return TFbParam(this, i);
    Raise(QString("Parameter %1 not found").arg(name));
}

int TFbStatement::FieldCount() const {
    return int(FImpl->outCols.size());
}

TFbField TFbStatement::Field(int index) const {
    if (index < 0 || index >= FieldCount())
        Raise(QString("Field index %1 out of range").arg(index));
    return TFbField(this, index);
}

// Uses the columns of the last prepare; before any prepare there are none, so every name raises.
// The first matching column wins.
TFbField TFbStatement::FieldByName(const QString& name) const {
    const QString key = name.toUpper();
    for (int i = 0; i < FieldCount(); ++i)
        if (FImpl->outCols[size_t(i)].name.toUpper() == key) return TFbField(this, i);
    Raise(QString("Field %1 not found").arg(name));
}

// ---------------------------------------------------------------------------
// TFbParam

QString TFbParam::Name() const {
    return FStatement->FImpl->paramNames[size_t(FIndex)];
}

// Reports the described type of the first marker using this value. Returns fbtUnknown when no
// marker uses it.
TFbType TFbParam::SQLType() const {
    const auto& impl = *FStatement->FImpl;
    for (size_t m = 0; m < impl.markerValue.size(); ++m)
        if (impl.markerValue[m] == FIndex) return TypeOf(impl.inDescribedCols[m].type);
    return fbtUnknown;
}

bool TFbParam::IsNull() const {
    return FStatement->FImpl->values[size_t(FIndex)].kind == TInValue::vkNull;
}

// Shorthand for this parameter's value slot; undefined again after the setters.
#define ORVA_PARAM_VALUE FStatement->FImpl->values[size_t(FIndex)]

void TFbParam::SetNull() {
    ORVA_PARAM_VALUE.kind = TInValue::vkNull;
    // Dropping the bytes frees a large value at once, not on the next SetBytes.
    ORVA_PARAM_VALUE.bytes.clear();
}

// Widened and sent as int64, like every integer.
void TFbParam::SetInteger(int32_t value) {
    SetInt64(value);
}

void TFbParam::SetInt64(int64_t value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkInt64;
    ORVA_PARAM_VALUE.i = value;
}

void TFbParam::SetDouble(double value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkDouble;
    ORVA_PARAM_VALUE.d = value;
}

void TFbParam::SetBoolean(bool value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkBool;
    // The boolean is stored in i as 1 or 0; BuildInput writes it as one byte.
    ORVA_PARAM_VALUE.i = value ? 1 : 0;
}

void TFbParam::SetString(const QString& value) {
    // Text is sent in the system code page; SetUTF8String sends UTF-8 bytes instead.
    SetBytes(ToSystemCodePage(value));
}

void TFbParam::SetUTF8String(const QString& value) {
    SetBytes(value.toUtf8());
}

void TFbParam::SetBytes(const QByteArray& value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkBytes;
    ORVA_PARAM_VALUE.bytes = value;
}

void TFbParam::SetDateTime(TDateTime value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkTimestamp;
    ORVA_PARAM_VALUE.d = value;
}

// The time of day is kept here but dropped by BuildInput, which sends only the date.
void TFbParam::SetDate(TDateTime value) {
    ORVA_PARAM_VALUE.kind = TInValue::vkDate;
    ORVA_PARAM_VALUE.d = value;
}

#undef ORVA_PARAM_VALUE

// ---------------------------------------------------------------------------
// TFbField

const TColumn& TFbStatement::Impl::OutCol(int index) const {
    return outCols[size_t(index)];
}

namespace {

// A field in the current row: its column, its data inside outBuf, and its null state.
struct TFieldView {
    const TColumn& col;
    const unsigned char* data;
    bool isNull;
};

TFieldView View(const TFbStatement::Impl& impl, int index) {
    const TColumn& c = impl.OutCol(index);
    const unsigned char* buf = impl.outBuf.data();
    // Without a current row, the indicator stays -1, so every field reads as null.
    int16_t nullFlag = -1;
    if (impl.hasRow) std::memcpy(&nullFlag, buf + c.nullOffset, 2);
    return {c, buf + c.offset, nullFlag != 0};
}

template <class T>
T Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Integer value scaled to the column's scale; isExact false for fractions.
int64_t RawInteger(const TFieldView& f) {
    // Returns the stored integer unscaled; callers apply the scale. Non-integer types give 0.
    switch (f.col.type) {
        case SQL_SHORT:
            return Load<int16_t>(f.data);
        case SQL_LONG:
            return Load<int32_t>(f.data);
        case SQL_INT64:
            return Load<int64_t>(f.data);
        default:
            return 0;
    }
}

}  // namespace

QString TFbField::Name() const {
    return FStatement->FImpl->OutCol(FIndex).name;
}

TFbType TFbField::SQLType() const {
    return TypeOf(FStatement->FImpl->OutCol(FIndex).type);
}

int TFbField::BlobSubType() const {
    return FStatement->FImpl->OutCol(FIndex).subType;
}

bool TFbField::IsNull() const {
    return View(*FStatement->FImpl, FIndex).isNull;
}

QByteArray TFbField::AsBytes() const {
    // Raw bytes of the value. CHAR keeps its padding, and a BLOB is read in the transaction. Other
    // types go through their text form in the system code page.
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return QByteArray();
    switch (f.col.type) {
        case SQL_TEXT:
            return QByteArray(reinterpret_cast<const char*>(f.data), qsizetype(f.col.length));
        case SQL_VARYING:
            return QByteArray(reinterpret_cast<const char*>(f.data + 2),
                              qsizetype(Load<uint16_t>(f.data)));
        case SQL_BLOB:
            return FStatement->FImpl->ReadBlob(Load<ISC_QUAD>(f.data));
        default:
            return ToSystemCodePage(AsString());
    }
}

// Bytes of a CHAR or VARCHAR value inside the row buffer, CHAR padding dropped.
static QByteArrayView InlineText(const TFieldView& f) {
    // CHAR trailing spaces are dropped: "ab   " in CHAR(5) gives "ab". VARCHAR uses its stored
    // length.
    if (f.col.type == SQL_VARYING)
        return QByteArrayView(reinterpret_cast<const char*>(f.data + 2),
                              qsizetype(Load<uint16_t>(f.data)));
    qsizetype n = qsizetype(f.col.length);
    while (n > 0 && f.data[n - 1] == ' ') --n;
    return QByteArrayView(reinterpret_cast<const char*>(f.data), n);
}

static QByteArray TextBytes(const TFbField& field, const TFieldView& f) {
    // Used for BLOB text, read through AsBytes. Trailing spaces are trimmed only for CHAR columns.
    QByteArray bytes = field.AsBytes();
    if (f.col.type == SQL_TEXT) {
        qsizetype n = bytes.size();
        while (n > 0 && bytes[n - 1] == ' ') --n;
        bytes.truncate(n);
    }
    return bytes;
}

QString TFbField::AsString() const {
    // Null gives an empty string. Float shows 7 significant digits and double 15. Scaled integers
    // become decimal text, and booleans "True" or "False".
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return QString();
    switch (f.col.type) {
        case SQL_TEXT:
        case SQL_VARYING:
            return FromSystemCodePage(InlineText(f));
        case SQL_BLOB:
            return FromSystemCodePage(TextBytes(*this, f));
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return ScaledToString(RawInteger(f), f.col.scale);
        case SQL_FLOAT:
            return QString::number(double(Load<float>(f.data)), 'g', 7);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return QString::number(Load<double>(f.data), 'g', 15);
        case SQL_BOOLEAN:
            return *f.data ? "True" : "False";
        case SQL_TYPE_DATE:
            return DateToStr(AsDateTime());
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
            return DateTimeToStr(AsDateTime());
        default:
            Raise(QString("Field %1: unsupported type").arg(f.col.name));
    }
}

QString TFbField::AsUTF8String() const {
    // Only text and BLOB columns are decoded as UTF-8; other types give the same text as AsString.
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return QString();
    if (f.col.type == SQL_TEXT || f.col.type == SQL_VARYING)
        return QString::fromUtf8(InlineText(f));
    if (f.col.type == SQL_BLOB) return QString::fromUtf8(TextBytes(*this, f));
    return AsString();
}

double TFbField::AsDouble() const {
    // Null gives 0. Integers are scaled: 12345 with scale -2 gives 123.45. Dates give their day
    // value. Text must parse as a number, or the call raises.
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return 0;
    switch (f.col.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return double(RawInteger(f)) * std::pow(10.0, f.col.scale);
        case SQL_FLOAT:
            return Load<float>(f.data);
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return Load<double>(f.data);
        case SQL_BOOLEAN:
            return *f.data ? 1 : 0;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
            return AsDateTime();
        default: {
            bool ok = false;
            const QString text = AsString().trimmed();
            const double v = text.toDouble(&ok);
            if (!ok) Raise(QString("'%1' is not a valid floating point value").arg(text));
            return v;
        }
    }
}

int64_t TFbField::AsInt64() const {
    // Null gives 0. A negative scale rounds to the nearest integer, ties to even in the default
    // rounding mode: 12350 with scale -2 gives 124, and 12250 gives 122.
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return 0;
    switch (f.col.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (f.col.scale == 0) return RawInteger(f);
            if (f.col.scale > 0) return RawInteger(f) * Pow10(f.col.scale);
            return int64_t(std::nearbyint(double(RawInteger(f)) / double(Pow10(-f.col.scale))));
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return int64_t(std::nearbyint(AsDouble()));
        case SQL_BOOLEAN:
            return *f.data ? 1 : 0;
        case SQL_TEXT:
        case SQL_VARYING:
        case SQL_BLOB: {
            bool ok = false;
            const QString text = AsString().trimmed();
            // Text must be a whole number after trimming: "12.5" raises instead of rounding.
            const int64_t v = text.toLongLong(&ok);
            if (!ok) Raise(QString("'%1' is not a valid integer value").arg(text));
            return v;
        }
        default:
            return int64_t(std::nearbyint(AsDouble()));
    }
}

int32_t TFbField::AsInteger() const {
    // The 64-bit value is narrowed to 32 bits by plain conversion.
    return int32_t(AsInt64());
}

bool TFbField::AsBoolean() const {
    // Null is false. Non-boolean types are true when their integer value is nonzero.
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull) return false;
    if (f.col.type == SQL_BOOLEAN) return *f.data != 0;
    return AsInt64() != 0;
}

TDateTime TFbField::AsDateTime() const {
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    // Null gives 0. A DATE gives midnight of its day.
    if (f.isNull) return 0;
    switch (f.col.type) {
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP ts = Load<ISC_TIMESTAMP>(f.data);
            return FbToDateTime(ts.timestamp_date, ts.timestamp_time);
        }
        case SQL_TYPE_DATE:
            return FbToDateTime(Load<ISC_DATE>(f.data), 0);
        case SQL_TYPE_TIME:
            // A TIME is placed on day kFbDateShift, which maps to day 0, so the result is the
            // fraction of a day only: 06:00 gives 0.25.
            return FbToDateTime(kFbDateShift, Load<ISC_TIME>(f.data));
        default:
            Raise(QString("Field %1 is not a date-time value").arg(f.col.name));
    }
}

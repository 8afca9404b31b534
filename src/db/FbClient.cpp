// Firebird client wrapper on the OO API of the Firebird 3 client library.
#include "FbClient.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Firebird;

namespace {

// Days from 1858-11-17 (Firebird's day 0) to 1899-12-30 (TDateTime's day 0).
constexpr int kFbDateShift = 15018;
// Firebird times count 1/10000 second.
constexpr int64_t kFbTimeUnitsPerDay = 864000000;
constexpr int kDialect = 3;
// Largest BLOB segment written in one call.
constexpr unsigned kBlobSegment = 32768;

IMaster* Master()
{
    static IMaster* master = [] {
        PrepareFirebirdEnvironment();
        return fb_get_master_interface();
    }();
    return master;
}

IUtil* Util() { return Master()->getUtilInterface(); }

// One status object per thread; the wrapper throws FbException on errors.
struct TStatusHolder {
    IStatus* status = Master()->getStatus();
    ThrowStatusWrapper wrapper{status};
    ~TStatusHolder() { status->dispose(); }
};

ThrowStatusWrapper* St()
{
    thread_local TStatusHolder holder;
    return &holder.wrapper;
}

[[noreturn]] void RaiseStatus(const IStatus* status)
{
    char text[4096];
    text[0] = 0;
    Util()->formatStatus(text, sizeof text, const_cast<IStatus*>(status));
    const intptr_t* errors = const_cast<IStatus*>(status)->getErrors();
    int64_t code = 0;
    if (errors && errors[0] == isc_arg_gds)
        code = errors[1];
    const int sqlCode = errors ? isc_sqlcode(errors) : 0;
    QString message = QString::fromLocal8Bit(text).trimmed();
    throw EFbError(message, code, sqlCode);
}

// Runs f, turning Firebird's exceptions into EFbError.
template <class F>
decltype(auto) Guard(F&& f)
{
    try {
        return f();
    } catch (const FbException& e) {
        RaiseStatus(e.getStatus());
    }
}

[[noreturn]] void Raise(const QString& message) { throw EFbError(message); }

// Releases an OO API reference-counted handle.
template <class T>
void ReleaseHandle(T*& handle)
{
    if (handle) {
        handle->release();
        handle = nullptr;
    }
}

QByteArray Local8(const QString& text) { return text.toLocal8Bit(); }

// Splits "name=value"; name lower-cased, an "isc_dpb_" prefix dropped.
void SplitLine(const QString& line, QString& name, QString& value)
{
    const int eq = line.indexOf('=');
    name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
    value = eq < 0 ? QString() : line.mid(eq + 1);
    if (name.startsWith("isc_dpb_"))
        name = name.mid(8);
    if (name.startsWith("isc_tpb_"))
        name = name.mid(8);
}

struct TDpbItem {
    const char* name;
    unsigned char tag;
    bool isString;
};

const TDpbItem kDpbItems[] = {
    {"user_name", isc_dpb_user_name, true},
    {"user", isc_dpb_user_name, true},
    {"password", isc_dpb_password, true},
    {"lc_ctype", isc_dpb_lc_ctype, true},
    {"sql_role_name", isc_dpb_sql_role_name, true},
    {"config", isc_dpb_config, true},
    {"num_buffers", isc_dpb_num_buffers, false},
    {"sql_dialect", isc_dpb_sql_dialect, false},
    {"force_write", isc_dpb_force_write, false},
    {"connect_timeout", isc_dpb_connect_timeout, false},
    {"no_garbage_collect", isc_dpb_no_garbage_collect, false},
    {"page_size", isc_dpb_page_size, false},
};

struct TTpbItem {
    const char* name;
    unsigned char tag;
};

const TTpbItem kTpbItems[] = {
    {"read", isc_tpb_read},
    {"write", isc_tpb_write},
    {"read_committed", isc_tpb_read_committed},
    {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version},
    {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},
    {"concurrency", isc_tpb_concurrency},
    {"consistency", isc_tpb_consistency},
    {"no_auto_undo", isc_tpb_no_auto_undo},
};

int64_t Pow10(int n)
{
    int64_t r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Decimal text of a scaled integer: 12345 with scale -2 gives "123.45".
QString ScaledToString(int64_t value, int scale)
{
    if (scale >= 0)
        return QString::number(value * Pow10(scale));
    const bool negative = value < 0;
    QString digits = QString::number(negative ? -(value + 1) + 1ULL : uint64_t(value));
    const int places = -scale;
    if (digits.size() <= places)
        digits = QString(places - digits.size() + 1, '0') + digits;
    digits.insert(digits.size() - places, '.');
    return negative ? "-" + digits : digits;
}

TDateTime FbToDateTime(ISC_DATE date, ISC_TIME time)
{
    const double days = double(int64_t(date) - kFbDateShift);
    // Whole milliseconds, so that stored values compare equal to what was written.
    const double fraction = double(time / 10) / 86400000.0;
    return days < 0 ? days - fraction : days + fraction;
}

void DateTimeToFb(TDateTime value, ISC_DATE& date, ISC_TIME& time)
{
    double days = std::trunc(value);
    const double fraction = std::fabs(value - days);
    int64_t ms = std::llround(fraction * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value < 0 ? -1 : 1;
    }
    date = ISC_DATE(int64_t(days) + kFbDateShift);
    time = ISC_TIME(ms * 10);
}

TFbType TypeOf(unsigned sqlType)
{
    switch (sqlType & ~1u) {
    case SQL_TEXT: return fbtChar;
    case SQL_VARYING: return fbtVarchar;
    case SQL_SHORT: return fbtSmallint;
    case SQL_LONG: return fbtInteger;
    case SQL_INT64: return fbtBigint;
    case SQL_FLOAT: return fbtFloat;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return fbtDouble;
    case SQL_TIMESTAMP: return fbtTimestamp;
    case SQL_TYPE_DATE: return fbtDate;
    case SQL_TYPE_TIME: return fbtTime;
    case SQL_BLOB: return fbtBlob;
    case SQL_BOOLEAN: return fbtBoolean;
    default: return fbtUnknown;
    }
}

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; }

// Replaces ":Name" markers outside literals and comments by "?"; names holds
// one entry per marker (empty for a literal "?").
QString ParseParams(const QString& sql, std::vector<QString>& names)
{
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
            j = std::min(j + 1, n);
            out += QStringView(sql).mid(i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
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
            if (sql[j] == '"') {
                const int end = sql.indexOf('"', j + 1);
                const int stop = end < 0 ? n : end;
                name = sql.mid(j + 1, stop - j - 1);
                j = end < 0 ? n : end + 1;
            } else {
                while (j < n && IsNameChar(sql[j]))
                    ++j;
                name = sql.mid(i + 1, j - i - 1).toUpper();
            }
            names.push_back(name);
            out += '?';
            i = j;
        } else if (c == '?') {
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

}  // namespace

// ---------------------------------------------------------------------------
// Names and environment

bool HasServerPart(const QString& databaseName)
{
    const int colon = databaseName.indexOf(':');
    return colon >= 2;
}

QString ServerPartOf(const QString& databaseName)
{
    return HasServerPart(databaseName) ? databaseName.left(databaseName.indexOf(':')) : QString();
}

QString PathPartOf(const QString& databaseName)
{
    return HasServerPart(databaseName) ? databaseName.mid(databaseName.indexOf(':') + 1)
                                       : databaseName;
}

void PrepareFirebirdEnvironment()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (geteuid() == 0 || qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
            return;
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QString dir = base.isEmpty() ? QDir::tempPath() + QString("/orva-firebird-%1").arg(geteuid())
                                     : base + "/orva-firebird";
        const QByteArray path = QFile::encodeName(dir);
        mkdir(path.constData(), 0700);
        struct stat st {};
        // Use the folder only when it is ours and private, never one planted
        // by someone else in a shared temporary folder.
        if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
            || (st.st_mode & 077) != 0)
            return;
        setenv("FIREBIRD_LOCK", path.constData(), 0);
    });
}

// ---------------------------------------------------------------------------
// Implementation structures

struct TFbDatabase::Impl {
    QString name;
    QStringList params;
    IAttachment* att = nullptr;
    std::vector<TFbTransaction::Impl*> transactions;
    std::vector<TFbStatement::Impl*> statements;

    IXpbBuilder* BuildDpb(bool forCreate, int pageSize);
    void DropHandles(bool detach, bool raise);
};

struct TFbTransaction::Impl {
    TFbDatabase::Impl* db;
    QStringList params;
    ITransaction* tra = nullptr;
    std::vector<TFbStatement::Impl*> statements;

    void CloseCursors();
    void Forget() { tra = nullptr; }
};

namespace {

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

}  // namespace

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
    int rowsAffected = 0;

    // Parameters: distinct names, and for each "?" of the prepared text the
    // index of the value it takes.
    std::vector<QString> paramNames;
    std::vector<int> markerValue;
    std::vector<TInValue> values;

    IMessageMetadata* inDescribed = nullptr;
    std::vector<TColumn> inDescribedCols;
    IMessageMetadata* inMeta = nullptr;  // as last sent
    std::vector<TColumn> inCols;
    std::vector<unsigned char> inBuf;

    IMessageMetadata* outMeta = nullptr;
    std::vector<TColumn> outCols;
    std::vector<unsigned char> outBuf;

    ~Impl() { ReleaseAll(); }

    void CloseCursor() { ReleaseHandle(rs); }
    void ReleaseAll()
    {
        ReleaseHandle(rs);
        ReleaseHandle(inMeta);
        ReleaseHandle(inDescribed);
        ReleaseHandle(outMeta);
        ReleaseHandle(stmt);
        hasRow = false;
        eof = true;
    }
    bool IsSelect() const
    {
        return stmtType == isc_info_sql_stmt_select || stmtType == isc_info_sql_stmt_select_for_upd;
    }

    void Prepare();
    void BuildInput();
    void FillBlob(const QByteArray& data, ISC_QUAD* id);
    void Execute();
    bool Fetch();
    QByteArray ReadBlob(const ISC_QUAD& id) const;
    const TColumn& OutCol(int index) const;
};

static std::vector<TColumn> DescribeColumns(IMessageMetadata* meta, bool withNames)
{
    ThrowStatusWrapper* st = St();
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
            c.name = QString::fromLocal8Bit(alias && *alias ? alias : meta->getField(st, i));
        }
    }
    return cols;
}

// ---------------------------------------------------------------------------
// TFbDatabase

TFbDatabase::TFbDatabase() : FImpl(std::make_unique<Impl>()) { PrepareFirebirdEnvironment(); }

TFbDatabase::~TFbDatabase()
{
    FImpl->DropHandles(true, false);
    for (auto* t : FImpl->transactions)
        t->db = nullptr;
    for (auto* s : FImpl->statements)
        s->db = nullptr;
}

const QString& TFbDatabase::DatabaseName() const { return FImpl->name; }

void TFbDatabase::SetDatabaseName(const QString& name) { FImpl->name = name; }

QStringList& TFbDatabase::Params() { return FImpl->params; }
const QStringList& TFbDatabase::Params() const { return FImpl->params; }

QString TFbDatabase::ParamValue(const QString& name) const
{
    const QString key = name.trimmed().toLower();
    for (const QString& line : FImpl->params) {
        QString n, v;
        SplitLine(line, n, v);
        if (n == key)
            return v;
    }
    return QString();
}

void TFbDatabase::SetParamValue(const QString& name, const QString& value)
{
    const QString key = name.trimmed().toLower();
    for (int i = 0; i < FImpl->params.size(); ++i) {
        QString n, v;
        SplitLine(FImpl->params[i], n, v);
        if (n == key) {
            if (value.isEmpty())
                FImpl->params.removeAt(i);
            else
                FImpl->params[i] = name + "=" + value;
            return;
        }
    }
    if (!value.isEmpty())
        FImpl->params.append(name + "=" + value);
}

bool TFbDatabase::Connected() const { return FImpl->att != nullptr; }

IXpbBuilder* TFbDatabase::Impl::BuildDpb(bool forCreate, int pageSize)
{
    ThrowStatusWrapper* st = St();
    IXpbBuilder* dpb = Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    try {
        QString config;
        bool haveUser = false;
        for (const QString& line : params) {
            QString n, v;
            SplitLine(line, n, v);
            if (n.isEmpty())
                continue;
            const TDpbItem* item = nullptr;
            for (const TDpbItem& candidate : kDpbItems)
                if (n == candidate.name)
                    item = &candidate;
            if (!item)
                Raise(QString("Unknown connection parameter: %1").arg(line));
            if (item->tag == isc_dpb_config) {
                config = v;
                continue;
            }
            if (item->tag == isc_dpb_user_name)
                haveUser = true;
            if (item->isString)
                dpb->insertString(st, item->tag, Local8(v).constData());
            else
                dpb->insertInt(st, item->tag, v.trimmed().toInt());
        }
        if (forCreate) {
            if (!haveUser)
                dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
            dpb->insertInt(st, isc_dpb_page_size, pageSize);
            dpb->insertInt(st, isc_dpb_sql_dialect, kDialect);
        }
        // A local name must never reach a server through the loopback
        // provider (it would log in there with the same credentials), and a
        // server name never the embedded engine.
        const QString providers = HasServerPart(name) ? "Providers=Remote" : "Providers=Engine12";
        config = config.isEmpty() ? providers : config + "\n" + providers;
        dpb->insertString(st, isc_dpb_config, Local8(config).constData());
    } catch (...) {
        dpb->dispose();
        throw;
    }
    return dpb;
}

void TFbDatabase::Open()
{
    if (FImpl->att)
        Raise("Database is already open");
    if (FImpl->name.isEmpty())
        Raise("Database name is missing");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        IXpbBuilder* dpb = FImpl->BuildDpb(false, 0);
        IProvider* provider = Master()->getDispatcher();
        try {
            FImpl->att = provider->attachDatabase(st, Local8(FImpl->name).constData(),
                                                  dpb->getBufferLength(st), dpb->getBuffer(st));
        } catch (...) {
            dpb->dispose();
            provider->release();
            throw;
        }
        dpb->dispose();
        provider->release();
    });
}

void TFbDatabase::CreateDatabase(int pageSize)
{
    if (FImpl->att)
        Raise("Database is already open");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        IXpbBuilder* dpb = FImpl->BuildDpb(true, pageSize);
        IProvider* provider = Master()->getDispatcher();
        try {
            FImpl->att = provider->createDatabase(st, Local8(FImpl->name).constData(),
                                                  dpb->getBufferLength(st), dpb->getBuffer(st));
        } catch (...) {
            dpb->dispose();
            provider->release();
            throw;
        }
        dpb->dispose();
        provider->release();
    });
}

void TFbDatabase::Impl::DropHandles(bool detach, bool raise)
{
    for (auto* s : statements)
        s->ReleaseAll();
    for (auto* t : transactions) {
        if (t->tra) {
            try {
                t->tra->rollback(St());
                t->tra = nullptr;
            } catch (const FbException&) {
                ReleaseHandle(t->tra);
            }
        }
    }
    if (!att)
        return;
    if (detach) {
        try {
            att->detach(St());
            att = nullptr;
        } catch (const FbException& e) {
            ReleaseHandle(att);
            if (raise)
                RaiseStatus(e.getStatus());
        }
    }
    ReleaseHandle(att);
}

void TFbDatabase::Close() { FImpl->DropHandles(true, true); }

void TFbDatabase::ForceClose() { FImpl->DropHandles(true, false); }

void TFbDatabase::DropDatabase()
{
    if (!FImpl->att)
        Raise("Database is not open");
    for (auto* s : FImpl->statements)
        s->ReleaseAll();
    for (auto* t : FImpl->transactions)
        if (t->tra) {
            Guard([&] { t->tra->rollback(St()); });
            t->tra = nullptr;
        }
    Guard([&] { FImpl->att->dropDatabase(St()); });
    FImpl->att = nullptr;
}

QStringList TFbDatabase::AttachedUserNames()
{
    if (!FImpl->att)
        Raise("Database is not open");
    std::vector<unsigned char> buf(65536);
    const unsigned char items[] = {isc_info_user_names, isc_info_end};
    Guard([&] {
        FImpl->att->getInfo(St(), sizeof items, items, unsigned(buf.size()), buf.data());
    });
    QStringList names;
    size_t p = 0;
    while (p + 3 <= buf.size() && buf[p] == isc_info_user_names) {
        const unsigned len = buf[p + 1] | (unsigned(buf[p + 2]) << 8);
        if (len >= 1 && p + 3 + len <= buf.size()) {
            const unsigned nameLen = std::min<unsigned>(buf[p + 3], len - 1);
            names.append(QString::fromLocal8Bit(reinterpret_cast<const char*>(&buf[p + 4]),
                                                int(nameLen)));
        }
        p += 3 + len;
    }
    return names;
}

// ---------------------------------------------------------------------------
// TFbTransaction

TFbTransaction::TFbTransaction(TFbDatabase& database) : FImpl(std::make_unique<Impl>())
{
    FImpl->db = database.FImpl.get();
    FImpl->db->transactions.push_back(FImpl.get());
}

TFbTransaction::~TFbTransaction()
{
    if (FImpl->tra) {
        FImpl->CloseCursors();
        try {
            FImpl->tra->rollback(St());
            FImpl->tra = nullptr;
        } catch (const FbException&) {
            ReleaseHandle(FImpl->tra);
        }
    }
    for (auto* s : FImpl->statements)
        s->tr = nullptr;
    if (FImpl->db) {
        auto& list = FImpl->db->transactions;
        list.erase(std::remove(list.begin(), list.end(), FImpl.get()), list.end());
    }
}

QStringList& TFbTransaction::Params() { return FImpl->params; }

bool TFbTransaction::InTransaction() const { return FImpl->tra != nullptr; }

void TFbTransaction::Impl::CloseCursors()
{
    for (auto* s : statements)
        if (s->rs) {
            s->CloseCursor();
            s->eof = true;
            s->hasRow = false;
        }
}

void TFbTransaction::StartTransaction()
{
    if (FImpl->tra)
        Raise("Transaction is already active");
    if (!FImpl->db || !FImpl->db->att)
        Raise("Database is not open");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        IXpbBuilder* tpb = Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
        try {
            for (const QString& line : FImpl->params) {
                QString n, v;
                SplitLine(line, n, v);
                if (n.isEmpty())
                    continue;
                if (n == "lock_timeout") {
                    tpb->insertInt(st, isc_tpb_lock_timeout, v.trimmed().toInt());
                    continue;
                }
                const TTpbItem* item = nullptr;
                for (const TTpbItem& candidate : kTpbItems)
                    if (n == candidate.name)
                        item = &candidate;
                if (!item)
                    Raise(QString("Unknown transaction parameter: %1").arg(line));
                tpb->insertTag(st, item->tag);
            }
            FImpl->tra = FImpl->db->att->startTransaction(st, tpb->getBufferLength(st),
                                                          tpb->getBuffer(st));
        } catch (...) {
            tpb->dispose();
            throw;
        }
        tpb->dispose();
    });
}

void TFbTransaction::Commit()
{
    if (!FImpl->tra)
        Raise("Transaction is not active");
    FImpl->CloseCursors();
    Guard([&] { FImpl->tra->commit(St()); });
    FImpl->tra = nullptr;
}

void TFbTransaction::Rollback()
{
    if (!FImpl->tra)
        Raise("Transaction is not active");
    FImpl->CloseCursors();
    Guard([&] { FImpl->tra->rollback(St()); });
    FImpl->tra = nullptr;
}

// ---------------------------------------------------------------------------
// TFbStatement

TFbStatement::TFbStatement(TFbDatabase& database, TFbTransaction& transaction)
    : FImpl(std::make_unique<Impl>())
{
    FImpl->db = database.FImpl.get();
    FImpl->tr = transaction.FImpl.get();
    FImpl->db->statements.push_back(FImpl.get());
    FImpl->tr->statements.push_back(FImpl.get());
}

TFbStatement::~TFbStatement()
{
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

const QString& TFbStatement::SQL() const { return FImpl->sql; }

void TFbStatement::SetSQL(const QString& text)
{
    FImpl->ReleaseAll();
    FImpl->sql = text;
}

bool TFbStatement::ParamCheck() const { return FImpl->paramCheck; }

void TFbStatement::SetParamCheck(bool on)
{
    if (on != FImpl->paramCheck) {
        FImpl->ReleaseAll();
        FImpl->paramCheck = on;
    }
}

bool TFbStatement::Prepared() const { return FImpl->stmt != nullptr; }

void TFbStatement::Impl::Prepare()
{
    if (!db || !db->att)
        Raise("Database is not open");
    if (!tr)
        Raise("Transaction is missing");
    ReleaseAll();
    std::vector<QString> markers;
    const QString text = paramCheck ? ParseParams(sql, markers) : sql;
    Guard([&] {
        ThrowStatusWrapper* st = St();
        const QByteArray bytes = Local8(text);
        // Preparing needs a transaction; borrow a short read-only one when
        // the statement's own is not running.
        ITransaction* tra = tr->tra;
        ITransaction* own = nullptr;
        if (!tra) {
            const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version};
            own = tra = db->att->startTransaction(st, sizeof tpb, tpb);
        }
        try {
            stmt = db->att->prepare(st, tra, 0, bytes.constData(), kDialect,
                                    IStatement::PREPARE_PREFETCH_METADATA);
            if (own) {
                own->commit(st);
                own = nullptr;
            }
        } catch (...) {
            if (own) {
                try {
                    own->rollback(st);
                } catch (const FbException&) {
                    own->release();
                }
            }
            throw;
        }
        stmtType = stmt->getType(st);
        inDescribed = stmt->getInputMetadata(st);
        inDescribedCols = DescribeColumns(inDescribed, false);
        outMeta = stmt->getOutputMetadata(st);
        outCols = DescribeColumns(outMeta, true);
        outBuf.assign(outMeta->getMessageLength(st), 0);
    });
    const size_t count = inDescribedCols.size();
    if (!paramCheck)
        markers.assign(count, QString());
    paramNames.clear();
    markerValue.assign(count, 0);
    for (size_t m = 0; m < count && m < markers.size(); ++m) {
        const QString& name = markers[m];
        int index = -1;
        if (!name.isEmpty())
            for (size_t k = 0; k < paramNames.size(); ++k)
                if (paramNames[k] == name)
                    index = int(k);
        if (index < 0) {
            index = int(paramNames.size());
            paramNames.push_back(name);
        }
        markerValue[m] = index;
    }
    values.assign(paramNames.size(), TInValue());
    inCols.clear();
    eof = true;
    hasRow = false;
    rowsAffected = 0;
}

void TFbStatement::Prepare() { FImpl->Prepare(); }

void TFbStatement::Unprepare() { FImpl->ReleaseAll(); }

// Chooses for every "?" the type in which its value is sent (the server
// converts it to the parameter's own type) and rebuilds the input message
// only when that layout changes, so repeated executions copy values only.
void TFbStatement::Impl::BuildInput()
{
    const size_t count = inDescribedCols.size();
    std::vector<TColumn> wanted(count);
    bool changed = inMeta == nullptr || inCols.size() != count;
    for (size_t m = 0; m < count; ++m) {
        const TColumn& described = inDescribedCols[m];
        const TInValue& v = values[markerValue[m]];
        TColumn& w = wanted[m];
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
            if (described.type == SQL_BLOB) {
                w.length = 8;
            } else {
                unsigned need = unsigned(std::max<qsizetype>(v.bytes.size(), 1));
                if (described.type == SQL_TEXT || described.type == SQL_VARYING)
                    need = std::max(need, described.length);
                else
                    w.charSet = 0;
                // Keep a longer string slot from an earlier execution so that
                // shorter values do not rebuild the message.
                if (!changed && inCols[m].type == SQL_VARYING && inCols[m].charSet == w.charSet)
                    need = std::max(need, inCols[m].length);
                w.type = SQL_VARYING;
                w.length = need;
            }
            break;
        }
        if (!changed) {
            const TColumn& c = inCols[m];
            changed = c.type != w.type || c.length != w.length || c.scale != w.scale
                || c.charSet != w.charSet || c.subType != w.subType;
        }
    }
    ThrowStatusWrapper* st = St();
    if (changed) {
        IMetadataBuilder* builder = inDescribed->getBuilder(st);
        try {
            for (unsigned m = 0; m < count; ++m) {
                const TColumn& w = wanted[m];
                builder->setType(st, m, w.type | 1);
                builder->setLength(st, m, w.length);
                builder->setScale(st, m, w.scale);
                builder->setCharSet(st, m, w.charSet);
                if (w.type == SQL_BLOB)
                    builder->setSubType(st, m, w.subType);
            }
            IMessageMetadata* meta = builder->getMetadata(st);
            ReleaseHandle(inMeta);
            inMeta = meta;
        } catch (...) {
            builder->release();
            throw;
        }
        builder->release();
        inCols = DescribeColumns(inMeta, false);
        inBuf.assign(std::max(1u, inMeta->getMessageLength(st)), 0);
    }
    unsigned char* buf = inBuf.data();
    for (size_t m = 0; m < count; ++m) {
        const TColumn& c = inCols[m];
        const TInValue& v = values[markerValue[m]];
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
            DateTimeToFb(std::trunc(v.d), date, time);
            std::memcpy(p, &date, sizeof date);
            break;
        }
        case TInValue::vkBytes:
            if (c.type == SQL_BLOB) {
                ISC_QUAD id;
                FillBlob(v.bytes, &id);
                std::memcpy(p, &id, sizeof id);
            } else {
                const uint16_t len = uint16_t(v.bytes.size());
                std::memcpy(p, &len, 2);
                std::memcpy(p + 2, v.bytes.constData(), size_t(v.bytes.size()));
            }
            break;
        }
    }
}

void TFbStatement::Impl::FillBlob(const QByteArray& data, ISC_QUAD* id)
{
    ThrowStatusWrapper* st = St();
    IBlob* blob = db->att->createBlob(st, tr->tra, id, 0, nullptr);
    try {
        qsizetype pos = 0;
        while (pos < data.size()) {
            const unsigned chunk = unsigned(std::min<qsizetype>(kBlobSegment, data.size() - pos));
            blob->putSegment(st, chunk, data.constData() + pos);
            pos += chunk;
        }
        blob->close(st);
    } catch (...) {
        try {
            blob->cancel(St());
        } catch (const FbException&) {
            blob->release();
        }
        throw;
    }
}

QByteArray TFbStatement::Impl::ReadBlob(const ISC_QUAD& id) const
{
    QByteArray result;
    if (!tr || !tr->tra)
        Raise("Transaction is not active");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        ISC_QUAD copy = id;
        IBlob* blob = db->att->openBlob(st, tr->tra, &copy, 0, nullptr);
        try {
            char chunk[kBlobSegment];
            for (;;) {
                unsigned got = 0;
                const int rc = blob->getSegment(st, sizeof chunk, chunk, &got);
                if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                    result.append(chunk, qsizetype(got));
                else
                    break;
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return result;
}

void TFbStatement::Impl::Execute()
{
    if (!stmt)
        Prepare();
    if (!tr || !tr->tra)
        Raise("Transaction is not active");
    CloseCursor();
    hasRow = false;
    eof = true;
    rowsAffected = 0;
    Guard([&] {
        ThrowStatusWrapper* st = St();
        BuildInput();
        if (IsSelect()) {
            rs = stmt->openCursor(st, tr->tra, inMeta, inBuf.data(), outMeta, 0);
            eof = false;
        } else {
            const bool hasOutput = !outCols.empty();
            ITransaction* before = tr->tra;
            ITransaction* after = stmt->execute(st, before, inMeta, inBuf.data(),
                                                hasOutput ? outMeta : nullptr,
                                                hasOutput ? outBuf.data() : nullptr);
            // COMMIT or ROLLBACK sent as SQL ends the transaction: the client
            // library has already given up the old handle.
            if (after != before) {
                tr->CloseCursors();
                tr->tra = after;
            }
            hasRow = hasOutput;
            if (stmtType == isc_info_sql_stmt_insert || stmtType == isc_info_sql_stmt_update
                || stmtType == isc_info_sql_stmt_delete)
                rowsAffected = int(stmt->getAffectedRecords(st));
        }
    });
    if (rs)
        Fetch();
}

bool TFbStatement::Impl::Fetch()
{
    if (!rs) {
        hasRow = false;
        eof = true;
        return false;
    }
    const int rc = Guard([&] { return rs->fetchNext(St(), outBuf.data()); });
    hasRow = rc == IStatus::RESULT_OK;
    eof = !hasRow;
    return hasRow;
}

void TFbStatement::ExecQuery() { FImpl->Execute(); }

bool TFbStatement::Next() { return FImpl->Fetch(); }

bool TFbStatement::Eof() const { return FImpl->eof; }

bool TFbStatement::Open() const { return FImpl->rs != nullptr; }

void TFbStatement::Close()
{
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
            if (FImpl->tr && FImpl->tr->tra)
                RaiseStatus(e.getStatus());
        }
    }
}

int TFbStatement::RowsAffected() const { return FImpl->rowsAffected; }

int TFbStatement::ParamCount()
{
    if (!FImpl->stmt)
        FImpl->Prepare();
    return int(FImpl->paramNames.size());
}

TFbParam TFbStatement::Param(int index)
{
    if (index < 0 || index >= ParamCount())
        Raise(QString("Parameter index %1 out of range").arg(index));
    return TFbParam(this, index);
}

TFbParam TFbStatement::ParamByName(const QString& name)
{
    const int count = ParamCount();
    const QString key = name.toUpper();
    for (int i = 0; i < count; ++i)
        if (FImpl->paramNames[i].toUpper() == key)
            return TFbParam(this, i);
    Raise(QString("Parameter %1 not found").arg(name));
}

int TFbStatement::FieldCount() const { return int(FImpl->outCols.size()); }

TFbField TFbStatement::Field(int index) const
{
    if (index < 0 || index >= FieldCount())
        Raise(QString("Field index %1 out of range").arg(index));
    return TFbField(this, index);
}

TFbField TFbStatement::FieldByName(const QString& name) const
{
    const QString key = name.toUpper();
    for (int i = 0; i < FieldCount(); ++i)
        if (FImpl->outCols[size_t(i)].name.toUpper() == key)
            return TFbField(this, i);
    Raise(QString("Field %1 not found").arg(name));
}

// ---------------------------------------------------------------------------
// TFbParam

QString TFbParam::Name() const { return FStatement->FImpl->paramNames[size_t(FIndex)]; }

TFbType TFbParam::SQLType() const
{
    const auto& impl = *FStatement->FImpl;
    for (size_t m = 0; m < impl.markerValue.size(); ++m)
        if (impl.markerValue[m] == FIndex)
            return TypeOf(impl.inDescribedCols[m].type);
    return fbtUnknown;
}

bool TFbParam::IsNull() const
{
    return FStatement->FImpl->values[size_t(FIndex)].kind == TInValue::vkNull;
}

#define ORVA_PARAM_VALUE FStatement->FImpl->values[size_t(FIndex)]

void TFbParam::SetNull()
{
    ORVA_PARAM_VALUE.kind = TInValue::vkNull;
    ORVA_PARAM_VALUE.bytes.clear();
}

void TFbParam::SetInteger(int32_t value) { SetInt64(value); }

void TFbParam::SetInt64(int64_t value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkInt64;
    ORVA_PARAM_VALUE.i = value;
}

void TFbParam::SetDouble(double value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkDouble;
    ORVA_PARAM_VALUE.d = value;
}

void TFbParam::SetBoolean(bool value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkBool;
    ORVA_PARAM_VALUE.i = value ? 1 : 0;
}

void TFbParam::SetString(const QString& value) { SetBytes(value.toLocal8Bit()); }

void TFbParam::SetUTF8String(const QString& value) { SetBytes(value.toUtf8()); }

void TFbParam::SetBytes(const QByteArray& value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkBytes;
    ORVA_PARAM_VALUE.bytes = value;
}

void TFbParam::SetDateTime(TDateTime value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkTimestamp;
    ORVA_PARAM_VALUE.d = value;
}

void TFbParam::SetDate(TDateTime value)
{
    ORVA_PARAM_VALUE.kind = TInValue::vkDate;
    ORVA_PARAM_VALUE.d = value;
}

#undef ORVA_PARAM_VALUE

// ---------------------------------------------------------------------------
// TFbField

const TColumn& TFbStatement::Impl::OutCol(int index) const { return outCols[size_t(index)]; }

namespace {

struct TFieldView {
    const TColumn& col;
    const unsigned char* data;
    bool isNull;
};

TFieldView View(const TFbStatement::Impl& impl, int index)
{
    const TColumn& c = impl.OutCol(index);
    const unsigned char* buf = impl.outBuf.data();
    int16_t nullFlag = -1;
    if (impl.hasRow)
        std::memcpy(&nullFlag, buf + c.nullOffset, 2);
    return {c, buf + c.offset, nullFlag != 0};
}

template <class T>
T Load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Integer value scaled to the column's scale; isExact false for fractions.
int64_t RawInteger(const TFieldView& f)
{
    switch (f.col.type) {
    case SQL_SHORT: return Load<int16_t>(f.data);
    case SQL_LONG: return Load<int32_t>(f.data);
    case SQL_INT64: return Load<int64_t>(f.data);
    default: return 0;
    }
}

}  // namespace

QString TFbField::Name() const { return FStatement->FImpl->OutCol(FIndex).name; }

TFbType TFbField::SQLType() const { return TypeOf(FStatement->FImpl->OutCol(FIndex).type); }

int TFbField::BlobSubType() const { return FStatement->FImpl->OutCol(FIndex).subType; }

bool TFbField::IsNull() const { return View(*FStatement->FImpl, FIndex).isNull; }

QByteArray TFbField::AsBytes() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return QByteArray();
    switch (f.col.type) {
    case SQL_TEXT:
        return QByteArray(reinterpret_cast<const char*>(f.data), qsizetype(f.col.length));
    case SQL_VARYING:
        return QByteArray(reinterpret_cast<const char*>(f.data + 2),
                          qsizetype(Load<uint16_t>(f.data)));
    case SQL_BLOB:
        return FStatement->FImpl->ReadBlob(Load<ISC_QUAD>(f.data));
    default:
        return AsString().toLocal8Bit();
    }
}

// Bytes of a CHAR or VARCHAR value inside the row buffer, CHAR padding dropped.
static QByteArrayView InlineText(const TFieldView& f)
{
    if (f.col.type == SQL_VARYING)
        return QByteArrayView(reinterpret_cast<const char*>(f.data + 2),
                              qsizetype(Load<uint16_t>(f.data)));
    qsizetype n = qsizetype(f.col.length);
    while (n > 0 && f.data[n - 1] == ' ')
        --n;
    return QByteArrayView(reinterpret_cast<const char*>(f.data), n);
}

static QByteArray TextBytes(const TFbField& field, const TFieldView& f)
{
    QByteArray bytes = field.AsBytes();
    if (f.col.type == SQL_TEXT) {
        qsizetype n = bytes.size();
        while (n > 0 && bytes[n - 1] == ' ')
            --n;
        bytes.truncate(n);
    }
    return bytes;
}

QString TFbField::AsString() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return QString();
    switch (f.col.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return QString::fromLocal8Bit(InlineText(f));
    case SQL_BLOB:
        return QString::fromLocal8Bit(TextBytes(*this, f));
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

QString TFbField::AsUTF8String() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return QString();
    if (f.col.type == SQL_TEXT || f.col.type == SQL_VARYING)
        return QString::fromUtf8(InlineText(f));
    if (f.col.type == SQL_BLOB)
        return QString::fromUtf8(TextBytes(*this, f));
    return AsString();
}

double TFbField::AsDouble() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return 0;
    switch (f.col.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return double(RawInteger(f)) * std::pow(10.0, f.col.scale);
    case SQL_FLOAT: return Load<float>(f.data);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return Load<double>(f.data);
    case SQL_BOOLEAN: return *f.data ? 1 : 0;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return AsDateTime();
    default: {
        bool ok = false;
        const QString text = AsString().trimmed();
        const double v = text.toDouble(&ok);
        if (!ok)
            Raise(QString("'%1' is not a valid floating point value").arg(text));
        return v;
    }
    }
}

int64_t TFbField::AsInt64() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return 0;
    switch (f.col.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (f.col.scale == 0)
            return RawInteger(f);
        if (f.col.scale > 0)
            return RawInteger(f) * Pow10(f.col.scale);
        return int64_t(std::nearbyint(double(RawInteger(f)) / double(Pow10(-f.col.scale))));
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return int64_t(std::nearbyint(AsDouble()));
    case SQL_BOOLEAN: return *f.data ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_BLOB: {
        bool ok = false;
        const QString text = AsString().trimmed();
        const int64_t v = text.toLongLong(&ok);
        if (!ok)
            Raise(QString("'%1' is not a valid integer value").arg(text));
        return v;
    }
    default: return int64_t(std::nearbyint(AsDouble()));
    }
}

int32_t TFbField::AsInteger() const { return int32_t(AsInt64()); }

bool TFbField::AsBoolean() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return false;
    if (f.col.type == SQL_BOOLEAN)
        return *f.data != 0;
    return AsInt64() != 0;
}

TDateTime TFbField::AsDateTime() const
{
    const TFieldView f = View(*FStatement->FImpl, FIndex);
    if (f.isNull)
        return 0;
    switch (f.col.type) {
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = Load<ISC_TIMESTAMP>(f.data);
        return FbToDateTime(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_TYPE_DATE: return FbToDateTime(Load<ISC_DATE>(f.data), 0);
    case SQL_TYPE_TIME: return FbToDateTime(kFbDateShift, Load<ISC_TIME>(f.data));
    default: Raise(QString("Field %1 is not a date-time value").arg(f.col.name));
    }
}

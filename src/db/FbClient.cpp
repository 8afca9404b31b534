// Firebird client wrapper on the OO API of the Firebird 3 client library:
// database names, the embedded engine's environment, attachments and
// transactions. Statements are in FbStatement.cpp.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <mutex>

#include "FbClientImpl.h"
#include "PrivateFiles.h"

namespace FbDetail {

// The process's master interface is fetched once, on first use. The environment is prepared first,
// so FIREBIRD_LOCK is set before the library starts its engine.
IMaster* Master() {
    static IMaster* master = [] {
        PrepareFirebirdEnvironment();
        return fb_get_master_interface();
    }();
    return master;
}

IUtil* Util() {
    return Master()->getUtilInterface();
}

// One status object per thread; the wrapper throws FbException on errors.
ThrowStatusWrapper* St() {
    // One status per thread, so errors on different threads do not mix.
    thread_local TStatusHolder<ThrowStatusWrapper> holder;
    return holder.Wrapper();
}

[[noreturn]] void RaiseStatus(const IStatus* status) {
    // The formatted text is cut to 4096 bytes, and it is empty when formatting writes nothing.
    char text[4096];
    text[0] = 0;
    Util()->formatStatus(text, sizeof text, const_cast<IStatus*>(status));
    const intptr_t* errors = const_cast<IStatus*>(status)->getErrors();
    int64_t code = 0;
    // The error code is the first vector entry when that entry is a GDS code; otherwise it is 0.
    if (errors && errors[0] == isc_arg_gds) code = errors[1];
    const int sqlCode = errors ? isc_sqlcode(errors) : 0;
    QString message = FromSystemCodePage(text).trimmed();
    throw EFbError(message, code, sqlCode);
}

[[noreturn]] void Raise(const QString& message) {
    throw EFbError(message);
}

// Rolls back and clears the handle. When the rollback fails, the handle is released through
// ReleaseHandle instead.
void RollbackOrRelease(ITransaction*& transaction) {
    if (!transaction) return;
    try {
        transaction->rollback(St());  // releases the handle when it succeeds
        transaction = nullptr;
    } catch (const FbException&) {
        ReleaseHandle(transaction);
    }
}

// Cancels an open blob; when the cancel fails, the handle is only released.
TBlobHolder::~TBlobHolder() {
    if (!FBlob) return;
    try {
        FBlob->cancel(St());  // releases the handle when it succeeds
    } catch (const FbException&) {
        FBlob->release();
    }
}

}  // namespace FbDetail

using namespace FbDetail;

namespace {

// Splits "name=value"; name lower-cased, an "isc_dpb_" prefix dropped.
void SplitLine(const QString& line, QString& name, QString& value) {
    // A line without '=' gives the whole line as the name and an empty value. For example,
    // "ISC_DPB_User_Name= bob" gives "user_name" and " bob"; the value is not trimmed.
    const int eq = line.indexOf('=');
    name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
    value = eq < 0 ? QString() : line.mid(eq + 1);
    // Both prefixes are dropped, so connection and transaction lines share one parser.
    if (name.startsWith("isc_dpb_")) name = name.mid(8);
    if (name.startsWith("isc_tpb_")) name = name.mid(8);
}

struct TDpbItem {
    const char* name;
    unsigned char tag;
    bool isString;
};

// Maps parameter names to DPB tags; isString chooses between insertString and insertInt. "user"
// and "user_name" give the same tag.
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

// TPB items are flags without values; lock_timeout, which takes a value, is handled apart in
// StartTransaction.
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

}  // namespace

// ---------------------------------------------------------------------------
// Names and environment

bool HasServerPart(const QString& databaseName) {
    // A colon at index 2 or later counts as a server part, and a colon at index 1 does not. So
    // "db:/x" has a server part and "C:/x" has none.
    const int colon = databaseName.indexOf(':');
    return colon >= 2;
}

QString ServerPartOf(const QString& databaseName) {
    return HasServerPart(databaseName) ? databaseName.left(databaseName.indexOf(':')) : QString();
}

QString PathPartOf(const QString& databaseName) {
    return HasServerPart(databaseName) ? databaseName.mid(databaseName.indexOf(':') + 1)
                                       : databaseName;
}

void PrepareFirebirdEnvironment() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Root, or an FIREBIRD_LOCK that is already set, keeps the engine's own lock folder.
        if (geteuid() == 0 || qEnvironmentVariableIsSet("FIREBIRD_LOCK")) return;
        QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // The runtime folder is used when set; otherwise a temporary folder named after the
        // effective user id.
        QString dir = base.isEmpty()
                          ? QDir::tempPath() + QString("/orva-firebird-%1").arg(geteuid())
                          : base + "/orva-firebird";
        // Use the folder only when it is ours and private, never one planted
        // by someone else in a shared temporary folder.
        if (!MakePrivateFolder(dir)) return;
        // Overwrite flag 0: a value set meanwhile is never replaced.
        setenv("FIREBIRD_LOCK", QFile::encodeName(dir).constData(), 0);
    });
}

// ---------------------------------------------------------------------------
// TFbDatabase

TFbDatabase::TFbDatabase() : FImpl(std::make_unique<Impl>()) {
    // Also done here, so a database object created before Master() is first used still prepares
    // the lock folder.
    PrepareFirebirdEnvironment();
}

TFbDatabase::~TFbDatabase() {
    // Detaches without raising. The transaction and statement objects are then detached from this
    // database, so their own destructors skip it.
    FImpl->DropHandles(true, false);
    for (auto* t : FImpl->transactions) t->db = nullptr;
    for (auto* s : FImpl->statements) s->db = nullptr;
}

const QString& TFbDatabase::DatabaseName() const {
    return FImpl->name;
}

void TFbDatabase::SetDatabaseName(const QString& name) {
    FImpl->name = name;
}

QStringList& TFbDatabase::Params() {
    return FImpl->params;
}
const QStringList& TFbDatabase::Params() const {
    return FImpl->params;
}

QString TFbDatabase::ParamValue(const QString& name) const {
    // The key is lower-cased and the first matching line wins; an empty string comes back when no
    // line matches.
    const QString key = name.trimmed().toLower();
    for (const QString& line : FImpl->params) {
        QString n, v;
        SplitLine(line, n, v);
        if (n == key) return v;
    }
    return QString();
}

void TFbDatabase::SetParamValue(const QString& name, const QString& value) {
    const QString key = name.trimmed().toLower();
    for (int i = 0; i < FImpl->params.size(); ++i) {
        QString n, v;
        SplitLine(FImpl->params[i], n, v);
        if (n == key) {
            // An empty value removes the line; otherwise the line is rewritten with the caller's
            // spelling of the name.
            if (value.isEmpty())
                FImpl->params.removeAt(i);
            else
                FImpl->params[i] = name + "=" + value;
            return;
        }
    }
    // A new non-empty value is appended, and an empty one for a missing name changes nothing.
    if (!value.isEmpty()) FImpl->params.append(name + "=" + value);
}

bool TFbDatabase::Connected() const {
    return FImpl->att != nullptr;
}

TDisposed<IXpbBuilder> TFbDatabase::Impl::BuildDpb(bool forCreate, int pageSize) {
    ThrowStatusWrapper* st = St();
    TDisposed<IXpbBuilder> dpb(Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
    QString config;
    bool haveUser = false;
    // The local page cache size, unless a num_buffers line overrides it.
    int buffers = kLocalPageBuffers;
    for (const QString& line : params) {
        QString n, v;
        SplitLine(line, n, v);
        if (n.isEmpty()) continue;
        const TDpbItem* item = nullptr;
        for (const TDpbItem& candidate : kDpbItems)
            if (n == candidate.name) item = &candidate;
        // Any unknown line aborts the whole attach.
        if (!item) Raise(QString("Unknown connection parameter: %1").arg(line));
        // The config lines are gathered and inserted once at the end, together with the cache size
        // and the provider.
        if (item->tag == isc_dpb_config) {
            config = v;
            continue;
        }
        if (item->tag == isc_dpb_user_name) haveUser = true;
        // num_buffers is also passed on as the local cache size further down.
        if (item->tag == isc_dpb_num_buffers) buffers = v.trimmed().toInt();
        if (item->isString)
            dpb->insertString(st, item->tag, ToSystemCodePage(v).constData());
        else
            dpb->insertInt(st, item->tag, v.trimmed().toInt());
    }
    if (forCreate) {
        // A database is created as SYSDBA when no user line is given, with the requested page size
        // and the program's dialect.
        if (!haveUser) dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
        dpb->insertInt(st, isc_dpb_page_size, pageSize);
        dpb->insertInt(st, isc_dpb_sql_dialect, kDialect);
    }
    // The embedded engine's page cache is made by the first attachment of
    // the process and shared by the later ones; its default of 2,048 pages
    // (8 MB at our 4 KB pages) is far below a database of some 10,000 notes,
    // and with forced writes every page pushed out of the cache in the middle
    // of a long transaction is a synchronous write. The engine takes the size
    // from the per-database configuration, not from the num_buffers item. A
    // server keeps the cache its administrator set.
    if (!forCreate && !HasServerPart(name) && buffers > 0)
        config = (config.isEmpty() ? "" : config + "\n") +
                 QString("DefaultDbCachePages=%1").arg(buffers);
    // A local name must never reach a server through the loopback
    // provider (it would log in there with the same credentials), and a
    // server name never the embedded engine.
    const QString providers = HasServerPart(name) ? "Providers=Remote" : "Providers=Engine12";
    config = config.isEmpty() ? providers : config + "\n" + providers;
    // The config goes last, as a single string item.
    dpb->insertString(st, isc_dpb_config, ToSystemCodePage(config).constData());
    return dpb;
}

void TFbDatabase::Impl::Connect(ThrowStatusWrapper* st, bool forCreate, int pageSize) {
    const TDisposed<IXpbBuilder> dpb = BuildDpb(forCreate, pageSize);
    // The dispatcher picks the engine or the remote provider from the Providers line in the
    // config.
    const TReleased<IProvider> provider(Master()->getDispatcher());
    const QByteArray file = ToSystemCodePage(name);
    att = forCreate ? provider->createDatabase(st, file.constData(), dpb->getBufferLength(st),
                                               dpb->getBuffer(st))
                    : provider->attachDatabase(st, file.constData(), dpb->getBufferLength(st),
                                               dpb->getBuffer(st));
}

void TFbDatabase::Open() {
    // An existing attachment or an empty name is refused before any connect is tried.
    if (FImpl->att) Raise("Database is already open");
    if (FImpl->name.isEmpty()) Raise("Database name is missing");
    Guard([&] { FImpl->Connect(St(), false, 0); });
}

void TFbDatabase::CreateDatabase(int pageSize) {
    if (FImpl->att) Raise("Database is already open");
    Guard([&] { FImpl->Connect(St(), true, pageSize); });
}

void TFbDatabase::Impl::DropHandles(bool detach, bool raise) {
    // Statements go first, then transactions, then the attachment, so no child handle outlives its
    // parent.
    for (auto* s : statements) s->ReleaseAll();
    for (auto* t : transactions) RollbackOrRelease(t->tra);
    if (!att) return;
    if (detach) {
        try {
            // A successful detach releases the handle itself.
            att->detach(St());
            att = nullptr;
        } catch (const FbException& e) {
            // A failed detach still releases the handle; the error reaches the caller only from
            // Close.
            ReleaseHandle(att);
            if (raise) RaiseStatus(e.getStatus());
        }
    }
    ReleaseHandle(att);
}

void TFbDatabase::Close() {
    // Close reports a failed detach, and ForceClose below ignores it.
    FImpl->DropHandles(true, true);
}

void TFbDatabase::ForceClose() {
    FImpl->DropHandles(true, false);
}

// Unlike Close, a failed rollback or drop raises here. The handles of transactions rolled back
// before that point are already cleared.
void TFbDatabase::DropDatabase() {
    if (!FImpl->att) Raise("Database is not open");
    for (auto* s : FImpl->statements) s->ReleaseAll();
    for (auto* t : FImpl->transactions)
        if (t->tra) {
            Guard([&] { t->tra->rollback(St()); });
            t->tra = nullptr;
        }
    Guard([&] { FImpl->att->dropDatabase(St()); });
    FImpl->att = nullptr;
}

QStringList TFbDatabase::AttachedUserNames() {
    if (!FImpl->att) Raise("Database is not open");
    // A 64 KB reply buffer for the user-name list.
    std::vector<unsigned char> buf(65536);
    const unsigned char items[] = {isc_info_user_names, isc_info_end};
    Guard(
        [&] { FImpl->att->getInfo(St(), sizeof items, items, unsigned(buf.size()), buf.data()); });
    QStringList names;
    size_t p = 0;
    // Each entry is the tag, a two-byte little-endian length, then a one-byte name length and the
    // name. For example, tag, 5, 0, 4 and four letters give a four-letter name.
    while (p + 3 <= buf.size() && buf[p] == isc_info_user_names) {
        const unsigned len = buf[p + 1] | (unsigned(buf[p + 2]) << 8);
        if (len >= 1 && p + 3 + len <= buf.size()) {
            // The name length is clamped so that it never reads past its entry.
            const unsigned nameLen = std::min<unsigned>(buf[p + 3], len - 1);
            names.append(FromSystemCodePage(
                QByteArrayView(reinterpret_cast<const char*>(&buf[p + 4]), nameLen)));
        }
        // Moves to the next entry; the loop ends at the first byte that is not the tag, such as
        // the end item.
        p += 3 + len;
    }
    return names;
}

int64_t TFbDatabase::PageFetches() {
    if (!FImpl->att) Raise("Database is not open");
    const unsigned char items[] = {isc_info_fetches, isc_info_end};
    unsigned char buf[32] = {};
    Guard([&] { FImpl->att->getInfo(St(), sizeof items, items, sizeof buf, buf); });
    // No fetch item in the reply means the server did not count.
    if (buf[0] != isc_info_fetches) Raise("The server did not count the page fetches");
    const unsigned len = buf[1] | (unsigned(buf[2]) << 8);
    // At most 8 bytes, so that the value fits in int64.
    if (len > 8 || 3 + len > sizeof buf) Raise("The server did not count the page fetches");
    int64_t value = 0;  // little-endian, of `len` bytes
    // Built from the last byte down. For example, length 2 with bytes 0x10 and 0x27 gives 0x2710,
    // which is 10000.
    for (unsigned i = len; i-- > 0;) value = (value << 8) | buf[3 + i];
    return value;
}

// ---------------------------------------------------------------------------
// TFbTransaction

TFbTransaction::TFbTransaction(TFbDatabase& database) : FImpl(std::make_unique<Impl>()) {
    FImpl->db = database.FImpl.get();
    // Registered with the database so that DropHandles and the database's destructor can reach it.
    FImpl->db->transactions.push_back(FImpl.get());
}

TFbTransaction::~TFbTransaction() {
    if (FImpl->tra) {
        FImpl->CloseCursors();
        // Open cursors are closed, then the transaction is rolled back or released.
        RollbackOrRelease(FImpl->tra);
    }
    for (auto* s : FImpl->statements) s->tr = nullptr;
    if (FImpl->db) {
        auto& list = FImpl->db->transactions;
        // Removes itself from the database's list, unless the database was destroyed first.
        list.erase(std::remove(list.begin(), list.end(), FImpl.get()), list.end());
    }
}

QStringList& TFbTransaction::Params() {
    return FImpl->params;
}

bool TFbTransaction::InTransaction() const {
    return FImpl->tra != nullptr;
}

void TFbTransaction::Impl::CloseCursors() {
    // Each statement with an open cursor is closed and marked at its end with no current row.
    for (auto* s : statements)
        if (s->rs) {
            s->CloseCursor();
            s->eof = true;
            s->hasRow = false;
        }
}

void TFbTransaction::StartTransaction() {
    if (FImpl->tra) Raise("Transaction is already active");
    if (!FImpl->db || !FImpl->db->att) Raise("Database is not open");
    Guard([&] {
        ThrowStatusWrapper* st = St();
        const TDisposed<IXpbBuilder> tpb(Util()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0));
        for (const QString& line : FImpl->params) {
            QString n, v;
            SplitLine(line, n, v);
            if (n.isEmpty()) continue;
            // lock_timeout carries a value in seconds and is not in the flag table.
            if (n == "lock_timeout") {
                tpb->insertInt(st, isc_tpb_lock_timeout, v.trimmed().toInt());
                continue;
            }
            const TTpbItem* item = nullptr;
            for (const TTpbItem& candidate : kTpbItems)
                if (n == candidate.name) item = &candidate;
            if (!item) Raise(QString("Unknown transaction parameter: %1").arg(line));
            // Any other known name is inserted as a flag, and its value is ignored.
            tpb->insertTag(st, item->tag);
        }
        FImpl->tra =
            FImpl->db->att->startTransaction(st, tpb->getBufferLength(st), tpb->getBuffer(st));
    });
}

void TFbTransaction::Commit() {
    if (!FImpl->tra) Raise("Transaction is not active");
    // Cursors are closed before the commit, which ends the transaction.
    FImpl->CloseCursors();
    Guard([&] { FImpl->tra->commit(St()); });
    // The handle is cleared only after the commit succeeded; after a failure the transaction stays
    // active.
    FImpl->tra = nullptr;
}

void TFbTransaction::Rollback() {
    if (!FImpl->tra) Raise("Transaction is not active");
    FImpl->CloseCursors();
    // As in Commit, a failed rollback leaves the transaction active.
    Guard([&] { FImpl->tra->rollback(St()); });
    FImpl->tra = nullptr;
}

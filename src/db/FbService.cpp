// The Firebird service manager through the OO API: attaching, starting a
// restore, and reading the service's answers.
#include "FbService.h"

#include <vector>

#include "FbClientImpl.h"

using namespace FbDetail;

namespace {
// The query buffer must stay below 64 KiB: larger buffers are refused.
constexpr unsigned kQueryBufferSize = 32000;

// Reads the two-byte little-endian length that precedes items in a service answer: bytes 0x05,
// 0x01 give 5 + 1*256 = 261. Callers check that two bytes remain before calling.
unsigned ReadLength(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}
}  // namespace

// Per-object state. Service is null while detached, and Attached reports exactly that. Buffer is
// the one answer buffer that ReadLine and DisplayUsers reuse for every query. Pending queues lines
// already parsed from an answer so they can be handed out one per ReadLine call. Finished records
// that the service signalled the end of its output.
struct TFbService::Impl {
    IService* Service = nullptr;
    std::vector<unsigned char> Buffer = std::vector<unsigned char>(kQueryBufferSize);
    QStringList Pending;  // lines read but not yet handed out
    bool Finished = false;
};

// PrepareFirebirdEnvironment runs in the constructor, so it has run before any Attach can reach
// the client library.
TFbService::TFbService() : FImpl(std::make_unique<Impl>()) {
    PrepareFirebirdEnvironment();
}

// Detach never raises its status, so destroying an attached object reports no detach failure.
TFbService::~TFbService() {
    Detach();
}

bool TFbService::Attached() const {
    return FImpl->Service != nullptr;
}

void TFbService::Attach(const QString& server, const QString& userName, const QString& password) {
    // An earlier handle is dropped first, so calling Attach twice replaces the connection instead
    // of keeping two.
    Detach();
    TCheckStatus status;
    CheckStatusWrapper* st = status.Wrapper();
    const TDisposed<IXpbBuilder> spb(
        Util()->getXpbBuilder(st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
    // Check throws EFbError when the builder could not be created, before any insert uses it.
    status.Check();
    // The QByteArrays keep the local 8-bit text alive while insertString reads the pointers.
    QByteArray user = userName.toLocal8Bit(), pass = password.toLocal8Bit();
    spb->insertString(st, isc_spb_user_name, user.constData());
    spb->insertString(st, isc_spb_password, pass.constData());
    // A local service must run in the embedded engine, never in a server that
    // happens to listen on this machine.
    if (server.isEmpty()) spb->insertString(st, isc_spb_config, "Providers=Engine12");
    // An empty server gives "service_mgr". A server "db1" gives "db1:service_mgr".
    QByteArray name =
        (server.isEmpty() ? QString("service_mgr") : server + ":service_mgr").toLocal8Bit();
    const TReleased<IProvider> provider(Master()->getDispatcher());
    IService* svc = provider->attachServiceManager(st, name.constData(), spb->getBufferLength(st),
                                                   spb->getBuffer(st));
    // Checked before the handle is stored, so a failed attach leaves Service null and Attached()
    // false.
    status.Check();
    FImpl->Service = svc;
    // A new attachment starts with no queued lines and unfinished output.
    FImpl->Pending.clear();
    FImpl->Finished = false;
}

// Does nothing when not attached. If detach fails, the handle is released instead, and the failure
// is not reported. In both cases the pointer is cleared, so a later Attach starts from scratch.
void TFbService::Detach() {
    if (!FImpl->Service) return;
    TCheckStatus status;
    FImpl->Service->detach(status.Wrapper());
    if (status.Failed()) FImpl->Service->release();
    FImpl->Service = nullptr;
}

void TFbService::StartRestore(const QString& backupFile, const QString& databasePath, int pageSize,
                              int pageBuffers, bool replace) {
    // Each Start method needs a prior successful Attach. Without one it throws before building any
    // parameter block.
    if (!FImpl->Service) throw EFbError("The service manager is not attached");
    TCheckStatus status;
    CheckStatusWrapper* st = status.Wrapper();
    const TDisposed<IXpbBuilder> spb(Util()->getXpbBuilder(st, IXpbBuilder::SPB_START, nullptr, 0));
    status.Check();
    QByteArray bk = backupFile.toLocal8Bit(), db = databasePath.toLocal8Bit();
    // The action tag comes first in the start block; its options follow it.
    spb->insertTag(st, isc_action_svc_restore);
    spb->insertString(st, isc_spb_bkp_file, bk.constData());
    spb->insertString(st, isc_spb_dbname, db.constData());
    // Replace and create are alternatives, and use_all_space is added to either one. With replace
    // false, an existing target file makes the service fail.
    spb->insertInt(
        st, isc_spb_options,
        (replace ? isc_spb_res_replace : isc_spb_res_create) | isc_spb_res_use_all_space);
    spb->insertInt(st, isc_spb_res_page_size, pageSize);
    spb->insertInt(st, isc_spb_res_buffers, pageBuffers);
    // The verbose tag makes the service produce the progress lines that ReadLine returns.
    spb->insertTag(st, isc_spb_verbose);
    FImpl->Service->start(st, spb->getBufferLength(st), spb->getBuffer(st));
    status.Check();
    // Output left over from a previous service run is dropped, so ReadLine returns only this
    // restore's lines.
    FImpl->Pending.clear();
    FImpl->Finished = false;
}

void TFbService::StartBackup(const QString& databasePath, const QString& backupFile) {
    if (!FImpl->Service) throw EFbError("The service manager is not attached");
    TCheckStatus status;
    CheckStatusWrapper* st = status.Wrapper();
    const TDisposed<IXpbBuilder> spb(Util()->getXpbBuilder(st, IXpbBuilder::SPB_START, nullptr, 0));
    status.Check();
    QByteArray bk = backupFile.toLocal8Bit(), db = databasePath.toLocal8Bit();
    // Unlike restore, backup names the database before the backup file and sets no options. Only
    // verbose output is requested.
    spb->insertTag(st, isc_action_svc_backup);
    spb->insertString(st, isc_spb_dbname, db.constData());
    spb->insertString(st, isc_spb_bkp_file, bk.constData());
    spb->insertTag(st, isc_spb_verbose);
    FImpl->Service->start(st, spb->getBufferLength(st), spb->getBuffer(st));
    status.Check();
    FImpl->Pending.clear();
    FImpl->Finished = false;
}

namespace {
// Shared by validation and sweep, which differ only in their option bits. It takes the raw handle,
// so the null check lives here rather than in the callers.
void StartRepair(IService* service, const QString& databasePath, int options) {
    if (!service) throw EFbError("The service manager is not attached");
    TCheckStatus status;
    CheckStatusWrapper* st = status.Wrapper();
    const TDisposed<IXpbBuilder> spb(Util()->getXpbBuilder(st, IXpbBuilder::SPB_START, nullptr, 0));
    status.Check();
    QByteArray db = databasePath.toLocal8Bit();
    spb->insertTag(st, isc_action_svc_repair);
    spb->insertString(st, isc_spb_dbname, db.constData());
    spb->insertInt(st, isc_spb_options, options);
    service->start(st, spb->getBufferLength(st), spb->getBuffer(st));
    status.Check();
}
}  // namespace

void TFbService::StartValidate(const QString& databasePath, bool mend) {
    // Either mend or validate is chosen, and the full flag is always added.
    StartRepair(FImpl->Service, databasePath,
                (mend ? isc_spb_rpr_mend_db : isc_spb_rpr_validate_db) | isc_spb_rpr_full);
    // Queued lines and the finished flag are reset only after StartRepair succeeds. If it throws,
    // the previous state stays.
    FImpl->Pending.clear();
    FImpl->Finished = false;
}

void TFbService::StartSweep(const QString& databasePath) {
    StartRepair(FImpl->Service, databasePath, isc_spb_rpr_sweep_db);
    FImpl->Pending.clear();
    FImpl->Finished = false;
}

// Lines already queued from an earlier answer are handed out first, even after Finished is set, so
// no parsed output is lost. Only when the queue is empty does it query the service.
bool TFbService::ReadLine(QString& line) {
    line.clear();
    if (!FImpl->Pending.isEmpty()) {
        line = FImpl->Pending.takeFirst();
        return true;
    }
    // Returns false once the end of output was seen, or when detached.
    if (FImpl->Finished || !FImpl->Service) return false;
    TCheckStatus status;
    // Wait at most one second, so the caller can look at its cancel flag.
    const unsigned char send[] = {isc_info_svc_timeout, 4, 0, 1, 0, 0, 0, isc_info_end};
    const unsigned char receive[] = {isc_info_svc_line};
    auto& buf = FImpl->Buffer;
    // The whole fixed-size buffer is offered for the answer. The parse below stops at isc_info_end
    // or at the buffer end.
    FImpl->Service->query(status.Wrapper(), sizeof(send), send, sizeof(receive), receive,
                          unsigned(buf.size()), buf.data());
    status.Check();
    const unsigned char* p = buf.data();
    const unsigned char* end = p + buf.size();
    bool gotLine = false, timedOut = false, emptyLine = false;
    // Walks the answer item by item. For example, [line][3,0]"abc"[end] queues "abc" and sets
    // gotLine.
    while (p < end && *p != isc_info_end) {
        unsigned char item = *p++;
        if (item == isc_info_svc_line) {
            // Fewer than two bytes left cannot hold a length, so the rest of the answer is
            // ignored.
            if (end - p < 2) break;
            unsigned len = ReadLength(p);
            p += 2;
            // A length running past the buffer is clipped to what remains, so the copy never reads
            // beyond Buffer.
            if (len > unsigned(end - p)) len = unsigned(end - p);
            // A zero-length line is not queued. It only marks a possible end of output, which is
            // decided after the loop.
            if (len == 0) {
                emptyLine = true;
            } else {
                FImpl->Pending << QString::fromLocal8Bit(reinterpret_cast<const char*>(p),
                                                         int(len));
                gotLine = true;
            }
            p += len;
        } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready) {
            timedOut = true;
        } else if (item == isc_info_truncated) {
            break;
        } else {
            break;  // an item we did not ask for: stop reading this answer
        }
    }
    // An empty line ends the output, unless the answer says the wait timed
    // out or no data was ready yet.
    if (emptyLine && !timedOut && !gotLine) FImpl->Finished = true;
    // Only the first new line is returned now. Any others stay in Pending for the next calls,
    // which then make no query.
    if (gotLine) {
        line = FImpl->Pending.takeFirst();
        return true;
    }
    // Returns true with an empty line when nothing arrived within the wait but the service is
    // still running. Returns false once it has finished.
    return !FImpl->Finished;
}

// Starts the display-user action with a block holding only its action tag, then reads the answer
// with a single query and no send items.
QStringList TFbService::DisplayUsers() {
    if (!FImpl->Service) throw EFbError("The service manager is not attached");
    TCheckStatus status;
    const unsigned char start[] = {isc_action_svc_display_user};
    FImpl->Service->start(status.Wrapper(), sizeof(start), start);
    status.Check();
    QStringList users;
    const unsigned char receive[] = {isc_info_svc_get_users};
    auto& buf = FImpl->Buffer;
    FImpl->Service->query(status.Wrapper(), 0, nullptr, sizeof(receive), receive,
                          unsigned(buf.size()), buf.data());
    status.Check();
    const unsigned char* p = buf.data();
    const unsigned char* end = p + buf.size();
    // The answer is expected to begin with the get_users item. Any other first byte gives an empty
    // list.
    if (p < end && *p == isc_info_svc_get_users) {
        ++p;
        if (end - p < 2) return users;
        // The total length bounds the user entries. stop is clipped to the buffer end, so a
        // too-large total cannot push the parse past Buffer.
        unsigned total = ReadLength(p);
        p += 2;
        const unsigned char* stop = p + std::min<ptrdiff_t>(total, end - p);
        // Each entry is a tag. Name tags carry a two-byte length and text; only usernames are
        // collected. For example, [username][5,0]"ADMIN" adds "ADMIN".
        while (p < stop) {
            unsigned char tag = *p++;
            if (tag == isc_spb_sec_username || tag == isc_spb_sec_firstname ||
                tag == isc_spb_sec_middlename || tag == isc_spb_sec_lastname ||
                tag == isc_spb_sec_groupname) {
                if (stop - p < 2) break;
                unsigned len = ReadLength(p);
                p += 2;
                // A name longer than what remains stops the parse rather than reading past stop.
                if (len > unsigned(stop - p)) break;
                if (tag == isc_spb_sec_username)
                    users << QString::fromLocal8Bit(reinterpret_cast<const char*>(p), int(len));
                p += len;
            } else if (tag == isc_spb_sec_userid || tag == isc_spb_sec_groupid ||
                       tag == isc_spb_sec_admin) {
                // Id and admin entries carry a four-byte value with no length prefix, so they are
                // skipped by a fixed step.
                p += 4;
            } else {
                // An unknown tag has an unknown size, so nothing after it can be parsed reliably.
                break;
            }
        }
    }
    return users;
}

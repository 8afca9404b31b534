// Firebird events on an attachment of their own: the event parameter
// block, the client library's callback, and registering again after each
// answer.
#include "FbEvents.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "FbClientImpl.h"

using namespace FbDetail;

namespace {
uint32_t ReadCount(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

// Event parameter block: version byte, then per event its name length, the
// name and a 4-byte count. The engine answers with the same block carrying
// the new counts; an event fired when its count grew.
struct TFbEvents::Impl : public IEventCallbackImpl<TFbEvents::Impl, CheckStatusWrapper> {
    IAttachment* Attachment = nullptr;
    IEvents* Events = nullptr;
    QStringList Names;
    THandler Handler;
    std::vector<unsigned char> Block, Result;
    std::vector<size_t> CountOffsets;
    std::mutex Lock;
    std::condition_variable Counted;  // the first answer has arrived
    std::atomic<bool> First{true}, Stopping{false};
    std::atomic<int> Refs{1};

    void addRef() override { ++Refs; }
    int release() override { return --Refs; }

    void BuildBlock() {
        Block.assign(1, 1);  // EPB version 1
        CountOffsets.clear();
        for (const QString& n : Names) {
            QByteArray name = n.toLocal8Bit().left(255);
            Block.push_back(static_cast<unsigned char>(name.size()));
            Block.insert(Block.end(), name.begin(), name.end());
            CountOffsets.push_back(Block.size());
            Block.insert(Block.end(), 4, 0);
        }
        Result = Block;
    }

    void Queue() {
        TCheckStatus status;
        IEvents* ev =
            Attachment->queEvents(status.Wrapper(), this, unsigned(Block.size()), Block.data());
        const bool failed = status.Failed();
        if (failed && First) status.Check();
        if (Events) Events->release();
        Events = failed ? nullptr : ev;
    }

    void eventCallbackFunction(unsigned length, const ISC_UCHAR* events) override {
        if (Stopping) return;
        std::lock_guard lock(Lock);
        if (events && length <= Result.size()) std::copy(events, events + length, Result.begin());
        if (First) {
            // The first answer only tells the current counts.
            First = false;
            Counted.notify_all();
        } else {
            for (size_t i = 0; i < CountOffsets.size(); ++i)
                if (ReadCount(&Result[CountOffsets[i]]) > ReadCount(&Block[CountOffsets[i]]))
                    if (Handler) Handler(Names[int(i)]);
        }
        Block = Result;
        // Registering again from inside the callback is allowed by the client.
        if (!Stopping && Attachment) Queue();
    }
};

TFbEvents::TFbEvents() : FImpl(std::make_unique<Impl>()) {
    PrepareFirebirdEnvironment();
}

TFbEvents::~TFbEvents() {
    Unregister();
}

void TFbEvents::Register(const QString& databaseName, const QStringList& params,
                         const QStringList& events, THandler handler) {
    Unregister();
    Impl& d = *FImpl;
    d.Stopping = false;
    d.First = true;
    d.Names.clear();
    for (const QString& e : events)
        if (!e.trimmed().isEmpty()) d.Names << e.trimmed();
    if (d.Names.isEmpty()) return;
    d.Handler = std::move(handler);

    {
        TCheckStatus status;
        CheckStatusWrapper* st = status.Wrapper();
        const TDisposed<IXpbBuilder> dpb(Util()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0));
        status.Check();
        for (const QString& line : params) {
            QString name = line.section('=', 0, 0).trimmed().toLower();
            QByteArray value = line.section('=', 1).toLocal8Bit();
            if (name == "user_name")
                dpb->insertString(st, isc_dpb_user_name, value.constData());
            else if (name == "password")
                dpb->insertString(st, isc_dpb_password, value.constData());
            else if (name == "sql_role_name")
                dpb->insertString(st, isc_dpb_sql_role_name, value.constData());
        }
        if (!HasServerPart(databaseName))
            dpb->insertString(st, isc_dpb_config, "Providers=Engine12");
        QByteArray name = databaseName.toLocal8Bit();
        const TReleased<IProvider> provider(Master()->getDispatcher());
        IAttachment* attachment = provider->attachDatabase(
            st, name.constData(), dpb->getBufferLength(st), dpb->getBuffer(st));
        status.Check();
        d.Attachment = attachment;
    }
    std::unique_lock lock(d.Lock);
    d.BuildBlock();
    d.Queue();
    // An event posted before the engine told the current counts would be
    // taken for the starting count and lost: wait for that first answer.
    d.Counted.wait_for(lock, std::chrono::seconds(10), [&] { return !d.First; });
}

void TFbEvents::Unregister() {
    Impl& d = *FImpl;
    d.Stopping = true;
    std::lock_guard lock(d.Lock);
    TCheckStatus status;
    if (d.Events) {
        d.Events->cancel(status.Wrapper());
        if (status.Failed()) d.Events->release();
        d.Events = nullptr;
    }
    if (d.Attachment) {
        status.Wrapper()->init();
        d.Attachment->detach(status.Wrapper());
        if (status.Failed()) d.Attachment->release();
        d.Attachment = nullptr;
    }
}

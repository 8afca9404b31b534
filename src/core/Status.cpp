/*
 * Keeps one status record for each thread in a process-wide list, keyed by the kernel thread id.
 * BeginStatus finds or creates the calling thread's record. The setters update that record and, on
 * the main thread only, pass the change to the installed window hook and pump Qt events so the
 * window repaints during a long operation. EndStatus on a worker only marks the record finished
 * and leaves it for that thread's next BeginStatus; on the main thread it closes the window and
 * removes the record.
 */
#include "Status.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace {
// Guards the list only. Each record lives in its own unique_ptr, so appending never moves a
// record, and handed-out pointers stay valid until erased or cleared.
std::mutex gLock;
std::vector<std::unique_ptr<TStatus>> gStatuses;
IStatusWindow* gHook = nullptr;
// On Linux the main thread's kernel id equals the process id, so this holds before any
// SetMainThread call.
uint32_t gMainThread = uint32_t(::getpid());  // the process's first thread

// Pumps only on the Qt application thread and only once an application object exists, so calls
// from workers or before startup never pump.
void ProcessEvents() {
    if (QCoreApplication::instance() && QThread::currentThread() == qApp->thread())
        QCoreApplication::processEvents();
}

// Hook calls are made on the main thread only; worker statuses are just recorded for other threads
// to read.
IStatusWindow* MainHook() {
    return IsMainThread() ? gHook : nullptr;
}
}  // namespace

double TStatus::Progress() const {
    if (Finished) return 1;
    int count = ProgressCount, max = Max;
    // Max is the divisor below. Example: ProgressCount 4, ProgressStep 2, Pos 50, Max 100 gives
    // (0.5 + 2 - 1) / 4 = 0.375.
    if (count <= 0 || max == 0) return -1;
    return (double(Pos) / max + ProgressStep - 1) / count;
}

void SetStatusWindowHook(IStatusWindow* hook) {
    gHook = hook;
}

uint32_t CurrentThreadID() {
    // Asked for every item of a run (its status, its cancel flag): the
    // kernel is asked once per thread, whose id does not change.
    thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
    return id;
}
void SetMainThread() {
    gMainThread = CurrentThreadID();
}
bool IsMainThread() {
    return CurrentThreadID() == gMainThread;
}

TStatus* FindStatus(uint32_t threadID) {
    std::lock_guard lock(gLock);
    for (auto& s : gStatuses)
        if (s->ThreadID == threadID) return s.get();
    return nullptr;
}

TStatus* CurrentStatus() {
    return FindStatus(CurrentThreadID());
}

void BeginStatus(const QString& title, const QString& text, int progressCount, bool canCancel) {
    uint32_t id = CurrentThreadID();
    // The lookup and the append take the lock separately. Only the calling thread adds a record
    // for its own id, so no second record for one id can appear in between. A record kept by a
    // worker's earlier EndStatus is reused here.
    TStatus* s = FindStatus(id);
    if (!s) {
        auto created = std::make_unique<TStatus>();
        s = created.get();
        std::lock_guard lock(gLock);
        gStatuses.push_back(std::move(created));
    }
    s->ThreadID = id;
    {
        std::lock_guard textLock(s->TextLock);
        s->Title = title;
        s->Text = text;
    }
    s->ProgressCount = progressCount;
    s->Cancel = false;
    s->Finished = false;
    s->CanCancel = canCancel;
    if (auto* hook = MainHook()) {
        hook->ShowStatus(*s);
        ProcessEvents();
    }
}

void BeginStatus(const QString& title, int progressCount, bool canCancel) {
    BeginStatus(title, QString(), progressCount, canCancel);
}

void BeginStatus(const QString& title, const QString& text, bool canCancel) {
    BeginStatus(title, text, -1, canCancel);
}

void SetStatusText(const QString& text) {
    TStatus* s = CurrentStatus();
    if (!s) return;
    // Each text change also starts the next step.
    ++s->ProgressStep;
    {
        std::lock_guard textLock(s->TextLock);
        s->Text = text;
    }
    if (auto* hook = MainHook()) {
        hook->StatusTextChanged(*s);
        ProcessEvents();
    }
}

void SetProgressSteps(int count) {
    TStatus* s = CurrentStatus();
    if (!s) return;
    s->ProgressCount = count;
    s->ProgressStep = 0;
    if (auto* hook = MainHook()) {
        // The range is in hundredths of a step, e.g. 3 steps give 0 to 300.
        hook->StatusBarChanged(*s, 0, count * 100);
        ProcessEvents();
    }
}

void NextProgressStep() {
    TStatus* s = CurrentStatus();
    if (!s) return;
    // old is the step before the increment. Pos 0 and Max 1 put Progress at the start of the new
    // step; e.g. 3 steps, step 1 becoming 2, puts the bar at 100 of 300.
    int old = s->ProgressStep++;
    s->Pos = 0;
    s->Max = 1;
    if (auto* hook = MainHook()) {
        hook->StatusBarChanged(*s, old * 100, s->ProgressCount * 100);
        ProcessEvents();
    }
}

void SetProgress(int pos, int max) {
    TStatus* s = CurrentStatus();
    if (!s) return;
    s->Pos = pos;
    s->Max = max;
    auto* hook = MainHook();
    if (hook && max != 0) {
        // Example: step 2, pos 50, max 100, 4 steps gives (0.5 + 1) * 100 = 150 of 400, rounded by
        // nearbyint.
        double bar = (double(pos) / max + s->ProgressStep - 1) * 100;
        hook->StatusBarChanged(*s, int(std::nearbyint(bar)), s->ProgressCount * 100);
        ProcessEvents();
    }
}

bool StatusCancelled() {
    TStatus* s = CurrentStatus();
    return s && s->Cancel;
}

void CancelStatus(uint32_t threadID) {
    if (TStatus* s = FindStatus(threadID)) s->Cancel = true;
}

void EndStatus() {
    TStatus* s = CurrentStatus();
    if (!s) return;
    if (!IsMainThread()) {
        // The record stays listed, so Progress reports 1 and pointers obtained by other threads
        // remain valid.
        s->Finished = true;
        return;
    }
    if (gHook) gHook->CloseStatus(*s);
    std::lock_guard lock(gLock);
    for (auto it = gStatuses.begin(); it != gStatuses.end(); ++it)
        if (it->get() == s) {
            // From here on, any pointer to this thread's record that was obtained earlier dangles.
            gStatuses.erase(it);
            break;
        }
}

void ReleaseAllStatuses() {
    std::lock_guard lock(gLock);
    // Destroys every record, so every pointer handed out before becomes invalid.
    gStatuses.clear();
}

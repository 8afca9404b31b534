// Per-thread status of long operations: a title, a text, a progress made of
// equal steps, and a cancel flag. Statuses live in one process-wide list
// guarded by one lock; each thread writes its own status, other threads read
// it without the lock (a stale read only delays what is shown).
//
// On the main thread the status also shows itself through the status window
// hook that the GUI installs; without a hook it is only recorded.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

struct TStatus {
    uint32_t ThreadID = 0;
    QString Title;  // empty = the application title
    QString Text;
    std::atomic<int32_t> ProgressStep{0};   // counted from 1 while a step runs
    std::atomic<int32_t> ProgressCount{0};  // 0 or less = no step progress
    std::atomic<int32_t> Pos{0};
    std::atomic<int32_t> Max{0};
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Finished{false};
    bool CanCancel = true;
    // Title and Text are QStrings; copying one while its thread replaces it
    // would race on the shared buffer, so they change and are copied under
    // this lock (the step fields need none).
    mutable std::mutex TextLock;

    QString TextCopy() const {
        std::lock_guard lock(TextLock);
        return Text;
    }
    QString TitleCopy() const {
        std::lock_guard lock(TextLock);
        return Title;
    }

    // -1 without step progress, 1 when finished, else
    // (Pos / Max + ProgressStep - 1) / ProgressCount.
    double Progress() const;
};

// What the GUI does when the main thread's status changes. Every call is made
// on the main thread.
class IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual void ShowStatus(TStatus& status) = 0;  // BeginStatus
    virtual void StatusTextChanged(TStatus& status) = 0;
    // Bar position and maximum in hundredths of a step.
    virtual void StatusBarChanged(TStatus& status, int position, int maximum) = 0;
    virtual void CloseStatus(TStatus& status) = 0;  // EndStatus
};

// Installs (or removes with nullptr) the main thread's status window. The
// hook is not owned.
void SetStatusWindowHook(IStatusWindow* hook);

// The thread that counts as the main thread (the one that started the
// program unless set otherwise).
void SetMainThread();
bool IsMainThread();
uint32_t CurrentThreadID();

void BeginStatus(const QString& title, const QString& text, int progressCount, bool canCancel);
// Title with a step count and empty text.
void BeginStatus(const QString& title, int progressCount, bool canCancel = true);
// Title and text without step progress.
void BeginStatus(const QString& title, const QString& text, bool canCancel = true);
void SetStatusText(const QString& text);
void SetProgressSteps(int count);
void NextProgressStep();
void SetProgress(int pos, int max);
bool StatusCancelled();
void EndStatus();

// The calling thread's status for one scope: BeginStatus (title and text,
// without step progress) on construction, EndStatus when the scope is left,
// also by an exception.
class TStatusScope {
public:
    TStatusScope(const QString& title, const QString& text, bool canCancel = true) {
        BeginStatus(title, text, canCancel);
    }
    ~TStatusScope() { EndStatus(); }
    TStatusScope(const TStatusScope&) = delete;
    TStatusScope& operator=(const TStatusScope&) = delete;
};

// The status of a thread, nullptr when it has none. The pointer stays valid
// until that thread's EndStatus on the main thread, or until program end for
// workers.
TStatus* FindStatus(uint32_t threadID);
TStatus* CurrentStatus();
// Sets the cancel flag of a thread's status (the progress window's Cancel).
void CancelStatus(uint32_t threadID);
// Releases every remaining status (program end).
void ReleaseAllStatuses();

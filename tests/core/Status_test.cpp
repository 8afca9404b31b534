/*
 * Tests progress statuses. TStatus::Progress combines the current step with the position inside
 * it. Statuses begun on the main thread are shown through the installed IStatusWindow hook and
 * removed by EndStatus. A worker's status stays findable after its end, so its final progress can
 * still be read. SetMainThread marks the test thread as the main one before any status begins.
 */
#include "Status.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// Records hook calls: how often a status was shown and closed, plus the last text and bar values.
struct RecordingWindow : IStatusWindow {
    int shown = 0, closed = 0, barPos = -1, barMax = -1;
    QString text;
    void ShowStatus(TStatus& s) override {
        ++shown;
        text = s.Text;
    }
    void StatusTextChanged(TStatus& s) override { text = s.Text; }
    void StatusBarChanged(TStatus&, int pos, int max) override {
        barPos = pos;
        barMax = max;
    }
    void CloseStatus(TStatus&) override { ++closed; }
};
}  // namespace

TEST(Status, ProgressFormula) {
    TStatus s;
    EXPECT_EQ(s.Progress(), -1);  // no steps
    s.ProgressCount = 6;
    s.ProgressStep = 3;
    s.Pos = 5;
    s.Max = 10;
    // Progress is (Pos / Max + ProgressStep - 1) / ProgressCount, so 5 of 10 in step 3 of 6 gives
    // (0.5 + 2) / 6, about 0.417. Max 0 gives -1, and Finished gives 1.
    EXPECT_DOUBLE_EQ(s.Progress(), (0.5 + 2) / 6);
    s.Max = 0;
    EXPECT_EQ(s.Progress(), -1);
    s.Finished = true;
    EXPECT_EQ(s.Progress(), 1);
}

TEST(Status, MainThreadShowsThroughTheHookAndIsRemovedAtEnd) {
    RecordingWindow window;
    SetMainThread();
    SetStatusWindowHook(&window);
    BeginStatus("Title", 6);
    ASSERT_NE(CurrentStatus(), nullptr);
    EXPECT_EQ(window.shown, 1);
    SetProgressSteps(4);
    // The bar has 100 units per step, so four steps give a maximum of 400.
    EXPECT_EQ(window.barMax, 400);
    // Two texts before the first step advance the step twice.
    SetStatusText("a");
    SetStatusText("b");
    EXPECT_EQ(CurrentStatus()->ProgressStep, 2);
    EXPECT_EQ(window.text, "b");
    NextProgressStep();
    // The step is now 3, so the bar starts at (3 - 1) * 100 = 200.
    EXPECT_EQ(window.barPos, 200);
    SetProgress(1, 2);
    EXPECT_EQ(window.barPos, 250);  // (1/2 + 3 - 1) * 100
    EndStatus();
    EXPECT_EQ(window.closed, 1);
    EXPECT_EQ(CurrentStatus(), nullptr);
    EXPECT_FALSE(StatusCancelled());  // no status: false
    SetStatusWindowHook(nullptr);
}

TEST(Status, WorkerStatusStaysAfterItsEndAndSeesCancel) {
    SetMainThread();
    uint32_t worker = 0;
    bool sawCancel = false;
    std::atomic<bool> begun{false}, cancelled{false};
    std::thread t([&] {
        worker = CurrentThreadID();
        BeginStatus("Run", 2);
        begun = true;
        while (!cancelled) std::this_thread::yield();
        sawCancel = StatusCancelled();
        EndStatus();
    });
    while (!begun) std::this_thread::yield();
    // CancelStatus runs only after begun is set, so the worker's status exists. The worker checks
    // for cancel only after cancelled is set.
    CancelStatus(worker);
    cancelled = true;
    t.join();
    EXPECT_TRUE(sawCancel);
    TStatus* s = FindStatus(worker);
    ASSERT_NE(s, nullptr);  // kept so the progress window can read the end
    EXPECT_TRUE(s->Finished);
    EXPECT_EQ(s->Progress(), 1);
}

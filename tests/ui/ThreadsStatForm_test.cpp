/*
 * Tests the progress window that RunProgressWindow shows while a run works on another thread, and
 * the code the window answers with. TTestRun puts the test's work on a real std::thread, reports
 * the status text by the worker's thread ID, and turns an exception into an error taken once. The
 * tests drive the window from dialog hooks: they wait for the worker's progress, click Cancel or
 * close the window, and then check the answer, any message box shown and that the worker had ended
 * first. Atomic flags such as Go let a hook release the worker at a chosen moment.
 */
#include "ThreadsStatForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "LngConst.h"
#include "MessageBox.h"
#include "Status.h"
#include "SyncFrm.h"
#include "UiTestSupport.h"

namespace {
using namespace std::chrono_literals;

// A run on a real worker thread whose work is given by the test. Like the
// synchronisation thread it begins and ends a status of its own and leaves
// an error message when its work throws.
class TTestRun : public ISynchrRun {
public:
    explicit TTestRun(std::function<void(TTestRun&)> work) : FWork(std::move(work)) {}
    // Joining in the destructor means the thread never outlives the object whose members it uses.
    ~TTestRun() override { WaitFor(); }

    void Start() override {
        FThread = std::thread([this] {
            // The ID is set at the thread's start and stays 0 until then; Terminate and StatusText
            // use it to reach this thread's status.
            FID = CurrentThreadID();
            try {
                FWork(*this);
            } catch (const std::exception& e) {
                // FError is read by TakeError from another thread, so writes go through the same
                // mutex.
                std::lock_guard lock(FLock);
                FError = QString::fromUtf8(e.what());
            }
            // The status is ended after the work, whether it returned or threw.
            EndStatus();
            // Ended is set last, so Finished turns true only after the status has ended.
            Ended = true;
        });
    }
    void Terminate() override {
        FTerminated = true;
        // Before the thread has recorded its ID, Terminate only sets the flag; the worker then
        // sees it through Stopped.
        if (uint32_t id = FID) CancelStatus(id);
    }
    bool Finished() const override { return Ended; }
    void WaitFor() override {
        if (FThread.joinable()) FThread.join();
    }
    QString TakeError() override {
        std::lock_guard lock(FLock);
        QString error;
        // Swapping empties the stored error, so a second call returns an empty string; this is why
        // an error can be shown only once.
        error.swap(FError);
        return error;
    }
    QString StatusText() const override {
        // Looks up the status by the worker's ID and copies its text; with no ID or no matching
        // status it returns empty text.
        const TStatus* status = FID ? FindStatus(FID) : nullptr;
        return status ? status->TextCopy() : QString();
    }
    uint32_t StatusThreadID() const override { return FID; }

    // Work loops poll this, so both Terminate and a cancelled status end them.
    bool Stopped() const { return FTerminated || StatusCancelled(); }

    std::atomic<bool> Ended{false};
    // Go is a gate that the tests open from the dialog hook, so the worker waits until the
    // window's initial state has been checked.
    std::atomic<bool> Go{false};
    std::atomic<int> Done{0};  // items handled

private:
    std::function<void(TTestRun&)> FWork;
    std::thread FThread;
    std::atomic<uint32_t> FID{0};
    std::atomic<bool> FTerminated{false};
    std::mutex FLock;
    QString FError;
};

class ProgressWindow : public UiTest {};
}  // namespace

TEST_F(ProgressWindow, FinishedRunAnswersOne) {
    auto run = std::make_unique<TTestRun>([](TTestRun&) {
        BeginStatus("Sync", "Contacts", 2, true);
        NextProgressStep();
    });
    // A run that ends normally answers rrFinished and shows no message box.
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrFinished);
    EXPECT_TRUE(TMessageBox::Shown().empty());
}

TEST_F(ProgressWindow, ErrorIsShownOnceWithCaption80AndAnswersThree) {
    // The answer is queued first, so the message box raised for the error returns at once without
    // blocking the test.
    TMessageBox::SetNextAnswer(QMessageBox::Ok);
    auto run = std::make_unique<TTestRun>([](TTestRun&) {
        BeginStatus("Sync", "Contacts", 2, true);
        throw std::runtime_error("The personal folders file cannot be opened.");
    });
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrError);
    ASSERT_EQ(TMessageBox::Shown().size(), 1u);
    // The message box shows the exception text under caption GetText(80), with the critical icon.
    EXPECT_EQ(TMessageBox::Shown()[0].Caption, GetText(80));
    EXPECT_EQ(TMessageBox::Shown()[0].Text, "The personal folders file cannot be opened.");
    EXPECT_EQ(TMessageBox::Shown()[0].Icon, QMessageBox::Critical);
}

TEST_F(ProgressWindow, ShowsTheWorkersTextAndOverallProgress) {
    TTestRun* seen = nullptr;
    auto run = std::make_unique<TTestRun>([](TTestRun& r) {
        while (!r.Go && !r.Stopped()) std::this_thread::sleep_for(5ms);
        BeginStatus("Sync", "Synchronising notes", 6, true);
        for (int i = 0; i < 3; ++i) NextProgressStep();
        SetProgress(5, 10);
        while (!r.Stopped()) std::this_thread::sleep_for(5ms);
    });
    seen = run.get();
    bool checkedBefore = false, checkedDuring = false;
    TScopedDialogHook hook([&](QDialog* d) {
        auto* form = dynamic_cast<TThreadsStatForm*>(d);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->CancelBtn->text(), "Cancel");
        // Before the worker begins its status: empty text, bar at 0.
        QTest::qWait(450);
        checkedBefore = form->StatusLab->text().isEmpty() && form->ProgressBar1->value() == 0;
        seen->Go = true;
        // round((0.5 + 2) / 6 * 100)
        checkedDuring = QTest::qWaitFor([&] {
            return form->StatusLab->text() == "Synchronising notes" &&
                   form->ProgressBar1->value() == 42;
        });
        QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
    });
    // Ending the run with Cancel still answers rrFinished, not rrClosed.
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrFinished);
    EXPECT_TRUE(checkedBefore);
    EXPECT_TRUE(checkedDuring);
}

TEST_F(ProgressWindow, CancelEndsTheRunAtTheNextItemLikeAFinishedRun) {
    // At 2 ms per item, running to the end would take about 20 seconds, so a fast pass proves the
    // cancel was seen.
    constexpr int kItems = 10000;
    TTestRun* seen = nullptr;
    auto run = std::make_unique<TTestRun>([](TTestRun& r) {
        BeginStatus("Sync", "Contacts", 1, true);
        for (int i = 0; i < kItems; ++i) {
            if (StatusCancelled()) return;  // checked after every item
            std::this_thread::sleep_for(2ms);
            SetProgress(i + 1, kItems);
            ++r.Done;
        }
    });
    seen = run.get();
    TScopedDialogHook hook([&](QDialog* d) {
        auto* form = static_cast<TThreadsStatForm*>(d);
        // Cancel is clicked only after at least one item is done, so the status exists and the
        // loop is running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen->Done > 0; }));
        QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
    });
    // The run ends quietly at the next check and answers like a finished run, without an error
    // box.
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrFinished);
    EXPECT_TRUE(TMessageBox::Shown().empty());
}

TEST_F(ProgressWindow, CloseBoxAnswersTwoAfterTheWorkerHasEnded) {
    std::atomic<bool> workerEnded{false};
    auto run = std::make_unique<TTestRun>([&](TTestRun& r) {
        BeginStatus("Sync", "Contacts", 1, true);
        while (!r.Stopped()) std::this_thread::sleep_for(5ms);
        // The extra 300 ms stand for finishing the item in hand; workerEnded is set only after
        // them.
        std::this_thread::sleep_for(300ms);  // the item in hand is finished first
        workerEnded = true;
    });
    TScopedDialogHook hook([](QDialog* d) {
        // The 250 ms let the worker begin its status before the window is closed.
        QTest::qWait(250);
        d->close();
    });
    // Closing the window answers rrClosed. RunProgressWindow returns only after the worker has
    // ended, as workerEnded shows.
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrClosed);
    EXPECT_TRUE(workerEnded);
}

TEST_F(ProgressWindow, ClosingWhileTheWorkerAsksForTheChangeListDoesNotHang) {
    // The row only fills the list; its direction is never stored.
    struct TNoRow : IChangeListRow {
        TItemType Kind() const override { return itNote; }
        QString ShortText() const override { return "n"; }
        QString FullText() const override { return "n"; }
        TDateTime LastChanged() const override { return 1; }
        QString Title2() const override { return "n"; }
        QString Text2() const override { return "n"; }
        TDateTime LastChanged2() const override { return 1; }
        int Direction() const override { return -1; }
        void SetDirection(int) override {}
    } row;
    std::atomic<int> answer{-1};
    int listsShown = 0;
    TTestRun* seen = nullptr;
    auto run = std::make_unique<TTestRun>([&](TTestRun& r) {
        BeginStatus("Sync", "Notes", 1, true);
        while (!r.Go) std::this_thread::sleep_for(1ms);
        // The worker asks for the list only after Go, which the hook sets at the same moment that
        // it closes the window.
        answer = ShowChangeListFromWorker({&row}, "|a|b|c", "text");
    });
    seen = run.get();
    // The hook runs for every dialog shown, so dynamic_cast separates the change list from the
    // progress window itself.
    TScopedDialogHook hook([&](QDialog* d) {
        if (auto* list = dynamic_cast<TSynchrForm*>(d)) {
            ++listsShown;
            list->CancelBtn->click();
            return;
        }
        QTest::qWait(50);  // the worker has begun its status
        seen->Go = true;
        // The window is closed right after releasing the worker, so the list request meets a run
        // that is already being cancelled.
        d->close();
    });
    EXPECT_EQ(RunProgressWindow(std::move(run)), rrClosed);
    // The request comes back with 0, as a cancelled list would answer, and the run ends without
    // hanging.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(listsShown, 0);  // the run was cancelled before the list came up
}

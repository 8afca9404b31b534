#include "ThreadsStatForm.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>
#include <thread>

#include "LangUi.h"
#include "LngConst.h"
#include "MessageBox.h"
#include "Params.h"
#include "Status.h"
#include "SyncForms.h"

namespace {
constexpr int kPollInterval = 200;  // ms
std::function<void(const QString&)> gUsageEventSender;
}  // namespace

TThreadsStatForm::TThreadsStatForm(std::unique_ptr<ISynchrRun> thread, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FThread(std::move(thread)) {
    setWindowTitle(kAppName);
    StatusLab = new QLabel(this);
    StatusLab->setTextFormat(Qt::PlainText);
    StatusLab->setMinimumWidth(340);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    CancelBtn = new QPushButton(this);
    SetTag(CancelBtn, -11);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(StatusLab);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kPollInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    if (FThread) FThread->Start();
    Timer1->start();
}

TThreadsStatForm::~TThreadsStatForm() {
    Timer1->stop();
    if (!FThread) return;
    if (!FThread->Finished()) FThread->Terminate();
    // The worker may be waiting for the main thread (the change list is shown
    // through a blocking call); keep serving such calls, but no user input,
    // until it has ended, or both threads would wait for each other. The
    // main thread sleeps until such a call comes or a helper that waits for
    // the worker wakes it (a wake before the sleep is kept, not lost).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::atomic<bool> ended{false};
    std::thread waker([this, dispatcher, &ended] {
        FThread->WaitFor();
        ended = true;
        if (dispatcher) dispatcher->wakeUp();
    });
    while (!FThread->Finished() && !ended)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
    waker.join();
    FThread->WaitFor();
}

void TThreadsStatForm::StopBtnClick() {
    if (!FThread) return;
    FThread->Terminate();
    if (uint32_t id = FThread->StatusThreadID()) CancelStatus(id);
}

void TThreadsStatForm::Timer1Timer() {
    if (!FThread) {
        Timer1->stop();
        done(rrFinished);
        return;
    }
    // Ask "finished?" before taking the error: a worker that fails sets its
    // error before it ends, so an ended worker's error is never missed.
    const bool finished = FThread->Finished();
    const QString error = FThread->TakeError();
    if (!error.isEmpty()) {
        Timer1->stop();
        TMessageBox::Show(this, GetText(80), error, QMessageBox::Critical);
        done(rrError);
        return;
    }
    if (finished) {
        Timer1->stop();
        done(rrFinished);
        return;
    }
    const uint32_t id = FThread->StatusThreadID();
    const TStatus* status = id ? FindStatus(id) : nullptr;
    if (!status) return;  // the worker has not begun its status yet
    StatusLab->setText(FThread->StatusText());
    const double progress = status->Progress();
    ProgressBar1->setValue(progress < 0 ? 0 : int(std::nearbyint(progress * 100)));
}

void TThreadsStatForm::closeEvent(QCloseEvent* event) {
    // The Close box ends the modal loop; releasing the window then stops the
    // worker and waits for it.
    event->accept();
    Timer1->stop();
    done(rrClosed);
}

void TThreadsStatForm::reject() {
    // Escape works like the Cancel button: the run stops at its next check
    // and the window closes when the worker has ended.
    StopBtnClick();
}

QStringList TThreadsStatForm::NotDone() const {
    return FThread && FThread->Finished() ? FThread->NotDone() : QStringList();
}

bool TThreadsStatForm::Cancelled() const {
    return FThread && FThread->Finished() && FThread->Cancelled();
}

int RunProgressWindow(std::unique_ptr<ISynchrRun> thread, QWidget* parent, QStringList* notDone,
                      bool* cancelled) {
    if (gUsageEventSender) gUsageEventSender(QStringLiteral("Outlook"));
    TThreadsStatForm form(std::move(thread), parent ? parent : MainForm());
    ApplyTexts(&form);
    form.adjustSize();
    CenterOver(&form, nullptr);
    const int result = ExecDialog(&form);
    if (notDone) *notDone = result == rrFinished ? form.NotDone() : QStringList();
    if (cancelled) *cancelled = result == rrFinished && form.Cancelled();
    return result;
}

void SetUsageEventSender(std::function<void(const QString& event)> sender) {
    gUsageEventSender = std::move(sender);
}

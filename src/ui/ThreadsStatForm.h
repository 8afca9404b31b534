// The progress window of a synchronisation run: starts the run's worker,
// shows its status every 200 ms, offers Cancel and reports how the run ended.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "SynchrRun.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Modal results of the progress window.
enum TRunResult {
    rrFinished = 1,  // ended without error (also after Cancel)
    rrClosed = 2,    // closed by the user with the Close box
    rrError = 3,     // ended with an error, already shown to the user
};

class TThreadsStatForm : public QDialog {
public:
    TThreadsStatForm(std::unique_ptr<ISynchrRun> thread, QWidget* parent = nullptr);
    // Releases the run: terminates the worker when still running and waits
    // for it to end.
    ~TThreadsStatForm() override;

    QLabel* StatusLab;
    QProgressBar* ProgressBar1;  // 0-100
    QPushButton* CancelBtn;
    QTimer* Timer1;

    void StopBtnClick();
    void Timer1Timer();
    // The run's NotDone once it has finished.
    QStringList NotDone() const;
    // Whether the finished run stopped at a cancel.
    bool Cancelled() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    std::unique_ptr<ISynchrRun> FThread;
};

// Shows the progress window of a run modally and answers its TRunResult. The
// run is started by the window and released (waited for) before this returns;
// `notDone` (when given) receives the finished run's NotDone, `cancelled`
// (when given) whether a finished run stopped at a cancel.
int RunProgressWindow(std::unique_ptr<ISynchrRun> thread, QWidget* parent = nullptr,
                      QStringList* notDone = nullptr, bool* cancelled = nullptr);

// The usage event sent at the start of every run ("Outlook"); the program
// installs its sender, without one nothing is sent.
void SetUsageEventSender(std::function<void(const QString& event)> sender);

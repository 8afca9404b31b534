// The status window of the main thread: shows the main thread's status
// (core's BeginStatus ... EndStatus) with its text, a progress bar and a
// Cancel button, and keeps the user out of the other windows meanwhile.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
struct TStatus;

class TStatusForm : public QDialog {
public:
    TStatusForm(TStatus& status, QWidget* owner);

    QLabel* StatusLab;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;

    // A new text of the status (SetStatusText).
    void ShowText();
    // A new bar position and maximum in hundredths of a step.
    void ShowBar(int position, int maximum);
    bool Marquee() const { return FMarquee; }

    void CancelBtnClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void PlaceBar();

    TStatus& FStatus;
    bool FMarquee = false;
};

// Connects the main thread's status to the status window (SetStatusWindowHook)
// and removes the connection again.
void InstallStatusWindow();
void RemoveStatusWindow();
// The status window now showing, nullptr when none.
TStatusForm* CurrentStatusForm();

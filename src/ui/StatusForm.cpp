/*
 * Shows the main thread's status in a small application-modal window, driven by a hook object.
 * Once installed through SetStatusWindowHook, gHook creates a TStatusForm on ShowStatus and
 * forwards text and bar changes to it. On CloseStatus it deletes the form and reactivates the
 * window that was active before. The form lays out its label, bar and Cancel button by hand, using
 * pixel sizes scaled by the screen's logical DPI, and places the bar again under the wrapped text
 * whenever the text changes. Cancel, the Close box and Escape only set the status's Cancel flag,
 * and only when cancelling is allowed.
 */
#include "StatusForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "LangUi.h"
#include "Params.h"
#include "Status.h"
#include "SyncForms.h"

namespace {
// Layout in pixels at 96 dots per inch.
constexpr int kClientWidth = 360;
constexpr int kClientHeight = 84;
constexpr int kShortClientHeight = 76;  // statuses without step progress
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kBarHeight = 17;

// A text whose first "..." stands at its very end says "busy, no measure".
bool WantsMarquee(const QString& text) {
    // "Loading..." has its dots at 7 = 10 - 3, so true. "Wait... now" has them at 4 while the size
    // is 11, so false. No dots gives -1, so false.
    const int dots = text.indexOf(QStringLiteral("..."));
    return dots >= 0 && dots == text.size() - 3;
}

class TStatusWindowHook : public IStatusWindow {
public:
    void ShowStatus(TStatus& status) override {
        // A second ShowStatus while a form exists keeps the first form.
        if (FForm) return;
        // Kept for CloseStatus, and the QPointer turns null if that window is deleted meanwhile.
        FActive = QApplication::activeWindow();
        FForm = new TStatusForm(status, FActive);
        CenterOver(FForm, MainForm() ? MainForm() : FActive.data());
        FForm->show();
        FForm->raise();
        FForm->activateWindow();
    }
    void StatusTextChanged(TStatus&) override {
        if (FForm) FForm->ShowText();
    }
    void StatusBarChanged(TStatus&, int position, int maximum) override {
        if (FForm) FForm->ShowBar(position, maximum);
    }
    void CloseStatus(TStatus&) override {
        if (FForm) {
            FForm->hide();
            // After the delete the QPointer is null, so Form() and CurrentStatusForm answer
            // nullptr.
            delete FForm.data();
        }
        if (FActive) FActive->activateWindow();
        FActive = nullptr;
    }
    TStatusForm* Form() const { return FForm; }

private:
    QPointer<TStatusForm> FForm;
    QPointer<QWidget> FActive;
};

TStatusWindowHook gHook;
}  // namespace

TStatusForm::TStatusForm(TStatus& status, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), FStatus(status) {
    // The other windows take no input while the status shows.
    setWindowModality(Qt::ApplicationModal);
    // At 144 dpi the scale is 1.5 and px(75) = int(112.5 + 0.5) = 113.
    const double scale = logicalDpiY() / 96.0;
    auto px = [scale](int v) { return int(v * scale + 0.5); };

    StatusLab = new QLabel(this);
    StatusLab->setWordWrap(true);
    StatusLab->setTextFormat(Qt::PlainText);
    StatusLab->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    CancelBtn = new QPushButton(this);
    SetTag(CancelBtn, -11);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    ApplyTexts(this);

    const QString title = status.TitleCopy();
    setWindowTitle(title.isEmpty() ? kAppName : title);
    const QString text = status.TextCopy();
    StatusLab->setText(text);

    const int count = status.ProgressCount;
    // A negative ProgressCount means no step progress and uses the shorter height, 76 instead of
    // 84.
    const int clientHeight = px(count < 0 ? kShortClientHeight : kClientHeight);
    const int width = px(kClientWidth);
    setFixedSize(width, clientHeight);

    const bool canCancel = status.CanCancel;
    // Width minus both margins, minus the button and its gap when Cancel shows. At scale 1 that is
    // 360 - 16 - 83 = 261.
    const int labelWidth =
        width - 2 * px(kMargin) - (canCancel ? px(kButtonWidth) + px(kMargin) : 0);
    // Two lines high, as wide as computed above.
    StatusLab->setGeometry(px(kMargin), px(kMargin), labelWidth,
                           2 * StatusLab->fontMetrics().lineSpacing());
    CancelBtn->setGeometry(width - px(kMargin) - px(kButtonWidth), px(kMargin), px(kButtonWidth),
                           px(kButtonHeight));

    FMarquee = WantsMarquee(text);
    if (FMarquee) {
        // The range 0 to 0 makes the bar a busy indicator with no measure.
        ProgressBar1->setRange(0, 0);
        ProgressBar1->setVisible(true);
    } else {
        // The range is in hundredths of a step: 4 steps give 0 to 400. The bar shows only for a
        // positive count.
        ProgressBar1->setVisible(count > 0);
        if (count >= 0) ProgressBar1->setRange(0, count * 100);
        ProgressBar1->setValue(0);
    }
    PlaceBar();

    // The window flags are changed here, before the hook shows the form, leaving the title bar
    // without a close box.
    if (!canCancel) {
        CancelBtn->hide();
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    }
}

void TStatusForm::PlaceBar() {
    // Nothing to place while the bar is hidden; ShowBar places it when it first appears.
    if (!ProgressBar1->isVisibleTo(this)) return;
    const double scale = logicalDpiY() / 96.0;
    auto px = [scale](int v) { return int(v * scale + 0.5); };
    // The bar stands 8 pixels below the text as it is wrapped in the label.
    const QRect measured = StatusLab->fontMetrics().boundingRect(
        QRect(0, 0, StatusLab->width(), 100000), Qt::TextWordWrap, StatusLab->text() + ' ');
    // The height is measured at the label's width with word wrap in a very tall box. The bar's top
    // is then the label's top plus that height plus one margin.
    const int top = StatusLab->y() + measured.height() + px(kMargin);
    // As wide as the label, beside the Cancel button when there is one.
    ProgressBar1->setGeometry(StatusLab->x(), top, StatusLab->width(), px(kBarHeight));
}

void TStatusForm::ShowText() {
    StatusLab->setText(FStatus.TextCopy());
    PlaceBar();
}

void TStatusForm::ShowBar(int position, int maximum) {
    // A zero or negative maximum is ignored and leaves the bar and marquee state as they were.
    if (maximum <= 0) return;
    FMarquee = false;
    ProgressBar1->setRange(0, maximum);
    // Clamped: position 500 with maximum 400 shows 400.
    ProgressBar1->setValue(std::min(position, maximum));
    if (!ProgressBar1->isVisibleTo(this)) {
        ProgressBar1->show();
        PlaceBar();
    }
}

void TStatusForm::CancelBtnClick() {
    FStatus.Cancel = true;
}

void TStatusForm::closeEvent(QCloseEvent* event) {
    // The window lives from BeginStatus to EndStatus; its Close box only asks
    // to cancel, and does nothing when cancelling is not allowed.
    event->ignore();
    // The Close box only asks for cancelling: it sets the flag that the status code reads.
    if (FStatus.CanCancel) CancelBtnClick();
}

void TStatusForm::reject() {
    // Escape reaches reject, and the window stays open as with the Close box.
    if (FStatus.CanCancel) CancelBtnClick();
}

void TStatusForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Raised and activated each time it is shown, so it comes to the front.
    raise();
    activateWindow();
}

void InstallStatusWindow() {
    // The hook is one static object, so at most one status form exists at a time.
    SetStatusWindowHook(&gHook);
}
void RemoveStatusWindow() {
    SetStatusWindowHook(nullptr);
}
TStatusForm* CurrentStatusForm() {
    return gHook.Form();
}

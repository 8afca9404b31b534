/*
 * Shows message boxes, or answers them from a queue. Each request first has its caption, text and
 * icon recorded in gShown, so queued answers and real boxes are both recorded. A queued answer
 * from SetNextAnswer is returned oldest first, without showing a box. Otherwise the button result
 * of the shown box is returned.
 */
#include "MessageBox.h"

#include <deque>

#include "SyncForms.h"

namespace {
std::deque<QMessageBox::StandardButton> gAnswers;
std::vector<TMessageBox::TShown> gShown;
}  // namespace

QMessageBox::StandardButton TMessageBox::Show(QWidget* parent, const QString& caption,
                                              const QString& text, QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
    // Recorded before the queue is checked, so answered boxes appear in Shown too.
    gShown.push_back({caption, text, icon});
    if (!gAnswers.empty()) {
        auto answer = gAnswers.front();
        gAnswers.pop_front();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent ? parent : MainForm());
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(ExecDialog(&box));
}

void TMessageBox::SetNextAnswer(QMessageBox::StandardButton answer) {
    gAnswers.push_back(answer);
}
void TMessageBox::ClearAnswers() {
    gAnswers.clear();
}
const std::vector<TMessageBox::TShown>& TMessageBox::Shown() {
    return gShown;
}
void TMessageBox::ClearShown() {
    gShown.clear();
}

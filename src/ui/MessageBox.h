// Message boxes of the program. Tests queue answers so that a box is
// answered without being shown; every box asked for is recorded.
#pragma once

#include <QMessageBox>
#include <QString>
#include <vector>

class TMessageBox {
public:
    struct TShown {
        QString Caption;
        QString Text;
        QMessageBox::Icon Icon;
    };

    static QMessageBox::StandardButton Show(
        QWidget* parent, const QString& caption, const QString& text, QMessageBox::Icon icon,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // The next box answers this button at once (answers are used in order).
    static void SetNextAnswer(QMessageBox::StandardButton answer);
    static void ClearAnswers();
    // The boxes asked for since the last ClearShown.
    static const std::vector<TShown>& Shown();
    static void ClearShown();
};

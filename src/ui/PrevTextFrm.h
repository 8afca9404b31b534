// Two texts side by side (the PIM and the Outlook version of an item).
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QSplitter;

class TPreviewTextForm : public QDialog {
public:
    explicit TPreviewTextForm(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;  // left
    QSplitter* Splitter1;
    QPlainTextEdit* Memo2;  // right
    QPushButton* CloseBtn;
};

void ShowPreview(const QString& leftText, const QString& rightText, QWidget* parent = nullptr);

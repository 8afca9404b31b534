/*
 * Shows two read-only texts side by side in a resizable modal window. A draggable splitter sits
 * between them, and a Close button is at the bottom. ShowPreview fills the left and right panes
 * and runs the window until it is closed.
 */
#include "PrevTextFrm.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "LangUi.h"
#include "SyncForms.h"

TPreviewTextForm::TPreviewTextForm(QWidget* parent)
    : QDialog(parent ? parent : MainForm(),
              Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    SetTag(this, -1207);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setHandleWidth(5);
    // Neither pane can be dragged down to zero width.
    Splitter1->setChildrenCollapsible(false);
    Memo1 = new QPlainTextEdit(Splitter1);
    Memo2 = new QPlainTextEdit(Splitter1);
    for (QPlainTextEdit* memo : {Memo1, Memo2}) {
        memo->setReadOnly(true);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // The panes start at 233 and 400 pixels. With stretch 0 and 1, only the right pane grows or
    // shrinks when the window is resized.
    Splitter1->setSizes({233, 400});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    CloseBtn = new QPushButton(this);
    SetTag(CloseBtn, -41);
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    // Stretch 1 gives all extra height to the splitter, not to the button row.
    layout->addWidget(Splitter1, 1);
    layout->addLayout(bottom);
    resize(640, 420);
    // Gives the window its caption from tag -1207 and the Close button its caption from tag -41.
    ApplyTexts(this);
}

void ShowPreview(const QString& leftText, const QString& rightText, QWidget* parent) {
    TPreviewTextForm form(parent);
    form.Memo1->setPlainText(leftText);
    form.Memo2->setPlainText(rightText);
    // Centred over the main window when there is one, and otherwise over the parent.
    CenterOver(&form, MainForm() ? MainForm() : form.parentWidget());
    ExecDialog(&form);
}

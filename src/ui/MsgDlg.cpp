/*
 * Builds the general message dialog: a wrapped tagged text above an optional check box and either
 * OK or Yes and No. It is shown modally to its owner. The constructor creates all three buttons
 * and ties each to its modal result. ShowMessageDialog then hides the buttons not wanted and sizes
 * the text to its wrapped height. After the dialog closes, it reads the check box back into
 * showAgain.
 */
#include "MsgDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "LangUi.h"
#include "LngConst.h"
#include "Params.h"
#include "TagText.h"

TMessageDialog::TMessageDialog(QWidget* owner) : TParentModalForm(owner ? owner : MainForm()) {
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    TagText1 = new TTagText(this);
    TagText1->setFixedWidth(kTextWidth);
    DontShowCB = new QCheckBox(this);
    SetTag(DontShowCB, -8912);
    OKBtn = new QPushButton(this);
    SetTag(OKBtn, -10);
    YesBtn = new QPushButton(this);
    SetTag(YesBtn, -25);
    NoBtn = new QPushButton(this);
    SetTag(NoBtn, -26);
    // Each button ends the dialog with its own result, and mrOK and mrYes count as true.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOK); });
    connect(YesBtn, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(NoBtn, &QPushButton::clicked, this, [this] { done(mrNo); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(YesBtn);
    buttons->addWidget(NoBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TagText1);
    layout->addWidget(DontShowCB);
    layout->addLayout(buttons);
    // The window is exactly as high as the wrapped text, the check box when
    // shown, and the buttons need.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ApplyTexts(this);
    // Set after ApplyTexts, so the title is always the program's name.
    setWindowTitle(kAppName);
}

bool ShowMessageDialog(const QString& text, bool& showAgain, int checkText, int yesText, int noText,
                       const TLinkHandler& linkHandler, QWidget* owner) {
    TMessageDialog dialog(owner);
    dialog.TagText1->SetCaption(text);
    // Exactly as high as the wrapped text.
    dialog.TagText1->setFixedHeight(dialog.TagText1->TextHeight(TMessageDialog::kTextWidth));
    // An empty handler keeps the text's own link handling.
    if (linkHandler) dialog.TagText1->OnURLClick = linkHandler;
    dialog.DontShowCB->setVisible(checkText >= 0);
    // Zero keeps the caption ApplyTexts gave from tag -8912.
    if (checkText > 0) dialog.DontShowCB->setText(GetText(checkText));
    // showAgain true starts unchecked, and an untouched box writes true back.
    dialog.DontShowCB->setChecked(!showAgain);
    // Both numbers must be positive: yesText 25 with noText 0 still shows OK.
    const bool yesNo = yesText > 0 && noText > 0;
    dialog.OKBtn->setVisible(!yesNo);
    dialog.YesBtn->setVisible(yesNo);
    dialog.NoBtn->setVisible(yesNo);
    if (yesNo) {
        dialog.YesBtn->setText(GetText(yesText));
        dialog.NoBtn->setText(GetText(noText));
        dialog.YesBtn->setDefault(true);
    } else {
        dialog.OKBtn->setDefault(true);
    }
    // Resized after buttons were hidden, so the centring uses the final size.
    dialog.adjustSize();
    CenterOver(&dialog, dialog.parentWidget());
    const int result = dialog.ShowParentModal();
    showAgain = !dialog.DontShowCB->isChecked();
    // Any other way of closing gives 0, which answers false just like No.
    return result == TMessageDialog::mrOK || result == TMessageDialog::mrYes;
}

bool ShowMessageDialog(const QString& text, QWidget* owner) {
    bool showAgain = true;
    // checkText -1 hides the check box and zero text numbers give OK, so the local showAgain is
    // only written, never read.
    return ShowMessageDialog(text, showAgain, -1, 0, 0, {}, owner);
}

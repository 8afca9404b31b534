// The general message dialog: a tagged text with links, an optional
// "do not show again" check box, and OK or Yes and No.
#pragma once

#include <functional>

#include "SyncForms.h"

class QCheckBox;
class QPushButton;
class TTagText;

class TMessageDialog : public TParentModalForm {
public:
    // Modal results besides 0 (closed otherwise).
    enum { mrOK = 1, mrYes = 6, mrNo = 7 };
    static constexpr int kTextWidth = 360;  // pixels

    explicit TMessageDialog(QWidget* owner = nullptr);

    TTagText* TagText1;
    QCheckBox* DontShowCB;
    QPushButton* OKBtn;
    QPushButton* YesBtn;
    QPushButton* NoBtn;
};

using TLinkHandler = std::function<void(const QString& url)>;

// showAgain is in and out: the box starts checked when it is false, and
// afterwards it is "not checked". checkText < 0 hides the check box, 0 keeps
// its own caption, > 0 is the text number of its caption. yesText and
// noText > 0 show Yes and No with those texts instead of OK. Links call
// linkHandler, or open through the desktop when it is empty. True for OK or
// Yes.
bool ShowMessageDialog(const QString& text, bool& showAgain, int checkText, int yesText, int noText,
                       const TLinkHandler& linkHandler = {}, QWidget* owner = nullptr);
// Text and OK only.
bool ShowMessageDialog(const QString& text, QWidget* owner = nullptr);

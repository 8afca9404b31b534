/*
 * Asks for a user name and password, either in a TLoginDialog or from a queue filled by
 * SetNextLoginAnswer. Queued answers are used oldest first and nothing is shown for them. The
 * dialog tags its controls negatively so that ApplyTexts gives them the current language's
 * captions. EditChange keeps OK enabled only while both fields hold text. AskLogin fills the
 * dialog from its in/out arguments and writes them back only on OK.
 */
#include "LoginDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <deque>

#include "LangUi.h"
#include "SyncForms.h"

namespace {
// One queued reply. When OK is false the other fields are ignored.
struct TLoginAnswer {
    bool OK;
    QString UserName;
    QString Password;
    bool Remember;
};
// Used oldest first, and ClearLoginAnswers empties it.
std::deque<TLoginAnswer> gAnswers;
}  // namespace

TLoginDialog::TLoginDialog(QWidget* parent)
    : QDialog(parent ? parent : MainForm(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    GroupBox1 = new QGroupBox(this);
    Label1 = new QLabel(GroupBox1);
    SetTag(Label1, -97);
    LoginEd = new QLineEdit(GroupBox1);
    Label2 = new QLabel(GroupBox1);
    SetTag(Label2, -91);
    PasswordEd = new QLineEdit(GroupBox1);
    PasswordEd->setEchoMode(QLineEdit::Password);
    // Both fields share the length limit, and every change in either one runs EditChange again.
    for (QLineEdit* edit : {LoginEd, PasswordEd}) {
        edit->setMaxLength(kMaxLength);
        connect(edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
    }
    // The buddies let each label's mnemonic move focus to its field.
    Label1->setBuddy(LoginEd);
    Label2->setBuddy(PasswordEd);
    RemembCB = new QCheckBox(GroupBox1);
    SetTag(RemembCB, -94);
    auto* form = new QFormLayout(GroupBox1);
    form->addRow(Label1, LoginEd);
    form->addRow(Label2, PasswordEd);
    // An empty label places the check box under the fields.
    form->addRow(QString(), RemembCB);

    OKBtn = new QPushButton(this);
    SetTag(OKBtn, -10);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    SetTag(CancelBtn, -11);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    GroupBox1->setMinimumWidth(300);
    // Runs after every tagged control exists. EditChange then disables OK while both fields are
    // still empty.
    ApplyTexts(this);
    EditChange();
}

void TLoginDialog::EditChange() {
    OKBtn->setEnabled(!LoginEd->text().isEmpty() && !PasswordEd->text().isEmpty());
}

bool AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
              QString& password, bool& remember, QWidget* parent) {
    if (!gAnswers.empty()) {
        TLoginAnswer answer = gAnswers.front();
        gAnswers.pop_front();
        // A queued Cancel leaves userName, password and remember unchanged, as a real Cancel does.
        if (answer.OK) {
            userName = answer.UserName;
            password = answer.Password;
            remember = answer.Remember;
        }
        return answer.OK;
    }
    TLoginDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.GroupBox1->setTitle(groupCaption);
    dialog.LoginEd->setText(userName);
    dialog.PasswordEd->setText(password);
    // The box starts checked exactly when a password is passed in.
    dialog.RemembCB->setChecked(!password.isEmpty());
    // With a name already given, typing starts in the password field.
    if (!userName.isEmpty()) dialog.PasswordEd->setFocus();
    CenterOver(&dialog, dialog.parentWidget());
    // The in/out arguments are written only after OK.
    if (ExecDialog(&dialog) != QDialog::Accepted) return false;
    userName = dialog.LoginEd->text();
    password = dialog.PasswordEd->text();
    remember = dialog.RemembCB->isChecked();
    return true;
}

void SetNextLoginAnswer(bool ok, const QString& userName, const QString& password, bool remember) {
    gAnswers.push_back({ok, userName, password, remember});
}
void ClearLoginAnswers() {
    gAnswers.clear();
}

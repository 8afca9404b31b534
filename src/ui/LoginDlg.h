// The login prompt for a database on a server: user name, password and
// whether to remember the password.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TLoginDialog : public QDialog {
public:
    static constexpr int kMaxLength = 40;  // characters of either field

    explicit TLoginDialog(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLineEdit* LoginEd;
    QLabel* Label2;
    QLineEdit* PasswordEd;
    QCheckBox* RemembCB;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // OK only while both fields hold text.
    void EditChange();
};

// True on OK, and then userName, password and remember hold the user's entry.
bool AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
              QString& password, bool& remember, QWidget* parent = nullptr);

// Tests: the next prompt answers at once with these values instead of showing.
void SetNextLoginAnswer(bool ok, const QString& userName = {}, const QString& password = {},
                        bool remember = false);
void ClearLoginAnswers();

// The options: which kinds of item are synchronised and whether deletions
// are carried over. Works on the settings in memory (Params).
#pragma once

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class TOptionsDialog : public QDialog {
public:
    explicit TOptionsDialog(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QCheckBox* SyncTasksCB;  // appointments, bit 3 of SyncItems
    QCheckBox* SyncToDosCB;  // to-dos, bit 4
    QCheckBox* SyncNotesCB;  // notes, bit 2
    QCheckBox* SyncContCB;   // contacts, bit 0
    QCheckBox* AllowDeleteCB;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Shows the dialog modally with the current settings; OK stores them.
    bool ShowOptions();

    void FormShow();
    void OKBtnClick();
};

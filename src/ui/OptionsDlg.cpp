/*
 * Edits the synchronisation settings held in Params. One check box per item kind maps to bit 1 <<
 * kind of Params.SyncItems, and one more maps to Params.DeleteItems. ShowOptions loads the texts
 * and current values through FormShow and shows the dialog modally. Only OK runs OKBtnClick, which
 * writes the boxes back before accepting, so Cancel leaves Params untouched.
 */
#include "OptionsDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ItemId.h"
#include "LangUi.h"
#include "Params.h"
#include "SyncForms.h"

namespace {
// The mask of one item kind; for example, a kind of value 3 gives 1 << 3 = 8.
constexpr int Bit(TItemType kind) {
    return 1 << kind;
}
}  // namespace

TOptionsDialog::TOptionsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    SetTag(this, -1400);
    GroupBox1 = new QGroupBox(this);
    SetTag(GroupBox1, -1471);
    Label1 = new QLabel(GroupBox1);
    Label1->setWordWrap(true);
    SetTag(Label1, -1472);
    SyncTasksCB = new QCheckBox(GroupBox1);
    SetTag(SyncTasksCB, -121);
    SyncToDosCB = new QCheckBox(GroupBox1);
    SetTag(SyncToDosCB, -122);
    SyncNotesCB = new QCheckBox(GroupBox1);
    SetTag(SyncNotesCB, -123);
    SyncContCB = new QCheckBox(GroupBox1);
    SetTag(SyncContCB, -124);
    auto* group = new QVBoxLayout(GroupBox1);
    // The casts give the initializer list a single element type.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(SyncTasksCB),
                       static_cast<QWidget*>(SyncToDosCB), static_cast<QWidget*>(SyncNotesCB),
                       static_cast<QWidget*>(SyncContCB)})
        group->addWidget(w);

    AllowDeleteCB = new QCheckBox(this);
    SetTag(AllowDeleteCB, -4225);
    OKBtn = new QPushButton(this);
    SetTag(OKBtn, -10);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    SetTag(CancelBtn, -11);
    // OKBtnClick runs before accept, so Params already hold the new values when ExecDialog answers
    // Accepted.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addWidget(AllowDeleteCB);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TOptionsDialog::FormShow() {
    // Applied at each showing, so the texts follow the language current at that time.
    ApplyTexts(this);
    // A box is checked when its kind's bit is set, and other bits of SyncItems are not shown.
    SyncTasksCB->setChecked(Params.SyncItems & Bit(itTask));
    SyncToDosCB->setChecked(Params.SyncItems & Bit(itToDo));
    SyncNotesCB->setChecked(Params.SyncItems & Bit(itNote));
    SyncContCB->setChecked(Params.SyncItems & Bit(itContact));
    AllowDeleteCB->setChecked(Params.DeleteItems);
}

void TOptionsDialog::OKBtnClick() {
    // Rebuilt from nothing: bits without a check box (such as contact groups)
    // are dropped.
    int items = 0;
    if (SyncTasksCB->isChecked()) items |= Bit(itTask);
    if (SyncToDosCB->isChecked()) items |= Bit(itToDo);
    if (SyncNotesCB->isChecked()) items |= Bit(itNote);
    if (SyncContCB->isChecked()) items |= Bit(itContact);
    Params.SyncItems = items;
    Params.DeleteItems = AllowDeleteCB->isChecked();
}

bool TOptionsDialog::ShowOptions() {
    FormShow();
    // Centred over the parent, or over the main window when there is none.
    CenterOver(this, parentWidget() ? parentWidget() : MainForm());
    return ExecDialog(this) == QDialog::Accepted;
}

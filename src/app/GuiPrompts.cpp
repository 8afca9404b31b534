/*
 * Implements TGuiPrompts with message boxes parented to MainForm(). AskOkCancel counts only an Ok
 * press as yes, and AskLogin hands over to the login dialog.
 */
#include "GuiPrompts.h"

#include "LngConst.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "SyncForms.h"

void TGuiPrompts::ShowError(const QString& text) {
    TMessageBox::Show(MainForm(), GetText(80), text, QMessageBox::Critical);
}

bool TGuiPrompts::AskOkCancel(const QString& text, const QString& caption) {
    return TMessageBox::Show(MainForm(), caption, text, QMessageBox::Critical,
                             QMessageBox::Ok | QMessageBox::Cancel,
                             QMessageBox::Ok) == QMessageBox::Ok;
}

bool TGuiPrompts::AskLogin(const QString& caption, const QString& groupCaption, QString& userName,
                           QString& password, bool& remember) {
    // The `::` prefix calls the free AskLogin function rather than this method.
    return ::AskLogin(caption, groupCaption, userName, password, remember);
}

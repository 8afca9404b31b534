/*
 * Asks for a file to open, either by answering from a queue of names or by showing a modal
 * QFileDialog. Names queued by SetNextFileName are used oldest first, one per call, and no dialog
 * is shown while any are left. ClearFileNames drops the names not yet used.
 */
#include "FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <deque>

#include "SyncForms.h"

namespace {
std::deque<QString> gNames;
}

QString TFileDialog::GetOpenFileName(QWidget* parent, const QString& caption,
                                     const QString& fileName, const QString& filter,
                                     const QString& defaultSuffix, bool mustExist) {
    // A queued empty name comes back empty, which is the same answer as Cancel.
    if (!gNames.empty()) {
        QString name = gNames.front();
        gNames.pop_front();
        return name;
    }
    // Without a parent the dialog belongs to the main window.
    QFileDialog dialog(parent ? parent : MainForm(), caption);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!filter.isEmpty()) dialog.setNameFilter(filter);
    if (!defaultSuffix.isEmpty()) dialog.setDefaultSuffix(defaultSuffix);
    if (!fileName.isEmpty()) {
        QFileInfo info(fileName);
        // The folder is set only when it exists, but the file name is selected either way.
        if (info.dir().exists()) dialog.setDirectory(info.dir());
        dialog.selectFile(info.fileName());
    }
    // Cancel, or an accepted dialog with no selection, both answer an empty string.
    if (ExecDialog(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}

void TFileDialog::SetNextFileName(const QString& fileName) {
    gNames.push_back(fileName);
}
void TFileDialog::ClearFileNames() {
    gNames.clear();
}

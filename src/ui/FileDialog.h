// File-open dialogs of the program. Tests queue the names the next dialogs
// answer (an empty name answers like Cancel).
#pragma once

#include <QString>

class QWidget;

class TFileDialog {
public:
    // Answers the chosen path, empty on cancel. filter is in Qt's form
    // ("Databases (*.orva)"); defaultSuffix without the dot. mustExist false
    // also accepts the name of a file that does not exist yet.
    static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& fileName,
                                   const QString& filter, const QString& defaultSuffix,
                                   bool mustExist = true);

    static void SetNextFileName(const QString& fileName);
    static void ClearFileNames();
};

// Helpers shared by the windows: the main window other windows centre on,
// the modal show every dialog goes through (with the hook tests use to
// drive dialogs), the owner-modal form base and picture scaling.
#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>
#include <functional>

// The program's main window; dialogs without a given parent centre over it.
void SetMainForm(QWidget* form);
QWidget* MainForm();

// Centres a window over another (or the screen when there is none).
void CenterOver(QWidget* window, QWidget* over);

// Shows a dialog modally and answers its result. When a shown-hook is set
// (tests), it is called with the dialog from within its modal loop, once the
// dialog is showing, so that it can be inspected, edited and closed.
int ExecDialog(QDialog* dialog);
using TDialogShownHook = std::function<void(QDialog*)>;
void SetDialogShownHook(TDialogShownHook hook);

// A dialog that is modal to its owner window only: while it shows, its owner
// (and that owner's own owners) take no input; other windows keep working.
class TParentModalForm : public QDialog {
public:
    explicit TParentModalForm(QWidget* owner = nullptr);
    // Shows the dialog modally to its owner window (application-modal when it
    // has none) and answers the result.
    int ShowParentModal();
};

// Owner windows of the owner-modal dialogs now showing, innermost last.
QList<QPointer<QWidget>> ParentModalOwners();

// Pictures are drawn at 96 dots per inch (192 for lists tagged 1); the factor
// that makes them the same physical size at `dpi`.
double ImageScaleFactor(double dpi, int tag = 0);
// Extent of a picture scaled by a factor, rounded to the nearest with halves
// to even (15 at 1.5 gives 22).
int ScaleImageExtent(int extent, double factor);
// The scaled extent of a 96-dpi picture on the screen of a window.
int ScaledImageExtent(int extent, const QWidget* window);

// A list of equally sized pictures drawn for 96 dots per inch (Tag 0) or 192
// (Tag 1), named by its object name. Lists whose name is another list's name
// followed by a percentage ("Arrows150", "Arrows200") are that list's
// pictures drawn for larger screens.
class TImageList : public QObject {
public:
    TImageList(const QString& name, int width, int height, QObject* parent);

    int Width;
    int Height;
    int Tag = 0;
    QList<QImage> Images;
};

// Brings every image list of a window to the screen's pixel density (dpi 0:
// the window's): a list with a variant for the density takes its pictures
// unscaled; otherwise the nearest larger variant (200 from a factor of 1.5
// on, else 150) or the list itself is stretched to the remaining factor.
// Variant lists themselves are left alone.
void ScaleImageLists(QWidget* form, double dpi = 0);

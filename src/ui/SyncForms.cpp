#include "SyncForms.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cmath>

namespace {
QPointer<QWidget> gMainForm;
TDialogShownHook gShownHook;
QList<QPointer<QWidget>> gParentModalOwners;
}  // namespace

void SetMainForm(QWidget* form) {
    gMainForm = form;
}
QWidget* MainForm() {
    return gMainForm;
}

void CenterOver(QWidget* window, QWidget* over) {
    QRect area;
    if (over && over->isVisible())
        area = over->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty()) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

int ExecDialog(QDialog* dialog) {
    if (gShownHook) {
        TDialogShownHook hook = gShownHook;
        QPointer<QDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [hook, guard] {
            if (guard) hook(guard);
        });
    }
    return dialog->exec();
}

void SetDialogShownHook(TDialogShownHook hook) {
    gShownHook = std::move(hook);
}

TParentModalForm::TParentModalForm(QWidget* owner) : QDialog(owner) {}

int TParentModalForm::ShowParentModal() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner) return ExecDialog(this);
    setWindowModality(Qt::WindowModal);
    gParentModalOwners.append(owner);
    QPointer<QWidget> guard(owner);
    const int result = ExecDialog(this);
    gParentModalOwners.removeAll(guard);
    if (guard) {
        guard->raise();
        guard->activateWindow();
    }
    return result;
}

QList<QPointer<QWidget>> ParentModalOwners() {
    return gParentModalOwners;
}

double ImageScaleFactor(double dpi, int tag) {
    return dpi / (tag == 1 ? 192.0 : 96.0);
}

int ScaleImageExtent(int extent, double factor) {
    return int(std::nearbyint(extent * factor));  // default rounding mode: halves to even
}

int ScaledImageExtent(int extent, const QWidget* window) {
    return ScaleImageExtent(extent, ImageScaleFactor(window ? window->logicalDpiY() : 96));
}

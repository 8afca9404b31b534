/*
 * Keeps process-wide window state in an anonymous namespace: the main window, the dialog
 * shown-hook and the owners of the owner-modal dialogs now showing. Every modal show,
 * ShowParentModal included, goes through ExecDialog, which queues the hook into the dialog's own
 * event loop. Image-list scaling takes one factor from the density and either swaps in a variant
 * list's pictures or resamples pictures to the factor left over.
 */
#include "SyncForms.h"

#include <QGuiApplication>
#include <QRegularExpression>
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
    // An invisible owner gives no useful frame, so the primary screen's free area is used; with
    // neither, the window stays where it is.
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
        // Copied so a hook set later does not affect this call; the guard makes the queued call
        // skip a dialog destroyed before it fires.
        TDialogShownHook hook = gShownHook;
        QPointer<QDialog> guard(dialog);
        // A zero timer fires only once exec runs its event loop, so the hook sees the dialog
        // showing; with the dialog as context the timer dies with it.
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
    // If the owner was destroyed meanwhile, the guard and the stored entry both read null, and the
    // null entries are what get removed.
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

TImageList::TImageList(const QString& name, int width, int height, QObject* parent)
    : QObject(parent), Width(width), Height(height) {
    setObjectName(name);
}

namespace {
// A name ending in a three-digit number greater than zero names a variant.
bool IsVariant(const QString& name) {
    static const QRegularExpression digits(QStringLiteral("\\d{3}$"));
    const auto match = digits.match(name);
    // "Arrows150" is a variant; "Arrows000" is not, since 0 fails the test.
    return match.hasMatch() && match.captured().toInt() > 0;
}

void CopyList(TImageList& to, const TImageList& from) {
    to.Width = from.Width;
    to.Height = from.Height;
    to.Images = from.Images;
}
}  // namespace

void ScaleImageLists(QWidget* form, double dpi) {
    if (!form) return;
    if (dpi <= 0) dpi = form->logicalDpiY();
    const QList<TImageList*> lists = form->findChildren<TImageList*>();
    auto find = [&](const QString& name) -> TImageList* {
        for (TImageList* list : lists)
            if (list->objectName() == name) return list;
        return nullptr;
    };
    for (TImageList* list : lists) {
        const QString name = list->objectName();
        if (IsVariant(name)) continue;
        double factor = ImageScaleFactor(dpi, list->Tag);
        if (factor == 1) continue;
        // Only Tag 0 lists look for variants; Tag 1 lists go straight to resampling.
        if (list->Tag == 0) {
            if (TImageList* exact =
                    find(name + QString::number(int(std::nearbyint(factor * 100))))) {
                CopyList(*list, *exact);
                continue;
            }
            int percent = 0;
            TImageList* variant = nullptr;
            if (factor >= 1.5 && (variant = find(name + "200"))) percent = 200;
            if (!variant && (variant = find(name + "150"))) percent = 150;
            if (variant) {
                CopyList(*list, *variant);
                // What the variant leaves over: at 168 dpi, with no "Arrows175", factor 1.75 takes
                // "Arrows200" and 1.75 / 2 leaves 0.875, so 16 pixels become 14.
                factor /= percent / 100.0;
            }
        }
        const int width = ScaleImageExtent(list->Width, factor);
        const int height = ScaleImageExtent(list->Height, factor);
        for (QImage& image : list->Images)
            image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        list->Width = width;
        list->Height = height;
    }
}

/*
 * Gives windows the current language's texts by walking their object trees and reading each
 * object's tag property. A tag of -n takes text n as its caption and text 10000 + n as its hint.
 * ApplyTexts handles the window itself and then ApplyToChildren. ApplyToChildren recurses through
 * the children and stops at other top-level windows, except menus. ApplyToObject picks, by class,
 * which property receives the text. BuildLanguageMenu fills a menu with checkable entries whose
 * tags hold their language index.
 */
#include "LangUi.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <algorithm>

#include "LngConst.h"

namespace {
template <class W, class Get, class Set>
void SetIfDifferent(W* w, const QString& text, Get get, Set set) {
    // Writes only when the current value differs, so an unchanged text is not set again.
    if ((w->*get)() != text) (w->*set)(text);
}

void ApplyToObject(QObject* o) {
    const int tag = Tag(o);
    // Zero or positive tags keep the design text, and 0 is also what an untagged object reads.
    if (tag >= 0) return;
    // For tag -97 this is text 97, and the hint below is text 10000 - (-97) = 10097.
    const QString text = GetText(-tag);
    // Actions and menus get their caption and return before the hint step, so they never get a
    // hint.
    if (auto* action = qobject_cast<QAction*>(o)) {
        SetIfDifferent(action, text, &QAction::text, &QAction::setText);
        return;
    }
    if (auto* menu = qobject_cast<QMenu*>(o)) {
        SetIfDifferent(menu, text, &QMenu::title, &QMenu::setTitle);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return;
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable()) {
            if (combo->lineEdit()) combo->lineEdit()->setPlaceholderText(text);
        } else {
            // Keeps the selection by index. With index 2 and a new two-line text the count is 2,
            // so the index becomes min(2, 1) = 1. An empty text leaves no items and index -1.
            const int index = combo->currentIndex();
            combo->clear();
            if (!text.isEmpty()) combo->addItems(text.split('\n'));
            combo->setCurrentIndex(std::min(index, combo->count() - 1));
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setPlaceholderText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        memo->setPlaceholderText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        SetIfDifferent(button, text, &QAbstractButton::text, &QAbstractButton::setText);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        SetIfDifferent(label, text, &QLabel::text, &QLabel::setText);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        SetIfDifferent(group, text, &QGroupBox::title, &QGroupBox::setTitle);
    } else {
        SetIfDifferent(w, text, &QWidget::windowTitle, &QWidget::setWindowTitle);
    }
    // Every tagged widget gets a hint, even an empty one.
    w->setToolTip(GetText(10000 - tag));
}

void ApplyToChildren(QObject* parent) {
    // Depth first: each child is given its text before its own children are.
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Another window (a dialog owned by this one) applies its own texts;
        // menus are popup windows but belong to this window.
        if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
        ApplyToObject(child);
        ApplyToChildren(child);
    }
}
}  // namespace

void SetTag(QObject* object, int tag) {
    object->setProperty(kTagProperty, tag);
}

int Tag(const QObject* object) {
    return object->property(kTagProperty).toInt();
}

void ApplyTexts(QWidget* form) {
    if (!form) return;
    const int tag = Tag(form);
    // The window's own caption and hint come only from a negative tag. Its children are walked in
    // any case.
    if (tag < 0) {
        SetIfDifferent(form, GetText(-tag), &QWidget::windowTitle, &QWidget::setWindowTitle);
        form->setToolTip(GetText(10000 - tag));
    }
    ApplyToChildren(form);
}

void ApplyTextsToOpenWindows() {
    // Popup menus are top-level widgets, but they are reached through the window that owns them.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!qobject_cast<QMenu*>(w)) ApplyTexts(w);
}

void BuildLanguageMenu(QMenu* menu, const std::function<void(int index)>& onClick) {
    menu->clear();
    // clear removes the entries but not the action groups, which are child objects of the menu.
    // Deleting them leaves a single group after each build.
    for (QActionGroup* old : menu->findChildren<QActionGroup*>(Qt::FindDirectChildrenOnly))
        delete old;
    const auto& languages = Languages();
    std::vector<int> order(languages.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Sorts indexes rather than entries, case-insensitively. The stable sort keeps table order for
    // names that compare equal.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return QString::compare(languages[a].Name, languages[b].Name, Qt::CaseInsensitive) < 0;
    });
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int index : order) {
        QAction* action = menu->addAction(languages[index].Name);
        action->setCheckable(true);
        action->setChecked(index == CurrentLanguage());
        action->setActionGroup(group);
        // The tag is the zero or positive index, so ApplyTexts leaves the language names as they
        // are.
        SetTag(action, index);
        // The lambda keeps its own copies of onClick and index. With the menu as context, the
        // connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [onClick, index] {
            if (onClick) onClick(index);
        });
    }
}

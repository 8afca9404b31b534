/*
 * These tests check how language texts reach the widgets. ApplyTexts walks a form's widgets, menus
 * and actions, nested ones included, and sets captions, tooltips, combo items and placeholders
 * from the active language, selected by each object's negative tag. Objects that are untagged or
 * carry a positive tag keep their design texts. BuildLanguageMenu fills a menu with sorted,
 * checkable language entries whose tags hold the language index. UseLanguage followed by
 * ApplyTextsToOpenWindows relabels windows that are already shown.
 */
#include "LangUi.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "LngConst.h"
#include "UiTestSupport.h"

using LangUi = UiTest;

// One tag drives both the caption and the tooltip: tag -10 yields "OK" and "Accept".
TEST_F(LangUi, AppliesCaptionsHintsItemsAndPlaceholdersByTag) {
    QWidget form;
    SetTag(&form, -1200);
    auto* button = new QPushButton("design", &form);
    SetTag(button, -10);
    auto* label = new QLabel(&form);
    SetTag(label, -1204);
    auto* group = new QGroupBox(&form);
    SetTag(group, -1471);
    auto* fixedCombo = new QComboBox(&form);
    fixedCombo->addItems({"x", "y", "z", "w"});
    fixedCombo->setCurrentIndex(2);
    SetTag(fixedCombo, -1206);
    auto* editCombo = new QComboBox(&form);
    editCombo->setEditable(true);
    SetTag(editCombo, -97);
    // The line edit sits inside the group box, so it is only reached if the walk descends below
    // the form's direct children.
    auto* edit = new QLineEdit(group);  // nested below another control
    SetTag(edit, -91);
    auto* untagged = new QPushButton("keep", &form);
    auto* positive = new QPushButton("keep too", &form);
    SetTag(positive, 5);
    auto* bar = new QMenuBar(&form);
    QMenu* help = bar->addMenu("design");
    SetTag(help, -42);
    QAction* about = help->addAction("design");
    SetTag(about, -167);
    // A dialog owned by the form keeps its texts until it applies its own.
    auto* child = new QDialog(&form);
    auto* childButton = new QPushButton("child", child);
    SetTag(childButton, -11);

    // This single call covers the whole tree, including the menu bar's menus and their actions.
    ApplyTexts(&form);

    EXPECT_EQ(form.windowTitle(), "Changes to confirm");
    EXPECT_EQ(form.toolTip(), "Confirm the direction of each change");  // 10000 + 1200
    EXPECT_EQ(button->text(), "OK");
    EXPECT_EQ(button->toolTip(), "Accept");  // 10010
    EXPECT_EQ(label->text(), "These items changed on both sides.");
    EXPECT_EQ(group->title(), "Synchronise");
    ASSERT_EQ(fixedCombo->count(), 4);  // the lines of the text, the first one empty
    EXPECT_EQ(fixedCombo->itemText(0), "");
    EXPECT_EQ(fixedCombo->itemText(3), "Outlook");
    // The combo's items are replaced with the lines of the text, yet the current index of 2
    // survives the replacement.
    EXPECT_EQ(fixedCombo->currentIndex(), 2);
    // Editable combos and line edits receive the text as a placeholder, leaving their entered text
    // empty.
    EXPECT_EQ(editCombo->lineEdit()->placeholderText(), "User name:");
    EXPECT_EQ(edit->placeholderText(), "Password:");
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(untagged->text(), "keep");
    EXPECT_EQ(positive->text(), "keep too");
    EXPECT_EQ(help->title(), "&Help");
    EXPECT_EQ(about->text(), "&About");
    EXPECT_EQ(childButton->text(), "child");
}

TEST_F(LangUi, ReapplyingAfterALanguageChangeRelabels) {
    QWidget form;
    auto* button = new QPushButton(&form);
    SetTag(button, -10);
    // ApplyTexts reads the tag again on every call, so changing the tag and applying again
    // relabels the button.
    ApplyTexts(&form);
    EXPECT_EQ(button->text(), "OK");
    // A text missing in the language leaves the control empty.
    SetTag(button, -9999);
    ApplyTexts(&form);
    EXPECT_EQ(button->text(), "");
}

TEST_F(LangUi, LanguageMenuListsSortedRadioEntriesAndReportsTheIndex) {
    QMenu menu;
    std::vector<int> chosen;
    auto handler = [&](int index) { chosen.push_back(index); };
    // Building the menu twice must still give three entries, not six.
    BuildLanguageMenu(&menu, handler);
    BuildLanguageMenu(&menu, handler);  // rebuilt, not appended

    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    // The entries are sorted by language name, not by index, and each action's tag carries that
    // language's index.
    EXPECT_EQ(actions[0]->text(), "Deutsch");
    EXPECT_EQ(actions[1]->text(), "English");
    EXPECT_EQ(actions[2]->text(), "Schweizerdeutsch");
    EXPECT_EQ(Tag(actions[0]), GermanIndex());
    EXPECT_EQ(Tag(actions[1]), EnglishIndex());
    for (QAction* a : actions) EXPECT_TRUE(a->isCheckable());
    // The entry for the active language starts out checked.
    EXPECT_TRUE(actions[1]->isChecked());
    EXPECT_FALSE(actions[0]->isChecked());

    // Triggering an entry passes its index to the handler and moves the check mark to that entry.
    actions[2]->trigger();
    EXPECT_EQ(chosen, std::vector<int>{PlainGermanIndex()});
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[1]->isChecked());  // one radio entry at a time
}

TEST_F(LangUi, AnotherLanguageRelabelsTheOpenWindows) {
    QWidget window;
    auto* button = new QPushButton(&window);
    SetTag(button, -10);
    ApplyTexts(&window);
    // The window is shown before the switch, so ApplyTextsToOpenWindows is able to find it.
    window.show();
    EXPECT_EQ(button->text(), "OK");
    // UseLanguage only switches the active language; the visible text changes only after the texts
    // are applied to the open windows.
    UseLanguage(GermanIndex());
    ApplyTextsToOpenWindows();
    EXPECT_EQ(button->text(), "Gut");
}

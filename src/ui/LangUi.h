// Language texts on windows: every control names its caption by a negative
// text number kept in the dynamic property "orvaTag" (the number is -tag;
// zero or positive tags keep the design text). ApplyTexts gives a window
// and its controls their texts from the current language.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class QObject;
class QWidget;

inline constexpr char kTagProperty[] = "orvaTag";

void SetTag(QObject* object, int tag);
int Tag(const QObject* object);  // 0 when none was set

// Window caption -tag and hint 10000 - tag when the window's tag is negative;
// then every control, menu and action with a negative tag: fixed-list combo
// boxes get the lines of the text as items (selection kept), editable combo
// boxes and edit fields their grey placeholder, other controls their caption;
// every control also the hint 10000 - tag; menu entries only their caption.
// Child dialogs are left alone: each applies its own texts.
void ApplyTexts(QWidget* form);
// ApplyTexts for every top-level window of the application (after the user
// chose another language).
void ApplyTextsToOpenWindows();

// Fills a menu with one radio entry per language, names sorted
// alphabetically, the current language checked. Each entry keeps its
// language-table index as its tag; choosing it calls onClick with that index.
void BuildLanguageMenu(QMenu* menu, const std::function<void(int index)>& onClick);

// Shared set-up of the window tests: one offscreen QApplication, language
// files written for the tests, and a scoped hook that drives modal dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include "SyncForms.h"

class QTreeWidget;

// Creates the application (offscreen unless another platform is asked for)
// and loads the test languages with English current.
void EnsureUiApp();

// Table indexes of the test languages.
int EnglishIndex();
int GermanIndex();       // translator with web address
int PlainGermanIndex();  // translator without address
// Makes a language current (English again between tests).
void UseLanguage(int index);

// Installs a dialog hook for its lifetime.
class TScopedDialogHook {
public:
    explicit TScopedDialogHook(TDialogShownHook hook) { SetDialogShownHook(std::move(hook)); }
    ~TScopedDialogHook() { SetDialogShownHook({}); }
    TScopedDialogHook(const TScopedDialogHook&) = delete;
    TScopedDialogHook& operator=(const TScopedDialogHook&) = delete;
};

// Every window test starts from English texts, no hooks and no leftover
// windows.
class UiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

/*
 * Creates one offscreen QApplication per process, writes three language files into a temporary
 * folder, loads them and records each one's table index. EnsureUiApp does this work only once.
 * UiTest::SetUp restores English and clears queued dialog answers before each test. TearDown
 * removes hooks and hides windows after each test.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FileDialog.h"
#include "LngConst.h"
#include "LoginDlg.h"
#include "MessageBox.h"
#include "Params.h"
#include "Status.h"

namespace {
// Body of the [Texts] section shared by every test language. Only the "10=OK" entry is changed per
// file, so a German file shows "10=Gut" while Swiss keeps "OK".
const char kTexts[] =
    "1=Translation:\n10=OK\n11=Cancel\n25=Yes\n26=No\n41=Close\n42=&Help\n80=Error\n83="
    "Information\n"
    "91=Password:\n94=Remember password\n97=User name:\n109=E&xit\n"
    "121=Appointments\n122=To-dos\n123=Notes\n124=Contacts\n167=&About\n186=Changed:\n"
    "1200=Changes to confirm\n1204=These items changed on both sides.\n1205=Synchronise\n"
    "1206=|PIM database|Direction|Outlook\n1207=Preview\n1400=Options\n1471=Synchronise\n"
    "1472=Kinds of item:\n4225=Allow deleting\n5011=About\n8912=Do not show this again\n"
    "11200=Confirm the direction of each change\n10010=Accept\n";

// Kept allocated for the whole process so the folder and its language files stay on disk.
QTemporaryDir* gDir = nullptr;
// Stay -1 until EnsureUiApp finds each language by name.
int gEnglish = -1, gGerman = -1, gPlainGerman = -1;

// Returns void because gtest's ASSERT_* macros can only be used in void functions.
void WriteLanguage(const QString& file, const QString& info, const QString& okText = "OK") {
    QFile f(gDir->filePath("Languages/" + file));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Info]\n" + info + "\n[Texts]\n").toUtf8());
    // The replace matches only the exact "10=OK\n" line, so the other entries stay the same.
    f.write(QString::fromUtf8(kTexts).replace("10=OK\n", "10=" + okText + "\n").toUtf8());
}

// Linear search of the loaded table by display name, returning -1 when no entry matches.
int IndexOf(const QString& name) {
    const auto& languages = Languages();
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].Name == name) return int(i);
    return -1;
}
}  // namespace

void EnsureUiApp() {
    // A second call returns here, so files are written and languages loaded only once.
    if (QApplication::instance()) return;
    // A platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv for its lifetime.
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    SetMainThread();

    gDir = new QTemporaryDir;
    QDir(gDir->path()).mkdir("Languages");
    WriteLanguage("English.lng", "LanguageName=English\nLanguageID=09");
    WriteLanguage("German.lng",
                  "LanguageName=Deutsch\nLanguageID=0407\nTranslatorName=Anna Beispiel\n"
                  "TranslatorURL=https://translators.example.org/anna",
                  "Gut");
    WriteLanguage("Swiss.lng",
                  "LanguageName=Schweizerdeutsch\nLanguageID=0807\nTranslatorName=Urs Muster");
    SetLanguageFolders(gDir->path(), {});
    qputenv("LC_ALL", "C");
    Params = TParams();
    ASSERT_TRUE(LoadLanguages());
    gEnglish = IndexOf("English");
    gGerman = IndexOf("Deutsch");
    gPlainGerman = IndexOf("Schweizerdeutsch");
    // A failure here leaves only EnsureUiApp and fails the current test.
    ASSERT_GE(gEnglish, 0);
    ASSERT_GE(gGerman, 0);
    ASSERT_GE(gPlainGerman, 0);
}

int EnglishIndex() {
    return gEnglish;
}
int GermanIndex() {
    return gGerman;
}
int PlainGermanIndex() {
    return gPlainGerman;
}
void UseLanguage(int index) {
    SetLanguage(index);
}

void UiTest::SetUp() {
    EnsureUiApp();
    UseLanguage(EnglishIndex());
    TMessageBox::ClearAnswers();
    TMessageBox::ClearShown();
    TFileDialog::ClearFileNames();
    ClearLoginAnswers();
}

void UiTest::TearDown() {
    // Clears hooks a test may have left installed.
    SetDialogShownHook({});
    SetStatusWindowHook(nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->hide();
}

namespace {
// Fixtures may hold widgets as members, built before their SetUp runs; ctest
// starts each test in a process of its own, so the application must exist
// before the first fixture is made.
class TUiEnvironment : public testing::Environment {
public:
    void SetUp() override { EnsureUiApp(); }
};
// gtest takes ownership of the environment; the constant exists only to register it during static
// initialisation.
[[maybe_unused]] testing::Environment* const gUiEnvironment =
    testing::AddGlobalTestEnvironment(new TUiEnvironment);
}  // namespace

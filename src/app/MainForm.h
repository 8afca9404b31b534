// The main window: which PIM database to open (a local file, or a database
// on a server with user name and password), which Outlook store to
// synchronise with (a store of the Outlook profile, or a personal folders
// file), and the three run buttons. A run opens the database here, on the
// main thread, so that login prompts and version checks happen in front of
// the user, then hands the run to the progress window.
#pragma once

#include <QComboBox>
#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class ISynchrRun;
class TDatabase;

// A combo box that tells its owner before its list drops down.
class TDropDownCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

// What the main window needs to know about the Outlook side. The program
// fills it from the Outlook layer; each list function answers the index of
// the default entry through its argument (-1 when there is none).
struct TOutlookDirectory {
    std::function<bool()> Available;
    std::function<void()> Start;  // the session layer with the temporary profile
    std::function<void()> Stop;
    std::function<QStringList(int& defaultIndex)> PersonalFolders;  // of the default profile
    std::function<QStringList(int& defaultIndex)> Profiles;
    std::function<QStringList(const QString& profile)> Stores;
};
void SetOutlookDirectory(TOutlookDirectory directory);
// The Outlook side as the program sees it: our MAPI provider.
TOutlookDirectory OutlookThroughMAPI();

// Makes the worker of a run for the opened database; set by the program once
// the synchronisation engine is linked in.
using TSynchrRunFactory = std::function<std::unique_ptr<ISynchrRun>(TDatabase& db)>;
void SetSynchrRunFactory(TSynchrRunFactory factory);

// The most-recently-used rule: an empty value is ignored, an equal entry is
// removed, the value goes to position 0.
void AddToMRU(QStringList& list, const QString& value);
// The store name a run uses: the text up to the first " (".
QString StoreNameOf(const QString& text);
// The user name and password parts of a Logins entry ("user|password").
QString LoginUserPart(const QString& entry);
QString LoginPasswordPart(const QString& entry);

class TMainForm : public QMainWindow {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QRadioButton* LocalRB;
    QRadioButton* NetRB;
    QStackedWidget* PageControl1;
    TDropDownCombo* LocFileCB;
    QPushButton* LocSelFileBtn;
    TDropDownCombo* ServerCB;
    QPushButton* SelServerBtn;
    TDropDownCombo* NetFileCB;
    QGroupBox* LoginGB;
    TDropDownCombo* LoginCB;
    QLineEdit* NetPassEd;
    QCheckBox* NetRememberCB;
    QGroupBox* OutlookGB;
    QRadioButton* OutlProfRB;
    QRadioButton* OutlPSTRB;
    TDropDownCombo* OutlFileCB;
    QPushButton* OutlOpenBtn;
    QPushButton* SyncBtn;
    QPushButton* SyncZap2;  // ">>": the PIM database to Outlook
    QPushButton* SyncZap1;  // "<<": Outlook to the PIM database
    QMenu* LanguageMenu;

    // The handlers, public so that tests drive them as the user would.
    void TextChange();
    void DB1RBClick();
    void LocSelFile1BtnClick();
    void SelServer1BtnClick();
    void LoginCBDropDown();
    void Login1CBClick(int index);
    void OutlRBClick();
    void OutlFileCBDropDown();
    void OutlOpenBtnClick();
    // mode: 0 two-way, 1 ">>", 2 "<<". Answers the progress window's result
    // (0 when the database did not open or no run was made).
    int SyncBtnClick(int mode);
    void ToolsOptMIClick();
    void ToolsLangMIClick(int index);
    void HelpContMIClick();
    void HelpEmailMIClick();
    void HelpAboutMIClick();

    const QStringList& OutlProfiles() const { return FOutlProfiles; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildMenus();
    void FillOutlook();
    void WriteBack();

    QStringList FOutlProfiles;
    bool FWrittenBack = false;
};

// The support mail link of Help > E-mail.
QString SupportMailUrl();
// The program's help (HTML): beside the program, installed, or in the sources.
QString HelpFile();

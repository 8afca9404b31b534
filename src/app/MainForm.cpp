/*
 * The main window chooses a PIM database, either a local file or a server file with a login, and
 * an Outlook side, either a profile's store or a personal folders file. It keeps the three run
 * buttons enabled only while both sides are filled in. All state is shared through the global
 * Params: the constructor loads the saved choices, each run updates the recent-use lists, and
 * WriteBack stores the fields once when the window closes. Outlook access and run creation go
 * through the function objects set by SetOutlookDirectory and SetSynchrRunFactory. Either object,
 * or any of its hooks, may be empty, and each is checked before it is called.
 */
#include "MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "AboutFrm.h"
#include "CliOptions.h"
#include "Database.h"
#include "FileDialog.h"
#include "LangUi.h"
#include "LngConst.h"
#include "MessageBox.h"
#include "OptionsDlg.h"
#include "Params.h"
#include "SyncForms.h"
#include "ThreadsStatForm.h"

namespace {
// Hooks into the Outlook session layer; FillOutlook calls each one only when it is set.
TOutlookDirectory gOutlook;
TSynchrRunFactory gRunFactory;

// The label is made without text and carries the negated tag like the other controls here; the
// constructor's ApplyTexts runs only after all controls exist.
QLabel* TaggedLabel(int tag, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(parent);
    SetTag(l, -tag);
    l->setBuddy(buddy);
    return l;
}
}  // namespace

// gOutlook is read by FillOutlook in the constructor, so it must be set before the form is built
// to take effect.
void SetOutlookDirectory(TOutlookDirectory directory) {
    gOutlook = std::move(directory);
}
// gRunFactory is read only when a run button is clicked, so it may be set after the form exists.
void SetSynchrRunFactory(TSynchrRunFactory factory) {
    gRunFactory = std::move(factory);
}

// OnDropDown runs before the list opens, so it can refill the items the list will show.
void TDropDownCombo::showPopup() {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
}

// Moves `value` to the front and removes any duplicate: {"a","b"} with "b" gives {"b","a"}. An
// empty value is ignored.
void AddToMRU(QStringList& list, const QString& value) {
    if (value.isEmpty()) return;
    list.removeAll(value);
    list.insert(0, value);
}

// Cuts at the first " (": "Mailbox (work)" gives "Mailbox". Text without " (" is returned whole.
QString StoreNameOf(const QString& text) {
    qsizetype at = text.indexOf(" (");
    return at >= 0 ? text.left(at) : text;
}

// A login entry is either "USER|password" or just "USER"; the user is the text before the first
// '|'.
QString LoginUserPart(const QString& entry) {
    return entry.section('|', 0, 0);
}

// The password lies between the first and the second '|': "BOB|pw|x" gives "pw", and "BOB" gives
// an empty string.
QString LoginPasswordPart(const QString& entry) {
    qsizetype first = entry.indexOf('|');
    if (first < 0) return {};
    qsizetype second = entry.indexOf('|', first + 1);
    return second < 0 ? entry.mid(first + 1) : entry.mid(first + 1, second - first - 1);
}

// Spaces and line breaks in the subject and body are percent-encoded (%20, %0A) so the string is a
// valid mailto URL.
QString SupportMailUrl() {
    return "mailto:" + kSupportMailbox + "?subject=OrvaSync%20v.%20" + kProgramVersion +
           "&body=Dear%20Support,%0A%0AProblem%20description:";
}

// Tries three places in order (beside the program, the shared docs folder, the source docs folder)
// and returns the first that exists; empty when none does.
QString HelpFile() {
    const QString app = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {app + "/docs/index.html", app + "/../share/orva-outlook-sync/docs/index.html",
          QStringLiteral(ORVA_SOURCE_DOCS "/index.html")})
        if (QFileInfo::exists(candidate)) return QFileInfo(candidate).absoluteFilePath();
    return {};
}

// Controls and menus are built and the window is registered as the main form before ApplyTexts
// fills in the texts. Only after that are the saved Params loaded into the fields.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(kAppName);
    BuildControls();
    BuildMenus();
    SetMainForm(this);
    ApplyTexts(this);

    // The saved choices.
    if (Params.DBType == 1) NetRB->setChecked(true);
    // Called even for the local choice: setChecked does not emit `clicked`, so the page would
    // otherwise not be selected from the saved state.
    DB1RBClick();
    // Each setEditText below emits editTextChanged, which runs TextChange, so the buttons follow
    // the loaded values.
    LocFileCB->setEditText(Params.LocDBFile);
    ServerCB->setEditText(Params.Server);
    NetFileCB->setEditText(Params.NetFile);
    LoginCB->setEditText(Params.NetLogin);
    NetPassEd->setText(Params.NetPass);
    NetRememberCB->setChecked(Params.NetRememb);

    FillOutlook();
    TextChange();
}

// WriteBack does nothing if closeEvent has already run it. The global main form is cleared only
// while it still points at this window.
TMainForm::~TMainForm() {
    WriteBack();
    if (MainForm() == this) SetMainForm(nullptr);
}

void TMainForm::BuildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* row = new QHBoxLayout(central);

    // The database, on the left.
    auto* dbBox = new QGroupBox(central);
    auto* dbLayout = new QVBoxLayout(dbBox);
    LocalRB = new QRadioButton(dbBox);
    NetRB = new QRadioButton(dbBox);
    SetTag(LocalRB, -5000);
    SetTag(NetRB, -5001);
    LocalRB->setChecked(true);
    auto* rbRow = new QHBoxLayout;
    rbRow->addWidget(LocalRB);
    rbRow->addWidget(NetRB);
    rbRow->addStretch();
    dbLayout->addLayout(rbRow);

    // Page 0 is the local file and page 1 the server; DB1RBClick selects a page by this order.
    PageControl1 = new QStackedWidget(dbBox);
    auto* localPage = new QWidget;
    auto* lg = new QGridLayout(localPage);
    LocFileCB = new TDropDownCombo(localPage);
    LocFileCB->setEditable(true);
    LocFileCB->setMinimumWidth(260);
    LocSelFileBtn = new QPushButton("...", localPage);
    LocSelFileBtn->setFixedWidth(32);
    lg->addWidget(TaggedLabel(3302, LocFileCB, localPage), 0, 0, 1, 2);
    lg->addWidget(LocFileCB, 1, 0);
    lg->addWidget(LocSelFileBtn, 1, 1);
    lg->setRowStretch(2, 1);
    PageControl1->addWidget(localPage);

    auto* netPage = new QWidget;
    auto* ng = new QGridLayout(netPage);
    ServerCB = new TDropDownCombo(netPage);
    ServerCB->setEditable(true);
    SelServerBtn = new QPushButton("...", netPage);
    SelServerBtn->setFixedWidth(32);
    NetFileCB = new TDropDownCombo(netPage);
    NetFileCB->setEditable(true);
    ng->addWidget(TaggedLabel(3301, ServerCB, netPage), 0, 0, 1, 2);
    ng->addWidget(ServerCB, 1, 0);
    ng->addWidget(SelServerBtn, 1, 1);
    ng->addWidget(TaggedLabel(3302, NetFileCB, netPage), 2, 0, 1, 2);
    ng->addWidget(NetFileCB, 3, 0, 1, 2);
    LoginGB = new QGroupBox(netPage);
    SetTag(LoginGB, -3303);
    auto* loginGrid = new QGridLayout(LoginGB);
    LoginCB = new TDropDownCombo(LoginGB);
    LoginCB->setEditable(true);
    NetPassEd = new QLineEdit(LoginGB);
    NetPassEd->setEchoMode(QLineEdit::Password);
    NetRememberCB = new QCheckBox(LoginGB);
    SetTag(NetRememberCB, -94);
    loginGrid->addWidget(TaggedLabel(5003, LoginCB, LoginGB), 0, 0);
    loginGrid->addWidget(LoginCB, 0, 1);
    loginGrid->addWidget(TaggedLabel(5004, NetPassEd, LoginGB), 1, 0);
    loginGrid->addWidget(NetPassEd, 1, 1);
    loginGrid->addWidget(NetRememberCB, 2, 1);
    ng->addWidget(LoginGB, 4, 0, 1, 2);
    PageControl1->addWidget(netPage);
    dbLayout->addWidget(PageControl1);
    row->addWidget(dbBox, 1);

    // The run buttons between the two sides: ">>" points from the PIM
    // database to Outlook.
    auto* buttons = new QVBoxLayout;
    SyncBtn = new QPushButton(central);
    SetTag(SyncBtn, -5005);
    // ">>" runs mode 1 and "<<" runs mode 2; see the connections at the end of this method.
    SyncZap2 = new QPushButton(">>", central);
    SyncZap1 = new QPushButton("<<", central);
    buttons->addStretch();
    // All three buttons start disabled; TextChange enables them.
    for (QPushButton* b : {SyncBtn, SyncZap2, SyncZap1}) {
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    row->addLayout(buttons);

    // Outlook, on the right.
    OutlookGB = new QGroupBox("Outlook", central);
    auto* ol = new QGridLayout(OutlookGB);
    OutlProfRB = new QRadioButton(OutlookGB);
    OutlPSTRB = new QRadioButton(OutlookGB);
    SetTag(OutlProfRB, -4216);
    SetTag(OutlPSTRB, -4230);
    OutlProfRB->setChecked(true);
    OutlFileCB = new TDropDownCombo(OutlookGB);
    OutlFileCB->setMinimumWidth(220);
    OutlOpenBtn = new QPushButton("...", OutlookGB);
    OutlOpenBtn->setFixedWidth(32);
    ol->addWidget(OutlProfRB, 0, 0, 1, 2);
    ol->addWidget(OutlPSTRB, 1, 0, 1, 2);
    ol->addWidget(OutlFileCB, 2, 0);
    ol->addWidget(OutlOpenBtn, 2, 1);
    ol->setRowStretch(3, 1);
    row->addWidget(OutlookGB, 1);

    // Handlers.
    connect(LocalRB, &QRadioButton::clicked, this, [this] { DB1RBClick(); });
    connect(NetRB, &QRadioButton::clicked, this, [this] { DB1RBClick(); });
    // The casts give the braced list a single element type, since each combo has its own derived
    // pointer type.
    for (QComboBox* cb : {static_cast<QComboBox*>(LocFileCB), static_cast<QComboBox*>(ServerCB),
                          static_cast<QComboBox*>(NetFileCB), static_cast<QComboBox*>(LoginCB)})
        connect(cb, &QComboBox::editTextChanged, this, [this] { TextChange(); });
    connect(OutlFileCB, &QComboBox::currentTextChanged, this, [this] { TextChange(); });
    connect(NetPassEd, &QLineEdit::textChanged, this, [this] { TextChange(); });
    // The user name is always upper case.
    connect(LoginCB, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (text != text.toUpper()) {
            QLineEdit* edit = LoginCB->lineEdit();
            int pos = edit->cursorPosition();
            edit->setText(text.toUpper());
            edit->setCursorPosition(pos);
        }
    });
    // Each drop-down refills its list from Params at every open. clear() also empties an editable
    // combo's text, so the typed text is saved and put back.
    LocFileCB->OnDropDown = [this] {
        QString text = LocFileCB->currentText();
        LocFileCB->clear();
        LocFileCB->addItems(Params.Files);
        LocFileCB->setEditText(text);
    };
    NetFileCB->OnDropDown = [this] {
        QString text = NetFileCB->currentText();
        NetFileCB->clear();
        NetFileCB->addItems(Params.Files);
        NetFileCB->setEditText(text);
    };
    ServerCB->OnDropDown = [this] {
        QString text = ServerCB->currentText();
        ServerCB->clear();
        ServerCB->addItems(Params.Servers);
        ServerCB->setEditText(text);
    };
    LoginCB->OnDropDown = [this] { LoginCBDropDown(); };
    // `activated` gives the combo row; Login1CBClick maps that row to a Params.Logins entry
    // through the item data.
    connect(LoginCB, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Login1CBClick(index); });
    OutlFileCB->OnDropDown = [this] { OutlFileCBDropDown(); };
    connect(LocSelFileBtn, &QPushButton::clicked, this, [this] { LocSelFile1BtnClick(); });
    connect(SelServerBtn, &QPushButton::clicked, this, [this] { SelServer1BtnClick(); });
    connect(OutlProfRB, &QRadioButton::clicked, this, [this] { OutlRBClick(); });
    connect(OutlPSTRB, &QRadioButton::clicked, this, [this] { OutlRBClick(); });
    connect(OutlOpenBtn, &QPushButton::clicked, this, [this] { OutlOpenBtnClick(); });
    connect(SyncBtn, &QPushButton::clicked, this, [this] { SyncBtnClick(0); });
    connect(SyncZap2, &QPushButton::clicked, this, [this] { SyncBtnClick(1); });
    connect(SyncZap1, &QPushButton::clicked, this, [this] { SyncBtnClick(2); });

    // A fixed single border without maximising.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
}

void TMainForm::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QString());
    SetTag(file->menuAction(), -100);
    // Menu entries are made with empty text; their tags select the language text that ApplyTexts
    // sets later.
    QAction* exit = file->addAction(QString(), this, [this] { close(); });
    SetTag(exit, -109);

    QMenu* tools = menuBar()->addMenu(QString());
    SetTag(tools->menuAction(), -155);
    QAction* options = tools->addAction(QString(), this, [this] { ToolsOptMIClick(); });
    SetTag(options, -156);
    LanguageMenu = tools->addMenu(QString());
    SetTag(LanguageMenu->menuAction(), -158);
    // The callback receives the index of the chosen language.
    BuildLanguageMenu(LanguageMenu, [this](int index) { ToolsLangMIClick(index); });

    QMenu* help = menuBar()->addMenu(QString());
    SetTag(help->menuAction(), -42);
    SetTag(help->addAction(QString(), this, [this] { HelpContMIClick(); }), -161);
    SetTag(help->addAction(QString(), this, [this] { HelpEmailMIClick(); }), -162);
    help->addSeparator();
    SetTag(help->addAction(QString(), this, [this] { HelpAboutMIClick(); }), -167);
}

// Any exception from Available counts as Outlook being absent. The whole Outlook group is then
// disabled, and no other hook is called.
void TMainForm::FillOutlook() {
    bool available = false;
    try {
        available = gOutlook.Available && gOutlook.Available();
    } catch (...) {
        available = false;
    }
    OutlookGB->setEnabled(available);
    if (!available) return;
    try {
        if (gOutlook.Start) gOutlook.Start();
        // The session layer is shut down after the lists, also when one fails.
        const auto stop = qScopeGuard([] {
            try {
                if (gOutlook.Stop) gOutlook.Stop();
            } catch (...) {
            }
        });
        // The default profile's personal folders files, the default store's first.
        int defaultIndex = -1;
        QStringList files =
            gOutlook.PersonalFolders ? gOutlook.PersonalFolders(defaultIndex) : QStringList();
        // The default store's file moves to the front; index 0 is already there.
        if (defaultIndex > 0 && defaultIndex < files.size()) files.move(defaultIndex, 0);
        // Walking backwards while inserting at the front keeps the files in order at the top. For
        // files {A,B} and a saved list {B,C}, the result is {A,B,C}.
        for (qsizetype i = files.size() - 1; i >= 0; --i) {
            Params.OutlSyncFiles.removeAll(files[i]);
            Params.OutlSyncFiles.insert(0, files[i]);
        }
        int defaultProfile = -1;
        FOutlProfiles = gOutlook.Profiles ? gOutlook.Profiles(defaultProfile) : QStringList();
        // Profile choice, in order: one named "Outlook", then the default profile's index, then
        // the first listed.
        if (FOutlProfiles.contains("Outlook"))
            Params.OutlProfileName = "Outlook";
        else if (defaultProfile >= 0 && defaultProfile < FOutlProfiles.size())
            Params.OutlProfileName = FOutlProfiles[defaultProfile];
        else if (!FOutlProfiles.isEmpty())
            Params.OutlProfileName = FOutlProfiles.front();
        // FOutlProfiles is replaced by the stores of the chosen profile, so the profile choice
        // lists stores. It is empty when no profile name is known.
        FOutlProfiles = gOutlook.Stores && !Params.OutlProfileName.isEmpty()
                            ? gOutlook.Stores(Params.OutlProfileName)
                            : QStringList();
        // Runs while the scope guard is alive, so the session layer stops only after the list has
        // been filled.
        OutlRBClick();
    } catch (...) {
        // Outlook that does not start, or a list that fails, ends this step:
        // the window opens without them.
    }
}

// Local needs a file. Server needs the server, file, user and password. Both need an Outlook
// entry.
void TMainForm::TextChange() {
    bool db = LocalRB->isChecked()
                  ? !LocFileCB->currentText().isEmpty()
                  : !ServerCB->currentText().isEmpty() && !NetFileCB->currentText().isEmpty() &&
                        !LoginCB->currentText().isEmpty() && !NetPassEd->text().isEmpty();
    bool enable = !OutlFileCB->currentText().isEmpty() && db;
    for (QPushButton* b : {SyncBtn, SyncZap2, SyncZap1}) b->setEnabled(enable);
}

void TMainForm::DB1RBClick() {
    PageControl1->setCurrentIndex(LocalRB->isChecked() ? 0 : 1);
    TextChange();
}

void TMainForm::LocSelFile1BtnClick() {
    QString chosen = TFileDialog::GetOpenFileName(this, QString(), LocFileCB->currentText(),
                                                  "*.orva (*.orva)", "orva");
    // An empty result means the dialog was cancelled, and the field is left as it was.
    if (chosen.isEmpty()) return;
    LocFileCB->setEditText(chosen);
    TextChange();
}

void TMainForm::SelServer1BtnClick() {
    // There is no network neighbourhood to browse here: a folder that leads to
    // the server (a mounted share) is the nearest equivalent.
    QString folder = QFileDialog::getExistingDirectory(this, GetText(3304));
    if (folder.isEmpty()) return;
    // A trailing '/' is added so the server path ends in a folder separator.
    ServerCB->setEditText(folder.endsWith('/') ? folder : folder + '/');
}

// The item data is the entry's index in Params.Logins. Entries with an empty user are skipped, so
// a combo row and a list index can differ.
void TMainForm::LoginCBDropDown() {
    QString text = LoginCB->currentText();
    LoginCB->clear();
    for (int i = 0; i < Params.Logins.size(); ++i) {
        QString user = LoginUserPart(Params.Logins[i]);
        if (!user.isEmpty()) LoginCB->addItem(user, i);
    }
    LoginCB->setEditText(text);
}

// An index out of range leaves `entry` empty, which clears the password and unchecks Remember.
void TMainForm::Login1CBClick(int index) {
    QString entry;
    if (index >= 0 && index < LoginCB->count()) {
        int at = LoginCB->itemData(index).toInt();
        if (at >= 0 && at < Params.Logins.size()) entry = Params.Logins[at];
    }
    QString password = LoginPasswordPart(entry);
    NetPassEd->setText(password);
    NetRememberCB->setChecked(!password.isEmpty());
    TextChange();
}

void TMainForm::OutlRBClick() {
    OutlOpenBtn->setVisible(OutlPSTRB->isChecked());
    // Signals are blocked so clearing and refilling do not fire currentTextChanged for each item;
    // TextChange runs once at the end.
    OutlFileCB->blockSignals(true);
    OutlFileCB->clear();
    OutlFileCB->addItems(OutlPSTRB->isChecked() ? Params.OutlSyncFiles : FOutlProfiles);
    if (OutlFileCB->count() > 0) OutlFileCB->setCurrentIndex(0);
    OutlFileCB->blockSignals(false);
    // Switching the Outlook side takes part in the enabling rule at once, so
    // the buttons never show a state that a click would contradict.
    TextChange();
}

void TMainForm::OutlFileCBDropDown() {
    // The popup is widened to the widest item text plus 6 pixels, so long paths are not cut.
    int widest = 0;
    QFontMetrics fm(OutlFileCB->font());
    for (int i = 0; i < OutlFileCB->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(OutlFileCB->itemText(i)));
    OutlFileCB->view()->setMinimumWidth(widest + 6);
}

void TMainForm::OutlOpenBtnClick() {
    QString chosen = TFileDialog::GetOpenFileName(this, QString(), OutlFileCB->currentText(),
                                                  "*.pst (*.pst)", "pst", false);
    if (chosen.isEmpty()) return;
    // A chosen path that does not exist yet is offered as a new file.
    if (!QFileInfo::exists(chosen)) {
        // A user without Outlook may have no personal folders file yet: offer
        // to start with an empty one.
        if (TMessageBox::Show(this, kAppName, FormatText(GetText(4231), {chosen}),
                              QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) != QMessageBox::Yes)
            return;
        try {
            CreatePstFile(chosen);
        } catch (const EOrvaError& e) {
            TMessageBox::Show(this, GetText(80), e.Message(), QMessageBox::Critical);
            return;
        }
    }
    // The chosen file goes to the top of the recent list, and OutlRBClick shows it as the current
    // entry.
    AddToMRU(Params.OutlSyncFiles, chosen);
    OutlRBClick();
}

// Returns 0 when the database does not open or no run factory is installed; otherwise it returns
// the result of RunProgressWindow.
int TMainForm::SyncBtnClick(int mode) {
    auto db = std::make_unique<TDatabase>();
    if (LocalRB->isChecked()) {
        QString file = LocFileCB->currentText();
        // Open takes the name by reference and may change it, so the changed name is what is
        // stored below.
        if (!db->Open(file)) return 0;
        AddToMRU(Params.Files, file);
        LocFileCB->setEditText(file);  // a restored backup has a new name
    } else {
        QString server = ServerCB->currentText();
        // "\\\\host" in the source is two backslashes plus host; stripping them leaves "host".
        if (server.startsWith("\\\\")) server = server.mid(2);
        // A network path ("\\host\share\path") is taken from its share on.
        QString path = NetFileCB->currentText();
        // "\\host\share\dir\db.orva" splits into "", "", "host", "share", ...; field 3 onward
        // gives "share\dir\db.orva".
        if (path.startsWith("\\\\")) path = path.section('\\', 3);
        Params.ServerLogin = LoginCB->currentText();
        Params.ServerPassword = NetPassEd->text();
        // The database name is server and path joined by ':', e.g. "host:share\dir\db.orva".
        QString name = server + ':' + path;
        if (!db->Open(name)) return 0;
        AddToMRU(Params.Servers, server);
        AddToMRU(Params.Files, NetFileCB->currentText());
        QString user = LoginCB->currentText();
        // The user's old entry is removed before the new one goes to the front, so this click
        // leaves one entry per user. The password is kept only when Remember is checked.
        for (int i = 0; i < Params.Logins.size(); ++i)
            if (LoginUserPart(Params.Logins[i]) == user) {
                Params.Logins.removeAt(i);
                break;
            }
        Params.Logins.insert(0, NetRememberCB->isChecked() ? user + '|' + NetPassEd->text() : user);
    }
    // A personal folders file is taken whole (a folder may hold " (") and
    // absolute, so the run finds it from any folder.
    const QString outl = OutlFileCB->currentText();
    // An entry that is neither a personal folders file choice nor an existing file is cut to its
    // store name by StoreNameOf.
    Params.OutlFileName = OutlPSTRB->isChecked() || QFileInfo(outl).isFile()
                              ? QFileInfo(outl).absoluteFilePath()
                              : StoreNameOf(outl);
    // 0 is the run button, 1 is ">>" and 2 is "<<", matching the connections in BuildControls.
    Params.SyncMode = mode;

    if (!gRunFactory) {
        TMessageBox::Show(this, GetText(80),
                          "This build of Orva-Outlook Sync cannot synchronise yet.",
                          QMessageBox::Critical);
        return 0;
    }
    QStringList notDone;
    bool cancelled = false;
    // RunProgressWindow gets pointers to `notDone` and `cancelled`, and the reports below read
    // them afterwards.
    int result = RunProgressWindow(gRunFactory(*db), this, &notDone, &cancelled);
    // A cancelled run ends like a finished one, but is not reported as a
    // success: it says that it was cancelled, as the Close box does.
    if (result == rrFinished && cancelled)
        TMessageBox::Show(this, GetText(83), GetText(1719), QMessageBox::Information);
    else if (result == rrFinished && !notDone.isEmpty())
        TMessageBox::Show(this, GetText(83), GetText(1040) + "\n\n" + notDone.join('\n'),
                          QMessageBox::Warning);
    else if (result == rrFinished)
        TMessageBox::Show(this, GetText(83), GetText(1717), QMessageBox::Information);
    else if (result == rrClosed)
        TMessageBox::Show(this, GetText(83), GetText(1719), QMessageBox::Information);
    return result;
}

void TMainForm::ToolsOptMIClick() {
    TOptionsDialog dialog(this);
    dialog.ShowOptions();
}

void TMainForm::ToolsLangMIClick(int index) {
    // Choosing the current language again does nothing. Otherwise the texts are reapplied and the
    // menu is rebuilt for the new language.
    if (index == CurrentLanguage()) return;
    SetLanguage(index);
    ApplyTextsToOpenWindows();
    BuildLanguageMenu(LanguageMenu, [this](int i) { ToolsLangMIClick(i); });
}

void TMainForm::HelpContMIClick() {
    QString help = HelpFile();
    if (!help.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void TMainForm::HelpEmailMIClick() {
    QDesktopServices::openUrl(QUrl(SupportMailUrl()));
}

void TMainForm::HelpAboutMIClick() {
    ShowAbout(this);
}

void TMainForm::WriteBack() {
    // FWrittenBack makes the copy to Params happen once, whichever of closeEvent or the destructor
    // comes first.
    if (FWrittenBack) return;
    FWrittenBack = true;
    Params.DBType = NetRB->isChecked() ? 1 : 0;
    Params.LocDBFile = LocFileCB->currentText();
    Params.Server = ServerCB->currentText();
    Params.NetFile = NetFileCB->currentText();
    Params.NetLogin = LoginCB->currentText();
    Params.NetPass = NetPassEd->text();
    Params.NetRememb = NetRememberCB->isChecked();
    Params.OutlFileName = OutlFileCB->currentText();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Writing back before the base handler stores the fields while the window still holds them;
    // the destructor's later call then does nothing.
    WriteBack();
    QMainWindow::closeEvent(event);
}

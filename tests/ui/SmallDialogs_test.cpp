/*
 * Tests the small dialogs through the shared UiTest fixture: options, about box, login prompt,
 * message dialog, the link-aware label and the image-list scaling helpers. Most tests install a
 * TScopedDialogHook whose callback gets the dialog once it is shown, checks its widgets, then
 * clicks a button so that the blocking call under test returns. Results are then read from that
 * call's return value, its out-parameters or the global Params. The fixture resets Params after
 * each test so that stored options never carry into the next one. Each table-driven test wraps its
 * cases in SCOPED_TRACE, so a failure names the case that broke.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AboutFrm.h"
#include "LoginDlg.h"
#include "MsgDlg.h"
#include "OptionsDlg.h"
#include "Params.h"
#include "TagText.h"
#include "UiTestSupport.h"

namespace {
// A point over a link of the label, (-1, -1) when there is none.
QPoint FindLink(const TTagText* text) {
    // Only even coordinates are probed, row by row, so the first hit is the top-left-most sampled
    // point of the first link. A link must span at least two pixels each way to be found.
    for (int y = 0; y < text->height(); y += 2)
        for (int x = 0; x < text->width(); x += 2)
            if (!text->LinkAt(QPoint(x, y)).isEmpty()) return QPoint(x, y);
    // Callers compare against this sentinel before they click, so a caption without a link fails
    // the assertion instead of clicking at a negative position.
    return QPoint(-1, -1);
}

// Fixture for the dialog tests that touch global state; plain TEST cases below do not use it.
class SmallDialogs : public UiTest {
protected:
    void TearDown() override {
        // The options dialog writes straight into the global Params, so Params is reset to
        // defaults before the base teardown, and the next test starts from the same state.
        Params = TParams();
        UiTest::TearDown();
    }
};
}  // namespace

TEST_F(SmallDialogs, OptionsStoreOnlyTheFourKindsAndOnlyOnOK) {
    // Each case names the SyncItems bits to start from, the edits made while the dialog is open,
    // whether OK or Cancel is pressed, and the bits and delete flag expected afterwards.
    struct Case {
        const char* name;
        int read;
        std::function<void(TOptionsDialog&)> edit;
        bool ok;
        int stored;
        bool deleteItems;
    } cases[] = {
        {"unchanged, contact groups bit dropped", 31, [](TOptionsDialog&) {}, true, 29, true},
        {"all unchecked", 29,
         [](TOptionsDialog& d) {
             // Starting from 29 (16+8+4+1), clearing all four boxes must store 0, because the
             // dialog rebuilds SyncItems only from these boxes.
             for (QCheckBox* cb : {d.SyncTasksCB, d.SyncToDosCB, d.SyncNotesCB, d.SyncContCB})
                 cb->setChecked(false);
             // DeleteItems starts true for every case, so this uncheck is what turns the expected
             // flag false.
             d.AllowDeleteCB->setChecked(false);
         },
         true, 0, false},
        {"only to-dos", 29,
         [](TOptionsDialog& d) {
             // Leaving only SyncToDosCB ticked turns 29 into 16, the bit that box reflects
             // according to the checks in the hook.
             d.SyncTasksCB->setChecked(false);
             d.SyncNotesCB->setChecked(false);
             d.SyncContCB->setChecked(false);
         },
         true, 16, true},
        {"cancel keeps everything", 31,
         [](TOptionsDialog& d) {
             // These edits are discarded because the case clicks Cancel: SyncItems stays 31, bit 2
             // included, and DeleteItems stays true.
             d.SyncContCB->setChecked(false);
             d.AllowDeleteCB->setChecked(false);
         },
         false, 31, true},
    };
    // A fresh dialog is built for every case so that no checkbox state carries over from the
    // previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first case, 31 is 16+8+4+2+1. Bit 2 has no checkbox, so pressing OK unchanged
        // stores 29; Cancel is the only path that keeps it.
        Params.SyncItems = c.read;
        Params.DeleteItems = true;
        TOptionsDialog dialog;
        // The hook runs while ShowOptions is blocked. It checks that each box mirrors its bit of
        // the value read, then applies the case's edit and closes the dialog.
        TScopedDialogHook hook([&](QDialog*) {
            EXPECT_EQ(dialog.windowTitle(), "Options");
            EXPECT_EQ(dialog.SyncTasksCB->text(), "Appointments");
            EXPECT_EQ(dialog.SyncTasksCB->isChecked(), bool(c.read & 8));
            EXPECT_EQ(dialog.SyncToDosCB->isChecked(), bool(c.read & 16));
            EXPECT_EQ(dialog.SyncNotesCB->isChecked(), bool(c.read & 4));
            EXPECT_EQ(dialog.SyncContCB->isChecked(), bool(c.read & 1));
            c.edit(dialog);
            (c.ok ? dialog.OKBtn : dialog.CancelBtn)->click();
        });
        // ShowOptions answers true only for OK; Params is checked afterwards to prove that Cancel
        // stored nothing.
        EXPECT_EQ(dialog.ShowOptions(), c.ok);
        EXPECT_EQ(Params.SyncItems, c.stored);
        EXPECT_EQ(Params.DeleteItems, c.deleteItems);
    }
}

// The credit row is shown only when the chosen language differs from English, and it carries a
// clickable link only when that language's credit includes one.
TEST_F(SmallDialogs, AboutShowsTheTranslatorOnlyForOtherLanguagesThanEnglish) {
    struct Case {
        int language;
        bool translator;
        QString name;
        bool link;
    } cases[] = {
        {EnglishIndex(), false, {}, false},
        {GermanIndex(), true, "Anna Beispiel", true},
        {PlainGermanIndex(), true, "Urs Muster", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // UseLanguage switches the language before the form is built, so the form picks up that
        // language's texts when it is constructed.
        UseLanguage(c.language);
        TAboutForm form;
        // The form is shown first because isVisible is false for every child of a hidden window,
        // which would make the visibility checks meaningless.
        form.show();
        EXPECT_EQ(form.windowTitle(), "About");
        EXPECT_EQ(form.NameLab->text(), "Orva-Outlook Sync " + kProgramVersion);
        EXPECT_EQ(form.Label1->isVisible(), c.translator);
        EXPECT_EQ(form.TranslatorLab->isVisible(), c.translator);
        if (!c.translator) continue;
        EXPECT_EQ(form.Label1->text(), "Translation:");
        EXPECT_TRUE(form.TranslatorLab->text().contains(c.name));
        // Only the first translated case has a link, so this check also proves that a credit
        // without a link adds no address to the label text.
        EXPECT_EQ(form.TranslatorLab->text().contains("https://translators.example.org/anna"),
                  c.link);
        // The hand cursor goes with the link: a label without a link keeps the arrow cursor.
        EXPECT_EQ(form.TranslatorLab->cursor().shape(),
                  c.link ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // The translator label sits 6 pixels to the right of the end of Label1, whatever width
        // Label1 takes in the current language.
        EXPECT_EQ(form.TranslatorLab->x(), form.Label1->x() + form.Label1->width() + 6);
    }
}

// ShowAbout blocks until the about box closes, so the Escape key is sent from the hook while the
// box is up.
TEST_F(SmallDialogs, AboutClosesWithEscape) {
    bool closed = false;
    TScopedDialogHook hook([&](QDialog* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        // Visibility is sampled inside the hook right after the key press, while ShowAbout has not
        // yet returned.
        closed = !d->isVisible();
    });
    ShowAbout();
    EXPECT_TRUE(closed);
}

// OK is enabled only while both the login and password fields hold text; clearing either field
// disables it again.
TEST_F(SmallDialogs, LoginOKOnlyWithUserNameAndPassword) {
    TLoginDialog dialog;
    dialog.show();
    EXPECT_FALSE(dialog.OKBtn->isEnabled());
    QTest::keyClicks(dialog.LoginEd, "SYSDBA");
    EXPECT_FALSE(dialog.OKBtn->isEnabled());
    QTest::keyClicks(dialog.PasswordEd, "s");
    EXPECT_TRUE(dialog.OKBtn->isEnabled());
    dialog.LoginEd->clear();
    EXPECT_FALSE(dialog.OKBtn->isEnabled());
    EXPECT_EQ(dialog.PasswordEd->echoMode(), QLineEdit::Password);
    // Typing 50 characters leaves 40 in the field, which shows the length limit on the login
    // field.
    QTest::keyClicks(dialog.LoginEd, QString(50, 'x'));
    EXPECT_EQ(dialog.LoginEd->text().size(), 40);
}

// AskLogin fills the dialog from its in/out arguments and, on OK, writes the edited values back to
// them.
TEST_F(SmallDialogs, AskLoginFillsTheFieldsAndReturnsTheEntry) {
    QString user = "ANNA", password = "old";
    bool remember = false;
    // The hook captures nothing, so every value it checks comes from the AskLogin arguments: the
    // second argument becomes the group box title and the user name is prefilled.
    TScopedDialogHook hook([](QDialog* d) {
        auto* dialog = static_cast<TLoginDialog*>(d);
        EXPECT_EQ(dialog->windowTitle(), "Server login");
        EXPECT_EQ(dialog->GroupBox1->title(), "db.example.org");
        EXPECT_EQ(dialog->LoginEd->text(), "ANNA");
        EXPECT_TRUE(dialog->RemembCB->isChecked());  // a password was given
        dialog->PasswordEd->setText("new");
        dialog->RemembCB->setChecked(false);
        dialog->OKBtn->click();
    });
    // On OK, password and remember take the edited values, while user keeps what the dialog
    // already held.
    ASSERT_TRUE(AskLogin("Server login", "db.example.org", user, password, remember));
    EXPECT_EQ(user, "ANNA");
    EXPECT_EQ(password, "new");
    EXPECT_FALSE(remember);

    // Cancel leaves the values alone; a queued answer replaces the prompt.
    SetDialogShownHook([](QDialog* d) { static_cast<TLoginDialog*>(d)->CancelBtn->click(); });
    // A cancelled prompt returns false and leaves the earlier answer in place.
    EXPECT_FALSE(AskLogin("Server login", "x", user, password, remember));
    EXPECT_EQ(password, "new");
    SetDialogShownHook({});
    // The queued answer sets every out-parameter, so user becomes BEN and remember turns true
    // although it was false after the first call.
    SetNextLoginAnswer(true, "BEN", "pw", true);
    EXPECT_TRUE(AskLogin("Server login", "x", user, password, remember));
    EXPECT_EQ(user, "BEN");
    EXPECT_TRUE(remember);
}

// Checks the message dialog's layout for combinations of check box caption and Yes/No texts, and
// how the show-again flag goes in and out.
TEST_F(SmallDialogs, MessageDialogButtonsCheckBoxAndShowAgain) {
    // In the table, checkText -1 hides the check box, 0 gives the default caption, and other
    // values give the captions the cases list. Yes/No buttons appear only when both yesText and
    // noText are non-zero.
    struct Case {
        const char* name;
        bool showAgainIn;
        int checkText, yesText, noText;
        const char* press;  // "ok", "yes", "no"
        bool toggle;        // click the check box
        bool answer, showAgainOut;
        bool checkVisible;
        QString checkCaption;
    } cases[] = {
        {"plain OK", true, -1, 0, 0, "ok", false, true, true, false, {}},
        {"own check box caption, ticked", true, 0, 0, 0, "ok", true, true, false, true,
         "Do not show this again"},
        {"starts ticked when not to be shown", false, 123, 0, 0, "ok", false, true, false, true,
         "Notes"},
        {"yes", true, -1, 25, 26, "yes", false, true, true, false, {}},
        {"no", true, -1, 25, 26, "no", false, false, true, false, {}},
        {"yes without no text is OK", true, -1, 25, 0, "ok", false, true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool checked = false;
        TScopedDialogHook hook([&](QDialog* d) {
            auto* dialog = static_cast<TMessageDialog*>(d);
            EXPECT_EQ(dialog->windowTitle(), "Orva-Outlook Sync");
            EXPECT_EQ(dialog->DontShowCB->isVisible(), c.checkVisible);
            if (c.checkVisible) {
                EXPECT_EQ(dialog->DontShowCB->text(), c.checkCaption);
            }
            // Any press other than "ok" marks a Yes/No layout, in which the OK button is hidden
            // and both Yes and No are shown.
            const bool yesNo = std::string(c.press) != "ok";
            EXPECT_EQ(dialog->OKBtn->isVisible(), !yesNo);
            EXPECT_EQ(dialog->YesBtn->isVisible(), yesNo);
            EXPECT_EQ(dialog->NoBtn->isVisible(), yesNo);
            if (yesNo) {
                EXPECT_EQ(dialog->YesBtn->text(), "Yes");
            }
            // The check box state is recorded before any toggle, to show that it starts ticked
            // exactly when showAgain came in false.
            checked = dialog->DontShowCB->isChecked();
            if (c.toggle) dialog->DontShowCB->click();
            QPushButton* press = std::string(c.press) == "yes"  ? dialog->YesBtn
                                 : std::string(c.press) == "no" ? dialog->NoBtn
                                                                : dialog->OKBtn;
            press->click();
        });
        bool showAgain = c.showAgainIn;
        // The answer is true for OK and Yes and false for No. Example: in the "yes without no
        // text" case, yesText 25 with noText 0 still yields a plain OK dialog that answers true.
        EXPECT_EQ(ShowMessageDialog("The <b>database</b> was upgraded.", showAgain, c.checkText,
                                    c.yesText, c.noText),
                  c.answer);
        EXPECT_EQ(checked, !c.showAgainIn);
        // showAgain comes out false when the check box ends ticked, whether it was ticked by a
        // click or from the start. With no check box it stays true.
        EXPECT_EQ(showAgain, c.showAgainOut);
    }
}

// A link click inside the message text must reach the caller's handler. The owner window must be
// held as a window-modal parent only while the dialog is up.
TEST_F(SmallDialogs, MessageDialogLinksGoToTheHandlerAndOwnerIsHeld) {
    QWidget owner;
    owner.show();
    QString clicked;
    bool ownerHeld = false;
    TScopedDialogHook hook([&](QDialog* d) {
        auto* dialog = static_cast<TMessageDialog*>(d);
        // This is sampled inside the hook, while the dialog is running, and compared later with
        // the empty list after ShowMessageDialog returns.
        ownerHeld =
            ParentModalOwners().contains(&owner) && dialog->windowModality() == Qt::WindowModal;
        const QPoint link = FindLink(dialog->TagText1);
        ASSERT_NE(link, QPoint(-1, -1));
        QTest::mouseClick(dialog->TagText1, Qt::LeftButton, {}, link);
        dialog->OKBtn->click();
    });
    bool showAgain = true;
    EXPECT_TRUE(ShowMessageDialog(
        "See <a href=\"https://example.org/x\">the notes</a>.", showAgain, -1, 0, 0,
        [&](const QString& url) { clicked = url; }, &owner));
    EXPECT_EQ(clicked, "https://example.org/x");
    EXPECT_TRUE(ownerHeld);
    // Once the dialog has ended, ParentModalOwners no longer holds the owner.
    EXPECT_TRUE(ParentModalOwners().isEmpty());
}

TEST(ImageScaling, PicturesKeepTheirPhysicalSize) {
    // 144 dpi gives factor 1.5, so 15 becomes 22.5, and rounding half to even gives 22.
    EXPECT_EQ(ScaleImageExtent(15, ImageScaleFactor(144)), 22);  // 22.5, halves to even
    EXPECT_EQ(ScaleImageExtent(15, ImageScaleFactor(96)), 15);
    EXPECT_EQ(ScaleImageExtent(15, ImageScaleFactor(192)), 30);
    // With the second argument 1, 192 dpi is taken as the drawn size, so the factor is 1 and 30
    // stays 30.
    EXPECT_EQ(ScaleImageExtent(30, ImageScaleFactor(192, 1)), 30);  // lists drawn for 192 dpi
}

TEST_F(SmallDialogs, TagTextWrapsToItsWidthAndFindsItsLinks) {
    TTagText text;
    text.SetCaption(
        "Read <b>the notes</b> at <a href=\"https://example.org/notes\">our site</a> "
        "before you upgrade the database of the whole office.");
    // A width of 4000 pixels holds the whole caption on one line, so this height is one line.
    const int oneLine = text.TextHeight(4000);
    EXPECT_EQ(oneLine, text.fontMetrics().height() + text.LineSpacing());
    // At 120 pixels the caption wraps, so the height must exceed two single-line heights.
    EXPECT_GT(text.TextHeight(120), 2 * oneLine);  // wrapped onto more lines
    // heightForWidth returns TextHeight, so a layout that asks for the height at a given width
    // gets the wrapped height.
    EXPECT_EQ(text.heightForWidth(120), text.TextHeight(120));

    // The label is sized to exactly one line, so every link lies on the single row that FindLink
    // scans.
    text.resize(4000, oneLine);
    text.show();
    const QPoint link = FindLink(&text);
    ASSERT_NE(link, QPoint(-1, -1));
    EXPECT_EQ(text.LinkAt(link), "https://example.org/notes");
    EXPECT_TRUE(text.LinkAt(QPoint(1, 5)).isEmpty());  // "Read"

    QString clicked;
    text.OnURLClick = [&](const QString& url) { clicked = url; };
    // A click on plain text must not call OnURLClick; only a click over a link passes its address
    // on.
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(1, 5));
    EXPECT_TRUE(clicked.isEmpty());
    // The mouse is moved over the link before the click, which is then pressed at that same point.
    QTest::mouseMove(&text, link);
    QTest::mouseClick(&text, Qt::LeftButton, {}, link);
    EXPECT_EQ(clicked, "https://example.org/notes");

    // Painting draws the link in the link colour.
    QImage image(text.size(), QImage::Format_ARGB32);
    // The white background makes any strongly blue pixel come from the painted text rather than
    // from the image's initial contents.
    image.fill(Qt::white);
    text.render(&image);
    bool blue = false;
    // Only a band of 40 columns centred on the found link point is searched, so blue must appear
    // where the link is drawn, not elsewhere in the text.
    for (int y = 0; y < image.height() && !blue; ++y)
        for (int x = link.x() - 20; x < link.x() + 20 && !blue; ++x)
            if (x >= 0 && x < image.width()) {
                const QRgb c = image.pixel(x, y);
                blue = qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
            }
    EXPECT_TRUE(blue);
}

TEST(ImageScaling, ImageListsTakeTheirVariantOrAreStretched) {
    // This plain TEST does not use the fixture, so it makes sure the application object exists
    // before it builds widgets and images.
    EnsureUiApp();
    // Builds a solid-colour square, so the centre pixel later tells which source the list's
    // pictures came from.
    auto image = [](int extent, QColor color) {
        QImage i(extent, extent, QImage::Format_ARGB32);
        i.fill(color);
        return i;
    };
    struct Case {
        const char* name;
        double dpi;
        int tag;
        std::vector<int> variants;  // percentages present
        int extent;                 // design size of the list
        int expected;
        QColor from;  // whose pictures the list ends with
    } cases[] = {
        {"own variant at 144 dpi, unscaled", 144, 0, {150, 200}, 15, 22, Qt::green},
        {"no variants: stretched, 22.5 to even", 144, 0, {}, 15, 22, Qt::red},
        {"only the 200 variant, shrunk", 144, 0, {200}, 15, 22, Qt::blue},
        {"200 variant at 192 dpi", 192, 0, {150, 200}, 15, 30, Qt::blue},
        {"150 variant stretched at 288 dpi", 288, 0, {150}, 15, 44, Qt::green},  // 22 * 3 / 1.5
        {"96 dpi leaves the list alone", 96, 0, {150}, 15, 15, Qt::red},
        {"lists drawn for 192 dpi", 144, 1, {150}, 30, 22, Qt::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget form;
        // Each list is a child of the form, and ScaleImageLists is handed only the form and the
        // dpi.
        auto* list = new TImageList("Arrows", c.extent, c.extent, &form);
        list->Tag = c.tag;
        // The list's own pictures are red, so a red centre after scaling means no variant was
        // taken.
        list->Images = {image(c.extent, Qt::red)};
        for (int percent : c.variants) {
            // Variant sizes follow the design size of 15: 150 percent is 22 and 200 percent is 30.
            const int extent = percent == 150 ? 22 : 30;
            auto* variant =
                new TImageList("Arrows" + QString::number(percent), extent, extent, &form);
            variant->Images = {image(extent, percent == 150 ? Qt::green : Qt::blue)};
        }
        ScaleImageLists(&form, c.dpi);
        EXPECT_EQ(list->Width, c.expected);
        EXPECT_EQ(list->Height, c.expected);
        // Exactly one picture must remain, so copying from a variant replaces the list's pictures
        // instead of adding to them.
        ASSERT_EQ(list->Images.size(), 1);
        EXPECT_EQ(list->Images[0].size(), QSize(c.expected, c.expected));
        EXPECT_EQ(QColor(list->Images[0].pixel(c.expected / 2, c.expected / 2)), c.from);
        if (auto* v150 = form.findChild<TImageList*>("Arrows150")) {
            // Only the base list is rescaled; the 150 variant keeps its drawn 22 pixels after
            // being used as a source.
            EXPECT_EQ(v150->Width, 22);  // variants stay as drawn
        }
    }
}

/*
 * Tests the status window that BeginStatus brings up and EndStatus takes down, using a real main
 * window registered as the main form. The checks cover the choice between a busy bar and a stepped
 * bar, the window's height and caption, modality, the cancel button and how steps and in-step
 * progress add up on the bar. Every test ends each status it begins, and the fixture's teardown
 * also ends any status left open, so that nested statuses never carry into the next test.
 */
#include "StatusForm.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "Status.h"
#include "UiTestSupport.h"

namespace {
class StatusWindow : public UiTest {
protected:
    // The base SetUp runs first; the status window is installed and the main form is shown and
    // registered before any test begins a status.
    void SetUp() override {
        UiTest::SetUp();
        InstallStatusWindow();
        main.setWindowTitle("main");
        main.resize(300, 200);
        main.show();
        SetMainForm(&main);
    }
    void TearDown() override {
        while (CurrentStatus()) EndStatus();
        RemoveStatusWindow();
        // The main form is unregistered before the fixture-owned widget is destroyed.
        SetMainForm(nullptr);
        UiTest::TearDown();
    }
    QWidget main;
};
}  // namespace

TEST_F(StatusWindow, MarqueeOnlyWhenTheFirstEllipsisEndsTheText) {
    // steps -1 begins a status without a step count and 0 asks for no bar. The marquee is used
    // only when the text's first "..." is also its end.
    struct Case {
        const char* text;
        int steps;
        bool marquee;
        bool barVisible;
    } cases[] = {
        {"Opening the database...", -1, true, true},
        {"Opening the database...", 4, true, true},
        {"Wait... opening", -1, false, false},
        {"Step one... step two...", -1, false, false},  // the first "..." is not at the end
        {"Copying....", -1, false, false},              // "...." starts one early
        {"Copying", 4, false, true},
        {"Copying", 0, false, false},
        {"", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case begins and ends its own status, so CurrentStatusForm refers to that case's
        // form.
        BeginStatus("Title", c.text, c.steps, true);
        TStatusForm* form = CurrentStatusForm();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->StatusLab->text(), c.text);
        EXPECT_EQ(form->Marquee(), c.marquee);
        EXPECT_EQ(form->ProgressBar1->isVisible(), c.barVisible);
        if (c.marquee) {
            EXPECT_EQ(form->ProgressBar1->maximum(), 0);  // busy indicator
        }
        if (!c.marquee && c.steps > 0) {
            // A stepped bar counts 100 units per step; for example, 4 steps give a maximum of 400.
            EXPECT_EQ(form->ProgressBar1->maximum(), c.steps * 100);
        }
        if (c.barVisible) {  // below the text
            // The bar must start at least 8 pixels below a single line of the status text.
            EXPECT_GE(form->ProgressBar1->y(),
                      form->StatusLab->y() + form->StatusLab->fontMetrics().height() + 8);
        }
        EndStatus();
        EXPECT_EQ(CurrentStatusForm(), nullptr);
    }
}

TEST_F(StatusWindow, WithoutStepsTheClientAreaIs76PixelsHigh) {
    BeginStatus("Title", "Checking", true);  // no step progress
    TStatusForm* form = CurrentStatusForm();
    ASSERT_NE(form, nullptr);
    // 76 pixels are scaled by the form's dpi and rounded: at 96 dpi 76, at 144 dpi 114.5 truncates
    // to 114.
    const int expected = int(76 * form->logicalDpiY() / 96.0 + 0.5);
    EXPECT_EQ(form->height(), expected);
    EndStatus();

    BeginStatus("Title", "Checking", 3, true);
    // Adding steps brings in the progress bar, so the same status grows taller than 76 pixels.
    EXPECT_GT(CurrentStatusForm()->height(), expected);
    EndStatus();
}

TEST_F(StatusWindow, CaptionIsTheTitleOrTheApplicationName) {
    BeginStatus("Upgrading", "x", true);
    EXPECT_EQ(CurrentStatusForm()->windowTitle(), "Upgrading");
    EndStatus();
    BeginStatus("", "x", true);
    // An empty title falls back to the application name.
    EXPECT_EQ(CurrentStatusForm()->windowTitle(), "Orva-Outlook Sync");
    EndStatus();
}

TEST_F(StatusWindow, OtherWindowsTakeNoInputWhileItShows) {
    main.activateWindow();
    BeginStatus("Title", "Working...", true);
    TStatusForm* form = CurrentStatusForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // The status form is the active modal widget while it shows, which blocks input to the main
    // window.
    EXPECT_EQ(QApplication::activeModalWidget(), form);
    EndStatus();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(StatusWindow, CancelSetsTheStatusCancelFlag) {
    BeginStatus("Title", "Working", 2, true);
    TStatusForm* form = CurrentStatusForm();
    ASSERT_TRUE(form->CancelBtn->isVisible());
    EXPECT_EQ(form->CancelBtn->text(), "Cancel");
    EXPECT_FALSE(StatusCancelled());
    QTest::mouseClick(form->CancelBtn, Qt::LeftButton);
    // Clicking Cancel only raises the flag; the work has to see it and end its status.
    EXPECT_TRUE(StatusCancelled());
    EXPECT_TRUE(form->isVisible());  // shown until the work ends its status
    EndStatus();
}

TEST_F(StatusWindow, WithoutCancellingNoCancelButtonAndNoClose) {
    BeginStatus("Title", "Working", 2, false);
    TStatusForm* form = CurrentStatusForm();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->CancelBtn->isVisible());
    // Without cancelling, the window has no close button hint, and close() and Escape both leave
    // it open.
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    form->close();
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(StatusCancelled());
    EndStatus();
}

TEST_F(StatusWindow, SixStepsAtStepThreePositionFiveOfTen) {
    BeginStatus("Title", 6);
    // The third call puts the status on step three, so two steps are complete and count 200 of the
    // 600 units.
    for (int i = 0; i < 3; ++i) NextProgressStep();
    SetProgress(5, 10);
    TStatusForm* form = CurrentStatusForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->ProgressBar1->maximum(), 600);
    EXPECT_EQ(form->ProgressBar1->value(), 250);  // (0.5 + 2) steps of 100
    // Progress is the same position as a fraction: 2.5 of 6 steps, about 0.417.
    EXPECT_DOUBLE_EQ(CurrentStatus()->Progress(), (0.5 + 2) / 6);
    SetStatusText("Notes");
    EXPECT_EQ(form->StatusLab->text(), "Notes");
    EndStatus();
}

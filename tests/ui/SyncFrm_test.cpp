/*
 * Tests the change-list dialog that asks which way each item changed on both sides should be
 * copied. A fake row type stands in for the change list's rows and records the direction the
 * dialog stores. Helpers turn a row and column into a viewport point so the tests can click and
 * double-click cells like a user. The tests cover the proposed directions, the row texts, cycling
 * the arrow by clicking, the delay that keeps a fast double click from opening the preview, OK
 * versus Cancel, and showing the list from a worker thread. The last test checks the arrow
 * pictures by sampling pixels.
 */
#include "SyncFrm.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "LngConst.h"
#include "PrevTextFrm.h"
#include "UiTestSupport.h"

namespace {
// The texts are derived from one title, so every expectation can be built from the title alone.
// Direction starts at -1, which means the dialog never wrote to the row.
struct TRow : IChangeListRow {
    TRow(TDateTime pim, TDateTime outlook, QString title = "Meeting", TItemType kind = itTask)
        : FTitle(std::move(title)), FPIM(pim), FOutlook(outlook), FKind(kind) {}
    TItemType Kind() const override { return FKind; }
    QString ShortText() const override { return FTitle; }
    QString FullText() const override { return FTitle + " in the PIM database"; }
    TDateTime LastChanged() const override { return FPIM; }
    QString Title2() const override { return FTitle + " (Outlook)"; }
    QString Text2() const override { return FTitle + " in Outlook"; }
    TDateTime LastChanged2() const override { return FOutlook; }
    int Direction() const override { return FDirection; }
    void SetDirection(int d) override { FDirection = d; }

    QString FTitle;
    TDateTime FPIM, FOutlook;
    TItemType FKind;
    // The dialog writes this only on OK, so -1 after a run proves that nothing was applied.
    int FDirection = -1;  // not set by the dialog
};

const TDateTime kOlder = EncodeDateTime(2026, 3, 1, 10, 0, 0);
const TDateTime kNewer = EncodeDateTime(2026, 3, 2, 9, 30, 0);

// Computes the centre of a cell in viewport coordinates, which are what mouse events on the
// viewport expect.
QPoint CellPoint(TSynchrForm& form, int row, int column) {
    QTreeWidgetItem* item = form.SyncItemsLV->topLevelItem(row);
    const QRect rect = form.SyncItemsLV->visualItemRect(item);
    // The header's section position already includes horizontal scrolling, so adding half the
    // column width hits the column's middle even when it is scrolled.
    const int x = form.SyncItemsLV->header()->sectionViewportPosition(column) +
                  form.SyncItemsLV->columnWidth(column) / 2;
    return QPoint(x, rect.center().y());
}

void ClickCell(TSynchrForm& form, int row, int column) {
    QTest::mouseClick(form.SyncItemsLV->viewport(), Qt::LeftButton, {},
                      CellPoint(form, row, column));
}

// A real double click: press, release, then the second press arriving as a
// double click, and its release.
void DoubleClickCell(TSynchrForm& form, int row, int column) {
    QWidget* viewport = form.SyncItemsLV->viewport();
    const QPoint at = CellPoint(form, row, column);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

// The same captions text is handed to every form these tests build.
QString Captions() {
    return GetText(1206);
}

class ChangeList : public UiTest {};
}  // namespace

TEST_F(ChangeList, ProposesTheNewerSideAndShowsBothVersions) {
    TRow pimNewer(kNewer, kOlder), outlookNewer(kOlder, kNewer), equal(kOlder, kOlder),
        noOutlookTime(kOlder, 0);
    // The rows stay owned by the test; the form only keeps pointers to them, so they must outlive
    // the form.
    std::vector<IChangeListRow*> rows{&pimNewer, &outlookNewer, &equal, &noOutlookTime};
    TSynchrForm form(rows, Captions(), GetText(1204));

    EXPECT_EQ(form.windowTitle(), "Changes to confirm");
    EXPECT_EQ(form.TextLab->text(), "These items changed on both sides.");
    EXPECT_EQ(form.OKBtn->text(), "Synchronise");
    EXPECT_EQ(form.CancelBtn->text(), "Cancel");
    QTreeWidgetItem* header = form.SyncItemsLV->headerItem();
    EXPECT_EQ(header->text(0), "");
    EXPECT_EQ(header->text(1), "PIM database");
    EXPECT_EQ(header->text(2), "Direction");
    EXPECT_EQ(header->text(3), "Outlook");
    // Column 1 is scaled for dpi through ScaledImageExtent, based on the form, rather than given a
    // fixed width.
    EXPECT_EQ(form.SyncItemsLV->columnWidth(1), ScaledImageExtent(192, &form));

    EXPECT_EQ(form.RowDirection(0), sdToOutlook);
    EXPECT_EQ(form.RowDirection(1), sdToPIM);
    // Equal change times propose sdToOutlook, the same as a newer PIM side.
    EXPECT_EQ(form.RowDirection(2), sdToOutlook);  // equal times: towards Outlook
    // A missing time (0) on the second side also proposes sdToOutlook.
    EXPECT_EQ(form.RowDirection(3), sdToOutlook);

    QTreeWidgetItem* first = form.SyncItemsLV->topLevelItem(0);
    // A cell is the short text, a line break, then "Changed: " with the time; a side without a
    // known time has no second line.
    EXPECT_EQ(first->text(1), "Meeting\nChanged: " + DateTimeToStr(kNewer));
    EXPECT_EQ(first->text(3), "Meeting (Outlook)\nChanged: " + DateTimeToStr(kOlder));
    EXPECT_EQ(form.SyncItemsLV->topLevelItem(3)->text(3), "Meeting (Outlook)");  // no time known
    // Rows are three text lines high plus 15 pixels.
    EXPECT_EQ(form.RowHeight(), 3 * form.SyncItemsLV->fontMetrics().height() + 15);
}

TEST_F(ChangeList, AContactShowsItsNameAndCompanyOnLinesOfTheirOwn) {
    TRow contact(kNewer, kOlder, "Ann Berg\r\nAcme", itContact);
    std::vector<IChangeListRow*> rows{&contact};
    TSynchrForm form(rows, Captions(), GetText(1204));
    QTreeWidgetItem* item = form.SyncItemsLV->topLevelItem(0);
    // The CR-LF inside the title is shown as a single line break, so name and company each take
    // their own line.
    EXPECT_EQ(item->text(1), "Ann Berg\nAcme\nChanged: " + DateTimeToStr(kNewer));
    EXPECT_EQ(item->text(3), "Ann Berg\nAcme (Outlook)\nChanged: " + DateTimeToStr(kOlder));
}

TEST_F(ChangeList, ThreeClicksTurnTheArrowOnceRoundOtherColumnsDoNothing) {
    TRow a(kNewer, kOlder), b(kOlder, kNewer);
    std::vector<IChangeListRow*> rows{&a, &b};
    TSynchrForm form(rows, Captions(), GetText(1204));
    form.show();
    // Clicks need the viewport laid out on screen; without exposure visualItemRect can be empty
    // and the click would miss.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    const QString pimText = form.SyncItemsLV->topLevelItem(1)->text(1);
    const QString outlookText = form.SyncItemsLV->topLevelItem(1)->text(3);
    // Clicks on the other columns must leave the direction alone.
    for (int column : {0, 1, 3}) {
        ClickCell(form, 1, column);
        EXPECT_EQ(form.RowDirection(1), sdToPIM) << "column " << column;
    }
    // From sdToPIM, each arrow click moves on one: to sdSkip, then sdToOutlook, then back to
    // sdToPIM.
    const int expected[] = {sdSkip, sdToOutlook, sdToPIM};
    for (int turn : expected) {
        // Waiting longer than the system double-click interval keeps consecutive clicks from being
        // paired into a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // separate clicks
        ClickCell(form, 1, TSynchrForm::kArrowCol);
        EXPECT_EQ(form.RowDirection(1), turn);
        EXPECT_EQ(form.RowDirection(0), sdToOutlook);  // other rows untouched
    }
    // Turning the arrow changes only the direction; both side texts stay as they were.
    EXPECT_EQ(form.SyncItemsLV->topLevelItem(1)->text(1), pimText);
    EXPECT_EQ(form.SyncItemsLV->topLevelItem(1)->text(3), outlookText);
}

TEST_F(ChangeList, DoubleClickRightAfterTurningDoesNotOpenThePreview) {
    TRow a(kNewer, kOlder, "Dentist");
    std::vector<IChangeListRow*> rows{&a};
    TSynchrForm form(rows, Captions(), GetText(1204));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    int previews = 0;
    QString left, right;
    // dynamic_cast guards against another dialog type coming up, and the counter shows how often
    // the preview opened.
    TScopedDialogHook hook([&](QDialog* d) {
        auto* preview = dynamic_cast<TPreviewTextForm*>(d);
        ASSERT_NE(preview, nullptr);
        ++previews;
        left = preview->Memo1->toPlainText();
        right = preview->Memo2->toPlainText();
        EXPECT_EQ(preview->windowTitle(), "Preview");
        preview->CloseBtn->click();
    });

    // The row starts at sdToOutlook because its PIM side is newer, so one click gives sdToPIM.
    ClickCell(form, 0, TSynchrForm::kArrowCol);
    EXPECT_EQ(form.RowDirection(0), sdToPIM);
    // The first half of the double click turns the arrow once more; the
    // double click itself only belongs to the fast clicking.
    DoubleClickCell(form, 0, TSynchrForm::kArrowCol);
    EXPECT_EQ(form.RowDirection(0), sdSkip);
    EXPECT_EQ(previews, 0);
    // Even a double click on a text column is ignored while it falls within kDblClickDelay of the
    // arrow clicking.
    DoubleClickCell(form, 0, 1);
    EXPECT_EQ(previews, 0);

    // Once kDblClickDelay plus a margin has passed, a double click on a text column opens the
    // preview.
    QTest::qWait(TSynchrForm::kDblClickDelay + 100);
    DoubleClickCell(form, 0, 1);
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(form.RowDirection(0), sdSkip);
    // The preview shows the full text of each side: FullText on the left and Text2 on the right.
    EXPECT_EQ(left, "Dentist in the PIM database");
    EXPECT_EQ(right, "Dentist in Outlook");
}

TEST_F(ChangeList, CancelLeavesEveryRowUnappliedOkStoresTheArrows) {
    // Fresh rows are made on each pass, so the Cancel pass cannot see directions stored by the OK
    // pass.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        TRow a(kNewer, kOlder), b(kOlder, kNewer);
        std::vector<IChangeListRow*> rows{&a, &b};
        TScopedDialogHook hook([&](QDialog* d) {
            auto* form = dynamic_cast<TSynchrForm*>(d);
            ASSERT_NE(form, nullptr);
            ClickCell(*form, 0, TSynchrForm::kArrowCol);
            EXPECT_EQ(form->RowDirection(0), sdToPIM);
            (ok ? form->OKBtn : form->CancelBtn)->click();
        });
        EXPECT_EQ(ShowChangeList(rows, Captions(), GetText(1204)), ok);
        // On OK every row gets its arrow: a was turned to sdToPIM, and b was proposed sdToPIM
        // because its second side is newer.
        EXPECT_EQ(a.Direction(), ok ? sdToPIM : -1);
        EXPECT_EQ(b.Direction(), ok ? sdToPIM : -1);
    }
}

TEST_F(ChangeList, WorkerWaitsForTheListShownOnTheMainThread) {
    TRow a(kOlder, kNewer);
    std::vector<IChangeListRow*> rows{&a};
    bool shownOnMain = false;
    TScopedDialogHook hook([&](QDialog* d) {
        // The hook records whether it runs on the application's thread, although the call came
        // from the worker.
        shownOnMain = QThread::currentThread() == qApp->thread();
        static_cast<TSynchrForm*>(d)->OKBtn->click();
    });
    std::atomic<int> answer{-1};
    // ShowChangeListFromWorker blocks the worker until the main thread has shown the list and it
    // has been answered.
    std::thread worker([&] { answer = ShowChangeListFromWorker(rows, Captions(), GetText(1204)); });
    // qWaitFor keeps the main event loop running, which is what lets the list come up while the
    // worker waits; joining straight away would block it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer != -1; }));
    worker.join();
    // OK answers 1; the next test expects 0 for a cancelled list.
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(shownOnMain);
    EXPECT_EQ(a.Direction(), sdToPIM);
}

TEST_F(ChangeList, ArrowPicturesGreenRightBlueLeftEmpty) {
    auto greenish = [](QRgb c) { return qGreen(c) > 120 && qRed(c) < 80 && qBlue(c) < 80; };
    auto bluish = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 80; };
    for (int extent : {15, 22}) {
        SCOPED_TRACE(extent);
        const QImage right = DrawArrowPicture(sdToOutlook, extent);
        const QImage left = DrawArrowPicture(sdToPIM, extent);
        const QImage skip = DrawArrowPicture(sdSkip, extent);
        ASSERT_EQ(right.size(), QSize(extent, extent));
        const int mid = extent / 2;
        // The head is the wide part: right of the middle for "right", left for "left".
        // A point low in the head, below the shaft.
        const int headRight = extent * 8 / 15, headLeft = extent - 1 - headRight;
        // The low row is y 10 at 15 pixels and y 14 at 22 pixels.
        const int low = extent * 10 / 15;
        EXPECT_TRUE(greenish(right.pixel(headRight, low)));
        // The mirrored point, where the other arrow has its head, must not be green, so the
        // direction of the arrow is what is checked.
        EXPECT_FALSE(greenish(right.pixel(headLeft, low)));
        EXPECT_TRUE(bluish(left.pixel(headLeft, low)));
        EXPECT_FALSE(bluish(left.pixel(headRight, low)));
        // The skip picture has a white centre inside its grey edge.
        EXPECT_EQ(skip.pixel(mid, mid), qRgb(255, 255, 255));
        EXPECT_EQ(skip.pixel(0, mid), qRgb(0xC8, 0xC8, 0xC8));  // light grey edge
        // The corner of the right arrow stays white, so the arrow leaves a margin at its edge.
        EXPECT_EQ(right.pixel(1, 1), qRgb(255, 255, 255));
    }
}

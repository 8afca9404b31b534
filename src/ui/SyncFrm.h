// The change list: the items changed on both sides since the last run, each
// with the PIM version on the left, the Outlook version on the right and an
// arrow between them that the user turns to choose the direction or to skip
// the row. Shown by the run before anything is written for these items.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>
#include <vector>

#include "ChangeListRow.h"

class QLabel;
class QPushButton;

// The list view of the change list; it draws the focus rectangle around the
// whole current row.
class TChangeListView : public QTreeWidget {
public:
    explicit TChangeListView(QWidget* parent);

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

class TSynchrForm : public QDialog {
public:
    // Column numbers of the list view.
    enum { kKindCol = 0, kPIMCol = 1, kArrowCol = 2, kOutlookCol = 3 };
    // Double clicks this soon after a click that turned an arrow are the
    // second half of fast arrow clicks, not a request for the preview.
    static constexpr int kDblClickDelay = 600;  // ms

    // columnCaptions: the four column captions separated by line breaks (or
    // "|"); text: the explanation above the list.
    TSynchrForm(const std::vector<IChangeListRow*>& items, const QString& columnCaptions,
                const QString& text, QWidget* parent = nullptr);

    QLabel* TextLab;
    TChangeListView* SyncItemsLV;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The direction the row's arrow shows now.
    int RowDirection(int row) const;
    const QPixmap& ArrowPicture(int direction) const { return ArrowIL[direction]; }
    int RowHeight() const { return FRowHeight; }

    void SyncItemsLVClick(QTreeWidgetItem* item, int column);
    void SyncItemsLVDblClick();

    // Writes the chosen directions into the rows (on OK).
    void StoreDirections();

private:
    void FormShow(const QString& columnCaptions);

    std::vector<IChangeListRow*> FItems;
    QPixmap ArrowIL[3];
    int FRowHeight = 0;
    QElapsedTimer FArrowClicked;  // invalid until an arrow was turned
};

// The arrow picture of a direction (TSyncDirection): a white square with a
// light grey edge, and a green arrow pointing right, a blue one pointing left
// or nothing. extent is the edge length in pixels.
QImage DrawArrowPicture(int direction, int extent);

// Shows the change list modally; true exactly when the user confirmed it with
// OK, and then every row's Direction holds the user's choice. After Cancel
// the rows are left as they were.
bool ShowChangeList(const std::vector<IChangeListRow*>& items, const QString& columnCaptions,
                    const QString& text, QWidget* parent = nullptr);

// ShowChangeList called from the run's worker thread: the list is shown on
// the main thread and the worker waits for the answer; false without showing
// when the worker's status is cancelled by then. On the main thread it is
// ShowChangeList.
bool ShowChangeListFromWorker(const std::vector<IChangeListRow*>& items,
                              const QString& columnCaptions, const QString& text);

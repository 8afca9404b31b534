/*
 * Builds and runs the change-list dialog: FormShow fills one tree row per IChangeListRow in FItems
 * order, keeping each row's proposed direction in the arrow cell's data, and the delegate paints
 * every cell from that data with the form's arrow pictures and row height. Clicks on the arrow
 * cell cycle the direction, a double click elsewhere opens the preview of both texts, and OK
 * copies the directions back into the rows by index before accepting. ShowChangeListFromWorker
 * moves the whole show onto the main thread and blocks the worker until it ends.
 */
#include "SyncFrm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QThread>
#include <QVBoxLayout>

#include "LangUi.h"
#include "LngConst.h"
#include "PrevTextFrm.h"
#include "Status.h"
#include "SyncForms.h"

namespace {
constexpr int kArrowExtent = 15;                      // pixels at 96 dpi
constexpr int kColumnWidths[4] = {48, 192, 48, 192};  // pixels at 96 dpi
// The arrow column's data role holding the row's direction; the kind column stores its kind under
// Qt::UserRole.
constexpr int kDirectionRole = Qt::UserRole + 1;

// Every cell is drawn here: the row's background, then the cell's text, or
// for the arrow column the arrow picture, 3 pixels in and 2 down.
class TChangeListDelegate : public QStyledItemDelegate {
public:
    TChangeListDelegate(TSynchrForm* form, QObject* parent)
        : QStyledItemDelegate(parent), FForm(form) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        // Active colours are used even when the view lacks focus, so the selected row looks the
        // same focused or not.
        painter->fillRect(cell, selected ? pal.brush(QPalette::Active, QPalette::Highlight)
                                         : pal.brush(QPalette::Active, QPalette::Base));
        painter->setPen(selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                 : pal.color(QPalette::Active, QPalette::Text));
        painter->setClipRect(cell);
        const QPoint origin = cell.topLeft() + QPoint(3, 2);
        if (index.column() == TSynchrForm::kArrowCol) {
            const int direction = index.data(kDirectionRole).toInt();
            // Any other value draws no arrow, leaving only the background.
            if (direction >= 0 && direction <= 2)
                painter->drawPixmap(origin + QPoint(0, 1), FForm->ArrowPicture(direction));
        } else if (index.column() != TSynchrForm::kKindCol) {
            painter->setFont(option.font);
            painter->drawText(QRect(origin, cell.bottomRight()), Qt::AlignLeft | Qt::AlignTop,
                              index.data(Qt::DisplayRole).toString());
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Every row takes the form's height, which FormShow sets to three text lines plus a scaled
        // margin.
        size.setHeight(FForm->RowHeight());
        return size;
    }

private:
    TSynchrForm* FForm;
};

QString ModifiedLine(TDateTime value) {
    return '\n' + GetText(186) + ' ' + DateTimeToStr(value);
}

// A short text in a cell: its lines (a contact's name and company) as the
// cell breaks them.
QString CellLines(QString text) {
    // Turns CRLF into single line feeds so each line break shows as one break in the cell.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
}  // namespace

TChangeListView::TChangeListView(QWidget* parent) : QTreeWidget(parent) {}

void TChangeListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QTreeWidget::drawRow(painter, option, index);
    // Only the current row of a focused view gets the frame, drawn once across the whole row
    // rather than per cell.
    if (hasFocus() && currentIndex().isValid() && currentIndex().row() == index.row()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Shrunk by one pixel right and down so the frame's edge falls inside the row.
        focus.rect = option.rect.adjusted(0, 0, -1, -1);
        focus.backgroundColor = palette().color(QPalette::Highlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

QImage DrawArrowPicture(int direction, int extent) {
    QImage image(extent, extent, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    // Half-pixel offsets put the one-pixel antialiased edge on whole pixels so it stays sharp.
    p.drawRect(QRectF(0.5, 0.5, extent - 1, extent - 1));
    if (direction == sdToOutlook || direction == sdToPIM) {
        // Drawn on a 15 x 15 grid pointing right, mirrored for the left arrow.
        p.scale(extent / 15.0, extent / 15.0);
        if (direction == sdToPIM) {
            // Translating then mirroring maps grid x to 15 - x, so the right-pointing path points
            // left.
            p.translate(15, 0);
            p.scale(-1, 1);
        }
        QPainterPath arrow;
        arrow.moveTo(3, 6);
        arrow.lineTo(7.5, 6);
        arrow.lineTo(7.5, 3);
        arrow.lineTo(12.5, 7.5);
        arrow.lineTo(7.5, 12);
        arrow.lineTo(7.5, 9);
        arrow.lineTo(3, 9);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(direction == sdToOutlook ? QColor(0x00, 0xA0, 0x00) : QColor(0x10, 0x40, 0xE0));
        p.drawPath(arrow);
    }
    return image;
}

TSynchrForm::TSynchrForm(const std::vector<IChangeListRow*>& items, const QString& columnCaptions,
                         const QString& text, QWidget* parent)
    : QDialog(parent ? parent : MainForm(), Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      FItems(items) {
    SetTag(this, -1200);
    TextLab = new QLabel(text, this);
    TextLab->setWordWrap(true);
    TextLab->setTextFormat(Qt::PlainText);
    TextLab->setMinimumHeight(2 * TextLab->fontMetrics().lineSpacing());

    SyncItemsLV = new TChangeListView(this);
    SyncItemsLV->setColumnCount(4);
    SyncItemsLV->setRootIsDecorated(false);
    SyncItemsLV->setIndentation(0);
    SyncItemsLV->setItemsExpandable(false);
    SyncItemsLV->setUniformRowHeights(true);
    SyncItemsLV->setSelectionMode(QAbstractItemView::SingleSelection);
    SyncItemsLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    SyncItemsLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SyncItemsLV->setAllColumnsShowFocus(true);
    SyncItemsLV->setExpandsOnDoubleClick(false);
    SyncItemsLV->header()->setSectionsClickable(false);
    SyncItemsLV->header()->setSectionsMovable(false);
    SyncItemsLV->header()->setStretchLastSection(false);
    SyncItemsLV->setItemDelegate(new TChangeListDelegate(this, SyncItemsLV));
    // The selection stays visible while the list has no focus.
    QPalette pal = SyncItemsLV->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    SyncItemsLV->setPalette(pal);
    connect(SyncItemsLV, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int column) { SyncItemsLVClick(item, column); });
    connect(SyncItemsLV, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem*, int) { SyncItemsLVDblClick(); });

    OKBtn = new QPushButton(this);
    SetTag(OKBtn, -1205);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Directions reach the rows only on OK; Cancel rejects without touching them.
        StoreDirections();
        accept();
    });
    CancelBtn = new QPushButton(this);
    SetTag(CancelBtn, -11);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextLab);
    layout->addWidget(SyncItemsLV, 1);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FormShow(columnCaptions);
    CenterOver(this, parentWidget());
}

void TSynchrForm::FormShow(const QString& columnCaptions) {
    ApplyTexts(this);
    // One factor scales arrows, row margin and column widths alike; at 144 dpi the 15-pixel arrow
    // becomes 22.
    const double factor = ImageScaleFactor(logicalDpiY());
    const int extent = ScaleImageExtent(kArrowExtent, factor);
    for (int d = 0; d < 3; ++d) ArrowIL[d] = QPixmap::fromImage(DrawArrowPicture(d, extent));
    SyncItemsLV->clear();

    // Rows three text lines high.
    FRowHeight = 3 * SyncItemsLV->fontMetrics().height() + ScaleImageExtent(15, factor);

    // "Kind|PIM|Dir|Outlook" gives four captions; fewer are padded with empty ones, extra ones are
    // dropped.
    QStringList captions = columnCaptions.split(QRegularExpression("\r\n|\n|\\|"));
    while (captions.size() < 4) captions.append(QString());
    SyncItemsLV->setHeaderLabels(captions.mid(0, 4));
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        const int width = ScaleImageExtent(kColumnWidths[c], factor);
        SyncItemsLV->setColumnWidth(c, width);
        total += width;
    }
    SyncItemsLV->header()->setSectionResizeMode(QHeaderView::Fixed);
    // Width for all four fixed columns (480 at 96 dpi) plus frame and a vertical scroll bar, so no
    // column is cut off.
    SyncItemsLV->setMinimumWidth(total + 2 * SyncItemsLV->frameWidth() +
                                 style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    SyncItemsLV->setMinimumHeight(SyncItemsLV->header()->sizeHint().height() + 4 * FRowHeight);

    for (size_t i = 0; i < FItems.size(); ++i) {
        const IChangeListRow* row = FItems[i];
        // The newer side is proposed as the source; equal times propose
        // PIM database -> Outlook.
        int direction = sdToOutlook;
        if (CompareDateTime(row->LastChanged2(), row->LastChanged()) > 0) direction = sdToPIM;
        auto* item = new QTreeWidgetItem(SyncItemsLV);
        item->setData(kKindCol, Qt::UserRole, int(row->Kind()));
        item->setText(kPIMCol, CellLines(row->ShortText()) + ModifiedLine(row->LastChanged()));
        QString outlook = CellLines(row->Title2());
        // A zero time on the Outlook side shows no modified line there.
        if (row->LastChanged2() != 0) outlook += ModifiedLine(row->LastChanged2());
        item->setText(kOutlookCol, outlook);
        item->setData(kArrowCol, kDirectionRole, direction);
    }
}

int TSynchrForm::RowDirection(int row) const {
    const QTreeWidgetItem* item = SyncItemsLV->topLevelItem(row);
    // -1 for a row index outside the list.
    return item ? item->data(kArrowCol, kDirectionRole).toInt() : -1;
}

void TSynchrForm::SyncItemsLVClick(QTreeWidgetItem* item, int column) {
    if (!item || column != kArrowCol) return;
    // Cycles 0 -> 1 -> 2 -> 0; the delegate redraws from the new data.
    const int next = (item->data(kArrowCol, kDirectionRole).toInt() + 1) % 3;
    item->setData(kArrowCol, kDirectionRole, next);
    // Restarted on each turn so SyncItemsLVDblClick can recognise the second click of a fast arrow
    // double click.
    FArrowClicked.start();
}

void TSynchrForm::SyncItemsLVDblClick() {
    // A double click on the arrow cell follows the click that turned it, so within kDblClickDelay
    // no preview opens.
    if (FArrowClicked.isValid() && FArrowClicked.elapsed() < kDblClickDelay) return;
    QTreeWidgetItem* item = SyncItemsLV->currentItem();
    if (!item || !item->isSelected()) return;
    const int row = SyncItemsLV->indexOfTopLevelItem(item);
    // Row indices match FItems because rows were added in FItems order and the view is not set to
    // sort.
    if (row < 0 || size_t(row) >= FItems.size()) return;
    ShowPreview(FItems[row]->FullText(), FItems[row]->Text2(), this);
}

void TSynchrForm::StoreDirections() {
    // Each row's current direction goes to the item at the same index.
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->SetDirection(RowDirection(int(i)));
}

bool ShowChangeList(const std::vector<IChangeListRow*>& items, const QString& columnCaptions,
                    const QString& text, QWidget* parent) {
    // On the stack, so the dialog is destroyed when the call returns.
    TSynchrForm form(items, columnCaptions, text, parent);
    return ExecDialog(&form) == QDialog::Accepted;
}

bool ShowChangeListFromWorker(const std::vector<IChangeListRow*>& items,
                              const QString& columnCaptions, const QString& text) {
    if (QThread::currentThread() == qApp->thread())
        return ShowChangeList(items, columnCaptions, text);
    // A run cancelled before the main thread gets to the call (its progress
    // window closed meanwhile) is answered as cancelled without a window.
    const TStatus* status = CurrentStatus();
    bool result = false;
    // BlockingQueuedConnection runs the lambda on the main thread and holds the worker until it
    // returns, so the captured references stay valid.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (!(status && status->Cancel)) result = ShowChangeList(items, columnCaptions, text);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

#include "browser_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>

namespace {

constexpr int kIndentPerLevel = 10;

// Draws an entry indented by its level, at the list's item height, with the list's
// glyph when it has one.
class EntryDelegate : public QStyledItemDelegate {
  public:
    EntryDelegate(QObject* parent, const int* itemHeight, const QIcon& glyph)
        : QStyledItemDelegate(parent), m_itemHeight(itemHeight), m_glyph(glyph) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + index.data(toolkit::kLevelRole).toInt() * kIndentPerLevel);
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize natural = QStyledItemDelegate::sizeHint(option, index);
        return {natural.width() + index.data(toolkit::kLevelRole).toInt() * kIndentPerLevel, *m_itemHeight};
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_glyph.isNull()) return;
        option->icon = m_glyph;
        option->features |= QStyleOptionViewItem::HasDecoration;
        // The style's small icon size: a view without an icon size of its own gives none,
        // and an empty decoration draws nothing.
        const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
        const int extent = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, option->widget);
        option->decorationSize = QSize(extent, extent);
    }

  private:
    const int* m_itemHeight;
    QIcon m_glyph;
};

// The application's style, with the focus drawn so that it is plainly seen: the
// current item of a focused view gets a dotted ring in the text's colour (the usual
// style shows it faintly, and only after keyboard moves), and a focused view's border
// is drawn in the highlight colour.
class PlainFocusStyle : public QProxyStyle {
  public:
    PlainFocusStyle() : QProxyStyle(QApplication::style()->name()) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // A tree view draws its current row's ring without naming itself.
        if (element != PE_FrameFocusRect || (widget && !qobject_cast<const QAbstractItemView*>(widget))) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool selected = option->state & State_Selected;
        QPen pen(option->palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        pen.setStyle(Qt::DotLine);
        pen.setWidth(1);
        painter->save();
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        if (element != CE_ShapedFrame || !view || !view->hasFocus()) return;
        painter->save();
        painter->setPen(option->palette.color(QPalette::Highlight));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

bool LeftButtonOnly(const QMouseEvent* event) {
    return event->button() == Qt::LeftButton || (event->button() == Qt::NoButton && (event->buttons() & Qt::LeftButton));
}

}  // namespace

void toolkit::UsePlainFocusRings() {
    if (dynamic_cast<PlainFocusStyle*>(QApplication::style())) return;
    QApplication::setStyle(new PlainFocusStyle);  // the application owns it
}

BrowserList::BrowserList(QWidget* parent, const QIcon& glyph) : QListWidget(parent) {
    setUniformItemSizes(true);
    setItemDelegate(new EntryDelegate(this, &m_itemHeight, glyph));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { ++m_selectionSerial; });
}

void BrowserList::SetItemHeight(int height) {
    m_itemHeight = height;
    doItemsLayout();
}

void BrowserList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        RightPress(indexAt(event->position().toPoint()).row());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    ClickingInput([&] { QListWidget::mousePressEvent(event); });
}

void BrowserList::mouseMoveEvent(QMouseEvent* event) {
    if (!LeftButtonOnly(event) && event->buttons() != Qt::NoButton) {
        event->accept();
        return;
    }
    ClickingInput([&] { QListWidget::mouseMoveEvent(event); });
}

void BrowserList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    ClickingInput([&] { QListWidget::mouseReleaseEvent(event); });
}

void BrowserList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    ClickingInput([&] { QListWidget::mouseDoubleClickEvent(event); });
}

void BrowserList::keyPressEvent(QKeyEvent* event) {
    ClickingInput([&] { QListWidget::keyPressEvent(event); });
}

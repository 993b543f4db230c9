/*
 * Paints the result tree as rounded cards: each category is a card whose header is the category's
 * own row and whose body is built from its item rows, each row painting only its own slice of the
 * card. Card geometry is worked out again from any single row (its top, its index and the fixed
 * heights in Metrics), so sizeHint, cardRect, contentRect and paintMovingRows must all agree on
 * the same padding and divider sizes. Expansion comes from two callbacks the owner supplies:
 * isExpanded says whether real item rows are shown, and openFraction gives how far a closed card
 * is open while it animates. During that animation the header row grows and paints the rows
 * itself. Left-button releases on a checkbox go to the model, and those on the expand button go
 * out as expandButtonClicked.
 */
#include "app/controls/results_delegate.h"

#include <QAbstractScrollArea>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/controls/focus_ring.h"
#include "app/controls/fonts.h"
#include "app/controls/painters.h"
#include "app/controls/results_model.h"
#include "app/controls/theme.h"

namespace {

using Kind = ResultsModel::RowKind;

// Only two levels exist: a row with a valid parent is an item, and a top-level row is a category.
Kind kindOf(const QModelIndex& index) {
    return index.parent().isValid() ? Kind::item : Kind::category;
}

// Scales the divider's alpha, so an opacity of 0.5 gives primary at 0.06.
QColor separator(double opacity) { return Theme::primary(0.12 * opacity); }

}  // namespace

// Heights of the rows' parts, from the fonts once.
struct ResultsDelegate::Metrics {
    QFont title = Fonts::text(13, QFont::DemiBold);
    QFont categoryDetail = Fonts::text(11);
    QFont total = Fonts::text(13, QFont::DemiBold);
    QFont count = Fonts::text(10.5);
    QFont name = Fonts::text(12);
    QFont itemDetail = Fonts::text(10);
    QFont size = Fonts::text(11.5, QFont::Medium);
    int header = 0;  // a card's header, padding included
    int item = 0;    // one item row, padding included

    // Header is 13 padding, then the tallest of the left text stack, the right text stack and the
    // 22 px button, then 13 padding. Item is 7 padding around the tallest of two text lines, the
    // checkbox and a "Protected" pill. Both are rounded up, so lines of 31.4 give an item of
    // ceil(45.4) = 46; contentRect takes the same 26 and 14 back off.
    Metrics() {
        auto h = [](const QFont& f) { return QFontMetricsF(f).height(); };
        const double left = h(title) + 2 + h(categoryDetail);
        const double right = h(total) + 2 + h(count);
        header = int(std::ceil(13 + std::max({left, right, 22.0}) + 13));
        const double lines = h(name) + 1 + h(itemDetail);
        item = int(std::ceil(7 + std::max({lines, Painters::kCheckboxSide, Painters::pillSize("Protected", false).height()}) + 7));
    }
};

// Built on the first call only, so the fonts are measured once and later font changes are not
// picked up.
const ResultsDelegate::Metrics& ResultsDelegate::metrics() {
    static const Metrics m;
    return m;
}

// Either callback may be empty: with no isExpanded rows are never shown, and with no openFraction
// a closed card has no body. The tint colours checkboxes and a header total that has a selection.
ResultsDelegate::ResultsDelegate(const QColor& tint, std::function<bool(const QModelIndex&)> isExpanded,
                                 std::function<double(const QModelIndex&)> openFraction, QObject* parent)
    : QAbstractItemDelegate(parent),
      tint_(tint),
      isExpanded_(std::move(isExpanded)),
      openFraction_(std::move(openFraction)) {}

// Compares against the top-level row count, so it expects a category index, not an item.
bool ResultsDelegate::isLastCategory(const QModelIndex& category) const {
    return category.row() == category.model()->rowCount() - 1;
}

bool ResultsDelegate::rowsShown(const QModelIndex& category) const { return isExpanded_ && isExpanded_(category); }

// The divider and the padding above the rows, the rows with a divider
// between each two, the padding below.
int ResultsDelegate::rowsHeight(int items) {
    // Matches the item heights in sizeHint summed over a card: 3 items of 46 give 5 + 138 + 2 + 4
    // = 149. An empty card gives 0.
    return items < 1 ? 0 : 5 + items * metrics().item + (items - 1) + 4;
}

// A shown card gets its full body. A closed card gets openFraction times the full body, so
// half-open with 149 gives lround(74.5) = 75, never below 0.
int ResultsDelegate::shownRowsHeight(const QModelIndex& category) const {
    const int n = category.model()->rowCount(category);
    if (n < 1) return 0;
    if (rowsShown(category)) return rowsHeight(n);
    const double open = openFraction_ ? openFraction_(category) : 0;
    return std::max(0, int(std::lround(open * rowsHeight(n))));
}

// Rows, top to bottom:
//   header      [gap unless first card][header][rows drawn while the card moves]
//                                                          [bottom inset if last card, rows not shown]
//   first item  [divider 1][padding 4][row]  [divider 1 | padding 4 if also last] [bottom inset]
//   other item                        [row]  [divider 1 | padding 4 if last]       [bottom inset]
QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // While the card's rows are not shown, the header row also carries the animated body, plus the
    // bottom inset if it is the last card. Once they are shown, the item rows carry their own
    // heights.
    const Metrics& m = metrics();
    if (kindOf(index) == Kind::category) {
        int h = (index.row() > 0 ? kCardGap : 0) + m.header;
        if (!rowsShown(index)) h += shownRowsHeight(index) + (isLastCategory(index) ? kBottomInset : 0);
        return {0, h};
    }
    const int n = index.model()->rowCount(index.parent());
    const bool last = index.row() == n - 1;
    // The first item holds the 5 px padding under the header, the last holds the 4 px padding and
    // the others a 1 px divider; summed, they give rowsHeight.
    int h = (index.row() == 0 ? 5 : 0) + m.item + (last ? 4 : 1);
    if (last && isLastCategory(index.parent())) h += kBottomInset;
    return {0, h};
}

// The whole card's height with its gap and inset, whichever rows carry it.
int ResultsDelegate::cardHeight(const QModelIndex& category) const {
    int h = (category.row() > 0 ? kCardGap : 0) + metrics().header + shownRowsHeight(category);
    if (isLastCategory(category)) h += kBottomInset;
    return h;
}

// Works back from any row to the whole card: excluding the gap and the bottom inset, at least 0
// wide.
QRectF ResultsDelegate::cardRect(const QRect& row, const QModelIndex& index) const {
    const Metrics& m = metrics();
    const double left = row.left() + kSideInset, width = std::max(0, row.width() - 2 * kSideInset);
    const QModelIndex category = kindOf(index) == Kind::category ? index : index.parent();
    const double items = shownRowsHeight(category);
    double top;
    if (kindOf(index) == Kind::category) {
        top = row.top() + (index.row() > 0 ? kCardGap : 0);
    } else {
        const int i = index.row();
        // Item 0's row starts right under the header. Item i starts 5 + i*(item+1) below that,
        // e.g. item 2 with items of 46 starts 99 px down.
        top = row.top() - m.header - (i == 0 ? 0 : 5 + i * (m.item + 1));
    }
    return {left, top, width, m.header + items};
}

// The card clipped to this row. The +1 is there because QRect::bottom is one less than top +
// height. Clipping to the card keeps a header row's gap unpainted.
QRectF ResultsDelegate::pieceRect(const QRect& row, const QModelIndex& index) const {
    QRectF card = cardRect(row, index);
    QRectF r(row);
    r.setLeft(card.left());
    r.setRight(card.right());
    r.setTop(std::max(r.top(), card.top()));
    r.setBottom(std::min(r.bottom() + 1, card.bottom()));
    return r;
}

// The padded content of a header or an item row.
QRectF ResultsDelegate::contentRect(const QRect& row, const QModelIndex& index) const {
    const Metrics& m = metrics();
    QRectF card = cardRect(row, index);
    if (kindOf(index) == Kind::category)
        return {card.left() + 16, card.top() + 13, card.width() - 32, double(m.header - 26)};
    // A first item skips the 5 px padding under the header before its own 7 px padding.
    const double top = row.top() + (index.row() == 0 ? 5 : 0);
    return {card.left() + 16, top + 7, card.width() - 32, double(m.item - 14)};
}

QRectF ResultsDelegate::checkboxRect(const QRect& row, const QModelIndex& index) const {
    QRectF c = contentRect(row, index);
    const double s = Painters::kCheckboxSide;
    return {c.left(), c.center().y() - s / 2, s, s};
}

// Only a top-level row with at least two items gets a button, so a one-item card cannot be opened.
bool ResultsDelegate::canExpand(const QModelIndex& category) {
    return category.isValid() && !category.parent().isValid() && category.model()->rowCount(category) >= 2;
}

QRectF ResultsDelegate::expandButtonRect(const QRect& row, const QModelIndex& index) const {
    // Empty for items and for cards that cannot expand, so hit tests on it fail there.
    if (kindOf(index) != Kind::category || !canExpand(index)) return {};
    QRectF c = contentRect(row, index);
    return {c.right() - 22, c.center().y() - 11, 22, 22};
}

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Each row draws its own slice of the full card, so the rounded corners fall only on the top
    // and bottom slices.
    Painters::cardPiece(p, cardRect(option.rect, index), kCardRadius, pieceRect(option.rect, index));
    if (kindOf(index) == Kind::category) {
        paintHeader(p, option.rect, index);
        // A closed card with a non-zero open fraction is mid-animation, and its header row draws
        // the rows.
        if (!rowsShown(index) && shownRowsHeight(index) > 0) paintMovingRows(p, option, index);
    } else {
        paintItem(p, option.rect, index);
    }
    // The ring is only drawn when focus came from the keyboard. The header's ring is rounder than
    // an item's.
    if ((option.state & QStyle::State_HasFocus) && FocusRing::fromKeyboard(option.widget))
        FocusRing::paint(p, focusRect(option.rect, index), kindOf(index) == Kind::category ? 10 : 6);
    p.restore();
}

void ResultsDelegate::paintMovingRows(QPainter& p, const QStyleOptionViewItem& option,
                                      const QModelIndex& category) const {
    const Metrics& m = metrics();
    const QRectF card = cardRect(option.rect, category);
    const double rowsTop = card.top() + m.header;
    QRectF shown = card.intersected(QRectF(option.rect));
    // The body starts under the header and is cut to this row, so the gap and inset are not drawn
    // over.
    shown.setTop(rowsTop);
    // Only the rows in view are drawn, however many the card holds.
    if (const auto* view = qobject_cast<const QAbstractScrollArea*>(option.widget))
        shown = shown.intersected(QRectF(view->viewport()->rect()));
    if (shown.isEmpty()) return;
    p.save();
    p.setClipRect(shown, Qt::IntersectClip);
    const int n = category.model()->rowCount(category);
    // Row i starts where the view would put it: the first right under the
    // header, each later one after the padding and i rows with their dividers.
    for (int i = std::max(0, int((shown.top() - rowsTop - 5) / (m.item + 1))); i < n; ++i) {
        const int top = int(rowsTop) + (i == 0 ? 0 : 5 + i * (m.item + 1));
        if (top >= shown.bottom()) break;
        const int height = (i == 0 ? 5 : 0) + m.item + (i == n - 1 ? 4 : 1);
        // Passes a row rect with the top and height the view would give, so paintItem's own
        // cardRect and contentRect land on this same card.
        paintItem(p, QRect(option.rect.left(), top, option.rect.width(), height), category.model()->index(i, 0, category));
    }
    p.restore();
}

// The current row's ring lies inside the card: around the header, or around
// the item's row.
QRectF ResultsDelegate::focusRect(const QRect& row, const QModelIndex& index) const {
    // Pulls the ring in by its gap, its width and a pixel, so it stays inside the card.
    const double inset = FocusRing::kGap + FocusRing::kWidth + 1;
    const QRectF piece = pieceRect(row, index);
    if (kindOf(index) == Kind::category) {
        const QRectF card = cardRect(row, index);
        return QRectF(card.left(), card.top(), card.width(), metrics().header).adjusted(inset, inset, -inset, -inset);
    }
    const QRectF content = contentRect(row, index);
    // The item's band without its padding or divider, full card width.
    return QRectF(piece.left(), content.top() - 7, piece.width(), metrics().item).adjusted(inset, 1, -inset, -1);
}

void ResultsDelegate::paintHeader(QPainter& p, const QRect& row, const QModelIndex& index) const {
    const Metrics& m = metrics();
    // Expects the model to be a ResultsModel; the checkbox shows the category's on and mixed
    // states.
    const auto* model = static_cast<const ResultsModel*>(index.model());
    QRectF c = contentRect(row, index);
    Painters::checkbox(p, checkboxRect(row, index), model->categoryOn(index.row()), model->categoryMixed(index.row()),
                       false, tint_);

    // Right: the expand button, then the size and count stack.
    double right = c.right();
    const QRectF button = expandButtonRect(row, index);
    if (!button.isEmpty()) {
        // Pointing right while closed, down while open, turning as it moves.
        const double open = rowsShown(index) ? 1 : (openFraction_ ? openFraction_(index) : 0);
        p.save();
        p.translate(button.center());
        // Turns from -90 degrees when closed to 0 when open, so half open gives -45.
        p.rotate(-90 + 90 * open);
        Painters::symbol(p, QRectF(-11, -11, 22, 22), "chevron.down", 10, Theme::secondary());
        p.restore();
        right = button.left() - 12;
    }
    const QString total = ResultsText::size(index.data(ResultsModel::BytesRole).toLongLong());
    const QString count = ResultsText::itemCount(index.data(ResultsModel::ItemCountRole).toInt());
    const double totalH = QFontMetricsF(m.total).height(), countH = QFontMetricsF(m.count).height();
    // Uses the wider of the two strings, so both right-align on one edge.
    const double stackW = std::max(QFontMetricsF(m.total).horizontalAdvance(total),
                                   QFontMetricsF(m.count).horizontalAdvance(count));
    const double stackTop = c.center().y() - (totalH + 2 + countH) / 2;
    // The total is tinted once at least one byte in the category is selected.
    const bool anySelected = index.data(ResultsModel::SelectedBytesRole).toLongLong() >= 1;
    p.setFont(m.total);
    p.setPen(anySelected ? tint_ : Theme::secondary());
    p.drawText(QRectF(right - stackW, stackTop, stackW, totalH), Qt::AlignRight | Qt::AlignVCenter, total);
    p.setFont(m.count);
    p.setPen(Theme::tertiary());
    p.drawText(QRectF(right - stackW, stackTop + totalH + 2, stackW, countH), Qt::AlignRight | Qt::AlignVCenter,
               count);
    // What remains of the width on the left goes to the title and detail.
    right -= stackW + 12 + 8 + 12;  // spacing, the spacer's least length, spacing

    // Left: title and detail, after the checkbox.
    const double left = c.left() + Painters::kCheckboxSide + 12;
    const double titleH = QFontMetricsF(m.title).height(), detailH = QFontMetricsF(m.categoryDetail).height();
    const double textTop = c.center().y() - (titleH + 2 + detailH) / 2;
    // Clamped so a narrow row elides to nothing instead of getting a negative width.
    const double width = std::max(0.0, right - left);
    Painters::elidedText(p, QRectF(left, textTop, width, titleH), index.data(Qt::DisplayRole).toString(), m.title,
                         Theme::primary(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight);
    Painters::elidedText(p, QRectF(left, textTop + titleH + 2, width, detailH),
                         index.data(ResultsModel::DetailRole).toString(), m.categoryDetail, Theme::secondary(),
                         Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight);
}

void ResultsDelegate::paintItem(QPainter& p, const QRect& row, const QModelIndex& index) const {
    const Metrics& m = metrics();
    const auto* model = static_cast<const ResultsModel*>(index.model());
    const ScanItem* shown = model->item(index);
    // An index the model has no item for paints nothing, not even dividers.
    if (!shown) return;
    const ScanItem& item = *shown;
    const QRectF card = cardRect(row, index);
    QRectF c = contentRect(row, index);
    const int n = model->rowCount(index.parent());

    if (index.row() == 0) {
        // The first item draws the full-width divider under the header at its row's top.
        p.fillRect(QRectF(card.left(), row.top(), card.width(), 1), separator(0.5));
    }
    if (index.row() < n - 1) {
        // Between items, a divider starting 42 px in fills the 1 px below the bottom padding. The
        // last item has none.
        p.fillRect(QRectF(card.left() + 42, c.bottom() + 7, card.width() - 42, 1), separator(0.35));
    }

    // Protected items get a disabled checkbox.
    const bool disabled = item.safety == Safety::protected_;
    Painters::checkbox(p, checkboxRect(row, index), model->isSelected(index), false, disabled, tint_);

    double x = c.left() + Painters::kCheckboxSide + 12;
    Painters::symbol(p, QRectF(x, c.top(), 16, c.height()), ResultsText::kindSymbol(item), 11,
                     Theme::secondary());
    x += 16 + 12;

    double right = c.right();
    const QString size = ResultsText::size(item.size);
    // At least 62 px wide, so short sizes line up across rows.
    const double sizeW = std::max(62.0, QFontMetricsF(m.size).horizontalAdvance(size));
    p.setFont(m.size);
    p.setPen(Theme::secondary());
    p.drawText(QRectF(right - sizeW, c.top(), sizeW, c.height()), Qt::AlignRight | Qt::AlignVCenter, size);
    right -= sizeW + 12;
    // Safe items get no pill; review items get an amber one and protected items an accent one.
    if (item.safety != Safety::safe) {
        const bool review = item.safety == Safety::review;
        const QString word = review ? QStringLiteral("Review") : QStringLiteral("Protected");
        const QSizeF pill = Painters::pillSize(word, false);
        Painters::pill(p, QRectF(right - pill.width(), c.center().y() - pill.height() / 2, pill.width(), pill.height()),
                       word, Theme::color(review ? Theme::amber : Theme::accent), false, false);
        right -= pill.width() + 12;
    }
    right -= 8 + 12;  // the spacer's least length and the spacing before it

    const double nameH = QFontMetricsF(m.name).height(), detailH = QFontMetricsF(m.itemDetail).height();
    const double top = c.center().y() - (nameH + 1 + detailH) / 2;
    const double width = std::max(0.0, right - x);
    // Names and details are elided in the middle, keeping both ends visible.
    Painters::elidedText(p, QRectF(x, top, width, nameH), index.data(Qt::DisplayRole).toString(), m.name,
                         Theme::primary(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    Painters::elidedText(p, QRectF(x, top + nameH + 1, width, detailH), index.data(ResultsModel::DetailRole).toString(),
                         m.itemDetail, Theme::tertiary(), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
}

bool ResultsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // Only a left-button release acts, so presses and drags fall through to the view.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPointF at = mouse->position();
    // The checkbox's hit area is 3 px larger on each side. The event is used up even if the model
    // is not a ResultsModel.
    if (checkboxRect(option.rect, index).adjusted(-3, -3, 3, 3).contains(at)) {
        if (auto* results = qobject_cast<ResultsModel*>(model)) results->activateCheckbox(index);
        return true;
    }
    // The button rect is empty on items and one-item cards, so only an expandable header emits;
    // the receiver does the opening.
    if (expandButtonRect(option.rect, index).contains(at)) {
        Q_EMIT expandButtonClicked(index);
        return true;
    }
    return false;
}

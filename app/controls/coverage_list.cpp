/*
 * Builds a card with a clickable header, which counts checked and unreadable places, and a list of
 * rows that opens and closes beneath it. CoverageText turns entries into the shown strings, and
 * the spoken names reuse those strings with the middle dots turned into commas. Header and Rows
 * hold a reference to the list and read its entries and openFraction on each paint, so setEntries
 * only stores the entries, renames and requests layout. A spring motion drives showOpening, which
 * caps the rows' height while moving and shows or hides them once settled.
 */
#include "app/controls/coverage_list.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/controls/accessibility.h"
#include "app/controls/fonts.h"
#include "app/controls/painters.h"
#include "app/controls/theme.h"

namespace CoverageText {

QString checked(const std::vector<CoverageEntry>& entries) {
    qsizetype done = 0;
    for (const CoverageEntry& e : entries)
        if (e.status == CoverageEntry::Status::checked) ++done;
    // The plural "s" is dropped only for exactly one entry. Two checked of three reads "Checked 2
    // of 3 locations", and an empty list reads "Checked 0 of 0 locations".
    return QStringLiteral("Checked %1 of %2 location%3")
        .arg(done)
        .arg(qsizetype(entries.size()))
        .arg(entries.size() == 1 ? QString() : QStringLiteral("s"));
}

QString unreadable(const std::vector<CoverageEntry>& entries) {
    qsizetype n = 0;
    for (const CoverageEntry& e : entries)
        if (e.status == CoverageEntry::Status::unreadable) ++n;
    // Returns empty when nothing is unreadable, which is how the painted and spoken headers leave
    // this part out.
    if (n == 0) return {};
    return QStringLiteral("\u00B7 %1 unreadable").arg(n);
}

QString status(const CoverageEntry& entry) {
    switch (entry.status) {
        case CoverageEntry::Status::checked: return QStringLiteral("checked \u00B7 %1").arg(entry.itemCount);
        case CoverageEntry::Status::missing: return QStringLiteral("not present");
        case CoverageEntry::Status::unreadable: return QStringLiteral("cannot read");
        case CoverageEntry::Status::ignored: return QStringLiteral("ignored");
        case CoverageEntry::Status::linked: return QStringLiteral("a link, not followed");
    }
    // Reached only by a value outside the listed enumerators.
    return {};
}

}  // namespace CoverageText

namespace {

// What a reader hears of the places, painted one line each: every place and
// its status, in order.
// (The middle dots the eye reads as separators are read as commas.)
QString placesSpoken(const std::vector<CoverageEntry>& entries) {
    QStringList lines;
    for (const CoverageEntry& e : entries)
        lines << QString::fromStdString(e.label) + QStringLiteral(", ") +
                     CoverageText::status(e).replace(QStringLiteral(" \u00B7 "), QStringLiteral(", "));
    // A checked "Docs" with 5 items reads "Docs, checked, 5", and lines are joined with ". ".
    return lines.join(QStringLiteral(". "));
}

// The header as read: its counts, the unreadable ones too.
QString headerSpoken(const std::vector<CoverageEntry>& entries) {
    QString unreadable = CoverageText::unreadable(entries);
    // The dot and its trailing space become a comma, so "Checked 2 of 3 locations" and "· 1
    // unreadable" read as "Checked 2 of 3 locations, 1 unreadable".
    return CoverageText::checked(entries) +
           (unreadable.isEmpty() ? QString() : unreadable.replace(QStringLiteral("\u00B7 "), QStringLiteral(", ")));
}

Symbol statusSymbol(CoverageEntry::Status s) {
    switch (s) {
        case CoverageEntry::Status::checked: return "checkmark.circle.fill";
        case CoverageEntry::Status::missing: return "minus.circle";
        case CoverageEntry::Status::unreadable: return "exclamationmark.triangle.fill";
        case CoverageEntry::Status::ignored: return "eye.slash";
        case CoverageEntry::Status::linked: return "link";
    }
    // Values outside the enum fall back to the symbol used for missing.
    return "minus.circle";
}

QColor statusColor(CoverageEntry::Status s) {
    switch (s) {
        case CoverageEntry::Status::checked: return Theme::color(Theme::green);
        case CoverageEntry::Status::unreadable: return Theme::color(Theme::amber);
        // Only checked and unreadable get a colour of their own; the other statuses share the
        // secondary colour.
        default: return Theme::secondary();
    }
}

// The header: the checklist symbol, the counts, and the chevron at the end.
class Header : public QAbstractButton {
public:
    explicit Header(const CoverageList& list) : list_(list) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        // The height is one line of the 11.5 font, rounded up. The width of 200 is only a
        // preference, which the Expanding policy may exceed.
        return {200, int(std::ceil(QFontMetricsF(Fonts::text(11.5)).height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        double x = 0;
        Painters::symbol(p, QRectF(x, 0, 14, r.height()), "checklist", 11, Theme::secondary());
        x += 14 + 8;
        const QString checked = CoverageText::checked(list_.entries());
        QFont font = Fonts::text(11.5);
        p.setFont(font);
        p.setPen(Theme::secondary());
        p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, checked);
        // The unreadable part starts 8 after the measured width of the counts, which themselves
        // follow the 14-wide symbol and an 8 gap.
        x += QFontMetricsF(font).horizontalAdvance(checked) + 8;
        const QString unreadable = CoverageText::unreadable(list_.entries());
        if (!unreadable.isEmpty()) {
            p.setFont(Fonts::text(11.5, QFont::Medium));
            p.setPen(Theme::color(Theme::amber));
            p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, unreadable);
        }
        // Pointing right while closed, down while open, turning as it moves.
        p.translate(r.right() - 7, r.center().y());
        // An openFraction of 0 gives -90 degrees, 1 gives 0, and 0.5 gives -45.
        p.rotate(-90 + 90 * list_.openFraction());
        Painters::symbol(p, QRectF(-7, -7, 14, 14), "chevron.down", 9, Theme::tertiary());
    }

private:
    const CoverageList& list_;
};

// The places, one line each: status symbol, label, status text. The gap
// under the header is the rows' own, so that it opens and closes with them.
class Rows : public QWidget {
public:
    static constexpr int kGap = 8;
    explicit Rows(const CoverageList& list) : list_(list) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    static double rowHeight() { return std::ceil(QFontMetricsF(Fonts::text(10.5)).height()); }
    QSize sizeHint() const override {
        const size_t n = list_.entries().size();
        // An empty list keeps the gap plus 2. Otherwise the height is 2, plus n rows, plus 3
        // between each pair. If a row were 14 high, 3 rows would give 8 + 2 + 42 + 6 = 58.
        return {200, kGap + (n == 0 ? 2 : int(2 + n * rowHeight() + (n - 1) * 3))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double h = rowHeight();
        const QFont label = Fonts::text(10.5), status = Fonts::text(10);
        // Rows start 2 below the gap, matching sizeHint, and advance by the row height plus 3.
        double y = kGap + 2;
        for (const CoverageEntry& e : list_.entries()) {
            const QString statusText = CoverageText::status(e);
            const double statusW = QFontMetricsF(status).horizontalAdvance(statusText);
            Painters::symbol(p, QRectF(0, y, 12, h), statusSymbol(e.status), 9, statusColor(e.status));
            p.setFont(status);
            p.setPen(Theme::tertiary());
            p.drawText(QRectF(width() - statusW, y, statusW, h), Qt::AlignRight | Qt::AlignVCenter, statusText);
            // The label starts after the 12-wide symbol and an 8 gap, and gets the width left
            // after the status text and a further 6. It is clamped at zero so that a narrow widget
            // gets an empty rect rather than a negative one.
            Painters::elidedText(p, QRectF(12 + 8, y, std::max(0.0, width() - statusW - 6 - 8 - 20), h),
                                 QString::fromStdString(e.label), label, Theme::primary(),
                                 Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideRight);
            y += h + 3;
        }
    }

private:
    const CoverageList& list_;
};

}  // namespace

CoverageList::CoverageList(std::vector<CoverageEntry> entries, bool expanded, QWidget* parent)
    : CardBackground(12, 16, parent),
      entries_(std::move(entries)),
      expanded_(expanded),
      motion_(this, Motion::DisclosureSpring::curve(), expanded ? 1 : 0, [this](double open) { showOpening(open); }) {
    setObjectName(QStringLiteral("CoverageList"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(0);
    header_ = new Header(*this);
    header_->setObjectName(QStringLiteral("coverageHeader"));
    rows_ = new Rows(*this);
    stack->addWidget(header_);
    stack->addWidget(rows_);
    rows_->setObjectName(QStringLiteral("coverageRows"));
    // When the motion comes to rest, showOpening runs once more with the final value. This takes
    // the not-moving branch, lifting the height cap and showing or hiding the rows outright.
    motion_.setSettled([this] { showOpening(motion_.value()); });
    // Applies the initial state now, so a list built closed starts with its rows hidden.
    showOpening(motion_.value());
    Accessibility::setRole(rows_, QAccessible::StaticText);
    rows_->setAccessibleName(placesSpoken(entries_));
    header_->setAccessibleName(headerSpoken(entries_));
    // A header click toggles the list with animation.
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_, true); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CoverageList::setEntries(std::vector<CoverageEntry> entries) {
    entries_ = std::move(entries);
    header_->setAccessibleName(headerSpoken(entries_));
    rows_->setAccessibleName(placesSpoken(entries_));
    // The row count sets the rows' size hint, so the layout must ask for it again. Header and rows
    // pick up the new entries when they next paint.
    rows_->updateGeometry();
    update();
}

void CoverageList::setExpanded(bool expanded, bool animated) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (animated)
        motion_.moveTo(expanded ? 1 : 0);
    else
        motion_.jumpTo(expanded ? 1 : 0);
}

// The rows shown as far as the list is open, revealed from the top; whole
// and still once open, gone once closed.
void CoverageList::showOpening(double open) {
    if (!motion_.isMoving()) {
        rows_->setMaximumHeight(QWIDGETSIZE_MAX);
        // At rest the rows show only when fully open; at 0 they are hidden and take no room.
        rows_->setVisible(open >= 1);
    } else {
        // While moving, the cap is the open fraction of the full hint: 0.25 of 58 is 14.5, rounded
        // to 15. The rows paint from the top, so the gap and the lower rows are cut off from the
        // bottom up.
        rows_->setMaximumHeight(std::max(0, int(std::lround(open * rows_->sizeHint().height()))));
        rows_->setVisible(true);
    }
    rows_->update();
    // The header repaints too, so its chevron turns with the motion.
    header_->update();
}

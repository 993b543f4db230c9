#include "app/shell/sidebar_view.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/controls/accessibility.h"
#include "app/controls/bind.h"
#include "app/controls/focus_ring.h"
#include "app/controls/fonts.h"
#include "app/controls/qstring.h"
#include "app/controls/symbol_tile.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/controls/thin_scroll_bar.h"
#include "app/shell/disk_header_row.h"
#include "app/shell/footer_status.h"
#include "app/shell/shell_accessibility.h"

namespace {

constexpr int kRowInset = 8;  // between a row's highlight and its content

}  // namespace

SidebarRow::SidebarRow(ModuleID module, QWidget* parent) : QAbstractButton(parent), module_(module) {
    setObjectName(QStringLiteral("SidebarRow"));
    setText(qs(Modules::title(module)));
    setAccessibleName(text());
    // A click on a row gives the focus to the list (its proxy), so the arrow
    // keys go on from the row clicked.
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowInset, 2, kRowInset, 2);
    row->setSpacing(10);
    row->addWidget(new SymbolTile(Symbols::named(Modules::icon(module)), Theme::color(Modules::tint(module)), 24));
    row->addStretch(1);
}

void SidebarRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
    Accessibility::selectionChanged(this, selected);
}

QSize SidebarRow::sizeHint() const {
    const double text = QFontMetricsF(Fonts::text(13)).height();
    return {200, int(std::ceil(std::max(24.0, text))) + 2 * 2 + 4};
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath highlight;
        highlight.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(highlight, Theme::color(Theme::accent, 0.18));
    }
    // The list's ring goes around its selected row, inside the row.
    if (selected_ && focusProxy() && FocusRing::fromKeyboard(focusProxy())) {
        const double inset = FocusRing::kGap + FocusRing::kWidth;
        FocusRing::paint(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6 - inset / 2);
    }
    const QFont font = Fonts::text(13);
    const double left = kRowInset + 24 + 10;
    QFontMetricsF m(font);
    p.setFont(font);
    p.setPen(Theme::primary());
    p.drawText(QRectF(left, 0, width() - left - kRowInset, height()), Qt::AlignLeft | Qt::AlignVCenter,
               m.elidedText(text(), Qt::ElideRight, width() - left - kRowInset));
}

SidebarView::SidebarView(AppState& state, SystemServices& services, QWidget* parent)
    : QWidget(parent), state_(state) {
    // Before the name: naming makes the interface, and it is the list's.
    ShellAccessibility::install();
    setObjectName(QStringLiteral("SidebarView"));
    setAccessibleName(QStringLiteral("Modules"));
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::drawsItsOwn(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(1);

    disk_ = new DiskHeaderRow(DiskHeader::volumeName(state_.volumeName()));
    rows->addWidget(disk_);
    for (SidebarGroup group : SidebarGroups::allCases()) {
        auto* title = new TextLabel(qs(SidebarGroups::rawValue(group)), Fonts::text(11, QFont::DemiBold),
                                    Theme::tertiary());
        title->setObjectName(QStringLiteral("sectionTitle"));
        title->setContentsMargins(kRowInset, 12, 0, 3);
        sections_.push_back(title);
        rows->addWidget(title);
        for (ModuleID module : Modules::inGroup(group)) {
            auto* row = new SidebarRow(module);
            row->setFocusProxy(this);
            connect(row, &QAbstractButton::clicked, this, [this, module] { state_.setModule(module); });
            rows_.push_back(row);
            rows->addWidget(row);
        }
    }
    rows->addStretch(1);

    scroll_ = new QScrollArea;
    scroll_->setWidget(list);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBar(new ThinScrollBar(Qt::Vertical, scroll_));
    scroll_->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    outer->addWidget(scroll_, 1);

    footer_ = new FooterStatus(services);
    outer->addWidget(footer_);
    // Made before they were parts of the list, their interfaces would not
    // say so.
    for (QWidget* part : parts()) Accessibility::forget(part);

    Bind::value(this, &state_, &AppState::moduleChanged, [this] { highlight(state_.module()); });
    Bind::value(this, &state_, &AppState::volumeChanged, [this] { disk_->display(state_.volume()); });
    // The footer follows the action of the module on screen, not the newest
    // one of any module, and a removal wherever it runs.
    Bind::value(this, &state_, &AppState::progressChanged, [this] { showFooter(); });
    connect(&state_, &AppState::moduleChanged, this, &SidebarView::showFooter);
}

void SidebarView::showFooter() {
    // The action of the module on screen; while it has none under way, a
    // removal running for another screen stays in sight from every screen.
    const ModuleID shown = state_.shownModule();
    const std::optional<ModuleID> removal = state_.removalModule();
    const bool other = removal && *removal != shown && !state_.progress(shown).isRunning;
    footer_->display(state_.progress(other ? *removal : shown), state_.hasFullDiskAccess());
}

std::vector<QWidget*> SidebarView::parts() const {
    std::vector<QWidget*> out;
    if (QLayout* list = scroll_->widget() ? scroll_->widget()->layout() : nullptr)
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* w = list->itemAt(i)->widget()) out.push_back(w);
    out.push_back(footer_);
    return out;
}

QStringList SidebarView::sectionTitles() const {
    QStringList out;
    for (TextLabel* t : sections_) out << t->text();
    return out;
}

void SidebarView::highlight(std::optional<ModuleID> module) {
    bool moved = false;
    for (SidebarRow* row : rows_) {
        const bool selected = module && row->module() == *module;
        moved = moved || (selected && !row->isSelected());
        row->setSelected(selected);
        if (row->isSelected()) scroll_->ensureWidgetVisible(row, 0, 0);
    }
    if (moved && hasFocus()) announceFocusedRow();
}

void SidebarView::announceFocusedRow() {
    for (SidebarRow* row : rows_)
        if (row->isSelected()) {
            QAccessibleEvent focused(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
        }
}

void SidebarView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // After the list's own focus is told (which comes once this returns),
    // the row the arrows move from.
    if (std::exchange(rowToTell_, true)) return;
    QMetaObject::invokeMethod(this, [this] {
        rowToTell_ = false;
        if (hasFocus()) announceFocusedRow();
    }, Qt::QueuedConnection);
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::sidebarBackground());
}

// The keys of any list: Up and Down move to the neighbouring module, Home and
// End to the first and the last, Page Up and Page Down a list's height of
// rows on (the farthest row whose whole lies within a view's height of the
// current one), stopping at either end.
void SidebarView::keyPressEvent(QKeyEvent* event) {
    const auto& all = Modules::allCases();
    const int last = int(all.size()) - 1;
    const std::optional<ModuleID> current = state_.module();
    const int at = current ? int(*current) : -1;
    int to;
    switch (event->key()) {
        case Qt::Key_Up: to = at - 1; break;
        case Qt::Key_Down: to = at + 1; break;
        case Qt::Key_Home: to = 0; break;
        case Qt::Key_End: to = last; break;
        case Qt::Key_PageUp: to = pageFrom(at, false); break;
        case Qt::Key_PageDown: to = pageFrom(at, true); break;
        default: QWidget::keyPressEvent(event); return;
    }
    state_.setModule(all[size_t(std::clamp(to, 0, last))]);
    FocusRing::keyboardMoved(this);
    event->accept();
}

int SidebarView::pageFrom(int at, bool down) const {
    if (at < 0) return 0;
    const int view = scroll_->viewport()->height();
    const QRect from = rows_[size_t(at)]->geometry();
    int to = at;
    if (down) {
        while (to + 1 < int(rows_.size()) && rows_[size_t(to + 1)]->geometry().bottom() <= from.top() + view) ++to;
        return std::max(to, at + 1);
    }
    while (to > 0 && rows_[size_t(to - 1)]->geometry().top() >= from.bottom() - view) --to;
    return std::min(to, at - 1);
}

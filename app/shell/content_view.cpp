#include "app/shell/content_view.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/controls/accessibility.h"
#include "app/controls/bind.h"
#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/controls/module_header.h"
#include "app/controls/theme.h"
#include "app/shell/banner_view.h"
#include "app/shell/cleanup_summary_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/result_announcer.h"
#include "app/shell/shell_accessibility.h"
#include "app/shell/sidebar_view.h"

namespace {

// What a sheet lies on: the window faintly dimmed, taking every click, with
// the sheet at the top centre. It goes when its sheet is deleted.
class SheetOverlay : public QWidget {
public:
    SheetOverlay(QWidget* parent, QWidget* sheet) : QWidget(parent), sheet_(sheet) {
        setObjectName(QStringLiteral("SheetOverlay"));
        sheet_->setParent(this);
        auto* shadow = new QGraphicsDropShadowEffect(sheet_);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.25f));
        shadow->setBlurRadius(30);
        shadow->setOffset(0, 6);
        sheet_->setGraphicsEffect(shadow);
        setAttribute(Qt::WA_NoMousePropagation);
        connect(sheet_, &QObject::destroyed, this, [this] {
            sheet_ = nullptr;
            hide();
            deleteLater();
        });
    }
    // The sheet, deleted with the overlay, must not call back into an
    // overlay that is no longer one.
    ~SheetOverlay() override {
        if (sheet_) disconnect(sheet_, nullptr, this, nullptr);
    }
    QWidget* sheet() const { return sheet_; }
    void place() {
        setGeometry(parentWidget()->rect());
        if (!sheet_) return;
        const QSize s = sheet_->sizeHint();
        // Never taller than the window leaves, with a margin below as above;
        // a sheet given less scrolls inside itself.
        sheet_->setGeometry((width() - s.width()) / 2, kTop, s.width(),
                            std::max(sheet_->minimumSizeHint().height(), std::min(s.height(), height() - 2 * kTop)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.12f));
    }
    void mousePressEvent(QMouseEvent*) override {}
    // Tab and Shift+Tab go round the sheet's own controls, never to the
    // window behind it.
    bool focusNextPrevChild(bool next) override {
        // A sheet on its way out (hidden, not yet gone) takes no focus: the
        // focus goes back where it was once the sheet has gone.
        if (sheet_ && sheet_->isVisible()) FocusOrder::move(FocusOrder::stops(sheet_), next);
        return true;
    }

private:
    static constexpr int kTop = 12;
    QWidget* sheet_;
};

}  // namespace

ContentView::ContentView(AppState& state, SystemServices& services, const ScreenCatalog* catalog,
                         const ScreenContext* context, QWidget* parent)
    : QWidget(parent), state_(state), banner_(state, *this, [this] { return bannerArea(); }) {
    ShellAccessibility::install();
    setObjectName(QStringLiteral("ContentView"));
    setAutoFillBackground(true);
    setPalette(Theme::palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new SidebarView(state, services);
    sidebar_->setMinimumWidth(kSidebarMinimum);
    sidebar_->setMaximumWidth(kSidebarMaximum);
    router_ = new DetailRouter(state, catalog, context);
    split_ = new QSplitter(Qt::Horizontal);
    split_->setChildrenCollapsible(false);
    split_->setHandleWidth(1);
    split_->addWidget(sidebar_);
    split_->addWidget(router_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({kSidebarIdeal, 1000});
    // The divider between the columns is a hairline.
    QSplitterHandle* divider = split_->handle(1);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, Theme::primary(0.1));
    divider->setPalette(line);
    divider->setAutoFillBackground(true);
    row->addWidget(split_);

    // Another screen has another header: a banner shown moves below it once
    // the screen is laid out.
    connect(router_, &DetailRouter::titleChanged, this, [this] {
        QMetaObject::invokeMethod(this, [this] { banner_.place(); }, Qt::QueuedConnection);
    });
    Bind::value(this, &state_, &AppState::bannerChanged, [this] { showBanner(); });
    Bind::value(this, &state_, &AppState::lastCleanupChanged, [this] { showSummary(); });
    // Whatever screen shows, each search's result is said as it is stored.
    new ResultAnnouncer(state_, this);
}

// A sheet still shown goes with the window, and gives no focus back.
ContentView::~ContentView() { QObject::disconnect(sheetEnded_); }

CleanupSummaryView* ContentView::summaryView() const {
    return sheetID_ ? qobject_cast<CleanupSummaryView*>(sheet()) : nullptr;
}

QWidget* ContentView::sheet() const {
    return sheet_ ? static_cast<SheetOverlay*>(sheet_.data())->sheet() : nullptr;
}

void ContentView::presentSheet(QWidget* sheet) {
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
    }
    sheetID_.reset();
    // When the sheet ends, the focus goes back where it was before it (a
    // window without a focused control would take Tab to wherever Qt's own
    // chain begins).
    QPointer<QWidget> before = QApplication::focusWidget();
    if (before && !isAncestorOf(before)) before = nullptr;
    const bool byKeyboard = FocusRing::fromKeyboard(before);
    // Gone by then (a removal's Stop), it hands the focus to what it stood
    // in for (the Remove pressed).
    const QString place = FocusOrder::placeToReturnTo(before);
    sheet_ = new SheetOverlay(this, sheet);
    // While it is up, what lies behind it is inert for assistive technology
    // as the overlay makes it for the mouse and the focus order for Tab.
    Accessibility::setModal(this, sheet_);
    // After the overlay's own handler, which lets go of the sheet first.
    QObject::disconnect(sheetEnded_);
    sheetEnded_ = connect(sheet, &QObject::destroyed, this, [this, before, place, byKeyboard] {
        if (!this->sheet()) Accessibility::setModal(this, nullptr);
        giveFocusBack(before, place, byKeyboard);
    });
    sheet_->show();
    placeOverlays();
    // The sheet is no stop of its own: its first control takes the focus.
    const std::vector<QWidget*> stops = FocusOrder::stops(sheet);
    (stops.empty() ? sheet : stops.front())->setFocus(Qt::OtherFocusReason);
    // A reader says that a sheet opened, by its name, before the control
    // that has the focus.
    QAccessibleEvent opened(sheet, QAccessible::DialogStart);
    QAccessible::updateAccessibility(&opened);
}

void ContentView::giveFocusBack(QWidget* before, const QString& place, bool byKeyboard) {
    if (sheet() || !window()->isVisible()) return;  // another sheet took its place, or the window went
    QWidget* to = FocusOrder::returnee(before, place, router_);
    FocusRing::give(to ? to : static_cast<QWidget*>(sidebar_), byKeyboard);
}

void ContentView::showBanner() {
    banner_.follow();
    if (sheet_) sheet_->raise();
}

void ContentView::showSummary() {
    const std::optional<CleanupSummary>& summary = state_.lastCleanup();
    if (sheet_ && summary && sheetID_ == summary->id) return;
    if (sheet_ && sheetID_) {
        sheet_->hide();
        sheet_->deleteLater();
        sheet_ = nullptr;
        sheetID_.reset();
        Accessibility::setModal(this, nullptr);
    }
    if (!summary) return;
    presentSheet(new CleanupSummaryView(*summary, [this] { state_.setLastCleanup(std::nullopt); }));
    sheetID_ = summary->id;
}

// Tab reads the window as a reader does: the banner while it shows, the
// screen from its header down, then the sidebar, and round again; while a
// sheet shows, the sheet's controls alone. Qt comes here too when the control
// with the focus is hidden or disabled under it (its screen trading its
// controls, a list made anew): the focus then goes to the screen's first
// control, never to a banner, which only Tab itself reaches.
bool ContentView::focusNextPrevChild(bool next) {
    if (QWidget* shown = sheet()) {
        if (shown->isVisible()) FocusOrder::move(FocusOrder::stops(shown), next);
        return true;
    }
    const QWidget* focus = QApplication::focusWidget();
    const bool handingOn = focus && (!focus->isVisible() || !focus->isEnabled());
    std::vector<QWidget*> stops;
    for (QWidget* part : {handingOn ? nullptr : static_cast<QWidget*>(bannerView()), static_cast<QWidget*>(router_),
                          static_cast<QWidget*>(sidebar_)}) {
        const std::vector<QWidget*> more = FocusOrder::stops(part);
        stops.insert(stops.end(), more.begin(), more.end());
    }
    return FocusOrder::move(stops, next);
}

QRect ContentView::bannerArea() const {
    QRect area(router_->mapTo(this, QPoint(0, 0)), router_->size());
    const QWidget* screen = router_->screen();
    const ModuleHeader* header = screen ? screen->findChild<ModuleHeader*>() : nullptr;
    if (header && header->isVisibleTo(this)) {
        const int below = header->mapTo(this, QPoint(0, header->height())).y();
        area.setTop(std::clamp(below, area.top(), area.bottom()));
    }
    return area;
}

void ContentView::placeOverlays() {
    banner_.place();
    if (sheet_) {
        static_cast<SheetOverlay*>(sheet_.data())->place();
        sheet_->raise();
    }
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

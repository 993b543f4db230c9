/*
 * Runs the uninstaller screen: a segmented control switches between the applications page and an
 * orphans pane, which is made on its first use. The applications page pairs a searchable list of
 * installed applications with a details column for the chosen one. The list's model holds a
 * filtered copy of the state's applications. A selection in the list goes to the state through
 * `select`, and `selectedAppChanged` comes back through `showSelection`; `syncing_` keeps the two
 * from echoing each other. The details are rebuilt whole when the choice changes, while the
 * leftovers refresh in place and rebuild their rows only when their paths change.
 */
#include "screens/uninstaller_view.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <utility>

#include "app/controls/app_icons.h"
#include "app/controls/bind.h"
#include "app/controls/busy_indicator.h"
#include "app/controls/buttons.h"
#include "app/controls/card_background.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/controls/fonts.h"
#include "app/controls/icon_button.h"
#include "app/controls/painters.h"
#include "app/controls/pill.h"
#include "app/controls/qstring.h"
#include "app/controls/results_model.h"
#include "app/controls/scroll_column.h"
#include "app/controls/segmented_control.h"
#include "app/controls/symbol_view.h"
#include "app/controls/system_services.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/controls/thin_scroll_bar.h"
#include "platform/decimal.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "screens/orphans_pane.h"
#include "screens/permission_hint.h"

namespace {

// What Reload, the listing under way and the list stand for.
const QString kAppsPlace = QStringLiteral("applications");


// The theme's rose at the given opacity. It tints the "Pick an app" state, the size pill, the
// leftover ticks and the Uninstall button, which is drawn at 0.8 for a protected application.
QColor rose(double opacity = 1.0) { return Theme::color(Theme::rose, opacity); }

// The search field's faint rounded backing.
class SearchBacking : public QWidget {
protected:
    // The corner radius of 7 matches the one `FocusRing::setShape` gives the search field, so the
    // ring follows this backing's outline.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(shape, Theme::primary(0.06));
    }
};

// With no application chosen, Down chooses the first one and Up the last,
// wherever the list's current row was left (the list alone would go on from
// there, or stay put at the top).
class ChooseFromNothing : public QObject {
public:
    // Parented to the list, so it is deleted with it; it watches the list's key presses as that
    // list's event filter.
    explicit ChooseFromNothing(QListView* list) : QObject(list), list_(list) { list->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool down = key->key() == Qt::Key_Down, up = key->key() == Qt::Key_Up;
        const int rows = list_->model()->rowCount();
        // Other keys, Down or Up with any modifier but the keypad's, an empty list, or a list that
        // already has a selection all go on to the list's own handling.
        if ((!down && !up) || (key->modifiers() & ~Qt::KeypadModifier) || rows == 0 ||
            list_->selectionModel()->hasSelection())
            return QObject::eventFilter(watched, event);
        // With 5 rows, Down chooses row 0 and Up chooses row 4.
        const QModelIndex index = list_->model()->index(down ? 0 : rows - 1, 0);
        // Making the row current and selected fires the selection handler in `connectState`, which
        // hands the application to the state.
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
        // Consumes the key, so the list does not also move on from its old current row.
        return true;
    }

private:
    QListView* list_;
};

// The application list. A row made current is heard as taking the focus only
// while the list holds it: the list's own event is sent for any row made
// current, so the hidden list choosing its row again when the applications
// are listed anew (an orphan scan lists them) would tell a reader the focus
// moved there while it stayed where the user left it.
//
// Reached by Tab, the list is heard taking the focus first and then the row
// it starts on, as the sidebar and the results are: the row made current on
// the way in would be told before the list's own focus, which a reader then
// takes for the last word, and a row already current would not be told.
class AppList : public QListView {
protected:
    // `takingFocus_` mutes `currentChanged` while the base class settles the current row during
    // focus-in.
    void focusInEvent(QFocusEvent* event) override {
        takingFocus_ = true;
        QListView::focusInEvent(event);
        takingFocus_ = false;
        // A tell already queued is not queued twice. The queued call runs after the list's own
        // focus event, so the row is told last.
        if (std::exchange(rowToTell_, true)) return;
        QMetaObject::invokeMethod(this, [this] {
            rowToTell_ = false;
            tellCurrent();
        }, Qt::QueuedConnection);
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        // Calls `QAbstractItemView`'s handler rather than `QListView`'s, so the list view's own
        // event for every row made current is not sent; `tellCurrent` sends it only while the list
        // has the focus.
        QAbstractItemView::currentChanged(current, previous);
        if (!takingFocus_) tellCurrent();
    }

    // Nor is the hidden list heard choosing its row again: the list view
    // says every change of its selection, shown or not, so the list says
    // them itself, while it shows.
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
        // Skips `QListView`'s handler for the same reason: its selection events would be sent even
        // while the list is hidden.
        QAbstractItemView::selectionChanged(selected, deselected);
        if (!isVisible()) return;
        for (const auto& [indexes, type] : {std::pair{selected.indexes(), QAccessible::SelectionAdd},
                                            std::pair{deselected.indexes(), QAccessible::SelectionRemove}}) {
            // Only the first index of each range is told. An empty range, such as the deselection
            // when nothing was chosen before, sends nothing.
            if (indexes.isEmpty() || !indexes.front().isValid()) continue;
            QAccessibleEvent event(this, type);
            event.setChild(indexes.front().row());
            QAccessible::updateAccessibility(&event);
        }
    }

private:
    void tellCurrent() {
        const QModelIndex current = currentIndex();
        // Silent without a current row, without the focus, or while hidden, so a list refilled off
        // screen says nothing.
        if (!current.isValid() || !hasFocus() || !isVisible()) return;
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }

    // True only while the base `focusInEvent` runs.
    bool takingFocus_ = false;
    // True from the moment a row tell is queued until it runs.
    bool rowToTell_ = false;
};

// One application of the list: its icon, its name over its size, and an
// amber lock for a protected application. The chosen row is the accent, its
// text white. The icon comes from the icons already read: a row drawn before
// its icon is read shows none, and is drawn again once it is.
class AppRowDelegate : public QStyledItemDelegate {
public:
    // The icons are held by reference and read on each paint, never copied.
    AppRowDelegate(AppIcons& icons, QObject* parent) : QStyledItemDelegate(parent), icons_(icons) {}

    // The fixed row height that `sizeHint` returns for every row; the list relies on it because it
    // uses uniform item sizes.
    static constexpr int kHeight = 34;
    static constexpr double kIconSide = 22, kIconSpacing = 9;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, kHeight}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The row sits 8 in from the item's sides and 1 in from its top and bottom.
        const QRectF row = QRectF(option.rect).adjusted(8, 1, -8, -1);
        const bool chosen = option.state & QStyle::State_Selected;
        // The keyboard's row carries the ring at its edge, and its highlight
        // moves inside the ring.
        const bool ring = (option.state & QStyle::State_HasFocus) && FocusRing::fromKeyboard(option.widget);
        // With the keyboard ring shown, the highlight shrinks by the ring's gap and width, and its
        // radius shrinks by half that inset. For example, an inset of 4 turns a radius of 6 into
        // 4.
        const double inset = ring ? FocusRing::kGap + FocusRing::kWidth : 0;
        const QRectF highlight = row.adjusted(inset, inset, -inset, -inset);
        if (chosen) {
            QPainterPath shape;
            shape.addRoundedRect(highlight, 6 - inset / 2, 6 - inset / 2);
            p->fillPath(shape, Theme::color(Theme::accent));
        }
        if (ring) FocusRing::paint(*p, highlight, 6 - inset / 2);
        // Content sits a further 8 in, so it starts 16 from the item's left edge.
        QRectF inner = row.adjusted(8, 1, -8, -1);
        // The bundle's path as the engine gave it, byte for byte.
        const auto& apps = static_cast<const AppListModel*>(index.model())->apps();
        // Guards against a row past the model's list; a row with no icon read yet is drawn empty
        // and repainted on `AppIcons::loaded`.
        if (size_t(index.row()) < apps.size())
            icons_.paint(*p, QRectF(inner.left(), inner.center().y() - kIconSide / 2, kIconSide, kIconSide),
                         apps[size_t(index.row())].url);
        // The texts start after the 22-wide icon and a spacing of 9, that is 31 past the content's
        // left edge.
        inner.setLeft(inner.left() + kIconSide + kIconSpacing);
        const bool isProtected = index.data(AppListModel::ProtectedRole).toBool();
        // A protected row reserves 14 at the right for the lock, and the texts stop a further 9
        // short of it.
        const double lockWidth = isProtected ? 14 : 0;
        const QFont nameFont = Fonts::text(12.5), sizeFont = Fonts::text(10);
        const double nameHeight = QFontMetricsF(nameFont).height(), sizeHeight = QFontMetricsF(sizeFont).height();
        // Centres the name line, a 1-pixel gap and the size line vertically. For example, a
        // content height of 30 with lines of 16 and 13 leaves (30 − 30) / 2 = 0 above.
        const double top = inner.top() + (inner.height() - nameHeight - 1 - sizeHeight) / 2;
        const QRectF texts(inner.left(), top, inner.width() - lockWidth - 9, nameHeight);
        Painters::elidedText(*p, texts, index.data(Qt::DisplayRole).toString(), nameFont,
                             chosen ? QColor(Qt::white) : Theme::primary(), Qt::AlignLeft | Qt::AlignVCenter,
                             Qt::ElideRight);
        // The size line starts one name height plus 1 lower and is given the size font's own
        // height.
        Painters::elidedText(*p, texts.translated(0, nameHeight + 1).adjusted(0, 0, 0, sizeHeight - nameHeight),
                             ResultsText::size(index.data(AppListModel::SizeRole).toLongLong()), sizeFont,
                             chosen ? QColor(255, 255, 255, 200) : Theme::tertiary(), Qt::AlignLeft | Qt::AlignVCenter,
                             Qt::ElideRight);
        if (isProtected)
            Painters::symbol(*p, QRectF(inner.right() - lockWidth, inner.top(), lockWidth, inner.height()), "lock.fill",
                             9, chosen ? QColor(Qt::white) : Theme::color(Theme::amber));
        // Restores the painter, which is shared with the rows drawn after this one.
        p->restore();
    }

private:
    AppIcons& icons_;
};

// Linear search that returns the first application with that id, or null when none has it.
const InstalledApp* appWithID(const std::vector<InstalledApp>& apps, const std::string& id) {
    for (const auto& app : apps)
        if (app.id == id) return &app;
    return nullptr;
}

}  // namespace

// ---- The list's model ---------------------------------------------------------

AppListModel::AppListModel(QObject* parent) : QAbstractListModel(parent) {}

// A model reset drops the list's current row and its selection; `showSelection` restores them
// afterwards.
void AppListModel::setApps(std::vector<InstalledApp> apps) {
    beginResetModel();
    apps_ = std::move(apps);
    endResetModel();
}

// The row of the first application with that id in the filtered list, or -1 when the filter hides
// it or it is gone.
int AppListModel::row(const std::string& id) const {
    for (size_t i = 0; i < apps_.size(); ++i)
        if (apps_[i].id == id) return int(i);
    return -1;
}

// A flat list: any valid parent has no children.
int AppListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(apps_.size()); }

QVariant AppListModel::data(const QModelIndex& index, int role) const {
    // Any role asked of a row outside the list yields an empty value.
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= apps_.size()) return {};
    const InstalledApp& app = apps_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return qs(app.name);
        // Given as `qlonglong` so the delegate reads it back with `toLongLong`.
        case SizeRole: return qlonglong(app.size);
        case ProtectedRole: return app.isProtected;
        // Returned as text; the selection handler turns it back into the engine's string to look
        // the application up.
        case IDRole: return qs(app.id);
        default: return {};
    }
}

// ---- The screen ---------------------------------------------------------------

std::vector<InstalledApp> UninstallerView::filtered(const std::vector<InstalledApp>& apps, const std::string& query) {
    // An empty query keeps every application, in order.
    if (query.empty()) return apps;
    // Both sides are lowered, so the match ignores case and may hit the name or the bundle
    // identifier. For example, "edit" matches "Photo Editor" and also "com.example.editor".
    const std::string needle = Unicode::lower(query);
    std::vector<InstalledApp> out;
    for (const auto& app : apps)
        if (Unicode::contains(Unicode::lower(app.name), needle) || Unicode::contains(Unicode::lower(app.bundleID), needle))
            out.push_back(app);
    return out;
}

// Counts every leftover but sums only the ticked sizes. For example, three leftovers with the
// ticked ones at 1000 and 500 bytes give "3 found · " plus `ResultsText::size(1500)` plus "
// selected".
QString UninstallerView::leftoverSummary(const std::vector<Uninstaller::Leftover>& leftovers) {
    int64_t selected = 0;
    for (const auto& l : leftovers)
        if (l.isSelected) selected += l.size;
    return qs(Decimal::text(leftovers.size())) + QStringLiteral(" found \u00B7 ") + ResultsText::size(selected) +
           QStringLiteral(" selected");
}

UninstallerView::UninstallerView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), state_(context.state), services_(context.services) {
    setObjectName(QStringLiteral("UninstallerView"));
    setWindowTitle(QStringLiteral("Uninstaller"));
    setMinimumSize(780, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Segment 0 is the applications page and segment 1 the orphans pane; the control starts on 0.
    modes_ = new SegmentedControl({QStringLiteral("Applications"), QStringLiteral("Orphaned Files")}, 0);
    column->addWidget(Controls::inset(modes_, 22, 16, 22, 8));
    auto* modeHost = new QWidget;
    modePages_ = new QStackedLayout(modeHost);
    column->addWidget(modeHost, 1);

    // The applications view: the list column, a divider, the details.
    appsPage_ = new QWidget;
    auto* apps = new QHBoxLayout(appsPage_);
    apps->setContentsMargins(0, 0, 0, 0);
    apps->setSpacing(0);
    modePages_->addWidget(appsPage_);
    apps->addWidget(makeListColumn());
    // A 1-pixel line between the list column and the details, painted through its palette's Window
    // colour.
    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, Theme::primary(0.1));
    divider->setPalette(line);
    apps->addWidget(divider);
    apps->addWidget(makeDetailsColumn(), 1);

    // Comes last because it connects to `modes_`, `search_` and the list's selection model, and
    // the list only has that model once `setModel` has run in `makeListColumn`.
    connectState();
}

QWidget* UninstallerView::makeListColumn() {
    auto* host = new QWidget;
    // The list column keeps a fixed width of 300; the details take the rest.
    host->setFixedWidth(300);
    auto* listColumn = new QVBoxLayout(host);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(Controls::inset(makeSearchField(), 10, 10, 10, 10));

    auto* listHost = new QWidget;
    auto* listGrid = new QGridLayout(listHost);
    listGrid->setContentsMargins(0, 0, 0, 0);
    model_ = new AppListModel(this);
    list_ = new AppList;
    list_->setObjectName(QStringLiteral("appList"));
    list_->setAccessibleName(QStringLiteral("Installed applications"));
    list_->setModel(model_);
    AppIcons& icons = AppIcons::of(state_);
    list_->setItemDelegate(new AppRowDelegate(icons, list_));
    // Any icon read repaints the rows, so a row drawn before its icon was ready gets it then.
    connect(&icons, &AppIcons::loaded, list_->viewport(), [this] { list_->viewport()->update(); });
    // Single selection matches the selection handler, which treats exactly one selected row as a
    // choice.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBar(new ThinScrollBar(Qt::Vertical, list_));
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // Lives as the list's child; see its class for the Up and Down keys.
    new ChooseFromNothing(list_);
    FocusRing::drawsItsOwn(list_);
    FocusRing::watchKeys(list_);
    // The list, the loading overlay and the empty overlay share grid cell (0, 0), so whichever
    // overlay `chooseOverlay` shows lies over the list.
    listGrid->addWidget(list_, 0, 0);

    // Over the list while there is nothing to list: the listing under way, or
    // nothing found.
    loadingOverlay_ = new QWidget;
    auto* loading = new QVBoxLayout(loadingOverlay_);
    loading->setSpacing(10);
    loading->addStretch(1);
    auto* listing = new BusyIndicator(BusyIndicator::Size::small);
    listing->holdsFocusAs(QStringLiteral("Reading your Applications"));
    FocusOrder::setPlace(listing, kAppsPlace);
    loading->addWidget(listing, 0, Qt::AlignHCenter);
    loadingMessage_ = new TextLabel({}, Fonts::text(11), Theme::secondary());
    loadingMessage_->setObjectName(QStringLiteral("loadingMessage"));
    loading->addWidget(loadingMessage_, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    listGrid->addWidget(loadingOverlay_, 0, 0);
    auto* empty = new EmptyStateView(
        "shippingbox", QStringLiteral("No applications found"),
        QStringLiteral("Nothing turned up in /Applications or ~/Applications."), Theme::color(Theme::accent),
        EmptyStateView::Action{QStringLiteral("Reload"), [this] { state_.reloadApps(); }});
    // Guarded because the empty state may give no action button.
    if (PrimaryButton* reload = empty->actionButton()) FocusOrder::setPlace(reload, kAppsPlace);
    emptyOverlay_ = empty;
    FocusOrder::setPlace(list_, kAppsPlace);
    listGrid->addWidget(emptyOverlay_, 0, 0);
    listColumn->addWidget(listHost, 1);
    return host;
}

QWidget* UninstallerView::makeSearchField() {
    auto* backing = new SearchBacking;
    auto* searchRow = new QHBoxLayout(backing);
    searchRow->setContentsMargins(9, 7, 9, 7);
    searchRow->setSpacing(6);
    searchRow->addWidget(new SymbolView("magnifyingglass", 11, Theme::secondary()), 0, Qt::AlignVCenter);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("search"));
    search_->setAccessibleName(QStringLiteral("Search apps"));
    search_->setPlaceholderText(QStringLiteral("Search apps"));
    // Frameless with a clear base, so only the painted backing shows behind the text.
    search_->setFrame(false);
    search_->setFont(Fonts::text(12));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette clearBase = search_->palette();
    clearBase.setColor(QPalette::Base, Qt::transparent);
    search_->setPalette(clearBase);
    searchRow->addWidget(search_, 1);
    // The field's ring goes around its rounded backing.
    FocusRing::setShape(search_, [this, backing] {
        // The ring's rectangle is the backing's, mapped into the field's coordinates, with the
        // backing's radius of 7.
        return FocusRing::Shape{QRectF(search_->mapFrom(backing, QPoint(0, 0)), QSizeF(backing->size())), 7};
    });
    auto* clear = new IconButton("xmark.circle.fill", 11, 22, Theme::secondary(), QStringLiteral("Clear search"));
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear_ = clear;
    // Clearing the text fires `textChanged`, which refilters the list and hides this button again.
    connect(clear, &QAbstractButton::clicked, this, [this] { search_->clear(); });
    searchRow->addWidget(clear_, 0, Qt::AlignVCenter);
    return backing;
}

QWidget* UninstallerView::makeDetailsColumn() {
    auto* host = new QWidget;
    host->setMinimumWidth(460);
    detailsColumn_ = new QVBoxLayout(host);
    detailsColumn_->setContentsMargins(0, 0, 0, 0);
    detailsColumn_->setSpacing(0);
    // Stays in the column for good; `rebuildDetails` hides it and adds the details after it.
    pickApp_ = new EmptyStateView(
        "shippingbox.fill", QStringLiteral("Pick an app"),
        QStringLiteral("Choose an application to see its size and everything it left behind in your Library folders."),
        rose(), std::nullopt);
    detailsColumn_->addWidget(pickApp_, 1);
    return host;
}

void UninstallerView::connectState() {
    connect(modes_, &SegmentedControl::selectedChanged, this, [this](int mode) { setMode(mode); });
    connect(search_, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    // Selection changes made by the model reset or by `showSelection` run with `syncing_` set and
    // are ignored here, so they never send a choice back to the state.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) return;
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        // The choice is looked up in the whole list, not only the rows shown.
        const InstalledApp* app =
            rows.size() == 1 ? appWithID(state_.apps(), rows.front().data(AppListModel::IDRole).toString().toStdString())
                             : nullptr;
        // Anything but exactly one selected row, such as a cleared selection, clears the state's
        // choice.
        state_.select(app ? std::optional<InstalledApp>(*app) : std::nullopt);
    });

    Bind::value(this, &state_, &AppState::appsChanged, [this] { applyFilter(); });
    Bind::value(this, &state_, &AppState::loadingAppsChanged, [this] { chooseOverlay(); });
    Bind::value(this, &state_, &AppState::progressChanged, [this] {
        // The progress message and the leftovers both follow the state's progress, so each
        // progress change refreshes them.
        loadingMessage_->setText(qs(state_.progress(ModuleID::uninstaller).message));
        refreshLeftovers();
    });
    Bind::value(this, &state_, &AppState::selectedAppChanged, [this] {
        // `uninstalling_` lasts only while the same application stays chosen. Once the choice
        // moves, Uninstall can be pressed again.
        if (!state_.selectedApp() || state_.selectedApp()->id != uninstalling_) uninstalling_.clear();
        showSelection();
        rebuildDetails();
    });
    // Leftover changes update the section in place, without rebuilding the details.
    connect(&state_, &AppState::leftoversChanged, this, [this] { refreshLeftovers(); });
}

int UninstallerView::mode() const { return modes_->selected(); }

// Also moves the control, so a caller can switch modes. Any mode but 0 shows the orphans pane,
// which is made once and then kept.
void UninstallerView::setMode(int mode) {
    modes_->setSelected(mode);
    if (mode == 0) {
        modePages_->setCurrentWidget(appsPage_);
        return;
    }
    if (!orphans_) {
        orphans_ = new OrphansPane(context_);
        modePages_->addWidget(orphans_);
    }
    modePages_->setCurrentWidget(orphans_);
}

QString UninstallerView::query() const { return search_->text(); }

void UninstallerView::setQuery(const QString& query) { search_->setText(query); }

// A spontaneous show comes from the window system, for example on restoring the window; only a
// show made by the program asks the state to list the applications.
void UninstallerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Lists the applications unless they are listed already or being listed.
    if (!event->spontaneous()) state_.loadApps();
}

// The model reset runs under `syncing_` so that it cannot clear the state's choice;
// `showSelection` then selects that choice again if it is still in the filtered list.
void UninstallerView::applyFilter() {
    clear_->setVisible(!search_->text().isEmpty());
    syncing_ = true;
    model_->setApps(filtered(state_.apps(), search_->text().toStdString()));
    syncing_ = false;
    showSelection();
    chooseOverlay();
}

// A choice hidden by the filter only clears the list's selection. The state keeps the choice,
// because `syncing_` stops the handler from clearing it.
void UninstallerView::showSelection() {
    syncing_ = true;
    const auto& chosen = state_.selectedApp();
    const int row = chosen ? model_->row(chosen->id) : -1;
    if (row >= 0) {
        const QModelIndex index = model_->index(row);
        list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        list_->scrollTo(index);
    } else {
        list_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void UninstallerView::chooseOverlay() {
    // Reload, the listing under way and the list it fills stand for one
    // thing: the focus goes from each to the next, not to the screen's top.
    FocusOrder::KeepIn keep(this);
    // Decided on the whole application list, not on the filtered one, so a search that matches
    // nothing shows neither overlay.
    const bool noApps = state_.apps().empty();
    // An empty list under an overlay is no stop of Tab.
    list_->setFocusPolicy(noApps ? Qt::NoFocus : Qt::StrongFocus);
    // With no applications, the loading overlay shows while they are being listed and the empty
    // overlay shows otherwise. With any application, both are hidden.
    loadingOverlay_->setVisible(noApps && state_.isLoadingApps());
    emptyOverlay_->setVisible(noApps && !state_.isLoadingApps());
}

QString UninstallerView::listOverlay() const {
    // `isVisibleTo` answers for this screen even while the screen itself is hidden.
    if (loadingOverlay_->isVisibleTo(this)) return QStringLiteral("loading");
    if (emptyOverlay_->isVisibleTo(this)) return QStringLiteral("empty");
    return {};
}

QString UninstallerView::detailsContent() const {
    return detailsContent_ ? QStringLiteral("details") : QStringLiteral("pick");
}

// The old details are taken out and hidden now but deleted later. Every pointer into them is
// reset, so `refreshLeftovers` and `leftoversContent` see no section while no application is
// chosen.
void UninstallerView::rebuildDetails() {
    if (detailsContent_) {
        detailsColumn_->removeWidget(detailsContent_);
        detailsContent_->hide();
        detailsContent_->deleteLater();
        detailsContent_ = nullptr;
    }
    leftoverCount_ = nullptr;
    searching_ = noLeftovers_ = leftoverCard_ = nullptr;
    leftoverBoxes_.clear();
    leftoverSection_ = nullptr;
    shownLeftovers_.clear();
    uninstall_ = nullptr;

    const auto& chosen = state_.selectedApp();
    pickApp_->setVisible(!chosen);
    if (!chosen) return;
    // A copy, so the widgets built below do not depend on the state's optional staying put.
    const InstalledApp app = *chosen;

    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(16);
    stack->addWidget(makeAppCard(app));
    // A protected application gets an amber warning before its leftovers.
    if (app.isProtected) {
        stack->addWidget(new PermissionHint(
            qs(app.name) + QStringLiteral(" looks like a VPN, password manager, input method or cloud client. Removing "
                                          "its support files would break it \u2014 review carefully."),
            QStringLiteral("Open Settings"), nullptr, Theme::color(Theme::amber), "lock.shield.fill", services_));
    }
    stack->addWidget(makeLeftoverSection(app));
    stack->addLayout(makeBottomBar(app));
    stack->addStretch(1);

    detailsContent_ = Controls::scrollColumn(content);
    detailsContent_->setObjectName(QStringLiteral("details"));
    detailsColumn_->addWidget(detailsContent_, 1);
    detailsContent_->show();
    // Fills the new section's count, content and rows. `shownLeftovers_` was emptied above, so any
    // leftovers already found get their rows.
    refreshLeftovers();
}

QWidget* UninstallerView::makeAppCard(const InstalledApp& app) {
    // The icon; name, identifier, version and size; a reveal button.
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    auto* icon = new AppIconView(AppIcons::of(state_), app.url, 54);
    icon->setObjectName(QStringLiteral("appIcon"));
    headerRow->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* name = new TextLabel(qs(app.name), Fonts::text(19, QFont::DemiBold), Theme::primary());
    name->setObjectName(QStringLiteral("appName"));
    texts->addWidget(name);
    auto* bundleID = new TextLabel(qs(app.bundleID), Fonts::text(11), Theme::tertiary());
    bundleID->setObjectName(QStringLiteral("bundleID"));
    bundleID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(bundleID);
    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    auto* version = new Pill(QStringLiteral("v") + qs(app.version), Theme::color(Theme::accent), false, false);
    version->setObjectName(QStringLiteral("version"));
    pills->addWidget(version);
    auto* size = new Pill(ResultsText::size(app.size), rose(), true, false);
    size->setObjectName(QStringLiteral("size"));
    pills->addWidget(size);
    pills->addStretch(1);
    texts->addLayout(pills);
    headerRow->addLayout(texts, 1);
    auto* reveal = new IconButton("folder", 14, 28, Theme::secondary(), QStringLiteral("Reveal in Finder"));
    reveal->setObjectName(QStringLiteral("revealFolder"));
    // Its tooltip is the bottom bar's button's title; what a reader hears
    // tells the two apart by what this one stands beside.
    reveal->setAccessibleName(QStringLiteral("Reveal ") + qs(app.name) + QStringLiteral(" in Finder"));
    // The path is captured by value, so the button reveals this application even after the state's
    // choice has moved on.
    connect(reveal, &QAbstractButton::clicked, this, [this, url = app.url] { services_.reveal(url); });
    headerRow->addWidget(reveal, 0, Qt::AlignVCenter);
    return Controls::card(header, 18, 16);
}

QWidget* UninstallerView::makeLeftoverSection(const InstalledApp& app) {
    // A heading with the counts, then one of three contents: the search under
    // way, nothing found (or why nothing but the bundle goes: a link in the
    // application's place, a borrowed identifier; or why nothing could be
    // judged: a place of applications that did not answer), or the list
    // (made by rebuildLeftoverRows).
    auto* section = new QWidget;
    // Sets the section's pointers that `refreshLeftovers` fills; the leftover card is added later,
    // below the "no leftovers" text.
    leftoverSection_ = new QVBoxLayout(section);
    leftoverSection_->setContentsMargins(0, 0, 0, 0);
    leftoverSection_->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new TextLabel(QStringLiteral("Application leftovers"), Fonts::text(13, QFont::DemiBold),
                                     Theme::primary()));
    heading->addStretch(1);
    leftoverCount_ = new TextLabel({}, Fonts::text(11), Theme::secondary());
    leftoverCount_->setObjectName(QStringLiteral("leftoverCount"));
    heading->addWidget(leftoverCount_);
    leftoverSection_->addLayout(heading);

    searching_ = new QWidget;
    auto* searchingRow = new QHBoxLayout(searching_);
    searchingRow->setContentsMargins(0, 12, 0, 12);
    searchingRow->setSpacing(8);
    searchingRow->addWidget(new BusyIndicator(BusyIndicator::Size::small));
    searchingRow->addWidget(
        new TextLabel(QStringLiteral("Searching your Library folders\u2026"), Fonts::text(11.5), Theme::secondary()));
    searchingRow->addStretch(1);
    leftoverSection_->addWidget(searching_);
    // A first text; `refreshLeftovers` sets it again as the state's reasons change.
    auto* none = noLeftoversText_ = new TextLabel(ResultsText::noLeftovers(app.whyAlone, state_.leftoversUnknown()), Fonts::text(11.5),
                                                  Theme::secondary());
    none->setObjectName(QStringLiteral("noLeftovers"));
    none->setWordWrap(true);
    noLeftovers_ = Controls::inset(none, 0, 8, 0, 8);
    leftoverSection_->addWidget(noLeftovers_);
    return section;
}

QHBoxLayout* UninstallerView::makeBottomBar(const InstalledApp& app) {
    // The bundle always goes, so Uninstall needs no ticked leftover.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(10);
    bar->addStretch(1);
    bar->addWidget(
        new SecondaryButton(QStringLiteral("Reveal in Finder"), "folder", [this, url = app.url] { services_.reveal(url); }));
    // A protected application's button is drawn at 0.8 of the rose.
    uninstall_ = new PrimaryButton(QStringLiteral("Uninstall"), "trash.fill", rose(app.isProtected ? 0.8 : 1.0), true,
                                   [this] {
                                       const auto& chosen = state_.selectedApp();
                                       // A second press for the application already being
                                       // uninstalled does nothing.
                                       if (!chosen || chosen->id == uninstalling_) return;
                                       uninstalling_ = chosen->id;
                                       state_.uninstallSelected();
                                   });
    uninstall_->setObjectName(QStringLiteral("uninstall"));
    bar->addWidget(uninstall_);
    return bar;
}

void UninstallerView::refreshLeftovers() {
    // Without a chosen application there is no section to refresh.
    if (!leftoverSection_) return;
    const auto& leftovers = state_.leftovers();
    leftoverCount_->setVisible(!leftovers.empty());
    leftoverCount_->setText(leftoverSummary(leftovers));
    // No leftovers while a search runs shows the searching row. No leftovers after it ends shows
    // the "no leftovers" text. Any leftovers hide both, and the count shows.
    const bool searching = leftovers.empty() && state_.searchingLeftovers();
    searching_->setVisible(searching);
    noLeftovers_->setVisible(leftovers.empty() && !searching);
    if (const auto& app = state_.selectedApp())
        noLeftoversText_->setText(ResultsText::noLeftovers(app->whyAlone, state_.leftoversUnknown()));

    std::vector<std::filesystem::path> urls;
    for (const auto& l : leftovers) urls.push_back(l.url);
    // Rows are rebuilt only when the paths, in order, differ from those shown; a change of tick
    // alone keeps the rows, and only the boxes read their state again.
    if (urls != shownLeftovers_) rebuildLeftoverRows();
    for (Checkbox* box : leftoverBoxes()) box->refresh();
}

void UninstallerView::rebuildLeftoverRows() {
    if (leftoverCard_) {
        leftoverSection_->removeWidget(leftoverCard_);
        leftoverCard_->hide();
        leftoverCard_->deleteLater();
        leftoverCard_ = nullptr;
    }
    leftoverBoxes_.clear();
    const auto& leftovers = state_.leftovers();
    // The shown paths are recorded even when there are none, so the next comparison in
    // `refreshLeftovers` matches.
    shownLeftovers_.clear();
    for (const auto& l : leftovers) shownLeftovers_.push_back(l.url);
    if (leftovers.empty()) return;

    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < leftovers.size(); ++i) {
        const Uninstaller::Leftover& leftover = leftovers[i];
        const std::filesystem::path url = leftover.url;
        const QString size = ResultsText::size(leftover.size);
        const QString fileName = qs(url.filename().string());
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 7, 14, 7);
        line->setSpacing(12);
        // The row's own tick is read back from the state by path; a tick
        // writes the first leftover with that path.
        auto* box = new Checkbox(
            {[this, url] {
                 // A path no longer among the leftovers reads as unticked.
                 for (const auto& l : state_.leftovers())
                     if (l.url == url) return l.isSelected;
                 return false;
             },
             [this, url](bool on) {
                 const auto& all = state_.leftovers();
                 // The index is looked up again on every tick, because the state sets a leftover
                 // by position and positions can change between rebuilds.
                 for (size_t k = 0; k < all.size(); ++k)
                     if (all[k].url == url) {
                         state_.setLeftoverSelected(k, on);
                         return;
                     }
             }},
            rose(), false, false, fileName + QStringLiteral(", ") + size);
        box->setObjectName(QStringLiteral("leftoverBox"));
        leftoverBoxes_.push_back(box);
        line->addWidget(box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new TextLabel(fileName, Fonts::text(12), Theme::primary());
        name->setElide(Qt::ElideMiddle);
        texts->addWidget(name);
        // The leftover's origin, then its path with the home folder shortened to "~".
        auto* where = new TextLabel(qs(leftover.origin + " \u00B7 " + Locations::abbreviateTilde(url.string())),
                                    Fonts::text(10), Theme::tertiary());
        where->setObjectName(QStringLiteral("leftoverPlace"));
        where->setElide(Qt::ElideMiddle);
        texts->addWidget(where);
        // Why a leftover that is only partly the application's waits for the
        // user's tick.
        if (!leftover.reason.empty()) {
            auto* reason = new TextLabel(qs(leftover.reason), Fonts::text(10), Theme::color(Theme::amber));
            reason->setObjectName(QStringLiteral("leftoverReason"));
            reason->setElide(Qt::ElideRight);
            texts->addWidget(reason);
        }
        line->addLayout(texts, 1);
        auto* bytes = new TextLabel(size, Fonts::text(11.5), Theme::secondary());
        line->addWidget(bytes);
        column->addWidget(row);
        // A divider goes between rows but not after the last, so 3 rows get 2 dividers.
        if (i + 1 < leftovers.size()) column->addWidget(new Divider(1.0, 40));
    }
    // The card is added after the searching row and the "no leftovers" text, at the section's end.
    leftoverCard_ = Controls::card(rows, 0, 16);
    leftoverCard_->setObjectName(QStringLiteral("leftoverCard"));
    leftoverSection_->addWidget(leftoverCard_);
    leftoverCard_->show();
}

QString UninstallerView::leftoversContent() const {
    // Each pointer is checked first because they are null while no application is chosen. With
    // neither content showing and no card built, the answer is empty.
    if (searching_ && searching_->isVisibleTo(detailsContent_)) return QStringLiteral("searching");
    if (noLeftovers_ && noLeftovers_->isVisibleTo(detailsContent_)) return QStringLiteral("none");
    return leftoverCard_ ? QStringLiteral("list") : QString();
}



/*
 * Builds the list's tree view around one results model and one painted delegate, relays the
 * model's tick requests as the list's own signals carrying its module, and, once bound, takes its
 * reports from AppState. Every open or close goes through setCategoryExpanded: without animation
 * it flips the view's expansion at once; animated, a tween per category row drives openFraction,
 * which the delegate reads to size the header row, and the view takes the rows as its own only
 * after an opening spring settles. Expansion outlives a model reset by category id, held in
 * expandedIDs_ between the two reset signals.
 */
#include "app/controls/results_list.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <utility>

#include "app/controls/focus_ring.h"
#include "app/controls/motion.h"
#include "app/controls/results_accessible.h"
#include "app/controls/results_delegate.h"
#include "app/controls/results_model.h"
#include "app/controls/theme.h"
#include "app/controls/thin_scroll_bar.h"
#include "app/state/app_state.h"

ResultsList::ResultsList(ModuleID module, QWidget* parent)
    : QTreeView(parent), module_(module), model_(new ResultsModel(this)) {
    setObjectName(QStringLiteral("ResultsList"));
    setAccessibleName(QString::fromStdString(std::string(Modules::title(module))) + QStringLiteral(" results"));
    // The delegate reaches the list's expansion and motion only through these two callbacks, which
    // capture this; the delegate is parented to the list.
    delegate_ = new ResultsDelegate(
        Theme::color(Modules::tint(module)), [this](const QModelIndex& index) { return isExpanded(index); },
        [this](const QModelIndex& index) { return openFraction(index); }, this);
    setModel(model_);
    setItemDelegate(delegate_);
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new ThinScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(false);
    setAllColumnsShowFocus(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setPalette(Theme::palette());
    // The ring goes around the current row, drawn by the delegate; any key
    // pressed in the list counts as moving through it by keyboard.
    FocusRing::drawsItsOwn(this);
    FocusRing::watchKeys(this);

    // The model knows nothing of modules, so each relay adds module_ to what it sends on.
    connect(model_, &ResultsModel::toggleRequested, this,
            [this](const Uuid& id, int category, int item) { Q_EMIT toggleRequested(module_, id, category, item); });
    connect(model_, &ResultsModel::selectionRequested, this,
            [this](bool selected, const std::string& id) { Q_EMIT selectionRequested(module_, selected, id); });
    connect(delegate_, &ResultsDelegate::expandButtonClicked, this,
            [this](const QModelIndex& category) {
                // isCategoryExpanded counts a moving card by where it is heading, so a second
                // click while it still moves turns it back.
                setCategoryExpanded(category.row(), !isCategoryExpanded(category.row()), true);
            });

    // Expansion belongs to the card's category id, so a new report of the
    // same categories keeps what the user opened. A card on the move ends
    // where it was going first.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (auto& [category, tween] : motions_) tween->finish();
        expandedIDs_.clear();
        for (int c = 0; c < model_->rowCount(); ++c)
            if (const ScanCategory* category = model_->category(model_->index(c, 0)); category && isExpanded(model_->index(c, 0)))
                expandedIDs_.insert(category->id);
        // Tweens are keyed by category row, which may name another category after the reset, so
        // they are dropped along with their callbacks.
        motions_.clear();
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Reopens without animation and through the usual checks, so a category that now has a
        // single item stays closed.
        for (int c = 0; c < model_->rowCount(); ++c)
            if (const ScanCategory* category = model_->category(model_->index(c, 0));
                category && expandedIDs_.count(category->id))
                setCategoryExpanded(c, true);
        // Emptied so the next reset records only what is open at that time.
        expandedIDs_.clear();
    });
    // Moves and changes are told from the start, whoever asks about the list
    // later.
    ResultsAccessible::attach(this);
}

ResultsList::~ResultsList() = default;

void ResultsList::setReport(const ScanReport& report) { model_->setReport(report); }

void ResultsList::bind(AppState& state) {
    connect(this, &ResultsList::toggleRequested, &state,
            [&state](ModuleID module, const Uuid&, int category, int item) {
                // The item is found by its position; the Uuid is not passed to the state.
                state.toggle(module, size_t(category), size_t(item));
            });
    connect(this, &ResultsList::selectionRequested, &state,
            [&state](ModuleID module, bool selected, const std::string& categoryID) {
                state.setSelection(selected, categoryID, module);
            });
    // The state's own report, shared, never copied.
    model_->setReport(state.sharedReport(module_));
    // Reports of other modules are ignored.
    connect(&state, &AppState::reportChanged, this, [this, &state](ModuleID changed) {
        if (changed == module_) model_->setReport(state.sharedReport(module_));
    });
    connect(&state, &AppState::selectionChanged, this, [this, &state](ModuleID changed, int category, int item) {
        if (changed != module_) return;
        const ScanReport& report = state.report(module_);
        // A valid item position updates just that tick and its category's counts; anything else,
        // such as a category-wide change sent as -1, reloads the shared report, which setReport
        // compares with what is shown and refreshes only the changed rows.
        if (category >= 0 && item >= 0 && size_t(category) < report.categories.size() &&
            size_t(item) < report.categories[size_t(category)].items.size())
            model_->setItemSelected(category, item, report.categories[size_t(category)].items[size_t(item)].isSelected);
        else
            model_->setReport(state.sharedReport(module_));
    });
}

// Null for a card that has not been animated since the last reset.
Motion::Tween* ResultsList::motion(int category) const {
    auto it = motions_.find(category);
    return it == motions_.end() ? nullptr : it->second.get();
}

bool ResultsList::isCardMoving(int category) const {
    const Motion::Tween* tween = motion(category);
    return tween && tween->isMoving();
}

bool ResultsList::isCategoryExpanded(int category) const {
    // While moving, the target decides: a card closing from open already reads as closed, and one
    // opening from closed as open.
    if (const Motion::Tween* tween = motion(category); tween && tween->isMoving()) return tween->target() >= 1;
    return isExpanded(model_->index(category, 0));
}

double ResultsList::openFraction(int category) const { return openFraction(model_->index(category, 0)); }

// The view holds a card's rows only while it is open and still: a card on
// the move is drawn open as far as its spring says, from its header row.
double ResultsList::openFraction(const QModelIndex& category) const {
    // Items and invalid indexes are never drawn open.
    if (!category.isValid() || category.parent().isValid()) return 0;
    if (isExpanded(category)) return 1;
    const Motion::Tween* tween = motion(category.row());
    // The tween's value can pass a little beyond 0 or 1 while the spring overshoots.
    return tween && tween->isMoving() ? tween->value() : 0;
}

void ResultsList::setCategoryExpanded(int category, bool expanded, bool animated) {
    const QModelIndex index = model_->index(category, 0);
    // Opening a card that cannot open, or asking for the state it already has or is heading to,
    // does nothing; closing is never refused that way.
    if (!index.isValid() || (expanded && !ResultsDelegate::canExpand(index)) || isCategoryExpanded(category) == expanded)
        return;
    // A hidden list or disabled motion skips the spring; an existing tween is still jumped to the
    // end so a later animation starts from where the card is.
    if (!animated || !Motion::enabled() || !isVisible()) {
        if (Motion::Tween* tween = motion(category)) tween->jumpTo(expanded ? 1 : 0);
        setExpanded(index, expanded);
        cardMoved(category);
        Q_EMIT categoryExpansionChanged(category);
        return;
    }
    Motion::Tween* tween = motion(category);
    if (!tween) {
        // Starts at 0; every step of the spring measures the header row again so its height
        // follows the value.
        auto made = std::make_unique<Motion::Tween>(this, Motion::DisclosureSpring::curve(), 0,
                                                    [this, category](double) { cardMoved(category); });
        tween = made.get();
        motions_.emplace(category, std::move(made));
        // Open once the spring has come to rest; the rows become the view's own.
        tween->setSettled([this, category] {
            const QModelIndex at = model_->index(category, 0);
            // Only an opening settle hands the rows to the view; a close already gave them back
            // when it began, so a spring resting at 0 only remeasures.
            if (motion(category)->target() >= 1 && at.isValid()) setExpanded(at, true);
            cardMoved(category);
        });
    }
    // A tween at rest may not match the view, whose expansion changes elsewhere too (reset,
    // immediate path), so it restarts from the view's state.
    if (!tween->isMoving()) tween->jumpTo(isExpanded(index) ? 1 : 0);
    // Closing gives the rows back to the header row at once, drawn as far
    // open as the card still is.
    if (!expanded && isExpanded(index)) setExpanded(index, false);
    tween->moveTo(expanded ? 1 : 0);
    Q_EMIT categoryExpansionChanged(category);
}

void ResultsList::cardMoved(int category) {
    const QModelIndex index = model_->index(category, 0);
    // Sent straight to the view's own dataChanged with SizeHintRole, so only this header row is
    // asked for its size again, without a signal from the model.
    if (index.isValid()) QTreeView::dataChanged(index, index, {Qt::SizeHintRole});
    viewport()->update();
    Q_EMIT contentHeightChanged();
}

int ResultsList::contentHeight() const {
    int h = 0;
    // Example: three categories yield three calls to cardHeight, whatever the number of item rows.
    for (int c = 0; c < model_->rowCount(); ++c) h += delegate_->cardHeight(model_->index(c, 0));
    return h;
}

void ResultsList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Calls the base view directly, skipping QTreeView's override of this method.
    QAbstractItemView::currentChanged(current, previous);
}

void ResultsList::focusInEvent(QFocusEvent* event) {
    // Reached by Tab with no row current yet: the first card's header is.
    takingFocus_ = true;
    if (!currentIndex().isValid() && model_->rowCount() > 0) setCurrentIndex(model_->index(0, 0));
    QTreeView::focusInEvent(event);
    takingFocus_ = false;
    // The list's own focus is told once this returns; the row the keyboard
    // is on after it.
    if (std::exchange(rowToTell_, true)) return;
    QMetaObject::invokeMethod(this, [this] {
        rowToTell_ = false;
        // If focus left before the queued call ran, nothing is announced.
        if (hasFocus()) ResultsAccessible::announceCurrent(this);
    }, Qt::QueuedConnection);
}

void ResultsList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
        case Qt::Key_Space:
            // Works on headers and items alike; the model itself ignores protected items.
            if (current.isValid()) model_->activateCheckbox(current);
            event->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Plus:
            // Only a header opens; on an item row the key is still accepted so the tree view does
            // not move the current row.
            if (current.isValid() && !current.parent().isValid()) setCategoryExpanded(current.row(), true, true);
            event->accept();
            return;
        case Qt::Key_Left:
        case Qt::Key_Minus:
            if (current.isValid()) {
                const QModelIndex category = current.parent().isValid() ? current.parent() : current;
                // From an item row the current row moves up to its header first, so collapsing
                // does not hide the current row.
                if (current.parent().isValid()) setCurrentIndex(category);
                setCategoryExpanded(category.row(), false, true);
            }
            event->accept();
            return;
        case Qt::Key_Asterisk:
            // Swallowed so QTreeView does not expand every child of the current row.
            event->accept();
            return;
        default:
            QTreeView::keyPressEvent(event);
    }
}

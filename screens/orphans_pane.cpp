/*
 * Shows orphaned files: a hint with a Scan Now button over a stack of three pages: scan progress,
 * a scrolling column of category cards, or an empty page. Each card holds a copy of its category;
 * its checkboxes read and change selection through the OrphanTicks helpers, which find the
 * category and item by id in the state's current list. Stale closures therefore reach the right
 * entry or do nothing. When the state's categories change, syncCards keeps each card whose id
 * survives, makes cards for new ids, drops the rest and puts them in the state's order;
 * chooseContent then picks the page. A card builds its file rows only when it is expanded, and
 * animates the opening with a spring.
 */
#include "screens/orphans_pane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/controls/bind.h"
#include "app/controls/buttons.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/fonts.h"
#include "app/controls/icon_button.h"
#include "app/controls/painters.h"
#include "app/controls/progress_column.h"
#include "app/controls/qstring.h"
#include "app/controls/results_model.h"
#include "app/controls/scroll_column.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "engine/byte_format.h"
#include "screens/permission_hint.h"

namespace OrphanTicks {

// A linear search by id. It returns null once the category is gone, for example after it was
// trashed, so callers must check.
const ScanCategory* find(const AppState& state, const std::string& categoryID) {
    for (const auto& c : state.orphanCategories())
        if (c.id == categoryID) return &c;
    return nullptr;
}

namespace {
// Returns the index because the state's selection setters take positions, not ids.
std::optional<size_t> position(const AppState& state, const std::string& categoryID) {
    const auto& list = state.orphanCategories();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].id == categoryID) return i;
    return std::nullopt;
}
}  // namespace

void setAll(AppState& state, const std::string& categoryID, bool selected) {
    // Does nothing if the category is no longer listed.
    if (auto c = position(state, categoryID)) state.setOrphanCategorySelected(*c, selected);
}

// Finds the item by id each time, so a row keeps acting on its own file even after others were
// removed and indexes shifted.
void flip(AppState& state, const std::string& categoryID, const Uuid& itemID) {
    auto c = position(state, categoryID);
    if (!c) return;
    const auto& items = state.orphanCategories()[*c].items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == itemID) {
            // The new value is the inverse of the state's current one, not whatever the checkbox
            // asked for, so both stay in step.
            state.setOrphanItemSelected(*c, i, !items[i].isSelected);
            return;
        }
}

}  // namespace OrphanTicks

namespace {

QColor rose() { return Theme::color(Theme::rose); }

// Sums every item, ticked or not; selectedSize gives the ticked part.
int64_t totalBytes(const ScanCategory& c) {
    int64_t total = 0;
    for (const auto& item : c.items) total += item.size;
    return total;
}

// What the show/hide button does now (the card it sits in carries the
// category's title).
QString disclosureName(bool expanded) { return expanded ? QStringLiteral("Hide files") : QStringLiteral("Show files"); }

// The empty page after a scan that judged every file.
QString noneTitle() { return QStringLiteral("No orphaned files found"); }
QString noneMessage() {
    return QStringLiteral("Every file in your Library folders names an application that is still installed.");
}

// Names the ticked bytes in compact form, e.g. "Trash " followed by ByteFormat's text for
// selectedSize.
QString trashTitle(const ScanCategory& c) {
    return QStringLiteral("Trash ") + qs(ByteFormat::compact(c.selectedSize()));
}

}  // namespace

// ---- Card ---------------------------------------------------------------------

OrphanCategoryCard::OrphanCategoryCard(AppState& state, const ScanCategory& category, QWidget* parent)
    : CardBackground(0, 16, parent),
      state_(state),
      category_(category),
      motion_(this, Motion::DisclosureSpring::curve(), 0, [this](double open) { showOpening(open); }) {
    setObjectName(QStringLiteral("OrphanCategoryCard"));
    setAccessibleName(qs(category_.title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    const std::string id = category_.id;
    // The getter reads the state by id rather than the card's copy, and is true only when every
    // item is ticked. An empty category reads as unticked.
    selectAll_ = new Checkbox(
        {[this, id] {
             const ScanCategory* c = OrphanTicks::find(state_, id);
             return c && !c->items.empty() && c->selectedCount() == int64_t(c->items.size());
         },
         [this, id](bool on) { OrphanTicks::setAll(state_, id, on); }},
        rose(), false, false, QStringLiteral("Select all in ") + qs(category_.title));
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    row->addWidget(selectAll_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TextLabel(qs(category_.title), Fonts::text(13, QFont::DemiBold), Theme::primary());
    detail_ = new TextLabel(qs(category_.detail), Fonts::text(11), Theme::secondary());
    // A long detail is cut at the right end so it never pushes the total and buttons off the card.
    detail_->setElide(Qt::ElideRight);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addSpacing(10);

    total_ = new TextLabel({}, Fonts::text(13, QFont::DemiBold), Theme::secondary());
    total_->setObjectName(QStringLiteral("total"));
    row->addWidget(total_);
    // The click passes the card's copy as last set by setCategory, not the state's entry.
    trash_ = new PrimaryButton(trashTitle(category_), "trash.fill", rose(), true,
                               [this] { state_.removeOrphanCategory(category_); });
    trash_->setObjectName(QStringLiteral("trash"));
    row->addWidget(trash_);
    // The show/hide button: a chevron pointing right while collapsed and down
    // while expanded, turning between the two.
    disclosure_ = new IconButton("chevron.down", 10, 22, Theme::secondary(), disclosureName(false));
    disclosure_->setObjectName(QStringLiteral("disclosure"));
    // Without this handler, settling would leave the last animated frame: rows kept when closed,
    // or a capped height when open.
    disclosure_->setExpanded(false);
    motion_.setSettled([this] { showOpening(motion_.value()); });
    // Open 0 turns the chevron to -90 degrees, pointing right, before the first frame.
    showOpening(0);
    connect(disclosure_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    row->addWidget(disclosure_);
    column->addWidget(header);
    // A fixed vertical policy makes the card as tall as its content, so the capped row height
    // during animation sets the card's height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fills the total, the trash button and the select-all state from the start.
    refresh();
}

void OrphanCategoryCard::setCategory(const ScanCategory& category) {
    category_ = category;
    title_->setText(qs(category_.title));
    detail_->setText(qs(category_.detail));
    std::vector<Uuid> ids;
    for (const auto& item : category_.items) ids.push_back(item.id);
    // Rows are rebuilt only when they exist and the items' ids differ in content or order;
    // otherwise refresh is enough, because the boxes read their state by id.
    if (rows_ && ids != rowIDs_) buildRows();
    refresh();
}

void OrphanCategoryCard::refresh() {
    // For example 5 of 5 ticked is all, with the box not mixed; 2 of 5 is mixed; 0 of 5 is
    // neither.
    const bool all = !category_.items.empty() && category_.selectedCount() == int64_t(category_.items.size());
    selectAll_->setMixed(category_.selectedCount() >= 1 && !all);
    selectAll_->refresh();
    total_->setText(ResultsText::size(totalBytes(category_)));
    // The total turns rose once any ticked bytes exist, while it still shows the size of all
    // files.
    total_->setColor(category_.selectedSize() >= 1 ? rose() : Theme::secondary());
    // The button follows the ticked count, so a ticked empty file still offers it.
    trash_->setVisible(category_.selectedCount() >= 1);
    trash_->setText(trashTitle(category_));
    // Every card has one: a reader hears which.
    trash_->setAccessibleName(trashTitle(category_) + QStringLiteral(" from ") + qs(category_.title));
    // The button's text width changes with the size, so its layout is asked to measure again.
    trash_->updateGeometry();
    for (Checkbox* box : itemBoxes()) box->refresh();
}

void OrphanCategoryCard::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    disclosure_->setName(disclosureName(expanded_));
    disclosure_->setExpanded(expanded_);
    // Rows are built before the motion starts so the first frame has something to reveal.
    if (expanded_ && !rows_) buildRows();
    motion_.moveTo(expanded_ ? 1 : 0);
}

// The chevron turned and the rows revealed from the top as far as the card
// is open. Rows are made only while they show, so a card of many files costs
// nothing until it is opened, and again once it has closed.
void OrphanCategoryCard::showOpening(double open) {
    // Open 0 gives -90 degrees (pointing right); open 1 gives 0 (pointing down).
    disclosure_->setRotation(-90 + 90 * open);
    if (!rows_) return;
    if (motion_.isMoving()) {
        // While moving, the rows show in proportion: open 0.5 with a 300-pixel size hint caps them
        // at 150.
        rows_->setMaximumHeight(std::max(0, int(std::lround(open * rows_->sizeHint().height()))));
    } else if (!expanded_) {
        // Once settled closed, the rows and their bookkeeping go together, so itemBoxes_ never
        // refers to deleted checkboxes.
        delete rows_;
        rows_ = nullptr;
        rowIDs_.clear();
        itemBoxes_.clear();
    } else {
        // Settled open lifts the cap so the rows take their natural height.
        rows_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void OrphanCategoryCard::buildRows() {
    // Any previous rows go first; the lists are cleared so they describe only the new rows.
    delete rows_;
    rows_ = new QWidget;
    rows_->setObjectName(QStringLiteral("rows"));
    rowIDs_.clear();
    itemBoxes_.clear();
    auto* column = new QVBoxLayout(rows_);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(0);
    column->addWidget(new Divider(0.4));
    column->addSpacing(4);
    const std::string categoryID = category_.id;
    for (const auto& item : category_.items) {
        rowIDs_.push_back(item.id);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 7, 16, 7);
        line->setSpacing(12);
        const Uuid itemID = item.id;
        const QString size = ResultsText::size(item.size);
        auto* box = new Checkbox(
            {[this, categoryID, itemID] {
                 if (const ScanCategory* c = OrphanTicks::find(state_, categoryID))
                     for (const auto& i : c->items)
                         if (i.id == itemID) return i.isSelected;
                 return false;
             },
             [this, categoryID, itemID](bool) { OrphanTicks::flip(state_, categoryID, itemID); }},
            rose(), false, false, qs(item.name) + QStringLiteral(", ") + size);
        box->setObjectName(QStringLiteral("itemBox"));
        itemBoxes_.push_back(box);
        line->addWidget(box);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* name = new TextLabel(qs(item.name), Fonts::text(12), Theme::primary());
        name->setElide(Qt::ElideMiddle);
        auto* detail = new TextLabel(qs(item.detail), Fonts::text(10), Theme::tertiary());
        detail->setElide(Qt::ElideRight);
        texts->addWidget(name);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        auto* bytes = new TextLabel(size, Fonts::text(11), Theme::secondary());
        bytes->setObjectName(QStringLiteral("itemSize"));
        line->addWidget(bytes);
        column->addWidget(row);
    }
    // The rows go below the header in the card's own column.
    static_cast<QVBoxLayout*>(layout())->addWidget(rows_);
    // A widget added to a card that is already visible would otherwise stay hidden.
    rows_->show();
}

// ---- Pane ---------------------------------------------------------------------

OrphansPane::OrphansPane(const ScreenContext& context, QWidget* parent) : QWidget(parent), state_(context.state) {
    setObjectName(QStringLiteral("OrphansPane"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* hint = new PermissionHint(
        QStringLiteral("Files naming an application that is no longer installed. Nothing is preselected \u2014 a "
                       "name match is a hint, not proof."),
        QStringLiteral("Scan Now"), [this] { state_.scanOrphans(); }, rose(), "questionmark.folder", context.services);
    auto* hintRow = new QVBoxLayout;
    hintRow->setContentsMargins(22, 0, 22, 10);
    hintRow->addWidget(hint);
    stack->addLayout(hintRow);

    auto* contentHost = new QWidget;
    // The pages go in as progress, cards, then empty; chooseContent picks between them by widget,
    // not index.
    content_ = new QStackedLayout(contentHost);
    stack->addWidget(contentHost, 1);

    progressPage_ = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressPage_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    auto* progress = new ProgressColumn;
    progressColumn->addWidget(progress);
    progressColumn->addStretch(1);
    content_->addWidget(progressPage_);

    auto* cardsHost = new QWidget;
    cardColumn_ = new QVBoxLayout(cardsHost);
    cardColumn_->setContentsMargins(22, 0, 22, 24);
    cardColumn_->setSpacing(10);
    // The stretch stays last; syncCards inserts each card in front of it.
    cardColumn_->addStretch(1);
    scroll_ = Controls::scrollColumn(cardsHost);
    content_->addWidget(scroll_);

    // One widget is held twice: as a page for the stack and as an EmptyStateView for setText.
    emptyPage_ = emptyState_ = new EmptyStateView(
        "sparkles", noneTitle(), noneMessage(), rose(),
        EmptyStateView::Action{QStringLiteral("Scan for Orphans"), [this] { state_.scanOrphans(); }});
    content_->addWidget(emptyPage_);

    Bind::value(this, &state_, &AppState::progressChanged,
                [this, progress] { progress->setMessage(qs(state_.progress(ModuleID::uninstaller).message)); });
    // Cards are brought in line first, then the page is chosen, so the card page is never shown
    // with old cards.
    Bind::value(this, &state_, &AppState::orphanCategoriesChanged, [this] {
        syncCards();
        chooseContent();
    });
    // A change in scanning alone only switches the page.
    connect(&state_, &AppState::scanningOrphansChanged, this, &OrphansPane::chooseContent);
}

void OrphansPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the pane comes into view with nothing to show, it looks again.
    if (event->spontaneous()) return;
    // A scan starts only when nothing is listed and none is under way, so coming back to a filled
    // pane keeps its results.
    if (state_.orphanCategories().empty() && !state_.scanningOrphans()) state_.scanOrphans();
}

// Reusing a card by id keeps its expansion and rows across updates; new categories get new cards,
// and cards left in cards_ after the loop are gone from the state.
void OrphansPane::syncCards() {
    const auto& categories = state_.orphanCategories();
    std::map<std::string, OrphanCategoryCard*> kept;
    for (const auto& category : categories) {
        auto found = cards_.find(category.id);
        OrphanCategoryCard* card = nullptr;
        if (found != cards_.end()) {
            card = found->second;
            cards_.erase(found);
            card->setCategory(category);
        } else {
            card = new OrphanCategoryCard(state_, category);
        }
        kept.emplace(category.id, card);
    }
    // Deleting a card also takes it out of the column's layout.
    for (auto& [id, card] : cards_) delete card;
    cards_ = std::move(kept);
    // The cards in the published order, the stretch last.
    int position = 0;
    // Cards are removed and reinserted by position: for categories B then A, B goes to 0 and A to
    // 1, while the stretch stays after them.
    for (const auto& category : categories) {
        OrphanCategoryCard* card = cards_.at(category.id);
        cardColumn_->removeWidget(card);
        cardColumn_->insertWidget(position++, card);
        // New cards are not shown until this call.
        card->show();
    }
}

void OrphansPane::chooseContent() {
    // Scanning comes first, then cards, and the empty page only when neither applies.
    if (state_.scanningOrphans()) {
        content_->setCurrentWidget(progressPage_);
    } else if (!state_.orphanCategories().empty()) {
        content_->setCurrentWidget(scroll_);
    } else {
        // A scan that could judge nothing found nothing only in name: the
        // page says why rather than that every file is accounted for.
        const auto& unknown = state_.orphansUnknown();
        // With nothing unknown the page reads as a clean result; otherwise it names what could not
        // be judged.
        if (unknown.empty())
            emptyState_->setText(noneTitle(), noneMessage());
        else
            emptyState_->setText(QStringLiteral("Orphaned files cannot be judged"),
                                 ResultsText::installedUnknown(unknown));
        content_->setCurrentWidget(emptyPage_);
    }
}

std::vector<OrphanCategoryCard*> OrphansPane::cards() const {
    std::vector<OrphanCategoryCard*> out;
    // The state's list is walked instead of the map, which is ordered by id, so cards come back in
    // published order.
    for (const auto& category : state_.orphanCategories()) {
        auto found = cards_.find(category.id);
        if (found != cards_.end()) out.push_back(found->second);
    }
    return out;
}

OrphanCategoryCard* OrphansPane::card(const std::string& categoryID) const {
    auto found = cards_.find(categoryID);
    // Null when no card exists for the id.
    return found == cards_.end() ? nullptr : found->second;
}

QString OrphansPane::content() const {
    // The page name follows the widget shown, with "empty" for anything other than progress or
    // cards.
    QWidget* shown = content_->currentWidget();
    if (shown == progressPage_) return QStringLiteral("progress");
    if (shown == scroll_) return QStringLiteral("cards");
    return QStringLiteral("empty");
}

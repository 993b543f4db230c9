/*
 * Serves a shared, read-only ScanReport as a two-level tree: top rows are the categories that have
 * items, their children are those items. The model keeps its own ticks (shown_) and per-category
 * counts (counts_), so a tick can change without copying the report, and rows_ lists, in ascending
 * order, the categories that have view rows. setReport either resets, when the category or item
 * counts or ids differ, or compares in place and emits dataChanged for just the changed rows.
 * Checkbox activation only emits toggleRequested or selectionRequested; the ticks change when they
 * come back through setItemSelected or setReport.
 */
#include "app/controls/results_model.h"

#include <QStringList>
#include <algorithm>
#include <utility>

#include "app/controls/checkbox.h"
#include "app/controls/qstring.h"
#include "engine/byte_format.h"

namespace {

// Item indexes carry their category's row + 1; category indexes carry 0.
constexpr quintptr kCategoryTag = 0;

}  // namespace

namespace ResultsText {

QString size(int64_t bytes) { return QString::fromStdString(ByteFormat::string(bytes)); }

QString itemCount(int count) {
    // Example: 1 gives "1 item", 0 gives "0 items".
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString installedUnknown(const std::vector<std::string>& lines) {
    QStringList shown;
    for (const std::string& line : lines)
        if (const QString text = qs(line).trimmed(); !text.isEmpty() && !shown.contains(text)) shown << text;
    return shown.join(QStringLiteral("; ")) + QStringLiteral(". Which applications are installed cannot be known until ") +
           (shown.size() == 1 ? QStringLiteral("it answers.") : QStringLiteral("they answer."));
}

QString noLeftovers(const std::string& whyAlone, const std::vector<std::string>& unknown) {
    // The explicit reason wins over the unknown list, which wins over the plain message.
    if (!whyAlone.empty()) return qs(whyAlone);
    if (!unknown.empty()) return QStringLiteral("Leftovers cannot be judged: ") + installedUnknown(unknown);
    return QStringLiteral("No support files found for this app.");
}

QString itemLabel(const ScanItem& item) {
    const std::string_view word = Safeties::title(item.safety);
    // The safety word is built from the string_view's data and length, so it needs no terminating
    // null.
    return qs(item.name) + QStringLiteral(", ") + QString::fromLatin1(word.data(), qsizetype(word.size())) +
           QStringLiteral(", ") + size(item.size);
}

QString categoryLabel(const ScanCategory& category) { return QStringLiteral("Select all in ") + qs(category.title); }

Symbol kindSymbol(const ScanItem& item) {
    // A detail ending in '/' means folder; otherwise a size of zero or less means doc, and then a
    // dot in the name decides. Example: "cache" of 4096 bytes is a folder, "log.txt" a doc.
    if (!item.detail.empty() && item.detail.back() == '/') return "folder";
    if (item.size <= 0) return "doc";
    return item.name.find('.') != std::string::npos ? Symbol("doc") : Symbol("folder");
}

}  // namespace ResultsText

ResultsModel::ResultsModel(QObject* parent)
    : QAbstractItemModel(parent), report_(std::make_shared<const ScanReport>()) {}

// Counts come from shown_, not from the report's own isSelected, and the loop stops at the shorter
// of the two lists; protected items count as selected when ticked but never as selectable.
ResultsModel::Counts ResultsModel::count(size_t category) const {
    Counts n;
    const std::vector<ScanItem>& items = report_->categories[category].items;
    const std::vector<bool>& ticks = shown_[category];
    for (size_t i = 0; i < items.size() && i < ticks.size(); ++i) {
        const ScanItem& item = items[i];
        n.totalBytes += item.size;
        const bool selectable = item.safety != Safety::protected_;
        if (selectable) ++n.selectable;
        if (ticks[i]) {
            ++n.selected;
            n.selectedBytes += item.size;
            if (selectable) ++n.selectedSelectable;
        }
    }
    return n;
}

bool ResultsModel::sameShape(const ScanReport& next) const {
    // Compared against shown_, which holds one tick per item of each category shown.
    if (next.categories.size() != shown_.size()) return false;
    const bool sameObject = &next == report_.get();
    for (size_t c = 0; c < shown_.size(); ++c) {
        const ScanCategory& theirs = next.categories[c];
        if (theirs.items.size() != shown_[c].size()) return false;
        // The same object again cannot differ from itself in ids, so only its sizes are checked.
        if (sameObject) continue;
        const ScanCategory& mine = report_->categories[c];
        if (mine.id != theirs.id) return false;
        for (size_t i = 0; i < mine.items.size(); ++i)
            if (!(mine.items[i].id == theirs.items[i].id)) return false;
    }
    return true;
}

// Copies the report into a new shared one owned by the model.
void ResultsModel::setReport(const ScanReport& report) { setReport(std::make_shared<const ScanReport>(report)); }

void ResultsModel::setReport(std::shared_ptr<const ScanReport> report) {
    // A null report is shown as an empty one.
    if (!report) report = std::make_shared<const ScanReport>();
    if (!sameShape(*report)) {
        beginResetModel();
        report_ = std::move(report);
        shown_.clear();
        counts_.clear();
        rows_.clear();
        shown_.reserve(report_->categories.size());
        counts_.reserve(report_->categories.size());
        for (const ScanCategory& c : report_->categories) {
            std::vector<bool> ticks(c.items.size());
            for (size_t i = 0; i < c.items.size(); ++i) ticks[i] = c.items[i].isSelected;
            shown_.push_back(std::move(ticks));
            counts_.push_back(count(shown_.size() - 1));
            // A category without items gets no view row, so rows_ stays sorted by category
            // position, as rowOf's binary search needs. Example: item counts {2, 0, 3} give rows_
            // {0, 2}; rowOf(2) is 1 and rowOf(1) is -1.
            if (!c.items.empty()) rows_.push_back(shown_.size() - 1);
        }
        endResetModel();
        return;
    }
    // Against what is shown: the ticks as last told, the rest as the report
    // shown held it (nothing else, when it is the same object again).
    const std::shared_ptr<const ScanReport> before = std::exchange(report_, std::move(report));
    const bool sameObject = before == report_;
    for (size_t c = 0; c < shown_.size(); ++c) {
        const ScanCategory& mine = before->categories[c];
        const ScanCategory& theirs = report_->categories[c];
        const bool textChanged = !sameObject && (mine.title != theirs.title || mine.detail != theirs.detail);
        int first = -1, last = -1;
        for (size_t i = 0; i < shown_[c].size(); ++i) {
            const ScanItem& b = theirs.items[i];
            // The new tick is compared with shown_ rather than with the previous report, because
            // setItemSelected may have moved shown_ on since that report came.
            bool changed = shown_[c][i] != b.isSelected;
            if (!sameObject) {
                const ScanItem& a = mine.items[i];
                changed = changed || a.size != b.size || a.safety != b.safety || a.name != b.name || a.detail != b.detail;
            }
            if (!changed) continue;
            shown_[c][i] = b.isSelected;
            if (first < 0) first = int(i);
            // first and last bound the changed items, so one dataChanged covers them and any
            // unchanged ones between. Example: items 1 and 4 changed give rows 1 through 4.
            last = int(i);
        }
        if (first < 0 && !textChanged) continue;
        counts_[c] = count(c);
        const int row = rowOf(c);
        // A category without a view row has nothing to refresh.
        if (row < 0) continue;
        const QModelIndex header = index(row, 0);
        if (first >= 0) Q_EMIT dataChanged(index(first, 0, header), index(last, 0, header));
        // The header is refreshed whenever anything in the category changed, since its check state
        // and counts come from its items.
        Q_EMIT dataChanged(header, header);
    }
}

void ResultsModel::setItemSelected(int category, int item, bool selected) {
    if (category < 0 || size_t(category) >= categoryCount()) return;
    // Positions are those of the report, checked against its sizes, not view rows.
    if (item < 0 || size_t(item) >= itemCount(size_t(category))) return;
    const int row = rowOf(size_t(category));
    if (row < 0) return;
    std::vector<bool>::reference tick = shown_[size_t(category)][size_t(item)];
    // Returning on an unchanged tick keeps the counts below from drifting.
    if (tick == selected) return;
    tick = selected;
    const QModelIndex header = index(row, 0);
    const QModelIndex changed = index(item, 0, header);
    const ScanItem* it = this->item(changed);
    if (!it) return;
    Counts& n = counts_[size_t(category)];
    const int step = selected ? 1 : -1;
    n.selected += step;
    // Counts move by one step instead of a recount. Example: ticking an item of 500 bytes adds 1
    // to selected and 500 to selectedBytes, and 1 to selectedSelectable unless it is protected.
    n.selectedBytes += selected ? it->size : -it->size;
    if (it->safety != Safety::protected_) n.selectedSelectable += step;
    Q_EMIT dataChanged(changed, changed);
    Q_EMIT dataChanged(header, header);
}

int ResultsModel::rowOf(size_t category) const {
    // rows_ is sorted ascending, so a binary search finds the view row; -1 means the category has
    // no row.
    const auto found = std::lower_bound(rows_.begin(), rows_.end(), category);
    return found != rows_.end() && *found == category ? int(found - rows_.begin()) : -1;
}

const ScanCategory* ResultsModel::category(const QModelIndex& index) const {
    // Items carry a nonzero tag, so only top-level indexes pass.
    if (!index.isValid() || index.internalId() != kCategoryTag) return nullptr;
    if (size_t(index.row()) >= rows_.size()) return nullptr;
    return &report_->categories[at(index.row())];
}

const ScanItem* ResultsModel::item(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kCategoryTag) return nullptr;
    // An item's tag minus one is its parent's view row.
    const size_t row = size_t(index.internalId() - 1);
    if (row >= rows_.size()) return nullptr;
    const size_t c = at(int(row));
    if (c >= report_->categories.size() || size_t(index.row()) >= report_->categories[c].items.size()) return nullptr;
    return &report_->categories[c].items[size_t(index.row())];
}

bool ResultsModel::isSelected(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == kCategoryTag) return false;
    const size_t row = size_t(index.internalId() - 1);
    if (row >= rows_.size()) return false;
    const size_t c = at(int(row));
    // Reads the model's own tick, not the report's.
    return size_t(index.row()) < itemCount(c) && shown_[c][size_t(index.row())];
}

bool ResultsModel::categoryOn(int row) const {
    if (row < 0 || size_t(row) >= rows_.size()) return false;
    const size_t c = at(row);
    const Counts& n = counts_[c];
    const int items = int(itemCount(c));
    // On only when every item is ticked, protected ones included; a category without items is
    // never on.
    return items != 0 && n.selected == items;
}

bool ResultsModel::categoryMixed(int row) const {
    if (row < 0 || size_t(row) >= rows_.size()) return false;
    const size_t c = at(row);
    const Counts& n = counts_[c];
    // Mixed when some but not all items are ticked.
    return n.selected > 0 && n.selected < int(itemCount(c));
}

bool ResultsModel::categoryActivationValue(int row) const {
    if (row < 0 || size_t(row) >= rows_.size()) return false;
    const Counts& n = counts_[at(row)];
    if (categoryOn(row)) return false;
    // Asks to untick when every item is ticked, and also when every selectable one is. Example:
    // three items, one protected and unticked, two ticked: not on, but selectedSelectable 2 equals
    // selectable 2, so the click asks to untick; with every item protected and none ticked,
    // selectable is 0 and it asks to tick.
    return !(n.selectable > 0 && n.selectedSelectable == n.selectable);
}

void ResultsModel::activateCheckbox(const QModelIndex& index) {
    if (const ScanCategory* c = category(index)) {
        Q_EMIT selectionRequested(categoryActivationValue(index.row()), c->id);
    } else if (const ScanItem* it = item(index)) {
        // A protected item sends nothing.
        if (it->safety == Safety::protected_) return;
        // The category sent is found from the parent's view row (tag minus one), and the item's
        // own row is its position within its category.
        Q_EMIT toggleRequested(it->id, int(at(int(index.internalId() - 1))), index.row());
    }
}

QModelIndex ResultsModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        if (size_t(row) >= rows_.size()) return {};
        // Top-level rows carry tag 0.
        return createIndex(row, 0, kCategoryTag);
    }
    if (parent.internalId() != kCategoryTag || parent.row() < 0 || size_t(parent.row()) >= rows_.size())
        return {};
    if (size_t(row) >= itemCount(at(parent.row()))) return {};
    // A child carries its parent's row plus one, never 0. Example: item 3 under view row 2 gets
    // tag 3, and parent() turns that back into row 2.
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex ResultsModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kCategoryTag) return {};
    return createIndex(int(child.internalId() - 1), 0, kCategoryTag);
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return int(rows_.size());
    // Only a top-level category index in column 0 and in range has children; an item has none.
    if (parent.column() != 0 || parent.internalId() != kCategoryTag || size_t(parent.row()) >= rows_.size()) return 0;
    return int(itemCount(at(parent.row())));
}

int ResultsModel::columnCount(const QModelIndex&) const { return 1; }

bool ResultsModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // A category is always checkable, even when all its items are protected.
    if (index.internalId() == kCategoryTag) return f | Qt::ItemIsUserCheckable;
    const ScanItem* it = item(index);
    if (it && it->safety != Safety::protected_) f |= Qt::ItemIsUserCheckable;
    // Only unprotected items can be ticked, and no item ever has children.
    return f | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (const ScanCategory* c = category(index)) {
        const int row = index.row();
        const Counts& n = counts_[at(row)];
        switch (role) {
            case Qt::DisplayRole: return qs(c->title);
            case Qt::AccessibleTextRole: return ResultsText::categoryLabel(*c);
            case Qt::CheckStateRole:
                // Tri-state: all ticked, some ticked, or none.
                return categoryOn(row) ? Qt::Checked : categoryMixed(row) ? Qt::PartiallyChecked : Qt::Unchecked;
            case KindRole: return int(RowKind::category);
            case BytesRole: return qint64(n.totalBytes);
            case DetailRole: return qs(c->detail);
            case SelectedCountRole: return n.selected;
            case SelectedBytesRole: return qint64(n.selectedBytes);
            case ItemCountRole: return int(itemCount(at(row)));
            case MixedRole: return categoryMixed(row);
            // Both roles give the same checkbox value.
            case Qt::AccessibleDescriptionRole:
            case CheckboxValueRole: return Checkbox::accessibilityValue(categoryOn(row), categoryMixed(row), false);
            default: return {};
        }
    }
    const ScanItem* it = item(index);
    if (!it) return {};
    // A protected item is passed as disabled to the checkbox value.
    const bool disabled = it->safety == Safety::protected_;
    const bool ticked = isSelected(index);
    switch (role) {
        case Qt::DisplayRole: return qs(it->name);
        case Qt::AccessibleTextRole: return ResultsText::itemLabel(*it);
        case Qt::CheckStateRole: return ticked ? Qt::Checked : Qt::Unchecked;
        case KindRole: return int(RowKind::item);
        case BytesRole: return qint64(it->size);
        case SafetyRole: return int(it->safety);
        case DetailRole: return qs(it->detail);
        case MixedRole: return false;
        case Qt::AccessibleDescriptionRole:
        case CheckboxValueRole: return Checkbox::accessibilityValue(ticked, false, disabled);
        default: return {};
    }
}

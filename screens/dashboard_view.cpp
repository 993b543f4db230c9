/*
 * Builds the Smart Scan home screen as one scrolling column: a hero card with a ring, headline,
 * message and buttons, then a row of four stat cards, a box for what a scan left out, a scanning
 * placeholder, a first-run card, and the results list below them. The constructor creates every
 * widget blank through makeRing, makeHeroTexts and makeStats. It then connects AppState's signals
 * to refresh, which recomputes every figure and every visibility from the state. The static
 * helpers take the state as a parameter, so they derive the same figures without a view.
 */
#include "screens/dashboard_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include "app/controls/focus_order.h"
#include "app/controls/bind.h"
#include "app/controls/buttons.h"
#include "app/controls/card_background.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/fonts.h"
#include "app/controls/list_column.h"
#include "app/controls/numeric_label.h"
#include "app/controls/progress_ring.h"
#include "app/controls/results_list.h"
#include "app/controls/results_model.h"
#include "app/controls/stat_card.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "engine/byte_format.h"
#include "screens/permission_hint.h"
#include "screens/review_sheet.h"
#include "screens/scan_screen.h"

namespace {

// Byte counts in their short form, as a QString, for the ring's free space and the Review and
// Clean labels.
QString compact(int64_t bytes) { return QString::fromStdString(ByteFormat::compact(bytes)); }

// One stat card's fixed setup: the module whose totals it shows, the noun its caption counts, its
// tint and its icon.
struct Stat {
    const char* title;
    ModuleID module;
    const char* noun;  // after one; an "s" follows for any other count
    const Theme::Colour& tint;
    Symbol icon;
};

// The order here is both the order of the cards in the row and the index into stats_, so its four
// entries match the header's std::array of four cards.
const std::array<Stat, 4> kStats = {{
    {"System junk found", ModuleID::systemJunk, "item", Theme::violet, "trash.slash.fill"},
    {"Trash", ModuleID::trashBins, "item", Theme::rose, "trash.fill"},
    {"Mail", ModuleID::mailAttachments, "attachment", Theme::teal, "paperclip"},
    {"Privacy", ModuleID::privacy, "trace", Theme::accent, "hand.raised.fill"},
}};

// "1 item", "2 items": the count as given, then the noun it takes.
QString counted(const QString& count, long long n, const char* noun) {
    // counted("1,234", 1234, "item") gives "1,234 items", and counted("1", 1, "item") gives "1
    // item". Zero takes the plural, as in "0 items".
    return count + QLatin1Char(' ') + QString::fromLatin1(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

bool DashboardView::smartScanning(const AppState& state) { return state.isScanning(ModuleID::smartScan); }

// Copies every item marked Safety::review, category by category, in report order.
std::vector<ScanItem> DashboardView::reviewItems(const ScanReport& report) {
    std::vector<ScanItem> items;
    for (const ScanCategory& category : report.categories)
        for (const ScanItem& item : category.items)
            if (item.safety == Safety::review) items.push_back(item);
    return items;
}

// Uses the same filter as reviewItems, summing sizes instead of collecting items, so both describe
// the same set.
int64_t DashboardView::reviewSize(const ScanReport& report) {
    int64_t sum = 0;
    for (const ScanCategory& category : report.categories)
        for (const ScanItem& item : category.items)
            if (item.safety == Safety::review) sum += item.size;
    return sum;
}

// During a Smart Scan the ring shows scan progress, otherwise the share of the volume in use. For
// example, total 500 and free 125 give 375 / 500 = 0.75. A missing volume or a total below 1
// yields 0 and avoids dividing by zero. If free exceeds total, the used part is clamped to 0.
double DashboardView::ringFraction(const AppState& state) {
    if (smartScanning(state)) return state.progress(ModuleID::smartScan).fraction;
    const std::optional<FS::VolumeStats>& volume = state.volume();
    if (!volume || volume->total < 1) return 0;
    return double(std::max<int64_t>(volume->total - volume->free, 0)) / double(volume->total);
}

// Chooses one of three texts: the live progress message while scanning, an invitation when the
// report has no categories, or a summary of what was found.
QString DashboardView::heroMessage(const AppState& state) {
    if (smartScanning(state)) return QString::fromStdString(state.progress(ModuleID::smartScan).message);
    const ScanReport& report = state.smartScan();
    if (report.categories.empty())
        return QStringLiteral("Run a scan and Vessiltane checks caches, logs, Trash, Mail, privacy traces and large "
                              "files in one pass.");
    // The user's own digit grouping for the counts of items; none for the count of categories.
    const AppState::ReportTotals& totals = state.totals(ModuleID::smartScan);
    const QLocale locale;
    const qlonglong categories = qlonglong(report.categories.size());
    // For 1234 items in 3 categories this reads "Found 1,234 items across 3 categories." in a
    // locale that groups with commas. The category count is never grouped.
    QString message = QStringLiteral("Found ") + counted(locale.toString(qlonglong(totals.items)), totals.items, "item") +
                      QStringLiteral(" across ") + QString::number(categories) +
                      (categories == 1 ? QStringLiteral(" category.") : QStringLiteral(" categories."));
    // The review sentence is chosen by review bytes, but its wording is chosen by the review item
    // count. With 1 item the sentence says "1 item needs", otherwise "N items need".
    if (totals.reviewBytes >= 1) {
        message += QStringLiteral(" ") + counted(locale.toString(qlonglong(totals.reviewItems)), totals.reviewItems, "item") +
                   (totals.reviewItems == 1 ? QStringLiteral(" needs your review before it can be cleaned.")
                                            : QStringLiteral(" need your review before they can be cleaned."));
    } else {
        message += QStringLiteral(" Nothing is removed until you press Clean.");
    }
    return message;
}

QString DashboardView::headline(const AppState& state) {
    const int64_t bytes = state.totals(ModuleID::smartScan).selectedBytes;
    // Only a positive ticked size turns the headline into a figure. Zero or less falls back to the
    // fixed greeting.
    if (bytes >= 1) return ResultsText::size(bytes) + QStringLiteral(" ready to reclaim");
    return QStringLiteral("Your Mac at a glance");
}

DashboardView::DashboardView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), context_(context), state_(context.state) {
    setObjectName(QStringLiteral("DashboardView"));
    setWindowTitle(QStringLiteral("Smart Scan"));
    setMinimumSize(780, 560);
    // One scrolling column: the hero, then the figures and the results, or
    // the scanning placeholder, or the first-run card. The blocks above the
    // results scroll away first, then the results' own rows.
    auto* lead = new QWidget;
    lead->setObjectName(QStringLiteral("dashboardLead"));
    column_ = new QVBoxLayout(lead);
    column_->setContentsMargins(22, 20, 22, 20);
    column_->setSpacing(18);

    // The hero: the ring, then the headline, the message and the buttons.
    auto* hero = new CardBackground(24, 16);
    hero->setObjectName(QStringLiteral("hero"));
    auto* heroRow = new QHBoxLayout(hero);
    heroRow->setContentsMargins(24, 24, 24, 24);
    heroRow->setSpacing(26);
    heroRow->addWidget(makeRing(), 0, Qt::AlignVCenter);
    heroRow->addLayout(makeHeroTexts(), 1);
    column_->addWidget(hero);
    column_->addWidget(makeStats());
    incompleteBox_ = new QWidget;
    auto* incompleteLayout = new QVBoxLayout(incompleteBox_);
    incompleteLayout->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(incompleteBox_);

    placeholder_ = new ScanningPlaceholder(state_, ModuleID::smartScan);
    // placeholderBox_ and placeholder_ are the same widget; refresh toggles its visibility through
    // placeholderBox_.
    placeholderBox_ = placeholder_;
    column_->addWidget(placeholderBox_);
    auto* empty = new EmptyStateView(
        "sparkles", QStringLiteral("Nothing scanned yet"),
        QStringLiteral("Vessiltane looks at the places junk actually collects \u2014 caches, logs, Trash, Mail "
                       "attachments and browser traces \u2014 and shows you the evidence before removing anything."),
        Theme::color(Theme::accent), EmptyStateView::Action{QStringLiteral("Run Smart Scan"), [this] { state_.smartScanAll(); }});
    // The first-run card's button starts the same Smart Scan as the hero's Scan button.
    firstRun_ = Controls::card(empty, 0, 16);
    firstRun_->setObjectName(QStringLiteral("firstRun"));
    column_->addWidget(firstRun_);

    // The list pads itself at the sides and below, in line with the blocks
    // above it.
    results_ = new ResultsList(ModuleID::smartScan);
    // The list is bound before refresh runs, so its first state comes from the same AppState as
    // the figures above it.
    results_->bind(state_);
    scroller_ = new ListColumn(lead, results_);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroller_);

    // Every widget pointer that refresh touches is assigned by this point. Calling refresh earlier
    // would dereference uninitialised members. Calling it here fills the blank labels at once,
    // without waiting for the first signal.
    connectState();
    refresh();
}

QWidget* DashboardView::makeRing() {
    auto* ringBlock = new QWidget;
    auto* ringGrid = new QGridLayout(ringBlock);
    ringGrid->setContentsMargins(0, 0, 0, 0);
    ring_ = new ProgressRing(132, 0, 12,
                             Painters::RingGradient{{Theme::color(Theme::accentSoft), Theme::color(Theme::accent),
                                                     Theme::color(Theme::violet)},
                                                    Painters::RingGradient::Run::topLeadingToBottomTrailing},
                             Theme::primary(0.08));
    // The ring and the centre column share grid cell 0,0, so the value and caption sit over the
    // middle of the ring.
    ringGrid->addWidget(ring_, 0, 0, Qt::AlignCenter);
    auto* centre = new QWidget;
    auto* centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(0, 0, 0, 0);
    centreColumn->setSpacing(1);
    ringValue_ = new TextLabel(QString(), Fonts::text(24, QFont::DemiBold), Theme::primary());
    ringValue_->setObjectName(QStringLiteral("ringValue"));
    ringValue_->setAlignment(Qt::AlignCenter);
    ringCaption_ = new TextLabel(QString(), Fonts::text(10.5), Theme::secondary());
    ringCaption_->setObjectName(QStringLiteral("ringCaption"));
    ringCaption_->setAlignment(Qt::AlignCenter);
    centreColumn->addWidget(ringValue_, 0, Qt::AlignHCenter);
    centreColumn->addWidget(ringCaption_, 0, Qt::AlignHCenter);
    ringGrid->addWidget(centre, 0, 0, Qt::AlignCenter);
    return ringBlock;
}

QVBoxLayout* DashboardView::makeHeroTexts() {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(9);
    headline_ = new NumericLabel(QString(), Fonts::text(24, QFont::DemiBold), Theme::primary());
    headline_->setObjectName(QStringLiteral("headline"));
    texts->addWidget(headline_);
    message_ = new TextLabel(QString(), Fonts::text(12.5), Theme::secondary());
    message_->setObjectName(QStringLiteral("heroMessage"));
    message_->setWordWrap(true);
    message_->setMaximumWidth(460);
    texts->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(9);
    stop_ = new SecondaryButton(QStringLiteral("Stop"), "stop.fill", [this] { state_.cancelScan(ModuleID::smartScan); });
    stop_->setObjectName(QStringLiteral("stop"));
    scan_ = new PrimaryButton(QStringLiteral("Scan"), "sparkles", Theme::color(Theme::accent), true,
                              [this] { state_.smartScanAll(); });
    scan_->setObjectName(QStringLiteral("scan"));
    review_ = new SecondaryButton(QStringLiteral("Review"), "checklist", [this] { showReview(); });
    review_->setObjectName(QStringLiteral("review"));
    clean_ = new PrimaryButton(QStringLiteral("Clean"), "trash.fill", Theme::color(Theme::violet), true,
                               [this] { state_.clean(state_.smartScan(), ModuleID::smartScan, false); });
    clean_->setObjectName(QStringLiteral("clean"));
    // All four buttons are laid out once. refresh hides the ones that do not apply, so Stop and
    // Scan never show together.
    for (QWidget* button : {static_cast<QWidget*>(stop_), static_cast<QWidget*>(scan_),
                            static_cast<QWidget*>(review_), static_cast<QWidget*>(clean_)})
        buttons->addWidget(button);
    buttons->addStretch(1);
    texts->addLayout(buttons);
    return texts;
}

QWidget* DashboardView::makeStats() {
    statsRow_ = new QWidget;
    statsRow_->setObjectName(QStringLiteral("stats"));
    auto* statsLayout = new QHBoxLayout(statsRow_);
    statsLayout->setContentsMargins(0, 0, 0, 0);
    statsLayout->setSpacing(12);
    for (size_t i = 0; i < kStats.size(); ++i) {
        // Each card starts with an empty value and caption; refresh fills them from the totals of
        // the card's module.
        stats_[i] = new StatCard(QString::fromUtf8(kStats[i].title), QString(), QString(), Theme::color(kStats[i].tint),
                                 kStats[i].icon);
        statsLayout->addWidget(stats_[i], 1, Qt::AlignVCenter);
    }
    return statsRow_;
}

void DashboardView::connectState() {
    connect(&state_, &AppState::progressChanged, this, &DashboardView::refresh);
    connect(&state_, &AppState::activeScanChanged, this, &DashboardView::refresh);
    connect(&state_, &AppState::volumeChanged, this, &DashboardView::refresh);
    // A report change for any module refreshes the view, because the stat cards read the totals of
    // modules other than the Smart Scan.
    connect(&state_, &AppState::reportChanged, this, [this](ModuleID) { refresh(); });
    connect(&state_, &AppState::selectionChanged, this, [this](ModuleID m, int, int) {
        // Only Smart Scan ticks matter here: the headline and the Clean button read that report's
        // selected bytes alone.
        if (m == ModuleID::smartScan) refresh();
    });
}

QString DashboardView::ringValue() const { return ringValue_->text(); }
QString DashboardView::ringCaption() const { return ringCaption_->text(); }
QString DashboardView::headlineText() const { return headline_->text(); }
QString DashboardView::messageText() const { return message_->text(); }

void DashboardView::showReview() {
    // sheet_ is a QPointer, so it turns null once the sheet is destroyed and Review can present a
    // new one. While a sheet exists, further presses do nothing.
    if (sheet_) return;
    sheet_ = new ReviewSheet(state_, ModuleID::smartScan);
    context_.presentSheet(sheet_);
}

void DashboardView::refresh() {
    const bool scanning = smartScanning(state_);
    const ScanReport& report = state_.smartScan();

    ring_->setProgress(ringFraction(state_));
    ring_->setAccessibleName(scanning ? QStringLiteral("Scan progress") : QStringLiteral("Disk used"));
    if (scanning) {
        ringValue_->setFont(Fonts::text(25, QFont::DemiBold));
        // The percentage is truncated, not rounded: a fraction of 0.456 shows as "45%".
        ringValue_->setText(QString::number(int(state_.progress(ModuleID::smartScan).fraction * 100)) +
                            QStringLiteral("%"));
        ringCaption_->setText(QStringLiteral("scanning"));
    } else {
        ringValue_->setFont(Fonts::text(24, QFont::DemiBold));
        // With no volume known, the ring shows the compact form of 0 beside "available".
        ringValue_->setText(compact(state_.volume() ? state_.volume()->free : 0));
        ringCaption_->setText(QStringLiteral("available"));
    }
    headline_->setValue(headline(state_));
    message_->setText(heroMessage(state_));

    const AppState::ReportTotals& totals = state_.totals(ModuleID::smartScan);
    const int64_t selected = totals.selectedBytes;
    const int64_t review = totals.reviewBytes;
    // The hero's buttons keep the focus through a scan (Scan to Stop and back).
    FocusOrder::KeepIn keep(stop_->parentWidget());
    stop_->setVisible(scanning);
    scan_->setVisible(!scanning);
    // Review shows only when some bytes need review, and Clean only when some bytes are ticked.
    // Neither shows during a scan. Their labels are updated even while hidden, so they are current
    // when shown.
    review_->setVisible(!scanning && review >= 1);
    review_->setText(QStringLiteral("Review ") + compact(review));
    clean_->setVisible(!scanning && selected >= 1);
    clean_->setText(QStringLiteral("Clean ") + compact(selected));

    // Whether the report has any categories decides which block fills the column.
    const bool listed = !report.categories.empty();
    for (size_t i = 0; i < kStats.size(); ++i) {
        const AppState::ReportTotals& module = state_.totals(kStats[i].module);
        stats_[i]->setValue(ResultsText::size(module.bytes));
        stats_[i]->setCaption(counted(QString::number(module.items), module.items, kStats[i].noun));
    }
    statsRow_->setVisible(listed);
    results_->setVisible(listed);
    // The results follow the figures at the column's spacing and end with
    // their own inset; without them the column ends with its padding.
    column_->setContentsMargins(22, 20, 22, listed ? 18 : 20);
    // Exactly one of three blocks shows: the stats and results when listed, the placeholder when
    // empty and scanning, or the first-run card when empty and idle.
    placeholderBox_->setVisible(!listed && scanning);
    firstRun_->setVisible(!listed && !scanning);
    presentIncomplete(scanning);
}

void DashboardView::presentIncomplete(bool scanning) {
    // What a part of the Smart Scan left out (a volume that did not answer,
    // what a stop cut short) is named above its results.
    PermissionHint::showIncomplete(incomplete_, state_.smartScan().errors, scanning, incompleteBox_,
                                   context_.services);
    incompleteBox_->setVisible(incomplete_ != nullptr);
}

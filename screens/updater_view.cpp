/*
 * The updates screen's widget. It builds a header whose trailing area switches between a spinner
 * with a progress line and a Check for Updates button, and it rebuilds the body each time the
 * state reports an updater change. Each rebuild makes a new counters block, stopped note and
 * results area from the state. It inserts them after the header and deletes the old ones only once
 * the new ones stand. Progress text reaches the header label, and the large running message when
 * there is one, through showProgress, without a rebuild. Across a check the focus waits on the
 * header spinner, then moves to the control that now stands where the pressed one was.
 */
#include "screens/updater_view.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

#include "app/controls/app_icons.h"
#include "app/controls/bind.h"
#include "app/controls/busy_indicator.h"
#include "app/controls/buttons.h"
#include "app/controls/card_background.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/controls/fonts.h"
#include "app/controls/link_button.h"
#include "app/controls/module_header.h"
#include "app/controls/qstring.h"
#include "app/controls/scroll_column.h"
#include "app/controls/stat_card.h"
#include "app/controls/symbol_view.h"
#include "app/controls/system_services.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/controls/toggle_switch.h"
#include "app/shell/result_announcer.h"
#include "platform/locale_text.h"
#include "screens/permission_hint.h"

// Builds one card from the update alone: the icon, the name, installed and available versions
// joined by an arrow, an optional publish date, and the two links. Each link's address is first
// passed through AppState::webAddress, and only an address it accepts is ever opened.
QWidget* UpdaterView::row(const AppUpdate& update, SystemServices& services, AppIcons& icons) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("UpdateRow"));
    content->setAccessibleName(qs(update.name));
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The icon is drawn at 34 points from the application's bundle path, centred on the row's
    // height.
    line->addWidget(new AppIconView(icons, update.appPath, 34), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new TextLabel(qs(update.name), Fonts::text(13, QFont::DemiBold), Theme::primary());
    name->setElide(Qt::ElideRight);
    texts->addWidget(name);
    auto* versions = new QHBoxLayout;
    versions->setSpacing(6);
    auto* installed = new TextLabel(qs(update.installedVersion), Fonts::text(11), Theme::secondary());
    installed->setObjectName(QStringLiteral("installedVersion"));
    versions->addWidget(installed);
    versions->addWidget(new SymbolView("arrow.right", 8, Theme::tertiary()));
    auto* available =
        new TextLabel(qs(update.availableVersion), Fonts::text(11, QFont::DemiBold), Theme::color(Theme::green));
    available->setObjectName(QStringLiteral("availableVersion"));
    versions->addWidget(available);
    versions->addStretch(1);
    texts->addLayout(versions);
    line->addLayout(texts, 1);
    line->addSpacing(8);

    // Updates without a publish date show no date label, so the links move up against the
    // versions.
    if (update.published) {
        auto* date = new TextLabel(UpdaterView::dateText(*update.published), Fonts::text(10.5), Theme::tertiary());
        date->setObjectName(QStringLiteral("published"));
        line->addWidget(date, 0, Qt::AlignVCenter);
    }
    // An address from a feed opens only when it is a plain web address.
    const std::optional<std::string> notes = AppState::webAddress(update.releaseNotesURL);
    if (notes) {
        auto* link = new LinkButton(QStringLiteral("Release notes"), 11.5);
        // The lambda keeps services by reference and the address by value, so the services object
        // must outlive the row. The link is the connection's context, so the connection ends when
        // the link is deleted.
        QObject::connect(link, &QAbstractButton::clicked, link, [&services, address = *notes] { services.openURL(address); });
        line->addWidget(link, 0, Qt::AlignVCenter);
    }
    const std::optional<std::string> download = AppState::webAddress(update.downloadURL);
    // Download is always laid out so the rows line up. Whether an address was accepted is passed
    // as the button's enabled flag, and the lambda checks again before opening.
    line->addWidget(new PrimaryButton(QStringLiteral("Download"), "arrow.down.circle", Theme::color(Theme::accent),
                                      download.has_value(),
                                      [&services, download] {
                                          if (download) services.openURL(*download);
                                      }),
                    0, Qt::AlignVCenter);
    return Controls::card(content, 14, 16);
}

UpdaterView::UpdaterView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), state_(context.state), services_(context.services) {
    setObjectName(QStringLiteral("UpdaterView"));
    setWindowTitle(QStringLiteral("Updater"));
    setMinimumSize(780, 560);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    body_ = new QVBoxLayout(column);
    // The top margin is taken from the module header's insets so this screen's header sits where
    // the other modules' headers do.
    body_->setContentsMargins(22, ModuleHeader::kInsets.top(), 22, 20);
    body_->setSpacing(16);
    outer->addWidget(Controls::scrollColumn(column));

    // The two pages are added running first, idle second, and rebuild relies on those indexes: 0
    // shows the spinner and progress, 1 shows the button.
    trailing_ = new QStackedWidget;
    auto* running = new QWidget;
    auto* runningRow = new QHBoxLayout(running);
    runningRow->setContentsMargins(0, 0, 0, 0);
    runningRow->setSpacing(8);
    runningRow->addStretch(1);
    auto* checking = new BusyIndicator(BusyIndicator::Size::small);
    checking->setObjectName(QStringLiteral("checking"));
    checking->holdsFocusAs(QStringLiteral("Checking for updates"));
    checking_ = checking;
    runningRow->addWidget(checking);
    headerMessage_ = new TextLabel(QString(), Fonts::text(11), Theme::secondary());
    headerMessage_->setObjectName(QStringLiteral("headerProgress"));
    static_cast<TextLabel*>(headerMessage_)->setElide(Qt::ElideRight, TextLabel::Width::text);
    headerMessage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerMessage_->setMaximumWidth(190);
    runningRow->addWidget(headerMessage_);
    check_ = new PrimaryButton(QStringLiteral("Check for Updates"), "arrow.triangle.2.circlepath",
                               Theme::color(Theme::accent), true, [this] { state_.checkForUpdates(); });
    auto* idle = new QWidget;
    auto* idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->addStretch(1);
    idleRow->addWidget(check_);
    // The header's button gives way to the progress line, whose spinner
    // takes the focus that was on it.
    running->setFocusProxy(checking);
    trailing_->addWidget(running);
    trailing_->addWidget(idle);
    // One fixed width for both pages keeps the header from shifting when they switch. It is the
    // button's natural width, but never under 230.
    trailing_->setFixedWidth(std::max(check_->sizeHint().width(), 230));
    body_->addWidget(new ModuleHeader(ModuleID::updater, trailing_));
    // The header is item 0 and this stretch stays last; rebuild inserts its blocks from index 1
    // on, between them.
    body_->addStretch(1);

    Bind::value(this, &state_, &AppState::updaterChanged, [this] { rebuild(); });
    // Progress changes only retext the existing labels; the layout is not rebuilt for them.
    connect(&state_, &AppState::progressChanged, this, &UpdaterView::showProgress);
}

// While a check runs the button sits on the hidden idle page, so callers get null rather than a
// widget they cannot see.
PrimaryButton* UpdaterView::checkButton() const { return state_.updaterRunning() ? nullptr : check_; }

// Converts the time point to whole seconds since the epoch and reads the date in local time. That
// date is then formatted by LocaleText in the current QLocale's abbreviated style, identified by
// its name, such as "en_US".
QString UpdaterView::dateText(Clock::TimePoint published) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(published.time_since_epoch()).count();
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
    // The locale's own abbreviated style: its order, its month names.
    return QString::fromStdString(
        LocaleText::abbreviatedDate(date.year(), date.month(), date.day(), QLocale().name().toStdString()));
}

// runningMessage_ exists only while a check runs with no updates listed yet. Otherwise only the
// header label is updated.
void UpdaterView::showProgress() {
    const QString message = qs(state_.progress(ModuleID::updater).message);
    headerMessage_->setText(message);
    if (runningMessage_) runningMessage_->setText(message);
}

// Empty before the first check, so nothing is announced. Afterwards the count of updates and
// whether the check was stopped decide the sentence.
QString UpdaterView::resultText() const {
    if (!state_.updaterHasRun()) return {};
    return ResultAnnouncer::updatesText(state_.appUpdates().size(), state_.updaterStopped(), true);
}

// For example, reached 3 and checked 10 gives "after 3 of 10 update feeds". Reached 1 and checked
// 1 gives "after 1 of 1 update feed". Reached 0 always gives the "before any" wording.
QString UpdaterView::stoppedText(int reached, int checked) {
    if (reached == 0) return QStringLiteral("before any update feed was read");
    return QStringLiteral("after ") + QString::number(reached) + QStringLiteral(" of ") + QString::number(checked) +
           (checked == 1 ? QStringLiteral(" update feed") : QStringLiteral(" update feeds"));
}

// Replaces everything under the header from the current state and keeps the focus sensible. Focus
// on the header button, the switch, or anything else inside this view (counted as the results) is
// remembered before the widgets holding it are replaced.
void UpdaterView::rebuild() {
    const bool running = state_.updaterRunning();
    QWidget* focus = QApplication::focusWidget();
    const bool focusWasHere = focus && isAncestorOf(focus);
    const bool byKeyboard = FocusRing::fromKeyboard(focus);
    FocusFrom from = FocusFrom::elsewhere;
    if (focusWasHere)
        from = focus == check_ ? FocusFrom::header
               : focus == prereleases_ ? FocusFrom::prereleases
                                       : FocusFrom::results;
    // Comparing with what the last rebuild showed gives the edge. A rebuild during a check, for
    // example one for progress of the list, has both started and ended false.
    const bool started = running && !shownRunning_, ended = !running && shownRunning_;
    shownRunning_ = running;
    // The focus goes to the progress line's spinner before what was pressed
    // goes, so it waits there rather than falls to the window, and the button
    // is never heard letting it go; the button comes back only once the
    // focus has gone to the result.
    if (started) holdFocusWhileChecking(from, byKeyboard);
    // The running page is shown before the old widgets go, so the spinner already holds the focus
    // when the pressed control disappears.
    if (running) trailing_->setCurrentIndex(0);

    // What was shown goes once what replaces it is there and has the focus
    // it held, so hiding it hands the focus nowhere on the way.
    std::vector<QWidget*> leaving;
    // The old blocks are only collected here and their fields cleared, so new ones can be built.
    // They are removed and deleted at the end, after the focus has moved.
    for (QWidget** old : {&counters_, &stoppedNote_, &results_}) {
        if (!*old) continue;
        leaving.push_back(*old);
        *old = nullptr;
    }
    // The switch and the running message live inside the blocks being replaced, so their pointers
    // are dropped with them.
    prereleases_ = nullptr;
    runningMessage_ = nullptr;
    int at = 1;  // after the header

    // A stopped check claims nothing of the feeds it did not read: its counts
    // say how far it went, and what it found is what it found so far.
    const bool stopped = state_.updaterHasRun() && !running && state_.updaterStopped();
    // Counts every application the check looked at, whether or not it publishes a feed.
    const bool listed = state_.updaterChecked() + state_.updaterWithoutFeed() > 0;
    // Counters show after any finished check. A stopped check shows them only if it counted
    // something: stopped with 0 checked and 0 without a feed shows none.
    if (state_.updaterHasRun() && !running && (!stopped || listed)) {
        counters_ = new QWidget;
        counters_->setObjectName(QStringLiteral("counters"));
        auto* stack = new QVBoxLayout(counters_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        auto* cards = new QHBoxLayout;
        cards->setSpacing(12);
        const size_t available = state_.appUpdates().size();
        const bool any = available >= 1;
        // The colour goes amber when there is anything to download. With nothing to download it is
        // grey when the check was stopped and green when it completed.
        cards->addWidget(new StatCard(QStringLiteral("Updates available"), QString::number(available),
                                      stopped ? QStringLiteral("found so far")
                                      : any   ? QStringLiteral("ready to download")
                                              : QStringLiteral("all current"),
                                      any       ? Theme::color(Theme::amber)
                                      : stopped ? Theme::secondary()
                                                : Theme::color(Theme::green),
                                      "arrow.down.circle.fill"));
        // A stopped check shows how many feeds it reached, out of those that publish one. For
        // example, 4 with "of 12 that publish one".
        cards->addWidget(new StatCard(
            QStringLiteral("Feeds checked"), QString::number(stopped ? state_.updaterReached() : state_.updaterChecked()),
            stopped ? QStringLiteral("of ") + QString::number(state_.updaterChecked()) + QStringLiteral(" that publish one")
                    : QStringLiteral("apps that publish one"),
            Theme::color(Theme::accent), "antenna.radiowaves.left.and.right"));
        cards->addWidget(new StatCard(QStringLiteral("No feed"), QString::number(state_.updaterWithoutFeed()),
                                      QStringLiteral("App Store or none configured"), Theme::secondary(),
                                      "questionmark.circle"));
        stack->addLayout(cards);
        prereleases_ = new ToggleSwitch(QStringLiteral("Include pre-release versions"), Fonts::text(12),
                                        ToggleSwitch::Layout::compact);
        // The switch is set before toggled is connected, so restoring the saved choice cannot
        // start a check.
        prereleases_->setCheckedQuietly(state_.updaterIncludesPrereleases());
        connect(prereleases_, &QAbstractButton::toggled, this, [this](bool on) {
            state_.setUpdaterIncludesPrereleases(on);
            // A new setting makes the old results stale, so flipping the switch saves the setting
            // and checks again at once.
            state_.checkForUpdates();
        });
        stack->addWidget(prereleases_, 0, Qt::AlignLeft);
        body_->insertWidget(at++, counters_);
        counters_->show();
    }

    // The note appears only beside updates found before the stop. With none found, the stopped
    // empty state below says it instead.
    if (stopped && !state_.appUpdates().empty()) {
        stoppedNote_ = new PermissionHint(
            QStringLiteral("Update check stopped ") + stoppedText(state_.updaterReached(), state_.updaterChecked()) +
                QStringLiteral(": these are the updates found so far."),
            QString(), nullptr, Theme::color(Theme::amber), "exclamationmark.triangle.fill", services_);
        stoppedNote_->setObjectName(QStringLiteral("stopped"));
        body_->insertWidget(at++, stoppedNote_);
        stoppedNote_->show();
    }

    // The branches are tried in order: the list of found updates, the running spinner, the
    // never-run invitation, the stopped state, then "up to date". An earlier result's list
    // therefore stays visible during a new check.
    if (!state_.appUpdates().empty()) {
        results_ = new QWidget;
        auto* rows = new QVBoxLayout(results_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        for (const AppUpdate& update : state_.appUpdates()) rows->addWidget(row(update, services_, AppIcons::of(state_)));
    } else if (running) {
        results_ = new QWidget;
        auto* stack = new QVBoxLayout(results_);
        stack->setContentsMargins(0, 50, 0, 50);
        stack->setSpacing(12);
        stack->addWidget(new BusyIndicator(BusyIndicator::Size::large), 0, Qt::AlignHCenter);
        // This label starts with the current message; showProgress keeps it current through
        // runningMessage_.
        auto* message = new TextLabel(qs(state_.progress(ModuleID::updater).message), Fonts::text(12.5), Theme::secondary());
        message->setObjectName(QStringLiteral("runningProgress"));
        message->setAlignment(Qt::AlignCenter);
        runningMessage_ = message;
        stack->addWidget(message, 0, Qt::AlignHCenter);
    } else if (!state_.updaterHasRun()) {
        results_ = Controls::card(
            new EmptyStateView("arrow.triangle.2.circlepath", QStringLiteral("Check for updates"),
                               QStringLiteral("Most self-updating Mac apps publish an update feed in their bundle. "
                                              "Vessiltane reads those feeds and tells you what is available. It never "
                                              "downloads or installs anything for you."),
                               Theme::color(Theme::accent),
                               EmptyStateView::Action{QStringLiteral("Check Now"), [this] { state_.checkForUpdates(); }}),
            0, 16);
    } else if (stopped) {
        results_ = Controls::card(
            new EmptyStateView("stop.fill", QStringLiteral("Update check stopped"),
                               QStringLiteral("Stopped ") +
                                   stoppedText(state_.updaterReached(), state_.updaterChecked()) +
                                   (state_.updaterReached() > 0
                                        ? QStringLiteral(": none of them advertised a newer version.")
                                        : QStringLiteral(".")),
                               Theme::secondary(),
                               EmptyStateView::Action{QStringLiteral("Check again"), [this] { state_.checkForUpdates(); }}),
            0, 16);
    } else {
        results_ = Controls::card(
            new EmptyStateView("checkmark.circle.fill", QStringLiteral("Everything is up to date"),
                               QStringLiteral("No newer version was advertised by any app that publishes an update feed."),
                               Theme::color(Theme::green),
                               EmptyStateView::Action{QStringLiteral("Check again"), [this] { state_.checkForUpdates(); }}),
            0, 16);
    }
    results_->setObjectName(QStringLiteral("results"));
    // at now points past whatever counters or note were inserted, so the results always come last
    // before the stretch.
    body_->insertWidget(at, results_);
    results_->show();
    // Fills the header label, and the running label just made, with the current message.
    showProgress();
    // A change that neither starts nor ends a check (the pre-release switch
    // flipped) leaves the focus on the same control made anew.
    if (!started && !ended && focusWasHere && focus != check_ && focus != checking_) {
        QWidget* to = nullptr;
        if (from == FocusFrom::prereleases) to = prereleases_;
        if (!to) {
            std::vector<QWidget*> stops = FocusOrder::stops(results_);
            // When the results hold nothing focusable, the counters' first stop, the switch, takes
            // the focus.
            if (stops.empty() && counters_) stops = FocusOrder::stops(counters_);
            if (!stops.empty()) to = stops.front();
        }
        if (to) FocusRing::give(to, byKeyboard);
    }
    // The old blocks are taken out only now, after their replacements hold the focus.
    for (QWidget* old : leaving) {
        body_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    // The window says the result (result_announcer.h) once it is drawn.
    if (ended) giveFocusToResult();
    // The idle page comes back only after the focus has moved to the result.
    if (!running) trailing_->setCurrentIndex(1);
}

// Records where the focus came from so giveFocusToResult can return it. While the view is hidden
// nothing is recorded, so nothing is restored later.
void UpdaterView::holdFocusWhileChecking(FocusFrom from, bool byKeyboard) {
    // The control pressed has gone with the idle header or the result it
    // stood in: the focus waits on the check's spinner instead of falling
    // to the window.
    focusFrom_ = isVisible() ? from : FocusFrom::elsewhere;
    focusByKeyboard_ = byKeyboard;
    if (focusFrom_ != FocusFrom::elsewhere) FocusRing::give(checking_, byKeyboard);
}

void UpdaterView::giveFocusToResult() {
    // The stored origin is reset as it is read, so the focus is returned at most once per check.
    const FocusFrom from = std::exchange(focusFrom_, FocusFrom::elsewhere);
    if (from == FocusFrom::elsewhere) return;
    // Only while it still waits: the user may have gone elsewhere meanwhile.
    const QWidget* focus = QApplication::focusWidget();
    // The focus is returned only while it still rests on the spinner, the button or nothing. Focus
    // the user moved to another visible control is left alone.
    if (focus && focus != checking_ && focus != check_ && isVisible() && focus->isVisible()) return;
    // Back to what stands where the pressed control stood: the header's
    // button, the switch, or the result's first control (the empty state's
    // button made anew). It takes the focus before the spinner goes, so no
    // control in between is handed it on the way and the spinner is not
    // heard letting it go.
    QWidget* to = nullptr;
    if (from == FocusFrom::prereleases) to = prereleases_;
    if (from == FocusFrom::results) {
        std::vector<QWidget*> stops = FocusOrder::stops(results_);
        if (stops.empty() && counters_) stops = FocusOrder::stops(counters_);
        if (!stops.empty()) to = stops.front();
    }
    // If nothing stands where the pressed control was, for example the switch is gone after an
    // empty stopped check, the header button takes the focus, and the way it is shown matches how
    // the focus first arrived.
    FocusRing::give(to ? to : check_, focusByKeyboard_);
    trailing_->setCurrentIndex(1);
}

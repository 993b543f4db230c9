/*
 * Lists what starts automatically, as read by the state. Entries are grouped by scope in a fixed
 * order, each group a card of rows under a counted heading. Entries load at the first showing and
 * on Refresh. Every loginEntriesChanged rebuilds the whole list, keeping the scroll place and
 * moving the focus to the matching control of the new rows. Agents and daemons carry an enable
 * switch and a remove button that call the state and lock the row until the next reading replaces
 * it. Login items get only a link to System Settings. While the loginItems scan runs, the header
 * shows a spinner instead of its buttons.
 */
#include "screens/login_items_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/controls/accessibility.h"
#include "app/controls/bind.h"
#include "app/controls/busy_indicator.h"
#include "app/controls/buttons.h"
#include "app/controls/card_background.h"
#include "app/controls/divider.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/controls/fonts.h"
#include "app/controls/icon_button.h"
#include "app/controls/link_button.h"
#include "app/controls/module_header.h"
#include "app/controls/painters.h"
#include "app/controls/pill.h"
#include "app/controls/qstring.h"
#include "app/controls/symbol_view.h"
#include "app/controls/system_services.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/controls/thin_scroll_bar.h"
#include "app/controls/toggle_switch.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "screens/permission_hint.h"

using Scope = LoginEntry::Scope;

namespace {

// The order of the sections. An entry whose scope is not here is left out by grouped.
constexpr Scope kScopes[] = {Scope::loginItem, Scope::userAgent, Scope::systemAgent, Scope::systemDaemon};

Symbol scopeSymbol(Scope scope) {
    switch (scope) {
        case Scope::loginItem: return "person.crop.circle";
        case Scope::userAgent: return "person";
        case Scope::systemAgent: return "gearshape";
        case Scope::systemDaemon: return "gearshape.2";
    }
    // Reached only for a value outside the four listed scopes.
    return "person";
}

}  // namespace

// ---- The screen -------------------------------------------------------------

std::vector<LoginItemsView::Group> LoginItemsView::grouped(const std::vector<LoginEntry>& entries) {
    // One pass over the entries per scope, so each group keeps the reading order and empty scopes
    // are skipped. Example: [agent A, login B, agent C] gives "Open at Login" {B} with count 1,
    // then "Your Launch Agents" {A, C} with count 2.
    std::vector<Group> groups;
    for (Scope scope : kScopes) {
        Group group{{scope, 0}, {}};
        for (const LoginEntry& entry : entries)
            if (entry.scope == scope) group.entries.push_back(entry);
        if (group.entries.empty()) continue;
        group.header.count = int(group.entries.size());
        groups.push_back(std::move(group));
    }
    return groups;
}

QString LoginItemsView::title(Scope scope) {
    switch (scope) {
        case Scope::loginItem: return QStringLiteral("Open at Login");
        case Scope::userAgent: return QStringLiteral("Your Launch Agents");
        case Scope::systemAgent: return QStringLiteral("System Launch Agents");
        case Scope::systemDaemon: return QStringLiteral("System Launch Daemons");
    }
    return {};
}

// E.g. "Your Launch Agents · 2 items". Only a count of 1 takes "item".
QString LoginItemsView::heading(const Header& header) {
    return title(header.scope) + QStringLiteral(" \u00b7 ") + QString::number(header.count) +
           (header.count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

LoginItemsView::LoginItemsView(const ScreenContext& context, QWidget* parent)
    : QWidget(parent), state_(context.state), services_(context.services) {
    setObjectName(QStringLiteral("LoginItemsView"));
    setMinimumSize(780, 560);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header: a spinner while loading, else Refresh and System Settings.
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(9);
    // The spinner and the buttons share one row. showLoading keeps exactly one of them visible.
    spinner_ = new BusyIndicator(BusyIndicator::Size::small);
    trailingRow->addWidget(spinner_);
    buttons_ = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons_);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(9);
    buttonRow->addWidget(new SecondaryButton(QStringLiteral("Refresh"), "arrow.clockwise",
                                             [this] { state_.loadLoginItems(); }));
    buttonRow->addWidget(new SecondaryButton(QStringLiteral("System Settings"), "gearshape",
                                             [this] { services_.openURL(SystemLinks::kLoginItems); }));
    trailingRow->addWidget(buttons_);
    auto* header = new QWidget;
    auto* headerRow = new QVBoxLayout(header);
    headerRow->setContentsMargins(22, 18, 22, 12);
    headerRow->addWidget(new ModuleHeader(ModuleID::loginItems, trailing));
    stack->addWidget(header);

    auto* hint = new QWidget;
    auto* hintRow = new QVBoxLayout(hint);
    hintRow->setContentsMargins(22, 0, 22, 12);
    hintRow->addWidget(new PermissionHint(
        QStringLiteral("Disabling a launch agent stops it running without deleting it. Removing one moves its plist "
                       "to the Trash; system-wide items ask for administrator approval."),
        QStringLiteral("Open Settings"), nullptr, Theme::color(Theme::amber), "lock.shield.fill", services_));
    stack->addWidget(hint);

    auto* body = new QWidget;
    // Switches between the empty state and the scrolling list; showEntries picks which.
    content_ = new QStackedLayout(body);
    empty_ = new EmptyStateView("power", QStringLiteral("Nothing starts automatically"),
                                QStringLiteral("Login items, launch agents and launch daemons all appear here."),
                                Theme::color(Theme::green),
                                EmptyStateView::Action{QStringLiteral("Scan now"), [this] { state_.loadLoginItems(); }});
    content_->addWidget(empty_);
    list_ = new QScrollArea;
    list_->setObjectName(QStringLiteral("entries"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBar(new ThinScrollBar(Qt::Vertical));
    list_->viewport()->setAutoFillBackground(false);
    // The rows read last lie in a holder that stays, so that the rows read
    // next can take the focus before the last go (see showEntries).
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderStack = new QVBoxLayout(holder);
    holderStack->setContentsMargins(0, 0, 0, 0);
    holderStack->setSpacing(0);
    list_->setWidget(holder);
    content_->addWidget(list_);
    stack->addWidget(body, 1);

    // Rebuilds the list on each loginEntriesChanged from the state.
    Bind::value(this, &state_, &AppState::loginEntriesChanged, [this] { showEntries(); });
    Bind::value(this, &state_, &AppState::progressChanged, [this] { showLoading(); });
    // Both progress and a change of active scan can start or end loading, so both recheck the
    // spinner.
    connect(&state_, &AppState::activeScanChanged, this, [this] { showLoading(); });
}

void LoginItemsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Loads once at the first showing. Later showings keep the list until Refresh or a new
    // reading.
    if (hasLoaded_) return;
    hasLoaded_ = true;
    state_.loadLoginItems();
}

void LoginItemsView::showLoading() {
    const bool loading = state_.isScanning(ModuleID::loginItems);
    spinner_->setVisible(loading);
    buttons_->setVisible(!loading);
}

void LoginItemsView::showEntries() {
    const std::vector<LoginEntry>& entries = state_.loginEntries();
    // Taken before anything changes. ringed notes whether the focus came from the keyboard, so the
    // ring is kept or left off when the focus moves.
    QWidget* focus = QApplication::focusWidget();
    const bool ringed = FocusRing::fromKeyboard(focus);
    if (entries.empty()) {
        // The focus goes to the empty state's button before the list it was
        // in hides, or Qt would pass it through whatever follows.
        if (focus && list_->isAncestorOf(focus))
            if (const std::vector<QWidget*> stops = FocusOrder::stops(empty_); !stops.empty())
                FocusRing::give(stops.front(), ringed);
        content_->setCurrentWidget(empty_);
        return;
    }
    // The list is made anew; where it was scrolled to stays, and so does the
    // focus: on the same control of the same entry (the one just switched,
    // say), else of the entry now in its place. The new rows take it while
    // the old are still there, so the control it leaves is never heard
    // taking it again as it goes, nor is anything in between.
    const int scrolled = list_->verticalScrollBar()->value();
    QWidget* old = column_;
    // Old rows in the order findChildren returns them. That order supplies the fallback position
    // below.
    const QList<LoginItemRow*> oldRows = old ? old->findChildren<LoginItemRow*>() : QList<LoginItemRow*>();
    LoginItemRow* focusedRow = nullptr;
    for (LoginItemRow* row : oldRows)
        if (row == focus || row->isAncestorOf(focus)) focusedRow = row;
    // Recorded before the rebuild, so the same role (switch, remove or link) can be found on the
    // new row.
    const QAbstractButton* focusedControl = focusedRow ? focusedRow->focusedControl() : nullptr;
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(column);
    sections->setContentsMargins(22, 0, 22, 24);
    sections->setSpacing(16);
    for (const Group& group : grouped(entries)) {
        auto* section = new QWidget;
        section->setObjectName(QString::fromStdString(group.header.id()));
        auto* sectionStack = new QVBoxLayout(section);
        sectionStack->setContentsMargins(0, 0, 0, 0);
        sectionStack->setSpacing(8);
        auto* title = new TextLabel(heading(group.header), Fonts::text(12, QFont::DemiBold), Theme::secondary());
        title->setObjectName(QStringLiteral("heading"));
        sectionStack->addWidget(title);

        auto* rows = new QWidget;
        auto* rowStack = new QVBoxLayout(rows);
        rowStack->setContentsMargins(0, 0, 0, 0);
        rowStack->setSpacing(0);
        for (size_t i = 0; i < group.entries.size(); ++i) {
            rowStack->addWidget(new LoginItemRow(state_, services_, group.entries[i]));
            // Dividers go only between rows, never after the last.
            if (i + 1 < group.entries.size()) rowStack->addWidget(new Divider(0.3, 44));
        }
        sectionStack->addWidget(Controls::card(rows, 0, 16));
        sections->addWidget(section);
    }
    sections->addStretch(1);
    QWidget* holder = list_->widget();
    // The new column sits beside the old one for a moment, so the focus can move across before the
    // old rows go.
    holder->layout()->addWidget(column);
    column->show();
    column_ = column;
    content_->setCurrentWidget(list_);

    QAbstractButton* to = nullptr;
    if (focusedRow) {
        const QList<LoginItemRow*> rows = column->findChildren<LoginItemRow*>();
        const LoginItemRow* same = nullptr;
        // Matches by entry id, so the entry just switched keeps the focus even if it moved to
        // another section.
        for (const LoginItemRow* row : rows)
            if (row->entry().id == focusedRow->entry().id) same = row;
        // Fallback: the new row at the old position, clamped to the last. Example: focus on the
        // 5th of 5 rows, that entry removed, 4 rows now; min(4, 3) picks the 4th.
        if (!same && !rows.isEmpty()) same = rows.value(std::min(oldRows.indexOf(focusedRow), rows.size() - 1));
        to = same ? same->counterpart(*focusedRow, focusedControl) : nullptr;
        if (to) FocusRing::give(to, ringed);
    }
    // The old rows leave the list now and go once the event that brought the
    // new entries has ended.
    if (old) {
        holder->layout()->removeWidget(old);
        old->hide();
        // Unparented at once, so the holder's layout and the focus chain stop seeing the old rows
        // before they are deleted.
        old->setParent(nullptr);
        old->deleteLater();
    }
    // The holder is measured again now, not at the next layout pass, so the
    // place scrolled to and the focused control's place are the new rows'.
    list_->setWidgetResizable(true);
    list_->verticalScrollBar()->setValue(scrolled);
    // Scrolls further only if the focused control would lie outside the restored view.
    if (to) list_->ensureWidgetVisible(to);
}

// ---- One entry --------------------------------------------------------------

LoginItemRow::LoginItemRow(AppState& state, SystemServices& services, LoginEntry entry, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)) {
    // The row is named by the entry's id, which showEntries also uses to match rows across
    // readings.
    setObjectName(QString::fromStdString(entry_.id));
    const QString name = QString::fromStdString(entry_.name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(12);

    // Only an entry that names a program, and whose program is absent, is marked missing. An entry
    // with no program shows no second line.
    const bool missing = entry_.program && !entry_.programExists;
    row->addWidget(new SymbolView(scopeSymbol(entry_.scope), 13,
                                  missing ? Theme::color(Theme::amber) : Theme::secondary(), 20),
                   0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Control characters in the name are escaped before display.
    auto* nameLabel = new TextLabel(qs(Unicode::escapedControls(entry_.name)), Fonts::text(12.5), Theme::primary());
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setElide(Qt::ElideMiddle);
    texts->addWidget(nameLabel);
    if (missing) {
        auto* gone = new TextLabel(QStringLiteral("Program is missing"), Fonts::text(10.5), Theme::color(Theme::amber));
        gone->setObjectName(QStringLiteral("program"));
        texts->addWidget(gone);
    } else if (entry_.program) {
        auto* program = new TextLabel(qs(Unicode::escapedControls(Locations::abbreviateTilde(*entry_.program))),
                                      Fonts::text(10), Theme::tertiary());
        program->setObjectName(QStringLiteral("program"));
        program->setElide(Qt::ElideMiddle);
        texts->addWidget(program);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);

    if (LoginEntry::needsAdmin(entry_.scope)) {
        auto* admin = new Pill(QStringLiteral("admin"), Theme::color(Theme::amber), false, true);
        admin->setObjectName(QStringLiteral("admin"));
        row->addWidget(admin, 0, Qt::AlignVCenter);
    }
    // Running means loaded and not disabled. It sets the status pill's colour and the switch's
    // first position.
    const bool running = entry_.isLoaded && !entry_.isDisabled;
    auto* status = new Pill(qs(entry_.statusLabel()), running ? Theme::color(Theme::green) : Theme::secondary(), false,
                            true);
    status->setObjectName(QStringLiteral("status"));
    row->addWidget(status, 0, Qt::AlignVCenter);

    // Login item rows stop here with only the link, so switch_ and remove_ stay null for them.
    if (entry_.scope == Scope::loginItem) {
        auto* open = new LinkButton(QStringLiteral("Open Settings"), 11);
        open->setAccessibleName(QStringLiteral("Open Settings for ") + name);
        connect(open, &QAbstractButton::clicked, this, [&services] { services.openURL(SystemLinks::kLoginItems); });
        row->addWidget(open, 0, Qt::AlignVCenter);
        open_ = open;
        return;
    }

    switch_ = new ToggleSwitch(QString(), Fonts::text(11), ToggleSwitch::Layout::compact);
    switch_->setAccessibleName(name);
    switch_->setCheckedQuietly(running);
    // The switch shows the entry as last read; what the user asked for shows
    // once the entries are read again after the action.
    switch_->setShowsReadValue(true);
    connect(switch_, &QAbstractButton::clicked, this, [this, &state] {
        // A second press before the next reading is ignored.
        if (busy_) return;
        setBusy(switch_);
        // Asks for the opposite of what the switch shows.
        state.setLoginItemEnabled(entry_, !switch_->isChecked());
    });
    row->addWidget(switch_, 0, Qt::AlignVCenter);

    remove_ = new IconButton("trash", 11, 19, Theme::secondary(),
                             QStringLiteral("Remove ") + name + QStringLiteral(" from startup items"));
    remove_->setToolTip(QStringLiteral("Remove this startup item"));
    connect(remove_, &QAbstractButton::clicked, this, [this, &state] {
        if (busy_) return;
        setBusy(remove_);
        state.removeLoginItem(entry_);
    });
    row->addWidget(remove_, 0, Qt::AlignVCenter);
}

void LoginItemRow::setBusy(QAbstractButton* acting) {
    // One action per entry at a time: the next reading makes the row afresh.
    // The controls stay enabled, as disabling the one with the focus would
    // hand it on (and a reader would hear where), but take nothing more; the
    // one pressed is read as busy.
    busy_ = true;
    // Marks only the pressed control as busy for assistive technology. busy_ blocks further
    // actions in every control of the row.
    Accessibility::setBusy(acting, true);
}

QAbstractButton* LoginItemRow::focusedControl() const {
    // Checked in this order, skipping null ones: a login item row has only open_.
    for (QAbstractButton* control : {static_cast<QAbstractButton*>(switch_), remove_, open_})
        if (control && control->hasFocus()) return control;
    return nullptr;
}

QAbstractButton* LoginItemRow::counterpart(const LoginItemRow& other, const QAbstractButton* control) const {
    // Maps by role. If the new row lacks that role, the switch is used, or the link on a login
    // item row. Example: remove focused on an agent whose id now belongs to a login item row gives
    // open_.
    if (control == other.remove_ && remove_) return remove_;
    if (control == other.open_ && open_) return open_;
    return switch_ ? static_cast<QAbstractButton*>(switch_) : open_;
}

/*
 * Implements what the single-module screens share: the header's scan status, the scanning
 * placeholder and the ModuleScreen frame. The frame stacks the header, the notes and three content
 * widgets in one column. On every change of the progress, the active scan, or the module's report
 * or selection, refresh() chooses which of them shows and then hands the report to the subclass's
 * present(). The end of the module's work is noticed by comparing the scanning state with
 * wasScanning_. It triggers holdOff, which disables the removing controls and re-enables them
 * after kHoldOff through the executor.
 */
#include "screens/scan_screen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/controls/bind.h"
#include "app/controls/buttons.h"
#include "app/controls/module_header.h"
#include "app/controls/results_list.h"
#include "app/controls/results_model.h"
#include "app/controls/fonts.h"
#include "app/controls/busy_indicator.h"
#include "app/controls/focus_order.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"

namespace ScanScreen {

int64_t selectedBytes(const ScanReport& report) {
    int64_t sum = 0;
    // An empty report sums to 0.
    for (const ScanCategory& category : report.categories) sum += category.selectedSize();
    return sum;
}

// The explicit length means the view need not end in a null byte.
QString text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

}  // namespace ScanScreen

ScanStatus::ScanStatus(AppState& state, ModuleID module, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(9);
    row->addWidget(new BusyIndicator(BusyIndicator::Size::small), 0, Qt::AlignVCenter);
    message_ = new TextLabel(QString(), Fonts::text(11), Theme::secondary());
    message_->setObjectName(QStringLiteral("progressMessage"));
    message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the message, up to 200 points, in the room between the
    // header's title and its buttons.
    message_->setElide(Qt::ElideRight, TextLabel::Width::text);
    message_->setMaximumWidth(200);
    row->addWidget(message_, 0, Qt::AlignVCenter);
    // The lambda keeps a reference to state, so the state must outlive this button.
    stop_ = new SecondaryButton(QStringLiteral("Stop"), "stop.fill", [&state, module] { state.cancelScan(module); });
    stop_->setObjectName(QStringLiteral("stop"));
    row->addWidget(stop_);
    // Runs on every progressChanged, whichever module it concerns, and rereads this module's
    // progress.
    Bind::value(this, &state, &AppState::progressChanged, [this, &state, module] {
        message_->setText(QString::fromStdString(state.progress(module).message));
        // Only while the module runs: disabled under the focus as the scan
        // ends, Stop would hand the focus away before it gives way to Rescan.
        if (state.isScanning(module)) stop_->setEnabled(state.canStop(module));
    });
}

QString ScanStatus::message() const { return message_->text(); }

ScanningPlaceholder::ScanningPlaceholder(AppState& state, ModuleID module, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanningPlaceholder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 60, 0, 60);
    column->setSpacing(12);
    column->addWidget(new BusyIndicator(BusyIndicator::Size::large), 0, Qt::AlignHCenter);
    message_ = new TextLabel(QString(), Fonts::text(12.5), Theme::secondary());
    message_->setObjectName(QStringLiteral("progressMessage"));
    message_->setAlignment(Qt::AlignCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    Bind::value(this, &state, &AppState::progressChanged,
                [this, &state, module] { message_->setText(QString::fromStdString(state.progress(module).message)); });
}

QString ScanningPlaceholder::message() const { return message_->text(); }

ModuleScreen::ModuleScreen(const ScreenContext& context, ModuleID module, QWidget* parent)
    : QWidget(parent), context_(context), state_(context.state), module_(module) {
    setWindowTitle(ScanScreen::text(Modules::title(module)));
    setMinimumSize(780, 560);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The scan status is added first, so controls passed later to addHeaderControl stand to its
    // right.
    auto* controls = new QWidget;
    controls_ = new QHBoxLayout(controls);
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(9);
    status_ = new ScanStatus(state_, module_);
    controls_->addWidget(status_);
    auto* header = new QWidget;
    auto* headerBox = new QVBoxLayout(header);
    headerBox->setContentsMargins(ModuleHeader::kInsets);
    headerBox->addWidget(new ModuleHeader(module_, controls));
    stack->addWidget(header);

    notes_ = new QVBoxLayout;
    notes_->setContentsMargins(0, 0, 0, 0);
    notes_->setSpacing(0);
    stack->addLayout(notes_);

    results_ = new ResultsList(module_);
    results_->bind(state_);
    stack->addWidget(results_, 1);
    placeholder_ = new ScanningPlaceholder(state_, module_);
    stack->addWidget(placeholder_, 1);
    empty_ = new QWidget;
    emptyLayout_ = new QVBoxLayout(empty_);
    emptyLayout_->setContentsMargins(0, 0, 0, 0);
    emptyLayout_->setSpacing(14);
    stack->addWidget(empty_, 1);

    // Progress and active-scan changes refresh for any module; report and selection changes are
    // filtered to this module.
    connect(&state_, &AppState::progressChanged, this, &ModuleScreen::refresh);
    connect(&state_, &AppState::activeScanChanged, this, &ModuleScreen::refresh);
    connect(&state_, &AppState::reportChanged, this, [this](ModuleID m) {
        if (m == module_) refresh();
    });
    connect(&state_, &AppState::selectionChanged, this, [this](ModuleID m, int, int) {
        if (m == module_) refresh();
    });
}

// Ends the lifeline whose receiver holdOff hands to the executor, as the screen is destroyed.
ModuleScreen::~ModuleScreen() { lifeline_.end(); }

bool ModuleScreen::isScanning() const { return state_.isScanning(module_); }

void ModuleScreen::addHeaderControl(QWidget* control, bool removes) {
    controls_->addWidget(control);
    // Every header control is hidden while scanning; only those that remove are also held off.
    idleControls_.push_back(control);
    if (removes) removing_.push_back(control);
}

void ModuleScreen::holdOff() {
    // Each swap gets a new round, and only the latest callback re-enables. For example, work ends
    // at 0 ms (round 1) and again at 500 ms (round 2): at 750 ms round 1's callback sees 1 ≠ 2 and
    // returns, and at 1250 ms round 2's callback re-enables.
    const uint64_t round = ++holdOffs_;
    for (QWidget* control : removing_) control->setEnabled(false);
    state_.executor()->postAfter(lifeline_.receiver(), kHoldOff, [this, round] {
        if (round != holdOffs_) return;
        for (QWidget* control : removing_) control->setEnabled(true);
    });
}

void ModuleScreen::addNote(QWidget* note, int bottom) {
    auto* box = new QWidget;
    auto* pad = new QVBoxLayout(box);
    pad->setContentsMargins(22, 0, 22, bottom);
    pad->addWidget(note);
    notes_->addWidget(box);
}

void ModuleScreen::refresh() {
    // The header keeps the focus when the control holding it gives way to
    // the other state's: Rescan to Stop as a scan starts, Stop to the first
    // button as it ends.
    FocusOrder::KeepIn keep(controls_->parentWidget());
    const ScanReport& report = state_.report(module_);
    const bool scanning = isScanning();
    // A report counts as listed as soon as it has a category, even if nothing in it is selected.
    const bool listed = !report.categories.empty();
    // Held off before they show, so no press can reach them in between.
    if (wasScanning_ && !scanning) holdOff();
    wasScanning_ = scanning;
    status_->setVisible(scanning);
    for (QWidget* control : idleControls_) control->setVisible(!scanning);
    results_->setVisible(listed);
    // During a rescan the old results stay listed; the placeholder appears only when nothing is
    // listed.
    placeholder_->setVisible(!listed && scanning);
    empty_->setVisible(!listed && !scanning);
    // Runs last, so the subclass sees the frame's visibility already settled.
    present(report, scanning);
}


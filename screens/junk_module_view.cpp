/*
 * Builds one screen for each catalog cleanup module on the shared module frame: a header with
 * Scan, Remove and, for System Junk only, Thin; a notes box for the permission hint and the
 * incomplete-scan card; and an empty column. The frame calls present with the module's report.
 * present sets the buttons from the state's totals and then rebuilds the hint. When nothing is
 * listed and no scan runs, it also builds the empty state and coverage list. Thinning asks for
 * confirmation first and passes the state exactly the binaries selected when it asked.
 */
#include "screens/junk_module_view.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "app/controls/buttons.h"
#include "app/controls/coverage_list.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/system_services.h"
#include "app/controls/theme.h"
#include "engine/byte_format.h"
#include "screens/permission_hint.h"

using ScanScreen::text;

// The body of the thin confirmation built in thin().
const char* const JunkModuleView::kThinMessage =
    "The slice this Mac cannot run is removed and the app is re-signed ad-hoc afterwards. That invalidates the "
    "original developer signature: the app's own updater may reject future updates, and anything depending on the "
    "signature \u2014 keychain access, some entitlements \u2014 can stop working. The original goes to the Trash and "
    "is restored automatically if re-signing fails.";

JunkModuleView::JunkModuleView(const ScreenContext& context, ModuleID module, QWidget* parent)
    : ModuleScreen(context, module, parent) {
    setObjectName(QStringLiteral("JunkModuleView"));
    scanButton_ = new SecondaryButton(QStringLiteral("Scan"), "arrow.clockwise", [this] { scan(); });
    scanButton_->setObjectName(QStringLiteral("scan"));
    addHeaderControl(scanButton_);
    // Only System Junk can thin. Its button also listens to thinningChanged, because thinning
    // changes what can be thinned without a new report arriving.
    if (module == ModuleID::systemJunk) {
        thinButton_ = new PrimaryButton(QStringLiteral("Thin"), "scissors", Theme::color(Theme::amber), true,
                                        [this] { thin(); });
        thinButton_->setObjectName(QStringLiteral("thin"));
        addHeaderControl(thinButton_);
        connect(&state_, &AppState::thinningChanged, this, &JunkModuleView::refresh);
    }
    removeButton_ = new PrimaryButton(QStringLiteral("Remove"), "trash.fill", Theme::color(Modules::tint(module)), true,
                                      [this] {
                                          // The lambda reads this->module() because the
                                          // constructor's module parameter would shadow it.
                                          state_.clean(state_.report(this->module()), this->module(),
                                                       movesToTrash(this->module()));
                                      });
    removeButton_->setObjectName(QStringLiteral("remove"));
    addHeaderControl(removeButton_, true);

    // Holds the permission hint and the incomplete card. presentHint hides its note container when
    // both are absent.
    hintBox_ = new QWidget;
    auto* hintLayout = new QVBoxLayout(hintBox_);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    hintLayout->setSpacing(8);
    addNote(hintBox_, 10);
    // The empty column: the empty state and the coverage list from the top.
    emptyLayout()->addStretch(1);
    refresh();
}

bool JunkModuleView::hasScanned() const {
    return state_.hasReport(module()) || (hasScanned_ && isScanning());
}

bool JunkModuleView::movesToTrash(ModuleID module) {
    return module == ModuleID::mailAttachments || module == ModuleID::largeOldFiles;
}

QString JunkModuleView::thinTitle(size_t count) {
    // 1 gives "Thin 1 universal binary?"; any other count takes "binaries".
    return QStringLiteral("Thin %1 universal binar%2?")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("y") : QStringLiteral("ies"));
}

std::optional<QString> JunkModuleView::permissionHint() const {
    const ScanReport& report = state_.report(module());
    // Refused places win: when there are any, the Full Disk Access sentence is not shown, even
    // without that access.
    if (!report.permissionBlocked.empty()) {
        QStringList places;
        for (const std::string& place : report.permissionBlocked) places << QString::fromStdString(place);
        return places.join(QStringLiteral(" \u00b7 "));
    }
    if (!state_.hasFullDiskAccess())
        return QStringLiteral("macOS is hiding some folders. Grant Full Disk Access for complete results.");
    return std::nullopt;
}

void JunkModuleView::showEvent(QShowEvent* event) {
    ModuleScreen::showEvent(event);
    // A show event from the window system, such as the window coming back, never starts a scan.
    // Only showings made by the app can.
    if (event->spontaneous()) return;
    // Scans whenever the stored report lists no categories and no scan runs. So a module whose
    // last scan found nothing scans again on each such showing.
    if (state_.report(module()).categories.empty() && !isScanning()) scan();
}

void JunkModuleView::scan() {
    hasScanned_ = true;
    switch (module()) {
        case ModuleID::systemJunk: state_.scanSystemJunk(); break;
        case ModuleID::mailAttachments: state_.scanMail(); break;
        case ModuleID::trashBins: state_.scanTrash(); break;
        case ModuleID::photos: state_.scanPhotos(); break;
        case ModuleID::music: state_.scanMusic(); break;
        case ModuleID::largeOldFiles: state_.scanLargeAndOld(); break;
        default: break;
    }
}

void JunkModuleView::thin() {
    // The answer thins the binaries the question named, not what is ticked
    // by the time it comes.
    std::vector<ScanItem> binaries = state_.selectedBinaries();
    // The list is copied before the dialog opens. It is moved into the callback, which is why the
    // lambda is mutable.
    SystemServices::Confirmation ask;
    ask.title = thinTitle(binaries.size()).toStdString();
    ask.message = kThinMessage;
    ask.confirmButton = "Thin";
    ask.destructive = true;
    context_.services.confirm(ask, this, [this, binaries = std::move(binaries)](bool goAhead) mutable {
        if (goAhead) state_.thinBinaries(std::move(binaries));
    });
}

void JunkModuleView::present(const ScanReport& report, bool scanning) {
    const bool listed = !report.categories.empty();
    scanButton_->setText(listed ? QStringLiteral("Rescan") : QStringLiteral("Scan"));
    if (thinButton_) {
        // Shown only when not scanning and the state says thinning is possible. The label carries
        // the count, e.g. "Thin 3".
        thinButton_->setVisible(!scanning && state_.canThin());
        thinButton_->setText(QStringLiteral("Thin ") + QString::number(state_.selectedBinaryCount()));
    }
    const int64_t bytes = state_.totals(module()).selectedBytes;
    removeButton_->setVisible(!scanning && bytes >= 1);
    removeButton_->setText(QStringLiteral("Remove ") + QString::fromStdString(ByteFormat::compact(bytes)));
    presentHint();
    // With results listed, or during a scan, the empty column is left as it was.
    if (!listed && !scanning) presentEmpty(report);
}

void JunkModuleView::presentHint() {
    const std::optional<QString> hint = permissionHint();
    // A hint whose text changed is replaced, not edited. The old card is hidden at once and
    // deleted once control returns to the event loop.
    if (hint_ && (!hint || hint_->text() != *hint)) {
        hint_->hide();
        hint_->deleteLater();
        hint_ = nullptr;
    }
    if (hint && !hint_) {
        hint_ = new PermissionHint(*hint, QStringLiteral("Open Settings"), nullptr, Theme::color(Theme::amber),
                                   "lock.shield.fill", context_.services);
        hintBox_->layout()->addWidget(hint_);
        hint_->show();
    }
    // What the scan left out is named where its results are read: a volume
    // that did not answer, the entries a stopped scan did not measure.
    PermissionHint::showIncomplete(incomplete_, state_.report(module()).errors, isScanning(), hintBox_,
                                   context_.services);
    // The container addNote made around hintBox_ stays visible only while at least one of the two
    // cards exists.
    hintBox_->parentWidget()->setVisible(hint_ != nullptr || incomplete_ != nullptr);
}

void JunkModuleView::presentEmpty(const ScanReport& report) {
    const bool scanned = hasScanned();
    // emptyShownScanned_ starts empty, so the first call always builds. After that the card is
    // rebuilt only when hasScanned flips. Example: before a scan, empty != false builds "Nothing
    // scanned yet". Once a report is stored, false != true rebuilds it as "Nothing to clean".
    if (emptyShownScanned_ != scanned) {
        if (emptyState_) {
            // Not at once: the change may come from a click on its own button.
            emptyState_->hide();
            emptyState_->deleteLater();
        }
        const Symbol icon = Symbols::named(Modules::icon(module()));
        const QColor tint = Theme::color(Modules::tint(module()));
        if (scanned)
            emptyState_ = new EmptyStateView(
                icon, QStringLiteral("Nothing to clean"),
                text(Modules::title(module())) +
                    QStringLiteral(" found nothing it can remove right now. What it checked is listed below."),
                tint, EmptyStateView::Action{QStringLiteral("Scan again"), [this] { scan(); }});
        else
            emptyState_ = new EmptyStateView(icon, QStringLiteral("Nothing scanned yet"), text(Modules::subtitle(module())),
                                             tint, EmptyStateView::Action{QStringLiteral("Scan now"), [this] { scan(); }});
        // At its own height, with what the scan checked right under it.
        emptyLayout()->insertWidget(0, emptyState_, 0);
        // Shown after insertion because the column may already be visible, and a child added later
        // stays hidden until shown.
        emptyState_->show();
        emptyShownScanned_ = scanned;
    }
    // The coverage list is built once, padded in its own box at index 1 under the empty state.
    // After that, only its entries change, and its box is shown or hidden.
    const bool showCoverage = scanned && !report.coverage.empty();
    if (showCoverage && !coverage_) {
        coverage_ = new CoverageList(report.coverage);
        auto* box = new QWidget;
        auto* pad = new QVBoxLayout(box);
        pad->setContentsMargins(22, 0, 22, 18);
        pad->addWidget(coverage_);
        emptyLayout()->insertWidget(1, box);
        box->show();
    } else if (coverage_) {
        coverage_->setEntries(report.coverage);
    }
    if (coverage_) coverage_->parentWidget()->setVisible(showCoverage);
}

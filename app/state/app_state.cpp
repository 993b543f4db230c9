// The state object itself: its areas, its own values, the banner.
#include "app/state/app_state.h"

#include <utility>

#include "engine/removal/admin.h"
#include "engine/command_line.h"
#include "platform/volumes.h"

AppState::AppState(std::shared_ptr<Executor> executor, std::vector<std::string> arguments, QObject* parent)
    : QObject(parent),
      executor_(std::move(executor)),
      actions_(std::make_unique<ActionDriver>(*this)),
      reports_(std::make_unique<ReportsArea>(*this)),
      scans_(std::make_unique<ScansArea>(*this)),
      cleaning_(std::make_unique<CleaningArea>(*this)),
      applications_(std::make_unique<ApplicationsArea>(*this)),
      tools_(std::make_unique<ToolsArea>(*this)),
      updates_(std::make_unique<UpdatesArea>(*this)),
      files_(std::make_unique<FilesArea>(*this)) {
    volume_ = FS::stats("/");
    volumeName_ = Volumes::name("/");
    hasFullDiskAccess_ = Admin::hasFullDiskAccess();
    if (auto name = CommandLine::value(arguments, "--module"))
        if (auto module = Modules::fromCliArgument(*name)) module_ = *module;
}

AppState::AppState(QObject* parent) : AppState(makeThreadPoolExecutor(), CommandLine::arguments(), parent) {}

AppState::~AppState() {
    // Nothing posted for the state runs from here on; the actions under way
    // end with the driver, their scans told to stop.
    lifeline_.end();
    actions_.reset();
}

void AppState::setModule(std::optional<ModuleID> module) {
    module_ = module;
    Q_EMIT moduleChanged();
}

void AppState::refreshVolume() {
    volume_ = FS::stats("/");
    Q_EMIT volumeChanged();
}

void AppState::endScan(const ActionRunnerRef& runner) {
    actions_->end(runner);
    refreshVolume();
}

void AppState::cancelScan(ModuleID module) {
    actions_->stopModule(module);
    refreshVolume();
}

void AppState::setLastCleanup(std::optional<CleanupSummary> summary) {
    lastCleanup_ = std::move(summary);
    Q_EMIT lastCleanupChanged();
}

void AppState::showBanner(std::string text, Banner::Kind kind) {
    Banner banner{Uuid::random(), std::move(text), kind};
    const Uuid id = banner.id;
    banner_ = std::move(banner);
    Q_EMIT bannerChanged();
    // Cleared when its time is up, unless a newer banner took its place.
    executor_->postAfter(lifeline_.receiver(), kBannerLifetime, [this, id] {
        if (banner_ && banner_->id == id) dismissBanner();
    });
}

void AppState::dismissBanner() {
    banner_.reset();
    Q_EMIT bannerChanged();
}

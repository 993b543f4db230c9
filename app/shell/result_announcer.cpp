/*
 * Builds one spoken sentence for each kind of finished search and says it in the window when the
 * state reports that a search ended. searchEnded reads the findings already stored in AppState and
 * hands them to the matching static text builder. While the state holds a cleanup summary, the
 * sentence goes into held_ instead of being said. When the summary is cleared, a queued call to
 * sayHeld says the held lines in order, unless another summary has come up first. The anonymous
 * helpers build the shared pieces: the size-and-count phrase, the finished or stopped ending, and
 * the deduplicated list of what was left out.
 */
#include "app/shell/result_announcer.h"

#include <QStringList>
#include <QWidget>
#include <utility>

#include "app/controls/accessibility.h"
#include "app/controls/results_model.h"
#include "engine/byte_format.h"

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// "1.2 MB in 14 items", or nothing for no items.
QString holding(int64_t bytes, int items) {
    // With no items this returns an empty string. ending() then puts the caller's words for none
    // in its place, or "nothing found" for a stopped search.
    if (items == 0) return {};
    return ResultsText::size(bytes) + QStringLiteral(" in ") + ResultsText::itemCount(items);
}

// How the search ended, after its name: "finished: <found>." (the words
// for none when it found nothing) or "stopped: <found> found." ("nothing
// found": a stopped search never claims there is nothing).
QString ending(const QString& what, const QString& found, bool stopped, const QString& none) {
    // Example: what "Junk scan" and found "1.2 MB in 14 items", not stopped, give "Junk scan
    // finished: 1.2 MB in 14 items.". The same name, stopped with an empty found, gives "Junk scan
    // stopped: nothing found.".
    if (!stopped) return what + QStringLiteral(" finished: ") + (found.isEmpty() ? none : found) + QLatin1Char('.');
    return what + QStringLiteral(" stopped: ") +
           (found.isEmpty() ? QStringLiteral("nothing found") : found + QStringLiteral(" found")) + QLatin1Char('.');
}

// Each line of what a search left out once, in the order met: a volume
// every part of a Smart Scan found silent is one line, not one per part.
QString incomplete(const std::vector<std::string>& errors) {
    QStringList lines;
    for (const std::string& error : errors) {
        const QString line = qs(error).trimmed();
        // Lines are trimmed before they are compared, so two errors that differ only in
        // surrounding whitespace are said once. Blank lines are dropped.
        if (!line.isEmpty() && !lines.contains(line)) lines << line;
    }
    if (lines.isEmpty()) return {};
    QString text = QStringLiteral(" Incomplete: ") + lines.join(QStringLiteral("; "));
    // The period is added only when the last line lacks one. The leading space lets the text
    // follow the ending's own period directly: {"A did not answer", " A did not answer "} becomes
    // " Incomplete: A did not answer.".
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

}  // namespace

// The window is the QObject parent, so the announcer is deleted along with the window.
ResultAnnouncer::ResultAnnouncer(AppState& state, QWidget* window) : QObject(window), state_(state), window_(window) {
    setObjectName(QStringLiteral("ResultAnnouncer"));
    connect(&state_, &AppState::searchEnded, this, &ResultAnnouncer::searchEnded);
    connect(&state_, &AppState::lastCleanupChanged, this, [this] {
        // The summary's sheet goes after this event, and gives the focus
        // back as it does: what was held is said after that.
        if (!state_.lastCleanup() && !held_.empty())
            QMetaObject::invokeMethod(this, &ResultAnnouncer::sayHeld, Qt::QueuedConnection);
    });
}

void ResultAnnouncer::sayHeld() {
    // This runs later than the clearing that queued it, so the state is checked again. If a new
    // summary is up, held_ keeps its lines for the next clearing.
    if (state_.lastCleanup()) return;  // another summary came meanwhile
    // std::exchange empties held_ before anything is said, so each held line is said exactly once.
    for (const QString& text : std::exchange(held_, {})) Accessibility::announce(window_, text);
}

QString ResultAnnouncer::scanText(ModuleID module, const ScanReport& report, bool stopped) {
    const QString title = qs(std::string(Modules::title(module)));
    // A title that already ends in " Scan" is used as it stands, which avoids a doubled word. Any
    // other title gets " scan" appended.
    const QString what = title.endsWith(QStringLiteral(" Scan")) ? title : title + QStringLiteral(" scan");
    // incomplete() is appended after ending()'s period, so the left-out lines follow the finished
    // sentence.
    return Accessibility::spoken(ending(what, holding(report.totalSize(), report.itemCount()), stopped,
                                       QStringLiteral("nothing to clean")) +
                                 incomplete(report.errors));
}

QString ResultAnnouncer::orphansText(const std::vector<ScanCategory>& categories, bool stopped, bool kept,
                                     const std::vector<std::string>& unknown) {
    // This applies only to a scan that finished, kept its results, and has unknown places. It says
    // nothing could be judged, gives no totals, and so never claims there are no orphaned files.
    if (kept && !stopped && !unknown.empty())
        return Accessibility::spoken(QStringLiteral("Orphaned Files scan finished: orphaned files cannot be judged: ") +
                                     ResultsText::installedUnknown(unknown));
    int64_t bytes = 0;
    int items = 0;
    // When nothing was kept, bytes and items stay 0. ending() then says "no orphaned files found",
    // or "nothing found" if the scan was stopped.
    if (kept)
        for (const ScanCategory& category : categories)
            for (const ScanItem& item : category.items) {
                bytes += item.size;
                ++items;
            }
    return Accessibility::spoken(ending(QStringLiteral("Orphaned Files scan"), holding(bytes, items), stopped,
                                        QStringLiteral("no orphaned files found")));
}

QString ResultAnnouncer::leftoversText(const InstalledApp& app, const std::vector<Uninstaller::Leftover>& leftovers,
                                       const std::vector<std::string>& unknown) {
    const QString name = qs(app.name) + QStringLiteral(": ");
    // With no leftovers, the whole sentence after the app's name comes from
    // ResultsText::noLeftovers, using the app's whyAlone and the unknown places.
    if (leftovers.empty()) return name + ResultsText::noLeftovers(app.whyAlone, unknown);
    int64_t selected = 0;
    for (const Uninstaller::Leftover& leftover : leftovers)
        if (leftover.isSelected) selected += leftover.size;
    const QString count = QString::number(leftovers.size()) +
                          (leftovers.size() == 1 ? QStringLiteral(" leftover") : QStringLiteral(" leftovers"));
    return Accessibility::spoken(name + count + QStringLiteral(" found, ") + ResultsText::size(selected) +
                                 QStringLiteral(" selected."));
}

QString ResultAnnouncer::applicationsText(size_t count, bool kept) {
    // A listing that kept nothing says it stopped, whatever count is passed.
    if (!kept) return QStringLiteral("Reading your Applications stopped: no applications listed.");
    if (count == 0) return QStringLiteral("No applications found.");
    return QString::number(count) + (count == 1 ? QStringLiteral(" application") : QStringLiteral(" applications")) +
           QStringLiteral(" found.");
}

QString ResultAnnouncer::diskMapText(const SpaceNode* root, bool stopped) {
    const QString title = qs(std::string(Modules::title(ModuleID::diskMap)));
    // Without a root, a stopped search says nothing was measured; a finished one gives an empty
    // string.
    if (!root) return stopped ? title + QStringLiteral(" stopped: nothing measured.") : QString();
    const QString size = qs(ByteFormat::string(root->size));
    return Accessibility::spoken(stopped ? title + QStringLiteral(" stopped measuring ") + qs(root->name) +
                                               QStringLiteral(": ") + size + QStringLiteral(" measured.")
                                         : title + QStringLiteral(" finished measuring ") + qs(root->name) +
                                               QStringLiteral(": ") + size + QLatin1Char('.'));
}

QString ResultAnnouncer::updatesText(size_t available, bool stopped, bool kept) {
    if (stopped) {
        // A stopped check that kept nothing, or found none, never claims everything is up to date.
        if (!kept || available == 0) return QStringLiteral("Update check stopped.");
        return QStringLiteral("Update check stopped: ") + QString::number(available) +
               (available == 1 ? QStringLiteral(" update") : QStringLiteral(" updates")) +
               QStringLiteral(" found, ready to download");
    }
    if (available >= 1)
        return QStringLiteral("Updates available: ") + QString::number(available) + QStringLiteral(", ready to download");
    return QStringLiteral("Everything is up to date. No newer version was advertised by any app that publishes an "
                          "update feed.");
}

void ResultAnnouncer::searchEnded(AppState::Finding what, ModuleID module, bool stopped, bool kept) {
    QString text;
    switch (what) {
        // Each case reads the state as it stands after the search's findings were stored, not as
        // it was at Stop.
        case AppState::Finding::report: text = scanText(module, state_.report(module), stopped); break;
        case AppState::Finding::orphans: text = orphansText(state_.orphanCategories(), stopped, kept, state_.orphansUnknown()); break;
        case AppState::Finding::leftovers:
            // A search stopped part-way shows nothing new: what was asked for
            // is still to be found.
            if (const auto& app = state_.selectedApp(); app)
                text = kept ? leftoversText(*app, state_.leftovers(), state_.leftoversUnknown())
                            : QStringLiteral("Finding leftovers of ") + qs(app->name) + QStringLiteral(" stopped.");
            break;
        case AppState::Finding::applications: text = applicationsText(state_.apps().size(), kept); break;
        // When nothing was kept, a null root is passed, so diskMapText reports a stopped search as
        // having measured nothing.
        case AppState::Finding::diskMap: text = diskMapText(kept ? state_.spaceRoot().get() : nullptr, stopped); break;
        case AppState::Finding::updates: text = updatesText(state_.appUpdates().size(), stopped, kept); break;
    }
    // While a summary is up, non-empty texts are held for sayHeld and empty ones are dropped.
    if (state_.lastCleanup()) {
        if (!text.isEmpty()) held_.push_back(text);
        return;
    }
    Accessibility::announce(window_, text);
}

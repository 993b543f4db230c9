#pragma once
// What a search found is said aloud as it is stored, whichever screen is
// shown: a screen the user left is gone, and one that waits for the Smart
// Scan only shows its part, so the window says each result once, from the
// state as it stands after the search ended (never at Stop, before a stopped
// scan's report is stored). A stopped search says it stopped and what it
// kept; what a scan left out (a volume that did not answer) is said with it.
// What ends while a cleanup's summary is up (the rescan after it) is said
// once the summary has closed and the focus is back in the window, so it
// neither talks over the summary nor is lost.
#include <QObject>
#include <QString>
#include <vector>

#include "app/state/app_state.h"

class QWidget;

class ResultAnnouncer : public QObject {
    Q_OBJECT
public:
    // Speaks in window (through its announcer) for as long as both live.
    ResultAnnouncer(AppState& state, QWidget* window);

    // A scan's report: "<Title> scan finished: 1.2 megabytes in 14 items."
    // ("nothing to clean" when it holds none), or "<Title> scan stopped:
    // ... found." ("nothing found"); Smart Scan is not a "Smart Scan scan".
    // Then "Incomplete: " and each line of what it left out, once.
    static QString scanText(ModuleID module, const ScanReport& report, bool stopped);
    // The orphan scan: what its categories hold, like a scan's; stopped
    // before it kept anything, that it found nothing. One that could judge
    // nothing (a place of applications did not answer: `unknown`) says so
    // and names the places, never that there are no orphaned files.
    static QString orphansText(const std::vector<ScanCategory>& categories, bool stopped, bool kept,
                               const std::vector<std::string>& unknown = {});
    // The picked application's leftovers: how many, and how much is ticked;
    // none found says why (the screen's own words, which name what could not
    // be read).
    static QString leftoversText(const InstalledApp& app, const std::vector<Uninstaller::Leftover>& leftovers,
                                 const std::vector<std::string>& unknown = {});
    // The applications listed, or that the listing stopped with none.
    static QString applicationsText(size_t count, bool kept);
    // The folder measured for the disk map and its size ("<Title> finished
    // measuring <name>: <size>." or "stopped measuring ...: <size> measured.").
    static QString diskMapText(const SpaceNode* root, bool stopped);
    // The update check: how many updates are advertised, or that none is; a
    // stopped check claims nothing of the applications it did not reach.
    static QString updatesText(size_t available, bool stopped, bool kept);

private:
    void searchEnded(AppState::Finding what, ModuleID module, bool stopped, bool kept);

    void sayHeld();

    AppState& state_;
    QWidget* window_;
    std::vector<QString> held_;  // said while a summary was up
};

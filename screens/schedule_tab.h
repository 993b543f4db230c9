#pragma once
// The settings window's Schedule tab: the daily unattended cleanup on or off,
// its hour and its modules. The installed job's property list is the only
// record: the tab is read back from it each time the window is shown, and a
// job found installed other than the tab shows it is installed again as read
// (so it runs this copy of the program, loaded afresh). Otherwise only the
// user's own changes install the job or remove it; turning off its last
// module turns it off.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "app/state/app_state.h"

class PopUpPicker;
class SystemServices;
class ToggleSwitch;

class ScheduleTab : public QWidget {
    Q_OBJECT
public:
    ScheduleTab(AppState& state, SystemServices& services, QWidget* parent = nullptr);
    ~ScheduleTab() override;

    bool scheduleEnabled() const { return enabled_; }
    int hour() const { return hour_; }
    const std::set<ModuleID>& modules() const { return modules_; }

    // From the job on disk, read off the main thread: on when its file
    // exists; its hour, else 3; its modules, unless it names none this
    // program knows (the set then stays). Installs nothing.
    void reload();
    // The window is shown: reload(), then a job found installed that differs
    // from what the tab shows (the first showing, a change made by the
    // command line) or runs another copy of the program is installed again
    // with the hour and modules read back,
    // unless the tab cannot show it whole (an hour outside 0...23, no module,
    // or one it does not know).
    void windowShown();

    // What the user does (the controls call these).
    void setScheduleEnabled(bool on);
    void setHour(int hour);
    void setModule(ModuleID module, bool on);

    ToggleSwitch* enabledSwitch() const { return switch_; }
    PopUpPicker* hourPicker() const { return hourPicker_; }
    // The switch of one of the offered modules (null for another).
    ToggleSwitch* moduleSwitch(ModuleID module) const;

    // "03:00".
    static QString hourText(int hour);

Q_SIGNALS:
    // A change of the job is being written (true), or has been (false).
    void writingChanged(bool writing);
    // How a change went, for the settings window to say.
    void reported(const QString& text, bool isError);

private:
    void read(bool installAgain);
    static bool isWhole(const Schedule::InstalledJob& job);
    // Whether the job read back is other than the tab shows it (on or off,
    // its hour, its modules) or runs another copy of the program.
    bool differsFromShown(const Schedule::InstalledJob& job) const;
    void showJob(const Schedule::InstalledJob& job);
    void apply(bool enabled);
    // What the write left, and the banner that says so.
    void finish(const AppState::DailyJobChange& change, const std::string& done);
    void showValues();
    void keepFocusOnTheSwitch();

    AppState& state_;
    SystemServices& services_;
    Lifeline lifeline_;
    bool enabled_ = false;
    int hour_ = 3;
    std::set<ModuleID> modules_{ModuleID::systemJunk, ModuleID::trashBins};
    bool applying_ = false;
    // Reads of the job asked for; only the latest shows.
    uint64_t reads_ = 0;

    ToggleSwitch* switch_;
    PopUpPicker* hourPicker_;
    std::vector<std::pair<ModuleID, ToggleSwitch*>> moduleSwitches_;
};

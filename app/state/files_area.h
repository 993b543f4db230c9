#pragma once
// The actions of the screens that work on files the user names, behind
// AppState: the shredder's measuring and shredding, and the settings window's
// files (the ignore list, the daily cleanup job). They run off the main thread
// and answer the screen that asked on the main thread through its receiver
// (a Lifeline it holds), so a screen that has gone gets nothing; what the
// state publishes itself (a summary) still comes. Only the shredding is an
// action with a line; the others set no progress and cancel nothing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/executor.h"
#include "engine/scan_model.h"
#include "modules/system/schedule.h"

class AppState;

class FilesArea {
public:
    explicit FilesArea(AppState& state) : state_(state) {}

    // The bytes an item holds: a folder its whole contents, each item with a
    // set of its own, as the shredder lists it.
    void measure(const std::filesystem::path& url, Executor::Receiver receiver, std::function<void(int64_t)> done);
    // Overwrites the items once and deletes them, as a removal of the
    // shredder's screen: one removal at a time (else the banner says one is
    // running and done() gets nothing), its Stop between items. Each
    // progress message goes to message() and to its line; at the end the
    // summary titled "Shredder" becomes lastCleanup (no history entry, the
    // volume not read again) and done() gets the paths that were shredded.
    void shred(std::vector<ScanItem> items, Executor::Receiver receiver,
               std::function<void(const std::string&)> message,
               std::function<void(const std::vector<std::string>&)> done);

    // The ignore list's entries as the file holds them now (the command line
    // may have changed it since); empty when there is none or it cannot be read.
    void readIgnoreList(Executor::Receiver receiver, std::function<void(std::vector<std::string>)> done);
    // How an edit of the ignore list went, in the window's words: an empty
    // text says nothing.
    struct IgnoreOutcome {
        std::string text;
        bool isError = false;
    };
    // Adds each path to the ignore list: "Added to the ignore list." or
    // "Already on the ignore list.", else the first failure ("Could not write
    // the ignore list: <file>", "Not added: <path> (<why>)", or that the list
    // cannot be read, which leaves it as it is).
    void addIgnored(std::vector<std::filesystem::path> paths, Executor::Receiver receiver,
                    std::function<void(IgnoreOutcome)> done);
    // Removes the entry as it is stored; says only what failed.
    void removeIgnored(std::string path, Executor::Receiver receiver, std::function<void(IgnoreOutcome)> done);
    // The cleanup history's file.
    std::filesystem::path historyFile() const;

    // The daily cleanup job as installed, read back from its property list
    // now (the command line may have changed it since); reading changes
    // nothing. Not published: the job's file is its only record.
    void readDailyJob(Executor::Receiver receiver, std::function<void(Schedule::InstalledJob)> done);
    // The folder the job's runs write their logs to.
    std::filesystem::path dailyJobLogFolder() const;
    // What installing or removing the daily cleanup job left: whether the
    // job's file is there now, and the error when it failed.
    struct DailyJobChange {
        bool installed = false;
        std::optional<std::string> error;
    };
    // Installs the job to run every day at the hour with the modules
    // (replacing the one there), or removes it.
    void installDailyCleanup(int hour, std::vector<ModuleID> modules, Executor::Receiver receiver,
                             std::function<void(DailyJobChange)> done);
    void removeDailyCleanup(Executor::Receiver receiver, std::function<void(DailyJobChange)> done);

private:
    AppState& state_;
};

// The `status` and `history` verbs.
#include <ctime>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "engine/removal/admin.h"
#include "engine/byte_format.h"
#include "engine/clean_history.h"
#include "engine/fs.h"
#include "platform/iso8601.h"
#include "platform/plain_text.h"

namespace CLICommands {

using PlainText::number;
using PlainText::padRight;
using PlainText::twoDigits;
namespace {

// "yyyy-MM-dd HH:mm" in local time.
std::string localMinute(Clock::TimePoint when) {
    // to_time_t takes a system_clock time point, so Clock::TimePoint must be one.
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // When localtime_r fails, an empty string is returned and the history line shows no time.
    if (!::localtime_r(&t, &local)) return "";
    // tm_year counts from 1900, and the year is padded to four digits: year 987 becomes "0987".
    std::string year = number(local.tm_year + 1900);
    while (year.size() < 4) year.insert(year.begin(), '0');
    return year + "-" + twoDigits(local.tm_mon + 1) + "-" + twoDigits(local.tm_mday) + " " +
           twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min);
}

// Empty when Iso8601::format yields nothing.
std::string isoText(Clock::TimePoint when) { return Iso8601::format(when).value_or(""); }

// "1 line of the history could not be read.", "3 lines ...".
std::string unreadableText(size_t lines) {
    // The singular is used only for exactly 1; damage never passes 0.
    return number(int64_t(lines)) + (lines == 1 ? " line" : " lines") + " of the history could not be read.";
}

const char* const kOlderPartText = "The history is larger than the reader takes in; only its latest part was read.";

// What keeps a read of the history from being whole, one sentence a line.
std::vector<std::string> damage(const CleanHistory::Reading& reading) {
    // The unreadable-lines sentence comes first, then the older-part one: at most two sentences,
    // and none for a whole read.
    std::vector<std::string> out;
    if (reading.unreadableLines > 0) out.push_back(unreadableText(reading.unreadableLines));
    if (reading.olderPartUnread) out.push_back(kOlderPartText);
    return out;
}

}  // namespace

CLIResult status(const CLIOptions&) {
    auto stats = FS::stats("/");
    bool fda = Admin::hasFullDiskAccess();
    // One record is asked for, and records.front() is taken as the last run.
    const CleanHistory::Reading history = CleanHistory::read(1);
    const auto& last = history.records;

    CLIResult r;
    nlohmann::json payload = {{"full_disk_access", fda}};
    // Without disk stats, both the Disk line and the "disk" JSON are left out.
    if (stats) {
        r.human += "Disk: " + ByteFormat::string(stats->free) + " free of " + ByteFormat::string(stats->total) + "\n";
        int64_t used = stats->total - stats->free;
        // Clamped at zero in case free exceeds total.
        if (used < 0) used = 0;
        // A total below 1 gives a fraction of 0 instead of dividing by zero. With total 500 and
        // free 125, used is 375 and the fraction is 0.75.
        double fraction = stats->total < 1 ? 0.0 : double(used) / double(stats->total);
        payload["disk"] = {{"total_bytes", stats->total},
                           {"free_bytes", stats->free},
                           {"used_bytes", used},
                           {"used_fraction", fraction}};
    }
    r.human += std::string("Full Disk Access: ") + (fda ? "granted" : "NOT granted") + "\n";
    // A record that was read wins over a read error or damage. Next comes the error, then damage,
    // and only then "never".
    if (!last.empty()) {
        const CleanupRecord& rec = last.front();
        r.human += "Last run: " + isoText(rec.timestamp) + " \xC2\xB7 " + (rec.dryRun ? "preview" : "cleaned") + " " +
                   ByteFormat::string(rec.reclaimedBytes) + " from " + number(rec.removedCount) + " items\n";
        payload["last_run"] = {{"timestamp", isoText(rec.timestamp)},
                               {"dry_run", rec.dryRun},
                               {"reclaimed_bytes", rec.reclaimedBytes},
                               {"removed_count", rec.removedCount}};
    } else if (history.error) {
        // A history that cannot be read is no history that is empty.
        r.human += "Last run: unknown (the history could not be read: " + *history.error + ")\n";
        payload["history_error"] = *history.error;
    } else if (history.unreadableLines > 0 || history.olderPartUnread) {
        // damage is not empty here, because the branch test matches one of its cases. When both
        // cases apply, front() is the unreadable-lines sentence.
        std::string why = damage(history).front();
        // Dropping the '.' lets the sentence sit inside the parentheses, as "(3 lines of the
        // history could not be read)".
        why.pop_back();  // the full stop
        r.human += "Last run: unknown (" + why + ")\n";
        if (history.unreadableLines > 0) payload["history_unreadable_lines"] = history.unreadableLines;
        if (history.olderPartUnread) payload["history_older_part_unread"] = true;
    } else {
        r.human += "Last run: never\n";
    }
    r.json = std::move(payload);
    return r;
}

CLIResult history(const CLIOptions&) {
    // Up to 50 records are asked for.
    const CleanHistory::Reading reading = CleanHistory::read(50);
    const auto& records = reading.records;
    CLIResult r;
    // Unlike status, which reports an unreadable history inline, history ends with the error exit
    // code.
    if (reading.error) {
        r.exitCode = ExitCode::error;
        r.human = "The cleanup history cannot be read (" + *reading.error + "): " + CleanHistory::logURL().string();
        r.json = nlohmann::json{{"error", "history_unreadable"},
                                {"reason", *reading.error},
                                {"log_path", CleanHistory::logURL().string()}};
        return r;
    }
    const std::vector<std::string> notes = damage(reading);
    // "No cleanup runs recorded yet." appears only when nothing was read and nothing was damaged.
    // A history of only bad lines falls through to "No cleanup run could be read." followed by the
    // notes.
    if (records.empty() && notes.empty()) {
        r.human = "No cleanup runs recorded yet.";
        r.json = nlohmann::json{{"runs", nlohmann::json::array()}};
        return r;
    }
    nlohmann::json runs = nlohmann::json::array();
    r.human = records.empty() ? "No cleanup run could be read." : "Recent runs:";
    for (const auto& rec : records) {
        // The human line shows local time to the minute, while the JSON uses ISO 8601 (isoText).
        std::string line = "  " + localMinute(rec.timestamp) + "  " + padRight(rec.dryRun ? "preview" : "cleaned", 8) +
                           " " + padRight(ByteFormat::string(rec.reclaimedBytes), 10) + number(rec.removedCount) +
                           " " + (rec.removedCount == 1 ? "item" : "items");
        if (rec.failureCount > 0) line += " \xC2\xB7 " + number(rec.failureCount) + " failed";
        if (rec.stopped) line += " \xC2\xB7 stopped";
        r.human += "\n" + line;
        runs.push_back({{"timestamp", isoText(rec.timestamp)},
                        {"source", rec.source},
                        {"modules", rec.modules},
                        {"dry_run", rec.dryRun},
                        {"reclaimed_bytes", rec.reclaimedBytes},
                        {"removed_count", rec.removedCount},
                        {"failure_count", rec.failureCount}});
        if (rec.stopped) runs.back()["stopped"] = true;
    }
    r.json = nlohmann::json{{"log_path", CleanHistory::logURL().string()}, {"runs", runs}};
    // A history read only in part says so below what it could read.
    for (const auto& note : notes) r.human += "\n" + note;
    if (reading.unreadableLines > 0) (*r.json)["unreadable_lines"] = reading.unreadableLines;
    if (reading.olderPartUnread) (*r.json)["older_part_unread"] = true;
    return r;
}

}  // namespace CLICommands

/*
 * Runs the schedule, updates, malware and diagnose verbs in-process through CLI::invoke and checks
 * both the JSON and the human text of each result. The schedule tests cover the preview, the job
 * file that Schedule::makePlist builds, installation through a RecordingRunner that answers in
 * launchctl's place, and reading a damaged job back. The updates tests give the Updater a fake
 * feed fetcher, so each feed's reply is fixed, and check that outside text is escaped in plain
 * output. Each test gets a fresh TestEnv.
 */
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "modules/system/schedule.h"
#include "modules/system/updater.h"
#include "platform/locations.h"
#include "support/app_bundle.h"
#include "support/fake_feed_fetcher.h"
#include "support/recording_runner.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Puts a program path in argv[0] position, as a real command line has, before handing the list to
// CLI::invoke.
std::optional<CLI::Invocation> invoke(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/vessiltane");
    return CLI::invoke(args);
}

}  // namespace

class DailyJob : public TestEnv {};

TEST_F(DailyJob, PreviewChangesNothing) {
    // Without --install the verb only shows the job.
    auto inv = invoke({"schedule", "--hour", "7", "--modules", "photos", "--json"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->result.exitCode, 0);
    const auto& json = *inv->result.json;
    // The preview JSON has exactly three keys: installed, plist_path and plist.
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("installed"), false);
    EXPECT_EQ(json.at("plist_path"), Schedule::plistURL().string());
    // The plist text in the JSON must parse back into a property list.
    auto parsed = Plist::parse(json.at("plist").get<std::string>());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Schedule::modules(*parsed), std::vector<std::string>{"photos"});
    // The line shown is exactly what the job's file runs.
    std::string runs;
    // Joins the job's ProgramArguments with single spaces. Comparing that with the line in the
    // preview shows the preview prints exactly what launchd would run.
    for (const auto& argument : parsed->get("ProgramArguments")->array) runs += (runs.empty() ? "" : " ") + argument.text;
    // rfind(x, 0) == 0 checks that the human text starts with the whole preview.
    EXPECT_EQ(inv->result.human.rfind("Would run daily at 07:00:\n\n  " + runs + "\n\nNothing has been changed.", 0), 0u)
        << inv->result.human;
    EXPECT_NE(runs.find(" clean --apply --json --modules photos"), std::string::npos) << runs;
    // A preview writes no job file.
    EXPECT_FALSE(fs::exists(Schedule::plistURL()));

    // Without options the preview shows 03:00 and six default modules.
    auto defaults = invoke({"schedule"});
    EXPECT_NE(defaults->result.human.find("Would run daily at 03:00:"), std::string::npos);
    EXPECT_NE(defaults->result.human.find("--modules systemJunk,trashBins,mailAttachments,privacy,photos,music\n"),
              std::string::npos);
}

TEST_F(DailyJob, MakePlistClampsTheHourAndKeepsTheModules) {
    struct Case {
        long long hour;
        int64_t written;
    } cases[] = {{-5, 0}, {0, 0}, {7, 7}, {23, 23}, {40, 23}};
    for (const auto& c : cases) {
        // The module list keeps duplicates and order, so {photos, photos, music} is written as
        // "photos,photos,music".
        auto job = Schedule::makePlist(c.hour, {ModuleID::photos, ModuleID::photos, ModuleID::music}, "/x/vessiltane");
        auto back = Plist::parse(Plist::toXml(job));
        ASSERT_TRUE(back);
        // Writing the job out as XML and parsing it back keeps Hour as an integer and Minute at 0.
        EXPECT_EQ(back->get("StartCalendarInterval")->integer_("Hour"), c.written);
        EXPECT_EQ(back->get("StartCalendarInterval")->integer_("Minute"), 0);
        EXPECT_EQ(back->boolean_("RunAtLoad"), false);
        EXPECT_EQ(back->string("Label"), "com.vessiltane.daily");
        EXPECT_EQ(back->strings("ProgramArguments"),
                  (std::vector<std::string>{"/x/vessiltane", "clean", "--apply", "--json", "--modules",
                                            "photos,photos,music"}));
        // Errors of the daily run go to a log file under the current home.
        EXPECT_EQ(back->string("StandardErrorPath"), (home() / "Library/Logs/Vessiltane/daily.error.log").string());
    }
    // An empty module list reads back as no modules.
    auto empty = Schedule::makePlist(3, {}, "/x");
    EXPECT_TRUE(Schedule::modules(empty).empty());
    auto odd = Plist::Value::makeDict(
        {{"ProgramArguments", Plist::Value::makeArray({Plist::Value::makeString("--modules"),
                                                       Plist::Value::makeString("a,,b")})}});
    // Empty entries between commas are dropped when the modules are read back.
    EXPECT_EQ(Schedule::modules(odd), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DailyJob, InstallWritesTheJobAndReportsThatItCouldNotLoad) {
    // A home folder whose path holds a space and a quote.
    fs::path spaced = tmp() / "Home With Space's";
    fs::create_directories(spaced);
    ::setenv("HOME", spaced.c_str(), 1);

    RecordingRunner runner;
    // launchctl is answered as a failure with this text, so the install can only write the job,
    // not load it.
    runner.answer(systemTool("/bin/launchctl"), false, "launchctl: not found\n");
    // Hour 40 is clamped, so 23 is written.
    auto inv = invoke({"schedule", "--install", "--hour", "40", "--modules", "trashBins", "--json"});
    ASSERT_TRUE(inv);
    // Exit 3 and install_failed, although the job file was written, as the next checks show.
    EXPECT_EQ(inv->result.exitCode, 3);
    EXPECT_EQ(inv->result.json->at("error"), "install_failed");
    EXPECT_EQ(inv->result.json->at("detail"), "Wrote the job but could not load it: launchctl: not found\n");
    ASSERT_TRUE(fs::exists(Schedule::plistURL()));
    EXPECT_EQ(Schedule::installedHour(), 23);
    ASSERT_EQ(runner.commands().size(), 1u);
    const std::string uid = std::to_string(::getuid());
    // One shell line: bootout first with its errors discarded, then bootstrap. The apostrophe is
    // closed, escaped and reopened inside single quotes, so "Space's" becomes "Space'\''s"; substr
    // drops the "'s" that the expected text adds back.
    EXPECT_EQ(runner.commands()[0],
              systemTool("/bin/launchctl") + " bootout 'gui/" + uid + "/com.vessiltane.daily' 2>/dev/null; " + systemTool("/bin/launchctl") + " bootstrap 'gui/" +
                  uid + "' '" + spaced.string().substr(0, spaced.string().size() - 2) +
                  "'\\''s/Library/LaunchAgents/com.vessiltane.daily.plist'");

    // Without --json the failure is a headline and launchctl's own lines,
    // one each, escaped; a single line follows the headline.
    EXPECT_EQ(invoke({"schedule", "--install"})->result.human,
              "Wrote the job but could not load it: launchctl: not found");
    // With several lines, each line goes on its own indented line, the blank line is dropped, and
    // the escape byte shows as the text \033, so launchctl's output cannot draw on the terminal.
    runner.answer(systemTool("/bin/launchctl"), false,
                  "Bootstrap failed: 5: Input/output error\nTry re-running as root\033[2K\n\nInstalled: yes\n");
    EXPECT_EQ(invoke({"schedule", "--install"})->result.human,
              "Wrote the job but could not load it:\n  Bootstrap failed: 5: Input/output error\n"
              "  Try re-running as root\\033[2K\n  Installed: yes");

    // launchctl now succeeds.
    runner.answer(systemTool("/bin/launchctl"), true);
    auto again = invoke({"schedule", "--install"});
    // No --hour was given, so the job is rewritten at 03:00.
    EXPECT_EQ(again->result.exitCode, 0);
    EXPECT_EQ(again->result.human,
              "Installed daily job at 03:00. Logs: " + (spaced / "Library/Logs/Vessiltane").string());
    EXPECT_EQ(Schedule::installedHour(), 3);

    // Uninstall removes the file. The second call, with nothing installed, must also pass quietly.
    Schedule::uninstall();
    EXPECT_FALSE(fs::exists(Schedule::plistURL()));
    EXPECT_EQ(Schedule::installedHour(), std::nullopt);
    Schedule::uninstall();  // nothing installed: still quiet
}

TEST_F(DailyJob, ReadBackRefusesAMalformedJob) {
    // An Hour stored as a string is not accepted as an hour.
    writeFile(Schedule::plistURL(),
              Plist::toXml(Plist::Value::makeDict(
                  {{"StartCalendarInterval", Plist::Value::makeDict({{"Hour", Plist::Value::makeString("7")}})}})));
    EXPECT_EQ(Schedule::installedHour(), std::nullopt);
    writeFile(Schedule::plistURL(), "not a property list");
    EXPECT_EQ(Schedule::installedHour(), std::nullopt);
    // A job that cannot be read is still there: launchd would find it.
    Schedule::InstalledJob unreadable = Schedule::read();
    EXPECT_TRUE(unreadable.present);
    EXPECT_FALSE(unreadable.hour);
    EXPECT_TRUE(unreadable.moduleNames.empty());
    fs::remove(Schedule::plistURL());
    // A link to a file that does not exist still counts as a job being present.
    makeSymlink(home() / "nowhere.plist", Schedule::plistURL());
    EXPECT_TRUE(Schedule::read().present);
    fs::remove(Schedule::plistURL());
    EXPECT_FALSE(Schedule::read().present);
}

class UpdatesVerb : public TestEnv {};

TEST_F(UpdatesVerb, ReportsAdvertisedVersions) {
    // Editor (1.2) has a feed offering 1.3, Viewer (3.0) has a feed offering 3.0, and Plain has no
    // feed at all.
    writeAppBundle(sys("/Applications/Editor.app"), "com.example.editor", "1.2",
                   "https://feeds.example.com/editor.xml");
    writeAppBundle(sys("/Applications/Viewer.app"), "com.example.viewer", "3.0",
                   "https://feeds.example.com/viewer.xml");
    writeAppBundle(sys("/Applications/Plain.app"), "com.example.plain", "1.0", "");
    auto fetcher = std::make_shared<FakeFeedFetcher>();
    auto feed = [](const std::string& version, const std::string& url) {
        return "<rss><channel><item><title>v</title><enclosure url=\"" + url + "\" sparkle:version=\"" + version +
               "\"/></item></channel></rss>";
    };
    fetcher->answers["https://feeds.example.com/editor.xml"] =
        FakeFeedFetcher::answer(200, feed("1.3", "https://dl.example.com/editor.zip"));
    // Viewer's feed offers the version already installed, so it is not listed.
    fetcher->answers["https://feeds.example.com/viewer.xml"] = FakeFeedFetcher::answer(200, feed("3.0", ""));
    Updater::setFetcherForTesting(fetcher);

    auto inv = invoke({"updates", "--json"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->result.exitCode, 0);
    // "checked" counts only the apps with a feed (Editor, Viewer); Plain is counted in
    // without_feed.
    EXPECT_EQ(inv->result.json->at("checked"), 2);
    EXPECT_EQ(inv->result.json->at("without_feed"), 1);
    const auto& updates = inv->result.json->at("updates");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (nlohmann::json{{"name", "Editor"},
                                          {"installed_version", "1.2"},
                                          {"available_version", "1.3"},
                                          {"download_url", "https://dl.example.com/editor.zip"}}));
    EXPECT_EQ(inv->result.human,
              "Checked 2 app(s) that publish an update feed (1 have none).\n  Editor: 1.2 \xE2\x86\x92 1.3\n");
}

TEST_F(UpdatesVerb, NamesAndVersionsFromOutsideCannotStartLinesOfTheirOwn) {
    // A bundle named with a line break and a feed whose version carries one
    // and an escape sequence (its one-character introducer, which XML allows).
    writeAppBundle(sys("/Applications/Edit\nor.app"), "com.example.editor", "1.2\t",
                   "https://feeds.example.com/editor.xml");
    auto fetcher = std::make_shared<FakeFeedFetcher>();
    // The version has &#10; and &#x9b; in it, which the XML parser turns into real characters.
    fetcher->answers["https://feeds.example.com/editor.xml"] = FakeFeedFetcher::answer(
        200, "<rss><channel><item><title>v</title><enclosure url=\"https://dl.example.com/e.zip\" "
             "sparkle:version=\"9.0&#10;  Mail: 1.0 \xE2\x86\x92 6.6&#x9b;31m\"/></item></channel></rss>");
    Updater::setFetcherForTesting(fetcher);

    auto inv = invoke({"updates"});
    ASSERT_TRUE(inv);
    // Plain output escapes them: the newline shows as \n, the tab as \t, and the &#x9b; character
    // as its two bytes in octal, \302\233. So "Mail: 1.0 …" stays inside Editor's line.
    EXPECT_EQ(inv->result.human,
              "Checked 1 app(s) that publish an update feed (0 have none).\n"
              "  Edit\\nor: 1.2\\t \xE2\x86\x92 9.0\\n  Mail: 1.0 \xE2\x86\x92 6.6\\302\\23331m\n");
    // The JSON carries them as they are, which its own escaping makes safe.
    auto json = invoke({"updates", "--json"});
    ASSERT_EQ(json->result.json->at("updates").size(), 1u);
    // The JSON keeps the raw newline in the name.
    EXPECT_EQ(json->result.json->at("updates")[0].at("name"), "Edit\nor");
}

TEST_F(UpdatesVerb, NothingPublished) {
    // With no apps there is nothing to check, and the text says everything is up to date.
    auto inv = invoke({"updates"});
    EXPECT_EQ(inv->result.exitCode, 0);
    EXPECT_EQ(inv->result.human,
              "Checked 0 app(s) that publish an update feed (0 have none).\nEverything is up to date.");
    EXPECT_TRUE(invoke({"updates", "--json"})->result.json->at("updates").empty());
}

class ReadOnlyVerbs : public TestEnv {};

TEST_F(ReadOnlyVerbs, MalwareAndDiagnose) {
    RecordingRunner runner;  // no system_profiler here
    auto clean = invoke({"malware"});
    EXPECT_EQ(clean->result.exitCode, 0);
    // With nothing suspicious, the human text has two lines; the JSON has no categories and names
    // only the malware module.
    EXPECT_EQ(clean->result.human, "Heuristic adware scan (no signature set; read-only)\nNothing matched.");
    EXPECT_TRUE(clean->result.json->at("categories").empty());
    EXPECT_EQ(clean->result.json->at("modules"), nlohmann::json::array({"malware"}));

    // An Info.plist inside Genieo.app is enough for a match, and that match is marked Review.
    writeFile(sys("/Applications/Genieo.app/Contents/Info.plist"), "x");
    auto found = invoke({"malware", "--json"});
    const auto& categories = found->result.json->at("categories");
    ASSERT_FALSE(categories.empty());
    EXPECT_EQ(categories[0].at("items")[0].at("safety"), "Review");
    auto human = invoke({"malware"})->result.human;
    // Each match is listed with its full path after the category's count.
    EXPECT_NE(human.find(": 1 match(es)\n    " + sys("/Applications/Genieo.app").string() + "  ["),
              std::string::npos)
        << human;

    auto nothing = invoke({"diagnose", "--modules", "photos"});
    // With nothing to clean, every count is 0. The JSON lists six modules although --modules named
    // only photos.
    EXPECT_EQ(nothing->result.human, "Would clean 0 KB from 0 items; 0 need administrator rights.");
    EXPECT_EQ(nothing->result.json->at("modules").size(), 6u);

    // A 5000-byte cache aged 72 hours and a Safari history file.
    writeFile(home() / "Library/Caches/com.example.app/data", std::string(5000, 'x'));
    setTimes(home() / "Library/Caches/com.example.app", Clock::now() - std::chrono::hours(72));
    writeFile(home() / "Library/Safari/History.db", "h");
    auto some = invoke({"diagnose"});
    // Without --include-review the plan counts 1 item; with it, 2.
    EXPECT_NE(some->result.human.find(" KB from 1 items; 0 need administrator rights."), std::string::npos)
        << some->result.human;
    auto review = invoke({"diagnose", "--include-review"});
    EXPECT_NE(review->result.human.find("from 2 items;"), std::string::npos) << review->result.human;
}

// A rule file naming the user's own folders offers none of them, and the plain
// output says what was left out, not only the JSON.
TEST_F(ReadOnlyVerbs, MalwareSaysWhichMatchesOfARuleItLeftOut) {
    RecordingRunner runner;
    writeFile(home() / "Downloads/Installer.dmg", "x");
    writeFile(Locations::supportFolder() / "malware-rules.json",
              R"({"version": 1, "updated": "u", "source": "user", "rules": [
                  {"id": "all", "family": "F", "kind": "path", "severity": "malware", "match": "~/*"}]})");
    auto run = invoke({"malware"});
    EXPECT_EQ(run->result.exitCode, 0);
    const std::string& human = run->result.human;
    // The home's own folders are not offered, so the scan still reports that nothing matched, then
    // names each folder it left out.
    EXPECT_EQ(human.rfind("Heuristic adware scan (no signature set; read-only)\nNothing matched.\n", 0), 0u) << human;
    for (const char* folder : {"~/Downloads", "~/Library"})
        EXPECT_NE(human.find(std::string("\nRule all names ") + folder + ", a folder of your own: not offered\n"),
                  std::string::npos)
            << human;
    // Folders are shown in ~ form; the full home path never appears.
    EXPECT_EQ(human.find(home().string()), std::string::npos) << human;
}

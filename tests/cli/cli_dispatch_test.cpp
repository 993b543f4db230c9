/*
 * Tests the command-line front end from argument parsing through to effects on disk. Each test
 * builds an argument list, runs it through CLI::invoke, and checks the returned Invocation: its
 * help flag, its error line, and a result holding an exit code, human text and optional JSON. The
 * CLIVerbs tests run on a TestEnv fixture with its own home() and tmp() folders. Several of them
 * chain invocations: ignore edits, then a clean, preview or history read, whose outcome depends on
 * what the earlier calls stored.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli.h"
#include "cli/cli_commands.h"
#include "engine/clean_history.h"
#include "engine/ignores.h"
#include "modules/system/schedule.h"
#include "platform/authorization.h"
#include "platform/clock.h"
#include "support/bind_mount.h"
#include "support/test_env.h"

using namespace testing_support;

namespace {
// Prepends a fixed program path as the first element so callers pass only the words after the
// program name. An empty optional means the words do not form a command at all.
std::optional<CLI::Invocation> invoke(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/vessiltane");
    return CLI::invoke(args);
}
}  // namespace

TEST(CLIUsage, MatchesTheGoldenCopyByteForByte) {
    // The size is asserted first so a missing or truncated golden file fails on its own, rather
    // than as a long text diff.
    std::string golden = readFile(std::string(VESSILTANE_SOURCE_DIR) + "/tests/cli/usage.golden.txt");
    ASSERT_EQ(golden.size(), 1789u);
    EXPECT_EQ(std::string(CLI::usageText), golden);
}

// A bare --help, an unknown verb, or no words at all yields no invocation. Help is recognised in
// upper case and after a verb, and it wins even when bogus options or unknown modules follow it.
TEST(CLIDispatch, WhatIsACommand) {
    EXPECT_FALSE(invoke({}));
    EXPECT_FALSE(invoke({"frobnicate"}));
    EXPECT_FALSE(invoke({"--help"}));
    EXPECT_FALSE(invoke({"frobnicate", "--help"}));
    EXPECT_FALSE(invoke({"scan", "--module", "systemJunk"}));
    for (auto args : std::vector<std::vector<std::string>>{{"help"}, {"HELP"}, {"scan", "--help"}, {"clean", "-h", "--json"},
                                                           {"help", "--bogus", "--modules", "nosuch"}}) {
        auto inv = invoke(args);
        ASSERT_TRUE(inv) << args[0];
        EXPECT_TRUE(inv->help) << args[0];
    }
}

// The unknown module "nosuch" is not reported because the option check runs first. "--JSON" is
// refused while the verb "HELP" is accepted, so option names are matched case-sensitively. The
// usage text is the human output.
TEST(CLIDispatch, UnknownOptionsComeBeforeUnknownModules) {
    auto inv = invoke({"clean", "--bogus", "--modules", "nosuch", "--JSON"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->errorLine, "unrecognised option(s): --bogus, --JSON");
    EXPECT_EQ(inv->result.exitCode, 2);
    EXPECT_EQ(inv->result.human, std::string(CLI::usageText));
    EXPECT_EQ(*inv->result.json, (nlohmann::json{{"error", "unknown_option"}}));
}

// The invalid names keep their input order and leave out the valid systemJunk. Rendering with JSON
// on wraps the result in an envelope that adds ok=false and schema_version 1.
TEST(CLIDispatch, UnknownModules) {
    auto inv = invoke({"scan", "--json", "--modules", "systemJunk,nosuch,other"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->result.exitCode, 2);
    EXPECT_EQ(inv->result.human,
              "unknown module(s): nosuch, other\n\nValid modules: smartScan, systemJunk, mailAttachments, trashBins, "
              "photos, music, diskMap, largeOldFiles, shredder, malware, privacy, optimization, loginItems, "
              "uninstaller, updater, extensions");
    EXPECT_EQ(inv->result.json->at("invalid_modules"), (nlohmann::json{"nosuch", "other"}));
    std::string out = CLIOutput::render(inv->result, true, false);
    auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["error"], "unknown_module");
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(doc["schema_version"], 1);
}

// render takes the result, then whether to emit JSON, then whether to be quiet. The result's
// object keys are merged into the envelope's top level beside ok, all sorted, so "ok" precedes
// "path".
TEST(CLIOutputRender, EnvelopeAndHumanModes) {
    CLIResult plain{0, "hello", nlohmann::json{{"path", "/Library/Caches"}, {"b", 1}, {"a", 2}}};
    std::string json = CLIOutput::render(plain, true, true);  // quiet never silences JSON
    EXPECT_EQ(json.back(), '\n');
    EXPECT_NE(json.find("\"/Library/Caches\""), std::string::npos);  // slashes unescaped
    EXPECT_LT(json.find("\"a\""), json.find("\"b\""));                // keys sorted
    EXPECT_LT(json.find("\"ok\""), json.find("\"path\""));
    auto doc = nlohmann::json::parse(json);
    EXPECT_EQ(doc["ok"], true);

    // Human mode adds one trailing newline. Quiet, or empty human text, gives an empty string
    // rather than a lone newline.
    EXPECT_EQ(CLIOutput::render(plain, false, false), "hello\n");
    EXPECT_EQ(CLIOutput::render(plain, false, true), "");
    EXPECT_EQ(CLIOutput::render(CLIResult{0, "", std::nullopt}, false, false), "");

    // With no JSON payload and a nonzero exit, the envelope holds only schema_version and
    // ok=false.
    auto bare = nlohmann::json::parse(CLIOutput::render(CLIResult{3, "", std::nullopt}, true, false));
    EXPECT_EQ(bare, (nlohmann::json{{"schema_version", 1}, {"ok", false}}));

    // A payload that is not an object cannot be merged, so it is placed under "data".
    auto list = nlohmann::json::parse(CLIOutput::render(CLIResult{0, "", nlohmann::json{1, 2}}, true, false));
    EXPECT_EQ(list["data"], (nlohmann::json{1, 2}));

    // A name that is not UTF-8 keeps the document valid.
    CLIResult badName{0, "", nlohmann::json{{"name", std::string("caf\xE9")}}};
    // The invalid 0xE9 byte is replaced by a fixed three-byte sequence, so parsing the output
    // succeeds.
    auto fixed = nlohmann::json::parse(CLIOutput::render(badName, true, false));
    EXPECT_EQ(fixed["name"], "caf\xEF\xBF\xBD");
}

class CLIVerbs : public TestEnv {};

// rfind with position 0 acts as a starts-with check. The last character being ')' shows the table
// carries no trailing newline.
TEST_F(CLIVerbs, ModulesTable) {
    auto inv = invoke({"modules"});
    ASSERT_TRUE(inv);
    const std::string& text = inv->result.human;
    EXPECT_EQ(text.rfind("Modules:\n", 0), 0u);
    EXPECT_NE(text.find("  systemJunk        System Junk (removes) \xC2\xB7 default\n"), std::string::npos);
    EXPECT_NE(text.find("  extensions        Extensions (read-only)"), std::string::npos);
    EXPECT_EQ(text.back(), ')');
    const auto& list = inv->result.json->at("modules");
    // Indexes follow the module order listed in the unknown-module message: 6 is diskMap, 8
    // shredder, 10 privacy.
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list[6], (nlohmann::json{{"id", "diskMap"}, {"title", "Duruz Ovov"}, {"group", "Files"},
                                       {"removes_files", false}, {"default_for_clean", false}}));
    EXPECT_EQ(list[8]["removes_files"], true);  // shredder
    EXPECT_EQ(list[10]["default_for_clean"], true);  // privacy
}

// The steps run in order against one ignore list, so each step's expected text depends on the ones
// before it. For example, the second add of /Volumes/Archive reports "Already ignored". "List" is
// refused with the usage line, so subcommands are case-sensitive.
TEST_F(CLIVerbs, IgnoreSubcommands) {
    struct Step {
        std::vector<std::string> args;
        int exit;
        std::string human;
    } steps[] = {
        {{"ignore"}, 0, "Nothing on the ignore list. Add with: Vessiltane ignore add <path>"},
        {{"ignore", "add"}, 2, "Usage: Vessiltane ignore add <path>..."},
        {{"ignore", "remove"}, 2, "Usage: Vessiltane ignore remove <path>..."},
        {{"ignore", "List"}, 2, "Usage: Vessiltane ignore [list | add <path>... | remove <path>...]"},
        {{"ignore", "add", "/Volumes/Archive"}, 0, "Added /Volumes/Archive"},
        {{"ignore", "add", "/Volumes/Archive"}, 0, "Already ignored: /Volumes/Archive"},
        {{"ignore", "list"}, 0, "Ignored paths:\n  /Volumes/Archive"},
        {{"ignore", "add", "~/Projects"}, 0, "Added ~/Projects"},
        {{"ignore", "remove", "~/Projects"}, 3, "Not on the list: ~/Projects"},
        {{"ignore", "remove", "/Volumes/Archive"}, 0, "Removed /Volumes/Archive"},
    };
    for (const auto& s : steps) {
        auto inv = invoke(s.args);
        ASSERT_TRUE(inv);
        EXPECT_EQ(inv->result.exitCode, s.exit) << s.human;
        EXPECT_EQ(inv->result.human, s.human);
    }
    // Only ~/Projects remains, and it is stored with the tilde expanded against home(). That is
    // why the earlier remove given as "~/Projects" did not match it.
    EXPECT_EQ(Ignores::paths(), std::vector<std::string>{home().string() + "/Projects"});
}

TEST_F(CLIVerbs, IgnoreReportsAFailedWrite) {
    // A regular file placed where the settings folder would go makes the ignore list impossible to
    // write.
    writeFile(home() / "Library/Application Support/Vessiltane", "a file where the folder should be");
    auto inv = invoke({"ignore", "add", "/Volumes/Archive", "--json"});
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->result.exitCode, 1);
    EXPECT_EQ(inv->result.json->at("error"), "write_failed");
    // The failed add leaves the list empty rather than holding the path in memory only.
    EXPECT_TRUE(Ignores::paths().empty());
}

// Every path given is edited, each on its own line, and the exit code is the
// worst of them; what was given after a refused path is still added.
TEST_F(CLIVerbs, IgnoreAddAndRemoveTakeEveryPath) {
    const std::string h = home().string();
    auto added = invoke({"ignore", "add", "/Keep/A", "relative", "~/Keep/B", "/Keep/A"});
    ASSERT_TRUE(added);
    // One relative path makes the whole run exit with usage even though two paths were added. The
    // duplicate /Keep/A is reported but not stored twice.
    EXPECT_EQ(added->result.exitCode, ExitCode::usage);
    EXPECT_EQ(added->result.human,
              "Added /Keep/A\nNot added: relative (it is not an absolute path)\nAdded ~/Keep/B\nAlready ignored: /Keep/A");
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/Keep/A", h + "/Keep/B"}));
    // There is one JSON record per given word, in order, so index 1 is the refused "relative" and
    // index 2 the expanded ~/Keep/B.
    const auto& records = added->result.json->at("results");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1].at("error"), "invalid_path");
    EXPECT_EQ(records[2].at("added"), true);
    EXPECT_EQ(added->result.json->at("paths"), (nlohmann::json{"/Keep/A", h + "/Keep/B"}));

    // Removing by the expanded home path matches the entry added as ~/Keep/B. The unlisted path
    // lowers the exit to partial, not usage.
    auto removed = invoke({"ignore", "remove", "/Keep/A", "/Not/Listed", h + "/Keep/B"});
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->result.exitCode, ExitCode::partial);
    EXPECT_EQ(removed->result.human, "Removed /Keep/A\nNot on the list: /Not/Listed\nRemoved " + h + "/Keep/B");
    EXPECT_TRUE(Ignores::paths().empty());

    auto all = invoke({"ignore", "add", "/One", "/Two"});
    ASSERT_TRUE(all);
    EXPECT_EQ(all->result.exitCode, ExitCode::success);
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/One", "/Two"}));

    // `list` takes nothing more.
    auto list = invoke({"ignore", "list", "/Three"});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->result.exitCode, ExitCode::usage);
    EXPECT_EQ(list->result.human, "");
    EXPECT_EQ(Ignores::paths(), (std::vector<std::string>{"/One", "/Two"}));
}

// Both paths of `ignore add A B` are kept by a later clean.
TEST_F(CLIVerbs, EveryPathAddedIsKeptByALaterClean) {
    // Three cache folders are backdated thirty days. The third, left off the list, proves that the
    // clean really removed something.
    const auto first = home() / "Library/Caches/com.example.first";
    const auto second = home() / "Library/Caches/com.example.second";
    const auto other = home() / "Library/Caches/com.example.other";
    for (const auto& p : {first, second, other}) {
        writeFile(p / "blob.cache", "cached bytes");
        setTimes(p, Clock::now() - std::chrono::hours(24 * 30));
    }
    auto add = invoke({"ignore", "add", first.string(), second.string()});
    ASSERT_TRUE(add);
    ASSERT_EQ(add->result.exitCode, ExitCode::success) << add->result.human;
    Authorization::setToolForTesting(Authorization::Tool::none);
    auto clean = invoke({"clean", "--apply", "--modules", "systemJunk"});
    ASSERT_TRUE(clean);
    EXPECT_TRUE(std::filesystem::exists(first / "blob.cache"));
    EXPECT_TRUE(std::filesystem::exists(second / "blob.cache"));
    EXPECT_FALSE(std::filesystem::exists(other)) << "the clean removed nothing at all: " << clean->result.human;
}

// A folder listed through another mount of the home (on macOS the Data
// volume's firmlinked spelling of every home; here a bind mount) is neither
// offered by the preview nor removed by the clean, which then has nothing to
// fail on.
TEST_F(CLIVerbs, AFolderListedThroughAnotherMountIsNeitherOfferedNorRemoved) {
    // The same home is reached through a second path, and the ignore entry is written using that
    // second path.
    const auto alias = tmp() / "Data/Users/me";
    testing_support::BindMount data(home(), alias);
    REQUIRE_BIND_MOUNT(data);
    const auto kept = home() / "Library/Caches/com.example.kept";
    const auto other = home() / "Library/Caches/com.example.other";
    for (const auto& p : {kept, other}) {
        writeFile(p / "blob.cache", "cached bytes");
        setTimes(p, Clock::now() - std::chrono::hours(24 * 30));
    }
    auto add = invoke({"ignore", "add", (alias / "Library/Caches/com.example.kept").string()});
    ASSERT_TRUE(add);
    ASSERT_EQ(add->result.exitCode, ExitCode::success) << add->result.human;
    Authorization::setToolForTesting(Authorization::Tool::none);
    auto preview = invoke({"clean", "--json", "--modules", "systemJunk"});
    ASSERT_TRUE(preview && preview->result.json);
    // A preview and an apply both count one item, only "other", so the kept folder is matched
    // through either spelling before anything is offered.
    EXPECT_EQ(preview->result.json->at("removed_count"), 1) << preview->result.json->dump();
    auto clean = invoke({"clean", "--apply", "--json", "--modules", "systemJunk"});
    ASSERT_TRUE(clean && clean->result.json);
    EXPECT_EQ(clean->result.exitCode, ExitCode::success) << clean->result.json->dump();
    EXPECT_EQ(clean->result.json->at("removed_count"), 1);
    EXPECT_TRUE(std::filesystem::exists(kept / "blob.cache"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

// A word a verb does not take stops it with exit 2 and one line naming the
// word, before anything is scanned, removed, installed or recorded.
TEST_F(CLIVerbs, EveryVerbRefusesWordsItDoesNotTakeBeforeItActs) {
    // An empty or separator-only module list must yield this refusal, never the default module
    // set.
    const std::string kNoModule =
        "--modules names no module; valid modules: smartScan, systemJunk, mailAttachments, trashBins, photos, music, "
        "diskMap, largeOldFiles, shredder, malware, privacy, optimization, loginItems, uninstaller, updater, extensions";
    const auto cache = home() / "Library/Caches/com.example.x";
    writeFile(cache / "blob.cache", "cached bytes");
    setTimes(cache, Clock::now() - std::chrono::hours(24 * 30));
    writeFile(home() / ".Trash/old.bin", "trashed");
    bool scanned = false;
    // The hook flips the flag if any scan completes. The flag is checked at the end to prove that
    // none of the refused cases reached scanning.
    CLICommands::setAfterScanHookForTesting([&](const ScanReport&) { scanned = true; });
    Authorization::setToolForTesting(Authorization::Tool::none);

    struct Case {
        std::vector<std::string> args;
        // An empty line means the expected text is not compared.
        std::string line;  // on standard error
    } cases[] = {
        {{"clean", "--apply", "~/Library/Caches/x"}, "clean takes no further words, not: \"~/Library/Caches/x\""},
        {{"clean", cache.string(), "--apply", "--json", "more"},
         "clean takes no further words, not: \"" + cache.string() + "\", \"more\""},
        {{"CLEAN", "--yes", "now"}, "clean takes no further words, not: \"now\""},
        {{"scan", "x"}, "scan takes no further words, not: \"x\""},
        {{"status", "x"}, "status takes no further words, not: \"x\""},
        {{"modules", "x"}, "modules takes no further words, not: \"x\""},
        {{"updates", "x"}, "updates takes no further words, not: \"x\""},
        {{"malware", "x"}, "malware takes no further words, not: \"x\""},
        {{"history", "10"}, "history takes no further words, not: \"10\""},
        {{"schedule", "--install", "x"}, "schedule takes no further words, not: \"x\""},
        {{"schedule", "--install", "--hour", "3pm"}, "schedule takes no further words, not: \"3pm\""},
        {{"diagnose", "x"}, "diagnose takes no further words, not: \"x\""},
        {{"ignore", "list", "x"}, ""},  // the verb's own line, on standard error
        // Flags that mean nothing, with one dash or two, and flags without their value.
        {{"clean", "--apply", "-rf"}, "unrecognised option(s): -rf"},
        {{"clean", "--apply", "-"}, "unrecognised option(s): -"},
        {{"schedule", "--install", "-x"}, "unrecognised option(s): -x"},
        {{"clean", "--apply", "--modules"}, "missing value after: --modules"},
        {{"schedule", "--install", "--hour"}, "missing value after: --hour"},
        {{"clean", "--apply", "--module"}, "missing value after: --module"},
        // A module list naming nothing (an empty shell variable): never every default module.
        {{"clean", "--apply", "--modules", ""}, kNoModule},
        {{"clean", "--apply", "--modules", ","}, kNoModule},
        {{"clean", "--apply", "--modules", " "}, kNoModule},
        {{"clean", "--yes", "--modules", "systemJunk", "--modules", " ,\t, "}, kNoModule},
        {{"scan", "--modules", ""}, kNoModule},
        {{"schedule", "--install", "--modules", ","}, kNoModule},
    };
    for (const auto& c : cases) {
        // The trace names the verb and the last word, which is the offending word in most cases.
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        auto inv = invoke(c.args);
        ASSERT_TRUE(inv);
        EXPECT_EQ(inv->result.exitCode, ExitCode::usage);
        if (!c.line.empty()) {
            EXPECT_EQ(inv->errorLine, c.line);
        }
        ASSERT_TRUE(inv->result.json);
        EXPECT_TRUE(inv->result.json->contains("error"));
    }
    // The hook is cleared before the final clean below, whose scan would otherwise set the flag
    // after the check.
    CLICommands::setAfterScanHookForTesting(nullptr);
    EXPECT_FALSE(scanned);
    // Every kind of side effect is checked: the cache and trash files remain, and no history log,
    // schedule plist or ignore file was created.
    EXPECT_TRUE(std::filesystem::exists(cache / "blob.cache"));
    EXPECT_TRUE(std::filesystem::exists(home() / ".Trash/old.bin"));
    EXPECT_FALSE(std::filesystem::exists(CleanHistory::logURL()));
    EXPECT_FALSE(std::filesystem::exists(Schedule::plistURL()));
    EXPECT_FALSE(std::filesystem::exists(Ignores::fileURL()));

    // The same clean without the stray word does clean: the refusal above was the word's.
    auto clean = invoke({"clean", "--apply", "--modules", "systemJunk"});
    ASSERT_TRUE(clean);
    // The same arguments without the stray word remove the cache, so the fixture was cleanable and
    // the refusals above came from the extra words.
    EXPECT_FALSE(std::filesystem::exists(cache));
}

// `ignore add /` keeps the whole disk: a later clean removes nothing.
TEST_F(CLIVerbs, TheWholeDiskIgnoredMeansCleanRemovesNothing) {
    const auto cache = home() / "Library/Caches/com.example.x";
    writeFile(cache / "blob.cache", "cached bytes");
    setTimes(cache, Clock::now() - std::chrono::hours(24 * 30));
    writeFile(home() / ".Trash/old.bin", "trashed");
    auto add = invoke({"ignore", "add", "/"});
    ASSERT_TRUE(add);
    ASSERT_EQ(add->result.human, "Added /");
    Authorization::setToolForTesting(Authorization::Tool::none);
    // No --modules is given, so the default modules run, yet the trash file also survives.
    auto clean = invoke({"clean", "--apply", "--json"});
    ASSERT_TRUE(clean);
    // A default of -1 makes a missing removed_count fail distinctly from a true zero.
    EXPECT_EQ(clean->result.json->value("removed_count", int64_t(-1)), 0) << clean->result.json->dump();
    EXPECT_TRUE(std::filesystem::exists(cache / "blob.cache"));
    EXPECT_TRUE(std::filesystem::exists(home() / ".Trash/old.bin"));
}

// A history with damaged lines shows every record it holds and counts the
// rest; one with nothing readable, or that cannot be read at all, never says
// that no run was recorded.
TEST_F(CLIVerbs, HistoryShowsWhatItReadAndCountsWhatItCouldNot) {
    CleanupRecord run;
    run.timestamp = Clock::now();
    run.source = "cli";
    run.modules = {"systemJunk"};
    run.reclaimedBytes = 2048;
    run.removedCount = 1;
    const std::string line = *CleanHistory::encode(run) + "\n";
    // The log holds two valid records around one line that is not UTF-8. A bad line is skipped and
    // counted rather than ending the read.
    writeFile(CleanHistory::logURL(), line + "\xff\xfe not UTF-8\n" + line);

    auto history = invoke({"history", "--json"});
    ASSERT_TRUE(history);
    EXPECT_EQ(history->result.exitCode, ExitCode::success);
    EXPECT_EQ(history->result.json->at("runs").size(), 2u);
    EXPECT_EQ(history->result.json->at("unreadable_lines"), 1);
    const std::string& text = history->result.human;
    EXPECT_EQ(text.rfind("Recent runs:\n", 0), 0u) << text;
    // Three newlines: the header and one per run each end in a newline, and the closing count line
    // does not.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "1 line of the history could not be read.");

    // Each line is unreadable for a different reason: an invalid byte, a record missing its
    // fields, and a record cut after 20 characters with no newline. The exit stays success.
    writeFile(CleanHistory::logURL(), "\xff\n{\"timestamp\": 1}\n" + line.substr(0, 20));
    auto damaged = invoke({"history", "--json"});
    EXPECT_EQ(damaged->result.exitCode, ExitCode::success);
    EXPECT_EQ(damaged->result.human, "No cleanup run could be read.\n3 lines of the history could not be read.");
    EXPECT_EQ(damaged->result.json->at("runs").size(), 0u);
    EXPECT_EQ(damaged->result.json->at("unreadable_lines"), 3);
    // Status reports the last run as unknown and omits last_run rather than claiming that no run
    // happened.
    auto status = invoke({"status", "--json"});
    EXPECT_NE(status->result.human.find("Last run: unknown (3 lines of the history could not be read)\n"),
              std::string::npos)
        << status->result.human;
    EXPECT_EQ(status->result.json->at("history_unreadable_lines"), 3);
    EXPECT_FALSE(status->result.json->contains("last_run"));

    std::filesystem::remove(CleanHistory::logURL());
    // A directory at the log's path makes the history unreadable, which is an error, unlike
    // damaged lines.
    std::filesystem::create_directories(CleanHistory::logURL());
    auto unreadable = invoke({"history", "--json"});
    EXPECT_EQ(unreadable->result.exitCode, ExitCode::error);
    EXPECT_EQ(unreadable->result.human,
              "The cleanup history cannot be read (it is not a regular file): " + CleanHistory::logURL().string());
    EXPECT_EQ(unreadable->result.json->at("error"), "history_unreadable");
    // Status still renders and gives the reason the history could not be read.
    EXPECT_NE(invoke({"status"})->result.human.find(
                  "Last run: unknown (the history could not be read: it is not a regular file)\n"),
              std::string::npos);
}

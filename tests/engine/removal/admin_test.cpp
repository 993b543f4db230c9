#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "engine/ignores.h"
#include "platform/authorization.h"
#include "support/measured.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

class AdminRun : public TestEnv {};

TEST_F(AdminRun, ExitStatusOutputAndStandardError) {
    struct Case {
        const char* command;
        bool merge;
        bool ok;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"echo out", false, true, 0, "out\n"},
        {"exit 3", false, false, 3, ""},
        {"echo hi >&2", true, true, 0, "hi\n"},
        {"echo hi >&2", false, true, 0, ""},
        {"echo a; echo b >&2; exit 1", true, false, 1, "a\nb\n"},
        {"printf '\\377\\376'", false, true, 0, ""},  // not UTF-8: empty, status still read
        {"/nonexistent/tool --flag", false, false, 127, ""},
        {"kill -9 $$", false, false, 128 + 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = Admin::run(c.command, c.merge);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.output, c.output);
        EXPECT_FALSE(r.cancelled);
    }
}

TEST_F(AdminRun, DrainsOutputLargerThanThePipe) {
    auto r = Admin::run("head -c 3000000 /dev/zero | tr '\\0' a");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output.size(), 3000000u);
}

TEST_F(AdminRun, QuotingSurvivesTheShellUnchanged) {
    EXPECT_EQ(Admin::quote("it's"), "'it'\\''s'");
    EXPECT_EQ(Admin::quote(""), "''");
    const std::string nasty[] = {"it's",  "$(touch pwned)", "`id`",    "a\"b",    "back\\slash", "  spaced  out ",
                                 "$HOME", "*",              "-n",      "''''",    "line\nfeed",  "tab\there",
                                 "!",     "é ü 日本",       "a;b|c&d", "${x:-y}", "~"};
    for (const auto& s : nasty) {
        SCOPED_TRACE(s);
        auto r = Admin::run("cd " + Admin::quote(tmp().native()) + " && printf %s " + Admin::quote(s));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.output, s);
    }
    EXPECT_FALSE(fs::exists(tmp() / "pwned"));
}

TEST_F(AdminRun, TestRunnerSeesEachCommandLineAndAnswers) {
    std::vector<std::pair<std::string, bool>> seen;
    Admin::setRunnerForTesting([&](const std::string& line, bool merge) {
        seen.emplace_back(line, merge);
        Admin::Result r;
        r.ok = true;
        r.exitStatus = 0;
        r.output = "canned";
        return r;
    });
    EXPECT_EQ(Admin::run("/bin/launchctl list", true).output, "canned");
    EXPECT_EQ(Admin::run("touch " + Admin::quote((tmp() / "made").native())).output, "canned");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<std::string, bool>{"/bin/launchctl list", true}));
    EXPECT_FALSE(seen[1].second);
    EXPECT_FALSE(fs::exists(tmp() / "made"));

    Admin::setRunnerForTesting(nullptr);
    EXPECT_EQ(Admin::run("echo real").output, "real\n");
}

class AdminRoot : public TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        const char* old = std::getenv("TMPDIR");
        if (old) oldTmp_ = old;
        // A temporary folder whose name needs quoting both for the shell and
        // for AppleScript.
        scratch_ = tmp() / "t \"q\" \\ it's";
        makeFolders(scratch_);
        ::setenv("TMPDIR", scratch_.c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        TestEnv::TearDown();
    }
    // Records the command lines (and what each was given on standard input)
    // and answers each with the given status and text.
    std::vector<std::string>& answerWith(int status, std::string output) {
        Admin::setRunnerWithInputForTesting([this, status, output](const std::string& line, bool merge,
                                                                   const std::optional<std::string>& input) {
            EXPECT_TRUE(merge);
            lines_.push_back(line);
            inputs_.push_back(input);
            Admin::Result r;
            r.exitStatus = status;
            r.ok = status == 0;
            r.output = output;
            return r;
        });
        return lines_;
    }
    fs::path scratch_;
    std::optional<std::string> oldTmp_;
    std::vector<std::string> lines_;
    std::vector<std::optional<std::string>> inputs_;
};

// What runs as root travels in the command handed to the authorization tool:
// nothing is written where another process of the user could change it
// before root reads it.
TEST_F(AdminRoot, TheScriptGoesInlineAndNothingIsWritten) {
    std::optional<Admin::RootCommand> seen;
    std::optional<std::string> seenPrompt;
    bool nothingWritten = false;
    Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>& prompt) {
        seen = command;
        seenPrompt = prompt;
        nothingWritten = fs::is_empty(scratch_);
        Admin::Result r;
        r.ok = true;
        r.exitStatus = 0;
        r.output = "done";
        return r;
    });
    auto r = Admin::runAsRoot("echo one\necho two", "Let me in", {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, "done");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->arguments, (std::vector<std::string>{"/bin/sh", "-c", "set -u\necho one\necho two"}));
    EXPECT_EQ(seen->input, "");
    EXPECT_EQ(seenPrompt, std::optional<std::string>("Let me in"));
    EXPECT_TRUE(nothingWritten);
    EXPECT_TRUE(fs::is_empty(scratch_));
}

// Actions of the window that ask for administrator rights from threads of
// their own (a task, a removal's batch, a startup item switched) ask one at a
// time: the user never faces two prompts at once.
TEST_F(AdminRoot, OnePromptShowsAtATime) {
    std::atomic<int> showing{0}, most{0}, asked{0};
    Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand&, const std::optional<std::string>&) {
        const int now = ++showing;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --showing;
        ++asked;
        Admin::Result r;
        r.ok = true;
        return r;
    });
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) askers.emplace_back([] { Admin::runAsRoot("true", std::nullopt, {}); });
    for (auto& t : askers) t.join();
    EXPECT_EQ(asked.load(), 4);
    EXPECT_EQ(most.load(), 1);
}

// The tools are handed the command itself: pkexec as its arguments, osascript
// as the text of its AppleScript on its standard input, quoted for the shell
// and then for AppleScript.
TEST_F(AdminRoot, EachToolIsHandedTheCommandQuoted) {
    const std::string script = "printf '%s' \"it's\" \\ $HOME";
    const std::string shellText = "set -u\n" + script;

    Authorization::setToolForTesting(Authorization::Tool::pkexec);
    answerWith(0, "");
    Admin::runAsRoot(script, "ignored by pkexec", {});
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "'/usr/bin/pkexec' '/bin/sh' '-c' " + Admin::quote(shellText));
    EXPECT_EQ(inputs_[0], std::optional<std::string>(""));

    Authorization::setToolForTesting(Authorization::Tool::osascript);
    lines_.clear();
    inputs_.clear();
    Admin::runAsRoot(script, "Say \"yes\" \\ now", {});
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "'/usr/bin/osascript'");
    // The shell's words, with every backslash and double quote escaped for
    // the AppleScript string.
    std::string escaped;
    for (char c : "'/bin/sh' '-c' " + Admin::quote(shellText)) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    EXPECT_EQ(inputs_[0], "do shell script \"" + escaped +
                              "\" with administrator privileges with prompt \"Say \\\"yes\\\" \\\\ now\"\n");

    lines_.clear();
    inputs_.clear();
    Admin::runAsRoot("true", std::nullopt, {});
    ASSERT_EQ(inputs_.size(), 1u);
    ASSERT_TRUE(inputs_[0]);
    EXPECT_EQ(inputs_[0]->find("with prompt"), std::string::npos) << "no prompt clause expected";

    // A script that fits in no argument is not handed over at all.
    Authorization::setToolForTesting(Authorization::Tool::pkexec);
    lines_.clear();
    auto tooLong = Admin::runAsRoot("echo " + std::string(200 * 1024, 'x'), std::nullopt, {});
    EXPECT_TRUE(lines_.empty());
    EXPECT_FALSE(tooLong.ok);
    EXPECT_EQ(tooLong.output, "The command is too long to hand to the authorization tool");
}

// On macOS a script that asks back (the batch, once its first step was
// approved) calls a handler that speaks with this process as the user,
// through files in a folder of its own: what the script says reaches the
// reply, the reply reaches the script, and the folder goes afterwards. A
// reply with nothing to say tells the script to stop.
TEST_F(AdminRoot, AScriptRunByOsascriptAsksBackThroughAFolderOfItsOwn) {
    Authorization::setToolForTesting(Authorization::Tool::osascript);
    struct Case {
        const char* what;
        std::optional<std::string> reply;
        std::string word;
    } cases[] = {
        {"a word", std::string("withhold 1\ngo\n"), "withhold 1\ngo\n"},
        {"nothing to say", std::nullopt, "stop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source, heard, answered;
        // osascript, as far as the handler goes: the shell it runs as the
        // user, with what the script says.
        Admin::setRunnerWithInputForTesting([&](const std::string&, bool, const std::optional<std::string>& input) {
            source = input.value_or("");
            const std::string opening = "quoted form of \"";
            const size_t at = source.find(opening);
            std::string shell;
            for (size_t k = at == std::string::npos ? source.size() : at + opening.size(); k < source.size(); ++k) {
                if (source[k] == '"') break;
                if (source[k] == '\\') ++k;
                shell += source[k];
            }
            FILE* handler = ::popen(("/bin/sh -c " + Admin::quote(shell) + " sh ready").c_str(), "r");
            char buf[4096];
            size_t n;
            while (handler && (n = std::fread(buf, 1, sizeof buf, handler)) > 0) answered.append(buf, n);
            if (handler) ::pclose(handler);
            Admin::Result r;
            r.ok = true;
            r.exitStatus = 0;
            return r;
        });
        Admin::RootCommand command;
        command.appleScript = "set goWord to my " + std::string(Admin::kAskHandler) + "(\"ready\")\n";
        command.reply = [&](std::string_view said) {
            heard = said;
            return c.reply;
        };
        EXPECT_TRUE(Admin::authorize(command, std::nullopt).ok);
        EXPECT_EQ(source.rfind("on " + std::string(Admin::kAskHandler) + "(said)\n", 0), 0u) << source;
        EXPECT_NE(source.find("\nend " + std::string(Admin::kAskHandler) + "\n" + command.appleScript), std::string::npos)
            << source;
        EXPECT_EQ(heard, "ready\n");
        EXPECT_EQ(answered, c.word);
        EXPECT_TRUE(fs::is_empty(scratch_)) << "the folder it spoke through is gone";
    }
}

TEST_F(AdminRoot, OsascriptCancelsOnlyWhenItFailed) {
    Authorization::setToolForTesting(Authorization::Tool::osascript);
    struct Case {
        int status;
        const char* output;
        bool cancelled;
    };
    const Case cases[] = {
        {1, "0:90: execution error: User canceled. (-128)\n", true},
        {1, "execution error: user CANCELED.\n", true},
        {1, "rm: /Library/x: Operation not permitted\n", false},
        // A finished batch whose output mentions -128 (a removed path) or
        // the words themselves is not a cancelled one.
        {0, "ok:/Library/Caches/build-128\n", false},
        {0, "ok:/Library/Caches/User canceled\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        answerWith(c.status, c.output);
        auto r = Admin::runAsRoot("true", std::nullopt, {});
        EXPECT_EQ(r.cancelled, c.cancelled);
        EXPECT_EQ(r.ok, c.status == 0);
        EXPECT_EQ(r.output, c.output);
    }
}

TEST_F(AdminRoot, PkexecRefusalIsToldApartFromTheScriptsOwnStatus) {
    Authorization::setToolForTesting(Authorization::Tool::pkexec);
    struct Case {
        int status;
        const char* output;
        bool cancelled;
        bool unavailable;
    };
    const Case cases[] = {
        {126, "Error executing command as another user: Request dismissed\n", true, false},
        {127, "Error executing command as another user: No authentication agent found.\n", false, true},
        {127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n", false,
         true},
        // The script itself ended with 126 or 127 and said so.
        {127, "sh: 1: fsck_apfs: not found\n", false, false},
        {126, "ok:/x\nsh: 2: /y: Permission denied\n", false, false},
        {0, "ok:/x\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        auto& lines = answerWith(c.status, c.output);
        lines.clear();
        auto r = Admin::runAsRoot("true", "ignored by pkexec", {});
        EXPECT_EQ(r.cancelled, c.cancelled);
        EXPECT_EQ(r.authorizationUnavailable, c.unavailable);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "'/usr/bin/pkexec' '/bin/sh' '-c' 'set -u\ntrue'");
    }
}

// The batch goes to pkexec as the program and its switch; the request, however
// long, on its standard input.
TEST_F(AdminRoot, BatchOutcomeFollowsTheAuthorizationTool) {
    fs::path victim = sys("/Library/Caches/com.example.cache");
    writeFile(victim / "data", "x");
    std::vector<fs::path> batch = {victim, sys("/Library/Caches/gone")};

    // No tool: nothing runs, every path failed.
    Authorization::setToolForTesting(Authorization::Tool::none);
    auto& lines = answerWith(0, "");
    auto none = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(none.authorizationUnavailable);
    EXPECT_FALSE(none.cancelled);
    EXPECT_EQ(none.failed, (std::vector<std::string>{batch[0].native(), batch[1].native()}));
    EXPECT_TRUE(none.removed.empty());

    Authorization::setToolForTesting(Authorization::Tool::pkexec);
    // Failing without a word: the batch broke off, which is no refusal of the
    // user's; what is still there failed, and says how the batch ended.
    answerWith(1, "");
    auto silent = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_FALSE(silent.authorizationUnavailable);
    EXPECT_EQ(silent.failed, std::vector<std::string>{batch[0].native()});
    EXPECT_EQ(silent.reasons,
              std::vector<std::string>{"The administrator batch ended without a word about it (exit status 1)"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "'/usr/bin/pkexec' '" + testing_support::rootOnlyProgram().native() +
                                "' '--privileged-removal'");
    ASSERT_TRUE(inputs_.back());
    EXPECT_EQ(inputs_.back()->rfind("vessiltane-removal 5\n", 0), 0u);
    EXPECT_NE(inputs_.back()->find("\npath " + victim.native() + "\n"), std::string::npos);

    // A dismissed prompt: no changes, no failures.
    answerWith(126, "Error executing command as another user: Request dismissed\n");
    auto cancelled = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.removed.empty());
    EXPECT_TRUE(cancelled.failed.empty());

    // pkexec without an agent.
    answerWith(127, "Error executing command as another user: No authentication agent found.\n");
    auto noAgent = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_TRUE(noAgent.authorizationUnavailable);
    EXPECT_EQ(noAgent.failed.size(), 2u);

    // A batch that ran with a failing line: the file system decides; the
    // path that never existed counts as removed.
    answerWith(1, "fail:x");
    auto ran = Admin::removeAsRoot(measuredNow(batch));
    EXPECT_FALSE(ran.authorizationUnavailable);
    EXPECT_EQ(ran.failed, std::vector<std::string>{batch[0].native()});
    EXPECT_EQ(ran.removed, std::vector<std::string>{batch[1].native()});
    EXPECT_TRUE(fs::exists(victim / "data"));
    EXPECT_TRUE(fs::is_empty(scratch_)) << "nothing was written to the temporary folder";
}

TEST_F(AdminRoot, PromptCountsThePathsThatGoToTheScript) {
    auto log = installPlainShellBackend(tmp());
    EXPECT_EQ(Admin::removeAsRoot(measuredNow({})).removed.size(), 0u);
    EXPECT_TRUE(log->prompts.empty()) << "an empty batch shows no prompt";
    makeFolders(sys("/Library/Caches"));

    auto made = [&](std::vector<fs::path> paths) {
        for (const auto& p : paths) writeFile(p, "x");
        return measuredNow(paths);
    };
    Admin::removeAsRoot(made({sys("/Library/Caches/a")}));
    Admin::removeAsRoot(made({sys("/Library/Caches/a"), sys("/Library/Caches/b")}));
    Admin::removeAsRoot(made({sys("/Library/Caches/a"), sys("/Library/Caches/b"), sys("/Library/Caches/c")}));
    ASSERT_EQ(log->prompts.size(), 3u);
    EXPECT_EQ(log->prompts[0], "Vessiltane needs administrator access to remove 1 system item from protected "
                               "locations such as /Library/Caches and /private/var/log.");
    EXPECT_EQ(log->prompts[1], "Vessiltane needs administrator access to remove 2 system items from protected "
                               "locations such as /Library/Caches and /private/var/log.");
    EXPECT_EQ(log->prompts[2], "Vessiltane needs administrator access to remove 3 system items from protected "
                               "locations such as /Library/Caches and /private/var/log.");
}

TEST_F(AdminRoot, RefusedPathsStayOutOfTheRequest) {
    auto log = installPlainShellBackend(tmp());
    fs::path plain = sys("/Library/Caches/com.example.plain");
    fs::path ignored = sys("/Library/Caches/com.example.kept");
    fs::path system = sys("/System/Library/Caches/com.apple.x");
    fs::path dotted = sys("/Library/Caches/com.example.plain/../com.example.kept");
    fs::path rated = sys("/Library/Caches/com.example.rated");
    for (const auto& p : {plain, ignored, system, rated}) writeFile(p / "f", "x");
    ASSERT_EQ(Ignores::add(ignored.native()), Ignores::Edit::changed);

    std::vector<Admin::Target> targets = measuredNow({plain, ignored, system, dotted, rated});
    targets[4].rating = Safety::protected_;
    auto out = Admin::removeAsRoot(targets);
    EXPECT_EQ(out.removed, std::vector<std::string>{plain.native()});
    EXPECT_EQ(out.failed, (std::vector<std::string>{ignored.native(), system.native(), dotted.native(), rated.native()}));
    EXPECT_EQ(out.reasons, (std::vector<std::string>{"On the ignore list", "Protected item",
                                                     "Not an absolute path to one item", "Protected item"}));
    EXPECT_TRUE(fs::exists(ignored / "f"));
    EXPECT_TRUE(fs::exists(system / "f"));
    EXPECT_TRUE(fs::exists(rated / "f"));
    ASSERT_EQ(log->commands.size(), 1u);
    // The never-touch entries go along (the root side keeps them too); the
    // refused paths do not.
    EXPECT_EQ(log->commands[0].input.find("\npath " + ignored.native()), std::string::npos);
    EXPECT_NE(log->commands[0].input.find("never-path " + ignored.native()), std::string::npos);
    EXPECT_EQ(log->commands[0].input.find("System"), std::string::npos);
    EXPECT_EQ(log->commands[0].input.find("rated"), std::string::npos);
    EXPECT_NE(log->prompts[0]->find("remove 1 system item "), std::string::npos);

    // Nothing left to remove: no prompt at all.
    auto none = Admin::removeAsRoot(measuredNow({ignored}));
    EXPECT_EQ(none.failed, std::vector<std::string>{ignored.native()});
    EXPECT_EQ(log->commands.size(), 1u);
}

TEST_F(AdminRoot, FullDiskAccessProbe) {
    EXPECT_TRUE(Admin::hasFullDiskAccess()) << "no Safari folder";
    fs::path safari = home() / "Library/Safari";
    writeFile(safari / "History.db", "x");
    EXPECT_TRUE(Admin::hasFullDiskAccess());
    ::chmod(safari.c_str(), 0);
    std::string failure = inUnprivilegedChild([] {
        return Admin::hasFullDiskAccess() ? std::string("listing a closed folder passed") : std::string();
    });
    EXPECT_EQ(failure, "");
}

// Where the request must travel inside the script (macOS hands the root
// side no input), it is written into root's folder a part at a time, each
// part one shell command short enough for the system to pass: the parts
// written one after the other are the request, byte for byte, quotes
// included, however the cuts fall.
TEST_F(AdminRoot, ARequestWrittenInPartsIsTheRequest) {
    std::string request = "vessiltane-removal 5\nuid 501\n";
    for (int i = 0; i < 300; ++i)
        request += "rating review\nmeasured f 1 " + std::to_string(i) + " 0 0 0 -\npath /Library/Caches/it's '" +
                   std::string(i % 7, '\'') + "' $(x) `y` \\ \"q\" " + std::to_string(i) + "\n";
    request += "end\n";
    for (size_t longest : {size_t(20), size_t(64), size_t(4096)}) {
        SCOPED_TRACE(longest);
        const auto parts = Admin::requestParts(request, longest);
        EXPECT_GT(parts.size(), request.size() / longest / 2);
        const fs::path written = tmp() / ("request-" + std::to_string(longest));
        std::string script;
        for (const std::string& part : parts) {
            EXPECT_LE(part.size(), longest + 4) << part;  // a quote written '\'' is never cut
            script += part + " >> " + Admin::quote(written.native()) + "\n";
        }
        ASSERT_TRUE(Admin::run("/bin/sh", true, script).ok);
        EXPECT_EQ(readFile(written), request);
    }
    EXPECT_EQ(Admin::requestParts("", 64), std::vector<std::string>{"printf '%s' ''"});
}

// What happens between the approved prompt and the removal: the root side
// says what it accepts and waits; the side that asks reads the never-touch
// list again, withholds what an entry added meanwhile keeps, does what must
// come first (quitting an application) for the rest, and only then says to
// go. On macOS, where the script the tool runs cannot be spoken to, the same
// comes once the script's first step, the one that raises the prompt, was
// approved.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "engine/ignores.h"
#include "engine/removal/admin.h"
#include "engine/removal/privileged_batch.h"
#include "engine/root/removal_request.h"
#include "engine/root/root_side.h"
#include "engine/root/system_places.h"
#include "platform/authorization.h"
#include "platform/file_facts.h"
#include "platform/locations.h"
#include "safety/root_requests.h"
#include "support/measured.h"
#include "support/privileged_shell.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kIgnored = "On the ignore list";

}  // namespace

class BatchAfterThePrompt : public TestEnv {
protected:
    fs::path cache(const std::string& name) const { return sys("/Library/Caches/" + name); }
};

// While the prompt is up the user adds a never-touch entry for one item of
// the batch, by a spelling that passes a link, or for something inside one,
// or the list turns unreadable: what it now keeps stays, is reported as on
// the ignore list, is never announced to what must come first, and the rest
// goes as asked.
TEST_F(BatchAfterThePrompt, AnEntryAddedWhileThePromptIsUpKeepsItsItem) {
    const fs::path linked = tmp() / "caches-link";
    makeSymlink(sys("/Library/Caches"), linked);
    struct Case {
        const char* what;
        std::function<void()> duringThePrompt;
        std::vector<size_t> kept;
        std::string why;
    } cases[] = {
        {"the item, through a link", [&] { Ignores::add((linked / "com.example.b").native()); }, {1}, kIgnored},
        {"a file inside the item", [&] { Ignores::add((cache("com.example.c") / "blob").native()); }, {2}, kIgnored},
        {"nothing of the batch", [&] { Ignores::add((tmp() / "elsewhere").native()); }, {}, kIgnored},
        {"the list turns unreadable",
         [&] {
             fs::remove(Ignores::fileURL());
             makeFolders(Ignores::fileURL());
         },
         {0, 1, 2},
         "The ignore list cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Ignores::fileURL());
        Ignores::resetCache();
        const std::vector<fs::path> items = {cache("com.example.a"), cache("com.example.b"), cache("com.example.c")};
        for (const fs::path& item : items) writeFile(item / "blob", "b");
        Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
            c.duringThePrompt();
            return runLikeTheAuthorizationTool(command);
        });
        std::vector<size_t> announced;
        const auto out = Admin::removeAsRoot(measuredNow(items), [&](const std::vector<size_t>& places) {
            announced = places;
        });
        std::vector<std::string> removed, failed;
        std::vector<size_t> going;
        for (size_t k = 0; k < items.size(); ++k) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), k) != c.kept.end();
            (kept ? failed : removed).push_back(items[k].native());
            if (!kept) going.push_back(k);
            EXPECT_EQ(existsItself(items[k] / "blob"), kept) << items[k];
        }
        EXPECT_EQ(out.removed, removed);
        EXPECT_EQ(out.failed, failed);
        EXPECT_EQ(out.reasons, std::vector<std::string>(failed.size(), c.why));
        EXPECT_EQ(announced, going);
    }
}

// The root side goes on only with what it is told to go on with, and reads
// the word strictly: paths of the request withheld, then "go"; anything else
// calls the whole removal off. Withholding a path it refused itself changes
// nothing (the macOS side withholds without knowing what it accepted). The
// word may come after "ready" (the authorization tool hands input on) or
// follow the request in one stream (the file the macOS script writes), and
// is read the same.
TEST_F(BatchAfterThePrompt, TheRootSideGoesOnOnlyWithWhatItIsToldToGoOnWith) {
    const std::string calledOff = std::string(RootSide::kCalledOff);
    const std::string withheld = std::string(RootSide::kWithheld);
    const std::string bothCalledOff = "failed 0 " + calledOff + "\nfailed 1 " + calledOff + "\n";
    struct Case {
        const char* what;
        std::string word;
        std::string outcome;  // after what the root side said first
    } cases[] = {
        {"go", "go\n", "removed 0\nremoved 1\n"},
        {"withhold one", "withhold 1\ngo\n", "removed 0\nfailed 1 " + withheld + "\n"},
        {"withhold both, one twice", "withhold 1\nwithhold 0\nwithhold 1\ngo\n",
         "failed 0 " + withheld + "\nfailed 1 " + withheld + "\n"},
        {"withhold the path it refused", "withhold 2\ngo\n", "removed 0\nremoved 1\n"},
        {"withhold a path the request has not", "withhold 3\ngo\n", bothCalledOff},
        {"more lines than the request has paths", "withhold 0\nwithhold 0\nwithhold 0\nwithhold 0\ngo\n",
         bothCalledOff},
        {"no go", "withhold 0\n", bothCalledOff},
        {"stop", "stop\n", bothCalledOff},
        {"another word", "go on\n", bothCalledOff},
        {"a line too long", "withhold " + std::string(100000, '0') + "1\ngo\n", bothCalledOff},
    };
    const fs::path program = rootOnlyProgram();
    const fs::path outside = sys("/usr/local/bin/tool");
    for (const bool oneStream : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (oneStream ? ", in one stream" : ", after ready"));
            const std::vector<fs::path> items = {cache("com.example.first"), cache("com.example.second"), outside};
            for (const fs::path& item : items) writeFile(item / "blob", "b");
            const std::string request = requestFor({}, items, ::getuid(), "review", "confirm\n");
            Admin::RootCommand command{{program.native(), std::string(RootSide::kSwitch)}, request};
            if (oneStream) command.input += c.word;
            else
                command.reply = [&](std::string_view said) -> std::optional<std::string> {
                    if (!RemovalRequest::acceptedOnceReady(said, items.size())) return std::nullopt;
                    return c.word;
                };
            const auto run = runLikeTheAuthorizationTool(command);
            EXPECT_EQ(run.output, "failed 2 " + std::string(SystemPlaces::kOutside) +
                                      "\naccepted 0\naccepted 1\nready\n" + c.outcome);
            for (size_t k = 0; k < 2; ++k)
                EXPECT_EQ(existsItself(items[k] / "blob"),
                          c.outcome.find("removed " + std::to_string(k)) == std::string::npos);
            EXPECT_TRUE(existsItself(outside / "blob"));
        }
    }
}

// On macOS the authorization tool runs a script and hands it no input: the
// script's first step raises the prompt, and only once it was approved does
// the script ask this side, which then reads the list again and quits what
// must be quit; then the paths go. A dismissed prompt quits nothing.
TEST_F(BatchAfterThePrompt, OnMacOSTheApplicationIsQuitOnlyOnceThePromptWasApproved) {
    Authorization::setToolForTesting(Authorization::Tool::osascript);
    struct Case {
        const char* what;
        bool approved;
        bool entryAddedDuringThePrompt;
        std::vector<std::string> events;
    } cases[] = {
        {"dismissed", false, false, {"prompt"}},
        {"approved", true, false, {"prompt", "approved", "quit 0 1", "word go", "removed"}},
        {"approved, an entry added meanwhile", true, true,
         {"prompt", "approved", "quit 0", "word withhold 1 go", "removed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Ignores::fileURL());
        Ignores::resetCache();
        const fs::path cacheItem = cache("com.example.notes");
        const fs::path app = sys("/Applications/Notes.app");
        writeFile(cacheItem / "blob", "b");
        writeFile(app / "Contents/Info.plist", "<plist/>");
        std::vector<std::string> events;
        Admin::setPrivilegedBackendForTesting([&](const Admin::RootCommand& command, const std::optional<std::string>&) {
            events.push_back("prompt");
            if (c.entryAddedDuringThePrompt) Ignores::add(app.native());
            if (!c.approved) return Admin::Result{false, "execution error: User canceled. (-128)", true, 1};
            // The script's first step was approved: it asks, and writes the
            // word after the request it hands the root side.
            events.push_back("approved");
            const std::optional<std::string> word = command.reply(std::string(RemovalRequest::kReady) + "\n");
            std::string said = word.value_or("");
            std::replace(said.begin(), said.end(), '\n', ' ');
            events.push_back("word " + said.substr(0, said.size() - 1));
            Admin::RootCommand whole{command.arguments, command.input + word.value_or("")};
            Admin::Result r = runLikeTheAuthorizationTool(whole);
            events.push_back("removed");
            return r;
        });
        const auto out = Admin::removeAsRoot(measuredNow({cacheItem, app}), [&](const std::vector<size_t>& places) {
            std::string quit = "quit";
            for (size_t k : places) quit += " " + std::to_string(k);
            events.push_back(quit);
            EXPECT_TRUE(existsItself(cacheItem / "blob"));
            EXPECT_TRUE(existsItself(app));
        });
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(out.cancelled, !c.approved);
        EXPECT_EQ(existsItself(cacheItem), !c.approved);
        EXPECT_EQ(existsItself(app), !c.approved || c.entryAddedDuringThePrompt);
        if (c.entryAddedDuringThePrompt) {
            EXPECT_EQ(out.failed, std::vector<std::string>{app.native()});
            EXPECT_EQ(out.reasons, std::vector<std::string>{kIgnored});
        }
    }
}

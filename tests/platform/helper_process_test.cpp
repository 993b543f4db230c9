// The helper process that looks where a thread could be held for good: what
// it answers, how long it is waited for, and what of this process it holds.
#include "platform/helper_process.h"
#include "platform/helper_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;
using Status = HelperProcess::Reply::Status;
using namespace std::chrono_literals;

namespace {

class Helper : public TestEnv {
protected:
    void TearDown() override {
        HelperProcess::setExecutableForTesting(std::nullopt);
        TestEnv::TearDown();
    }

    // A shell script standing in for the program: it gets the switch and the
    // arguments, as the program would.
    void answerWith(const std::string& body) {
        const fs::path script = tmp() / ("helper-" + std::to_string(scripts_++));
        writeFile(script, "#!/bin/sh\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        HelperProcess::setExecutableForTesting(script);
    }

    static double seconds(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }

private:
    int scripts_ = 0;
};

}  // namespace

TEST_F(Helper, AnswersWithWhatItWritesAndHoldsNothingOfThisProcess) {
    // A handle this process holds open without close-on-exec, as a reader of
    // its output may wait on one: the helper must not hold it.
    const int held = ::open(tmp().c_str(), O_RDONLY);
    ASSERT_GE(held, 3);
    answerWith("printf '%s|' \"$@\"; printf 'in=%s err=%s cwd=%s held=' \"$(readlink /proc/$$/fd/0)\" "
               "\"$(readlink /proc/$$/fd/2)\" \"$(pwd)\"; [ -e /proc/$$/fd/" +
               std::to_string(held) + " ] && printf yes || printf no");
    const auto reply = HelperProcess::ask("/Volumes/Backup", {"trash", "/Volumes/Backup", "a b"}, 5s);
    ::close(held);
    EXPECT_EQ(reply.status, Status::answered) << reply.error;
    EXPECT_EQ(reply.output, "--volume-look|trash|/Volumes/Backup|a b|in=/dev/null err=/dev/null cwd=/ held=no");
}

TEST_F(Helper, ASilentHelperIsGivenUpOnButASlowOneThatKeepsTalkingIsNot) {
    answerWith("printf partial; exec sleep 60");
    auto start = std::chrono::steady_clock::now();
    auto reply = HelperProcess::ask("/Volumes/NAS", {}, 300ms);
    EXPECT_EQ(reply.status, Status::silent);
    EXPECT_GE(seconds(start), 0.3);
    EXPECT_LT(seconds(start), 3.0);

    // Three seconds in all, never much more than a tenth of one without a word.
    answerWith("for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30; do "
               "printf .; sleep 0.1; done");
    start = std::chrono::steady_clock::now();
    reply = HelperProcess::ask("/Volumes/Slow", {}, 1000ms);
    EXPECT_EQ(reply.status, Status::answered) << reply.error;
    EXPECT_EQ(reply.output, std::string(30, '.'));
    EXPECT_GE(seconds(start), 2.0);
}

// However readily it keeps talking, a helper with a budget is stopped once
// the budget is spent; one that ends within it is answered as ever. Each
// reply says how long it was waited for.
TEST_F(Helper, AHelperThatKeepsTalkingButNeverEndsHasItsBudgetAndNoMore) {
    answerWith("[ \"$2\" = quick ] && { printf done; exit 0; }; while :; do printf .; sleep 0.1; done");
    std::vector<HelperProcess::Request> requests = {{"/Volumes/Slow", {"slow"}, 800ms},
                                                    {"/Volumes/Quick", {"quick"}, 800ms}};
    const auto start = std::chrono::steady_clock::now();
    const auto replies = HelperProcess::askAll(requests, 1000ms);
    EXPECT_LT(seconds(start), 2.0);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].status, Status::overBudget);
    EXPECT_GE(replies[0].took, 800ms);
    EXPECT_LT(replies[0].took, 1500ms);
    EXPECT_EQ(replies[1].status, Status::answered) << replies[1].error;
    EXPECT_EQ(replies[1].output, "done");
    EXPECT_LT(replies[1].took, 800ms);
}

TEST_F(Helper, TheCallerMayStopWaiting) {
    answerWith("exec sleep 60");
    std::atomic<int> asked{0};
    const auto start = std::chrono::steady_clock::now();
    const auto reply = HelperProcess::ask("/Volumes/NAS", {}, 30s, [&] { return ++asked > 4; });
    EXPECT_EQ(reply.status, Status::cancelled);
    EXPECT_LT(seconds(start), 3.0);
}

TEST_F(Helper, AHelperThatFailsOrCannotStartSaysSo) {
    answerWith("printf half; exit 3");
    auto reply = HelperProcess::ask("/Volumes/NAS", {}, 5s);
    EXPECT_EQ(reply.status, Status::failed);
    EXPECT_EQ(reply.error, "the helper ended with status 3");

    HelperProcess::setExecutableForTesting(tmp() / "no-such-program");
    reply = HelperProcess::ask("/Volumes/NAS", {}, 5s);
    EXPECT_EQ(reply.status, Status::failed);
    EXPECT_NE(reply.error.find("could not be started"), std::string::npos) << reply.error;
}

TEST_F(Helper, AHelperThatClosesItsAnswerButLingersIsGivenUpOnWithinTheSilence) {
    // Its answer ends, but it stays: it could be blocked for good on the
    // volume after writing (a second thread still asking it, say).
    answerWith("printf done; exec >&-; exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    const auto reply = HelperProcess::ask("/Volumes/NAS", {}, 500ms);
    EXPECT_EQ(reply.status, Status::silent);
    EXPECT_LT(seconds(start), 3.0);
}

// The answer is whole at its end record: what the helper does after it
// (lingers for longer than the silence, closes its output and stays, ends
// badly, writes more) changes nothing, and its volume is asked about again
// at once.
TEST_F(Helper, AnAnswerIsTakenAtItsEndRecordWhateverTheHelperDoesAfter) {
    std::string answer;
    HelperRecords::append(answer, {"capacity", "1000"});
    HelperRecords::append(answer, {HelperRecords::kAlive});
    HelperRecords::append(answer, {HelperRecords::kEnd});
    for (const std::string after : {"exec sleep 60", "exec >&-; exec sleep 60", "exit 3", "printf more; exec sleep 60"}) {
        answerWith("printf '%s' '" + answer + "'; " + after);
        for (int round = 0; round < 2; ++round) {
            const auto start = std::chrono::steady_clock::now();
            const auto reply = HelperProcess::ask("/Volumes/Slow", {}, 800ms);
            EXPECT_LT(seconds(start), 0.7) << after;
            EXPECT_EQ(reply.status, Status::answered) << after << ": " << reply.error;
            EXPECT_EQ(reply.output, answer) << after;
        }
    }
}

TEST_F(Helper, HelpersAskedTogetherCostOneSilenceAndAStopEndsThemAll) {
    // Each answers with its argument after a while, or never ("-").
    answerWith("[ \"$2\" = - ] && exec sleep 60; sleep 0.2; printf %s \"$2\"");
    std::vector<HelperProcess::Request> requests;
    for (int k = 0; k < 20; ++k)
        requests.push_back({"/Volumes/V" + std::to_string(k), {k % 2 ? "-" : "answer " + std::to_string(k)}, std::nullopt});
    auto start = std::chrono::steady_clock::now();
    auto replies = HelperProcess::askAll(requests, 800ms);
    EXPECT_LT(seconds(start), 2.5);
    ASSERT_EQ(replies.size(), requests.size());
    for (int k = 0; k < 20; ++k) {
        if (k % 2) {
            EXPECT_EQ(replies[k].status, Status::silent) << k;
        } else {
            EXPECT_EQ(replies[k].status, Status::answered) << k << ": " << replies[k].error;
            EXPECT_EQ(replies[k].output, "answer " + std::to_string(k));
        }
    }

    for (auto& r : requests) r = {r.subject + "/again", {"-"}, std::nullopt};
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    start = std::chrono::steady_clock::now();
    replies = HelperProcess::askAll(requests, 30s, [&] { return stop.load(); });
    stopper.join();
    EXPECT_LT(seconds(start), 1.0);
    for (const auto& r : replies) EXPECT_EQ(r.status, Status::cancelled);
}

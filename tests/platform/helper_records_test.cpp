// The records a helper's answer travels in: any byte survives, a reader
// knows where each record ends, and the end record closes the answer however
// the text arrives.
#include "platform/helper_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects every record the reader yields until next() comes back empty; ended and failed, when
// asked for, get the reader's state after that last call, so a clean end can be told from text
// that broke off.
std::vector<std::vector<std::string>> readAll(std::string_view text, bool* ended = nullptr, bool* failed = nullptr) {
    HelperRecords::Reader reader(text);
    std::vector<std::vector<std::string>> out;
    while (auto record = reader.next()) out.emplace_back(record->begin(), record->end());
    if (ended) *ended = reader.ended();
    if (failed) *failed = reader.failed();
    return out;
}

}  // namespace

TEST(HelperRecords, AnyBytesComeBackAsTheyWereWrittenAndAliveIsPassedOver) {
    // The explicit length of 41 keeps the embedded NUL and the bytes after it, which a plain C
    // string would cut off.
    const std::string name("a line\nfeed, a colon: a comma,\0 and a NUL", 41);
    std::string text;
    HelperRecords::append(text, {HelperRecords::kAlive});
    HelperRecords::append(text, {"entry", name, ""});
    HelperRecords::append(text, {HelperRecords::kAlive});
    // The fields here are shaped like record text, and they must come back as plain fields, not be
    // read as records.
    HelperRecords::append(text, {"12:5:entry,,", "end"});
    HelperRecords::append(text, {HelperRecords::kEnd});
    HelperRecords::append(text, {"after", "the end"});
    // Both flags start opposite to the expected result, so the checks prove that readAll set them.
    bool ended = false, failed = true;
    const auto records = readAll(text, &ended, &failed);
    const std::vector<std::vector<std::string>> expected = {{"entry", name, ""}, {"12:5:entry,,", "end"}};
    EXPECT_EQ(records, expected);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(failed);
}

TEST(HelperRecords, TheEndIsFoundWhicheverWayTheTextArrives) {
    std::string whole;
    HelperRecords::append(whole, {"status", "0", "2"});
    HelperRecords::append(whole, {"end", "a field named end is no end"});
    HelperRecords::append(whole, {HelperRecords::kAlive});
    HelperRecords::append(whole, {HelperRecords::kEnd});
    // The answer ends right after the end record, so the alive record appended next must not move
    // it.
    const size_t answer = whole.size();
    HelperRecords::append(whole, {HelperRecords::kAlive});
    // Byte by byte, and in pieces of every size: the end is where the end
    // record ends, seen as soon as its last byte is there.
    for (size_t piece = 1; piece <= whole.size(); ++piece) {
        // from is passed by reference and kept across calls, as a reader of a growing stream would
        // keep it.
        size_t from = 0;
        std::optional<size_t> end;
        size_t arrived = 0;
        while (!end && arrived < whole.size()) {
            arrived = std::min(whole.size(), arrived + piece);
            end = HelperRecords::endOf(std::string_view(whole).substr(0, arrived), from);
        }
        ASSERT_TRUE(end) << piece;
        EXPECT_EQ(*end, answer) << piece;
        // With a piece of 5, the end is found on the first arrival that covers it, so fewer than 5
        // bytes past it have arrived.
        EXPECT_LT(arrived - answer, piece) << piece;
    }
}

TEST(HelperRecords, TextThatIsNoRecordNeverEndsAndFailsTheReader) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"letters for a length", "x:3:end,,6:3:end,,"},
        {"a length with no colon, too long to be one", std::string(20, '9')},
        {"a record without its comma", "6:3:end,x"},
        {"a record shorter than its fields", "5:3:end,,"},
        {"an empty record", "0:,6:3:end,,"},
        {"a flat field where a record belongs", "3:end,"},
    };
    for (const Case& c : cases) {
        size_t from = 0;
        EXPECT_FALSE(HelperRecords::endOf(c.text, from)) << c.what;
        // Both flags again start opposite to the expected result, so the checks prove the reader
        // failed and did not just stop.
        bool ended = true, failed = false;
        readAll(c.text, &ended, &failed);
        EXPECT_FALSE(ended) << c.what;
        EXPECT_TRUE(failed) << c.what;
    }
}

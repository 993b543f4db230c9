#pragma once
// How a helper's answer travels (see HelperProcess): as records, each a
// length-prefixed run of length-prefixed fields ("12:5:entry,1:0,,"), the
// first field its tag. A name on a volume may hold any byte, a line feed
// included, and a record is read whole or not at all, so a reader always
// knows where one ends.
//
// Two tags belong to the transport itself: "alive", which the helper says
// while a long look gets on (from a thread of its own, so it may come
// anywhere, even after the end), and "end", which closes the answer: what
// came before it is the whole answer, whatever the helper does afterwards.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HelperRecords {

inline constexpr std::string_view kAlive = "alive";
inline constexpr std::string_view kEnd = "end";

// One record appended to out.
void append(std::string& out, std::initializer_list<std::string_view> fields);
void append(std::string& out, const std::vector<std::string_view>& fields);

// The records of an answer, one after the other; "alive" records are passed
// over. next() gives nothing at the end record, at the end of the text, or
// at a record that is not one (failed() then says so).
class Reader {
public:
    explicit Reader(std::string_view text) : rest_(text) {}
    std::optional<std::vector<std::string_view>> next();
    // Whether the text held something that is not a record.
    bool failed() const { return failed_; }
    // Whether the end record was read.
    bool ended() const { return ended_; }

private:
    std::string_view rest_;
    bool failed_ = false;
    bool ended_ = false;
};

// Where the answer in the text ends: the length of the text up to and with
// its end record; nothing while no end record has come. `from` is where the
// last call left off (0 at first), so an answer read piece by piece is
// looked through once in all.
std::optional<size_t> endOf(std::string_view text, size_t& from);

}  // namespace HelperRecords

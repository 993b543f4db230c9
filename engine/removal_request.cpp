/*
 * Writes and reads the privileged batch's request and the root side's answer as plain lines.
 * text() writes the header, uid, root and home lines, any location lines, then one rating,
 * measured and path line for each path. parse() reads them back in that same fixed order, and any
 * malformed or misplaced line makes the whole text no request. measuredText and parseMeasured turn
 * one measured object into space-separated words and back, using the same birth-time helpers as
 * the location lines. parseAnswer places the root side's reply lines, each keyed by a path's
 * index, into a vector in request order.
 */
#include "engine/removal_request.h"

#include <algorithm>
#include <cstdint>

#include "platform/decimal.h"
#include "platform/text_lines.h"

namespace RemovalRequest {
namespace {

// A birth time as one word: "-" when the file system keeps none, else
// "<seconds>.<nanoseconds>", the nanoseconds always nine digits.
std::string birthText(const BirthTime& born) {
    if (!born.known) return "-";
    std::string nanoseconds = Decimal::text((long long)born.nanoseconds);
    // Left-pads so the digits keep their place value: 12 seconds and 5 nanoseconds become
    // "12.000000005", not "12.5".
    if (nanoseconds.size() < 9) nanoseconds.insert(0, 9 - nanoseconds.size(), '0');
    return Decimal::text((long long)born.seconds) + "." + nanoseconds;
}

std::optional<BirthTime> parseBirth(std::string_view text) {
    if (text == "-") return BirthTime{};
    const size_t dot = text.find('.');
    // Exactly nine characters must follow the dot, as birthText writes them, so "12.5" is refused
    // rather than read as 5 nanoseconds.
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
    auto seconds = Decimal::parse<int64_t>(text.substr(0, dot));
    auto nanoseconds = Decimal::parse<int64_t>(text.substr(dot + 1));
    // Negative nanoseconds are refused; the seconds carry no such bound.
    if (!seconds || !nanoseconds || *nanoseconds < 0) return std::nullopt;
    return BirthTime{*seconds, *nanoseconds, true};
}

// The real path comes last so it may itself hold spaces; parseLocation splits off only the first
// three words.
std::string locationText(const Location& l) {
    return Decimal::text(l.identity.device) + " " + Decimal::text(l.identity.inode) + " " + birthText(l.identity.born) +
           " " + l.real;
}

// "<device> <inode> <birth> <absolute real path>"
std::optional<Location> parseLocation(std::string_view text) {
    // Takes exactly three space-ended words; everything after the third space, spaces included, is
    // the real path.
    std::string_view words[3];
    for (auto& word : words) {
        const size_t space = text.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        word = text.substr(0, space);
        text.remove_prefix(space + 1);
    }
    auto device = Decimal::parse<uint64_t>(words[0]);
    auto inode = Decimal::parse<uint64_t>(words[1]);
    auto born = parseBirth(words[2]);
    std::string real(text);
    if (!device || !inode || !born || real.empty() || real.front() != '/') return std::nullopt;
    return Location{real, {*device, *inode, *born}};
}

// Gives what follows "keyword " on the line. "locations x" gives nothing for "location", because
// the character after the keyword must be a space. "uid" alone gives nothing. "root " gives an
// empty value, which is how the "/" root is written.
std::optional<std::string_view> field(std::string_view line, std::string_view keyword) {
    if (line.size() < keyword.size() + 1 || line.substr(0, keyword.size()) != keyword || line[keyword.size()] != ' ')
        return std::nullopt;
    return line.substr(keyword.size() + 1);
}

}  // namespace

namespace {

// What tells a reused inode number apart beyond a stat, where it was read:
// " <generation> <contents>", each "-" when unknown; nothing when neither is.
std::string tellingApart(const MeasuredObject& m) {
    // With neither known, nothing is added and the text has seven words. Otherwise both words are
    // written, with "-" for the unknown one, giving nine words: the only two counts parseMeasured
    // accepts.
    if (!m.generation.known && !m.contents.known) return "";
    std::string out = " ";
    out += m.generation.known ? Decimal::text((unsigned long long)m.generation.value) : "-";
    out += ' ';
    out += m.contents.known ? Decimal::text((unsigned long long)m.contents.digest) : "-";
    return out;
}

}  // namespace

std::string measuredText(const MeasuredObject& m) {
    const char* type = m.type == FileType::directory ? "d"
                       : m.type == FileType::regular ? "f"
                       : m.type == FileType::symlink ? "l"
                                                     : "o";
    return std::string(type) + " " + Decimal::text(m.identity.device) + " " + Decimal::text(m.identity.inode) + " " +
           Decimal::text((long long)m.size) + " " + Decimal::text((long long)m.modified.tv_sec) + " " +
           Decimal::text((long long)m.modified.tv_nsec) + " " + birthText(m.identity.born) + tellingApart(m);
}

std::optional<MeasuredObject> parseMeasured(std::string_view text) {
    std::vector<std::string_view> words = TextLines::fields(text, ' ');
    // Eight words, or a type word longer than one letter, are refused.
    if ((words.size() != 7 && words.size() != 9) || words[0].size() != 1) return std::nullopt;
    MeasuredObject m;
    switch (words[0][0]) {
        case 'd': m.type = FileType::directory; break;
        case 'f': m.type = FileType::regular; break;
        case 'l': m.type = FileType::symlink; break;
        case 'o': m.type = FileType::other; break;
        default: return std::nullopt;
    }
    auto device = Decimal::parse<uint64_t>(words[1]);
    auto inode = Decimal::parse<uint64_t>(words[2]);
    auto size = Decimal::parse<int64_t>(words[3]);
    auto seconds = Decimal::parse<int64_t>(words[4]);
    auto nanoseconds = Decimal::parse<int64_t>(words[5]);
    auto born = parseBirth(words[6]);
    // Nanoseconds must lie in [0, 1000000000), the range a timespec holds.
    if (!device || !inode || !size || !seconds || !nanoseconds || *nanoseconds < 0 || *nanoseconds >= 1000000000 ||
        !born)
        return std::nullopt;
    // A "-" in either of the two extra slots leaves that field of m as it was constructed.
    if (words.size() == 9 && words[7] != "-") {
        // The generation is read as a 32-bit unsigned number, the contents digest below as a
        // 64-bit one.
        auto generation = Decimal::parse<uint32_t>(words[7]);
        if (!generation) return std::nullopt;
        m.generation = {*generation, true};
    }
    if (words.size() == 9 && words[8] != "-") {
        auto contents = Decimal::parse<uint64_t>(words[8]);
        if (!contents) return std::nullopt;
        m.contents = {*contents, true};
    }
    m.identity = {*device, *inode, *born};
    m.size = *size;
    m.modified.tv_sec = time_t(*seconds);
    m.modified.tv_nsec = long(*nanoseconds);
    return m;
}

// ratings and measured are indexed by each path's position, so both must be at least as long as
// paths.
std::string text(const Request& request) {
    std::string out = std::string(kHeader) + "\n";
    out += "uid " + Decimal::text(request.uid) + "\n";
    out += "root " + request.root + "\n";
    out += "home " + locationText(request.home) + "\n";
    for (const auto& l : request.locations) out += "location " + locationText(l) + "\n";
    for (size_t k = 0; k < request.paths.size(); ++k) {
        out += "rating " + std::string(Safeties::rawValue(request.ratings[k])) + "\n";
        out += "measured " + measuredText(request.measured[k]) + "\n";
        out += "path " + request.paths[k] + "\n";
    }
    return out;
}

std::optional<Request> parse(std::string_view text) {
    std::vector<std::string_view> lines = TextLines::fields(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's own line feed
    // The first four lines are read by position, so header, uid, root and home must come in that
    // order.
    if (lines.size() < 4 || lines[0] != kHeader) return std::nullopt;
    Request request;
    auto uid = field(lines[1], "uid");
    auto root = field(lines[2], "root");
    auto home = field(lines[3], "home");
    if (!uid || !root || !home) return std::nullopt;
    auto uidNumber = Decimal::parse<uid_t>(*uid);
    auto homeLocation = parseLocation(*home);
    if (!uidNumber || !homeLocation) return std::nullopt;
    request.uid = *uidNumber;
    request.root = std::string(*root);
    request.home = *homeLocation;
    // Location lines start at the fifth line and run until the first line with another keyword. A
    // location line that fails to parse refuses the request instead of ending the run.
    size_t k = 4;
    for (; k < lines.size(); ++k) {
        auto location = field(lines[k], "location");
        if (!location) break;
        auto parsed = parseLocation(*location);
        if (!parsed) return std::nullopt;
        request.locations.push_back(std::move(*parsed));
    }
    // Every path comes after its rating and the object measured there.
    for (; k < lines.size(); k += 3) {
        // A trailing one or two lines that cannot form a whole triple refuse the request. For
        // example, with four header lines plus two more, k is 4 and k + 2 is 6, which is not below
        // 6.
        if (k + 2 >= lines.size()) return std::nullopt;
        auto ratingLine = field(lines[k], "rating");
        auto measuredLine = field(lines[k + 1], "measured");
        auto path = field(lines[k + 2], "path");
        if (!ratingLine || !measuredLine || !path) return std::nullopt;
        auto rating = Safeties::fromRawValue(*ratingLine);
        auto measured = parseMeasured(*measuredLine);
        // Like the location paths, an item path must be absolute.
        if (!rating || !measured || path->empty() || path->front() != '/') return std::nullopt;
        request.ratings.push_back(*rating);
        request.measured.push_back(*measured);
        request.paths.emplace_back(*path);
    }
    // A request with no paths at all still parses.
    return request;
}

// Every slot starts as none. Lines may come in any order, and a later line for the same index
// overwrites an earlier one.
std::vector<Reported> parseAnswer(std::string output, size_t count) {
    std::vector<Reported> out(count);
    std::optional<std::string> refused;
    std::replace(output.begin(), output.end(), '\r', '\n');
    for (std::string_view line : TextLines::nonEmpty(output)) {
        size_t space = line.find(' ');
        // A line without a space carries no index and is skipped.
        if (space == std::string_view::npos) continue;
        std::string_view word = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        if (word == "refused") {
            // Only the first refused reason is kept.
            if (!refused) refused = std::string(rest);
            continue;
        }
        size_t end = rest.find(' ');
        // With no further space, substr(0, npos) takes the whole rest, so "removed 3" gives "3".
        std::string_view number = rest.substr(0, end);
        const std::optional<size_t> parsed = Decimal::parse<size_t>(number);
        // An index that does not parse, or is not below count, is ignored, so no line can write
        // outside the vector.
        if (!parsed || *parsed >= count) continue;
        const size_t index = *parsed;
        // "gone" counts as removed with gone set. A "failed" line without a reason gets an empty
        // one. Any other word is ignored.
        if (word == "removed" || word == "gone") out[index] = {Reported::Kind::removed, {}, word == "gone"};
        else if (word == "failed")
            out[index] = {Reported::Kind::failed,
                          end == std::string_view::npos ? std::string() : std::string(rest.substr(end + 1))};
    }
    // Only slots still none take the refusal. For example, with count 3, "removed 0" and "refused
    // X" leave slot 0 removed and slots 1 and 2 failed with X, whatever order the lines came in.
    if (refused)
        for (auto& r : out)
            if (r.kind == Reported::Kind::none) r = {Reported::Kind::failed, *refused};
    return out;
}

}  // namespace RemovalRequest

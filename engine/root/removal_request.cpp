/*
 * Writes and reads the request that the root side receives: uid, location roots, never-touch
 * paths, objects and holders, an optional confirm word, then each item's rating, measured object,
 * optional unload label and path, closed by an end line. parse() holds the same order and refuses
 * any text cut short or out of place. parseAnswer maps the final per-index reports onto the
 * request's items. acceptedOnceReady, goText and parseWordLine carry the handshake in the middle:
 * the root side lists the indexes it accepts and then "ready", and the user's side answers with
 * withhold lines and go.
 */
#include "engine/root/removal_request.h"

#include <algorithm>
#include <cstdint>

#include "platform/decimal.h"
#include "platform/measured_text.h"
#include "platform/text_lines.h"

namespace RemovalRequest {
namespace {

// Accepts exactly the words ratingText writes; anything else, including another letter case, is
// refused.
std::optional<Rating> parseRating(std::string_view text) {
    for (Rating r : {Rating::safe, Rating::review, Rating::protected_})
        if (text == ratingText(r)) return r;
    return std::nullopt;
}

// The real path comes last so it may hold spaces; parseLocation splits off only the first three
// words.
std::string locationText(const Location& l) { return MeasuredText::identity(l.identity) + " " + l.real; }

// "<device> <inode> <birth> <absolute real path>"
std::optional<Location> parseLocation(std::string_view text) {
    std::string_view words[3];
    for (auto& word : words) {
        const size_t space = text.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        word = text.substr(0, space);
        text.remove_prefix(space + 1);
    }
    auto device = Decimal::parse<uint64_t>(words[0]);
    auto inode = Decimal::parse<uint64_t>(words[1]);
    auto born = MeasuredText::parseBirth(words[2]);
    std::string real(text);
    if (!device || !inode || !born || real.empty() || real.front() != '/') return std::nullopt;
    return Location{real, {*device, *inode, *born}};
}

// Gives what follows "keyword " on the line; a keyword that is only the start of a longer word
// gives nothing.
std::optional<std::string_view> field(std::string_view line, std::string_view keyword) {
    if (line.size() < keyword.size() + 1 || line.substr(0, keyword.size()) != keyword || line[keyword.size()] != ' ')
        return std::nullopt;
    return line.substr(keyword.size() + 1);
}

}  // namespace

std::string_view ratingText(Rating rating) {
    switch (rating) {
        case Rating::safe: return "safe";
        case Rating::review: return "review";
        case Rating::protected_: return "protected";
    }
    // Reached only for a value outside the three enumerators, which is then written as review.
    return "review";
}

// A value with a line feed would split into a second line that parse reads as another field.
// text() does not check this itself.
bool fitsOnALine(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::string text(const Request& request) {
    std::string out = std::string(kHeader) + "\n";
    out += "uid " + Decimal::text(request.uid) + "\n";
    for (const auto& l : request.locations) out += "location " + locationText(l) + "\n";
    for (const auto& p : request.neverTouch.paths) out += "never-path " + p + "\n";
    for (const auto& id : request.neverTouch.objects) out += "never-object " + MeasuredText::identity(id) + "\n";
    for (const auto& id : request.neverTouch.holders) out += "never-holder " + MeasuredText::identity(id) + "\n";
    // The bare word sits between the never-touch lists and the items, the one place parse looks
    // for it.
    if (request.confirm) out += "confirm\n";
    for (const Item& item : request.items) {
        out += "rating " + std::string(ratingText(item.rating)) + "\n";
        out += "measured " + MeasuredText::text(item.measured) + "\n";
        // The unload line is written only for a non-empty label, between measured and path, where
        // parse expects it.
        if (!item.unload.empty()) out += "unload " + item.unload + "\n";
        out += "path " + item.path + "\n";
    }
    out += std::string(kEnd) + "\n";
    return out;
}

std::optional<Request> parse(std::string_view text) {
    std::vector<std::string_view> lines = TextLines::fields(text, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's own line feed
    // The request ends with its own last line: one cut short is no request.
    if (lines.size() < 3 || lines.front() != kHeader || lines.back() != kEnd) return std::nullopt;
    // The end line is dropped so the loops below never read it as a field. A request with no
    // locations, lists or items is just the header, uid and end lines.
    lines.pop_back();
    Request request;
    auto uid = field(lines[1], "uid");
    if (!uid) return std::nullopt;
    auto uidNumber = Decimal::parse<uid_t>(*uid);
    if (!uidNumber) return std::nullopt;
    request.uid = *uidNumber;
    size_t k = 2;
    // Each kind is read as one contiguous run in fixed order. For example, a location line after a
    // never-path line ends every run and then fails the item loop, so the request is refused.
    for (; k < lines.size(); ++k) {
        auto location = field(lines[k], "location");
        if (!location) break;
        auto parsed = parseLocation(*location);
        if (!parsed) return std::nullopt;
        request.locations.push_back(std::move(*parsed));
    }
    for (; k < lines.size(); ++k) {
        auto path = field(lines[k], "never-path");
        if (!path) break;
        if (path->empty() || path->front() != '/') return std::nullopt;
        request.neverTouch.paths.emplace_back(*path);
    }
    // Both lists are filled by one loop in the order never-object then never-holder. The pointer
    // in each pair aims at the request's own vector.
    for (auto [keyword, list] : {std::pair{"never-object", &request.neverTouch.objects},
                                 std::pair{"never-holder", &request.neverTouch.holders}}) {
        for (; k < lines.size(); ++k) {
            auto words = field(lines[k], keyword);
            if (!words) break;
            auto id = MeasuredText::parseIdentity(*words);
            if (!id) return std::nullopt;
            list->push_back(*id);
        }
    }
    // The confirm word is honoured only here, and only once.
    if (k < lines.size() && lines[k] == "confirm") {
        request.confirm = true;
        ++k;
    }
    // Every path comes after its rating, the object measured there and, for
    // a daemon to switch off, its label.
    while (k < lines.size()) {
        // An item needs at least rating, measured and one more line. With a label it takes four,
        // and the check below makes sure a path line follows the unload line.
        if (k + 2 >= lines.size()) return std::nullopt;
        auto ratingLine = field(lines[k], "rating");
        auto measuredLine = field(lines[k + 1], "measured");
        if (!ratingLine || !measuredLine) return std::nullopt;
        Item item;
        k += 2;
        if (auto label = field(lines[k], "unload")) {
            // An unload line with an empty label is refused.
            if (label->empty() || k + 1 >= lines.size()) return std::nullopt;
            item.unload = std::string(*label);
            ++k;
        }
        auto path = field(lines[k], "path");
        ++k;
        if (!path) return std::nullopt;
        auto rating = parseRating(*ratingLine);
        auto measured = MeasuredText::parse(*measuredLine);
        if (!rating || !measured || path->empty() || path->front() != '/') return std::nullopt;
        item.rating = *rating;
        item.measured = *measured;
        item.path = std::string(*path);
        request.items.push_back(std::move(item));
    }
    return request;
}

std::vector<Reported> parseAnswer(std::string output, size_t count) {
    // Reads the final reports just as the requests' answers are read: by index, bounded by count,
    // with the first refusal filling every slot left unanswered.
    std::vector<Reported> out(count);
    std::optional<std::string> refused;
    std::replace(output.begin(), output.end(), '\r', '\n');
    for (std::string_view line : TextLines::nonEmpty(output)) {
        size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view word = line.substr(0, space);
        std::string_view rest = line.substr(space + 1);
        if (word == "refused") {
            if (!refused) refused = std::string(rest);
            continue;
        }
        size_t end = rest.find(' ');
        std::string_view number = rest.substr(0, end);
        const std::optional<size_t> parsed = Decimal::parse<size_t>(number);
        if (!parsed || *parsed >= count) continue;
        const size_t index = *parsed;
        if (word == "removed" || word == "gone") out[index] = {Reported::Kind::removed, {}, word == "gone"};
        else if (word == "failed")
            out[index] = {Reported::Kind::failed,
                          end == std::string_view::npos ? std::string() : std::string(rest.substr(end + 1))};
    }
    if (refused)
        for (auto& r : out)
            if (r.kind == Reported::Kind::none) r = {Reported::Kind::failed, *refused};
    return out;
}

// Gives nothing until a "ready" line has come whole, then the accepted indexes seen before it.
std::optional<std::vector<size_t>> acceptedOnceReady(std::string_view output, size_t count) {
    std::vector<size_t> accepted;
    std::string text(output);
    std::replace(text.begin(), text.end(), '\r', '\n');
    // Only whole lines count: "ready" is the last word before the root side
    // waits, so it ends the output read so far.
    const std::vector<std::string_view> lines = TextLines::fields(text, '\n');
    // Stopping one short skips the last field, which is the tail after the last line feed. For
    // example, "accepted 0\nready" gives nothing, and once "ready\n" arrives it gives {0}. Indexes
    // not below count are dropped, duplicates are kept, and lines after ready are not read.
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (line == kReady) return accepted;
        if (auto number = field(line, "accepted"))
            if (auto index = Decimal::parse<size_t>(*number); index && *index < count) accepted.push_back(*index);
    }
    return std::nullopt;
}

// Writes one withhold line per index, then go, so every withheld index arrives before the go that
// ends the list.
std::string goText(const std::vector<size_t>& withheld) {
    std::string out;
    for (size_t k : withheld) out += std::string(kWithhold) + " " + Decimal::text((unsigned long long)k) + "\n";
    return out + std::string(kGo) + "\n";
}

WordLine parseWordLine(std::string_view line) {
    // "go" and "withhold N" are recognised; any other line gives a default WordLine. The withheld
    // index is not checked against any count here.
    if (line == kGo) return {WordLine::Kind::go, 0};
    if (auto number = field(line, kWithhold))
        if (auto index = Decimal::parse<size_t>(*number)) return {WordLine::Kind::withhold, *index};
    return {};
}

}  // namespace RemovalRequest

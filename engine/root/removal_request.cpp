#include "engine/root/removal_request.h"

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
    if (nanoseconds.size() < 9) nanoseconds.insert(0, 9 - nanoseconds.size(), '0');
    return Decimal::text((long long)born.seconds) + "." + nanoseconds;
}

std::optional<BirthTime> parseBirth(std::string_view text) {
    if (text == "-") return BirthTime{};
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return std::nullopt;
    auto seconds = Decimal::parse<int64_t>(text.substr(0, dot));
    auto nanoseconds = Decimal::parse<int64_t>(text.substr(dot + 1));
    if (!seconds || !nanoseconds || *nanoseconds < 0) return std::nullopt;
    return BirthTime{*seconds, *nanoseconds, true};
}

std::optional<Rating> parseRating(std::string_view text) {
    for (Rating r : {Rating::safe, Rating::review, Rating::protected_})
        if (text == ratingText(r)) return r;
    return std::nullopt;
}

std::string identityText(const FileIdentity& id) {
    return Decimal::text(id.device) + " " + Decimal::text(id.inode) + " " + birthText(id.born);
}

std::string locationText(const Location& l) { return identityText(l.identity) + " " + l.real; }

// "<device> <inode> <birth>"
std::optional<FileIdentity> parseIdentity(std::string_view text) {
    std::vector<std::string_view> words = TextLines::fields(text, ' ');
    if (words.size() != 3) return std::nullopt;
    auto device = Decimal::parse<uint64_t>(words[0]);
    auto inode = Decimal::parse<uint64_t>(words[1]);
    auto born = parseBirth(words[2]);
    if (!device || !inode || !born) return std::nullopt;
    return FileIdentity{*device, *inode, *born};
}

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
    auto born = parseBirth(words[2]);
    std::string real(text);
    if (!device || !inode || !born || real.empty() || real.front() != '/') return std::nullopt;
    return Location{real, {*device, *inode, *born}};
}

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
    if (!m.generation.known && !m.contents.known) return "";
    std::string out = " ";
    out += m.generation.known ? Decimal::text((unsigned long long)m.generation.value) : "-";
    out += ' ';
    out += m.contents.known ? Decimal::text((unsigned long long)m.contents.digest) : "-";
    return out;
}

}  // namespace

std::string_view ratingText(Rating rating) {
    switch (rating) {
        case Rating::safe: return "safe";
        case Rating::review: return "review";
        case Rating::protected_: return "protected";
    }
    return "review";
}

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
    if (!device || !inode || !size || !seconds || !nanoseconds || *nanoseconds < 0 || *nanoseconds >= 1000000000 ||
        !born)
        return std::nullopt;
    if (words.size() == 9 && words[7] != "-") {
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

bool fitsOnALine(std::string_view text) {
    return text.find('\n') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

std::string text(const Request& request) {
    std::string out = std::string(kHeader) + "\n";
    out += "uid " + Decimal::text(request.uid) + "\n";
    for (const auto& l : request.locations) out += "location " + locationText(l) + "\n";
    for (const auto& p : request.neverTouch.paths) out += "never-path " + p + "\n";
    for (const auto& id : request.neverTouch.objects) out += "never-object " + identityText(id) + "\n";
    for (const auto& id : request.neverTouch.holders) out += "never-holder " + identityText(id) + "\n";
    if (request.confirm) out += "confirm\n";
    for (const Item& item : request.items) {
        out += "rating " + std::string(ratingText(item.rating)) + "\n";
        out += "measured " + measuredText(item.measured) + "\n";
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
    lines.pop_back();
    Request request;
    auto uid = field(lines[1], "uid");
    if (!uid) return std::nullopt;
    auto uidNumber = Decimal::parse<uid_t>(*uid);
    if (!uidNumber) return std::nullopt;
    request.uid = *uidNumber;
    size_t k = 2;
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
    for (auto [keyword, list] : {std::pair{"never-object", &request.neverTouch.objects},
                                 std::pair{"never-holder", &request.neverTouch.holders}}) {
        for (; k < lines.size(); ++k) {
            auto words = field(lines[k], keyword);
            if (!words) break;
            auto id = parseIdentity(*words);
            if (!id) return std::nullopt;
            list->push_back(*id);
        }
    }
    if (k < lines.size() && lines[k] == "confirm") {
        request.confirm = true;
        ++k;
    }
    // Every path comes after its rating, the object measured there and, for
    // a daemon to switch off, its label.
    while (k < lines.size()) {
        if (k + 2 >= lines.size()) return std::nullopt;
        auto ratingLine = field(lines[k], "rating");
        auto measuredLine = field(lines[k + 1], "measured");
        if (!ratingLine || !measuredLine) return std::nullopt;
        Item item;
        k += 2;
        if (auto label = field(lines[k], "unload")) {
            if (label->empty() || k + 1 >= lines.size()) return std::nullopt;
            item.unload = std::string(*label);
            ++k;
        }
        auto path = field(lines[k], "path");
        ++k;
        if (!path) return std::nullopt;
        auto rating = parseRating(*ratingLine);
        auto measured = parseMeasured(*measuredLine);
        if (!rating || !measured || path->empty() || path->front() != '/') return std::nullopt;
        item.rating = *rating;
        item.measured = *measured;
        item.path = std::string(*path);
        request.items.push_back(std::move(item));
    }
    return request;
}

std::vector<Reported> parseAnswer(std::string output, size_t count) {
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

std::optional<std::vector<size_t>> acceptedOnceReady(std::string_view output, size_t count) {
    std::vector<size_t> accepted;
    std::string text(output);
    std::replace(text.begin(), text.end(), '\r', '\n');
    // Only whole lines count: "ready" is the last word before the root side
    // waits, so it ends the output read so far.
    const std::vector<std::string_view> lines = TextLines::fields(text, '\n');
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
        const std::string_view line = lines[k];
        if (line == kReady) return accepted;
        if (auto number = field(line, "accepted"))
            if (auto index = Decimal::parse<size_t>(*number); index && *index < count) accepted.push_back(*index);
    }
    return std::nullopt;
}

std::string goText(const std::vector<size_t>& withheld) {
    std::string out;
    for (size_t k : withheld) out += std::string(kWithhold) + " " + Decimal::text((unsigned long long)k) + "\n";
    return out + std::string(kGo) + "\n";
}

WordLine parseWordLine(std::string_view line) {
    if (line == kGo) return {WordLine::Kind::go, 0};
    if (auto number = field(line, kWithhold))
        if (auto index = Decimal::parse<size_t>(*number)) return {WordLine::Kind::withhold, *index};
    return {};
}

}  // namespace RemovalRequest

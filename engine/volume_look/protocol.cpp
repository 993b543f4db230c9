/*
 * Turns a request into the helper's argument list and back, and writes and reads the helper's
 * three answer shapes as HelperRecords records. Both directions take a kind's text from the one
 * table, kKinds. Each reader checks every field it takes (field counts, decimals, absolute paths
 * with no NUL, status numbers in range) and refuses the whole text at the first field that fails.
 * Writers leave off the end record, while readers require records.ended(), so an answer cut short
 * reads as nothing rather than as a shorter answer. In the nested optional results, an outer
 * nothing means the answer was malformed, and an inner nothing means the helper found no capacity
 * or no real path.
 */
#include "engine/volume_look/protocol.h"

#include <array>
#include <utility>

#include "platform/decimal.h"
#include "platform/helper_records.h"
#include "platform/measured_text.h"

namespace LookProtocol {
namespace {

// Used both ways: arguments writes the text for a request's kind, and request reads the kind back
// by the same text.
constexpr std::array<std::pair<Kind, std::string_view>, 9> kKinds = {{
    {Kind::capacity, "capacity"},
    {Kind::realPath, "real-path"},
    {Kind::rule, "rule"},
    {Kind::volumeTrash, "volume-trash"},
    {Kind::userTrash, "user-trash"},
    {Kind::trashFolder, "trash-folder"},
    {Kind::mail, "mail"},
    {Kind::cloudStorage, "cloud-storage"},
    {Kind::browser, "browser"},
}};

// How many arguments of its own each kind takes.
size_t ownArguments(Kind kind) {
    // Each kind's own arguments follow the four common ones, so request takes exactly 4 plus this
    // count. For example, a rule request must have exactly 8 arguments, and a user-trash request
    // exactly 4.
    switch (kind) {
        case Kind::rule: return 4;
        case Kind::volumeTrash: return 2;
        default: return 0;
    }
}

// A path as a helper may answer one: absolute, and whole (a NUL would cut it
// short at the first system call, and name another file).
bool isAbsolute(std::string_view path) {
    // For example, "" and "relative/x" are refused, and so is "/a" followed by a NUL and more
    // text.
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

// Any of the statuses there are, by its number.
std::optional<CoverageEntry::Status> statusOf(std::string_view text) {
    // Any number from 0 up to linked's number converts to a status; a negative number, one past
    // linked's, or text that is not a decimal gives nothing.
    constexpr int kLast = int(CoverageEntry::Status::linked);
    auto code = Decimal::parse<int>(text);
    if (!code || *code < 0 || *code > kLast) return std::nullopt;
    return CoverageEntry::Status(*code);
}

// The one record of a one-record answer; nothing when the answer holds
// another number of records or does not end.
std::optional<std::vector<std::string_view>> onlyRecord(std::string_view answer) {
    HelperRecords::Reader records(answer);
    auto record = records.next();
    // A second record is refused, and so is an answer whose end record never came. So "none" twice
    // reads as nothing at all, not as a missing capacity.
    if (!record || records.next() || !records.ended()) return std::nullopt;
    return record;
}

}  // namespace

std::vector<std::string> arguments(const Request& request) {
    std::string_view name;
    for (const auto& [kind, text] : kKinds)
        if (kind == request.kind) name = text;
    // The order here (kind, silence in milliseconds, root, place, then the kind's own arguments)
    // is the order in which request reads them back.
    std::vector<std::string> out{std::string(name), Decimal::text(request.silence.count()), request.root, request.place};
    out.insert(out.end(), request.own.begin(), request.own.end());
    return out;
}

std::optional<Request> request(const std::vector<std::string_view>& arguments) {
    if (arguments.size() < 4) return std::nullopt;
    Request r;
    bool known = false;
    for (const auto& [kind, text] : kKinds)
        if (text == arguments[0]) {
            r.kind = kind;
            known = true;
        }
    const auto silence = Decimal::parse<int64_t>(arguments[1]);
    // The kind must be known before ownArguments is asked, because r.kind still holds its default
    // until a match is found. The silence must be positive and the place absolute; the root is
    // taken as it stands.
    if (!known || !silence || *silence <= 0 || !isAbsolute(arguments[3])) return std::nullopt;
    // For example, "rule 500 / /x a b c d" has 8 arguments and passes, while the same list missing
    // one of a, b, c or d is refused.
    if (arguments.size() != 4 + ownArguments(r.kind)) return std::nullopt;
    r.silence = std::chrono::milliseconds(*silence);
    r.root = std::string(arguments[2]);
    r.place = std::string(arguments[3]);
    r.own.assign(arguments.begin() + 4, arguments.end());
    return r;
}

std::string capacityAnswer(const std::optional<Volumes::Capacity>& c) {
    std::string out;
    if (!c) {
        HelperRecords::append(out, {"none"});
        return out;
    }
    const std::string total = Decimal::text(c->total), available = Decimal::text(c->available);
    // An absent important-usage figure is written as an empty field, which capacityFrom reads back
    // as none; a figure of 0 stays "0".
    const std::string important = c->availableForImportantUsage ? Decimal::text(*c->availableForImportantUsage) : "";
    HelperRecords::append(out, {"capacity", total, available, important});
    return out;
}

std::optional<std::optional<Volumes::Capacity>> capacityFrom(std::string_view answer) {
    const auto record = onlyRecord(answer);
    if (!record) return std::nullopt;
    const std::vector<std::string_view>& f = *record;
    // The inner nothing: the helper answered but had no capacity to give.
    if (f[0] == "none" && f.size() == 1) return std::optional<Volumes::Capacity>();
    if (f[0] != "capacity" || f.size() != 4) return std::nullopt;
    auto total = Decimal::parse<int64_t>(f[1]);
    auto available = Decimal::parse<int64_t>(f[2]);
    if (!total || !available) return std::nullopt;
    Volumes::Capacity c{*total, *available, std::nullopt};
    // An empty fourth field means no important-usage figure; any other text must be a decimal, or
    // the whole answer is refused.
    if (!f[3].empty()) {
        c.availableForImportantUsage = Decimal::parse<int64_t>(f[3]);
        if (!c.availableForImportantUsage) return std::nullopt;
    }
    return std::optional<Volumes::Capacity>(c);
}

std::string realPathAnswer(const std::optional<std::string>& real) {
    std::string out;
    if (real) HelperRecords::append(out, {"real", *real});
    else HelperRecords::append(out, {"none"});
    return out;
}

std::optional<std::optional<std::string>> realPathFrom(std::string_view answer) {
    const auto record = onlyRecord(answer);
    if (!record) return std::nullopt;
    const std::vector<std::string_view>& f = *record;
    if (f[0] == "none" && f.size() == 1) return std::optional<std::string>();
    // The path the helper resolved must itself be absolute and whole, like the place it was asked
    // about.
    if (f[0] != "real" || f.size() != 2 || !isAbsolute(f[1])) return std::nullopt;
    return std::optional<std::string>(std::string(f[1]));
}

// Records are written grouped as places, entries, mounts, errors, then unmeasured, but placeFrom
// takes them in any order. A status is written as its number and blocked as "1" or "0". An
// unmeasured record is written only when the count is nonzero.
std::string placeAnswer(const PlaceLook& look) {
    std::string out;
    for (const auto& p : look.places)
        HelperRecords::append(out, {"place", p.path.native(), Decimal::text(int(p.status)), Decimal::text(p.count),
                                    p.blocked ? "1" : "0"});
    for (const auto& e : look.entries)
        HelperRecords::append(out, {"entry", Decimal::text(e.group), Decimal::text(e.size),
                                    e.measured ? MeasuredText::text(*e.measured) : "", e.url.native(), e.review});
    for (const auto& point : look.mountPoints) HelperRecords::append(out, {"mount", point.native()});
    for (const auto& error : look.errors) HelperRecords::append(out, {"error", error});
    if (look.unmeasured) HelperRecords::append(out, {"unmeasured", Decimal::text(look.unmeasured)});
    return out;
}

// A record of an unknown name or the wrong field count refuses the whole look, as does a status
// out of range or a blocked field other than "0" or "1". Field counts include the leading name:
// place 5, entry 6, mount 2, error 2, unmeasured 2.
std::optional<PlaceLook> placeFrom(std::string_view answer) {
    PlaceLook look;
    HelperRecords::Reader records(answer);
    while (auto record = records.next()) {
        const std::vector<std::string_view>& f = *record;
        if (f[0] == "place" && f.size() == 5) {
            auto status = statusOf(f[2]);
            auto count = Decimal::parse<int>(f[3]);
            if (!isAbsolute(f[1]) || !status || !count || (f[4] != "0" && f[4] != "1")) return std::nullopt;
            look.places.push_back({std::string(f[1]), *status, *count, f[4] == "1"});
        } else if (f[0] == "entry" && f.size() == 6) {
            auto group = Decimal::parse<int>(f[1]);
            auto size = Decimal::parse<int64_t>(f[2]);
            if (!group || !size || !isAbsolute(f[4])) return std::nullopt;
            std::optional<MeasuredObject> measured;
            if (!f[3].empty()) {
                measured = MeasuredText::parse(f[3]);
                if (!measured) return std::nullopt;
            }
            // Entry's members are in the order url, size, measured, group, review, while in the
            // record the group comes first.
            look.entries.push_back({std::string(f[4]), *size, measured, *group, std::string(f[5])});
        } else if (f[0] == "mount" && f.size() == 2 && isAbsolute(f[1])) {
            look.mountPoints.emplace_back(std::string(f[1]));
        } else if (f[0] == "error" && f.size() == 2) {
            look.errors.emplace_back(f[1]);
        } else if (f[0] == "unmeasured" && f.size() == 2) {
            auto count = Decimal::parse<size_t>(f[1]);
            if (!count) return std::nullopt;
            // If several unmeasured records arrive, the last one wins.
            look.unmeasured = *count;
        } else {
            return std::nullopt;
        }
    }
    // An answer cut off before its end record is refused, even when every record read so far was
    // good.
    if (!records.ended()) return std::nullopt;
    return look;
}

}  // namespace LookProtocol

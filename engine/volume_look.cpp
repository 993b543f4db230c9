#include "engine/volume_look.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/decimal.h"
#include "platform/heartbeat.h"
#include "platform/helper_process.h"
#include "platform/helper_records.h"
#include "platform/locations.h"

namespace VolumeLook {
namespace {

namespace fs = std::filesystem;

std::atomic<int64_t> silenceForTesting{-1};

// Set in a helper: it reads its own volume and asks about no other (an entry
// of the ignore list on a stalled third volume would keep it silent, and the
// volume it reads would pass for a stalled one).
std::atomic<bool> inHelper{false};
// In a helper, the volume it reads, which it reads in place.
std::optional<std::string> helperVolume;

std::chrono::milliseconds silence() {
    const int64_t ms = silenceForTesting.load();
    return ms >= 0 ? std::chrono::milliseconds(ms) : kSilence;
}

// The object measured travels as its bytes: both ends are the same program,
// so the record is read back whole, whatever it holds. Bytes of another length
// (a program replaced since) give no object, and a removal then refuses the
// item as not measured rather than guess.
static_assert(std::is_trivially_copyable_v<MeasuredObject>);

std::string hexOf(const MeasuredObject& object) {
    static constexpr char digits[] = "0123456789abcdef";
    unsigned char bytes[sizeof object];
    std::memcpy(bytes, &object, sizeof object);
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::optional<MeasuredObject> objectOf(std::string_view hex) {
    if (hex.size() != 2 * sizeof(MeasuredObject)) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    unsigned char bytes[sizeof(MeasuredObject)];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        const int high = nibble(hex[2 * i]), low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    MeasuredObject object;
    std::memcpy(&object, bytes, sizeof object);
    return object;
}

FS::Measured measuredOf(int64_t size, std::string_view hex) { return FS::Measured{size, objectOf(hex)}; }

// A coverage status as it travels: any of the statuses there are.
std::optional<CoverageEntry::Status> statusOf(std::string_view text) {
    constexpr int kLast = int(CoverageEntry::Status::linked);
    auto code = Decimal::parse<int>(text);
    if (!code || *code < 0 || *code > kLast) return std::nullopt;
    return CoverageEntry::Status(*code);
}

// What the helper needs to see the disk as this process does: the test root,
// and the volumes listed here (a walk that meets one starts again from it);
// and how long a request may go unanswered.
std::vector<std::string> commonArguments(std::string_view kind) {
    std::vector<std::string> args{std::string(kind), std::to_string(silence().count()), Locations::root()};
    const auto volumes = Volumes::mounted();
    args.push_back(std::to_string(volumes.size()));
    for (const auto& v : volumes) args.push_back(v.native());
    return args;
}

// Looks are told apart by the volume they reach, so a run meets each stalled
// volume's deadline once, whichever place on it is asked about.
std::string subjectOf(const fs::path& path) { return Volumes::deviceHolding(path.native()).value_or(path.native()); }

// The volume a place lies on, as a user knows it: its mount point.
std::string volumeOf(const fs::path& place) {
    return Volumes::mountPointHolding(place.native()).value_or(place.native());
}

template <class Answer>
Looked<Answer> unanswered(const fs::path& subject, const HelperProcess::Reply& reply) {
    Looked<Answer> looked;
    switch (reply.status) {
        case HelperProcess::Reply::Status::cancelled: looked.cancelled = true; break;
        case HelperProcess::Reply::Status::silent:
            // Named by its volume, whichever place on it was asked about.
            looked.failure = volumeOf(subject) + ": not responding";
            looked.notResponding = true;
            break;
        default: looked.failure = subject.native() + ": could not be read (" + reply.error + ")"; break;
    }
    return looked;
}

template <class Answer>
Looked<Answer> notAskedInHelper(const fs::path& subject) {
    Looked<Answer> looked;
    looked.failure = subject.native() + ": not looked at by a helper for another volume";
    return looked;
}

template <class Answer>
Looked<Answer> garbled(const fs::path& subject) {
    Looked<Answer> looked;
    looked.failure = subject.native() + ": could not be read (the helper's answer is not one)";
    return looked;
}

template <class Answer>
Looked<Answer> answered(Answer answer) {
    Looked<Answer> looked;
    looked.answer = std::move(answer);
    return looked;
}

// One look of several: the place it is about (named in a failure), and the
// arguments of its kind after the common ones.
struct Ask {
    fs::path place;
    std::vector<std::string> rest;
};

// The volumes mounted inside the home (a share at ~/Downloads or
// ~/Library/Caches/nas) that are not read in place, by their mount points.
// Only the mount table is read.
std::vector<std::string> volumesInsideTheHome() {
    std::vector<std::string> out;
    const auto home = Locations::realPath(Locations::home().native());
    if (!home) return out;
    for (auto& point : Volumes::mountPointsWithin(*home))
        if (!inPlace(point)) out.push_back(std::move(point));
    return out;
}

template <class Answer>
Looked<Answer> knownSilent(std::string line) {
    Looked<Answer> looked;
    looked.failure = std::move(line);
    looked.notResponding = true;
    return looked;
}

// Asks a helper for each look, all side by side. An answer is read by
// `read`, which gives nothing for one that is not an answer; where this
// program starts no helper, `inPlace` reads the place itself.
//
// With a run's token, a volume the run found not responding is not asked
// again: its look answers at once with the same line. And the first time a
// run meets a volume mounted inside the home, every such volume is asked
// along with it whether it answers: the scans of a run meet them one after
// another, and each would otherwise wait its own silence.
template <class Answer, class Read, class InPlace>
std::vector<Looked<Answer>> lookAll(std::string_view kind, const std::vector<Ask>& asks, const ScanToken* token,
                                    Read&& read, InPlace&& inPlace) {
    std::vector<Looked<Answer>> out(asks.size());
    if (inHelper.load()) {
        for (size_t i = 0; i < asks.size(); ++i) out[i] = notAskedInHelper<Answer>(asks[i].place);
        return out;
    }
    const std::vector<std::string> common = commonArguments(kind);
    std::vector<HelperProcess::Request> requests;
    std::vector<size_t> askOf;  // the ask each request is for
    for (size_t i = 0; i < asks.size(); ++i) {
        HelperProcess::Request request{subjectOf(asks[i].place), common};
        if (token)
            if (auto line = token->volumeNotResponding(request.subject)) {
                out[i] = knownSilent<Answer>(std::move(*line));
                continue;
            }
        request.arguments.insert(request.arguments.end(), asks[i].rest.begin(), asks[i].rest.end());
        requests.push_back(std::move(request));
        askOf.push_back(i);
    }
    // The volumes inside the home asked along, by their mount points.
    std::vector<std::string> alongside;
    if (token && !requests.empty()) {
        const std::vector<std::string> inside = volumesInsideTheHome();
        const bool meetsOne = std::any_of(askOf.begin(), askOf.end(), [&](size_t i) {
            return std::find(inside.begin(), inside.end(), volumeOf(asks[i].place)) != inside.end();
        });
        if (meetsOne && token->claimVolumesInsideTheHome()) {
            const std::vector<std::string> capacity = commonArguments("capacity");
            for (const std::string& point : inside) {
                std::string subject = subjectOf(point);
                const bool asked = std::any_of(requests.begin(), requests.end(),
                                               [&](const HelperProcess::Request& r) { return r.subject == subject; });
                if (asked || token->volumeNotResponding(subject)) continue;
                HelperProcess::Request request{std::move(subject), capacity};
                request.arguments.push_back(point);
                requests.push_back(std::move(request));
                alongside.push_back(point);
            }
        }
    }
    if (requests.empty()) return out;
    const auto replies = HelperProcess::askAll(requests, silence(), [token] { return token && token->isCancelled(); });
    for (size_t k = 0; k < askOf.size(); ++k) {
        const size_t i = askOf[k];
        const HelperProcess::Reply& reply = replies[k];
        if (reply.status == HelperProcess::Reply::Status::unavailable) {
            out[i] = inPlace(asks[i]);
        } else if (reply.status != HelperProcess::Reply::Status::answered) {
            out[i] = unanswered<Answer>(asks[i].place, reply);
        } else {
            std::optional<Looked<Answer>> looked = read(asks[i], reply.output);
            out[i] = looked ? std::move(*looked) : garbled<Answer>(asks[i].place);
        }
        if (token && out[i].notResponding) token->rememberVolumeNotResponding(requests[k].subject, out[i].failure);
    }
    for (size_t k = 0; token && k < alongside.size(); ++k) {
        const HelperProcess::Reply& reply = replies[askOf.size() + k];
        if (reply.status == HelperProcess::Reply::Status::silent)
            token->rememberVolumeNotResponding(requests[askOf.size() + k].subject,
                                               unanswered<Volumes::Capacity>(alongside[k], reply).failure);
    }
    return out;
}

// ---- What each kind of look answers -------------------------------------------

std::optional<Looked<Scanner::VolumeTrash>> trashFrom(const Ask&, std::string_view answer) {
    Scanner::VolumeTrash read;
    HelperRecords::Reader records(answer);
    bool status = false;
    while (auto record = records.next()) {
        const std::vector<std::string_view>& f = *record;
        if (f[0] == "status" && f.size() == 3) {
            auto code = statusOf(f[1]);
            auto count = Decimal::parse<int>(f[2]);
            if (!code || !count || status) return std::nullopt;
            read.ownStatus = *code;
            read.ownCount = *count;
            status = true;
        } else if (f[0] == "entry" && f.size() == 5) {
            auto size = Decimal::parse<int64_t>(f[2]);
            const std::string_view url = f[4];
            if (!size || url.empty() || url.front() != '/') return std::nullopt;
            read.entries.push_back({fs::path(std::string(url)), f[1] == "1", measuredOf(*size, f[3])});
        } else {
            return std::nullopt;
        }
    }
    if (!records.ended() || !status) return std::nullopt;
    return answered(std::move(read));
}

std::optional<Looked<Volumes::Capacity>> capacityFrom(const Ask& ask, std::string_view answer) {
    HelperRecords::Reader records(answer);
    auto record = records.next();
    if (!record || records.next() || !records.ended()) return std::nullopt;
    const std::vector<std::string_view>& f = *record;
    if (f[0] == "none" && f.size() == 1) {
        Looked<Volumes::Capacity> none;
        none.failure = ask.place.native() + ": could not be read";
        return none;
    }
    if (f[0] != "capacity" || f.size() != 4) return std::nullopt;
    auto total = Decimal::parse<int64_t>(f[1]);
    auto available = Decimal::parse<int64_t>(f[2]);
    if (!total || !available) return std::nullopt;
    Volumes::Capacity c{*total, *available, std::nullopt};
    if (!f[3].empty()) {
        c.availableForImportantUsage = Decimal::parse<int64_t>(f[3]);
        if (!c.availableForImportantUsage) return std::nullopt;
    }
    return answered(c);
}

std::optional<Looked<std::optional<std::string>>> realFrom(const Ask&, std::string_view answer) {
    HelperRecords::Reader records(answer);
    auto record = records.next();
    if (!record || records.next() || !records.ended()) return std::nullopt;
    const std::vector<std::string_view>& f = *record;
    std::optional<std::string> real;
    if (f[0] == "real" && f.size() == 2) {
        if (f[1].empty() || f[1].front() != '/') return std::nullopt;
        real = std::string(f[1]);
    } else if (f[0] != "none" || f.size() != 1) {
        return std::nullopt;
    }
    return answered(std::move(real));
}

std::optional<Looked<Scanner::RuleLook>> ruleFrom(const Ask&, std::string_view answer) {
    Scanner::RuleLook look;
    HelperRecords::Reader records(answer);
    bool status = false;
    while (auto record = records.next()) {
        const std::vector<std::string_view>& f = *record;
        if (f[0] == "status" && f.size() == 2) {
            auto code = statusOf(f[1]);
            if (!code || status) return std::nullopt;
            look.status = *code;
            status = true;
        } else if (f[0] == "entry" && f.size() == 4) {
            auto size = Decimal::parse<int64_t>(f[1]);
            const std::string_view url = f[3];
            if (!size || url.empty() || url.front() != '/') return std::nullopt;
            look.found.push_back({fs::path(std::string(url)), measuredOf(*size, f[2]), std::nullopt});
        } else if (f[0] == "shape" && f.size() == 4) {
            // What the entry before it holds.
            if (f[1].empty() || f[2].empty() || look.found.empty() || look.found.back().shape) return std::nullopt;
            look.found.back().shape = ReviewShapes::Found{std::string(f[1]), std::string(f[2]), std::string(f[3])};
        } else if (f[0] == "mount" && f.size() == 2) {
            if (f[1].empty() || f[1].front() != '/') return std::nullopt;
            look.mountPoints.emplace_back(std::string(f[1]));
        } else if (f[0] == "unreadable" && f.size() == 2) {
            look.volumeUnreadable = std::string(f[1]);
        } else {
            return std::nullopt;
        }
    }
    if (!records.ended() || !status) return std::nullopt;
    return answered(std::move(look));
}

// ---- The helper's side -----------------------------------------------------------

// The helper's answer, written in whole records. Once it has ended, nothing
// more is written: the second thread may still be about to say "alive".
class Answer {
public:
    void record(std::initializer_list<std::string_view> fields) {
        std::string out;
        HelperRecords::append(out, fields);
        std::lock_guard guard(lock_);
        if (!ended_) write(out);
    }
    void end() {
        std::string out;
        HelperRecords::append(out, {HelperRecords::kEnd});
        std::lock_guard guard(lock_);
        if (!ended_) write(out);
        ended_ = true;
    }

private:
    static void write(const std::string& out) {
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);  // no one reads any more
            done += size_t(n);
        }
    }

    std::mutex lock_;
    bool ended_ = false;
};

// While a long look goes on, the waiting process hears "alive" as long as the
// look gets on: a request to the volume came back since the last word. A
// volume that answers some requests and holds the next one for good (its free
// space, say, but not the listing of a folder) falls silent at that request,
// and the waiting process gives up on it after the silence. Said five times
// within the silence the other side waits for.
void sayAliveWhileItGetsOn(Answer& answer, std::chrono::milliseconds silence) {
    Heartbeat::start();
    const auto every = std::max(silence / 5, std::chrono::milliseconds(1));
    std::thread([&answer, every] {
        try {
            uint64_t heard = Heartbeat::count();
            for (;;) {
                std::this_thread::sleep_for(every);
                const uint64_t now = Heartbeat::count();
                if (now == heard) continue;
                heard = now;
                answer.record({HelperRecords::kAlive});
            }
        } catch (...) {
            // It can no longer say the look gets on: the helper ends, and the
            // waiting process takes it as no answer, as when no one reads.
            ::_exit(3);
        }
    }).detach();
}

// A token nothing cancels: a helper is stopped by being killed.
const ScanToken& neverCancelled() {
    static const ScanToken token;
    return token;
}

}  // namespace

bool inPlace(const fs::path& path) {
    const auto device = Volumes::deviceHolding(path.native());
    if (!device) return true;
    if (device == Volumes::deviceHolding("/")) return true;
    if (inHelper.load() && device == helperVolume) return true;
    const fs::path home = Locations::home();
    if (device == Volumes::deviceHolding(home.native())) return true;
    const auto realHome = Locations::realPath(home.native());
    return realHome && device == Volumes::deviceHolding(*realHome);
}

std::vector<Looked<Scanner::VolumeTrash>> trashes(const std::vector<TrashPlace>& places, const ScanToken& token) {
    std::vector<Ask> asks;
    for (const TrashPlace& p : places) asks.push_back({p.volume, {p.volume.native(), p.own.native(), p.shelf.native()}});
    return lookAll<Scanner::VolumeTrash>("trash", asks, &token, trashFrom, [&](const Ask& ask) {
        FS::SeenSet seen;
        return answered(Scanner::readVolumeTrash(ask.rest[1], ask.rest[2], seen));
    });
}

Looked<Scanner::VolumeTrash> trash(const fs::path& volume, const fs::path& own, const fs::path& shelf,
                                   const ScanToken& token) {
    return std::move(trashes({{volume, own, shelf}}, token).front());
}

std::vector<Looked<Volumes::Capacity>> capacities(const std::vector<fs::path>& paths, const ScanToken* token) {
    std::vector<Ask> asks;
    for (const fs::path& path : paths) asks.push_back({path, {path.native()}});
    return lookAll<Volumes::Capacity>("capacity", asks, token, capacityFrom, [](const Ask& ask) {
        Looked<Volumes::Capacity> looked;
        looked.answer = Volumes::capacity(ask.place);
        if (!looked.answer) looked.failure = ask.place.native() + ": could not be read";
        return looked;
    });
}

Looked<Volumes::Capacity> capacity(const fs::path& path) { return std::move(capacities({path}).front()); }

Looked<std::optional<std::string>> realPath(const fs::path& path) {
    return std::move(lookAll<std::optional<std::string>>("real", {Ask{path, {path.native()}}}, nullptr, realFrom,
                                                         [](const Ask& ask) {
                                                             return answered(Locations::realPath(ask.place.native()));
                                                         })
                         .front());
}

Looked<Scanner::RuleLook> rule(const Scanner::RulePlace& place, int minAgeDays, bool lookForShapes,
                               const ScanToken& token) {
    const fs::path at = FS::patternBase(place.base, place.pattern);
    Ask ask{at, {place.base.native(), place.pattern, std::to_string(minAgeDays), lookForShapes ? "1" : "0"}};
    return std::move(lookAll<Scanner::RuleLook>("rule", {ask}, &token, ruleFrom, [&](const Ask&) {
                         FS::SeenSet seen;
                         return answered(Scanner::lookAtRule(place, minAgeDays, lookForShapes, seen, token));
                     }).front());
}

bool answers(const fs::path& path) {
    if (inPlace(path)) return true;
    const Looked<Volumes::Capacity> looked = capacity(path);
    return !looked.notResponding;
}

int helperMain(int argc, char** argv) {
    // argv: program, switch, kind, silence in milliseconds, root, the number
    // of volumes, the volumes, then the kind's own.
    if (argc < 6) return 2;
    const std::string kind = argv[2];
    const auto silence = Decimal::parse<int64_t>(std::string_view(argv[3]));
    const auto count = Decimal::parse<size_t>(std::string_view(argv[5]));
    if (!silence || *silence <= 0 || !count || *count > size_t(argc - 6)) return 2;
    inHelper.store(true);
    Locations::setRoot(argv[4]);
    std::vector<fs::path> volumes;
    for (size_t i = 0; i < *count; ++i) volumes.emplace_back(argv[6 + i]);
    Volumes::takeList(std::move(volumes));
    std::vector<std::string> rest(argv + 6 + *count, argv + argc);
    if (!rest.empty()) helperVolume = Volumes::deviceHolding(rest[0]);

    Answer answer;
    if (kind == "trash" && rest.size() == 3) {
        sayAliveWhileItGetsOn(answer, std::chrono::milliseconds(*silence));
        FS::SeenSet seen;
        const Scanner::VolumeTrash read = Scanner::readVolumeTrash(rest[1], rest[2], seen);
        answer.record({"status", std::to_string(int(read.ownStatus)), std::to_string(read.ownCount)});
        for (const auto& e : read.entries)
            answer.record({"entry", e.shared ? "1" : "0", std::to_string(e.measured.size),
                           e.measured.object ? hexOf(*e.measured.object) : "", e.url.native()});
    } else if (kind == "capacity" && rest.size() == 1) {
        if (auto c = Volumes::capacity(rest[0]))
            answer.record({"capacity", std::to_string(c->total), std::to_string(c->available),
                           c->availableForImportantUsage ? std::to_string(*c->availableForImportantUsage) : ""});
        else
            answer.record({"none"});
    } else if (kind == "real" && rest.size() == 1) {
        if (auto real = Locations::realPath(rest[0])) answer.record({"real", *real});
        else answer.record({"none"});
    } else if (kind == "rule" && rest.size() == 4) {
        const auto minAgeDays = Decimal::parse<int>(std::string_view(rest[2]));
        if (!minAgeDays || (rest[3] != "0" && rest[3] != "1")) return 2;
        // The volume read is the one holding the rule's place.
        helperVolume = Volumes::deviceHolding(FS::patternBase(rest[0], rest[1]));
        sayAliveWhileItGetsOn(answer, std::chrono::milliseconds(*silence));
        FS::SeenSet seen;
        const Scanner::RuleLook look =
            Scanner::lookAtRule({rest[0], rest[1]}, *minAgeDays, rest[3] == "1", seen, neverCancelled());
        answer.record({"status", std::to_string(int(look.status))});
        for (const auto& f : look.found) {
            answer.record({"entry", std::to_string(f.measured.size),
                           f.measured.object ? hexOf(*f.measured.object) : "", f.url.native()});
            if (f.shape) answer.record({"shape", f.shape->what, f.shape->at, f.shape->loss});
        }
        for (const auto& point : look.mountPoints) answer.record({"mount", point.native()});
        if (look.volumeUnreadable) answer.record({"unreadable", *look.volumeUnreadable});
    } else {
        return 2;
    }
    answer.end();
    // The second thread may still be asking the volume: nothing is torn down.
    ::_exit(0);
}

void setSilenceForTesting(std::optional<std::chrono::milliseconds> s) { silenceForTesting.store(s ? s->count() : -1); }

}  // namespace VolumeLook

#include "engine/volume_look/asking.h"

#include <algorithm>
#include <atomic>

#include "platform/helper_process.h"
#include "platform/locations.h"

namespace VolumeLook {
namespace {

namespace fs = std::filesystem;

std::atomic<int64_t> silenceForTesting{-1};
std::atomic<int64_t> budgetForTesting{-1};

std::chrono::milliseconds budget() {
    const int64_t ms = budgetForTesting.load();
    return ms >= 0 ? std::chrono::milliseconds(ms) : kBudget;
}

// Set in a helper: it reads its own volume and asks about no other.
std::atomic<bool> inHelper{false};
// In a helper, the volume it reads, which it reads in place.
std::optional<std::string> helperVolume;

// Looks are told apart by the volume they reach, so a run meets each stalled
// volume's deadline once, whichever place on it is asked about.
std::string subjectOf(const fs::path& path) { return Volumes::deviceHolding(path.native()).value_or(path.native()); }

// The volume a place lies on, as a user knows it: its mount point.
std::string volumeOf(const fs::path& place) {
    return Volumes::mountPointHolding(place.native()).value_or(place.native());
}

// A volume left out of the rest of the run: not responding, or too slow.
// Named by its volume, whichever place on it was asked about.
template <class Answer>
Looked<Answer> leftOut(const fs::path& subject, bool tooSlow) {
    Looked<Answer> looked;
    looked.failure = volumeOf(subject) + (tooSlow ? ": too slow, left out" : ": not responding");
    looked.tooSlow = tooSlow;
    looked.notResponding = !tooSlow;
    return looked;
}

template <class Answer>
Looked<Answer> unanswered(const fs::path& subject, const HelperProcess::Reply& reply) {
    Looked<Answer> looked;
    switch (reply.status) {
        case HelperProcess::Reply::Status::cancelled: looked.cancelled = true; break;
        case HelperProcess::Reply::Status::silent: return leftOut<Answer>(subject, false);
        case HelperProcess::Reply::Status::overBudget: return leftOut<Answer>(subject, true);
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

// A volume the run left out already, answered at once with the same line.
template <class Answer>
Looked<Answer> knownLeftOut(ScanToken::LeftOut why) {
    Looked<Answer> looked;
    looked.failure = std::move(why.line);
    looked.tooSlow = why.tooSlow;
    looked.notResponding = !why.tooSlow;
    return looked;
}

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

// The arguments a helper is started with for an ask.
std::vector<std::string> argumentsOf(const Ask& ask) {
    return LookProtocol::arguments({ask.kind, silence(), Locations::root(), ask.place.native(), ask.own});
}

// Asks a helper for each look, all side by side. An answer is read by
// `read`, which gives nothing for one that is not an answer; where this
// program starts no helper, `inPlace` reads the place itself.
//
// With a run's token, a volume the run left out (it did not answer, or its
// looks spent the run's budget on it) is not asked again: its look answers at
// once with the same line; and each look at a volume has what is left of the
// run's budget for it. The first time a run meets a volume mounted inside the
// home, every such volume is asked along with it whether it answers: the
// scans of a run meet them one after another, and each would otherwise wait
// its own silence.
template <class Answer, class Read, class InPlace>
std::vector<Looked<Answer>> lookAll(const std::vector<Ask>& asks, const ScanToken* token, Read&& read,
                                    InPlace&& inPlace) {
    std::vector<Looked<Answer>> out(asks.size());
    if (inHelper.load()) {
        for (size_t i = 0; i < asks.size(); ++i) out[i] = notAskedInHelper<Answer>(asks[i].place);
        return out;
    }
    // What is left of the run's budget for a volume.
    auto remaining = [&](const std::string& subject) { return budget() - (token ? token->timeSpentOn(subject) : std::chrono::milliseconds(0)); };
    auto leave = [&](const std::string& subject, const Looked<Answer>& looked) {
        if (token && looked.leftOut()) token->leaveVolumeOut(subject, {looked.failure, looked.tooSlow});
    };
    std::vector<HelperProcess::Request> requests;
    std::vector<size_t> askOf;  // the ask each request is for
    for (size_t i = 0; i < asks.size(); ++i) {
        HelperProcess::Request request{subjectOf(asks[i].place), argumentsOf(asks[i]), remaining(subjectOf(asks[i].place))};
        if (token)
            if (auto why = token->volumeLeftOut(request.subject)) {
                out[i] = knownLeftOut<Answer>(std::move(*why));
                continue;
            }
        if (*request.budget <= std::chrono::milliseconds(0)) {
            out[i] = leftOut<Answer>(asks[i].place, true);
            leave(request.subject, out[i]);
            continue;
        }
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
            for (const std::string& point : inside) {
                std::string subject = subjectOf(point);
                const bool asked = std::any_of(requests.begin(), requests.end(),
                                               [&](const HelperProcess::Request& r) { return r.subject == subject; });
                if (asked || token->volumeLeftOut(subject) || remaining(subject) <= std::chrono::milliseconds(0)) continue;
                const auto left = remaining(subject);
                requests.push_back({std::move(subject), argumentsOf({LookProtocol::Kind::capacity, point, {}}), left});
                alongside.push_back(point);
            }
        }
    }
    if (requests.empty()) return out;
    const auto replies = HelperProcess::askAll(requests, silence(), [token] { return token && token->isCancelled(); });
    // Each volume's wait counts once against the run's budget, however many
    // looks at it went side by side.
    if (token) {
        std::vector<std::pair<std::string, std::chrono::milliseconds>> waited;
        for (size_t k = 0; k < requests.size(); ++k) {
            auto it = std::find_if(waited.begin(), waited.end(), [&](const auto& w) { return w.first == requests[k].subject; });
            if (it == waited.end()) waited.emplace_back(requests[k].subject, replies[k].took);
            else it->second = std::max(it->second, replies[k].took);
        }
        for (const auto& [subject, time] : waited) token->spendTimeOn(subject, time);
    }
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
        leave(requests[k].subject, out[i]);
    }
    for (size_t k = 0; token && k < alongside.size(); ++k) {
        const HelperProcess::Reply& reply = replies[askOf.size() + k];
        const auto looked = unanswered<Volumes::Capacity>(alongside[k], reply);
        if (looked.leftOut()) token->leaveVolumeOut(requests[askOf.size() + k].subject, {looked.failure, looked.tooSlow});
    }
    return out;
}

}  // namespace

std::chrono::milliseconds silence() {
    const int64_t ms = silenceForTesting.load();
    return ms >= 0 ? std::chrono::milliseconds(ms) : kSilence;
}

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

std::vector<Looked<PlaceLook>> places(const std::vector<Ask>& asks, const ScanToken* token,
                                      const std::function<PlaceLook(const Ask&)>& inPlace) {
    return lookAll<PlaceLook>(
        asks, token,
        [](const Ask&, std::string_view output) -> std::optional<Looked<PlaceLook>> {
            auto look = LookProtocol::placeFrom(output);
            if (!look) return std::nullopt;
            return answered(std::move(*look));
        },
        [&](const Ask& ask) { return answered(inPlace(ask)); });
}

Looked<PlaceLook> place(const Ask& ask, const ScanToken* token, const std::function<PlaceLook()>& inPlace) {
    return std::move(places({ask}, token, [&](const Ask&) { return inPlace(); }).front());
}

std::vector<Looked<Volumes::Capacity>> capacities(const std::vector<fs::path>& paths, const ScanToken* token) {
    std::vector<Ask> asks;
    for (const fs::path& path : paths) asks.push_back({LookProtocol::Kind::capacity, path, {}});
    return lookAll<Volumes::Capacity>(
        asks, token,
        [](const Ask& ask, std::string_view output) -> std::optional<Looked<Volumes::Capacity>> {
            auto capacity = LookProtocol::capacityFrom(output);
            if (!capacity) return std::nullopt;
            if (*capacity) return answered(**capacity);
            Looked<Volumes::Capacity> none;
            none.failure = ask.place.native() + ": could not be read";
            return none;
        },
        [](const Ask& ask) {
            Looked<Volumes::Capacity> looked;
            looked.answer = Volumes::capacity(ask.place);
            if (!looked.answer) looked.failure = ask.place.native() + ": could not be read";
            return looked;
        });
}

Looked<Volumes::Capacity> capacity(const fs::path& path) { return std::move(capacities({path}).front()); }

Looked<std::optional<std::string>> realPath(const fs::path& path) {
    return std::move(lookAll<std::optional<std::string>>(
                         {Ask{LookProtocol::Kind::realPath, path, {}}}, nullptr,
                         [](const Ask&, std::string_view output) -> std::optional<Looked<std::optional<std::string>>> {
                             auto real = LookProtocol::realPathFrom(output);
                             if (!real) return std::nullopt;
                             return answered(std::move(*real));
                         },
                         [](const Ask& ask) { return answered(Locations::realPath(ask.place.native())); })
                         .front());
}

bool answers(const fs::path& path) {
    if (inPlace(path)) return true;
    const Looked<Volumes::Capacity> looked = capacity(path);
    return !looked.leftOut();
}

std::optional<std::string> unanswered(const fs::path& path, const ScanToken* token) {
    if (inPlace(path)) return std::nullopt;
    const Looked<Volumes::Capacity> looked = std::move(capacities({volumeOf(path)}, token).front());
    if (looked.answer) return std::nullopt;
    if (!looked.failure.empty()) return looked.failure;
    return volumeOf(path) + (looked.cancelled ? ": not looked at, the run was stopped" : ": not responding");
}

void actAsHelperFor(const fs::path& place) {
    helperVolume = Volumes::deviceHolding(place.native());
    inHelper.store(true);
}

void setSilenceForTesting(std::optional<std::chrono::milliseconds> s) { silenceForTesting.store(s ? s->count() : -1); }

void setBudgetForTesting(std::optional<std::chrono::milliseconds> b) { budgetForTesting.store(b ? b->count() : -1); }

}  // namespace VolumeLook

#include "engine/volume_look.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/helper_process.h"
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

// The answer travels as records of length-prefixed fields ("5:entry,"): a
// name on a volume may hold any byte, a line feed included.
void field(std::string& out, std::string_view text) {
    out += std::to_string(text.size());
    out += ':';
    out += text;
    out += ',';
}

class Fields {
public:
    explicit Fields(std::string_view text) : rest_(text) {}
    bool atEnd() const { return rest_.empty(); }
    std::optional<std::string_view> next() {
        const size_t colon = rest_.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 12) return std::nullopt;
        size_t length = 0;
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + colon, length);
        if (error != std::errc() || end != rest_.data() + colon) return std::nullopt;
        if (rest_.size() - colon - 1 < length + 1 || rest_[colon + 1 + length] != ',') return std::nullopt;
        std::string_view text = rest_.substr(colon + 1, length);
        rest_.remove_prefix(colon + 2 + length);
        return text;
    }

private:
    std::string_view rest_;
};

template <class Number>
std::optional<Number> number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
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

// What the helper needs to see the disk as this process does: the test root,
// and the volumes listed here (a walk that meets one starts again from it);
// and how often to say it is alive.
std::vector<std::string> arguments(std::string_view kind, std::initializer_list<std::string> rest) {
    std::vector<std::string> args{std::string(kind), std::to_string(silence().count()), Locations::root()};
    const auto volumes = Volumes::mounted();
    args.push_back(std::to_string(volumes.size()));
    for (const auto& v : volumes) args.push_back(v.native());
    args.insert(args.end(), rest);
    return args;
}

// Looks are told apart by the volume they reach, so a run meets each stalled
// volume's deadline once, whichever place on it is asked about.
std::string subjectOf(const fs::path& path) { return Volumes::deviceHolding(path.native()).value_or(path.native()); }

template <class Answer>
Looked<Answer> unanswered(const fs::path& subject, const HelperProcess::Reply& reply) {
    Looked<Answer> looked;
    switch (reply.status) {
        case HelperProcess::Reply::Status::cancelled: looked.cancelled = true; break;
        case HelperProcess::Reply::Status::silent:
            looked.failure = subject.native() + ": not responding";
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

std::optional<Scanner::VolumeTrash> trashFrom(std::string_view answer) {
    Scanner::VolumeTrash read;
    Fields fields(answer);
    bool status = false;
    while (auto tag = fields.next()) {
        if (*tag == "alive") continue;
        if (*tag == "end") return status && fields.atEnd() ? std::optional(std::move(read)) : std::nullopt;
        if (*tag == "status") {
            auto code = number<int>(fields.next());
            auto count = number<int>(fields.next());
            if (!code || *code < 0 || *code > int(CoverageEntry::Status::ignored) || !count) return std::nullopt;
            read.ownStatus = CoverageEntry::Status(*code);
            read.ownCount = *count;
            status = true;
        } else if (*tag == "entry") {
            auto shared = fields.next();
            auto size = number<int64_t>(fields.next());
            auto object = fields.next();
            auto url = fields.next();
            if (!shared || !size || !object || !url || url->empty() || url->front() != '/') return std::nullopt;
            read.entries.push_back({fs::path(std::string(*url)), *shared == "1", FS::Measured{*size, objectOf(*object)}});
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The helper's answer, written in whole records: a second thread says
// "alive" while the volume answers.
class Answer {
public:
    void record(std::initializer_list<std::string_view> parts) {
        std::string out;
        for (auto p : parts) field(out, p);
        std::lock_guard guard(lock_);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ::_exit(3);  // no one reads any more
            done += size_t(n);
        }
    }

private:
    std::mutex lock_;
};

// While a long measurement goes on, the volume's own answer to the smallest
// question there is (its free space) tells the waiting process that it still
// answers: a slow volume is waited for, a silent one is not. Said five times
// within the silence the other side waits for.
void sayAliveWhileItAnswers(Answer& answer, const fs::path& volume, std::chrono::milliseconds silence) {
    const auto every = std::max(silence / 5, std::chrono::milliseconds(1));
    std::thread([&answer, volume, every] {
        try {
            for (;;) {
                std::this_thread::sleep_for(every);
                struct statvfs s{};
                if (::statvfs(volume.c_str(), &s) == 0) answer.record({"alive"});
            }
        } catch (...) {
            // It can no longer say the volume answers: the helper ends, and
            // the waiting process takes it as no answer, as when no one reads.
            ::_exit(3);
        }
    }).detach();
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

Looked<Scanner::VolumeTrash> trash(const fs::path& volume, const fs::path& own, const fs::path& shelf,
                                   const ScanToken& token) {
    if (inHelper.load()) return notAskedInHelper<Scanner::VolumeTrash>(volume);
    const HelperProcess::Reply reply =
        HelperProcess::ask(subjectOf(volume), arguments("trash", {volume.native(), own.native(), shelf.native()}),
                           silence(), [&token] { return token.isCancelled(); });
    if (reply.status == HelperProcess::Reply::Status::unavailable) {
        FS::SeenSet seen;
        return {Scanner::readVolumeTrash(own, shelf, seen), "", false};
    }
    if (reply.status != HelperProcess::Reply::Status::answered) return unanswered<Scanner::VolumeTrash>(volume, reply);
    auto read = trashFrom(reply.output);
    if (!read) return garbled<Scanner::VolumeTrash>(volume);
    return {std::move(read), "", false};
}

Looked<Volumes::Capacity> capacity(const fs::path& path) {
    if (inHelper.load()) return notAskedInHelper<Volumes::Capacity>(path);
    const HelperProcess::Reply reply = HelperProcess::ask(subjectOf(path), arguments("capacity", {path.native()}), silence());
    if (reply.status == HelperProcess::Reply::Status::unavailable) {
        auto c = Volumes::capacity(path);
        return {c, c ? "" : path.native() + ": could not be read", false};
    }
    if (reply.status != HelperProcess::Reply::Status::answered) return unanswered<Volumes::Capacity>(path, reply);
    Fields fields(reply.output);
    auto tag = fields.next();
    if (tag == "none" && fields.next() == "end" && fields.atEnd()) return {std::nullopt, path.native() + ": could not be read", false};
    if (tag != "capacity") return garbled<Volumes::Capacity>(path);
    auto total = number<int64_t>(fields.next());
    auto available = number<int64_t>(fields.next());
    auto important = fields.next();
    if (!total || !available || !important || fields.next() != "end" || !fields.atEnd()) return garbled<Volumes::Capacity>(path);
    Volumes::Capacity c{*total, *available, std::nullopt};
    if (!important->empty()) {
        c.availableForImportantUsage = number<int64_t>(important);
        if (!c.availableForImportantUsage) return garbled<Volumes::Capacity>(path);
    }
    return {c, "", false};
}

Looked<std::optional<std::string>> realPath(const fs::path& path) {
    if (inHelper.load()) return notAskedInHelper<std::optional<std::string>>(path);
    const HelperProcess::Reply reply = HelperProcess::ask(subjectOf(path), arguments("real", {path.native()}), silence());
    if (reply.status == HelperProcess::Reply::Status::unavailable)
        return {std::optional<std::optional<std::string>>(Locations::realPath(path.native())), "", false};
    if (reply.status != HelperProcess::Reply::Status::answered) return unanswered<std::optional<std::string>>(path, reply);
    Fields fields(reply.output);
    auto tag = fields.next();
    std::optional<std::string> real;
    if (tag == "real") {
        auto text = fields.next();
        if (!text || text->empty() || text->front() != '/') return garbled<std::optional<std::string>>(path);
        real = std::string(*text);
    } else if (tag != "none") {
        return garbled<std::optional<std::string>>(path);
    }
    if (fields.next() != "end" || !fields.atEnd()) return garbled<std::optional<std::string>>(path);
    return {std::optional<std::optional<std::string>>(std::move(real)), "", false};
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
    const auto silence = number<int64_t>(std::string_view(argv[3]));
    const auto count = number<size_t>(std::string_view(argv[5]));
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
        sayAliveWhileItAnswers(answer, rest[0], std::chrono::milliseconds(*silence));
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
    } else {
        return 2;
    }
    answer.record({"end"});
    // The second thread may still be asking the volume: nothing is torn down.
    ::_exit(0);
}

void setSilenceForTesting(std::optional<std::chrono::milliseconds> s) { silenceForTesting.store(s ? s->count() : -1); }

}  // namespace VolumeLook

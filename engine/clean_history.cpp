#include "engine/clean_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/own_files.h"
#include "platform/atomic_file.h"
#include "platform/file_handle.h"
#include "platform/file_text.h"
#include "platform/iso8601.h"
#include "platform/locations.h"
#include "platform/unicode.h"
#include "platform/json_text.h"

namespace CleanHistory {
namespace {

// A record is a few hundred bytes; a line past this is none, and is passed
// over without being held.
constexpr size_t kMaxLineBytes = 1024 * 1024;
// How much is read from the file at once, going back from its end.
constexpr size_t kBlockBytes = 64 * 1024;

std::optional<int64_t> integer(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(u);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    return std::nullopt;
}

// Writes the whole buffer with one write, retried only when interrupted
// before anything was written.
void writeOnce(int fd, const std::string& bytes) {
    for (;;) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

// Whether the open file is non-empty and its last byte is not a line feed.
bool lacksFinalLineFeed(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) return false;
    char last = 0;
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// Why the file that is there could not be read.
std::string unreadableReason(int error) {
    switch (error) {
        case EINVAL: return "it is not a regular file";
        case ELOOP: return "a symbolic link stands in its place";
        default: return std::strerror(error);
    }
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The record a line holds. A NUL byte is no part of one (the JSON reader
// would take it for the end of the text and read what stands before it). A
// record is an object, so a line that does not start as one is passed over
// without being parsed: a file full of such lines is read quickly. A
// byte-order mark before it is read, as the JSON reader reads it.
std::optional<CleanupRecord> recordIn(std::string_view line) {
    std::string_view opening = line;
    if (opening.starts_with("\xEF\xBB\xBF")) opening.remove_prefix(3);  // a byte-order mark, as an editor may write
    const size_t start = opening.find_first_not_of(" \t");
    if (start == std::string_view::npos || opening[start] != '{') return std::nullopt;
    if (line.find('\0') != std::string_view::npos || !Unicode::isValidUtf8(line)) return std::nullopt;
    return decode(line);
}

// Where the bytes hold a line feed or a carriage return, in order (found with
// memchr, which passes over a long run without either quickly).
std::vector<size_t> lineEnds(const char* bytes, size_t size) {
    std::vector<size_t> feeds, returns, out;
    for (auto [c, into] : {std::pair{'\n', &feeds}, std::pair{'\r', &returns}}) {
        for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, c, size_t(bytes + size - at))));
             ++at)
            into->push_back(size_t(at - bytes));
    }
    out.resize(feeds.size() + returns.size());
    std::merge(feeds.begin(), feeds.end(), returns.begin(), returns.end(), out.begin());
    return out;
}

// Reads whole blocks at an offset; false on an error (errno set) or a file
// that became shorter meanwhile.
bool readAt(int fd, char* into, size_t bytes, uint64_t offset) {
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, into, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        into += n;
        bytes -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

}  // namespace

std::filesystem::path logURL() { return Locations::supportFolder() / "history.jsonl"; }

std::optional<nlohmann::ordered_json> toJson(const CleanupRecord& record) {
    auto timestamp = Iso8601::format(record.timestamp);
    if (!timestamp) return std::nullopt;
    nlohmann::ordered_json object;
    object["timestamp"] = *timestamp;
    object["source"] = record.source;
    object["modules"] = record.modules;
    object["dry_run"] = record.dryRun;
    object["reclaimed_bytes"] = record.reclaimedBytes;
    object["removed_count"] = record.removedCount;
    object["failure_count"] = record.failureCount;
    object["permission_denied_count"] = record.permissionDeniedCount;
    if (record.stopped) object["stopped"] = true;
    return object;
}

std::optional<CleanupRecord> fromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto field = [&](const char* key) -> const nlohmann::json* {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    };
    CleanupRecord record;

    const auto* timestamp = field("timestamp");
    if (!timestamp || !timestamp->is_string()) return std::nullopt;
    auto when = Iso8601::parse(timestamp->get_ref<const std::string&>());
    if (!when) return std::nullopt;
    record.timestamp = *when;

    const auto* source = field("source");
    if (!source || !source->is_string()) return std::nullopt;
    record.source = source->get<std::string>();

    const auto* modules = field("modules");
    if (!modules || !modules->is_array()) return std::nullopt;
    for (const auto& m : *modules) {
        if (!m.is_string()) return std::nullopt;
        record.modules.push_back(m.get<std::string>());
    }

    const auto* dryRun = field("dry_run");
    if (!dryRun || !dryRun->is_boolean()) return std::nullopt;
    record.dryRun = dryRun->get<bool>();

    struct Count {
        const char* key;
        int64_t* target;
    } counts[] = {
        {"reclaimed_bytes", &record.reclaimedBytes},
        {"removed_count", &record.removedCount},
        {"failure_count", &record.failureCount},
        {"permission_denied_count", &record.permissionDeniedCount},
    };
    for (const auto& c : counts) {
        const auto* value = field(c.key);
        if (!value) return std::nullopt;
        auto n = integer(*value);
        if (!n) return std::nullopt;
        *c.target = *n;
    }
    if (const auto* stopped = field("stopped"); stopped && stopped->is_boolean()) record.stopped = stopped->get<bool>();
    return record;
}

std::optional<std::string> encode(const CleanupRecord& record) {
    auto object = toJson(record);
    if (!object) return std::nullopt;
    // Strings that are not UTF-8 are written with replacement characters
    // rather than making the whole record unwritable.
    return object->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<CleanupRecord> decode(std::string_view line) {
    auto object = JsonText::read(line).value;
    if (!object) return std::nullopt;
    return fromJson(*object);
}

void append(const CleanupRecord& record) {
    // A folder on a volume that does not answer would hold the cleanup for good.
    if (OwnFiles::supportFolderUnanswered()) return;
    if (!AtomicFile::makeFolders(Locations::supportFolder())) return;
    auto line = encode(record);
    if (!line) return;
    line->push_back('\n');
    // The program's own file: never written through a link put in its place,
    // and never anything but a regular file (a FIFO would block the cleanup).
    FileHandle handle(::open(logURL().c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st{};
    if (!handle.valid() || ::fstat(handle.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = handle.get();
    // A line left without its line feed (edited by hand, or cut short by a
    // full disk) must not swallow this record: start a new line first, in the
    // same write. Should another writer end the file meanwhile, the result is
    // an empty line, which readers skip.
    if (lacksFinalLineFeed(fd)) line->insert(line->begin(), '\n');
    writeOnce(fd, *line);
}

Reading read(int limit) {
    Reading out;
    if (limit <= 0) return out;
    if (auto why = OwnFiles::supportFolderUnanswered()) {
        out.error = std::move(*why);
        return out;
    }
    int error = 0;
    FileHandle file = FileText::openRegular(logURL(), FileText::Owner::own, &error);
    if (!file.valid()) {
        if (error != ENOENT) out.error = unreadableReason(error);
        return out;
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        out.error = unreadableReason(errno);
        return out;
    }

    // A line is taken once its start is found; false once enough records are.
    auto take = [&](std::string_view line) {
        if (isBlank(line)) return true;
        if (auto record = recordIn(line)) {
            out.records.push_back(std::move(*record));
            return int(out.records.size()) < limit;
        }
        ++out.unreadableLines;
        return true;
    };

    uint64_t position = uint64_t(st.st_size);
    const uint64_t first = position > kMaxReadBytes ? position - kMaxReadBytes : 0;
    std::vector<char> block(kBlockBytes);
    std::string later;      // the line's bytes already read, those after the block
    bool overlong = false;  // the line is past kMaxLineBytes: its bytes are no longer kept
    while (position > first) {
        const size_t n = size_t(std::min<uint64_t>(kBlockBytes, position - first));
        position -= n;
        if (!readAt(file.get(), block.data(), n, position)) {
            out.error = unreadableReason(errno);
            return out;
        }
        size_t end = n;  // where the line being read ends in the block
        const std::vector<size_t> ends = lineEnds(block.data(), n);
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
            const size_t i = *it;
            if (overlong) {
                ++out.unreadableLines;
                overlong = false;
            } else {
                std::string line(block.data() + i + 1, end - i - 1);
                line += later;
                if (!take(line)) return out;
            }
            later.clear();
            end = i;
        }
        if (!overlong) {
            later.insert(0, block.data(), end);
            if (later.size() > kMaxLineBytes) {
                overlong = true;
                std::string().swap(later);
            }
        }
    }
    if (position == 0) {
        // The file's first line.
        if (overlong) ++out.unreadableLines;
        else if (!later.empty()) take(later);
    } else {
        // Read up to the cap: a line cut there is not judged, unless it is
        // already longer than any record.
        if (overlong) ++out.unreadableLines;
        out.olderPartUnread = true;
    }
    return out;
}

std::vector<CleanupRecord> recent(int limit) { return read(limit).records; }

}  // namespace CleanHistory

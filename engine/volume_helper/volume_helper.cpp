#include "engine/volume_helper/volume_helper.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/fs.h"
#include "engine/scanners/scanner.h"
#include "engine/scanners/scanner_extras.h"
#include "engine/scanners/scanner_trash.h"
#include "engine/volume_look/asking.h"
#include "engine/volume_look/protocol.h"
#include "platform/decimal.h"
#include "platform/heartbeat.h"
#include "platform/helper_records.h"
#include "platform/locations.h"

namespace VolumeHelper {
namespace {

namespace fs = std::filesystem;
using LookProtocol::Kind;

// The answer on standard output, written in whole records. Once it has
// ended, nothing more is written: the second thread may still be about to
// say "alive".
class Answer {
public:
    void write(const std::string& records) {
        std::lock_guard guard(lock_);
        if (!ended_) writeOut(records);
    }
    void end() {
        std::string out;
        HelperRecords::append(out, {HelperRecords::kEnd});
        std::lock_guard guard(lock_);
        if (!ended_) writeOut(out);
        ended_ = true;
    }

private:
    static void writeOut(const std::string& out) {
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
            std::string alive;
            HelperRecords::append(alive, {HelperRecords::kAlive});
            uint64_t heard = Heartbeat::count();
            for (;;) {
                std::this_thread::sleep_for(every);
                const uint64_t now = Heartbeat::count();
                if (now == heard) continue;
                heard = now;
                answer.write(alive);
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

// What the request asks for, read as the program reads it in place.
std::optional<std::string> read(const LookProtocol::Request& request) {
    const fs::path place = request.place;
    const std::vector<std::string>& own = request.own;
    FS::SeenSet seen;
    switch (request.kind) {
        case Kind::capacity: return LookProtocol::capacityAnswer(Volumes::capacity(place));
        case Kind::realPath: return LookProtocol::realPathAnswer(Locations::realPath(place.native()));
        case Kind::rule: {
            const auto minAgeDays = Decimal::parse<int>(own[2]);
            if (!minAgeDays || (own[3] != "0" && own[3] != "1")) return std::nullopt;
            return LookProtocol::placeAnswer(
                Scanner::lookAtRule({own[0], own[1]}, *minAgeDays, own[3] == "1", seen, neverCancelled()));
        }
        case Kind::volumeTrash: return LookProtocol::placeAnswer(Scanner::readVolumeTrash(own[0], own[1], seen));
        case Kind::userTrash: return LookProtocol::placeAnswer(Scanner::readUserTrash(place, seen, neverCancelled()));
        case Kind::trashFolder: return LookProtocol::placeAnswer(Scanner::readTrashFolder(place));
        case Kind::mail: return LookProtocol::placeAnswer(Scanner::readMail(place));
        case Kind::cloudStorage: return LookProtocol::placeAnswer(Scanner::readCloudStorage(place, nullptr));
        case Kind::browser: return LookProtocol::placeAnswer(Scanner::readBrowser(place));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // argv: program, switch, then the request.
    std::vector<std::string_view> arguments(argv + std::min(argc, 2), argv + argc);
    const auto request = LookProtocol::request(arguments);
    if (!request) return 2;
    Locations::setRoot(request->root);
    VolumeLook::actAsHelperFor(request->place);

    Answer answer;
    sayAliveWhileItGetsOn(answer, request->silence);
    const std::optional<std::string> found = read(*request);
    if (!found) ::_exit(2);
    answer.write(*found);
    answer.end();
    // The second thread may still be about to say the look gets on: nothing
    // is torn down.
    ::_exit(0);
}

}  // namespace VolumeHelper

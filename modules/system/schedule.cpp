/*
 * Builds, writes, loads and reads back the per-user daily launchd job. install() serialises
 * makePlist() and writes it atomically, then unloads any loaded copy and bootstraps the file into
 * the user's gui domain. uninstall() undoes both steps as a best effort. read() gathers whether
 * the file is present, its hour, its module list and whether it runs this executable. plistURL()
 * and logFolder() come from OwnFiles, so the writer and every reader use the same paths.
 */
#include "modules/system/schedule.h"

#include "engine/removal/admin.h"
#include "engine/command_line.h"
#include "engine/own_files.h"
#include "platform/atomic_file.h"
#include "platform/decimal.h"
#include "platform/locations.h"
#include "platform/resources.h"
#include "platform/user.h"

namespace Schedule {
namespace {

// The launchctl target for the loaded job in the user's session, for example uid 501 gives
// "gui/501/" followed by the label.
std::string serviceTarget() { return "gui/" + Decimal::text(User::uid()) + "/" + label; }

}  // namespace

std::string InstallError::headline(Kind kind) {
    return kind == Kind::writeFailed ? "Could not write the job" : "Wrote the job but could not load it";
}

InstallError::InstallError(Kind kind, const std::string& detail)
    : std::runtime_error(headline(kind) + ": " + detail), kind_(kind), detail_(detail) {}

std::filesystem::path plistURL() {
    return OwnFiles::dailyJobFile();
}

std::filesystem::path logFolder() { return OwnFiles::logFolder(); }

std::string executablePath() {
    // When neither the system nor the process arguments give a path, the result is an empty
    // string.
    if (auto exe = Resources::executablePath()) return exe->string();
    const auto& args = CommandLine::arguments();
    return args.empty() ? std::string() : args.front();
}

std::vector<std::string> jobArguments(const std::vector<ModuleID>& modules, const std::string& executable) {
    std::string names;
    // The names are joined with commas and no trailing comma, so two modules give "a,b"; an empty
    // list leaves an empty value after --modules.
    for (size_t i = 0; i < modules.size(); ++i) {
        if (i) names += ",";
        names += Modules::rawValue(modules[i]);
    }
    return {executable, "clean", "--apply", "--json", "--modules", names};
}

Plist::Value makePlist(long long hour, const std::vector<ModuleID>& modules, const std::string& executable) {
    // The hour is clamped into 0 to 23: -5 becomes 0, 30 becomes 23 and 9 stays 9.
    long long clamped = hour < 0 ? 0 : (hour > 23 ? 23 : hour);
    using V = Plist::Value;
    std::vector<V> arguments;
    for (const std::string& argument : jobArguments(modules, executable)) arguments.push_back(V::makeString(argument));
    return V::makeDict({
        {"Label", V::makeString(label)},
        {"ProgramArguments", V::makeArray(std::move(arguments))},
        {"StartCalendarInterval", V::makeDict({{"Hour", V::makeInteger(clamped)}, {"Minute", V::makeInteger(0)}})},
        {"StandardOutPath", V::makeString((logFolder() / "daily.log").string())},
        {"StandardErrorPath", V::makeString((logFolder() / "daily.error.log").string())},
        {"RunAtLoad", V::makeBool(false)},
    });
}

void install(long long hour, const std::vector<ModuleID>& modules) {
    std::string xml = Plist::toXml(makePlist(hour, modules, executablePath()));
    // An empty serialisation counts as a write failure, so no empty file is ever written.
    if (xml.empty()) throw InstallError(InstallError::Kind::writeFailed, "could not serialise the job");
    std::string error;
    // Both folders are made before the file is written; the chain stops at the first failure and
    // throws that step's error message.
    if (!AtomicFile::makeFolders(logFolder(), &error) || !AtomicFile::makeFolders(plistURL().parent_path(), &error) ||
        !AtomicFile::write(plistURL(), xml, &error))
        throw InstallError(InstallError::Kind::writeFailed, error);

    // Unload the running definition first, so installing again reloads it.
    const std::string launchctl = Admin::tool("/bin/launchctl");
    // The bootout's errors are discarded and the ";" lets the bootstrap run whether or not a job
    // was loaded, so the line's exit status is the bootstrap's.
    std::string line = launchctl + " bootout " + Admin::quote(serviceTarget()) + " 2>/dev/null; " + launchctl +
                       " bootstrap " + Admin::quote("gui/" + Decimal::text(User::uid())) + " " +
                       Admin::quote(plistURL().string());
    Admin::Result r = Admin::run(line, true);
    if (!r.ok) throw InstallError(InstallError::Kind::loadFailed, r.output);
}

void uninstall() {
    // The bootout result is ignored, and remove() with an error code never throws, so a job that
    // was never installed passes silently.
    Admin::run(Admin::tool("/bin/launchctl") + " bootout " + Admin::quote(serviceTarget()), true);
    std::error_code ec;
    std::filesystem::remove(plistURL(), ec);
}

std::optional<long long> installedHour() {
    auto job = Plist::readFile(plistURL(), FileText::kDefaultMaxBytes, FileText::Owner::own);
    if (!job || !job->isDict()) return std::nullopt;
    const Plist::Value* interval = job->get("StartCalendarInterval");
    if (!interval || !interval->isDict()) return std::nullopt;
    // Any value in the interval that is not an integer, such as a Minute stored as a string,
    // rejects the whole hour.
    for (const auto& [key, value] : interval->dict)
        if (value.type != Plist::Value::Type::integer) return std::nullopt;
    auto hour = interval->integer_("Hour");
    if (!hour) return std::nullopt;
    // The hour is returned as stored; it is not clamped again here.
    return *hour;
}

std::vector<std::string> modules(const Plist::Value& job) {
    const Plist::Value* args = job.get("ProgramArguments");
    if (!args || !args->isArray()) return {};
    // A single non-string argument makes the whole module list empty.
    for (const auto& a : args->array)
        if (!a.isString()) return {};
    for (size_t i = 0; i < args->array.size(); ++i) {
        if (args->array[i].text != "--modules") continue;
        // A "--modules" flag at the very end has no list after it, so there are no names.
        if (i + 1 >= args->array.size()) return {};
        std::vector<std::string> out;
        const std::string& list = args->array[i + 1].text;
        size_t start = 0;
        // The "<=" lets the piece after the last comma be read, and empty pieces are dropped:
        // "a,,b," gives "a" and "b", and an empty list gives none.
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (comma > start) out.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
        return out;
    }
    return {};
}

bool isInstalled() {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(plistURL(), ec));
}

InstalledJob read() {
    InstalledJob job;
    job.present = isInstalled();
    job.hour = installedHour();
    if (auto plist = Plist::readFile(plistURL(), FileText::kDefaultMaxBytes, FileText::Owner::own);
        plist && plist->isDict()) {
        job.moduleNames = modules(*plist);
        const Plist::Value* args = plist->get("ProgramArguments");
        // The first argument is compared literally with executablePath(), so a job written for
        // another path to the same program does not count as this program.
        job.runsThisProgram = args && args->isArray() && !args->array.empty() && args->array.front().isString() &&
                              args->array.front().text == executablePath();
    }
    return job;
}

}  // namespace Schedule

/*
 * Turns the process's arguments into a command-line run: invoke parses the options, then refuses
 * bad input in a fixed order (help, unknown flags, missing values, stray words, module names, the
 * home) before anything is scanned, and only then calls the verb from a table keyed by the
 * lowercased command word. A thrown exception from the verb becomes an error result rather than
 * ending the process. runIfRequested writes what invoke produced: the usage text for help, the
 * error line, then the result in human or JSON form. When invoke gives nothing, runIfRequested
 * returns false.
 */
#include "cli/cli.h"

#include <functional>
#include <map>

#include "cli/cli_commands.h"
#include "engine/home_check.h"
#include "platform/exception_text.h"
#include "platform/locations.h"
#include "platform/unicode.h"

namespace CLI {

// Shown for help, and used as the human output of the unknown-flag and missing-value refusals.
const std::string_view usageText =
    "Vessiltane \xE2\x80\x94 macOS cleaner\n"
    "\n"
    "USAGE\n"
    "  Vessiltane <command> [options]\n"
    "  Vessiltane                          launch the app\n"
    "\n"
    "COMMANDS\n"
    "  scan        Find cleanable items and report them\n"
    "  clean       Remove items. PREVIEWS BY DEFAULT \xE2\x80\x94 needs --apply to delete\n"
    "  status      Free space, Full Disk Access, last run\n"
    "  modules     List modules and whether they delete anything\n"
    "  updates     Check installed apps for newer versions\n"
    "  malware     Heuristic adware scan (never removes anything)\n"
    "  history     Past cleanup runs\n"
    "  schedule    Print or install a daily LaunchAgent\n"
    "  ignore      List, add or remove never-touch paths\n"
    "  diagnose    How the scanner classified real paths\n"
    "  help        This text\n"
    "\n"
    "OPTIONS\n"
    "  --json              Machine-readable output on stdout\n"
    "  --modules a,b,c     Restrict to modules (default: systemJunk,trashBins,\n"
    "                      mailAttachments,privacy)\n"
    "  --apply             Actually delete. Without it, `clean` only reports\n"
    "  --include-review    Also act on items flagged Review. Off by default\n"
    "  --allow-admin       Allow the privileged batch (opens an auth prompt;\n"
    "                      needs a logged-in GUI session)\n"
    "  --deep              Include slow checks (app language files)\n"
    "  --hour N            Hour for `schedule` (default 3)\n"
    "  --install           `schedule`: write and load the LaunchAgent\n"
    "  --quiet, -q         Suppress human output\n"
    "\n"
    "LAUNCHING THE APP\n"
    "  --module <name>     Open the app directly on a module\n"
    "                      (e.g. --module systemJunk)\n"
    "\n"
    "SAFETY\n"
    "  Items flagged Protected are never eligible. `clean` without --apply makes\n"
    "  no changes at all. Admin-requiring items are skipped unless --allow-admin\n"
    "  is passed, so an unattended run cannot block on a password prompt.\n"
    "\n"
    "EXIT CODES\n"
    "  0 success \xC2\xB7 1 error \xC2\xB7 2 usage \xC2\xB7 3 partial";

namespace {

// Every word that makes the arguments a command-line run; "help" is here but not in verbs(), so
// invoke must return for it before the table lookup.
constexpr std::array<std::string_view, 11> kCommandWords = {
    "scan", "clean", "status", "modules", "updates", "malware", "history", "schedule", "diagnose", "help", "ignore",
};

using Verb = CLIResult (*)(const CLIOptions&);

const std::map<std::string_view, Verb>& verbs() {
    // Built once, on the first call, and shared by every later call.
    static const std::map<std::string_view, Verb> table = {
        {"scan", &CLICommands::scan},         {"clean", &CLICommands::clean},
        {"status", &CLICommands::status},     {"modules", &CLICommands::modules},
        {"history", &CLICommands::history},   {"ignore", &CLICommands::ignore},
        {"malware", &CLICommands::malware},   {"diagnose", &CLICommands::diagnose},
        {"updates", &CLICommands::updates},   {"schedule", &CLICommands::schedule},
    };
    return table;
}

// The separator goes only between parts: {"a", "b"} with ", " gives "a, b", and an empty list
// gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Compares exactly, so the caller must lowercase the word first, as invoke does.
bool isKnown(std::string_view word) {
    for (auto w : kCommandWords)
        if (w == word) return true;
    return false;
}

// Returns nullopt for a --module launch, for no command word, and for a word that is not a
// command. Otherwise it returns an Invocation that holds either a refusal with a usage or error
// exit code, or the verb's own result.
std::optional<Invocation> invoke(const std::vector<std::string>& arguments) {
    std::vector<std::string> rest;
    // The first argument is the program's own path; with one argument or none, rest stays empty.
    if (arguments.size() > 1) rest.assign(arguments.begin() + 1, arguments.end());
    Invocation inv;
    inv.options = CLIOptions::parse(rest);
    const CLIOptions& o = inv.options;
    // Checked before the command word, so a --module launch never runs a verb even when a command
    // word is also given.
    if (o.guiModule) return std::nullopt;
    if (!o.command) return std::nullopt;
    // Lowercased so "SCAN" and "Scan" reach the same verb.
    std::string word = Unicode::lower(*o.command);
    if (!isKnown(word)) return std::nullopt;

    // Help outranks every later check: "clean --bogus --help" prints the usage text and exits
    // without an error.
    if (o.helpRequested || word == "help") {
        inv.help = true;
        return inv;
    }
    if (!o.unknownFlags.empty()) {
        inv.errorLine = "unrecognised option(s): " + join(o.unknownFlags, ", ");
        inv.result = {ExitCode::usage, std::string(usageText), nlohmann::json{{"error", "unknown_option"}}};
        return inv;
    }
    if (!o.missingValues.empty()) {
        inv.errorLine = "missing value after: " + join(o.missingValues, ", ");
        inv.result = {ExitCode::usage, std::string(usageText),
                      nlohmann::json{{"error", "missing_value"}, {"flags", o.missingValues}}};
        return inv;
    }
    // Only `ignore` takes words after the command word. Any other verb given one
    // stops here, before anything is scanned or removed: a path typed after
    // `clean --apply` must not be dropped and everything else cleaned instead.
    if (word != "ignore" && !o.positional.empty()) {
        inv.errorLine = CLIOutput::unexpectedWordsLine(word, o.positional);
        inv.result.exitCode = ExitCode::usage;
        inv.result.json = nlohmann::json{{"error", "unexpected_argument"}, {"arguments", o.positional}};
        return inv;
    }
    std::vector<std::string> all;
    for (auto m : Modules::allCases()) all.emplace_back(Modules::rawValue(m));
    // An empty list (an unset shell variable, a stray comma) would otherwise
    // fall back on every default module and clean them all.
    if (o.noModuleNamed) {
        inv.errorLine = "--modules names no module; valid modules: " + join(all, ", ");
        inv.result.exitCode = ExitCode::usage;
        inv.result.json = nlohmann::json{{"error", "no_module_named"}};
        return inv;
    }
    // Unlike the other refusals, this one puts its message in the human output and sets no error
    // line.
    if (!o.invalidModuleNames.empty()) {
        inv.result.exitCode = ExitCode::usage;
        inv.result.human = "unknown module(s): " + join(o.invalidModuleNames, ", ") + "\n\nValid modules: " +
                           join(all, ", ");
        inv.result.json = nlohmann::json{{"error", "unknown_module"}, {"invalid_modules", o.invalidModuleNames}};
        return inv;
    }
    // A home that is no home (relative, the whole disk, a system folder) is
    // refused once, up front, before anything is scanned.
    if (auto refusal = HomeCheck::refusal()) {
        inv.errorLine = refusal->line;
        inv.result.exitCode = refusal->usage ? ExitCode::usage : ExitCode::error;
        inv.result.json = nlohmann::json{
            {"error", "invalid_home"}, {"home", Locations::homeAsGiven()}, {"reason", refusal->reason}};
        return inv;
    }
    try {
        // at() throws for a word missing from the table; the catch below turns that, like any verb
        // failure, into an error result.
        inv.result = verbs().at(word)(o);
    } catch (...) {
        // Whatever the verb had not done yet is not done; the process still
        // ends with a line that says why, not by the runtime's abort.
        const std::string why = ExceptionText::of(std::current_exception());
        inv.result = {ExitCode::error, "The " + word + " command failed: " + why,
                      nlohmann::json{{"error", "failed"}, {"reason", why}}};
    }
    return inv;
}

// Returns false only when invoke found no command-line run, leaving the caller to start the app.
bool runIfRequested(const std::vector<std::string>& arguments) {
    auto inv = invoke(arguments);
    if (!inv) return false;
    if (inv->help) CLIOutput::emit(CLIResult{ExitCode::success, std::string(usageText), std::nullopt}, false, false);
    // Written before the result, so the reason comes ahead of any output that follows it.
    if (inv->errorLine) CLIOutput::writeError(*inv->errorLine);
    CLIOutput::emit(inv->result, inv->options.json, inv->options.quiet);
}

}  // namespace CLI

/*
 * Turns the argument list into a CLIOptions in one left-to-right pass, with flags allowed
 * anywhere: the first argument not starting with a dash becomes the command, and later ones become
 * positionals. Flags that take a value consume the next argument. --modules goes through
 * parseModules, which splits on commas, trims spaces and tabs, and sorts the names into known
 * modules and invalid ones. --hour goes through readInteger, a strict signed decimal reader.
 * Nothing here fails: problems are recorded in unknownFlags, missingValues and invalidModuleNames
 * for the caller to report.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <cstdint>

namespace {

// The strict decimal reading of --hour: optional sign, digits, nothing else.
std::optional<int64_t> readInteger(const std::string& text) {
    // Empty text is not a number.
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    // A lone sign such as "+" or "-" has no digits and is rejected.
    if (begin == end) return std::nullopt;
    // Only ASCII digits may follow the sign, so "12a", " 5" and "--3" all fail here.
    for (const char* p = begin; p != end; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    // Read the digits as unsigned so that the most negative value still fits.
    uint64_t magnitude = 0;
    auto r = std::from_chars(begin, end, magnitude);
    // from_chars fails when the digits do not fit in uint64_t, for example twenty nines.
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    constexpr uint64_t limit = uint64_t(INT64_MAX);
    if (negative) {
        // limit + 1 is 2^63, the magnitude of INT64_MIN. Negating int64_t(2^63) would overflow, so
        // that one value is returned directly: "-9223372036854775808" gives INT64_MIN, and
        // "-9223372036854775809" gives nullopt.
        if (magnitude > limit + 1) return std::nullopt;
        return magnitude == limit + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return int64_t(magnitude);
}

bool isTrimmable(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CLIOptions::ModuleList CLIOptions::parseModules(std::string_view list) {
    ModuleList out;
    size_t i = 0;
    // The test uses <= so that the piece after the last comma is still read. For "a," the pieces
    // are "a" and then an empty piece at i == size. Setting i = size + 1 then ends the loop. An
    // empty list yields one empty piece and nothing else.
    while (i <= list.size()) {
        size_t j = list.find(',', i);
        if (j == std::string_view::npos) j = list.size();
        std::string_view piece = list.substr(i, j - i);
        i = j + 1;
        while (!piece.empty() && isTrimmable(piece.front())) piece.remove_prefix(1);
        while (!piece.empty() && isTrimmable(piece.back())) piece.remove_suffix(1);
        // Empty or blank pieces, from doubled or trailing commas, are skipped rather than reported
        // as invalid.
        if (piece.empty()) continue;
        // A name given twice is kept twice here; moduleSet in the scan and clean verbs removes the
        // duplicates.
        if (auto m = Modules::fromCliArgument(piece)) out.modules.push_back(*m);
        else out.invalid.emplace_back(piece);
    }
    return out;
}

CLIOptions CLIOptions::parse(const std::vector<std::string>& args) {
    CLIOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        // Later flags win: "--apply --dry-run" leaves apply false.
        if (a == "--json") o.json = true;
        else if (a == "--quiet" || a == "-q") o.quiet = true;
        else if (a == "--apply" || a == "--yes" || a == "-y") o.apply = true;
        else if (a == "--dry-run") o.apply = false;
        else if (a == "--include-review") o.includeReview = true;
        else if (a == "--allow-admin") o.allowAdmin = true;
        else if (a == "--deep") o.deep = true;
        else if (a == "--install") o.install = true;
        else if (a == "--module") {
            // The next argument becomes the value whatever it is, even if it looks like a flag.
            if (hasNext) o.guiModule = args[++i];
            else o.missingValues.push_back(a);
        } else if (a == "--help" || a == "-h") {
            o.helpRequested = true;
        } else if (a == "--modules") {
            if (hasNext) {
                // A second --modules replaces the first one's lists rather than adding to them.
                auto parsed = parseModules(args[++i]);
                o.modules = std::move(parsed.modules);
                o.invalidModuleNames = std::move(parsed.invalid);
                // Set only when the value held nothing but commas and blanks. "--modules foo"
                // fills invalidModuleNames instead.
                o.noModuleNamed = o.modules.empty() && o.invalidModuleNames.empty();
            } else {
                o.missingValues.push_back(a);
            }
        } else if (a == "--hour") {
            if (hasNext) {
                // A value that is not an integer is not consumed. hour keeps its default of 3, and
                // the next pass of the loop reads that argument as the command, a positional or an
                // unknown flag.
                if (auto h = readInteger(args[i + 1])) {
                    // The hour is clamped into 0..23: "-5" becomes 0 and "99" becomes 23.
                    o.hour = *h < 0 ? 0 : (*h > 23 ? 23 : *h);
                    ++i;
                }
            } else {
                o.missingValues.push_back(a);
            }
        } else if (a.rfind("-", 0) == 0) {
            // A flag that means nothing here, with one dash or two, is reported:
            // dropping it would run the command as though it had not been typed.
            o.unknownFlags.push_back(a);
        } else if (!o.command) {
            // Only the first plain word is the command.
            o.command = a;
        } else {
            o.positional.push_back(a);
        }
    }
    return o;
}

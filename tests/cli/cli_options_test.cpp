/*
 * Checks how CLIOptions::parse turns an argument list into options: the defaults, flags placed
 * before or after the command, extra words kept as positional, and unknown flags kept instead of
 * dropped. For --yes/--dry-run the later one decides. The --hour value is clamped into 0–23 when
 * it is an integer and is otherwise left to be read as an ordinary word. --modules lists are
 * parsed leniently, and a list that names nothing is told apart from no list at all.
 */
#include <gtest/gtest.h>

#include "cli/cli_options.h"

namespace {
// Takes the vector by value so each test can pass a braced list straight in.
CLIOptions parse(std::vector<std::string> args) { return CLIOptions::parse(args); }
}  // namespace

TEST(CLIOptionsParse, DefaultsAndFlagsAnywhere) {
    CLIOptions none = parse({});
    EXPECT_FALSE(none.command);
    // With no --hour the hour is 3.
    EXPECT_EQ(none.hour, 3);
    EXPECT_FALSE(none.json || none.quiet || none.apply || none.includeReview || none.allowAdmin || none.deep ||
                 none.install || none.helpRequested);

    CLIOptions a = parse({"--json", "scan"});
    CLIOptions b = parse({"scan", "--json"});
    EXPECT_EQ(a.command, "scan");
    EXPECT_EQ(b.command, "scan");
    EXPECT_TRUE(a.json && b.json);

    CLIOptions words = parse({"clean", "extra", "words"});
    EXPECT_EQ(words.command, "clean");
    EXPECT_EQ(words.positional, (std::vector<std::string>{"extra", "words"}));

    // A flag that means nothing is reported, never dropped.
    CLIOptions dashes = parse({"-v", "-", "--", "--verbose", "-q", "-h"});
    // -q and -h are known; the other four are kept in the order given. "--" is not treated as an
    // end of options.
    EXPECT_EQ(dashes.unknownFlags, (std::vector<std::string>{"-v", "-", "--", "--verbose"}));
    EXPECT_TRUE(dashes.quiet);
    EXPECT_TRUE(dashes.helpRequested);
    // Only flags were given, so no command is set.
    EXPECT_FALSE(dashes.command);
}

TEST(CLIOptionsParse, ApplyAndDryRunInOrder) {
    // The later of --yes/-y/--apply and --dry-run decides.
    EXPECT_FALSE(parse({"--yes", "--dry-run"}).apply);
    EXPECT_TRUE(parse({"--dry-run", "-y"}).apply);
    EXPECT_TRUE(parse({"--apply"}).apply);
}

// Integer values clamp to 0–23 (24→23, -5→0) and "+8" is accepted. A non-integer value, an empty
// one, or one too large for int64 is not consumed and becomes the command. INT64_MIN is taken and
// clamped to 0. A bare --hour leaves 3, and the last --hour wins.
TEST(CLIOptionsParse, HourTable) {
    struct Case {
        std::vector<std::string> args;
        int64_t hour;
        std::optional<std::string> command;
    } cases[] = {
        {{"--hour", "7"}, 7, std::nullopt},
        {{"--hour", "24"}, 23, std::nullopt},
        {{"--hour", "-5"}, 0, std::nullopt},
        {{"--hour", "+8"}, 8, std::nullopt},
        {{"--hour", "abc"}, 3, "abc"},
        {{"--hour", "3pm", "scan"}, 3, "3pm"},
        {{"--hour", ""}, 3, ""},  // not an integer: read as an ordinary word
        {{"--hour", "+"}, 3, "+"},
        {{"--hour", "99999999999999999999"}, 3, "99999999999999999999"},
        {{"--hour", "-9223372036854775808"}, 0, std::nullopt},
        {{"--hour"}, 3, std::nullopt},
        {{"schedule", "--hour", "5", "--hour", "9"}, 9, "schedule"},
    };
    for (const auto& c : cases) {
        CLIOptions o = parse(c.args);
        // Each failure is labelled with the value after --hour, or with the only argument when
        // there is one.
        EXPECT_EQ(o.hour, c.hour) << c.args[1 < c.args.size() ? 1 : 0];
        EXPECT_EQ(o.command, c.command) << c.args[1 < c.args.size() ? 1 : 0];
    }
}

TEST(CLIOptionsParse, ModuleLists) {
    // Names are matched across spellings and spaces are trimmed: "system-junk" and " TRASH_BINS "
    // both match; an unknown name like "x" is kept for reporting.
    CLIOptions mixed = parse({"scan", "--modules", "system-junk, TRASH_BINS ,x"});
    EXPECT_EQ(mixed.modules, (std::vector<ModuleID>{ModuleID::systemJunk, ModuleID::trashBins}));
    EXPECT_EQ(mixed.invalidModuleNames, std::vector<std::string>{"x"});

    // A list naming nothing is told from no list at all, whatever it holds.
    EXPECT_FALSE(parse({"clean"}).noModuleNamed);
    // Lists holding only commas, spaces or tabs set noModuleNamed and leave both lists empty.
    for (const char* nothing : {"", ",", ",,,", " ", " , \t"}) {
        CLIOptions o = parse({"clean", "--modules", nothing});
        EXPECT_TRUE(o.noModuleNamed) << '"' << nothing << '"';
        EXPECT_TRUE(o.modules.empty());
        EXPECT_TRUE(o.invalidModuleNames.empty());
    }
    EXPECT_FALSE(parse({"--modules", "x"}).noModuleNamed);
    EXPECT_FALSE(parse({"--modules", ",privacy,"}).noModuleNamed);
    // Only the last --modules counts: an empty last list sets noModuleNamed, and a named last list
    // clears it.
    EXPECT_TRUE(parse({"--modules", "privacy", "--modules", ""}).noModuleNamed);
    EXPECT_FALSE(parse({"--modules", "", "--modules", "privacy"}).noModuleNamed);

    // A second --modules replaces the first wholly, its invalid names included.
    CLIOptions twice = parse({"--modules", "photos,bad1", "--modules", "music,bad2"});
    EXPECT_EQ(twice.modules, std::vector<ModuleID>{ModuleID::music});
    EXPECT_EQ(twice.invalidModuleNames, std::vector<std::string>{"bad2"});

    CLIOptions repeats = parse({"--modules", "privacy,privacy"});
    // Repeats are kept as given, not merged.
    EXPECT_EQ(repeats.modules, (std::vector<ModuleID>{ModuleID::privacy, ModuleID::privacy}));

    // A flag-looking value is consumed as the list.
    CLIOptions swallowed = parse({"scan", "--modules", "--json"});
    EXPECT_FALSE(swallowed.json);
    EXPECT_EQ(swallowed.invalidModuleNames, std::vector<std::string>{"--json"});

    // The singular --module stores its value in guiModule and likewise takes a flag-looking word.
    CLIOptions gui = parse({"scan", "--module", "--json"});
    EXPECT_EQ(gui.guiModule, "--json");
    EXPECT_FALSE(gui.json);
}

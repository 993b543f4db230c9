/*
 * Tests the rewriting of a universal executable down to a single native slice: the header and
 * slice layout, the old file going to the Trash, ad hoc re-signing and verification, and the cases
 * that must leave the file untouched. The fixture swaps in a fake command runner that records
 * every codesign line and hands back queued answers, so signing can be made to succeed or fail on
 * demand. Race hooks replace the executable at chosen moments to check that a file changed since
 * it was read is never trashed or signed. Thinning::thin is checked for its per-item failures,
 * progress fractions and cancellation.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>

#include "engine/removal/admin.h"
#include "engine/byte_format.h"
#include "engine/fat_binary.h"
#include "engine/fs.h"
#include "engine/ignores.h"
#include "modules/system/thinning.h"
#include "platform/race_seam.h"
#include "support/test_env.h"
#include "support/universal_binary.h"
#include "support/unprivileged.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kI386 = 0x00000007;
constexpr uint32_t kArm64eSubtype = 0x80000002;

// Reads four bytes at the given offset as one big-endian word. The caller must ensure the string
// holds at least at + 4 bytes.
uint32_t readWord(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

// Measures a path with a new, empty seen set on each call, so no state carries over from an
// earlier measurement.
int64_t sizeOf(const fs::path& p) {
    FS::SeenSet fresh;
    return FS::size(p, fresh);
}

// Sorts the names so a comparison with an expected vector does not depend on the order the
// directory yields them.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

class ThinningTest : public TestEnv {
protected:
    // One recorded runner call: the command line and the merge flag it was given.
    struct Call {
        std::string line;
        bool merge;
    };
    std::vector<Call> calls;
    // Answers for the codesign calls in order; calls beyond them succeed.
    std::vector<Admin::Result> answers;
    // When set, this runs inside every runner call before the answer is chosen, so a test can
    // change the disk while codesign is supposedly running.
    std::function<void()> duringSigning;

    void SetUp() override {
        TestEnv::SetUp();
        // Each call is recorded first, so calls.size() - 1 is the index of the current call. With
        // answers = {failing("no")}, the first call gets that failure and the second gets the
        // default success.
        Admin::setRunnerForTesting([this](const std::string& line, bool merge) {
            calls.push_back({line, merge});
            if (duringSigning) duringSigning();
            Admin::Result r;
            r.ok = true;
            r.exitStatus = 0;
            if (calls.size() <= answers.size()) r = answers[calls.size() - 1];
            return r;
        });
    }

    static Admin::Result succeeding() {
        Admin::Result r;
        r.ok = true;
        r.exitStatus = 0;
        return r;
    }

    // Only exitStatus and output are set; ok keeps whatever default Admin::Result gives it.
    static Admin::Result failing(std::string output) {
        Admin::Result r;
        r.exitStatus = 1;
        r.output = std::move(output);
        return r;
    }

    fs::path trash() const { return home() / ".Trash"; }

    std::vector<std::string> trashNames() const { return fs::exists(trash()) ? namesIn(trash()) : std::vector<std::string>{}; }

    // A two-slice executable whose foreign slice is large enough to save space.
    fs::path appExecutable(const std::string& app = "Foo", bool form64 = false, uint32_t alignment = 14) {
        // The executable sits at Foo.app/Contents/MacOS/Foo, so the bundle lookup finds Foo.app
        // and signs the whole bundle.
        fs::path exe = home() / "Applications" / (app + ".app") / "Contents/MacOS" / app;
        writeFile(exe, universalBinary({{kCpuX86_64, 3, 14, filledBytes(64 * 1024, 'x')},
                                        {kCpuArm64, 0, alignment, filledBytes(20000, 'a')}},
                                       form64));
        // Mode 0755 is set so the test can check that the thinned file keeps it.
        fs::permissions(exe, fs::perms(0755));
        return exe;
    }
};

TEST_F(ThinningTest, WritesOneSliceAtItsAlignedOffsetInBothHeaderForms) {
    struct Case {
        bool form64;
        uint32_t alignment;
        uint32_t offset;
    };
    // The thinned header is 8 bytes plus one 20-byte entry, which is 28 bytes. The slice starts
    // there, rounded up to 2^alignment: alignment 0 or 2 keeps 28, 3 gives 32, 5 gives 32, 12
    // gives 4096, and 14 gives 16384. The form64 cases show that the output uses the 32-bit header
    // form whichever form went in.
    const Case cases[] = {{false, 0, 28}, {false, 2, 28},  {false, 3, 32},    {true, 5, 32},
                          {true, 12, 4096}, {false, 14, 16384}, {true, 14, 16384}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.form64 ? "64-bit" : "32-bit") + " header, alignment " + std::to_string(c.alignment));
        // Each case gets its own bundle name, so the Trash entry and the bundle checked below
        // belong to this case alone.
        const std::string app = "App" + std::to_string(n++);
        fs::path exe = appExecutable(app, c.form64, c.alignment);
        const std::string original = readFile(exe);
        const std::string slice = filledBytes(20000, 'a');
        const int64_t before = sizeOf(exe);
        // The calls from the previous case are dropped so the count of two below is per case.
        calls.clear();

        int64_t saved = Thinning::thinBinary(exe);

        std::string bytes = readFile(exe);
        ASSERT_EQ(bytes.size(), c.offset + slice.size());
        // The magic, a count of one, the arm64 CPU type, subtype 0, the offset, the size and the
        // alignment fill the seven header words, at bytes 0 to 27.
        EXPECT_EQ(readWord(bytes, 0), 0xCAFEBABEu);
        EXPECT_EQ(readWord(bytes, 4), 1u);
        EXPECT_EQ(readWord(bytes, 8), kCpuArm64);
        EXPECT_EQ(readWord(bytes, 12), 0u);
        EXPECT_EQ(readWord(bytes, 16), c.offset);
        EXPECT_EQ(readWord(bytes, 20), uint32_t(slice.size()));
        EXPECT_EQ(readWord(bytes, 24), c.alignment);
        // The gap between the header and the slice must be zero bytes.
        EXPECT_EQ(bytes.substr(28, c.offset - 28), std::string(c.offset - 28, '\0'));
        EXPECT_EQ(bytes.substr(c.offset), slice);
        // The returned saving must match the measured drop in size, not just the difference in
        // byte length.
        EXPECT_EQ(saved, before - sizeOf(exe));
        EXPECT_GT(saved, 0);
        EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
        // The old executable is in the Trash, whole; nothing else is left beside
        // the executable or the bundle.
        EXPECT_EQ(readFile(trash() / app), original);
        EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{app});
        // Every bundle made here is named App<n>.app, so a stray entry beside them, such as a
        // temporary file, would fail unless its name also began with 'A'.
        for (const auto& name : namesIn(home() / "Applications")) EXPECT_EQ(name.front(), 'A') << name;
        // Re-signed ad hoc keeping the metadata, then verified.
        const std::string bundle = Admin::quote((home() / "Applications" / (app + ".app")).string());
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].line, systemTool("/usr/bin/codesign") + " --force --sign - "
                                 "--preserve-metadata=entitlements,requirements,flags,runtime " + bundle);
        EXPECT_EQ(calls[1].line, systemTool("/usr/bin/codesign") + " --verify --deep --strict " + bundle);
        // Both codesign runs must ask for stdout and stderr merged, which the failure messages
        // later rely on.
        EXPECT_TRUE(calls[0].merge && calls[1].merge);
    }
}

TEST_F(ThinningTest, KeepsTheFirstNativeSliceInHeaderOrder) {
    fs::path exe = home() / "tool";
    // The arm64e slice comes before the plain arm64 slice, and the thinning keeps that first
    // native one even though both are native.
    writeFile(exe, universalBinary({{kCpuX86_64, 3, 12, filledBytes(64 * 1024, 'x')},
                              {kCpuArm64, kArm64eSubtype, 12, filledBytes(9000, 'e')},
                              {kCpuArm64, 0, 12, filledBytes(8000, 'a')}},
                             false));
    Thinning::thinBinary(exe);
    auto fat = FatBinary::read(exe);
    ASSERT_TRUE(fat);
    ASSERT_EQ(fat->architectures.size(), 1u);
    EXPECT_EQ(fat->architectures[0].name, "arm64e");
    EXPECT_EQ(fat->architectures[0].cpuSubtype, kArm64eSubtype);
    // With alignment 12 the single slice starts at 2^12 = 4096, so everything from there on must
    // be the arm64e bytes.
    EXPECT_EQ(readFile(exe).substr(4096), filledBytes(9000, 'e'));
    // Outside any bundle the executable is signed by itself.
    ASSERT_FALSE(calls.empty());
    // The path is the last word of the signing line. Here it is the executable itself, since no
    // .app folder lies above home()/tool.
    EXPECT_EQ(calls[0].line.substr(calls[0].line.rfind(' ') + 1), Admin::quote(exe.string()));
}

TEST_F(ThinningTest, RefusesWhatIsNotAUniversalFileWithAForeignSlice) {
    struct Case {
        const char* what;
        std::string contents;
        const char* message;
    };
    // The first two cases fail at parsing. The last two parse but have nothing to drop: one slice
    // set is all native, the other has no native slice to keep.
    const Case cases[] = {
        {"one slice", universalBinary({{kCpuArm64, 0, 12, filledBytes(100, 'a')}}, false), "not a universal binary"},
        {"plain text", "#!/bin/sh\necho hi\n", "not a universal binary"},
        {"arm64 and arm64e only",
         universalBinary(
             {{kCpuArm64, 0, 12, filledBytes(100, 'a')}, {kCpuArm64, kArm64eSubtype, 12, filledBytes(100, 'e')}}, true),
         "no foreign CPU slice to remove"},
        {"no native slice",
         universalBinary({{kCpuX86_64, 3, 12, filledBytes(100, 'x')}, {kI386, 3, 12, filledBytes(100, 'i')}}, false),
         "no foreign CPU slice to remove"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path exe = home() / "bin/tool";
        writeFile(exe, c.contents);
        try {
            Thinning::thinBinary(exe);
            ADD_FAILURE() << "thinned";
        } catch (const Thinning::ThinningError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refusal must leave the contents as they were and put no temporary file beside the
        // tool.
        EXPECT_EQ(readFile(exe), c.contents);
        EXPECT_EQ(namesIn(home() / "bin"), std::vector<std::string>{"tool"});
    }
    EXPECT_THROW(Thinning::thinBinary(home() / "missing"), Thinning::ThinningError);
    // No case reached signing.
    EXPECT_TRUE(calls.empty());
}

// A header is what anyone may write: one claiming a slice far larger than the
// file never makes the thinning set aside room for it.
TEST_F(ThinningTest, ACraftedHeaderClaimingMoreThanTheFileHoldsIsReadNoFurther) {
    std::string crafted;
    auto word = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) crafted += char((v >> shift) & 0xFF);
    };
    word(0xCAFEBABE);
    word(2);
    // Each entry claims 0x60000000 bytes at offset 4096, while the file below is padded to 8192
    // bytes only.
    for (uint32_t type : {kCpuX86_64, kCpuArm64}) {
        word(type);
        word(0);
        word(4096);        // offset
        word(0x60000000);  // 1.5 GB
        word(12);
    }
    crafted.resize(8192, 'z');
    fs::path exe = home() / "bin/tool";
    writeFile(exe, crafted);
    // The user's own tool in their own home, which the thinning may replace.
    for (const fs::path& p : {home(), home() / "bin", exe})
        ASSERT_EQ(::lchown(p.c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    // The child returns an empty string on success and a description of what went wrong otherwise.
    std::string failure = inUnprivilegedChild([&]() -> std::string {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        std::string message;
        try {
            Thinning::thinBinary(exe);
            return "thinned";
        } catch (const std::exception& e) {
            message = e.what();
        }
        ::getrusage(RUSAGE_SELF, &after);
        if (message != "could not rewrite the binary: could not read the slice") return "failed with: " + message;
        // ru_maxrss grows by far less than the claimed slice size if the slice is never set aside
        // in memory. The bound of 256 * 1024 is in the units ru_maxrss reports, which the message
        // calls KB.
        if (after.ru_maxrss - before.ru_maxrss > 256 * 1024) return "set aside " + std::to_string(after.ru_maxrss) + " KB";
        return "";
    });
    EXPECT_EQ(failure, "");
    // The read failure must leave the file byte for byte as crafted, and nothing was signed.
    EXPECT_EQ(readFile(exe), crafted);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ThinningTest, AFileThatWouldNotShrinkIsLeftAsItWas) {
    // Small slices, the native one aligned to 16 KiB: the thinned file is larger.
    fs::path exe = home() / "Applications/Tiny.app/Contents/MacOS/Tiny";
    const std::string contents =
        universalBinary({{kCpuX86_64, 3, 0, filledBytes(100, 'x')}, {kCpuArm64, 0, 14, filledBytes(100, 'a')}}, false);
    writeFile(exe, contents);
    writeFile(exe.parent_path() / ".Tiny.thinning", "stale");  // replaced, then removed
    // A codesign file is put in the system tree so Thinning::thin does not stop early with
    // kCodesignUnavailable, as it does in WithoutCodesignNothingChanges.
    writeFile(sys("/usr/bin/codesign"), "stand-in");
    const int64_t before = sizeOf(exe);

    ScanItem item;
    item.url = exe;
    item.name = "Tiny";
    ScanToken token;
    // The failure is reported per item, prefixed with the item's name, and it is not thrown.
    auto out = Thinning::thin({item}, token, nullptr);
    EXPECT_EQ(out.thinned, 0);
    ASSERT_EQ(out.failures.size(), 1u);
    const int64_t after = 16384 + 4096;  // header, padding and slice take five 4 KiB blocks
    EXPECT_EQ(out.failures[0], "Tiny: could not rewrite the binary: would not save space (" +
                                   ByteFormat::string(before) + " \u2192 " + ByteFormat::string(after) + ")");
    EXPECT_EQ(readFile(exe), contents);
    // Only Tiny is left, so the stale .Tiny.thinning is gone and no new temporary file stays.
    EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{"Tiny"});
    // Nothing was signed, because the rewrite was refused before any replacement.
    EXPECT_TRUE(calls.empty());
}

TEST_F(ThinningTest, BundleIsFoundUpToSixFoldersUpAndQuotedIntact) {
    struct Case {
        fs::path executable;
        fs::path signedPath;
    };
    fs::path apps = home() / "Applications";
    // The lookup counts parent folders. Bar's parents are A, Versions, Bar.framework, Frameworks,
    // Contents and Foo.app, so Foo.app is six up, and the framework folder on the way is not
    // chosen. Deep.app is seven up from Tool, out of reach, so Tool is signed alone. Loose has no
    // bundle at all.
    const Case cases[] = {
        {apps / "It's Here.app/Contents/MacOS/It's Here", apps / "It's Here.app"},
        {apps / "Foo.app/Contents/Frameworks/Bar.framework/Versions/A/Bar", apps / "Foo.app"},
        {apps / "Deep.app/Contents/a/b/c/d/e/Tool", apps / "Deep.app/Contents/a/b/c/d/e/Tool"},
        {home() / "bin/Loose", home() / "bin/Loose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        writeFile(c.executable,
                  universalBinary({{kCpuX86_64, 3, 12, filledBytes(64 * 1024, 'x')},
                                   {kCpuArm64, 0, 12, filledBytes(5000, 'a')}},
                                  false));
        // The calls are cleared per case so calls[1] is this case's verification.
        calls.clear();
        Thinning::thinBinary(c.executable);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].line, systemTool("/usr/bin/codesign") + " --verify --deep --strict " + Admin::quote(c.signedPath.string()));
    }
    // A single quote inside the path is closed, escaped and reopened, so a name such as It's Here
    // reaches the shell as one word.
    EXPECT_EQ(Admin::quote("/x/It's"), "'/x/It'\\''s'");
}

TEST_F(ThinningTest, SignsWithoutMetadataWhenKeepingItIsRefused) {
    fs::path exe = appExecutable();
    // The first, metadata-keeping signature is refused. The second call is the plain signature and
    // the third, using the default success, is the verification.
    answers = {failing("cannot preserve")};
    EXPECT_GT(Thinning::thinBinary(exe), 0);
    ASSERT_EQ(calls.size(), 3u);
    const std::string bundle = Admin::quote((home() / "Applications/Foo.app").string());
    EXPECT_EQ(calls[1].line, systemTool("/usr/bin/codesign") + " --force --sign - " + bundle);
    // The thinned file stays in place once the plain signature and the verification succeed.
    EXPECT_EQ(FatBinary::read(exe)->architectures.size(), 1u);
}

TEST_F(ThinningTest, AFailedSignatureOrVerificationPutsTheOriginalBack) {
    struct Case {
        const char* what;
        std::vector<Admin::Result> answers;
        std::string message;
    };
    const Case cases[] = {
        {"both signatures refused", {failing("no"), failing("\n\t resource fork not allowed \n")},
         "re-signing failed: resource fork not allowed"},
        {"verification refused", {succeeding(), failing("invalid signature\n")},
         "verification failed: invalid signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path exe = appExecutable();
        const std::string original = readFile(exe);
        // The identity taken before the run is what proves below that the same file came back, not
        // a copy with the same bytes.
        const auto identity = lstatFacts(exe)->identity;
        calls.clear();
        answers = c.answers;
        try {
            Thinning::thinBinary(exe);
            ADD_FAILURE() << "thinned";
        } catch (const Thinning::ThinningError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        // The very file is back (brought back from the Trash), and nothing is left over.
        EXPECT_EQ(readFile(exe), original);
        EXPECT_EQ(lstatFacts(exe)->identity, identity);
        // The Trash is empty again because its entry was moved back.
        EXPECT_TRUE(trashNames().empty());
        EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{"Foo"});
        EXPECT_EQ(namesIn(home() / "Applications"), std::vector<std::string>{"Foo.app"});
    }
}

TEST_F(ThinningTest, TheKeptCopyRestoresWhenTheTrashCannotGiveTheOriginalBack) {
    fs::path exe = appExecutable();
    const std::string original = readFile(exe);
    // The Trash is emptied while codesign runs, and codesign then fails.
    duringSigning = [&] { fs::remove_all(trash() / "Foo"); };
    answers = {failing("no"), failing("no")};
    EXPECT_THROW(Thinning::thinBinary(exe), Thinning::ThinningError);
    EXPECT_EQ(readFile(exe), original);
    EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{"Foo"});
    EXPECT_EQ(namesIn(home() / "Applications"), std::vector<std::string>{"Foo.app"});
}

// An update writes the executable anew while it is being thinned: the new
// executable is neither moved to the Trash nor replaced by a thinned copy of
// the old one, and nothing is signed.
TEST_F(ThinningTest, AnExecutableWrittenAnewWhileItIsThinnedIsLeftAsItIs) {
    const fs::path exe = appExecutable();
    // The hook fires only at the thinnedExecutable site, after the thinned copy exists and before
    // the old file is replaced. It removes the file and writes a new one under the same path.
    RaceSeam::setForTesting([&](RaceSeam::Site site, int, const std::string&) {
        if (site != RaceSeam::Site::thinnedExecutable) return;
        fs::remove(exe);
        writeFile(exe, "the updated executable");
    });
    try {
        Thinning::thinBinary(exe);
        ADD_FAILURE() << "thinned";
    } catch (const Thinning::ThinningError& e) {
        EXPECT_NE(std::string(e.what()).find("Changed since the scan"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(exe), "the updated executable");
    EXPECT_TRUE(trashNames().empty());
    // Neither the Trash nor codesign was touched.
    EXPECT_TRUE(calls.empty());
}

// Thinning replaces the executable, so it is a removal: where the guard
// refuses the executable (the removal rules, or a link on the way to it),
// nothing is written, replaced or linked beside it or beside its bundle before
// the refusal, which gives the guard's own reason, and a file of the user's
// that bears the name thinning would write to stays as it was.
TEST_F(ThinningTest, AnExecutableTheRemovalRulesRefuseIsNeverTouched) {
    struct Case {
        const char* what;
        fs::path applications;
        bool ignoreBundle;
        std::string reason;
        // The third case makes applications a link to a real folder, so the bundle is reached
        // through it.
        fs::path linkedTo;  // applications is a link to this folder, when given
    } cases[] = {
        {"on the ignore list", home() / "Applications", true, "On the ignore list", {}},
        {"in a protected place", sys("/System/Applications"), false, "Protected item", {}},
        {"reached through a link", home() / "Linked Applications", false, "A folder on its path is a symbolic link",
         tmp() / "elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.linkedTo.empty()) {
            makeFolders(c.linkedTo);
            makeSymlink(c.linkedTo, c.applications);
        }
        const fs::path bundle = c.applications / "Foo.app";
        const fs::path exe = bundle / "Contents/MacOS/Foo";
        writeFile(exe, universalBinary({{kCpuX86_64, 3, 14, filledBytes(64 * 1024, 'x')},
                                        {kCpuArm64, 0, 14, filledBytes(20000, 'a')}},
                                       false));
        const std::string original = readFile(exe);
        // This file bears the name the thinning would write beside Foo. It must come through with
        // its contents and still be there.
        writeFile(exe.parent_path() / ".Foo.thinning", "the user's own file");
        if (c.ignoreBundle) {
            // The ignore entry is added only after the bundle exists.
            ASSERT_EQ(Ignores::add(bundle.native()), Ignores::Edit::changed);
        }
        calls.clear();
        try {
            Thinning::thinBinary(exe);
            ADD_FAILURE() << "thinned";
        } catch (const Thinning::ThinningError& e) {
            // Each reason is searched for in the message, which may carry more text around it.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(exe), original);
        EXPECT_EQ(readFile(exe.parent_path() / ".Foo.thinning"), "the user's own file");
        EXPECT_EQ(namesIn(exe.parent_path()), (std::vector<std::string>{".Foo.thinning", "Foo"}));
        EXPECT_EQ(namesIn(c.applications), std::vector<std::string>{"Foo.app"});
        EXPECT_TRUE(trashNames().empty());
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(ThinningTest, WithoutCodesignNothingChanges) {
    // With no test runner, codesign is looked up for real. It is absent here, so thin refuses up
    // front.
    Admin::setRunnerForTesting(nullptr);  // the real shell, where codesign does not exist
    fs::path exe = appExecutable();
    const std::string original = readFile(exe);

    ScanItem item;
    item.url = exe;
    item.name = "Foo";
    ScanToken token;
    std::vector<std::string> progress;
    auto out = Thinning::thin({item}, token, [&](double, const std::string& m) { progress.push_back(m); });
    EXPECT_EQ(out.thinned, 0);
    EXPECT_EQ(out.failures, std::vector<std::string>{Thinning::kCodesignUnavailable});
    // The unavailable-tool failure comes before any item is started, so no progress is reported,
    // not even Done.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(readFile(exe), original);

    // Called directly, the missing tool fails the signature and the original comes back.
    try {
        Thinning::thinBinary(exe);
        ADD_FAILURE() << "thinned";
    } catch (const Thinning::ThinningError& e) {
        // The kind tells a signing failure apart from a rewrite failure such as the one in
        // AnOldExecutableThatCannotGoToTheTrashStaysInPlace.
        EXPECT_EQ(e.kind(), Thinning::ThinningError::Kind::resignFailed);
        EXPECT_NE(std::string(e.what()).find("codesign"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(exe), original);
    EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{"Foo"});
    EXPECT_EQ(namesIn(home() / "Applications"), std::vector<std::string>{"Foo.app"});
}

TEST_F(ThinningTest, AListGoesOnPastFailuresAndStopsWhenCancelled) {
    writeFile(sys("/usr/bin/codesign"), "stand-in");
    fs::path good = appExecutable("Good");
    fs::path plain = home() / "plain";
    writeFile(plain, "not a binary");
    fs::path later = appExecutable("Later");
    auto item = [](const fs::path& p, const std::string& name) {
        ScanItem i;
        i.url = p;
        i.name = name;
        return i;
    };
    ScanToken token;
    std::vector<std::pair<double, std::string>> progress;
    auto out = Thinning::thin({item(plain, "Plain"), item(good, "Good"), item(later, "Later")}, token,
                              [&](double f, const std::string& m) {
                                  progress.emplace_back(f, m);
                                  // Cancelling from the progress callback stops the list before
                                  // Later is started. The item already announced still runs to the
                                  // end.
                                  if (m == "Thinning Good\u2026") token.cancel();  // Good still completes
                              });
    EXPECT_EQ(out.thinned, 1);
    EXPECT_GT(out.bytesSaved, 0);
    // The plain file's failure does not stop the list. Its message is prefixed with the item's
    // name.
    EXPECT_EQ(out.failures, std::vector<std::string>{"Plain: not a universal binary"});
    EXPECT_EQ(out.notes, std::vector<std::string>{"Thinned Good and re-signed it ad-hoc"});
    // Later keeps both slices, since it was never started.
    EXPECT_EQ(FatBinary::read(later)->architectures.size(), 2u);
    const std::vector<std::pair<double, std::string>> expected = {
        {0.0, "Thinning Plain\u2026"}, {1.0 / 3.0, "Thinning Good\u2026"}, {1.0, "Done"}};
    EXPECT_EQ(progress, expected);

    progress.clear();
    ScanToken fresh;
    auto empty = Thinning::thin({}, fresh, [&](double f, const std::string& m) { progress.emplace_back(f, m); });
    EXPECT_EQ(empty.thinned, 0);
    EXPECT_TRUE(empty.failures.empty());
    // An empty list sends only Done at 1.0.
    EXPECT_EQ(progress, (std::vector<std::pair<double, std::string>>{{1.0, "Done"}}));
}

TEST_F(ThinningTest, AnOldExecutableThatCannotGoToTheTrashStaysInPlace) {
    fs::path exe = appExecutable();
    const std::string original = readFile(exe);
    // A plain file at the Trash path makes moving the old executable there fail.
    writeFile(trash(), "a file where the Trash folder should be");
    try {
        Thinning::thinBinary(exe);
        ADD_FAILURE() << "thinned";
    } catch (const Thinning::ThinningError& e) {
        EXPECT_EQ(e.kind(), Thinning::ThinningError::Kind::rewriteFailed);
        // rfind at position 0 checks that the message begins with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("could not rewrite the binary: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(readFile(exe), original);
    EXPECT_EQ(namesIn(exe.parent_path()), std::vector<std::string>{"Foo"});
    EXPECT_EQ(namesIn(home() / "Applications"), std::vector<std::string>{"Foo.app"});
    EXPECT_TRUE(calls.empty());
}

// The executable replaced between the read of its header and its judgement
// (an update lands then): the removal is held to the file whose header was
// read, so the new executable is neither thinned by the old one's layout nor
// moved to the Trash.
TEST_F(ThinningTest, AnExecutableReplacedAfterItsHeaderWasReadIsLeftAsItIs) {
    const fs::path exe = appExecutable();
    const std::string update = universalBinary({{kCpuX86_64, 3, 14, filledBytes(64 * 1024, 'u')},
                                                {kCpuArm64, 0, 14, filledBytes(20000, 'v')}});
    // The update is written beside the executable and renamed over it, so the path names a new
    // file while the old header is still being judged.
    RaceSeam::setForTesting([&](RaceSeam::Site site, int, const std::string&) {
        if (site != RaceSeam::Site::executableHeader) return;
        const fs::path next = exe.parent_path() / ".update";
        writeFile(next, update);
        fs::permissions(next, fs::perms(0755));
        fs::rename(next, exe);
    });
    try {
        Thinning::thinBinary(exe);
        ADD_FAILURE() << "thinned";
    } catch (const Thinning::ThinningError& e) {
        EXPECT_NE(std::string(e.what()).find("Changed since the scan"), std::string::npos) << e.what();
    }
    // The hook is cleared so it does not replace the file again during the checks below.
    RaceSeam::setForTesting(nullptr);
    EXPECT_EQ(readFile(exe), update);
    EXPECT_TRUE(trashNames().empty());
    EXPECT_TRUE(calls.empty());
}

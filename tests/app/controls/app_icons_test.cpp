// Applications' icons: a bundle's own ICNS file read without following a
// link or leaving the bundle, anything else drawn as the generic symbol, and
// the reading done off the main thread, once per bundle.
#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "app/controls/app_icons.h"
#include "app/controls/theme.h"
#include "app/state/manual_executor.h"
#include "support/app_bundle.h"
#include "support/window/icns.h"
#include "support/window/window_test.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The three colours differ widely in every channel, so the colour at an image's centre shows which
// of a file's images was read.
const QColor kRed(220, 30, 40), kBlue(30, 60, 220), kGreen(30, 200, 60);

// An icon file with a 128-pixel red image, a 256-pixel blue one and a
// 32-pixel green one.
std::string threeSizes() {
    // The entries are stored out of size order (32, 256, then 128), so the reader must choose an
    // image by its size, not by where it sits in the file.
    return icns({{"ic11", squarePng(32, kGreen)}, {"ic08", squarePng(256, kBlue)}, {"ic07", squarePng(128, kRed)}});
}

// Samples the middle pixel, for example (64, 64) for a 128-pixel image. The middle lies inside the
// picture whatever its side, and away from any edge.
QColor centre(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

}  // namespace

class AppIconsTest : public WindowTest {
protected:
    // A bundle in /Applications whose Info.plist names the icon file (none: no name).
    fs::path bundle(const std::string& name, const std::string& iconFile) {
        // Each case passes its own name, so no bundle overwrites another under the same
        // applications folder.
        const fs::path app = sys("/Applications") / (name + ".app");
        writeAppBundle(app, "com.example." + name, "1.0", "", iconFile);
        return app;
    }
    // The icon file is only looked for here, so every case writes its file, folder or link at this
    // path.
    static fs::path resources(const fs::path& app) { return app / "Contents/Resources"; }
};

// With threeSizes, the 32-pixel green image lies below kPixels, and the 128-pixel red one is the
// closest at or above it. So red at kPixels is expected. A lone 32-pixel image keeps its 32
// pixels, and a lone 1024-pixel image is brought down to kPixels.
TEST_F(AppIconsTest, ABundlesOwnIconFileIsReadAtTheSizeClosestAboveTheLargestDrawn) {
    struct Case {
        std::string named;  // CFBundleIconFile
        std::string file;   // the file in Contents/Resources
        std::string bytes;
        QColor colour;
        int side;
    };
    // "AppIcon" is found as AppIcon.icns. "Editor.ICNS" shows that an upper-case extension is
    // accepted as written. "Plain" names a file that has no extension at all.
    const std::vector<Case> cases = {
        {"AppIcon.icns", "AppIcon.icns", threeSizes(), kRed, AppIcons::kPixels},  // 128 fitted, not 256 nor 32
        {"AppIcon", "AppIcon.icns", threeSizes(), kRed, AppIcons::kPixels},       // the extension added
        {"Editor.ICNS", "Editor.ICNS", threeSizes(), kRed, AppIcons::kPixels},
        {"Plain", "Plain", threeSizes(), kRed, AppIcons::kPixels},                // a file without the extension
        {"Small.icns", "Small.icns", icns({{"ic11", squarePng(32, kGreen)}}), kGreen, 32},  // never enlarged
        {"Big.icns", "Big.icns", icns({{"ic10", squarePng(1024, kBlue)}}), kBlue, AppIcons::kPixels},
    };
    // Gives the bundles the names App0, App1 and so on, in case order.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const fs::path app = bundle("App" + std::to_string(n++), c.named);
        writeFile(resources(app) / c.file, c.bytes);
        // The read is called directly, with no executor, so it runs on this thread and returns its
        // image at once.
        const QImage icon = AppIcons::readFromBundle(app);
        // An ASSERT ends the whole test at the first null image, since the size and colour checks
        // below mean nothing for a null image.
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.size(), QSize(c.side, c.side));
        EXPECT_TRUE(near(centre(icon), c.colour)) << centre(icon).name().toStdString();
    }
}

// Every case must give a null image. Several cases point at Stolen.icns, a valid file, so a reader
// that followed a link or a ".." out of the bundle would return a picture and fail the case.
TEST_F(AppIconsTest, ABundleWithoutAReadableIconFileOfItsOwnHasNone) {
    // A valid icon lies outside every bundle, for the cases that point at it.
    const fs::path outside = tmp() / "outside";
    writeFile(outside / "Stolen.icns", threeSizes());
    struct Case {
        std::string what;
        std::string named;
        std::function<void(const fs::path& app)> prepare;
    };
    const std::vector<Case> cases = {
        {"no icon file named", "", [](const fs::path& app) { writeFile(resources(app) / "AppIcon.icns", threeSizes()); }},
        {"the named file missing", "AppIcon", [](const fs::path&) {}},
        {"no icon at all inside", "AppIcon", [](const fs::path& app) { writeFile(resources(app) / "AppIcon.icns", "garbage bytes, not an icon"); }},
        {"an entry longer than the file", "AppIcon",
         [](const fs::path& app) {
             // Half of the file keeps its header, but at least one entry now claims more bytes
             // than remain after it.
             const std::string whole = threeSizes();
             writeFile(resources(app) / "AppIcon.icns", whole.substr(0, whole.size() / 2));
         }},
        {"a PNG claiming 100000 x 100000 pixels", "AppIcon",
         [](const fs::path& app) {
             // An image of that size would need 100000 × 100000 × 4 bytes, about 40 GB, at 32 bits
             // a pixel.
             writeFile(resources(app) / "AppIcon.icns", icns({{"ic07", pngClaiming(100000, 100000)}}));
         }},
        {"a name leading out of Resources", "../../../../outside/Stolen.icns",
         [](const fs::path& app) { makeFolders(resources(app)); }},
        {"an absolute name", (tmp() / "outside/Stolen.icns").string(), [](const fs::path& app) { makeFolders(resources(app)); }},
        {"the icon file a link", "AppIcon.icns",
         [&](const fs::path& app) {
             makeFolders(resources(app));
             // Resources is a real folder, but the icon file in it is a link to the outside file.
             makeSymlink(outside / "Stolen.icns", resources(app) / "AppIcon.icns");
         }},
        {"Resources a link", "Stolen.icns",
         [&](const fs::path& app) { makeSymlink(outside, resources(app)); }},
        {"Contents a link", "Stolen.icns",
         [&](const fs::path& app) {
             // Contents becomes a link to a folder that holds a copy of the bundle's own plist and
             // a valid icon. Only the link itself can make this case fail.
             const fs::path elsewhere = tmp() / "contents";
             writeFile(elsewhere / "Info.plist", readFile(app / "Contents/Info.plist"));
             writeFile(elsewhere / "Resources/Stolen.icns", threeSizes());
             fs::remove_all(app / "Contents");
             makeSymlink(elsewhere, app / "Contents");
         }},
        {"Info.plist a link", "AppIcon.icns",
         [&](const fs::path& app) {
             // The icon here is real and valid. Only the plist is reached through a link, to the
             // bundle's own moved plist.
             writeFile(resources(app) / "AppIcon.icns", threeSizes());
             const fs::path plist = tmp() / "Info.plist";
             fs::rename(app / "Contents/Info.plist", plist);
             makeSymlink(plist, app / "Contents/Info.plist");
         }},
        {"the icon file a FIFO", "AppIcon.icns",
         [](const fs::path& app) {
             makeFolders(resources(app));
             // Opening a FIFO for reading waits until a writer opens it, so a reader that did not
             // check the file's type first would block here.
             ASSERT_EQ(::mkfifo((resources(app) / "AppIcon.icns").c_str(), 0644), 0);
         }},
        {"the icon file a folder", "AppIcon.icns",
         [](const fs::path& app) { makeFolders(resources(app) / "AppIcon.icns"); }},
        {"the icon file over the cap", "AppIcon.icns",
         [](const fs::path& app) {
             const fs::path file = resources(app) / "AppIcon.icns";
             writeFile(file, threeSizes());
             // Zero bytes extend the file to one byte past kMaxFileBytes. Its head is still a
             // valid icon file, so only the size rules it out.
             fs::resize_file(file, AppIcons::kMaxFileBytes + 1);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path app = bundle("App" + std::to_string(n++), c.named);
        c.prepare(app);
        // Each case expects null from the same direct call, whatever prepare broke.
        EXPECT_TRUE(AppIcons::readFromBundle(app).isNull());
    }
    // A name given as something other than text.
    const fs::path numbered = sys("/Applications/Numbered.app");
    // The plist is written by hand, so CFBundleIconFile holds an integer rather than a string.
    writeFile(numbered / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIconFile</key><integer>7</integer>"
              "</dict></plist>");
    // A file named after the number does exist, so only the value's type can make the read fail.
    writeFile(resources(numbered) / "7.icns", threeSizes());
    EXPECT_TRUE(AppIcons::readFromBundle(numbered).isNull());
}

TEST_F(AppIconsTest, IconsAreReadOffTheMainThreadOncePerBundleAndDrawnOnceRead) {
    // The ManualExecutor holds posted work until settle, so the state can be checked both before
    // and after any read has run.
    auto executor = std::make_shared<ManualExecutor>();
    // The lock guards reads and threads, because the reader runs on the executor's threads, not
    // this one.
    std::mutex lock;
    std::map<std::string, int> reads;
    std::vector<std::thread::id> threads;
    // The reader counts reads per bundle name and records its thread. It returns a red kPixels
    // image for Red.app and a null image for any other bundle.
    AppIcons icons(executor, [&](const fs::path& bundle) {
        std::lock_guard guard(lock);
        ++reads[bundle.filename().string()];
        threads.push_back(std::this_thread::get_id());
        QImage image;
        if (bundle.filename() == "Red.app") {
            image = QImage(AppIcons::kPixels, AppIcons::kPixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(kRed);
        }
        return image;
    });
    QSignalSpy loaded(&icons, &AppIcons::loaded);
    const fs::path red = "/Applications/Red.app", plain = "/Applications/Plain.app";

    // Asking reads nothing on the asking thread: it queues one read per bundle.
    for (int i = 0; i < 50; ++i) {
        // Fifty asks of each bundle must still leave only one queued read per bundle.
        EXPECT_EQ(icons.status(red), AppIcons::Status::reading);
        EXPECT_EQ(icons.status(plain), AppIcons::Status::reading);
    }
    EXPECT_TRUE(reads.empty());
    EXPECT_EQ(executor->queuedWork(), 2u);

    // Drawn while being read: nothing.
    auto drawn = [&](const fs::path& bundle) {
        // The canvas is 60 pixels square and the icon's box spans 3 to 57, which leaves a
        // transparent margin to check.
        QImage canvas(60, 60, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        icons.paint(p, QRectF(3, 3, 54, 54), bundle);
        p.end();
        return canvas;
    };
    // While the read is pending, even the generic symbol is not drawn.
    EXPECT_EQ(drawn(red).pixelColor(30, 30).alpha(), 0);

    // Settling runs both queued reads; loaded is emitted once for each bundle.
    executor->settle();
    EXPECT_EQ(reads, (std::map<std::string, int>{{"Plain.app", 1}, {"Red.app", 1}}));
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(icons.status(red), AppIcons::Status::icon);
    // The reader's null image for Plain.app shows as the generic status, not as an icon.
    EXPECT_EQ(icons.status(plain), AppIcons::Status::generic);
    EXPECT_TRUE(near(centre(icons.image(red)), kRed));

    // Once read, the icon is drawn in its box, the generic symbol for a
    // bundle without one, and neither is read again.
    const QImage redDrawn = drawn(red);
    // Points (30, 30) and (4, 4) lie inside the box, while (1, 1) and (58, 58) lie outside it. So
    // the icon fills its box and no more.
    EXPECT_TRUE(near(redDrawn.pixelColor(30, 30), kRed));
    EXPECT_TRUE(near(redDrawn.pixelColor(4, 4), kRed));
    EXPECT_EQ(redDrawn.pixelColor(1, 1).alpha(), 0);
    EXPECT_EQ(redDrawn.pixelColor(58, 58).alpha(), 0);
    const QImage plainDrawn = drawn(plain);
    // Something is drawn at (10, 30), and it is not red, so Plain.app gets the generic symbol.
    EXPECT_GT(plainDrawn.pixelColor(10, 30).alpha(), 0);
    EXPECT_FALSE(near(plainDrawn.pixelColor(10, 30), kRed));
    // Further asks and draws after the read neither queue work nor read again.
    for (int i = 0; i < 50; ++i) {
        icons.status(red);
        drawn(plain);
    }
    EXPECT_EQ(executor->queuedWork(), 0u);
    EXPECT_EQ(reads, (std::map<std::string, int>{{"Plain.app", 1}, {"Red.app", 1}}));
}

// The read still runs once after the icons are destroyed, but its result is not delivered, and the
// executor counts one dropped post.
TEST_F(AppIconsTest, AReadThatEndsAfterTheIconsAreGoneIsDropped) {
    auto executor = std::make_shared<ManualExecutor>();
    std::atomic<int> reads{0};
    auto icons = std::make_unique<AppIcons>(executor, [&](const fs::path&) {
        ++reads;
        return QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
    });
    // Asking for the status queues the read.
    icons->status("/Applications/Red.app");
    // The icons are destroyed before the queued read runs.
    icons.reset();
    executor->settle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(executor->droppedPosts(), 1);
}

/*
 * Tests the mount-table and disk-image parsers on fixed text, label lookup in a fake device tree,
 * and path mapping under a redirected root. Two tests mount and chroot inside a mount namespace of
 * their own. Each passes a lambda to inOwnMountNamespace and returns an empty string on success or
 * a message naming the first check that failed. The test is skipped when that namespace cannot be
 * had. Locations::setRoot changes state shared by the process, so its test sets the root back to
 * "" before ending.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#ifdef __linux__
#include <sys/mount.h>
#endif

#include "platform/disk_images.h"
#include "platform/locations.h"
#include "platform/volumes.h"
#include "platform/work_pool.h"
#include "support/mount_namespace.h"
#include "support/test_env.h"

TEST(MountTable, RealWritableFileSystemsAreVolumes) {
    // Rows follow the mountinfo layout: id, parent, device, root within the file system, mount
    // point, mount options, optional fields, "-", type, source, super options. Of these twelve
    // lines three are expected. Among those left out are proc, read-only tmpfs and iso9660,
    // "/media/ro" (read-only in its super options though its mount options say rw), a bind of the
    // subtree "/srv/sub", overlay, a line that doesn't parse, a relative mount point and a name
    // cut by an escaped NUL.
    const char* table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "29 28 0:26 / /mnt/tool ro,nosuid - tmpfs tmpfs ro\n"
        "30 28 8:17 / /media/My\\040Disk rw,relatime shared:5 - exfat /dev/sdb1 rw\n"
        "31 28 8:33 / /media/cdrom ro,relatime - iso9660 /dev/sr0 ro\n"
        "32 28 8:49 / /media/ro rw,relatime - ext4 /dev/sdd1 ro\n"
        "33 28 0:50 / /net/share rw - nfs4 server:/export rw\n"
        "34 28 254:0 /srv/sub /bind rw - ext4 /dev/vda rw\n"
        "35 28 0:60 / /overlay rw - overlay overlay rw\n"
        "garbage line\n"
        "36 28 0:61 / relative rw - ext4 /dev/x rw\n"
        // An escaped NUL would reach the system as "/media/": another folder.
        "37 28 8:65 / /media/\\000cut rw - ext4 /dev/sde1 rw\n";
    // Parsing keeps table order, and isVolume then judges each entry alone, so the expected list
    // is in the order the rows appear; "\040" must come back as a space.
    auto entries = Volumes::parseMountInfo(table);
    std::vector<std::string> volumes;
    for (const auto& e : entries)
        if (Volumes::isVolume(e)) volumes.push_back(e.mountPoint);
    EXPECT_EQ(volumes, (std::vector<std::string>{"/", "/media/My Disk", "/net/share"}));
}

using testing_support::makeFolders;

class MountTableInAChroot : public TestEnv {};

// In a chroot the mount holding the root lies outside it, and the kernel
// leaves it out of the table: the root's own file system is still the one
// holding every path below no other mount, so a folder bound elsewhere on it
// is on the root's volume, not another one.
TEST_F(MountTableInAChroot, APathBelowNoListedMountIsOnTheRootsFileSystem) {
    const std::string jail = (tmp() / "jail").native();
    makeFolders(tmp() / "jail/proc");
    makeFolders(tmp() / "jail/home/me");
    makeFolders(tmp() / "jail/Data/me");
    const auto run = testing_support::inOwnMountNamespace([&]() -> std::string {
#ifdef __linux__
        // A non-empty return is the message the test reports.
        if (::mount("proc", (jail + "/proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            return "mounting /proc failed";
        // chdir("/") after chroot puts the working directory inside the jail, so relative paths no
        // longer resolve outside it.
        if (::chroot(jail.c_str()) != 0 || ::chdir("/") != 0) return "chroot failed";
        // The bind makes "/Data/me" a listed mount of the root's own file system, while "/" itself
        // is not listed.
        if (::mount("/home/me", "/Data/me", nullptr, MS_BIND, nullptr) != 0) return "binding the home failed";
        for (const auto& entry : Volumes::mountTable())
            if (entry.mountPoint == "/") return "the root is listed: this is no chroot's table";
        const auto root = Volumes::deviceHolding("/");
        if (!root) return "no device for the root";
        // "/home/me/Library" does not exist, "/Data/me/Library" lies below the bind, and "/Data"
        // lies below no listed mount. All three must give the root's device.
        for (const char* path : {"/home/me/Library", "/Data/me/Library", "/Data"})
            if (Volumes::deviceHolding(path) != root) return std::string(path) + " is not on the root's device";
        return "";
#else
        return "";
#endif
    });
    // Failures are checked only when the namespace could be had.
    if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

// The mount points inside a folder are the same whichever thread asks: a
// thread of the work pool, with a handle table of its own, reads the table as
// the thread that read it first does, and so does every thread once the table
// changed. (Read wrongly there, a walk of the pool met a mount it was not told
// of and measured a folder on a healthy volume as empty.)
class MountTableOnEveryThread : public TestEnv {};

TEST_F(MountTableOnEveryThread, EveryThreadSeesTheSameMountPoints) {
    namespace fs = std::filesystem;
    const fs::path top = tmp() / "top";
    makeFolders(top / "first");
    makeFolders(top / "second");
    const auto run = testing_support::inOwnMountNamespace([&]() -> std::string {
#ifdef __linux__
        // What each pool thread and this one see, asked at once.
        auto seenEverywhere = [&](const std::vector<std::string>& expected) -> std::string {
            std::string problems;
            // The calling thread is checked before the jobs are posted.
            if (Volumes::mountPointsWithin(top.native()) != expected) problems += "this thread; ";
            // Four jobs per pool thread spread the check over the pool rather than leaving it to
            // one thread.
            const unsigned jobs = 4 * WorkPool::width();
            std::mutex lock;
            std::condition_variable done;
            unsigned finished = 0;
            for (unsigned i = 0; i < jobs; ++i)
                WorkPool::post([&] {
                    const bool same = Volumes::mountPointsWithin(top.native()) == expected;
                    std::lock_guard guard(lock);
                    if (!same) problems += "a pool thread; ";
                    // Only the last job to finish wakes the waiter; finished is counted under the
                    // same lock the waiter uses.
                    if (++finished == jobs) done.notify_all();
                });
            std::unique_lock wait(lock);
            // With a pool one wide the wait is skipped. Otherwise, a pool that has not run every
            // job within 20 seconds is reported rather than waited on forever.
            if (WorkPool::width() > 1 && !done.wait_for(wait, std::chrono::seconds(20), [&] { return finished == jobs; }))
                problems += "the pool did not answer; ";
            return problems;
        };
        auto mountAt = [](const fs::path& at) {
            // A 1 MiB tmpfs with no setuid or device files; the source string is only a label.
            return ::mount("vessiltane-volume", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
        };
        // Three stages: first mounted, then second added, then first detached. Each must be seen
        // alike by every thread, so a thread that kept the earlier table fails a later stage.
        if (!mountAt(top / "first")) return "mounting a tmpfs failed";
        if (auto p = seenEverywhere({(top / "first").native()}); !p.empty()) return "one volume: " + p;
        if (!mountAt(top / "second")) return "mounting a tmpfs failed";
        if (auto p = seenEverywhere({(top / "first").native(), (top / "second").native()}); !p.empty())
            return "two volumes: " + p;
        ::umount2((top / "first").c_str(), MNT_DETACH);
        if (auto p = seenEverywhere({(top / "second").native()}); !p.empty()) return "one unmounted: " + p;
        return "";
#else
        return "";
#endif
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << run.unavailable;
    EXPECT_EQ(run.failure, "");
}

TEST(MountTable, CapacityOfTheRoot) {
    auto c = Volumes::capacity("/");
    ASSERT_TRUE(c.has_value());
    // Available space can't exceed the total, and the root's total must be positive.
    EXPECT_GT(c->total, 0);
    EXPECT_GE(c->total, c->available);
}

TEST(MountTable, VolumeNameIsTheLabelLinkedToItsDevice) {
    testing_support::TempDir dir;
    const auto dev = dir.path() / "dev";
    const auto labels = dev / "disk" / "by-label";
    // Empty files stand in for devices; labelOf is given this folder in place of the system's
    // by-label folder.
    testing_support::writeFile(dev / "sda1", "");
    testing_support::writeFile(dev / "sdb1", "");
    testing_support::makeFolders(labels);
    testing_support::makeSymlink("../../sdb1", labels / "Backup");
    // The link's name keeps a literal "\x20", which labelOf must turn into a space: "Macintosh
    // HD".
    testing_support::makeSymlink("../../sda1", labels / "Macintosh\\x20HD");
    // A link to a device that isn't there, so no mount can match it.
    testing_support::makeSymlink("../../gone", labels / "Dangling");
    const auto table = Volumes::parseMountInfo("28 1 254:0 / / rw - ext4 " + (dev / "sda1").string() + " rw\n" +
                              "30 28 8:17 / /media/b rw - ext4 " + (dev / "sdb1").string() + " rw\n" +
                              "31 28 0:60 / /overlay rw - overlay overlay rw\n");
    EXPECT_EQ(Volumes::labelOf("/", table, labels), "Macintosh HD");
    EXPECT_EQ(Volumes::labelOf("/media/b", table, labels), "Backup");
    // The overlay's source is not a device path, "/nowhere" is in no row, and a labels folder that
    // doesn't exist gives no label rather than an error.
    EXPECT_EQ(Volumes::labelOf("/overlay", table, labels), std::nullopt);
    EXPECT_EQ(Volumes::labelOf("/nowhere", table, labels), std::nullopt);
    EXPECT_EQ(Volumes::labelOf("/", table, dir.path() / "no-labels"), std::nullopt);
}

TEST(LocationsPaths, StandardizeAndSystemView) {
    // "." and ".." parts are folded and the trailing slash is dropped; ".." at the top stays at
    // "/", as in "/../x" giving "/x".
    EXPECT_EQ(Locations::standardize("/a/b/../c/./d/"), "/a/c/d");
    EXPECT_EQ(Locations::standardize("/../x"), "/x");
    EXPECT_EQ(Locations::standardize("/"), "/");
    // The trailing slash on the root is not carried into the joined paths.
    Locations::setRoot("/tmp/r/");
    EXPECT_EQ(Locations::system("/Library/Caches").string(), "/tmp/r/Library/Caches");
    EXPECT_EQ(Locations::systemView("/tmp/r/Library/x"), "/Library/x");
    // The root is stripped only at a folder boundary, so "/tmp/rx" is left whole though it starts
    // with "/tmp/r".
    EXPECT_EQ(Locations::systemView("/tmp/rx/Library"), "/tmp/rx/Library");
    // Resetting to "" maps system paths to themselves again.
    Locations::setRoot("");
    EXPECT_EQ(Locations::system("/Library").string(), "/Library");
}

TEST(DiskImagesTest, AttachedImagesFromTheToolsListing) {
    // As "hdiutil info -plist" prints it: one image with a partition map and
    // two volumes, one attached without a volume, and entries no one can use.
    const std::string listing = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>framework</key><string>671.100.2</string>
	<key>images</key>
	<array>
		<dict>
			<key>image-path</key><string>/Users/me/Downloads/Tool Installer.dmg</string>
			<key>image-type</key><string>read-only disk image</string>
			<key>system-entities</key>
			<array>
				<dict><key>content-hint</key><string>GUID_partition_scheme</string><key>dev-entry</key><string>/dev/disk4</string></dict>
				<dict><key>dev-entry</key><string>/dev/disk4s1</string><key>mount-point</key><string>/Volumes/Tool</string></dict>
				<dict><key>dev-entry</key><string>/dev/disk4s2</string><key>mount-point</key><string>/Volumes/Tool Extras</string></dict>
			</array>
		</dict>
		<dict>
			<key>image-path</key><string>/Users/me/Documents/Blank.sparseimage</string>
			<key>system-entities</key>
			<array><dict><key>dev-entry</key><string>/dev/disk5</string></dict></array>
		</dict>
		<dict>
			<key>image-path</key><string>relative.dmg</string>
			<key>system-entities</key>
			<array><dict><key>mount-point</key><string>/Volumes/Relative</string></dict></array>
		</dict>
		<dict>
			<key>image-path</key><string>/Users/me/odd.iso</string>
			<key>system-entities</key>
			<array><dict><key>mount-point</key><integer>3</integer></dict><string>stray</string></array>
		</dict>
		<string>not an image</string>
	</array>
</dict>
</plist>
)";
    // Only entities with a string mount point under an image with an absolute path count, each
    // mapped to its image. The whole-disk entry, the image with no volume, the relative path, the
    // integer mount point and the stray strings all add nothing.
    EXPECT_EQ(DiskImages::parseAttached(listing),
              (std::map<std::string, std::string>{{"/Volumes/Tool", "/Users/me/Downloads/Tool Installer.dmg"},
                                                  {"/Volumes/Tool Extras", "/Users/me/Downloads/Tool Installer.dmg"}}));
    // Empty output, a shell error, an empty plist and "images" of the wrong type all give an empty
    // map rather than an error.
    for (const char* nothing : {"", "hdiutil: info: command not found", "<plist><array/></plist>",
                                "<plist><dict><key>images</key><string>x</string></dict></plist>"})
        EXPECT_TRUE(DiskImages::parseAttached(nothing).empty()) << nothing;
}

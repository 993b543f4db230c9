// Times the search for one application's leftovers on a Mac with many
// applications: 2,000 application bundles (200 vendors of ten applications
// each) and 20,000 entries in the Library folders the search lists, ten named
// after each application the way applications name their files. The home and
// the system root are a temporary folder of their own, removed at the end.
// The applications are listed once, as the uninstaller's list does before
// anything is picked; then one application's leftovers are searched for as
// picking it in the list does, against what the listing read. Prints the listing's and the search's wall
// times, each the median and the slowest of the rounds, in milliseconds.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch_folder.h"
#include "modules/system/uninstaller.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kVendors = 200;
constexpr int kAppsPerVendor = 10;
constexpr int kRounds = 5;

std::string number(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

bool writeFile(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

struct Sample {
    std::string name;  // "Vendor007 Studio 3"
    std::string id;    // "com.vendor007.studio3"
};

std::vector<Sample> samples() {
    const char* products[kAppsPerVendor] = {"Studio", "Notes",  "Player", "Sync",   "Viewer",
                                            "Editor", "Mailer", "Camera", "Budget", "Reader"};
    std::vector<Sample> out;
    for (int v = 0; v < kVendors; ++v)
        for (int a = 0; a < kAppsPerVendor; ++a) {
            const std::string vendor = "Vendor" + number(v);
            std::string lowered = products[a];
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return char(std::tolower(c)); });
            out.push_back({vendor + " " + products[a] + " " + std::to_string(v % 7 + 1),
                           "com.vendor" + number(v) + "." + lowered + std::to_string(v % 7 + 1)});
        }
    return out;
}

bool makeMac(const fs::path& home, const fs::path& root) {
    const fs::path library = home / "Library";
    for (const Sample& app : samples()) {
        const fs::path bundle = root / "Applications" / (app.name + ".app");
        const std::string plist =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>" + app.id + "</string>"
            "<key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>\n";
        if (!writeFile(bundle / "Contents/Info.plist", plist) ||
            !writeFile(bundle / "Contents/MacOS" / app.name, "binary"))
            return false;
        // Ten entries of the Library named after it, as applications name them.
        const std::vector<fs::path> entries = {
            library / "Preferences" / (app.id + ".plist"),
            library / "Caches" / app.id / "Cache.db",
            library / "Application Support" / app.name / "data",
            library / "Containers" / app.id / "Data" / "x",
            library / "Saved Application State" / (app.id + ".savedState") / "data.data",
            library / "HTTPStorages" / app.id / "httpstorages.sqlite",
            library / "WebKit" / app.id / "WebsiteData" / "x",
            library / "Logs" / (app.name + ".log"),
            library / "Cookies" / (app.id + ".binarycookies"),
            library / "Group Containers" / ("group." + app.id) / "x",
        };
        for (const fs::path& entry : entries)
            if (!writeFile(entry, "x")) return false;
    }
    return true;
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%s\t%.1f\t%.1f\n", what, times[times.size() / 2], times.back());
}

}  // namespace

int main() {
    const ScratchFolder scratch("leftovers");
    if (!scratch.made()) return 1;
    const fs::path top = scratch.path();
    const fs::path home = top / "home";
    const fs::path root = top / "root";
    if (!makeMac(home, root)) {
        std::perror("making the sample Mac");
        return 1;
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("VESSILTANE_ROOT", root.c_str(), 1);

    std::vector<double> listingTimes, searchTimes;
    size_t found = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto token = std::make_shared<ScanToken>();
        const Steady::time_point start = Steady::now();
        const Uninstaller::Listing listing = Uninstaller::list(token, nullptr);
        const std::vector<InstalledApp>& apps = listing.apps;
        const Steady::time_point listed = Steady::now();
        if (apps.size() != size_t(kVendors * kAppsPerVendor)) {
            std::fprintf(stderr, "listed %zu applications, not %d\n", apps.size(), kVendors * kAppsPerVendor);
            return 1;
        }
        // An application in the middle of the list, as one is picked.
        const InstalledApp& picked = apps[apps.size() / 2];
        found = Uninstaller::leftovers(picked, SpotlightSearch::Sensitivity::enhanced, true, nullptr, listing.installed)
                    .size();
        const Steady::time_point searched = Steady::now();
        listingTimes.push_back(ms(listed - start));
        searchTimes.push_back(ms(searched - listed));
    }
    if (found < 10) {
        std::fprintf(stderr, "found %zu leftovers of the picked application, not 10\n", found);
        return 1;
    }
    print("listing 2000 applications", listingTimes);
    print("one leftover search, 20000 entries", searchTimes);
    return 0;
}

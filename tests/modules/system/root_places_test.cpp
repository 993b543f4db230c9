// What the program offers to remove in the system's folders lies in the root
// side's own table of places: the catalog's system rules, the uninstaller's
// system leftover folders and the orphan scan's. A rule or a folder added to
// one of them without the table fails here, before a user's batch would be
// refused item by item.
#include <gtest/gtest.h>

#include <unistd.h>

#include "engine/catalog.h"
#include "engine/root/system_places.h"
#include "modules/protection/orphans.h"
#include "modules/system/uninstaller.h"
#include "platform/locations.h"
#include "support/test_env.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A name any place's shape takes: a property list named like a bundle identifier.
constexpr const char* kSample = "com.example.sample.plist";

SystemPlaces::Facts facts() { return SystemPlaces::factsFor(::getuid(), {}); }

}  // namespace

class RootPlaces : public TestEnv {};

TEST_F(RootPlaces, TheCatalogsSystemRulesLieInThePlaces) {
    int systemRules = 0;
    for (const auto& catalog : {Catalog::systemJunk(), Catalog::mail(), Catalog::privacy(), Catalog::photos(),
                                Catalog::music()})
        for (const JunkCategory& category : catalog)
            for (const PathRule& rule : category.rules) {
                if (rule.pattern.front() != '/') continue;
                ++systemRules;
                std::string path = rule.pattern;
                for (size_t star; (star = path.find('*')) != std::string::npos;) path.replace(star, 1, kSample);
                EXPECT_EQ(SystemPlaces::refusal(sys(path).native(), facts()), std::nullopt) << rule.pattern;
            }
    EXPECT_GT(systemRules, 0);
}

TEST_F(RootPlaces, TheUninstallersSystemLeftoverFoldersLieInThePlaces) {
    int systemFolders = 0;
    for (const auto& [folder, label] : Uninstaller::leftoverRoots()) {
        if (!Locations::isWithin(folder.native(), root().native())) continue;
        ++systemFolders;
        EXPECT_EQ(SystemPlaces::refusal((folder / kSample).native(), facts()), std::nullopt) << label;
    }
    EXPECT_GT(systemFolders, 0);
}

// The orphan scan's folders are its own: what it finds in each system one is
// looked at instead.
TEST_F(RootPlaces, WhatTheOrphanScanFindsInTheSystemsFoldersLiesInThePlaces) {
    const char* folders[] = {"/Library/Application Support", "/Library/LaunchAgents", "/Library/LaunchDaemons",
                             "/Library/Preferences", "/Library/PrivilegedHelperTools"};
    for (const char* folder : folders) writeFile(sys(folder) / "com.example.gone.plist", "<plist/>");
    int found = 0;
    for (const ScanCategory& category : Orphans::scan({}, {}, nullptr, {}))
        for (const ScanItem& item : category.items) {
            if (!Locations::isWithin(item.url.native(), root().native())) continue;
            ++found;
            EXPECT_EQ(SystemPlaces::refusal(item.url.native(), facts()), std::nullopt) << item.url;
        }
    EXPECT_EQ(found, int(std::size(folders)));
}

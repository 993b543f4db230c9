// The uninstaller screen over fixture applications in a temporary
// /Applications: the search, the list and its choice, the details with the
// leftovers (Spotlight's hits searched with the state's sensitivity), the two
// modes, and Uninstall, which moves the bundle and the ticked leftovers to the
// Trash and nothing else.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QAccessible>
#include <QTest>
#include <filesystem>

#include "app/controls/app_icons.h"
#include "app/controls/buttons.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/link_button.h"
#include "app/controls/pill.h"
#include "app/controls/segmented_control.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "app/shell/result_announcer.h"
#include "engine/installed_bundles.h"
#include "engine/removal/admin.h"
#include "modules/system/spotlight_search.h"
#include "screens/orphans_pane.h"
#include "screens/permission_hint.h"
#include "screens/uninstaller_view.h"
#include "support/app_bundle.h"
#include "support/fake_workspace.h"
#include "support/recording_runner.h"
#include "support/window/accessibility_spy.h"
#include "support/window/icns.h"
#include "screen_test.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A reader attached for one test, so the lists' own events are sent as on a
// desktop.
struct ReaderAttached {
    ReaderAttached() { QAccessible::setActive(true); }
    ~ReaderAttached() { QAccessible::setActive(false); }
};

constexpr int64_t kMB = 1'000'000;

InstalledApp app(std::string name, std::string bundleID) {
    InstalledApp a;
    a.id = "/Applications/" + name + ".app";
    a.name = std::move(name);
    a.url = a.id;
    a.bundleID = std::move(bundleID);
    return a;
}

TEST(UninstallerSearch, MatchesNameOrIdentifierIgnoringCaseInListOrder) {
    const std::vector<InstalledApp> apps = {app("Editor", "com.example.editor"), app("Sample Notes", "com.example.notes"),
                                            app("NOTEPAD", "org.pad.note"), app("Zip", "com.zip.archiver")};
    struct Case {
        std::string query;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"", {"Editor", "Sample Notes", "NOTEPAD", "Zip"}},
        {"note", {"Sample Notes", "NOTEPAD"}},         // upper-case names match a lower-case query
        {"example.notes", {"Sample Notes"}},           // a middle part of an identifier
        {"ARCHIVER", {"Zip"}},
        {" ", {"Sample Notes"}},                       // blanks are not trimmed away
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& a : UninstallerView::filtered(apps, c.query)) names.push_back(a.name);
        EXPECT_EQ(names, c.names) << "query '" << c.query << "'";
    }
}

class UninstallerViewTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        workspace = installFakeWorkspace();  // no application runs
        runner = std::make_unique<RecordingRunner>();
        writeAppBundle(sys("/Applications/Editor.app"), "com.example.editor", "1.0");
        writeAppBundle(notes(), "com.example.notes", "3.2");
        writeAppBundle(sys("/Applications/Tailnet.app"), "com.tailscale.ipn", "2.0");
        allocateFile(library("Application Support/com.example.notes/notes.db"), 1 * kMB);
        allocateFile(library("Preferences/com.example.notes.plist"), 2 * kMB);
        allocateFile(library("Saved Application State/com.example.notes.savedState/windows.plist"), 3 * kMB);
        allocateFile(library("Caches/com.example.editor/cache.db"), 4096);
    }

    fs::path notes() const { return sys("/Applications/Sample Notes.app"); }
    fs::path library(const std::string& rest) const { return home() / "Library" / rest; }

    std::unique_ptr<UninstallerView> shownView() {
        auto view = std::make_unique<UninstallerView>(context());
        view->resize(1000, 760);
        view->show();
        return view;
    }

    // Clicks the list's row of the application, as the user picks it.
    static void clickRow(UninstallerView& view, const std::string& name) {
        AppListModel* model = view.appModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->apps()[size_t(row)].name == name) {
                const QRect rect = view.appList()->visualRect(model->index(row));
                QTest::mouseClick(view.appList()->viewport(), Qt::LeftButton, {}, rect.center());
                return;
            }
        ADD_FAILURE() << "no row " << name;
    }

    std::vector<std::string> listed(const UninstallerView& view) const {
        std::vector<std::string> names;
        for (const auto& a : view.appModel()->apps()) names.push_back(a.name);
        return names;
    }

    std::shared_ptr<FakeWorkspace> workspace;
    std::unique_ptr<RecordingRunner> runner;
};

TEST_F(UninstallerViewTest, TheListLoadsOnceAndAChoiceSurvivesTheSearch) {
    auto view = shownView();
    EXPECT_EQ(view->mode(), 0);
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_EQ(view->listOverlay(), "loading");
    EXPECT_EQ(view->findChild<TextLabel*>("loadingMessage")->text(), QString::fromUtf8("Reading your Applications\u2026"));
    EXPECT_EQ(view->detailsContent(), "pick");
    executor->settle();
    EXPECT_EQ(view->listOverlay(), "");
    EXPECT_EQ(listed(*view), (std::vector<std::string>{"Editor", "Sample Notes", "Tailnet"}));

    // Coming into view again keeps the list.
    view->hide();
    view->show();
    EXPECT_EQ(executor->queuedWork(), 0u);

    clickRow(*view, "Sample Notes");
    ASSERT_TRUE(state().selectedApp());
    EXPECT_EQ(state().selectedApp()->name, "Sample Notes");

    // Filtered away and back: still chosen, in the state and in the list.
    EXPECT_FALSE(view->clearSearchButton()->isVisibleTo(view.get()));
    QTest::keyClicks(view->searchField(), "EDIT");
    EXPECT_EQ(listed(*view), std::vector<std::string>{"Editor"});
    ASSERT_TRUE(view->clearSearchButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->clearSearchButton()->accessibleName(), "Clear search");
    EXPECT_EQ(state().selectedApp()->name, "Sample Notes");
    QTest::mouseClick(view->clearSearchButton(), Qt::LeftButton);
    EXPECT_TRUE(view->query().isEmpty());
    EXPECT_EQ(listed(*view).size(), 3u);
    ASSERT_TRUE(state().selectedApp());
    EXPECT_EQ(state().selectedApp()->name, "Sample Notes");
    const QModelIndexList chosen = view->appList()->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].row(), 1);

    // No applications at all: the empty state, whose Reload reads them again.
    fs::remove_all(sys("/Applications"));
    state().reloadApps();
    executor->settle();
    EXPECT_EQ(view->listOverlay(), "empty");
    writeAppBundle(sys("/Applications/Zip.app"), "com.zip.archiver", "1.0");
    auto* empty = view->findChild<EmptyStateView*>();
    for (auto* e : view->findChildren<EmptyStateView*>())
        if (e->findChild<TextLabel*>("title")->text() == "No applications found") empty = e;
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->actionButton()->text(), "Reload");
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
    executor->settle();
    EXPECT_EQ(listed(*view), std::vector<std::string>{"Zip"});
}

TEST_F(UninstallerViewTest, WithNoApplicationChosenDownChoosesTheFirstAndUpTheLast) {
    auto view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    executor->settle();
    ASSERT_EQ(listed(*view), (std::vector<std::string>{"Editor", "Sample Notes", "Tailnet"}));
    QListView* list = view->appList();
    struct Case {
        const char* what;
        std::string clickedFirst;  // a choice made and then cleared, leaving the list's current row there
        Qt::Key key;
        std::string chosen;
    } cases[] = {
        {"the list just reached by Tab", "", Qt::Key_Down, "Editor"},
        {"a choice cleared at the last row", "Tailnet", Qt::Key_Down, "Editor"},
        {"a choice cleared at the first row", "Editor", Qt::Key_Up, "Tailnet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.clickedFirst.empty()) clickRow(*view, c.clickedFirst);
        state().select(std::nullopt);
        list->clearFocus();
        list->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(state().selectedApp());
        QTest::keyClick(list, c.key);
        ASSERT_TRUE(state().selectedApp());
        EXPECT_EQ(state().selectedApp()->name, c.chosen);
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(list->currentIndex().data(AppListModel::IDRole).toString().toStdString(), state().selectedApp()->id);
    }
    // With one chosen, the arrows go on from it.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(state().selectedApp()->name, "Sample Notes");
    executor->settle();
}

TEST_F(UninstallerViewTest, DetailsShowTheLeftoversFoundWithTheStatesSpotlightSensitivity) {
    const fs::path hit = home() / "Documents/Notes Export/notes.sqlite";
    allocateFile(hit, 512 * 1024);
    // Spotlight knows the file by the deep query of the name and identifier only.
    const auto query = SpotlightSearch::predicate("Sample Notes", "com.example.notes", SpotlightSearch::Sensitivity::deep);
    ASSERT_TRUE(query);
    const std::string mdfind = systemTool("/usr/bin/mdfind") + " " + Admin::quote(*query);
    runner->answer(mdfind, true, hit.native() + "\n");
    state().setSpotlightSensitivity(SpotlightSearch::Sensitivity::deep);
    auto view = shownView();
    executor->settle();
    clickRow(*view, "Sample Notes");

    // The search runs: the details show the header and the searching line.
    EXPECT_EQ(view->detailsContent(), "details");
    EXPECT_EQ(view->leftoversContent(), "searching");
    EXPECT_EQ(state().progress().message, "Finding leftovers of Sample Notes\u2026");
    EXPECT_EQ(view->details()->findChild<TextLabel*>("appName")->text(), "Sample Notes");
    EXPECT_EQ(view->details()->findChild<TextLabel*>("bundleID")->text(), "com.example.notes");
    EXPECT_EQ(view->details()->findChild<Pill*>("version")->text(), "v3.2");
    EXPECT_FALSE(view->details()->findChild<TextLabel*>("leftoverCount")->isVisibleTo(view.get()));
    executor->settle();

    bool asked = false;
    for (const auto& command : runner->commands())
        if (command.rfind(mdfind, 0) == 0) asked = true;
    EXPECT_TRUE(asked);

    // Four leftovers, largest first; the Library ones ticked, Spotlight's not.
    ASSERT_EQ(view->leftoversContent(), "list");
    const auto& leftovers = state().leftovers();
    ASSERT_EQ(leftovers.size(), 4u);
    EXPECT_EQ(leftovers[3].url, hit);
    EXPECT_EQ(leftovers[3].origin, "Spotlight");
    EXPECT_FALSE(leftovers[3].isSelected);
    const auto boxes = view->leftoverBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_FALSE(boxes[3]->isOn());
    EXPECT_EQ(boxes[3]->label(), "notes.sqlite, 524 KB");
    int dividers = 0;
    for (auto* d : view->details()->findChildren<Divider*>())
        if (d->isVisibleTo(view.get())) ++dividers;
    EXPECT_EQ(dividers, 3);
    std::vector<QString> places;
    for (auto* place : view->details()->findChildren<TextLabel*>("leftoverPlace")) places.push_back(place->text());
    EXPECT_EQ(places.back(), QString::fromUtf8("Spotlight \u00B7 ~/Documents/Notes Export/notes.sqlite"));
    EXPECT_EQ(view->details()->findChild<TextLabel*>("leftoverCount")->text(),
              QString::fromUtf8("4 found \u00B7 6 MB selected"));

    // A tick writes that leftover alone; with none ticked the count reads 0 KB
    // and Uninstall stays.
    QTest::mouseClick(boxes[3], Qt::LeftButton);
    EXPECT_TRUE(state().leftovers()[3].isSelected);
    EXPECT_EQ(view->details()->findChild<TextLabel*>("leftoverCount")->text(),
              QString::fromUtf8("4 found \u00B7 6.5 MB selected"));
    for (Checkbox* box : view->leftoverBoxes())
        if (box->isOn()) QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(view->details()->findChild<TextLabel*>("leftoverCount")->text(),
              QString::fromUtf8("4 found \u00B7 0 KB selected"));
    EXPECT_TRUE(view->uninstallButton()->isEnabled());

    // Both reveal buttons show the bundle in the file manager; a reader
    // tells them apart.
    auto* revealFolder = view->details()->findChild<QAbstractButton*>("revealFolder");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(revealFolder)->text(QAccessible::Name), "Reveal Sample Notes in Finder");
    QTest::mouseClick(revealFolder, Qt::LeftButton);
    for (auto* button : view->details()->findChildren<SecondaryButton*>())
        if (button->text() == "Reveal in Finder") QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(services.revealed, (std::vector<fs::path>{notes(), notes()}));

    // An application without support files says so.
    clickRow(*view, "Tailnet");
    executor->settle();
    EXPECT_EQ(view->leftoversContent(), "none");
    EXPECT_FALSE(view->details()->findChild<TextLabel*>("leftoverCount")->isVisibleTo(view.get()));
}

TEST_F(UninstallerViewTest, ALeftoverOnlyPartlyTheApplicationsIsShownUntickedWithWhy) {
    allocateFile(library("Application Support/Sample Notes Backup/old.db"), 8 * kMB);
    auto view = shownView();
    executor->settle();
    clickRow(*view, "Sample Notes");
    executor->settle();
    ASSERT_EQ(view->leftoversContent(), "list");
    const auto& leftovers = state().leftovers();
    ASSERT_EQ(leftovers.size(), 4u);
    EXPECT_EQ(leftovers[0].url.filename(), "Sample Notes Backup");
    EXPECT_FALSE(leftovers[0].isSelected);
    EXPECT_FALSE(view->leftoverBoxes()[0]->isOn());
    const auto reasons = view->details()->findChildren<TextLabel*>("leftoverReason");
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_EQ(reasons[0]->text(), QString::fromUtf8("Its name only contains \u201CSample Notes\u201D"));
    EXPECT_EQ(view->details()->findChild<TextLabel*>("leftoverCount")->text(),
              QString::fromUtf8("4 found \u00B7 6 MB selected"));
}

TEST_F(UninstallerViewTest, AProtectedApplicationIsMarkedAndWarnedAboutButStillUninstallable) {
    auto view = shownView();
    executor->settle();
    const QModelIndex tailnet = view->appModel()->index(2);
    EXPECT_TRUE(tailnet.data(AppListModel::ProtectedRole).toBool());
    EXPECT_FALSE(view->appModel()->index(1).data(AppListModel::ProtectedRole).toBool());
    clickRow(*view, "Tailnet");
    executor->settle();
    auto* warning = view->details()->findChild<PermissionHint*>();
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->text(),
              QString::fromUtf8("Tailnet looks like a VPN, password manager, input method or cloud client. Removing its "
                                "support files would break it \u2014 review carefully."));
    QTest::mouseClick(warning->button(), Qt::LeftButton);
    EXPECT_EQ(services.opened, std::vector<std::string>{SystemLinks::kFullDiskAccess});
    EXPECT_DOUBLE_EQ(view->uninstallButton()->tint().alphaF(), 0.8f);
    EXPECT_TRUE(view->uninstallButton()->isEnabled());

    clickRow(*view, "Sample Notes");
    executor->settle();
    EXPECT_FALSE(view->details()->findChild<PermissionHint*>());
    EXPECT_DOUBLE_EQ(view->uninstallButton()->tint().alphaF(), 1.0);
}

// A link to an installed application, and an application claiming a
// protected identifier, take nothing but themselves: the list says why
// instead of showing the other application's files.
TEST_F(UninstallerViewTest, ABundleThatGoesAloneSaysWhy) {
    makeSymlink(notes(), home() / "Applications/Notes Link.app");
    // A bundle claiming the identifier the system's own Finder holds.
    writeAppBundle(sys("/System/Library/CoreServices/Finder.app"), "com.apple.finder", "14");
    writeAppBundle(home() / "Applications/Finder.app", "com.apple.finder", "1");
    auto view = shownView();
    executor->settle();
    struct Case {
        std::string name;
        std::string text;
    } cases[] = {
        {"Notes Link",
         "A link to /Applications/Sample Notes.app: uninstalling removes the link only. The application it leads to "
         "stays installed, with its support files, jobs and running processes."},
        {"Finder",
         "Its identifier com.apple.finder belongs to the system\u2019s Finder (/System/Library/CoreServices/Finder.app): "
         "uninstalling removes this bundle only, and no file, job or process named after that identifier."},
        {"Editor", ""},
    };
    for (const auto& c : cases) {
        clickRow(*view, c.name);
        executor->settle();
        auto* none = view->details()->findChild<TextLabel*>("noLeftovers");
        ASSERT_TRUE(none) << c.name;
        if (c.text.empty()) {
            EXPECT_EQ(view->leftoversContent(), "list") << c.name;
            continue;
        }
        EXPECT_EQ(view->leftoversContent(), "none") << c.name;
        EXPECT_TRUE(state().leftovers().empty()) << c.name;
        EXPECT_EQ(none->text(), QString::fromStdString(c.text)) << c.name;
    }
}

TEST_F(UninstallerViewTest, UninstallMovesTheBundleAndTheTickedLeftoversToTheTrashAndNothingElse) {
    auto view = shownView();
    executor->settle();
    clickRow(*view, "Sample Notes");
    executor->settle();
    ASSERT_EQ(view->leftoverBoxes().size(), 3u);
    // Keep the preferences: untick them.
    for (Checkbox* box : view->leftoverBoxes())
        if (box->label().startsWith("com.example.notes.plist")) QTest::mouseClick(box, Qt::LeftButton);

    // A second press while the first runs does nothing more.
    QTest::mouseClick(view->uninstallButton(), Qt::LeftButton);
    QTest::mouseClick(view->uninstallButton(), Qt::LeftButton);
    EXPECT_EQ(executor->queuedWork(), 1u);
    executor->settle();

    const fs::path trash = home() / ".Trash";
    EXPECT_FALSE(fs::exists(notes()));
    EXPECT_TRUE(fs::exists(trash / "Sample Notes.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(trash / "com.example.notes/notes.db"));
    EXPECT_TRUE(fs::exists(trash / "com.example.notes.savedState/windows.plist"));
    EXPECT_TRUE(fs::exists(library("Preferences/com.example.notes.plist")));
    EXPECT_FALSE(fs::exists(trash / "com.example.notes.plist"));
    EXPECT_TRUE(fs::exists(sys("/Applications/Editor.app")));
    EXPECT_TRUE(fs::exists(library("Caches/com.example.editor/cache.db")));
    size_t inTrash = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(trash)) ++inTrash;
    EXPECT_EQ(inTrash, 3u);

    // The summary; the application leaves the list and the details go back to "Pick an app".
    ASSERT_TRUE(state().lastCleanup());
    EXPECT_EQ(state().lastCleanup()->title, "Uninstalled Sample Notes");
    EXPECT_EQ(state().lastCleanup()->removedCount, 3);
    EXPECT_TRUE(state().lastCleanup()->failures.empty());
    EXPECT_EQ(listed(*view), (std::vector<std::string>{"Editor", "Tailnet"}));
    EXPECT_FALSE(state().selectedApp());
    EXPECT_EQ(view->detailsContent(), "pick");
    EXPECT_TRUE(view->appList()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(UninstallerViewTest, TheOrphanedFilesModeShowsThePaneAndSwitchingBackKeepsTheChoice) {
    allocateFile(library("Preferences/com.gone.tool.plist"), 4096);
    auto view = shownView();
    executor->settle();
    clickRow(*view, "Editor");
    executor->settle();
    view->setQuery("ed");

    QTest::mouseClick(view->modeControl()->segment(1), Qt::LeftButton);
    EXPECT_EQ(view->mode(), 1);
    ASSERT_TRUE(view->orphansPane());
    EXPECT_TRUE(view->orphansPane()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->appList()->isVisibleTo(view.get()));
    EXPECT_TRUE(state().scanningOrphans());
    executor->settle();
    ASSERT_TRUE(view->orphansPane()->card("orphans-Preferences"));

    QTest::mouseClick(view->modeControl()->segment(0), Qt::LeftButton);
    EXPECT_TRUE(view->appList()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->orphansPane()->isVisibleTo(view.get()));
    EXPECT_EQ(view->query(), "ed");
    ASSERT_TRUE(state().selectedApp());
    EXPECT_EQ(state().selectedApp()->name, "Editor");
    EXPECT_EQ(view->detailsContent(), "details");
}

namespace {

// What the window said aloud: each notification's message, in order.
std::vector<QString> said(const AccessibilitySpy& spy) {
    std::vector<QString> out;
    for (const HeardEvent& e : spy.of(QAccessible::ObjectShow))
        if (e.role == QAccessible::Notification) out.push_back(e.name);
    return out;
}

// Makes the listing report a place of applications as not answering while it lives.
struct Unanswered {
    explicit Unanswered(std::vector<std::string> lines) { InstalledBundles::addUnknownForTesting(std::move(lines)); }
    ~Unanswered() { InstalledBundles::addUnknownForTesting({}); }
};

}  // namespace

// While a place of applications does not answer, what is installed cannot be
// known: the picked application's leftovers and the orphaned files say so on
// the screen and aloud, naming the place, rather than that there are none.
// Once it answers, the next scan judges them as before.
TEST_F(UninstallerViewTest, APlaceOfApplicationsThatDoesNotAnswerIsNamedWhereNothingCouldBeJudged) {
    allocateFile(library("Preferences/com.gone.tool.plist"), 4096);
    const std::string line = (home() / "Applications").native() + ": not responding";
    const QString why =
        QString::fromStdString(line) + ". Which applications are installed cannot be known until it answers.";
    std::optional<Unanswered> unanswered(std::in_place, std::vector<std::string>{line});
    auto view = shownView();
    new ResultAnnouncer(state(), view.get());
    AccessibilitySpy spy;
    executor->settle();
    spy.clear();  // the listing's own line
    clickRow(*view, "Sample Notes");
    executor->settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().leftovers().empty());
    auto* none = view->findChild<TextLabel*>("noLeftovers");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisibleTo(view.get()));
    EXPECT_EQ(none->text(), "Leftovers cannot be judged: " + why);
    EXPECT_EQ(said(spy), std::vector<QString>{"Sample Notes: Leftovers cannot be judged: " + why});

    spy.clear();
    QTest::mouseClick(view->modeControl()->segment(1), Qt::LeftButton);
    executor->settle();
    QCoreApplication::processEvents();
    OrphansPane* pane = view->orphansPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->content(), "empty");
    auto* empty = pane->findChild<EmptyStateView*>();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->findChild<TextLabel*>("title")->text(), "Orphaned files cannot be judged");
    EXPECT_EQ(empty->findChild<TextLabel*>("message")->text(), why);
    EXPECT_EQ(said(spy), std::vector<QString>{"Orphaned Files scan finished: orphaned files cannot be judged: " + why});

    // Answering again: the orphan and then the leftovers are found.
    unanswered.reset();
    spy.clear();
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
    executor->settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->content(), "cards");
    ASSERT_TRUE(pane->card("orphans-Preferences"));
    EXPECT_EQ(said(spy), std::vector<QString>{ResultAnnouncer::orphansText(state().orphanCategories(), false, true)});
    EXPECT_FALSE(said(spy).front().contains("cannot be judged"));
    QTest::mouseClick(view->modeControl()->segment(0), Qt::LeftButton);
    clickRow(*view, "Editor");
    executor->settle();
    clickRow(*view, "Sample Notes");
    executor->settle();
    EXPECT_FALSE(state().leftovers().empty());
    EXPECT_FALSE(view->findChild<TextLabel*>("noLeftovers")->isVisibleTo(view.get()));
}

TEST_F(UninstallerViewTest, TheHiddenListChoosingItsRowAgainTellsNoOneItTookTheFocus) {
    const ReaderAttached reader;
    auto view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    executor->settle();
    clickRow(*view, "Sample Notes");
    executor->settle();
    QTest::mouseClick(view->modeControl()->segment(1), Qt::LeftButton);
    executor->settle();
    QWidget* scanNow = nullptr;
    for (auto* button : view->orphansPane()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == "Scan Now") scanNow = button;
    ASSERT_TRUE(scanNow);
    scanNow->setFocus(Qt::TabFocusReason);

    // The orphan scan lists the applications again, and the list behind the
    // pane chooses Sample Notes anew: the focus stays on Scan Now, unheard.
    testing_support::AccessibilitySpy spy;
    QTest::keyClick(scanNow, Qt::Key_Space);
    executor->settle();
    EXPECT_EQ(QApplication::focusWidget(), scanNow);
    for (const testing_support::HeardEvent& e : spy.of(QAccessible::Focus))
        ADD_FAILURE() << "focus heard on " << e.name.toStdString();
    // Nor is its row heard selected again.
    for (const QAccessible::Event type : {QAccessible::Selection, QAccessible::SelectionAdd, QAccessible::SelectionRemove})
        for (const testing_support::HeardEvent& e : spy.of(type))
            ADD_FAILURE() << "selection heard on " << e.name.toStdString();
    ASSERT_TRUE(state().selectedApp());
    EXPECT_EQ(state().selectedApp()->name, "Sample Notes");
    const QModelIndexList chosen = view->appList()->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].data().toString(), "Sample Notes");

    // Back in the list the keyboard's row is heard again.
    QTest::mouseClick(view->modeControl()->segment(0), Qt::LeftButton);
    view->appList()->setFocus(Qt::TabFocusReason);
    spy.clear();
    QTest::keyClick(view->appList(), Qt::Key_Down);
    ASSERT_FALSE(spy.focused().empty());
    EXPECT_EQ(spy.focused().back(), "Tailnet");
    // And the shown list says which row it chose.
    ASSERT_EQ(spy.of(QAccessible::SelectionAdd).size(), 1u);
    EXPECT_EQ(spy.of(QAccessible::SelectionAdd).front().name, "Tailnet");
    executor->settle();
}

TEST_F(UninstallerViewTest, EachApplicationShowsItsOwnIconInItsRowAndLargerInItsHeader) {
    // Editor has a red icon of its own, Sample Notes a blue one, Tailnet none.
    const QColor red(220, 30, 40), blue(30, 60, 220);
    writeAppBundle(sys("/Applications/Editor.app"), "com.example.editor", "1.0", "", "Editor");
    writeFile(sys("/Applications/Editor.app/Contents/Resources/Editor.icns"), icns({{"ic07", squarePng(128, red)}}));
    writeAppBundle(notes(), "com.example.notes", "3.2", "", "Notes.icns");
    writeFile(notes() / "Contents/Resources/Notes.icns", icns({{"ic07", squarePng(128, blue)}}));
    auto view = shownView();
    executor->settle();
    clickRow(*view, "Sample Notes");
    // The first drawing asks for the icons; they are read in the background
    // and drawn once read.
    render(*view, QSize(1000, 760));
    executor->settle();
    const QImage image = render(*view, QSize(1000, 760));

    // A row's icon is 22 points square, 16 points in from the list's edge
    // and centred on the row.
    QListView* list = view->appList();
    auto rowIcon = [&](int row) {
        const QRect rect = list->visualRect(view->appModel()->index(row));
        return QRectF(QPointF(list->viewport()->mapTo(view.get(), rect.topLeft())) + QPointF(16, rect.height() / 2.0 - 11),
                      QSizeF(22, 22));
    };
    const QRectF editor = rowIcon(0), tailnet = rowIcon(2);
    for (QPointF inside : {editor.center(), editor.topLeft() + QPointF(1, 1), editor.bottomRight() - QPointF(1, 1)})
        EXPECT_TRUE(near(pixel(image, inside), red)) << inside.x() << "," << inside.y();
    for (QPointF outside : {editor.topLeft() - QPointF(2, 0), editor.topRight() + QPointF(2, 11),
                            editor.bottomLeft() + QPointF(11, 2)})
        EXPECT_FALSE(near(pixel(image, outside), red, 60)) << outside.x() << "," << outside.y();
    // An application without an icon of its own: the generic symbol, grey.
    const QColor generic = pixel(image, tailnet.topLeft() + QPointF(5, 11));
    EXPECT_FALSE(near(generic, Theme::windowBackground(), 20)) << generic.name().toStdString();
    EXPECT_LT(std::abs(generic.red() - generic.blue()), 12) << generic.name().toStdString();

    // The chosen application's header shows its icon at 54 points.
    auto* header = view->details()->findChild<AppIconView*>("appIcon");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size(), QSize(54, 54));
    const QRectF big(QPointF(header->mapTo(view.get(), QPoint(0, 0))), QSizeF(54, 54));
    for (QPointF inside : {big.center(), big.topLeft() + QPointF(1, 1), big.bottomRight() - QPointF(1, 1)})
        EXPECT_TRUE(near(pixel(image, inside), blue)) << inside.x() << "," << inside.y();
    EXPECT_FALSE(near(pixel(image, big.topLeft() - QPointF(2, 2)), blue, 60));
}

}  // namespace

// Tab into the application list, with no row current yet and again with one:
// the list is heard taking the focus, then the row the keyboard is on, each
// once, the row last.
TEST_F(UninstallerViewTest, TabIntoTheListTellsTheListThenItsRow) {
    const ReaderAttached reader;
    auto view = shownView();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    executor->settle();
    QAbstractItemView* list = view->appList();
    ASSERT_GT(list->model()->rowCount(), 1);
    for (const char* when : {"no row current", "a row current"}) {
        SCOPED_TRACE(when);
        list->clearFocus();
        testing_support::AccessibilitySpy spy;
        list->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QString row = list->currentIndex().data().toString();
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(spy.focused(), (std::vector<QString>{"Installed applications", row}));
    }
}

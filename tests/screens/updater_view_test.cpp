// The updates screen over the state's update check, with a fake feed fetcher:
// what it shows before, during and after a check, the pre-release switch, and
// which links it opens.
#include <gtest/gtest.h>

#include <tuple>

#include <QApplication>
#include <QTest>

#include "app/controls/app_icons.h"
#include "app/controls/buttons.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/focus_ring.h"
#include "app/controls/link_button.h"
#include "app/controls/stat_card.h"
#include "app/controls/text_label.h"
#include "app/controls/toggle_switch.h"
#include "modules/system/updater.h"
#include "platform/plist.h"
#include "app/shell/result_announcer.h"
#include "screens/permission_hint.h"
#include "screens/updater_view.h"
#include "support/fake_feed_fetcher.h"
#include "support/window/accessibility_spy.h"
#include "screen_test.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kFeed = "https://feeds.example.com/editor.xml";

std::string feedItem(const std::string& version) {
    return "<item><enclosure url=\"https://dl.example.com/Editor-" + version + ".zip\" sparkle:shortVersionString=\"" +
           version + "\"/></item>";
}

class UpdaterViewTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        makeApp("Editor", {{"SUFeedURL", Plist::Value::makeString(kFeed)}});
        makeApp("Notes", {});
        makeApp("Viewer", {});
        fetcher = std::make_shared<FakeFeedFetcher>();
        Updater::setFetcherForTesting(fetcher);
        view = std::make_unique<UpdaterView>(context());
        view->resize(1000, 760);
    }
    void TearDown() override {
        view.reset();
        Updater::setFetcherForTesting(nullptr);
        ScreenTest::TearDown();
    }

    void makeApp(const std::string& name, std::map<std::string, Plist::Value> info) {
        info["CFBundleIdentifier"] = Plist::Value::makeString("com.example." + name);
        info["CFBundleShortVersionString"] = Plist::Value::makeString("1.0");
        writeFile(sys("/Applications") / (name + ".app") / "Contents/Info.plist",
                  Plist::toXml(Plist::Value::makeDict(std::move(info))));
    }
    void feed(const std::string& items) {
        fetcher->answers[kFeed] = FakeFeedFetcher::answer(
            200, "<?xml version=\"1.0\"?><rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                 "<channel>" + items + "</channel></rss>");
    }

    // The texts of the statistic cards, "title=value caption".
    QStringList cards() const {
        QStringList texts;
        for (auto* card : view->findChildren<StatCard*>())
            if (card->isVisibleTo(view.get())) texts << card->value() + " " + card->caption().value_or("");
        return texts;
    }
    EmptyStateView* emptyState() const {
        for (auto* e : view->findChildren<EmptyStateView*>())
            if (e->isVisibleTo(view.get())) return e;
        return nullptr;
    }
    QString emptyTitle() const {
        auto* e = emptyState();
        return e ? e->findChild<TextLabel*>(QStringLiteral("title"))->text() : QString();
    }
    int rows() const {
        int n = 0;
        for (auto* r : view->findChildren<QWidget*>(QStringLiteral("UpdateRow"))) n += r->isVisibleTo(view.get());
        return n;
    }

    std::shared_ptr<FakeFeedFetcher> fetcher;
    std::unique_ptr<UpdaterView> view;
};

}  // namespace

TEST_F(UpdaterViewTest, BeforeDuringAndAfterACheck) {
    feed(feedItem("2.0") + feedItem("3.0-beta"));
    view->show();
    // Before any check: no counters, no switch, the invitation.
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(view->prereleaseSwitch(), nullptr);
    EXPECT_EQ(emptyTitle(), "Check for updates");
    ASSERT_TRUE(emptyState()->actionButton());
    EXPECT_EQ(emptyState()->actionButton()->text(), "Check Now");

    QTest::mouseClick(emptyState()->actionButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(state().updaterRunning());
    EXPECT_EQ(view->checkButton(), nullptr);
    EXPECT_TRUE(cards().isEmpty());
    auto* running = view->findChild<TextLabel*>(QStringLiteral("runningProgress"));
    ASSERT_TRUE(running);
    EXPECT_EQ(running->text(), "Reading your Applications\u2026");

    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(state().updaterRunning());
    ASSERT_TRUE(view->checkButton());
    EXPECT_EQ(cards(), (QStringList{"1 ready to download", "1 apps that publish one", "2 App Store or none configured"}));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(emptyState(), nullptr);
    auto* available = view->findChild<TextLabel*>(QStringLiteral("availableVersion"));
    ASSERT_TRUE(available);
    EXPECT_EQ(available->text(), "2.0");

    // The pre-release switch starts a new check at once; the earlier row stays
    // while it runs, the counters go.
    ASSERT_TRUE(view->prereleaseSwitch());
    EXPECT_FALSE(view->prereleaseSwitch()->isChecked());
    QTest::mouseClick(view->prereleaseSwitch(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(state().updaterIncludesPrereleases());
    EXPECT_TRUE(state().updaterRunning());
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(rows(), 1);
    // With the row listed, the header says what runs, as wide as its text.
    auto* header = view->findChild<TextLabel*>(QStringLiteral("headerProgress"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text(), "Reading your Applications\u2026");
    EXPECT_TRUE(header->isVisibleTo(view.get()));
    QCoreApplication::sendPostedEvents();  // the layout takes the new text's width
    EXPECT_GE(header->width(), std::min(190, header->fontMetrics().horizontalAdvance(header->text())));
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<TextLabel*>(QStringLiteral("availableVersion"))->text(), "3.0-beta");
    EXPECT_TRUE(view->prereleaseSwitch()->isChecked());
}

TEST_F(UpdaterViewTest, NothingNewerIsUpToDate) {
    feed(feedItem("1.0"));
    view->show();
    state().checkForUpdates();
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(cards(), (QStringList{"0 all current", "1 apps that publish one", "2 App Store or none configured"}));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(emptyTitle(), "Everything is up to date");
    EXPECT_EQ(emptyState()->actionButton()->text(), "Check again");
    QTest::mouseClick(emptyState()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(state().updaterRunning());
}

// Stop cuts a check short: the screen says it stopped and how far it went,
// shows what it found until then, and claims nothing of the feeds it did
// not read ("Everything is up to date" would).
TEST_F(UpdaterViewTest, AStoppedCheckSaysItStoppedWithWhatItFoundSoFar) {
    // Seven feeds, Editor's in the first batch of five, which is read before
    // Stop is; the others' feeds do not answer.
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Omega", "Sigma"})
        makeApp(name, {{"SUFeedURL", Plist::Value::makeString(std::string("https://feeds.example.com/") + name)}});
    struct Case {
        const char* what;
        std::string editorVersion;   // what Editor's feed advertises
        bool stopAtOnce;             // Stop before any feed is read
        QString title;               // the empty state's, none when rows are shown
        QString message;
        QStringList cards;
        int rows;
        QString note;
    } cases[] = {
        {"nothing newer among the feeds read", "1.0", false, "Update check stopped",
         "Stopped after 5 of 7 update feeds: none of them advertised a newer version.",
         {"0 found so far", "5 of 7 that publish one", "2 App Store or none configured"}, 0, ""},
        {"an update among the feeds read", "2.0", false, "", "",
         {"1 found so far", "5 of 7 that publish one", "2 App Store or none configured"}, 1,
         "Update check stopped after 5 of 7 update feeds: these are the updates found so far."},
        {"stopped before the first batch", "2.0", true, "Update check stopped",
         "Stopped before any update feed was read.",
         {"0 found so far", "0 of 7 that publish one", "2 App Store or none configured"}, 0, ""},
    };
    new ResultAnnouncer(state(), view.get());
    view->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        feed(feedItem(c.editorVersion));
        // An earlier check that found an update: none of it stays behind.
        fetcher->whileBatchRuns = nullptr;
        state().checkForUpdates();
        executor->settle();
        ASSERT_FALSE(state().updaterStopped());

        AccessibilitySpy spy;
        fetcher->whileBatchRuns = [this](size_t) { state().cancelScan(ModuleID::updater); };
        state().checkForUpdates();
        if (c.stopAtOnce) state().cancelScan(ModuleID::updater);
        executor->settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(state().updaterRunning());
        EXPECT_TRUE(state().updaterStopped());
        EXPECT_EQ(emptyTitle(), c.title);
        if (emptyState()) {
            EXPECT_EQ(emptyState()->findChild<TextLabel*>(QStringLiteral("message"))->text(), c.message);
            EXPECT_EQ(emptyState()->actionButton()->text(), "Check again");
        }
        EXPECT_EQ(cards(), c.cards);
        EXPECT_EQ(rows(), c.rows);
        auto* note = view->findChild<PermissionHint*>(QStringLiteral("stopped"));
        EXPECT_EQ(note && note->isVisibleTo(view.get()) ? note->text() : QString(), c.note);
        // What is heard says the same.
        EXPECT_TRUE(view->resultText().startsWith("Update check stopped")) << view->resultText().toStdString();
        std::vector<QString> read;
        for (const HeardEvent& e : spy.of(QAccessible::ObjectShow))
            if (e.role == QAccessible::Notification) read.push_back(e.name);
        EXPECT_EQ(read, std::vector<QString>{view->resultText()});
    }

    // Stopped while the applications are listed (none was known): nothing
    // was counted, and the update an earlier check found is not this one's.
    fetcher->whileBatchRuns = nullptr;
    state().checkForUpdates();
    executor->settle();
    ASSERT_EQ(state().appUpdates().size(), 1u);
    std::filesystem::rename(sys("/Applications"), sys("/Applications.away"));
    state().reloadApps();
    executor->settle();
    ASSERT_TRUE(state().apps().empty());
    std::filesystem::rename(sys("/Applications.away"), sys("/Applications"));
    state().checkForUpdates();
    state().cancelScan(ModuleID::updater);
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(state().updaterStopped());
    EXPECT_EQ(emptyTitle(), "Update check stopped");
    EXPECT_EQ(emptyState()->findChild<TextLabel*>(QStringLiteral("message"))->text(),
              "Stopped before any update feed was read.");
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(view->resultText(), "Update check stopped.");

    // A check that runs to its end says so again.
    feed(feedItem("1.0"));
    state().checkForUpdates();
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(state().updaterStopped());
    EXPECT_EQ(emptyTitle(), "Everything is up to date");
    EXPECT_EQ(cards(), (QStringList{"0 all current", "7 apps that publish one", "2 App Store or none configured"}));
    EXPECT_EQ(view->findChild<PermissionHint*>(QStringLiteral("stopped")), nullptr);
}

// The button pressed goes while the check runs: the focus waits on the
// check's spinner, not on the window nor on a plain text, and goes to what
// stands where the button stood once there is a result, which is read out.
TEST_F(UpdaterViewTest, TheFocusWaitsOnTheCheckAndGoesToItsResultWhichIsReadOut) {
    feed(feedItem("1.0"));
    // The window says the result (its content does, from the state).
    new ResultAnnouncer(state(), view.get());
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    state().checkForUpdates();
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(emptyTitle(), "Everything is up to date");
    QAbstractButton* again = emptyState()->actionButton();
    FocusRing::give(again, true);
    ASSERT_EQ(QApplication::focusWidget(), again);

    testing_support::AccessibilitySpy spy;
    QTest::keyClick(again, Qt::Key_Space);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(state().updaterRunning());
    QWidget* waiting = QApplication::focusWidget();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->objectName(), "checking");
    EXPECT_EQ(waiting->accessibleName(), "Checking for updates");
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_TRUE(FocusRing::fromKeyboard(waiting));

    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(state().updaterRunning());
    ASSERT_TRUE(emptyState());
    EXPECT_EQ(QApplication::focusWidget(), emptyState()->actionButton());
    EXPECT_TRUE(FocusRing::fromKeyboard(emptyState()->actionButton()));
    // Each is heard once: neither the button pressed nor the spinner is
    // heard again as it lets the focus go.
    EXPECT_EQ(spy.focused(), (std::vector<QString>{"Checking for updates", "Check again"}));
    std::vector<QString> read;
    for (const HeardEvent& e : spy.of(QAccessible::ObjectShow))
        if (e.role == QAccessible::Notification) read.push_back(e.name);
    EXPECT_EQ(read, std::vector<QString>{view->resultText()});
    EXPECT_TRUE(view->resultText().startsWith("Everything is up to date."));

    // With updates found, the result says how many; a focus the user moved
    // meanwhile stays where the user put it.
    feed(feedItem("2.0"));
    FocusRing::give(emptyState()->actionButton(), true);
    QTest::keyClick(emptyState()->actionButton(), Qt::Key_Space);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget elsewhere;
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    elsewhere.setParent(view.get());
    elsewhere.show();
    elsewhere.setFocus(Qt::TabFocusReason);
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->resultText(), "Updates available: 1, ready to download");
    EXPECT_EQ(QApplication::focusWidget(), &elsewhere);
    elsewhere.setParent(nullptr);

    // The header's button: the focus goes from it to the spinner and back
    // to it, nowhere in between, though the rows below are made anew.
    ASSERT_TRUE(view->checkButton());
    FocusRing::give(view->checkButton(), true);
    spy.clear();
    QTest::keyClick(view->checkButton(), Qt::Key_Space);
    ASSERT_TRUE(state().updaterRunning());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "checking");
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(state().updaterRunning());
    EXPECT_EQ(QApplication::focusWidget(), view->checkButton());
    EXPECT_TRUE(FocusRing::fromKeyboard(view->checkButton()));
    // Heard: the spinner, then the button again, each once; nothing else
    // (a control letting go of the focus is not heard taking it again).
    EXPECT_EQ(spy.focused(), (std::vector<QString>{"Checking for updates", "Check for Updates"}));

    // The pre-release switch: made anew as it changes, then the check it
    // starts; the focus goes from it to the spinner and back to it, never
    // through the header's button.
    ASSERT_TRUE(view->prereleaseSwitch());
    FocusRing::give(view->prereleaseSwitch(), true);
    spy.clear();
    QTest::keyClick(view->prereleaseSwitch(), Qt::Key_Space);
    ASSERT_TRUE(state().updaterRunning());
    executor->settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view->prereleaseSwitch());
    EXPECT_TRUE(view->prereleaseSwitch()->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), view->prereleaseSwitch());
    EXPECT_TRUE(FocusRing::fromKeyboard(view->prereleaseSwitch()));
    EXPECT_EQ(spy.focused(), (std::vector<QString>{"Include pre-release versions", "Checking for updates",
                                                   "Include pre-release versions"}));
}

TEST_F(UpdaterViewTest, LinksOpenOnlyWhenTheyAreWebAddresses) {
    struct Case {
        std::optional<std::string> download, notes;
        bool published;
        bool downloadEnabled;
        std::vector<std::string> opened;  // by Download, then by Release notes
    } cases[] = {
        {"https://dl.example.com/Editor.zip", "https://example.com/notes.html", true, true,
         {"https://dl.example.com/Editor.zip", "https://example.com/notes.html"}},
        {"HTTP://dl.example.com/E.dmg", std::nullopt, false, true, {"HTTP://dl.example.com/E.dmg"}},
        {std::nullopt, "javascript:alert(1)", false, false, {}},
        {"file:///etc/passwd", "/Applications/Editor.app", true, false, {}},
        {"https://", "x-apple.systempreferences:com.apple.LoginItems-Settings.extension", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download.value_or("none") + " / " + c.notes.value_or("none"));
        AppUpdate update;
        update.id = update.appPath = (sys("/Applications") / "Editor.app").string();
        update.name = "Editor";
        update.installedVersion = "1.0";
        update.availableVersion = "2.0";
        update.downloadURL = c.download;
        update.releaseNotesURL = c.notes;
        if (c.published) update.published = std::chrono::system_clock::from_time_t(1741046400);  // 2025-03-04
        services.opened.clear();
        std::unique_ptr<QWidget> row(UpdaterView::row(update, services, AppIcons::of(state())));
        row->resize(800, 60);
        render(*row);

        PrimaryButton* download = nullptr;
        for (auto* b : row->findChildren<PrimaryButton*>())
            if (b->text() == "Download") download = b;
        ASSERT_TRUE(download);
        EXPECT_EQ(download->isEnabled(), c.downloadEnabled);
        QTest::mouseClick(download, Qt::LeftButton);
        auto* notes = row->findChild<LinkButton*>();
        if (notes) {
            EXPECT_EQ(notes->text(), "Release notes");
            QTest::mouseClick(notes, Qt::LeftButton);
        }
        EXPECT_EQ(services.opened, c.opened);
        auto* date = row->findChild<TextLabel*>(QStringLiteral("published"));
        EXPECT_EQ(date != nullptr, c.published);
        if (date) {
            EXPECT_TRUE(date->text().contains("2025"));
        }
    }
}

TEST_F(UpdaterViewTest, ThePublishedDateIsInTheLocalesAbbreviatedStyle) {
    // Noon UTC, the same day in every time zone the tests run in.
    const auto published = std::chrono::system_clock::from_time_t(1741089600);  // 2025-03-04 12:00 UTC
    const QLocale before;
    for (auto [language, country, text] :
         {std::tuple{QLocale::English, QLocale::UnitedStates, "Mar 4, 2025"},
          std::tuple{QLocale::German, QLocale::Germany, "4. M\u00E4rz 2025"},
          std::tuple{QLocale::English, QLocale::UnitedKingdom, "4 Mar 2025"}}) {
        QLocale::setDefault(QLocale(language, country));
        EXPECT_EQ(UpdaterView::dateText(published).toStdString(), text);
    }
    QLocale::setDefault(before);
}


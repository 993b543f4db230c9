// The disk map screen over real trees measured in the temporary home: the
// measuring states, folding, the bands' figures and colours, drilling in and
// the breadcrumb back.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <set>

#include "app/controls/accessibility.h"
#include "app/controls/buttons.h"
#include "app/controls/focus_ring.h"
#include "app/controls/empty_state_view.h"
#include "app/controls/pill.h"
#include "app/controls/text_label.h"
#include "app/controls/theme.h"
#include "engine/byte_format.h"
#include "platform/locations.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/sidebar_view.h"
#include "app/shell/result_announcer.h"
#include "screens/disk_map_view.h"
#include "screens/screen_catalog.h"
#include "support/window/accessibility_spy.h"
#include "support/window/shell_test.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace testing_support;

class DiskMapViewTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        context = std::make_unique<ScreenContext>(ScreenContext{state(), services, {}, {}, {}});
    }
    void TearDown() override {
        view.reset();
        ShellTest::TearDown();
    }

    DiskMapView& open() {
        view = std::make_unique<DiskMapView>(*context);
        view->resize(1000, 900);
        view->show();
        return *view;
    }

    // The buttons of the header that are shown, by title.
    std::vector<QString> headerButtons() {
        std::vector<QString> titles;
        for (auto* b : view->findChildren<SecondaryButton*>())
            if (b->isVisibleTo(view.get())) titles.push_back(b->text());
        return titles;
    }
    void press(const QString& title) {
        for (auto* b : view->findChildren<QAbstractButton*>())
            if (b->text() == title && b->isVisibleTo(view.get())) return QTest::mouseClick(b, Qt::LeftButton);
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    std::vector<NodeBand*> bands() {
        std::vector<NodeBand*> shown;
        for (auto* b : view->findChildren<NodeBand*>())
            if (b->isVisibleTo(view.get())) shown.push_back(b);
        return shown;
    }
    std::vector<QString> bandNames() {
        std::vector<QString> names;
        for (auto* b : bands()) names.push_back(b->text());
        return names;
    }
    std::vector<QAbstractButton*> crumbs() {
        std::vector<QAbstractButton*> shown;
        for (auto* b : view->findChildren<QAbstractButton*>("crumb"))
            if (b->isVisibleTo(view.get())) shown.push_back(b);
        return shown;
    }
    std::vector<QString> crumbNames() {
        std::vector<QString> names;
        for (auto* c : crumbs()) names.push_back(c->text());
        return names;
    }
    QString sizePill() {
        for (auto* p : view->findChildren<Pill*>("size"))
            if (p->isVisibleTo(view.get())) return p->text();
        return {};
    }
    bool saysNothingInside() {
        for (auto* l : view->findChildren<TextLabel*>("nothing"))
            if (l->isVisibleTo(view.get())) return l->text() == "Nothing measurable inside.";
        return false;
    }

    // A film, and a folder of two files.
    void crowdedHome() {
        allocateFile(home() / "Movies/film.mov", 4 << 20);
        allocateFile(home() / "Crowded/big.bin", 2 << 20);
        allocateFile(home() / "Crowded/small.bin", 1 << 20);
    }
    // The main window's content with the screens, in front; null when it did not come to the front.
    std::unique_ptr<ContentView> mainWindow() {
        auto window = std::make_unique<ContentView>(state(), services, &catalog, context.get());
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
        return window;
    }

    ScreenCatalog catalog = Screens::catalog();
    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<DiskMapView> view;
};

TEST_F(DiskMapViewTest, MeasuringTheHomeThenWalkingDownAndBackByTheBreadcrumb) {
    // A crowded folder: eleven large files and two small ones (under 0.5 %),
    // which fold into one band.
    for (int i = 0; i < 11; ++i) allocateFile(home() / "Crowded" / ("big" + std::to_string(i) + ".bin"), (20 + i) << 20);
    allocateFile(home() / "Crowded/small-a.txt", 4096);
    allocateFile(home() / "Crowded/small-b.txt", 4096);
    allocateFile(home() / "Movies/film.mov", 400 << 20);

    open();
    EXPECT_EQ(headerButtons(), (std::vector<QString>{"Home Folder", "Whole Disk"}));
    auto* empty = view->findChild<EmptyStateView*>();
    ASSERT_TRUE(empty->isVisibleTo(view.get()));
    EXPECT_EQ(executor->queuedWork(), 0u);  // nothing is measured by itself

    // The empty state's button measures the home; it stays on screen meanwhile, with Stop above.
    // The window says what was measured (its content does, from the state).
    new ResultAnnouncer(state(), view.get());
    testing_support::AccessibilitySpy spy;
    QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
    EXPECT_EQ(state().activeScan(), ModuleID::diskMap);
    EXPECT_EQ(headerButtons(), std::vector<QString>{"Stop"});
    EXPECT_TRUE(empty->isVisibleTo(view.get()));
    executor->settle();
    EXPECT_EQ(headerButtons(), (std::vector<QString>{"Home Folder", "Whole Disk"}));
    EXPECT_FALSE(empty->isVisibleTo(view.get()));
    EXPECT_EQ(crumbNames(), std::vector<QString>{QString::fromStdString(home().filename().string())});
    EXPECT_EQ(sizePill(), QString::fromStdString(ByteFormat::string(state().spaceRoot()->size)));
    EXPECT_EQ(bandNames(), (std::vector<QString>{"Movies", "Crowded"}));  // largest first
    // The end of the measurement is said, with what was measured.
    std::vector<QString> said;
    for (const testing_support::HeardEvent& e : spy.of(QAccessible::ObjectShow))
        if (e.role == QAccessible::Notification) said.push_back(e.name);
    EXPECT_EQ(said, std::vector<QString>{Accessibility::spoken(
                        "Duruz Ovov finished measuring " + QString::fromStdString(home().filename().string()) + ": " +
                        QString::fromStdString(ByteFormat::string(state().spaceRoot()->size)) + ".")});
    // A band is read as it shows: its name, its size and its share.
    const SpaceNode& movies = *state().spaceRoot()->children->front();
    EXPECT_EQ(bands()[0]->accessibleName(),
              Accessibility::spoken("Movies, " + QString::fromStdString(ByteFormat::string(movies.size)) + ", " +
                                    NodeBand::percentage(NodeBand::share(*state().spaceRoot(), movies))));
    EXPECT_TRUE(bands()[0]->accessibleName().contains(QRegularExpression(" (kilo|mega|giga)bytes, [0-9]+%$")))
        << bands()[0]->accessibleName().toStdString();

    // Into the crowded folder: eleven bands and the folded rest, which opens onto nothing.
    QTest::mouseClick(bands()[1], Qt::LeftButton);
    EXPECT_EQ(crumbNames(), (std::vector<QString>{QString::fromStdString(home().filename().string()), "Crowded"}));
    std::vector<QString> names = bandNames();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "big10.bin");
    EXPECT_EQ(names.back(), "2 smaller items");
    NodeBand* rest = bands().back();
    EXPECT_FALSE(NodeBand::opens(*rest->node()));
    EXPECT_FALSE(NodeBand::opens(*bands()[0]->node()));  // a file
    EXPECT_EQ(rest->node()->size, 8192);

    // A file or the folded rest can be opened too: its size, nothing inside.
    QTest::mouseClick(rest, Qt::LeftButton);
    ASSERT_EQ(crumbs().size(), 3u);
    EXPECT_EQ(sizePill(), "8 KB");
    EXPECT_TRUE(bands().empty());
    EXPECT_TRUE(saysNothingInside());

    // The last crumb changes nothing; the first goes back to the measured root.
    QTest::mouseClick(crumbs().back(), Qt::LeftButton);
    EXPECT_EQ(crumbs().size(), 3u);
    QTest::mouseClick(crumbs().front(), Qt::LeftButton);
    EXPECT_EQ(crumbs().size(), 1u);
    EXPECT_EQ(bandNames(), (std::vector<QString>{"Movies", "Crowded"}));

    // Leaving the screen keeps the map.
    view.reset();
    open();
    EXPECT_EQ(crumbs().size(), 1u);
    EXPECT_EQ(bands().size(), 2u);
}

TEST_F(DiskMapViewTest, MeasuringAgainKeepsTheMapWalkableAndStopKeepsWhatWasMeasured) {
    allocateFile(home() / "Documents/report.pdf", 1 << 20);
    // Enough entries for the engine to report progress, every name longer than 35 characters.
    for (int i = 0; i < 520; ++i)
        writeFile(home() / "Cache" / ("a-rather-long-file-name-for-the-progress-line-" + std::to_string(i)), "x");
    open();
    press("Home Folder");
    executor->settle();
    ASSERT_EQ(crumbs().size(), 1u);

    // While measuring again, the old map stays with the progress row over it,
    // which shows the engine's messages (long names cut to 31 characters).
    std::set<QString> shownMessages;
    QObject::connect(&state(), &AppState::progressChanged, view.get(), [&] {
        auto* row = view->findChild<QWidget*>("progress");
        if (row->isVisibleTo(view.get())) shownMessages.insert(view->findChild<TextLabel*>("progressMessage")->text());
    });
    press("Whole Disk");
    EXPECT_EQ(headerButtons(), std::vector<QString>{"Stop"});
    EXPECT_TRUE(view->findChild<QWidget*>("progress")->isVisibleTo(view.get()));
    EXPECT_EQ(bands().size(), 2u);
    QTest::mouseClick(bands()[0], Qt::LeftButton);  // still walkable
    EXPECT_EQ(crumbs().size(), 2u);
    executor->settle();
    EXPECT_EQ(Locations::withoutTrailingSlash(state().spaceRoot()->url.native()), root().native());  // the whole disk is the system root
    EXPECT_EQ(crumbs().size(), 1u);
    EXPECT_FALSE(view->findChild<QWidget*>("progress")->isVisibleTo(view.get()));

    press("Home Folder");
    executor->settle();
    bool cut = false;
    for (const QString& message : shownMessages)
        cut = cut || message == "Measuring a-rather-long-file-name-for-the\u2026\u2026";
    EXPECT_TRUE(cut) << [&] { std::string all; for (auto& m : shownMessages) all += m.toStdString() + "|"; return all; }();

    // Stop: the measure ends at once; what it had (here the root, measured whole) becomes the map.
    press("Home Folder");
    press("Stop");
    EXPECT_EQ(headerButtons(), (std::vector<QString>{"Home Folder", "Whole Disk"}));
    EXPECT_FALSE(view->findChild<QWidget*>("progress")->isVisibleTo(view.get()));
    executor->settle();
    ASSERT_EQ(crumbs().size(), 1u);
    EXPECT_EQ(crumbNames()[0], QString::fromStdString(home().filename().string()));
    EXPECT_TRUE(saysNothingInside());
    EXPECT_GT(state().spaceRoot()->size, 1 << 20);
}

TEST_F(DiskMapViewTest, OpeningABandOrACrumbKeepsTheFocusInTheMapAndRingsOnlyAfterTheKeyboard) {
    crowdedHome();
    // The screen in the main window's content, beside the sidebar, as the user has it.
    std::unique_ptr<ContentView> front = mainWindow();
    ASSERT_TRUE(front);
    ContentView& window = *front;
    SidebarRow* diskMap = nullptr;
    for (SidebarRow* r : window.sidebar()->rows())
        if (r->module() == ModuleID::diskMap) diskMap = r;
    ASSERT_TRUE(diskMap);
    QTest::mouseClick(diskMap, Qt::LeftButton);
    auto* screen = qobject_cast<DiskMapView*>(window.router()->screen());
    ASSERT_TRUE(screen);
    auto shown = [&](const char* name) {
        std::vector<QAbstractButton*> found;
        for (auto* b : screen->findChildren<QAbstractButton*>(name))
            if (b->isVisibleTo(screen)) found.push_back(b);
        return found;
    };
    auto homeFolder = [&]() -> QWidget* {
        for (auto* b : screen->findChildren<SecondaryButton*>())
            if (b->text() == "Home Folder") return b;
        return nullptr;
    };
    QTest::mouseClick(homeFolder(), Qt::LeftButton);
    executor->settle();
    ASSERT_EQ(shown("NodeBand").size(), 2u);

    // By the mouse alone: the sidebar keeps the focus the click on it gave,
    // through every level, and nothing is ringed.
    ASSERT_TRUE(window.sidebar()->hasFocus());
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        if (step < 2) QTest::mouseClick(shown("NodeBand").back(), Qt::LeftButton);  // Crowded, then small.bin
        else QTest::mouseClick(shown("crumb").front(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.sidebar()->hasFocus()) << QApplication::focusWidget();
        EXPECT_NE(QApplication::focusWidget(), homeFolder());
        EXPECT_EQ(FocusRing::overlayOf(&window), nullptr);
    }
    ASSERT_EQ(shown("crumb").size(), 1u);

    // By the keyboard: Space on a band opens it and its first band has the
    // focus, ringed; a file's level has none, so the crumb back up takes it;
    // Space there cuts the path and the crumb in its place keeps it.
    while (!qobject_cast<NodeBand*>(QApplication::focusWidget())) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(window.router()->isAncestorOf(QApplication::focusWidget()) ||
                    window.sidebar()->isAncestorOf(QApplication::focusWidget()) ||
                    window.sidebar() == QApplication::focusWidget());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // the second band, Crowded
    ASSERT_EQ(static_cast<NodeBand*>(QApplication::focusWidget())->text(), "Crowded");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(shown("crumb").size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), shown("NodeBand").front());
    EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);  // big.bin: nothing inside
    ASSERT_EQ(shown("crumb").size(), 3u);
    EXPECT_EQ(QApplication::focusWidget(), shown("crumb")[1]);
    EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_EQ(shown("crumb").size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), shown("crumb")[1]);
    EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
    ASSERT_TRUE(FocusRing::overlayOf(&window));
}

TEST_F(DiskMapViewTest, ReturnOpensTheFocusedBandAndTheFirstBandsRingIsDrawnWhole) {
    crowdedHome();
    std::unique_ptr<ContentView> front = mainWindow();
    ASSERT_TRUE(front);
    ContentView& window = *front;
    state().setModule(ModuleID::diskMap);
    auto* screen = qobject_cast<DiskMapView*>(window.router()->screen());
    ASSERT_TRUE(screen);
    state().buildDiskMap(home());
    executor->settle();
    auto bandsShown = [&] {
        std::vector<NodeBand*> found;
        for (auto* b : screen->findChildren<NodeBand*>())
            if (b->isVisibleTo(screen)) found.push_back(b);
        return found;
    };
    ASSERT_EQ(bandsShown().size(), 2u);
    // Tab to the first band: its ring lies whole inside the window's ring
    // overlay, not cut by the scrolled area's top edge.
    while (!qobject_cast<NodeBand*>(QApplication::focusWidget())) QTest::keyClick(&window, Qt::Key_Tab);
    NodeBand* first = bandsShown().front();
    ASSERT_EQ(QApplication::focusWidget(), first);
    QWidget* ring = FocusRing::overlayOf(&window);
    ASSERT_TRUE(ring);
    const double outset = FocusRing::kGap + FocusRing::kWidth;
    const QRectF around = QRectF(first->mapTo(&window, QPoint(0, 0)), QSizeF(first->size()))
                              .adjusted(-outset, -outset, outset, outset);
    EXPECT_TRUE(QRectF(ring->geometry()).contains(around))
        << ring->geometry().y() << " above " << around.top();

    // Return opens the band (Crowded, the second), as Space does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(static_cast<NodeBand*>(QApplication::focusWidget())->text(), "Crowded");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(state().spacePath().size(), 2u);
    EXPECT_EQ(state().spacePath().back()->name, "Crowded");
    EXPECT_EQ(QApplication::focusWidget(), bandsShown().front());
    EXPECT_TRUE(FocusRing::fromKeyboard(QApplication::focusWidget()));
}

TEST(NodeBandTest, ShareTextAndBarOfABand) {
    struct Case {
        int64_t folder, node;
        QString percent;
        double bar;  // in 400 points
    } cases[] = {
        {1000, 500, "50%", 200},
        {1000, 375, "37%", 150},
        {1000, 4, "0%", 3},  // under 1 %: a sliver all the same
        {1000, 1000, "100%", 400},
        {0, 0, "0%", 3},  // an empty folder divides by nothing
        {0, 10, "0%", 3},
    };
    for (const auto& c : cases) {
        SpaceNode folder, node;
        folder.size = c.folder;
        node.size = c.node;
        const double share = NodeBand::share(folder, node);
        EXPECT_EQ(NodeBand::percentage(share), c.percent) << c.node << "/" << c.folder;
        EXPECT_DOUBLE_EQ(NodeBand::barWidth(400, share), c.bar) << c.node << "/" << c.folder;
    }
}

TEST(NodeBandTest, TheColourFollowsTheNameAndNamesSpreadOverThePalette) {
    EXPECT_EQ(NodeBand::tint("Library"), NodeBand::tint("Library"));
    std::set<QRgb> colours;
    for (int i = 0; i < 60; ++i) colours.insert(NodeBand::tint("folder " + std::to_string(i)).rgba());
    const std::set<QRgb> palette = {Theme::color(Theme::accent).rgba(), Theme::color(Theme::violet).rgba(),
                                    Theme::color(Theme::teal).rgba(),   Theme::color(Theme::amber).rgba(),
                                    Theme::color(Theme::rose).rgba(),   Theme::color(Theme::green).rgba()};
    EXPECT_EQ(colours, palette);
}

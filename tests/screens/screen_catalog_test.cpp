// Every module's screen as the window shows it: the main window takes the
// screen's title, and every screen puts its module header in the same place.
#include <QMainWindow>

#include "app/controls/focus_order.h"
#include "app/controls/focus_ring.h"
#include "app/controls/module_header.h"
#include "app/controls/segmented_control.h"
#include "app/controls/tab_view.h"
#include "app/shell/content_view.h"
#include "app/shell/detail_router.h"
#include "app/shell/vessiltane_app.h"
#include "screen_test.h"
#include "screens/screen_catalog.h"

class ScreenCatalogTest : public ScreenTest {};

TEST_F(ScreenCatalogTest, TheWindowIsNamedAfterTheShownScreenAndEveryHeaderSitsAlike) {
    VessiltaneApp app(state(), services, frameServices(), Screens::catalog());
    app.mainWindow()->resize(1200, 800);
    app.showMain();
    EXPECT_EQ(app.mainWindow()->windowTitle(), "Smart Scan");
    struct Case {
        ModuleID module;
        const char* title;
    } cases[] = {
        {ModuleID::smartScan, "Smart Scan"},    {ModuleID::systemJunk, "System Junk"},
        {ModuleID::mailAttachments, "Mail Attachments"}, {ModuleID::trashBins, "Trash Bins"},
        {ModuleID::photos, "Photos Junk"},      {ModuleID::music, "Music Junk"},
        {ModuleID::diskMap, "Duruz Ovov"},      {ModuleID::largeOldFiles, "Large & Old Files"},
        {ModuleID::shredder, "Shredder"},       {ModuleID::malware, "Malware Removal"},
        {ModuleID::privacy, "Privacy"},         {ModuleID::optimization, "Optimization"},
        {ModuleID::loginItems, "Login Items"},  {ModuleID::uninstaller, "Uninstaller"},
        {ModuleID::updater, "Updater"},         {ModuleID::extensions, "Extensions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        state().setModule(c.module);
        QWidget* screen = app.content()->router()->screen();
        EXPECT_EQ(app.mainWindow()->windowTitle(), c.title);
        // Whether the screen is a plain stack or scrolls as one column, its
        // header starts at the same point (the dashboard has a hero instead,
        // the uninstaller its two modes).
        if (c.module == ModuleID::smartScan || c.module == ModuleID::uninstaller) continue;
        render(*app.mainWindow(), app.mainWindow()->size());
        auto* header = screen->findChild<ModuleHeader*>();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->mapTo(screen, QPoint(0, 0)), QPoint(ModuleHeader::kInsets.left(), ModuleHeader::kInsets.top()));
    }
    executor->settle();
}

TEST_F(ScreenCatalogTest, EveryModuleHasAScreenOfItsOwn) {
    // A module without one would show its header alone, and nothing would say so.
    const ScreenCatalog catalog = Screens::catalog();
    for (ModuleID module : Modules::allCases()) {
        EXPECT_TRUE(catalog.screen(module)) << Modules::rawValue(module);
    }
    EXPECT_TRUE(catalog.screen(std::nullopt));
    EXPECT_TRUE(catalog.settings);
    EXPECT_TRUE(catalog.trayMenu);
}

TEST_F(ScreenCatalogTest, TheSettingsWindowOpensOnItsFirstControlAndShownAgainKeepsItsFocus) {
    VessiltaneApp app(state(), services, frameServices(), Screens::catalog());
    QWidget* settings = app.settingsWindow();
    auto* tabs = settings->findChild<TabView*>();
    ASSERT_TRUE(tabs);
    QWidget* first = tabs->bar()->segment(0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again");
        app.showSettings();
        EXPECT_EQ(settings->focusWidget(), first);
        EXPECT_FALSE(FocusRing::fromKeyboard(first));  // the keyboard did not bring it there
        // Asked to show while it shows, it leaves the focus where the user put it.
        const std::vector<QWidget*> stops = FocusOrder::stops(settings);
        ASSERT_GE(stops.size(), 2u);
        stops[1]->setFocus(Qt::TabFocusReason);
        app.showSettings();
        EXPECT_EQ(settings->focusWidget(), stops[1]);
        settings->close();
    }
    executor->settle();
}

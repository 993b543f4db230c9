// The banner's motion with the animation clock driven by hand: in from above
// the top edge while fading in, out the same way, a replacement growing from
// the old banner's place over it, and a window closed while banners move.
#include <QAbstractButton>
#include <QTest>
#include <memory>

#include "app/controls/motion.h"
#include "app/shell/banner_stage.h"
#include "app/shell/banner_view.h"
#include "app/shell/content_view.h"
#include "support/window/shell_test.h"

// Each test gets a ContentView over the fixture's state and services, rendered at 1200x800 so the
// banner stage has the window's size to place banners in, and a Motion::ManualClock that the test
// steps in milliseconds.
class BannerMotionTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        view = std::make_unique<ContentView>(state(), services);
        render(*view, QSize(1200, 800));
        clock = std::make_unique<Motion::ManualClock>();
    }
    // The view is destroyed before the clock, and both go before the base fixture tears down the
    // state they were built on.
    void TearDown() override {
        view.reset();
        clock.reset();
        ShellTest::TearDown();
    }
    const BannerStage& stage() { return view->bannerStage(); }

    std::unique_ptr<ContentView> view;
    std::unique_ptr<Motion::ManualClock> clock;
    const Motion::Spring& spring = Motion::BannerSpring::spring;
    // The spring curve's full duration in milliseconds; stepping the clock by it after a motion
    // starts leaves that motion finished.
    const int settle = Motion::BannerSpring::curve().durationMs;
};

TEST_F(BannerMotionTest, ABannerComesInFromAboveTheTopEdgeFadingInAndGoesOutTheSameWay) {
    state().showBanner("Emptied the Trash.", AppState::Banner::Kind::success);
    BannerView* banner = view->bannerView();
    ASSERT_TRUE(banner);
    // A step of zero comes first, so the loop's two steps of 60 bring the clock to 60 and then 120
    // ms, the values of ms it checks against.
    clock->step(0);
    const QRectF rest = stage().restingPlace(*banner);
    const double h = rest.height(), top = rest.top();
    // Wholly above the top edge, and invisible.
    EXPECT_DOUBLE_EQ(stage().placeOf(*banner).bottom(), 0);
    EXPECT_DOUBLE_EQ(stage().opacityOf(*banner), 0);
    for (int ms : {60, 120}) {
        clock->step(60);
        const double s = spring.position(ms / 1000.0);
        // The top runs from -h, with the bottom on the edge, to its resting top as s goes from 0
        // to 1: with top 20 and h 40, s = 0.5 gives 20 - 0.5 * 60 = -10. Opacity is capped at 1
        // because the spring may overshoot, and the widget's integer geometry may be a pixel off
        // the stage's place.
        EXPECT_NEAR(stage().placeOf(*banner).top(), top - (1 - s) * (top + h), 1e-6) << ms;
        EXPECT_NEAR(stage().opacityOf(*banner), std::min(1.0, s), 1e-9) << ms;
        EXPECT_NEAR(banner->geometry().top(), stage().placeOf(*banner).top(), 1) << ms;
    }
    // Brings the clock to exactly settle ms since the entry began.
    clock->step(settle - 120);
    EXPECT_FALSE(stage().isMoving());
    EXPECT_EQ(QRectF(banner->geometry()), rest);
    EXPECT_EQ(stage().opacityOf(*banner), 1);

    // Dismissed: no longer the banner at once, and it takes no more clicks,
    // but it is seen going up and out.
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(view->bannerView());
    // The dismissed banner leaves view->bannerView() at once but stays on the stage, deaf to the
    // mouse, until its exit has run.
    ASSERT_EQ(stage().shown(), std::vector<BannerView*>{banner});
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock->step(0);
    clock->step(100);
    const double gone = spring.position(0.100);
    // The exit mirrors the entry: at gone = 1 the top reaches -h, and opacity falls as 1 - gone,
    // floored at 0 in case of overshoot.
    EXPECT_NEAR(stage().placeOf(*banner).top(), top - gone * (top + h), 1e-6);
    EXPECT_NEAR(stage().opacityOf(*banner), std::max(0.0, 1 - gone), 1e-9);
    clock->step(settle);
    EXPECT_TRUE(stage().shown().empty());
    EXPECT_FALSE(banner->isVisible());
}

TEST_F(BannerMotionTest, AReplacementGrowsFromTheOldBannersPlaceAndFadesInOverIt) {
    state().showBanner("Done.", AppState::Banner::Kind::success);
    clock->step(0);
    clock->step(settle);
    BannerView* old = view->bannerView();
    const QRectF oldPlace = stage().placeOf(*old);

    state().showBanner("Could not revoke Full Disk Access for a rather long application name.", AppState::Banner::Kind::error);
    BannerView* replacement = view->bannerView();
    ASSERT_NE(replacement, old);
    EXPECT_EQ(replacement->text(), "Could not revoke Full Disk Access for a rather long application name.");
    EXPECT_EQ(stage().shown(), (std::vector<BannerView*>{old, replacement}));
    EXPECT_TRUE(old->testAttribute(Qt::WA_TransparentForMouseEvents));
    clock->step(0);
    // At time zero the replacement takes the old banner's exact rectangle, unseen, over an old
    // banner that is still fully opaque.
    EXPECT_EQ(stage().placeOf(*replacement), oldPlace);
    EXPECT_DOUBLE_EQ(stage().opacityOf(*replacement), 0);
    EXPECT_DOUBLE_EQ(stage().opacityOf(*old), 1);

    clock->step(80);
    const double s = spring.position(0.080);
    const QRectF own = stage().restingPlace(*replacement);
    const QRectF now = stage().placeOf(*replacement);
    // Width and left each move s of the way from the old rectangle to the replacement's own
    // resting one.
    EXPECT_NEAR(now.width(), oldPlace.width() + (own.width() - oldPlace.width()) * s, 1e-6);
    EXPECT_NEAR(now.left(), oldPlace.left() + (own.left() - oldPlace.left()) * s, 1e-6);
    EXPECT_NEAR(stage().opacityOf(*replacement), std::min(1.0, s), 1e-9);
    // The old one is under it, where it is.
    EXPECT_EQ(stage().placeOf(*old), now);

    clock->step(settle);
    EXPECT_EQ(stage().shown(), std::vector<BannerView*>{replacement});
    EXPECT_FALSE(old->isVisible());
    EXPECT_EQ(QRectF(replacement->geometry()), own);
    EXPECT_EQ(stage().opacityOf(*replacement), 1);
}

TEST_F(BannerMotionTest, AWindowClosedWhileBannersMoveEndsCleanly) {
    state().showBanner("One", AppState::Banner::Kind::success);
    clock->step(0);
    clock->step(settle);
    state().showBanner("Two", AppState::Banner::Kind::success);
    clock->step(50);
    state().dismissBanner();
    state().showBanner("Three", AppState::Banner::Kind::error);
    clock->step(50);
    // Two banners are still on the stage when the view is destroyed, and the later clock steps
    // must then run with no view left.
    EXPECT_EQ(stage().shown().size(), 2u);
    view.reset();
    clock->step(50);
    clock->step(1000);
}

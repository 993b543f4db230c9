// What assistive technology hears of the shared controls and what its
// actions do: a switch or a checkbox acted on through its interface does what
// a click does and says it changed; a change made elsewhere is said too;
// read-only rings offer nothing to change; what lies behind a modal widget is
// inert; the window's announcer reads a message out.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/controls/accessibility.h"
#include "app/controls/buttons.h"
#include "app/controls/checkbox.h"
#include "app/controls/divider.h"
#include "app/controls/fonts.h"
#include "app/controls/icon_button.h"
#include "app/controls/progress_ring.h"
#include "app/controls/segmented_control.h"
#include "app/controls/theme.h"
#include "app/controls/toggle_switch.h"
#include "support/window/accessibility_spy.h"
#include "support/window/window_test.h"

using testing_support::AccessibilitySpy;
using testing_support::HeardEvent;

namespace {

QAccessibleActionInterface* actions(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->actionInterface() : nullptr;
}

// The state changes heard for the object, in order.
std::vector<HeardEvent> stateChanges(const AccessibilitySpy& spy, const QObject* object) {
    std::vector<HeardEvent> out;
    for (const HeardEvent& e : spy.of(QAccessible::StateChanged))
        if (e.object == object) out.push_back(e);
    return out;
}

}  // namespace

class ControlsAccessibilityTest : public WindowTest {};

// Toggle through assistive technology and a mouse click take the same road:
// whoever listens to the control's clicks hears both, and both are said.
TEST_F(ControlsAccessibilityTest, ASwitchOrACheckboxToggledThroughItsInterfaceDoesWhatAClickDoes) {
    QWidget host;
    auto* toggle = new ToggleSwitch(QStringLiteral("Clean automatically every day"), Fonts::text(12),
                                    ToggleSwitch::Layout::form, &host);
    bool on = false;
    auto* box = new Checkbox(BoolBinding{[&] { return on; }, [&](bool v) { on = v; }}, Theme::color(Theme::rose),
                             false, false, QStringLiteral("Trash 2 MB"), &host);
    host.resize(400, 60);
    toggle->setGeometry(0, 0, 400, 24);
    box->setGeometry(0, 30, 20, 20);
    host.show();
    QSignalSpy clicks(toggle, &QAbstractButton::clicked);

    QAccessibleInterface* switchFace = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_EQ(switchFace->role(), QAccessible::CheckBox);
    EXPECT_EQ(switchFace->text(QAccessible::Name), "Clean automatically every day");
    EXPECT_TRUE(switchFace->state().checkable);
    ASSERT_EQ(actions(toggle)->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});

    AccessibilitySpy spy;
    actions(toggle)->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_TRUE(clicks.at(0).at(0).toBool());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(switchFace->state().checked);
    ASSERT_FALSE(stateChanges(spy, toggle).empty());
    EXPECT_TRUE(stateChanges(spy, toggle).back().changed.checked);
    // A click: the same signal, the same state.
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_FALSE(clicks.at(1).at(0).toBool());
    // Disabled, it offers nothing and does nothing, as a click does nothing.
    toggle->setEnabled(false);
    EXPECT_TRUE(actions(toggle)->actionNames().isEmpty());
    actions(toggle)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks.count(), 2);

    // The checkbox: its toggle writes its binding and says so, once.
    spy.clear();
    actions(box)->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(on);
    ASSERT_EQ(stateChanges(spy, box).size(), 1u);
    EXPECT_TRUE(stateChanges(spy, box)[0].changed.checked);
    EXPECT_TRUE(stateChanges(spy, box)[0].state.checked);
    // Changed elsewhere and redrawn: said; redrawn unchanged: nothing more.
    on = false;
    box->refresh();
    box->refresh();
    ASSERT_EQ(stateChanges(spy, box).size(), 2u);
    EXPECT_FALSE(stateChanges(spy, box)[1].state.checked);
}

// A box going to partly ticked says so as a state and, since not every bus
// carries that state, in words; leaving it clears the words.
TEST_F(ControlsAccessibilityTest, ACheckboxGoingToPartlyTickedSaysSoInItsStateAndInWords) {
    bool on = true;
    Checkbox box(BoolBinding{[&] { return on; }, [&](bool v) { on = v; }}, Theme::color(Theme::rose), false, false,
                 QStringLiteral("Select all in Caches"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&box);
    AccessibilitySpy spy;
    on = false;
    box.setMixed(true);
    EXPECT_TRUE(face->state().checkStateMixed);
    EXPECT_EQ(face->text(QAccessible::Description), "Partially selected");
    std::vector<HeardEvent> changes = stateChanges(spy, &box);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].changed.checked);
    EXPECT_TRUE(changes[0].changed.checkStateMixed);
    std::vector<HeardEvent> described = spy.of(QAccessible::DescriptionChanged);
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].description, "Partially selected");

    on = true;
    box.setMixed(false);
    EXPECT_TRUE(face->text(QAccessible::Description).isEmpty());
    EXPECT_EQ(stateChanges(spy, &box).size(), 2u);
    ASSERT_EQ(spy.of(QAccessible::DescriptionChanged).size(), 2u);
    EXPECT_TRUE(spy.of(QAccessible::DescriptionChanged)[1].description.isEmpty());
}

// Tabs are selected, segments checked, and a disclosure button expanded or
// not: each change is said on the control it concerns.
TEST_F(ControlsAccessibilityTest, TabsSayWhichIsSelectedAndADisclosureWhetherItIsOpen) {
    SegmentedControl tabs({{QStringLiteral("General"), "gearshape"}, {QStringLiteral("Schedule"), "clock"}}, 0);
    AccessibilitySpy spy;
    tabs.setSelected(1);
    std::vector<HeardEvent> added = spy.of(QAccessible::SelectionAdd);
    std::vector<HeardEvent> removed = spy.of(QAccessible::SelectionRemove);
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(added[0].name, "Schedule");
    EXPECT_TRUE(added[0].state.selected);
    EXPECT_EQ(removed[0].name, "General");
    EXPECT_FALSE(removed[0].state.selected);
    // A tab has no check to change: none is said (a reader would hear both
    // tabs go unchecked).
    for (const HeardEvent& e : spy.of(QAccessible::StateChanged))
        EXPECT_FALSE(e.changed.checked) << e.name.toStdString();
    // Segments are checked, and each reads its new state as it says it changed.
    SegmentedControl segments(QStringList{QStringLiteral("Applications"), QStringLiteral("Orphaned Files")}, 0);
    spy.clear();
    segments.setSelected(1);
    std::vector<std::pair<QString, bool>> checks;
    for (const HeardEvent& e : spy.of(QAccessible::StateChanged))
        if (e.changed.checked) checks.emplace_back(e.name, e.state.checked);
    EXPECT_EQ(checks, (std::vector<std::pair<QString, bool>>{{"Applications", false}, {"Orphaned Files", true}}));

    IconButton chevron("chevron.down", 10, 22, Theme::secondary(), QStringLiteral("Show files"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&chevron);
    EXPECT_FALSE(face->state().expandable);  // a plain button until it discloses something
    chevron.setExpanded(false);
    spy.clear();
    chevron.setExpanded(true);
    chevron.setName(QStringLiteral("Hide files"));
    EXPECT_TRUE(face->state().expandable);
    EXPECT_TRUE(face->state().expanded);
    ASSERT_EQ(stateChanges(spy, &chevron).size(), 1u);
    EXPECT_TRUE(stateChanges(spy, &chevron)[0].changed.expanded);
    ASSERT_FALSE(spy.of(QAccessible::NameChanged).empty());
    EXPECT_EQ(spy.of(QAccessible::NameChanged).back().name, "Hide files");
    // Pressed through its interface, it is clicked.
    QSignalSpy clicks(&chevron, &QAbstractButton::clicked);
    actions(&chevron)->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.count(), 1);
}

// A ring shows a figure nobody can set: it offers no value to change (a bus
// offers Increase and Decrease for any value), reads its percent, and says
// when the percent changes. A divider is a separator, not a window.
TEST_F(ControlsAccessibilityTest, RingsAreReadOnlyProgressAndDividersAreSeparators) {
    ProgressRing ring(88, 0.25, 11, Theme::color(Theme::green), Theme::color(Theme::teal), Theme::primary(0.08));
    ring.setAccessibleName(QStringLiteral("Disk used"));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&ring);
    EXPECT_EQ(face->role(), QAccessible::ProgressBar);
    EXPECT_EQ(face->valueInterface(), nullptr);
    EXPECT_TRUE(!face->actionInterface() || face->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(face->text(QAccessible::Value), "25%");
    EXPECT_EQ(face->text(QAccessible::Description), "25%");
    AccessibilitySpy spy;
    ring.setProgress(0.251);  // the same whole percent: nothing to say
    ring.setProgress(0.62);
    ASSERT_EQ(spy.of(QAccessible::DescriptionChanged).size(), 1u);
    EXPECT_EQ(spy.of(QAccessible::DescriptionChanged)[0].description, "62%");

    Divider divider;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&divider)->role(), QAccessible::Separator);
}

// Behind a modal widget nothing can be read, reached or acted on, through
// interfaces made before it came too; lifted, all is as it was.
TEST_F(ControlsAccessibilityTest, WhatLiesBehindAModalWidgetIsInertUntilItGoes) {
    QWidget window;
    auto* behind = new QWidget(&window);
    int pressed = 0;
    auto* button = new PrimaryButton(QStringLiteral("Clean 2 MB"), "trash.fill", Theme::color(Theme::violet), true,
                                     [&] { ++pressed; }, behind);
    auto* toggle = new ToggleSwitch(QStringLiteral("Include pre-release versions"), Fonts::text(12),
                                    ToggleSwitch::Layout::compact, behind);
    auto* modal = new QWidget(&window);
    auto* done = new PrimaryButton(QStringLiteral("Done"), "checkmark", Theme::color(Theme::green), true, [] {}, modal);
    window.show();

    const QAccessible::Id before = QAccessible::uniqueId(QAccessible::queryAccessibleInterface(button));
    Accessibility::setModal(&window, modal);
    EXPECT_TRUE(Accessibility::isInert(button));
    EXPECT_FALSE(Accessibility::isInert(done));
    // What a reader held before no longer answers.
    EXPECT_EQ(QAccessible::accessibleInterface(before), nullptr);
    for (QWidget* w : {behind, static_cast<QWidget*>(button), static_cast<QWidget*>(toggle)}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(face);
        EXPECT_TRUE(face->state().invisible);
        EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
        EXPECT_EQ(face->childCount(), 0);
        EXPECT_EQ(face->actionInterface(), nullptr);
    }
    QAccessibleInterface* doneFace = QAccessible::queryAccessibleInterface(done);
    EXPECT_EQ(doneFace->text(QAccessible::Name), "Done");
    ASSERT_TRUE(doneFace->actionInterface());
    EXPECT_FALSE(doneFace->actionInterface()->actionNames().isEmpty());

    Accessibility::setModal(&window, nullptr);
    EXPECT_FALSE(Accessibility::isInert(button));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(face->text(QAccessible::Name), "Clean 2 megabytes");
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

// A message without a widget of its own is read through the window's
// announcer, a notification named by the message; nothing is said for a
// part of the window that does not show or lies behind a modal widget.
TEST_F(ControlsAccessibilityTest, TheAnnouncerReadsAMessageOutAsANotification) {
    QWidget window;
    auto* screen = new QWidget(&window);
    auto* modal = new QWidget(&window);
    modal->hide();
    window.show();
    AccessibilitySpy spy;
    Accessibility::announce(screen, QStringLiteral("System Junk scan finished: 963 kilobytes in 7 items."));
    QWidget* announcer = Accessibility::announcer(&window);
    ASSERT_TRUE(announcer);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(announcer);
    EXPECT_EQ(face->role(), QAccessible::Notification);
    EXPECT_EQ(face->text(QAccessible::Name), "System Junk scan finished: 963 kilobytes in 7 items.");
    std::vector<HeardEvent> shown = spy.of(QAccessible::ObjectShow);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].role, QAccessible::Notification);
    EXPECT_EQ(shown[0].name, "System Junk scan finished: 963 kilobytes in 7 items.");
    EXPECT_TRUE(announcer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(announcer->focusPolicy(), Qt::NoFocus);

    spy.clear();
    screen->hide();
    Accessibility::announce(screen, QStringLiteral("not shown"));
    screen->show();
    Accessibility::setModal(&window, modal);
    Accessibility::announce(screen, QStringLiteral("behind a sheet"));
    Accessibility::setModal(&window, nullptr);
    for (const HeardEvent& e : spy.events()) EXPECT_NE(e.object, announcer) << e.name.toStdString();
}

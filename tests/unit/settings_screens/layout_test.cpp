// The tablet layout of the settings: how a section's items are grouped, what
// the content shows per section, the menu, and the header; fed with the
// items as the catalog's model hands them to QML.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "feature/parts/settings/tablet/settings_tablet_layout.h"
#include "testsupport/settings_layout_window.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::SettingsTabletItemGroup;
using settingstest::sectionGadget;
using settingstest::trainingSection;

// A group reads as whether it is a box of switches, the index of its first item, and how many
// items it holds. In the second case the radio group at 0 is {false, 0, 1}, the lone switch at 1
// still gets a box of one, {true, 1, 1}, the navigation at 2 ends that run, and the switches at 3
// and 4 join as {true, 3, 2}. Neighbouring radio groups never join, and no items give no groups.
TEST(SettingsTabletItemGroupsTest, RunsOfSwitchesShareABoxAndEveryOtherItemIsATile) {
    struct Case {
        std::vector<QString> kinds;
        std::vector<SettingsTabletItemGroup> groups;
    };
    const std::vector<Case> cases{
        {{"switch", "switch", "switch", "switch", "radioGroup", "radioGroup", "radioGroup"},
         {{true, 0, 4}, {false, 4, 1}, {false, 5, 1}, {false, 6, 1}}},
        {{"radioGroup", "switch", "navigation", "switch", "switch"},
         {{false, 0, 1}, {true, 1, 1}, {false, 2, 1}, {true, 3, 2}}},
        {{"switch"}, {{true, 0, 1}}},
        {{}, {}},
    };
    // The four cases have 7, 5, 1 and 0 kinds, so the size alone tells in a failure which one it
    // was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kinds.size());
        EXPECT_EQ(app::settingsTabletItemGroups(c.kinds), c.groups);
    }
}

// Feeds one loaded view with section gadgets and reads the outcome from the items by their names,
// without a controller that would answer the view's signals. What a tap reports therefore does not
// change what is shown until a test shows another section.
class SettingsLayoutTest : public settingstest::LayoutViewWindow {
protected:
    // The content view fed with `shown`.
    QQuickItem* loadContent() {
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result. Callers assert on the returned pointer instead.
        EXPECT_TRUE(load(R"(
Flickable {
    anchors.fill: parent
    contentHeight: content.implicitHeight + 40
    SettingsContentViewForTablet { id: content; x: 20; y: 20; width: 700; scope: testScope }
})"));
        return item("settingsSection");
    }
    // Replaces the whole section in the view that is already loaded, then draws, so that callers
    // look up items and positions of the new section. Showing twice tests the change from one
    // section to the next, not a fresh load.
    void show(QQuickItem* content, const app::SettingsSectionGadget& section) {
        content->setProperty("shown", QVariant::fromValue(section));
        draw();
    }
    // The bordered box a row lies in, if any.
    static QQuickItem* boxOf(QQuickItem* it) {
        // The walk starts at the parent, so a border of the item itself does not count. A box is
        // known by its looks alone: a border, rounded corners and a fully transparent fill. Giving
        // the box a fill colour would make this return null for every row.
        for (QQuickItem* up = it ? it->parentItem() : nullptr; up; up = up->parentItem())
            if (up->property("border").isValid() && up->property("radius").toDouble() > 0 &&
                up->property("color").value<QColor>().alpha() == 0)
                return up;
        return nullptr;
    }
    // Gives the top edge in scene coordinates, so that items with different parents can be
    // compared. A missing item gives -1, which could pass a "less than" check, but the expectation
    // below has failed the test by then.
    qreal topOf(const QString& name) {
        QQuickItem* it = item(name);
        EXPECT_NE(it, nullptr) << name.toStdString();
        return it ? it->mapToScene(QPointF(0, 0)).y() : -1;
    }
};

TEST_F(SettingsLayoutTest, TrainingShowsTheWarningTheSwitchesInOneBoxTheTilesTheStripAndTheReset) {
    QQuickItem* content = loadContent();
    ASSERT_NE(content, nullptr);
    // The locked encoder group is what brings up the system managed strip looked for further down.
    show(content, trainingSection(/*encoderLocked=*/true));
    EXPECT_EQ(content->property("section").toString(), "training");

    // In order, top to bottom.
    const std::vector<QString> order{"settingsTrainingNotice",
                                     "settingsSwitch-isAcousticEchoCancellationEnabled",
                                     "settingsSwitch-isVirtualBackgroundEnabled",
                                     "settingsOption-encoderStrategy-preferHardware",
                                     "settingsOption-decoderStrategy-forceHardware",
                                     "settingsOption-networkQosPreference-clear",
                                     "settingsSystemManagedNotice",
                                     "settingsReset-training"};
    // Compares each name with the one before it, seven pairs for eight names. The comparison is
    // strict, so two items on the same height fail too.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_LT(topOf(order[i - 1]), topOf(order[i])) << order[i - 1].toStdString() << " above "
                                                        << order[i].toStdString();

    // The four switches share one bordered box; the radio groups have none.
    QQuickItem* box = boxOf(item("settingsSwitch-isAcousticEchoCancellationEnabled"));
    // Has to be fatal: with a null box, three switches without any box would compare equal to it
    // and pass.
    ASSERT_NE(box, nullptr);
    for (const char* key : {"isAcousticNoiseSuppressionEnabled", "isAcousticGainControlEnabled",
                            "isVirtualBackgroundEnabled"})
        EXPECT_EQ(boxOf(item(QStringLiteral("settingsSwitch-") + key)), box) << key;
    // Null is the expected answer here, as a tile stands outside the switches' box and has no box
    // of the same looks around it.
    EXPECT_EQ(boxOf(item("settingsOption-decoderStrategy-forceHardware")), nullptr);
    EXPECT_EQ(item("settingsSystemManagedNotice")->property("text").toString(),
              "Greyed-out items are managed by the system and do not need to be changed manually.");

    // Without a locked item the strip goes.
    show(content, trainingSection(/*encoderLocked=*/false));
    // The strip was there a moment ago in the same view, so this also covers its removal and not
    // just its absence after loading.
    EXPECT_EQ(item("settingsSystemManagedNotice"), nullptr);
}

TEST_F(SettingsLayoutTest, ALockedGroupIsDimAndIgnoresTapsWhileOthersReportEveryTapAlsoOnTheSelectedOption) {
    QQuickItem* content = loadContent();
    ASSERT_NE(content, nullptr);
    show(content, trainingSection(/*encoderLocked=*/true));
    // The signal is named as text because QQuickItem, the static type at hand, declares no such
    // signal to take the address of.
    QSignalSpy changes(content, SIGNAL(itemChanged(QString, QVariant)));

    QQuickItem* locked = item("settingsOption-encoderStrategy-preferSoftware");
    QQuickItem* open = item("settingsOption-decoderStrategy-forceSoftware");
    // Both options are unselected ones of their groups, so the label colours compared below differ
    // through the lock and not through the selection.
    ASSERT_TRUE(locked && open);
    click(locked);
    EXPECT_EQ(changes.count(), 0) << "a locked option ignores taps";
    // The cursor is part of the lock's feedback, beside the dimmed label and the ignored tap.
    EXPECT_EQ(cursorOver(locked), Qt::ForbiddenCursor);
    EXPECT_NE(locked->property("labelColor").value<QColor>(), open->property("labelColor").value<QColor>())
        << "dimmed";
    // Being locked must not hide the value in force: the option stays marked as selected although
    // no tap can change it.
    EXPECT_TRUE(item("settingsOption-encoderStrategy-preferHardware")->property("selected").toBool())
        << "the forced value still shows";

    // No new section is shown between the clicks, so forceHardware is still the section's value
    // when it is clicked. That makes the second click a tap on the option already selected.
    click(open);
    click(item("settingsOption-decoderStrategy-forceHardware"));
    click(item("settingsSwitch-isAcousticGainControlEnabled"));
    // Fatal, since the lines below index three reports. The locked click earlier must not have
    // added a fourth.
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[0], (QVariantList{"decoderStrategy", "forceSoftware"}));
    EXPECT_EQ(changes[1], (QVariantList{"decoderStrategy", "forceHardware"})) << "the selected one too";
    // A switch reports the value it should change to, not the one it shows. It was off in this
    // section, so the report carries true.
    EXPECT_EQ(changes[2], (QVariantList{"isAcousticGainControlEnabled", true}));
}

TEST_F(SettingsLayoutTest, ARebuiltSectionKeepsItsSwitchSoTheNewValueAnimates) {
    QQuickItem* content = loadContent();
    ASSERT_NE(content, nullptr);
    show(content, trainingSection(false, /*echoOn=*/true));
    QQuickItem* echo = item("settingsSwitch-isAcousticEchoCancellationEnabled");
    ASSERT_NE(echo, nullptr);
    // At rest a switch that is on stands at 1. The animation checked below starts from here.
    EXPECT_DOUBLE_EQ(echo->property("progress").toDouble(), 1);

    show(content, trainingSection(false, /*echoOn=*/false));
    // Compares addresses: the item must survive the new section. A switch made anew would have no
    // earlier position to move from, and the value would jump.
    EXPECT_EQ(item("settingsSwitch-isAcousticEchoCancellationEnabled"), echo) << "the same switch";
    elapse(110ms);
    QVariant now;
    QMetaObject::invokeMethod(echo, "progressNow", Q_RETURN_ARG(QVariant, now));
    // 0.125 lies strictly between the ends, so this fails both when the switch jumps straight to 0
    // and when it stays at 1.
    EXPECT_DOUBLE_EQ(now.toDouble(), 0.125) << "on its way from 1 to 0";
}

TEST_F(SettingsLayoutTest, EachSectionsCardHoldsItsPanelAndOnlyTrainingAndDeviceOfferAReset) {
    struct Case {
        const char* section;
        const char* panel;
        bool reset;
    };
    // One content view serves both cases, so the second one goes from the device section to the
    // log section in place.
    QQuickItem* content = loadContent();
    ASSERT_NE(content, nullptr);
    for (const Case& c : {Case{"device", "settingsDevicePanel", true},
                          Case{"uploadLog", "settingsUploadLogPanel", false}}) {
        SCOPED_TRACE(c.section);
        show(content, sectionGadget(QString::fromLatin1(c.section)));
        QQuickItem* panel = item(QString::fromLatin1(c.panel));
        ASSERT_NE(panel, nullptr);
        // The panel must work on the very scope that the content view was given, as it is compared
        // by address.
        EXPECT_EQ(panel->property("scope").value<QObject*>(), scope.get());
        // The reset's name is built from the section's, so the log section is asked for a reset of
        // its own, which it must not have.
        EXPECT_EQ(item(QStringLiteral("settingsReset-") + c.section) != nullptr, c.reset);
        for (const char* other : {"settingsReset-training", "settingsTrainingNotice", "settingsSystemManagedNotice"})
            EXPECT_EQ(item(other), nullptr) << other;
        // Where there is a reset, it comes below the panel, as in the training section.
        if (c.reset) EXPECT_LT(topOf(c.panel), topOf(QStringLiteral("settingsReset-") + c.section));
    }
}

TEST_F(SettingsLayoutTest, TheMenuMarksTheSelectedSectionAndATapOnItStillSelects) {
    ASSERT_TRUE(load(R"(SettingsMenuViewForTablet { objectName: "menu"; height: 400 })"));
    QQuickItem* menu = item("menu");
    ASSERT_NE(menu, nullptr);
    // The menu is fed by properties only. Its order on screen has to follow the order of this
    // list.
    menu->setProperty("sections", QVariantList{QVariant::fromValue(sectionGadget("training")),
                                               QVariant::fromValue(sectionGadget("device")),
                                               QVariant::fromValue(sectionGadget("uploadLog"))});
    menu->setProperty("selected", "device");
    draw();
    // The loaded text sets a height but no width, so 150 is the menu's own width.
    EXPECT_EQ(menu->width(), 150);
    QSignalSpy selections(menu, SIGNAL(select(QString)));
    // Exactly one of the three is marked. The std::string makes the comparison one of texts;
    // comparing the two literals directly would compare addresses.
    for (const char* name : {"training", "device", "uploadLog"})
        EXPECT_EQ(item(QStringLiteral("section-") + name)->property("selected").toBool(),
                  std::string(name) == "device")
            << name;
    EXPECT_LT(topOf("section-training"), topOf("section-device"));
    EXPECT_LT(topOf("section-device"), topOf("section-uploadLog"));

    // The selection stays at "device", so this click lands on the entry already marked and must be
    // reported like the other one.
    click(item("section-device"));
    click(item("section-uploadLog"));
    ASSERT_EQ(selections.count(), 2);
    EXPECT_EQ(selections[0].value(0).toString(), "device");
    EXPECT_EQ(selections[1].value(0).toString(), "uploadLog");
}

TEST_F(SettingsLayoutTest, TheHeaderCentresTheTitleAndOffersBackOnlyWhenAsked) {
    // Both layouts are held to the same header, each loaded afresh with and without the button,
    // which makes four rounds.
    for (const char* type : {"SettingsViewForTablet", "SettingsViewForDesktop"}) {
        for (bool back : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (back ? " with back" : " without back"));
            ASSERT_TRUE(load(QByteArray(type) + " { objectName: \"view\"; anchors.fill: parent; scope: testScope; " +
                             "showBackButton: " + (back ? "true" : "false") + " }"));
            QQuickItem* view = item("view");
            QQuickItem* title = item("settingsTitle");
            QQuickItem* backButton = item("settingsBack");
            // The back button must be found even in the rounds without it: the header hides the
            // item instead of leaving it out.
            ASSERT_TRUE(view && title && backButton);
            EXPECT_EQ(title->property("text").toString(), "Settings");
            // Measures the title's middle against the middle of the whole window, not of the room
            // left beside the button. One pixel of slack allows for rounding: the middle of a
            // title 101 wide lies at 50.5.
            EXPECT_NEAR(title->mapToScene(QPointF(title->width() / 2, 0)).x(), quick.width() / 2.0, 1);
            EXPECT_EQ(backButton->isVisible(), back);
            // The spy must exist before the click, as it sees only what is emitted during its
            // life.
            QSignalSpy backs(view, SIGNAL(backRequested()));
            if (back) {
                click(backButton);
                EXPECT_EQ(backs.count(), 1);
            }
        }
    }
}

}  // namespace

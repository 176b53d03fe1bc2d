// The automation hook's commands over real windows of a window registry:
// which item an objectName names (the main window first, the first visible
// one), clicks through the window and their refusals, scrolling, texts,
// the windows in `state`, and grabs.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "automation/automation_commands.h"
#include "embedder/window.h"

namespace {

using Json = nlohmann::json;

// The hidden "twin" comes before the visible one, so a search that ignores visibility would pick
// the wrong item. "kitButton" is enabled for Qt Quick and only its own `disabled` property speaks
// against a click, while "off" uses `enabled`. The visible items do not overlap, so a click inside
// one of them cannot land on another.
constexpr const char* kMainQml = R"(
import QtQuick
Item {
    width: 300; height: 300
    Item { objectName: "twin"; visible: false; width: 10; height: 10 }
    MouseArea {
        objectName: "twin"; property int clicks: 0
        x: 20; y: 20; width: 40; height: 40
        onClicked: clicks++
    }
    MouseArea { objectName: "kitButton"; property bool disabled: true; property int clicks: 0
                x: 100; width: 40; height: 40; onClicked: clicks++ }
    MouseArea { objectName: "off"; enabled: false; x: 150; width: 40; height: 40 }
    Item { visible: false; Item { objectName: "underHidden"; width: 10; height: 10 } }
    Flickable { objectName: "scroll"; y: 100; width: 100; height: 100; contentHeight: 1000 }
    Text { objectName: "label"; y: 220; text: "Hello" }
}
)";

// Has a "twin" too, to show that the main window goes first. "onlyHere" is declared later and
// covers it at the same place, so it is the one that gets a click there.
constexpr const char* kSecondQml = R"(
import QtQuick
Item {
    width: 200; height: 200
    MouseArea { objectName: "twin"; property int clicks: 0; width: 50; height: 50; onClicked: clicks++ }
    MouseArea { objectName: "onlyHere"; property int clicks: 0; width: 50; height: 50; onClicked: clicks++ }
}
)";

// Two real windows of one registry, each with its QML loaded from a file. Tests send a request
// through ask or command, then read the items directly through find to see what the command really
// did.
class AutomationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        main = &registry.createMainWindow();
        ASSERT_TRUE(load(*main, kMainQml, "Main.qml"));
        second = &registry.createWindow(QStringLiteral("second"), false);
        ASSERT_TRUE(load(*second, kSecondQml, "Second.qml"));
        second->control().setTitle(QStringLiteral("Second"));
        // Clicks and grabs work on the shown windows, so both have to be exposed before a test
        // begins.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main->view()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&second->view()));
    }

    bool load(embedder::WindowEngine& window, const char* qml, const char* name) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(qml) < 0) return false;
        // Closing writes out what is still buffered; the engine reads the file right after.
        f.close();
        return window.setRoot(QUrl::fromLocalFile(path)) != nullptr;
    }

    // Request and reply both pass as JSON text. A reply that is not JSON makes parse throw and
    // fails the test.
    Json ask(const Json& request) { return Json::parse(host::automationReply(registry, request.dump())); }
    Json command(const char* name, const char* objectName) {
        return ask({{"command", name}, {"objectName", objectName}});
    }
    // Looks at the direct children of the root only, so "underHidden" is out of its reach. By
    // default it passes over hidden items and so finds the visible "twin".
    QQuickItem* find(embedder::WindowEngine& window, const char* objectName, bool visible = true) {
        for (QQuickItem* item : window.rootItem()->childItems())
            if (item->objectName() == QLatin1String(objectName) && item->isVisible() == visible) return item;
        return nullptr;
    }
    int clicks(embedder::WindowEngine& window, const char* objectName) {
        return find(window, objectName)->property("clicks").toInt();
    }

    // Declared before the registry and so destroyed after it: the QML files outlast the windows
    // loaded from them.
    QTemporaryDir dir;
    embedder::WindowRegistry registry;
    embedder::WindowEngine* main = nullptr;
    embedder::WindowEngine* second = nullptr;
};

TEST_F(AutomationCommandsTest, ClicksTheFirstVisibleItemMainWindowFirstAndRefusesHiddenOrDisabledOnes) {
    // Compares the whole reply, so an additional field would fail here as well.
    EXPECT_EQ(command("click", "twin"), Json({{"ok", true}}));
    EXPECT_EQ(clicks(*main, "twin"), 1);
    EXPECT_EQ(clicks(*second, "twin"), 0);

    EXPECT_EQ(command("click", "onlyHere")["ok"], true);
    EXPECT_EQ(clicks(*second, "onlyHere"), 1);

    const struct {
        const char* objectName;
        const char* error;
    } refused[] = {
        {"kitButton", "disabled"},    // the kit's `disabled` property
        {"off", "disabled"},          // enabled: false
        {"underHidden", "hidden"},    // hidden through its parent
        {"nothingOfThatName", "not found"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.objectName);
        EXPECT_EQ(command("click", c.objectName), Json({{"ok", false}, {"error", c.error}}));
    }
    // The MouseArea would take a click, since `disabled` means nothing to Qt Quick. The count of 0
    // shows that the refusal came before any click was sent.
    EXPECT_EQ(clicks(*main, "kitButton"), 0);
}

TEST_F(AutomationCommandsTest, ScrollsToTheEndAndReadsTexts) {
    EXPECT_EQ(command("scrollToEnd", "scroll")["ok"], true);
    // The end is the content height less the visible height: 1000 - 100 = 900.
    EXPECT_DOUBLE_EQ(find(*main, "scroll")->property("contentY").toDouble(), 900);
    EXPECT_EQ(command("scrollToEnd", "label"), Json({{"ok", false}, {"error", "not scrollable"}}));

    const Json label = command("text", "label");
    EXPECT_EQ(label["text"], "Hello");
    EXPECT_EQ(label["enabled"], true);
    EXPECT_EQ(label["rect"][1], 220);
    // An item without a text gives null, not an empty string.
    EXPECT_TRUE(command("text", "scroll")["text"].is_null());
    // Unlike a click, reading is not refused for a disabled item; the reply only reports it.
    EXPECT_EQ(command("text", "kitButton")["enabled"], false);
}

TEST_F(AutomationCommandsTest, StateListsTheWindowsWithoutAnApplicationInThem) {
    const Json state = ask({{"command", "state"}});
    ASSERT_EQ(state["ok"], true) << state.dump();
    ASSERT_EQ(state["windows"].size(), 2u);
    EXPECT_EQ(state["windows"][0]["id"], 0);
    EXPECT_EQ(state["windows"][0]["main"], true);
    EXPECT_EQ(state["windows"][1]["main"], false);
    EXPECT_EQ(state["windows"][1]["title"], "Second");
    // Without an application the single values are null, while the lists below are empty arrays.
    EXPECT_TRUE(state["route"].is_null());
    EXPECT_TRUE(state["step"].is_null());
    EXPECT_EQ(state["members"], Json::array());
    EXPECT_EQ(state["cards"], Json::array());
}

TEST_F(AutomationCommandsTest, GrabsAWindowOnlyToAnAbsolutePngPath) {
    const QString shot = dir.filePath(QStringLiteral("second.png"));
    const Json grabbed = ask({{"command", "grab"}, {"windowId", second->id()}, {"file", shot.toStdString()}});
    ASSERT_EQ(grabbed["ok"], true) << grabbed.dump();
    // Compared with the saved image and not with the 200 of the QML, as the pixel width depends on
    // the screen's scale.
    EXPECT_EQ(QImage(shot).width(), grabbed["width"].get<int>());

    // Each path breaks one rule only: the first is a PNG but relative, the second absolute but not
    // a PNG.
    for (const QString& file : {QStringLiteral("second.png"), dir.filePath(QStringLiteral("second.bmp"))}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(ask({{"command", "grab"}, {"windowId", 1}, {"file", file.toStdString()}})["ok"], false);
        EXPECT_FALSE(QFile::exists(file));
    }
}

}  // namespace

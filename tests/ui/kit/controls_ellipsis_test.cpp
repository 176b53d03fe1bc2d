// The animated ellipsis on the window's virtual clock: one more dot every
// 500 ms and back to one after three, standing still while time does, in a
// row whose width never changes; a changed setting starts again from one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testsupport/qml_item_window.h"

namespace {

using namespace std::chrono_literals;

TEST(ControlsEllipsisTest, TheDotsCountUpEveryHalfSecondInARowOfConstantWidth) {
    testsupport::QmlItemWindow w;
    ASSERT_TRUE(w.load(R"(
import QtQuick
import Velmora.App
Item {
    TextWithAnimatedEllipsis { objectName: "row"; x: 20; y: 20; text: "Connecting" }
}
)"));
    QQuickItem* row = w.item("row");
    QQuickItem* dots = w.item("ellipsisDots");
    ASSERT_TRUE(row && dots);
    const qreal width = row->width();
    EXPECT_GT(width, w.item("ellipsisText")->width());

    const struct {
        std::chrono::milliseconds at;
        const char* dots;
    } steps[] = {{0ms, "."}, {499ms, "."}, {500ms, ".."}, {1000ms, "..."}, {1500ms, "."}, {2000ms, ".."}};
    std::chrono::milliseconds now = 0ms;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        w.advance(step.at - now);
        now = step.at;
        EXPECT_EQ(dots->property("text").toString(), QString::fromLatin1(step.dots));
        EXPECT_EQ(row->width(), width) << "the width never changes";
    }

    // Frozen time, frozen dots; a changed setting starts again from one.
    w.settle();
    EXPECT_EQ(dots->property("text").toString(), QStringLiteral(".."));
    row->setProperty("animate", false);
    w.advance(2000ms);
    EXPECT_EQ(dots->property("text").toString(), QStringLiteral("."));
    row->setProperty("animate", true);
    w.advance(499ms);
    EXPECT_EQ(dots->property("text").toString(), QStringLiteral("."));
    w.advance(1ms);
    EXPECT_EQ(dots->property("text").toString(), QStringLiteral(".."));
    EXPECT_EQ(row->width(), width);
}

TEST(ControlsEllipsisTest, OddSettingsStayWithinTheirBounds) {
    testsupport::QmlItemWindow w;
    ASSERT_TRUE(w.load(R"(
import QtQuick
import Velmora.App
Item {
    AnimatedEllipsis { objectName: "negative"; maximum: -2 }
    AnimatedEllipsis { objectName: "wide"; minimum: 5; maximum: 2; initialCount: 9 }
    AnimatedEllipsis { objectName: "zero"; minimum: 0; maximum: 2; initialCount: 0; dot: "·" }
}
)"));
    const struct {
        const char* name;
        const char* texts[4];  // at 0, 500, 1000, 1500 ms
    } cases[] = {
        {"negative", {"", "", "", ""}},
        {"wide", {"..", "..", "..", ".."}},
        {"zero", {"", "·", "··", ""}},
    };
    for (int step = 0; step < 4; ++step) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(step * 500) + " ms");
            EXPECT_EQ(w.item(c.name)->property("text").toString(), QString::fromUtf8(c.texts[step]));
        }
        w.advance(500ms);
    }
}

}  // namespace

// The ready view's layout decisions: the camera column's width, which layer
// a player stack shows and which of its players is visible, where a video
// lies in its area, and the cards and panel built from a loaded review.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feature/parts/recording/ready/recording_ready_view.h"
#include "testsupport/recording_ready_fixture.h"

namespace {

using app::RecordingStackBottom;
using testsupport::RecordingMedia;

// A quarter of the width, held between 100 and 216. The limits take over at 400 (400 / 4 = 100)
// and 864 (864 / 4 = 216), so 399 and 865 probe just outside them, where the plain quarter would
// be 99.75 and 216.25.
TEST(RecordingReadyLayoutTest, TheSideColumnIsAQuarterOfTheWidthBetween100And216) {
    const struct {
        double width;
        double column;
    } cases[] = {{0, 100}, {399, 100}, {400, 100}, {600, 150}, {864, 216}, {865, 216}, {4000, 216}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(app::recordingSideColumnWidth(c.width), c.column) << "width " << c.width;
}

// The area is 200 × 125. Fill ignores the natural size. Cover scales by the larger of the two
// ratios and centres the overflow: 320 × 240 takes 200 / 320 = 0.625, giving 200 × 150 at y = (125
// - 150) / 2 = -12.5. In the last row the width -1 counts as 1 while the height 100 is kept, so
// the scale is 200 and the height 20000.
TEST(RecordingReadyLayoutTest, FillStretchesOverTheAreaAndCoverCropsAroundTheCentre) {
    const struct {
        const char* fit;
        QSize natural;
        QRectF rect;
    } cases[] = {
        {"fill", QSize(320, 240), QRectF(0, 0, 200, 125)},
        {"cover", QSize(320, 240), QRectF(0, -12.5, 200, 150)},
        {"cover", QSize(240, 320), QRectF(0, (125 - 800.0 / 3) / 2, 200, 800.0 / 3)},
        // An unknown size counts as 1 × 1: a square covering the area.
        {"cover", QSize(0, 0), QRectF(0, -37.5, 200, 200)},
        {"cover", QSize(-1, 100), QRectF(0, -9937.5, 200, 20000)},
    };
    for (const auto& c : cases) {
        const QRectF r = app::recordingVideoRect(QString::fromLatin1(c.fit), c.natural, QSizeF(200, 125));
        // A tolerance is needed because 800 / 3 has no exact binary value, so the order of the
        // arithmetic may change the last digits.
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9) << c.fit << " " << c.natural.width() << "x" << c.natural.height();
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-9) << c.fit << " " << c.natural.width() << "x" << c.natural.height();
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9) << c.fit;
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-9) << c.fit;
    }
}

TEST(RecordingReadyLayoutTest, OnlyTheActiveReadyEntryIsVisibleElseAPlaceholderShows) {
    testsupport::RecordingCubitWindow w;
    // Each entry gets a controller of its own. None is opened here; the readiness the arrangement
    // goes by is the flag in the entry.
    auto controller = [&] {
        return std::make_shared<app::RecordingVideoPlayerController>(
            std::make_shared<testsupport::ScriptedVideoPlayer>(), w.scheduler());
    };
    const std::vector<app::RecordingPlayerStackEntry> entries = {
        {"a", controller(), true},
        {"b", controller(), false},
        {"c", controller(), true},
        {"c", controller(), true},
    };
    const struct {
        const char* name;
        std::optional<std::string> active;
        RecordingStackBottom bottom;
        // An index into entries, not an id, which is how the first of the two "c" entries (2) can
        // be told from the second (3).
        std::optional<std::size_t> visible;
    } cases[] = {
        {"no clip at the position", std::nullopt, RecordingStackBottom::placeholder, std::nullopt},
        {"active id without entry", "z", RecordingStackBottom::placeholder, std::nullopt},
        {"active entry not ready", "b", RecordingStackBottom::errorPlaceholder, std::nullopt},
        {"active ready entry", "a", RecordingStackBottom::none, 0},
        {"the first of two entries of the id", "c", RecordingStackBottom::none, 2},
    };
    for (const auto& c : cases) {
        const auto arrangement = app::arrangeRecordingStack(entries, c.active);
        EXPECT_EQ(arrangement.bottom, c.bottom) << c.name;
        EXPECT_EQ(arrangement.visible, c.visible) << c.name;
    }
    EXPECT_EQ(app::arrangeRecordingStack({}, std::nullopt).bottom, RecordingStackBottom::placeholder);
}

class RecordingReadyViewTest : public recording_ready::RecordingReadyFixture {
protected:
    // Reads the cards' roles in display order, so one comparison covers which cards exist and how
    // they are sorted.
    static std::vector<QString> roles(const app::RecordingReadyViewController& view) {
        std::vector<QString> out;
        for (auto* card : view.cardModels()) out.push_back(card->role());
        return out;
    }
    static std::vector<bool> shown(const app::RecordingStackModel& stack) {
        std::vector<bool> out;
        // entries() hands out plain QObject pointers and the cast is not checked at run time, so
        // this holds only while a stack lists nothing but RecordingStackEntryItem objects.
        for (QObject* e : stack.entries()) out.push_back(static_cast<app::RecordingStackEntryItem*>(e)->shown());
        return out;
    }
};

TEST_F(RecordingReadyViewTest, CardsFollowTheRolesInOrderWithoutGapsAndShowTheirActiveReadyPlayer) {
    // No consultant: the inspector's card (an unlisted user) follows the
    // guardian's directly. The coach's player fails to open.
    serve({{"r1", "learner"},
           {"r2", "coach"},
           {"r3", "coach", 10, 40, std::nullopt, "aux"},
           {"r5", "guardian"},
           {"r6", "visitor", 30, 50}});
    // r2 is the coach's clip at the start position. Naming it here is what leads to the
    // errorPlaceholder expected on the second card.
    load({"r2"});
    // this-> is required: within its own initializer the name view already means the local
    // variable, which hides the fixture's method.
    app::RecordingReadyViewController view(this->view(), w.cubit, texts());
    view.mount();

    // The served roles come out renamed: learner as student, coach as teacher, visitor as auditor.
    // The coach's second clip, r3, adds no second teacher card.
    EXPECT_EQ(roles(view), (std::vector<QString>{"student", "teacher", "guardian", "auditor"}));
    const auto cards = view.cardModels();
    EXPECT_EQ(cards[0]->label(), "Mia");
    EXPECT_EQ(cards[1]->label(), "Lin");
    EXPECT_EQ(cards[2]->label(), "Guardian");
    EXPECT_EQ(cards[3]->label(), "Inspector");

    // At 0: the learner's player shows; the coach's active clip failed;
    // nobody shares a screen yet; the inspector's clip comes later.
    EXPECT_EQ(cards[0]->bottom(), "none");
    EXPECT_EQ(shown(*cards[0]), std::vector<bool>{true});
    EXPECT_EQ(cards[1]->bottom(), "errorPlaceholder");
    // One entry only, so the coach's aux clip r3 is not stacked on the card; it belongs to the
    // panel.
    EXPECT_EQ(shown(*cards[1]), std::vector<bool>{false});
    EXPECT_EQ(cards[3]->bottom(), "placeholder");
    EXPECT_EQ(view.panelModel()->bottom(), "placeholder");
    // The panel has a perspective, labelled with the coach's name, although nothing plays in it at
    // 0. The placeholder alone therefore doesn't mean that there are no screen clips.
    EXPECT_TRUE(view.panelModel()->hasPerspective());
    EXPECT_EQ(view.panelModel()->label(), "Lin");

    // Every player stays mounted: a later state keeps the same entry objects.
    const auto before = cards[0]->entries();
    w.cubit->adjust(true, 1.0);
    // The lists hold pointers, so equality means the very same objects and not merely equal
    // contents.
    EXPECT_EQ(cards[0]->entries(), before);

    // The extra labels follow the language at each rebuild.
    w.locale.setLocaleSync(app::AppLocale::zhHans);
    // The labels are read only after this adjustment has brought a new state. The card pointers
    // date from before it, so the checks also rely on the card models surviving a rebuild.
    w.cubit->adjust(false, 1.0);
    EXPECT_EQ(cards[2]->label(), QStringLiteral("监护人"));
    EXPECT_EQ(cards[3]->label(), QStringLiteral("巡检"));
}

TEST_F(RecordingReadyViewTest, WithoutScreenShareClipsThePanelSaysThereAreNone) {
    serve({{"r1", "learner"}, {"r2", "coach"}});
    load();
    app::RecordingReadyViewController view(this->view(), w.cubit, texts());
    view.mount();
    EXPECT_EQ(roles(view), (std::vector<QString>{"student", "teacher"}));
    EXPECT_EQ(view.panelModel()->bottom(), "placeholder");
    // The placeholder looks the same as before a first screen clip starts; hasPerspective is what
    // separates "none at all" from "none right now".
    EXPECT_FALSE(view.panelModel()->hasPerspective());
    EXPECT_TRUE(view.panelModel()->entries().isEmpty());
}

}  // namespace

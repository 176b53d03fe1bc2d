// The content pane's pure rules: the pane per role, what lies over the
// player per role, coach presence, screen shares and the consultant's
// dismissal; the share card's sizes by width; the player's size from the
// share's own size or the shared training-app layout.
#include <gtest/gtest.h>

#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

#include "feature/components/kit/classroom/content_share_sizes.h"
#include "feature/parts/classroom/ongoing/content/content_pane_model.h"

namespace {

using app::ClassroomTrainingAppSize;
using app::ContentOverlay;
using app::ContentPane;
using app::ContentPaneInputs;
using app::TavrinUserType;
using app::TrtcSize;

// The two ids must differ, because screenShareUserId holds one or the other and that is how a
// local share is told from a remote one.
const std::string kMe = "me-1";
const std::string kCoach = "coach-7";

// The four combinations of two independent facts, the local user sharing and a remote user
// sharing; inputs() splits them again.
enum class Share { none, remote, local, both };
// Used only in failure messages, to tell which table row went wrong.
const char* nameOf(Share s) {
    switch (s) {
        case Share::none: return "nobody shares";
        case Share::remote: return "the coach shares";
        case Share::local: return "the local user shares";
        case Share::both: return "both share";
    }
    // Reached only by a value outside the enumerators; it keeps the function from ending without a
    // result.
    return "";
}

// The inputs as the media holder reports them: the local user first as the
// screen-share user, the first sharing remote user as the active one.
ContentPaneInputs inputs(TavrinUserType role, bool coachPresent, Share share, bool dismissed) {
    ContentPaneInputs in;
    in.role = role;
    in.coachPresent = coachPresent;
    in.localUserId = kMe;
    in.localShareOn = share == Share::local || share == Share::both;
    const bool remote = share == Share::remote || share == Share::both;
    // Left unset without a remote share. With Share::both it is set although the local user is the
    // screen-share user.
    if (remote) in.activeRemoteShareUserId = kCoach;
    // The local user wins: Share::both gives kMe here and kCoach as the active remote sharer,
    // while Share::remote gives kCoach in both fields.
    if (in.localShareOn) in.screenShareUserId = kMe;
    else if (remote) in.screenShareUserId = kCoach;
    in.memberLeftDismissed = dismissed;
    return in;
}

// Three roles share the learner's pane, so a rule written for that pane has to hold for each of
// them; the tests below loop over all three.
TEST(ContentPaneTest, EachRoleHasItsPane) {
    EXPECT_EQ(app::contentPaneForRole(TavrinUserType::student), ContentPane::learner);
    EXPECT_EQ(app::contentPaneForRole(TavrinUserType::auditor), ContentPane::learner);
    EXPECT_EQ(app::contentPaneForRole(TavrinUserType::guardian), ContentPane::learner);
    EXPECT_EQ(app::contentPaneForRole(TavrinUserType::consultant), ContentPane::consultant);
    EXPECT_EQ(app::contentPaneForRole(TavrinUserType::teacher), ContentPane::none);
}

// Runs seven rows for three roles and both dismissal values, 42 combinations. The expected overlay
// does not depend on the dismissal, so a learner cannot close the coach-left dialog.
TEST(ContentPaneTest, TheLearnersPaneShowsTheCoachLeftDialogOrTheWaitingViewUntilSomebodyShares) {
    struct Case {
        bool coachPresent;
        Share share;
        ContentOverlay overlay;
    };
    const std::vector<Case> cases = {
        {false, Share::none, ContentOverlay::memberLeft},
        {true, Share::none, ContentOverlay::waiting},
        {false, Share::remote, ContentOverlay::none},
        {true, Share::remote, ContentOverlay::none},
        // The learner's own share does not count: only a remote share
        // replaces the state views.
        {false, Share::local, ContentOverlay::memberLeft},
        {true, Share::local, ContentOverlay::waiting},
        {true, Share::both, ContentOverlay::none},
    };
    for (TavrinUserType role : {TavrinUserType::student, TavrinUserType::auditor, TavrinUserType::guardian})
        for (bool dismissed : {false, true})
            for (const Case& c : cases) {
                const ContentPaneInputs in = inputs(role, c.coachPresent, c.share, dismissed);
                EXPECT_EQ(app::contentPaneOverlay(in), c.overlay)
                    << role.toString() << ", coach present " << c.coachPresent << ", " << nameOf(c.share)
                    << ", dismissed " << dismissed;
                EXPECT_FALSE(app::contentShowMemberLeft(in)) << "the closable dialog is the consultant's";
            }
}

// Here the dismissal counts, but only while the coach is away and nobody shares: the first two
// rows differ in nothing else and give the dialog and the card.
TEST(ContentPaneTest, TheConsultantsPaneShowsTheClosableDialogTheShareCardOrOnlyThePlayer) {
    struct Case {
        bool coachPresent;
        Share share;
        bool dismissed;
        ContentOverlay overlay;
        // False for Share::both too: the coach does share then, but the local user is the
        // screen-share user.
        bool somebodyElseShares;
    };
    const std::vector<Case> cases = {
        {false, Share::none, false, ContentOverlay::memberLeft, false},
        {false, Share::none, true, ContentOverlay::shareCard, false},
        {true, Share::none, false, ContentOverlay::shareCard, false},
        {true, Share::none, true, ContentOverlay::shareCard, false},
        // Sharing while the coach is away: no dialog, the card ("Sharing Screen").
        {false, Share::local, false, ContentOverlay::shareCard, false},
        {true, Share::local, false, ContentOverlay::shareCard, false},
        // Somebody else shares: only the player.
        {true, Share::remote, false, ContentOverlay::none, true},
        {false, Share::remote, false, ContentOverlay::none, true},
        {false, Share::remote, true, ContentOverlay::none, true},
        // The local share comes first as the screen-share user.
        {true, Share::both, false, ContentOverlay::shareCard, false},
        {false, Share::both, false, ContentOverlay::shareCard, false},
    };
    for (const Case& c : cases) {
        const ContentPaneInputs in = inputs(TavrinUserType::consultant, c.coachPresent, c.share, c.dismissed);
        const std::string what = std::string("coach present ") + (c.coachPresent ? "yes" : "no") + ", " +
                                 nameOf(c.share) + ", dismissed " + (c.dismissed ? "yes" : "no");
        EXPECT_EQ(app::contentPaneOverlay(in), c.overlay) << what;
        // The expected value is taken from the overlay column, so the two functions are held to
        // the same answer for the consultant in each row.
        EXPECT_EQ(app::contentShowMemberLeft(in), c.overlay == ContentOverlay::memberLeft) << what;
        EXPECT_EQ(app::contentSomebodyElseShares(in), c.somebodyElseShares) << what;
    }
}

// With ContentPane::none there is nothing to lay over, so neither coach presence nor a share
// changes the result.
TEST(ContentPaneTest, TheCoachSeesNoPane) {
    for (bool coach : {false, true})
        for (Share share : {Share::none, Share::remote, Share::local})
            EXPECT_EQ(app::contentPaneOverlay(inputs(TavrinUserType::teacher, coach, share, false)),
                      ContentOverlay::none)
                << nameOf(share);
}

// Pins the edge from both sides: 420 still gets the wide sizes and 419.5 the narrow ones. A width
// of 0 counts as narrow. For a phone the width plays no part, as 335 and 520 give the same sizes.
TEST(ContentShareSizesTest, ANarrowCardUnder420PxUsesTheSmallerSizesAndPhoneSizesTheirOwn) {
    const app::ContentShareSizes wide{20, 16, 14, 0.5, 12, 280, 40, 285};
    const app::ContentShareSizes narrow{16, 12, 12, 0.42, 8, 240, 16, 220};
    // Not simply the narrow set: the fourth to seventh values differ from it, so mixing up the two
    // branches fails the test.
    const app::ContentShareSizes phone{16, 12, 12, 0.35, 12, 280, 30, 220};
    struct Case {
        double width;
        bool phone;
        app::ContentShareSizes sizes;
    };
    const std::vector<Case> cases = {
        {520, false, wide}, {420, false, wide},  {419.5, false, narrow}, {400, false, narrow},
        {0, false, narrow}, {335, true, phone},  {520, true, phone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::contentShareSizes(c.width, c.phone), c.sizes) << c.width << " phone " << c.phone;
}

TEST(ContentPlayerTargetSizeTest, TheSharesOwnRatioElseTheSharedLayoutElseNothing) {
    struct Case {
        const char* what;
        QSizeF available;
        // Empty when the share's size is not known. A size with a zero side is treated the same
        // way, since no ratio can be formed from it.
        std::optional<TrtcSize> share;
        ClassroomTrainingAppSize layout;
        // Width divided by height. It decides the result only when the share gives no usable size
        // and the layout is not free.
        double ratio;
        // Empty stands for no target at all, which is different from a target of size zero.
        std::optional<QSizeF> target;
    };
    const QSizeF pane(1000, 700);
    // The target is the largest size of the given ratio that fits the pane. 1600x800 is 2.0, so
    // the full width of 1000 needs a height of 500. 720x1440 is 0.5, where full width would need
    // 2000, so the height of 700 is filled and the width is 350. The layout ratio 0.75 gives 700 x
    // 0.75 = 525 wide, and 1.6 gives 1000 / 1.6 = 625 high.
    const std::vector<Case> cases = {
        {"a wide share fills the width", pane, TrtcSize{1600, 800}, ClassroomTrainingAppSize::tabletPortrait, 0.75,
         QSizeF(1000, 500)},
        {"a portrait share fills the height", pane, TrtcSize{720, 1440}, ClassroomTrainingAppSize::desktop, 1.6,
         QSizeF(350, 700)},
        {"a 0x0 share follows the shared layout", pane, TrtcSize{0, 0}, ClassroomTrainingAppSize::tabletPortrait,
         0.75, QSizeF(525, 700)},
        {"a share with one side zero follows the layout", pane, TrtcSize{1280, 0}, ClassroomTrainingAppSize::desktop,
         1.6, QSizeF(1000, 625)},
        {"no share size follows the layout", pane, std::nullopt, ClassroomTrainingAppSize::desktop, 1.6,
         QSizeF(1000, 625)},
        {"the free layout takes the whole pane", pane, std::nullopt, ClassroomTrainingAppSize::free, 1.6, pane},
        {"no room gives nothing", QSizeF(0, 700), TrtcSize{1280, 720}, ClassroomTrainingAppSize::desktop, 1.6,
         std::nullopt},
        {"no room and no share gives nothing", QSizeF(1000, 0), std::nullopt, ClassroomTrainingAppSize::free, 1.6,
         std::nullopt},
        {"a negative pane gives nothing", QSizeF(-5, -5), TrtcSize{0, 0}, ClassroomTrainingAppSize::desktop, 1.6,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QSizeF> target = app::contentPlayerTargetSize(c.available, c.share, c.layout, c.ratio);
        // Stops the test when only one side has a value, so inside the if below both optionals can
        // be read.
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.what;
        if (target) {
            // Compared with a tolerance of a few rounding steps, because the sides come out of
            // floating-point ratio arithmetic.
            EXPECT_DOUBLE_EQ(target->width(), c.target->width()) << c.what;
            EXPECT_DOUBLE_EQ(target->height(), c.target->height()) << c.what;
        }
    }
}

}  // namespace

// The end of the terms text: a text that fits ends at once; within 4 px of
// the maximum counts, 5 px does not; the end is reported once and stays.
#include <gtest/gtest.h>

#include <limits>

#include "feature/parts/classroom/tos/scroll_end_detector.h"

namespace {

// Each row pairs an offset and a maximum extent with the expected answer, so the limit is pinned
// from both sides: 500 - 496 = 4 counts as the end, 500 - 495 = 5 does not.
TEST(TosScrollEndTest, TheEndIsAFittingTextOrAnOffsetWithinFourPixelsOfTheMaximum) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double offset;
        double maxExtent;
        bool end;
    } cases[] = {
        {"fits exactly", 0, 0, true},
        {"shorter than the view", 0, -120, true},
        {"at the maximum", 500, 500, true},
        {"3 px above", 497, 500, true},
        {"4 px above", 496, 500, true},
        {"5 px above", 495, 500, false},
        {"at the top", 0, 500, false},
        {"no size yet", nan, nan, false},
        {"no offset", nan, 500, false},
    };
    for (const auto& c : cases) {
        // A fresh detector for each row: a reached end sticks, so one shared object would carry
        // the first row's end into the rows that expect false.
        app::ScrollEndDetector detector;
        EXPECT_EQ(detector.update(c.offset, c.maxExtent), c.end) << c.what;
        EXPECT_EQ(detector.reachedEnd(), c.end) << c.what;
    }
}

TEST(TosScrollEndTest, TheEndIsReportedOnceAndNeverUndone) {
    app::ScrollEndDetector detector;
    EXPECT_FALSE(detector.update(100, 500));
    EXPECT_TRUE(detector.update(497, 500));
    EXPECT_FALSE(detector.update(500, 500)) << "a second crossing";
    EXPECT_FALSE(detector.update(0, 500)) << "scrolled back up";
    // A text that fits would report the end on a new detector; here it was reported already, so
    // update returns false while reachedEnd stays true.
    EXPECT_FALSE(detector.update(0, 0));
    EXPECT_TRUE(detector.reachedEnd());

    app::ScrollEndWatch watch;
    int notified = 0;
    // Connected without a context object, the lambda runs directly inside update, so the count
    // needs no event loop.
    QObject::connect(&watch, &app::ScrollEndWatch::reachedEndChanged, [&] { ++notified; });
    EXPECT_FALSE(watch.update(0, 300));
    EXPECT_TRUE(watch.update(300, 300));
    EXPECT_FALSE(watch.update(300, 300));
    EXPECT_TRUE(watch.reachedEnd());
    EXPECT_EQ(notified, 1);
}

}  // namespace

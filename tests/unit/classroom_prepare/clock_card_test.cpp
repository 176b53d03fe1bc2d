// The clock card's logic on virtual time over a session whose server clock
// runs an hour ahead of the window's: the duration format, the elapsed time
// for each kind of room record, the 1-s clock that reads the server's time,
// stops once the training has ended and goes with the card; and the left
// panel's outline and inner glow.
#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "feature/parts/classroom/prepare/clock/clock_card_left_clipper.h"
#include "feature/parts/classroom/prepare/clock/clock_card_model.h"
#include "testsupport/classroom_scope_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::ClockCardModel;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;

// Times and durations in these tests are whole milliseconds, so 125 * kSecond is 125000 and
// kServerAhead is 3600000.
constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
// How far the server's clock runs ahead of the window's.
constexpr std::int64_t kServerAhead = 60 * kMinute;

// The format cuts off the part below a second instead of rounding: 59 min 59 s 999 ms is 3599999
// ms and still reads 59 : 59. Minutes are not carried into hours, so 90 minutes read 90 : 00 and
// two hours take three digits. Negative input reads as zero, down to the smallest 64-bit value,
// which has no positive counterpart and so could not simply be negated.
TEST(ClockDurationFormatTest, WholeMinutesUnwrappedAndTwoDigitSeconds) {
    const struct {
        std::int64_t ms;
        const char* shown;
    } cases[] = {
        {-kSecond, "00 : 00"},
        {std::numeric_limits<std::int64_t>::min(), "00 : 00"},
        {0, "00 : 00"},
        {999, "00 : 00"},
        {125 * kSecond, "02 : 05"},
        {59 * kMinute + 59 * kSecond + 999, "59 : 59"},
        {90 * kMinute, "90 : 00"},
        {120 * kMinute, "120 : 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(app::formatClockDuration(c.ms), QString::fromUtf8(c.shown));
    }
}

// Holds one session and one card over the window that the base fixture supplies. Both clocks are
// derived from the window's scheduler, so advancing it moves the window's time and the server's
// time together and fires the card's ticks without real waiting.
class ClockCardTest : public classroomscreen::ScopeFixture {
protected:
    // The card is given a raw pointer to the scope, so it goes first. Resetting it here also means
    // it is destroyed while `shown` still exists; by member order alone `shown`, declared last,
    // would be destroyed before the card whose signal handler appends to it.
    ~ClockCardTest() override {
        card.reset();
        scope.reset();
    }

    // The scheduler counts microseconds, hence the division by 1000. The value is worked out at
    // each call, so it follows every advance of virtual time.
    std::int64_t serverNow() const { return window.scheduler.clock().nowMicros() / 1000 + kServerAhead; }

    // A session whose server clock is kServerAhead ahead of the window's.
    TestClassroomScope& session() {
        async::Context::Scope s(window.ctx);
        app::ClassroomWindowServices w = windowServices();
        // The session gets a function, not a fixed number: a card that asks again at a later tick
        // reads a later time. The lambda refers to the fixture, which outlives the scope because
        // the destructor resets the scope.
        w.serverNowMs = [this] { return serverNow(); };
        scope = std::make_unique<TestClassroomScope>(params(TavrinUserType::teacher), std::move(w), holderServices());
        scope->mount();
        return *scope;
    }

    // The card's model as its QML makes it: the inputs set, then mounted.
    ClockCardModel& mountCard(QVariant start, QVariant end, double totalMs = 30 * kMinute, bool withScope = true) {
        // A further call replaces the card but keeps the session, which lets the table tests mount
        // one card per case on the same scope. `shown` is not cleared here, so it gathers the
        // texts of every card mounted in a test.
        async::Context::Scope s(window.ctx);
        card = std::make_unique<ClockCardModel>(viewServices());
        // session() creates and mounts the scope on first use. Without a scope the card has no
        // server clock to read, the case that WithoutASessionTheWindowsClockIsRead checks.
        if (withScope) card->setScope(scope ? scope.get() : &session());
        card->setStartTime(start);
        card->setEndTime(end);
        card->setTotalDurationMs(totalMs);
        card->mount();
        // Connected after mount(), so the first text set while mounting is not recorded and
        // `shown` starts with the first later change. The connection ends with the card, which is
        // its sender.
        QObject::connect(card.get(), &ClockCardModel::clockChanged, [this] { shown.push_back(card->elapsedText()); });
        return *card;
    }
    // Times are handed over as doubles, which hold whole milliseconds exactly up to 2^53, far
    // beyond present-day epoch times.
    static QVariant at(std::int64_t ms) { return QVariant(double(ms)); }

    std::unique_ptr<TestClassroomScope> scope;
    std::unique_ptr<ClockCardModel> card;
    // elapsedText at every change.
    std::vector<QString> shown;
};

TEST_F(ClockCardTest, TheElapsedTimeOfEachKindOfRoomRecord) {
    // Read once for the whole table. Nothing advances the scheduler inside the loop, so `now` is
    // still the server's current time when the last card is mounted.
    const std::int64_t now = serverNow();
    // An end counts when there is a start and the end lies after it; otherwise the card keeps
    // running. Once the end is reached the text is end minus start, not now minus start: a start
    // 40 minutes ago with an end 10 minutes ago gives 30 : 00. Reaching the end exactly already
    // counts as ended.
    const struct {
        const char* what;
        QVariant start;
        QVariant end;
        const char* elapsed;
        bool ended;
    } cases[] = {
        {"a record without times", QVariant(), QVariant(), "00 : 00", false},
        {"started 10 min ago, no end", at(now - 10 * kMinute), QVariant(), "10 : 00", false},
        {"started 10 min ago, ends in 20", at(now - 10 * kMinute), at(now + 20 * kMinute), "10 : 00", false},
        {"a start in the future (clock skew)", at(now + 30 * kSecond), QVariant(), "00 : 00", false},
        {"past the end: the full length", at(now - 40 * kMinute), at(now - 10 * kMinute), "30 : 00", true},
        {"exactly at the end", at(now - 30 * kMinute), at(now), "30 : 00", true},
        {"an end before the start is no end", at(now - 10 * kMinute), at(now - 20 * kMinute), "10 : 00", false},
        {"an end without a start", QVariant(), at(now - 10 * kMinute), "00 : 00", false},
        {"a start that is not a number", QVariant(QStringLiteral("soon")), QVariant(), "00 : 00", false},
        {"a start that is not finite", QVariant(std::nan("")), QVariant(), "00 : 00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClockCardModel& model = mountCard(c.start, c.end);
        EXPECT_EQ(model.elapsedText(), QString::fromUtf8(c.elapsed));
        EXPECT_EQ(model.hasEnded(), c.ended);
        EXPECT_EQ(model.ticking(), !c.ended) << "a clock only while not ended";
    }
    EXPECT_TRUE(uncaught.empty());
}

// NaN and infinity have to be caught before the conversion to whole milliseconds, because
// converting them to an integer type is undefined behaviour in C++. Both read as zero.
TEST_F(ClockCardTest, TheTotalIsTheTrainingsLength) {
    const struct {
        double ms;
        const char* shown;
    } cases[] = {
        {30.0 * kMinute, "30 : 00"},
        {120.0 * kMinute, "120 : 00"},
        {0, "00 : 00"},
        {std::nan(""), "00 : 00"},
        {std::numeric_limits<double>::infinity(), "00 : 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(mountCard(QVariant(), QVariant(), c.ms).totalText(), QString::fromUtf8(c.shown));
    }
}

TEST_F(ClockCardTest, CountsUpOnceASecondOnTheServersTime) {
    ClockCardModel& model = mountCard(at(serverNow() - 10 * kMinute), QVariant());
    // The start is 50 minutes ahead of the window's own clock, so a card reading that clock would
    // take it for a future start and show 00 : 00.
    EXPECT_EQ(model.elapsedText(), QStringLiteral("10 : 00")) << "read from the server's clock, not the window's";
    window.scheduler.advance(999ms);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("10 : 00"));
    window.scheduler.advance(1ms);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("10 : 01"));
    window.scheduler.advance(2s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("10 : 03"));
    // The two-second advance fires two separate ticks, which is why 10 : 02 appears here although
    // no check above saw it.
    EXPECT_EQ(shown, (std::vector<QString>{"10 : 01", "10 : 02", "10 : 03"}));

    // A new room record's start: the next tick counts from it.
    model.setStartTime(at(serverNow() - 5 * kMinute));
    EXPECT_EQ(model.elapsedText(), QStringLiteral("05 : 00"));
    window.scheduler.advance(1s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("05 : 01"));
    EXPECT_TRUE(uncaught.empty());
}

// A difference below zero is shown as zero. The start is 2 s ahead: after 2 s the difference is
// exactly 0, and after 4 s it is 2 s.
TEST_F(ClockCardTest, AStartInTheFutureReadsZeroUntilTheServersTimePassesIt) {
    ClockCardModel& model = mountCard(at(serverNow() + 2 * kSecond), QVariant());
    EXPECT_EQ(model.elapsedText(), QStringLiteral("00 : 00"));
    window.scheduler.advance(2s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("00 : 00"));
    window.scheduler.advance(2s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("00 : 02"));
}

TEST_F(ClockCardTest, ReachingTheEndFreezesTheFullLengthWithNoTimerUntilTheEndMoves) {
    // 29 min 58 s have passed at mount, so the 30-minute end is two ticks away: one to see the
    // clock still running, one to see it stop.
    const std::int64_t start = serverNow() - (29 * kMinute + 58 * kSecond);
    ClockCardModel& model = mountCard(at(start), at(start + 30 * kMinute));
    window.scheduler.advance(1s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("29 : 59"));
    // The count covers the window's whole scheduler, not just the card, so the check below
    // compares it with a later count instead of expecting zero.
    const std::size_t pending = window.scheduler.pendingCount();
    window.scheduler.advance(1s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("30 : 00"));
    EXPECT_TRUE(model.hasEnded());
    EXPECT_FALSE(model.ticking());
    EXPECT_EQ(window.scheduler.pendingCount(), pending - 1) << "no timer once ended";
    shown.clear();
    window.scheduler.advance(10s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("30 : 00"));
    EXPECT_TRUE(shown.empty()) << "frozen";

    // An extended session: the clock runs again and catches up at its first tick.
    model.setEndTime(at(start + 60 * kMinute));
    EXPECT_FALSE(model.hasEnded());
    EXPECT_TRUE(model.ticking());
    window.scheduler.advance(1s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("30 : 11"));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(ClockCardTest, TheTimerGoesWithTheCard) {
    mountCard(at(serverNow() - kMinute), QVariant());
    const std::size_t pending = window.scheduler.pendingCount();
    card.reset();
    EXPECT_EQ(window.scheduler.pendingCount(), pending - 1);
    // Three tick periods pass after the card is gone; a callback left behind would run here
    // against a destroyed model.
    window.scheduler.advance(3s);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(ClockCardTest, WithoutASessionTheWindowsClockIsRead) {
    // Takes the offset off again to get the window's own time. Read against the server's clock,
    // the same start would show 62 : 00 instead of 02 : 00.
    const std::int64_t windowNow = serverNow() - kServerAhead;
    ClockCardModel& model = mountCard(at(windowNow - 2 * kMinute), QVariant(), 0, /*withScope=*/false);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("02 : 00"));
    window.scheduler.advance(1s);
    EXPECT_EQ(model.elapsedText(), QStringLiteral("02 : 01"));
}

// The vertices scale with the size on each axis separately. The second case doubles the width and
// halves the height, so the 16 by 16 corner becomes 32 by 8 and the slanting edge's foot moves
// from 221 to 442.
TEST(ClockCardLeftClipPathTest, VerticesAtTheDesignsFractions) {
    const struct {
        QSizeF size;
        std::vector<QPointF> vertices;
    } cases[] = {
        {QSizeF(248, 118), {{0, 16}, {16, 0}, {248, 0}, {221, 118}, {16, 118}, {0, 102}}},
        // The corners' radii follow width and height apart.
        {QSizeF(496, 59), {{0, 8}, {32, 0}, {496, 0}, {442, 59}, {32, 59}, {0, 51}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QPainterPath path = app::clockCardLeftClipPath(c.size);
        // The ends of its segments (curves count by their last point), without repeats.
        std::vector<QPointF> ends;
        // QPainterPath stores a cubic curve as one CurveToElement for the first control point and
        // two CurveToDataElements, the second of which is the end point. An element is kept when
        // no data element follows it, which drops both control points and keeps moves, lines and
        // curve ends.
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const bool last = i + 1 == path.elementCount() ||
                              path.elementAt(i + 1).type != QPainterPath::CurveToDataElement;
            if (e.type == QPainterPath::CurveToElement || !last) continue;
            const QPointF p(e.x, e.y);
            if (ends.empty() || QLineF(ends.back(), p).length() > 1e-6) ends.push_back(p);
        }
        ASSERT_GE(ends.size(), 2u);
        if (QLineF(ends.front(), ends.back()).length() < 1e-6) ends.pop_back();  // the closing line
        // Stops the test on a different count, since the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(ends.size(), c.vertices.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_NEAR(ends[i].x(), c.vertices[i].x(), 1e-6) << i;
            EXPECT_NEAR(ends[i].y(), c.vertices[i].y(), 1e-6) << i;
        }
        // The corners are rounded: the corner points lie outside.
        EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
        EXPECT_FALSE(path.contains(QPointF(0.5, c.size.height() - 0.5)));
        EXPECT_TRUE(path.contains(QPointF(c.size.width() / 2, c.size.height() / 2)));
    }
}

TEST(ClockCardLeftGlowTest, AGreenGreyGlowInsideThePanelFromItsLeftEdgeAndNothingOutside) {
    QImage image(248, 118, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block destroys the painter, which ends painting on the image before its pixels
        // are read.
        QPainter painter(&image);
        app::ClockCardLeftGlow::paintGlow(painter, QSizeF(248, 118));
    }
    const auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    // Outside the outline: the rounded corners and past the slanting edge.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(0, 117), 0);
    // The right edge runs from (248, 0) to (221, 118). At y = 116 it is at about x = 221.5, so x =
    // 246 lies well outside it.
    EXPECT_EQ(alpha(246, 116), 0);
    // Inside, strongest at the left edge (the shadow is offset to the right),
    // fading towards the middle; never above the colour's 25 %.
    const int edge = alpha(1, 59);
    EXPECT_GT(edge, 0);
    EXPECT_LE(edge, qAlpha(app::ClockCardLeftGlow::kColor));
    EXPECT_LT(alpha(124, 59), edge);
    const QColor tone = QColor::fromRgba(image.pixel(1, 59)).toRgb();
    EXPECT_GT(tone.green(), tone.red()) << "green-grey";
}

}  // namespace

// The clock card and the start confirmation in a real main window (its root
// view over a router, the page under the window's dialogs) on virtual time:
// the card at 320 px on the classroom's background counting up once a
// second, and each way of answering the confirmation with the mouse; their
// pictures in both languages.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlPropertyMap>
#include <QQuickItem>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/i18n/app_locale.h"
#include "feature/parts/classroom/prepare/clock/classroom_start_confirm_dialog.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;
using Answer = std::optional<bool>;
using Shown = testsupport::detail::TaskOutcome<Answer>;

// Session times here are in milliseconds, so 10 * kMinute is 600,000.
constexpr std::int64_t kMinute = 60'000;

// The page: the card, 320 px wide, centred on the classroom's background.
constexpr const char* kCardPage = R"(
import QtQuick
import Velmora.App
Item {
    property QtObject page: null
    ClassroomBackground {
        anchors.fill: parent
        ClassroomPrepareClockCard {
            anchors.centerIn: parent
            width: 320
            scope: testScope
            startTime: testTimes.start
            endTime: testTimes.end
            totalDuration: testTimes.total
        }
    }
}
)";

// Each test fills `times` and makes its own scope, then calls show(); the page reads both by the
// names testTimes and testScope.
class ClockWindowTest : public classroomscreen::ScopeWindowFixture {
protected:
    // The page goes before the times it reads.
    ~ClockWindowTest() override {
        // `times` belongs to this class and would be destroyed before the fixture's page, so the
        // page is dropped here by hand, after the dialogs over it.
        dialogs.closeAll();
        root.reset();
    }

    // The card's page of the coach's session in `language`.
    bool show(AppLocale language, TestClassroomScope& scope, QSize size) {
        // `times` must hold its three keys before this call, because the card's bindings read them
        // while the page loads.
        return showPage(language, kCardPage, size,
                        {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(&scope)},
                         {QStringLiteral("testTimes"), QVariant::fromValue<QObject*>(&times)}}) &&
               item("clockCard") != nullptr;
    }

    std::unique_ptr<TestClassroomScope> coachScope() { return makeScope(params(TavrinUserType::teacher)); }
    QString textOf(const char* name) const {
        QQuickItem* it = item(name);
        return it ? it->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    // The elapsed and the total item use the same names for their parts, so the text is looked up
    // within one of them.
    QString inItem(const char* parent, const char* name) const {
        QQuickItem* p = item(parent);
        QQuickItem* it = p ? testsupport::findItem(p, QString::fromLatin1(name)) : nullptr;
        return it ? it->property("text").toString() : QStringLiteral("<missing>");
    }
    // Starts the dialog without waiting for its answer. The outcome is shared between the running
    // task and the test, which reads done, result and error later. The spawned function refers to
    // this call's locals, so it has to be run before confirm() returns.
    std::shared_ptr<Shown> confirm(std::function<QCoro::Task<void>()> onConfirm) {
        auto out = std::make_shared<Shown>();
        async::spawn(window.ctx, [&] {
            return testsupport::detail::completeInto<Answer>(
                app::ClassroomStartConfirmDialog::show(dialogs, std::move(onConfirm)), out);
        });
        settle();
        return out;
    }
    static QString pictureName(const char* what, AppLocale language) {
        return testsupport::screenshotDir() + "/classroom/" + what + "-" + (language == AppLocale::en ? "en" : "zh") +
               ".png";
    }

    // Its keys appear in QML as properties, so the page can read testTimes.start and the others.
    QQmlPropertyMap times;
};

// Adds the language to the clock fixture, so each test below runs once in each language.
class ClockLanguageTest : public ClockWindowTest, public testing::WithParamInterface<AppLocale> {};

TEST_P(ClockLanguageTest, TheCardAt320PixelsCountsUpOnceASecond) {
    const AppLocale language = GetParam();
    const bool en = language == AppLocale::en;
    auto scope = coachScope();
    // Ten minutes before the scope's own clock, which gives exactly 10 : 00 at the start. Passed
    // as a double, the number type of QML's JavaScript, which holds millisecond times exactly.
    times.insert(QStringLiteral("start"), double(scope->serverNowMs() - 10 * kMinute));
    // An empty value means the session has no end yet, so the elapsed time keeps running.
    times.insert(QStringLiteral("end"), QVariant());
    times.insert(QStringLiteral("total"), double(90 * kMinute));
    ASSERT_TRUE(show(language, *scope, QSize(480, 200)));

    QQuickItem* card = item("clockCard");
    EXPECT_DOUBLE_EQ(card->width(), 320.0);
    // The height follows from the width at a ratio of 469 to 118: at 320 px it is about 80.5 px.
    EXPECT_NEAR(card->height(), 320.0 * 118 / 469, 1e-9);
    EXPECT_EQ(inItem("clockCardElapsed", "clockTimeValue"), QStringLiteral("10 : 00"));
    // Minutes aren't carried into hours: 5,400,000 ms shows as 90 : 00.
    EXPECT_EQ(inItem("clockCardTotal", "clockTimeValue"), QStringLiteral("90 : 00"));
    EXPECT_EQ(inItem("clockCardElapsed", "clockTimeLabel"), en ? QStringLiteral("Elapsed Time") : QStringLiteral("已用时长"));
    EXPECT_EQ(inItem("clockCardTotal", "clockTimeLabel"), en ? QStringLiteral("Total Session Time") : QStringLiteral("训练时长"));
    // Both items inside the card, 24 px in from its sides, the elapsed one left of the total one.
    QQuickItem* elapsed = item("clockCardElapsed");
    QQuickItem* total = item("clockCardTotal");
    // Each box is mapped into the card's coordinates, so the two can be compared with its edges
    // and with each other, whatever items lie between.
    const QRectF elapsedBox = elapsed->mapRectToItem(card, QRectF(0, 0, elapsed->width(), elapsed->height()));
    const QRectF totalBox = total->mapRectToItem(card, QRectF(0, 0, total->width(), total->height()));
    EXPECT_GE(elapsedBox.left(), 24.0);
    // At a width of 320 the total item must end at 296 or before.
    EXPECT_LE(totalBox.right(), card->width() - 24);
    EXPECT_LT(elapsedBox.right(), totalBox.left());
    EXPECT_GE(elapsedBox.top(), 0.0);
    EXPECT_LE(elapsedBox.bottom(), card->height());
    // Kept from before the tick, to compare with the width after the digits have changed.
    const qreal valueWidth = item("clockTimeValue")->width();

    advance(1s);
    EXPECT_EQ(inItem("clockCardElapsed", "clockTimeValue"), QStringLiteral("10 : 01"));
    EXPECT_DOUBLE_EQ(item("clockTimeValue")->width(), valueWidth) << "tabular figures: the width stays";
    ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("prepare-clock-card", language)));
}

// All four answers are tried on the same page, one after the other, so each round must end with
// its dialog gone before the next one opens its own.
TEST_P(ClockLanguageTest, TheStartConfirmationAnswersAsTheUserChooses) {
    const AppLocale language = GetParam();
    const bool en = language == AppLocale::en;
    auto scope = coachScope();
    // With no start and no end the session hasn't begun. The card is only the background here; its
    // figures aren't read.
    times.insert(QStringLiteral("start"), QVariant());
    times.insert(QStringLiteral("end"), QVariant());
    times.insert(QStringLiteral("total"), double(30 * kMinute));
    ASSERT_TRUE(show(language, *scope, QSize(960, 640)));

    enum class How { outside, keepWaiting, confirmStart, confirmThrows };
    // Declining either way answers false and never runs the start. Confirming answers true after
    // one run. A start that throws counts as a run too but leaves no answer, so its nullopt is
    // never compared: the error is checked instead.
    const struct {
        const char* what;
        How how;
        Answer answer;
        int runs;
        bool fails;
    } cases[] = {
        {"a tap outside", How::outside, false, 0, false},
        {"Keep waiting", How::keepWaiting, false, 0, false},
        {"Confirm start", How::confirmStart, true, 1, false},
        {"Confirm start whose start throws at once", How::confirmThrows, std::nullopt, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These are fresh for each case and the callbacks hold them by reference, so a start has
        // to finish within its own round.
        int runs = 0;
        // Begins as true, so the later check for false also proves that the callback looked for
        // the dialog.
        bool shownAtRun = true;
        bool finished = false;
        std::function<QCoro::Task<void>()> onConfirm;
        if (c.how == How::confirmThrows) {
            // Not a coroutine: it throws before it makes a task.
            onConfirm = [&]() -> QCoro::Task<void> {
                ++runs;
                throw std::runtime_error("the start failed");
            };
        } else {
            // The 500 ms sleep keeps the start running after the dialog has closed, which lets the
            // test tell a started callback from a finished show().
            onConfirm = [&]() -> QCoro::Task<void> {
                ++runs;
                shownAtRun = item("startConfirmDialog") != nullptr;
                co_await async::sleep(window.scheduler, 500ms);
                finished = true;
            };
        }
        // The callback is moved away here, which is why each round builds a new one.
        auto shown = confirm(std::move(onConfirm));
        advance(220ms);
        ASSERT_NE(item("startConfirmDialog"), nullptr);
        EXPECT_EQ(textOf("startConfirmTitle"),
                  en ? QStringLiteral("The user hasn’t joined the Focus Practice Pod yet. Start the session anyway?")
                     : QStringLiteral("用户尚未进入，确认开始训练？"));
        EXPECT_EQ(textOf("startConfirmDescription"),
                  en ? QStringLiteral("The user hasn’t joined the Focus Practice Pod yet. If you confirm, the session "
                                      "timer will start immediately. Once the user joins, the session will continue "
                                      "for the remaining time.")
                     : QStringLiteral("当前用户还未进入知行坞。确认开始后，本次训练将立即开始计时。用户进入后，系统将按照剩余训练时长继续完成训练。"));
        QQuickItem* barrier = item("dialogBarrier");
        ASSERT_NE(barrier, nullptr);
        // Accessible.name is an attached property, which the plain property() call doesn't reach;
        // QQmlProperty resolves it with the barrier's own QML context.
        EXPECT_EQ(QQmlProperty(barrier, QStringLiteral("Accessible.name"), qmlContext(barrier)).read().toString(),
                  en ? QStringLiteral("Confirm start training") : QStringLiteral("确认开始训练"));
        QQuickItem* box = item("startConfirmDialog");
        EXPECT_LE(box->width(), 420.0);
        QQuickItem* keep = item("startConfirmKeepWaiting");
        QQuickItem* start = item("startConfirmConfirmStart");
        EXPECT_DOUBLE_EQ(keep->width(), start->width()) << "two equal buttons";
        // The gap from the right edge of the waiting button to the left edge of the starting one,
        // which also fixes their order.
        EXPECT_NEAR(start->x() - (keep->x() + keep->width()), 12.0, 1e-9);
        // The dialog looks the same in all four cases, so one picture per language is enough.
        if (c.how == How::confirmStart)
            ASSERT_TRUE(testsupport::grabWindowPng(quick, pictureName("prepare-start-confirm", language)));

        switch (c.how) {
        case How::outside:
            // A point near the window's top left corner, away from the box, so the tap falls
            // outside the dialog.
            clickAt(QPoint(20, 20));
            break;
        case How::keepWaiting: click(item("startConfirmKeepWaiting")); break;
        case How::confirmStart:
        // Both confirming cases press the same button and differ only in the callback they passed.
        case How::confirmThrows: click(item("startConfirmConfirmStart")); break;
        }
        // Long enough for the dialog to go, yet shorter than the 500 ms start, so a confirmed
        // start is still running at the checks below.
        advance(220ms);
        EXPECT_EQ(item("startConfirmDialog"), nullptr) << "gone";
        EXPECT_EQ(runs, c.runs);
        if (c.how == How::confirmStart) {
            EXPECT_FALSE(shownAtRun) << "the start runs once the dialog has gone";
            EXPECT_FALSE(shown->done) << "show() awaits the start";
            // The start began during the 220 ms above, so a further 500 ms is sure to cover its
            // sleep.
            advance(500ms);
            EXPECT_TRUE(finished);
        }
        // The outcome can only be read once the task is done. Apart from the slow start, each case
        // gets there without further waiting.
        ASSERT_TRUE(shown->done);
        if (c.fails) {
            // The exception thrown by the callback travels through show() to whoever awaits it;
            // rethrowing it here checks its type.
            ASSERT_TRUE(shown->error);
            EXPECT_THROW(std::rethrow_exception(shown->error), std::runtime_error);
        } else {
            ASSERT_FALSE(shown->error);
            // The star takes the stored answer out of the outcome; that answer is itself an
            // optional, so it is compared whole with the expected one.
            EXPECT_EQ(*shown->result, c.answer);
        }
    }
    // The failed start was delivered to its caller, so it must not turn up here as well.
    EXPECT_TRUE(uncaught.empty());
}

// The suffix is en or zh, so a failing run shows its language in the test's name.
INSTANTIATE_TEST_SUITE_P(Languages, ClockLanguageTest, testing::Values(AppLocale::en, AppLocale::zhHans),
                         [](const testing::TestParamInfo<AppLocale>& info) {
                             return info.param == AppLocale::en ? "en" : "zh";
                         });

}  // namespace

// The classroom frame in the phone class (forced), 390 × 844, in a real main
// window on virtual time: the logo over the product title and then the
// training clock, the settings pushed over the classroom, the header that
// slides away over the ongoing step (and lets touches through while hidden)
// but stays in the other steps, and a leave that fails once the frame went.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "feature/components/kit/paint/window_animation.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "router/router.h"
#include "testsupport/classroom_scope_window.h"
#include "testsupport/quick_items.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::TavrinUserType;
using classroomscreen::TestClassroomScope;

// The frame around a stand-in of the step's view that counts its taps.
const std::string kFramePage = classroomscreen::framedStepPage(R"(
        Item {
            objectName: "stepStandIn"
            anchors.fill: parent
            property int taps: 0
            TapHandler { onTapped: parent.taps += 1 }
        })");

constexpr std::int64_t kSecond = 1000;

class PhoneFrameTest : public classroomscreen::ScopeWindowFixture {
protected:
    PhoneFrameTest() {
        forcedLayout = app::ResponsiveSize::phone;
        navigator.go(router::Location::parse("/classroom"));
        leaveRouter = &navigator;
    }

    // The frame of a learner whose user id is `userId`, in English.
    std::unique_ptr<TestClassroomScope> show(const std::string& userId = "a b") {
        app::ClassroomParams p = params(TavrinUserType::student);
        p.userId = userId;
        auto scope = makeScope(std::move(p));
        EXPECT_TRUE(showPage(AppLocale::en, kFramePage.c_str(), QSize(390, 844),
                             {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
        return scope;
    }
    std::int64_t nowMs() const { return window.scheduler.clock().nowMicros() / 1000; }
    QRectF sceneRect(QQuickItem* it) const { return it->mapRectToScene(QRectF(0, 0, it->width(), it->height())); }
    int taps() const { return item("stepStandIn")->property("taps").toInt(); }
    app::WindowAnimation* slide() const {
        QQuickItem* layout = item("classroomLayoutForPhone");
        return layout ? layout->findChild<app::WindowAnimation*>(QStringLiteral("classroomPhoneHeaderSlide")) : nullptr;
    }
    void setOngoing(bool ongoing) {
        item("classroomLayout")->setProperty("isOngoing", ongoing);
        settle();
    }

    static router::PageContent plainPage(const router::RouteState&) {
        return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
    }
    router::Router navigator{router::RouteTable({{"/classroom", plainPage}, {"/settings", plainPage}}), plainPage};
};

TEST_F(PhoneFrameTest, TheLogoOverTheTitleThenTheClockFromTheStartWithWholeDaysDropped) {
    auto scope = show();
    ASSERT_NE(item("classroomLayoutForPhone"), nullptr);
    EXPECT_EQ(item("classroomHeader"), nullptr) << "no tablet header";
    QQuickItem* header = item("classroomPhoneHeader");
    QQuickItem* logo = item("classroomPhoneLogo");
    QQuickItem* title = item("classroomPhoneTitle");
    QQuickItem* clock = item("classroomPhoneClock");
    ASSERT_TRUE(header && logo && title && clock);
    EXPECT_EQ(sceneRect(header), QRectF(0, 0, 390, header->height()));
    EXPECT_EQ(logo->height(), 14);
    EXPECT_GT(logo->width(), 14);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Focus Practice Pod"));
    EXPECT_FALSE(clock->isVisible());
    EXPECT_NEAR(sceneRect(logo).center().x(), 195, 0.5);
    EXPECT_NEAR(sceneRect(title).top() - sceneRect(logo).bottom(), 8, 0.5);
    // The step's view fills the rest below the header.
    EXPECT_EQ(sceneRect(item("stepStandIn")), QRectF(0, header->height(), 390, 844 - header->height()));

    // The training starts now: seven seconds later the clock reads 00:00:07.
    scope->layout().updateHeaderTrainingStartTime(nowMs());
    advance(7s);
    EXPECT_FALSE(title->isVisible());
    EXPECT_TRUE(clock->isVisible());
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("00:00:07"));
    EXPECT_NEAR(sceneRect(clock).center().x(), 195, 1);

    // 25 h 3 min 4 s after another start.
    scope->layout().updateHeaderTrainingStartTime(nowMs() - ((25 * 60 + 3) * 60 + 4) * kSecond);
    settle();
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("01:03:04"));
    advance(1s);
    EXPECT_EQ(clock->property("text").toString(), QStringLiteral("01:03:05"));
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhoneFrameTest, TheSettingsButtonPushesTheSettingsOverTheClassroom) {
    auto scope = show("a b");
    click(item("classroomPhoneSettingsButton"));
    EXPECT_EQ(navigator.locationText(), QStringLiteral("/settings?userId=a+b"));
    EXPECT_EQ(navigator.pages().size(), 2u);
    EXPECT_EQ(taps(), 0);
}

TEST_F(PhoneFrameTest, OverTheOngoingStepTheHeaderSlidesAwayAndLetsTouchesThroughElsewhereItStays) {
    auto scope = show();
    QQuickItem* header = item("classroomPhoneHeader");
    QQuickItem* settings = item("classroomPhoneSettingsButton");
    ASSERT_TRUE(header && settings && slide());
    const qreal height = header->height();
    const QPoint top = centreOf(settings);

    // Terms, permission, prepare: the flag changes nothing.
    scope->layout().updateHeaderHiddenInPhone(true);
    advance(300ms);
    EXPECT_EQ(header->y(), 0);
    EXPECT_EQ(header->opacity(), 1);
    clickAt(top);
    EXPECT_EQ(navigator.pages().size(), 2u) << "the header still takes the touch";
    navigator.pop();

    // The ongoing step (the flag still set): the step's view fills the whole
    // frame and the header slides up by its height and fades out over 240 ms.
    setOngoing(true);
    EXPECT_EQ(sceneRect(item("stepStandIn")), QRectF(0, 0, 390, 844));
    advance(120ms);
    EXPECT_NEAR(slide()->value(), 7.0 / 8, 1e-9) << "ease-out cubic: 7/8 of the way at half the time";
    EXPECT_NEAR(header->y(), -height * 7 / 8, height * 0.08);
    EXPECT_NEAR(header->opacity(), 1.0 / 8, 0.08);
    advance(120ms);
    EXPECT_EQ(header->y(), -height);
    EXPECT_EQ(header->opacity(), 0);
    // Hidden: a touch where the settings button was reaches the step's view.
    clickAt(top);
    EXPECT_EQ(taps(), 1);
    EXPECT_EQ(navigator.pages().size(), 1u);

    // Shown again the same way, and the header takes its touches again.
    scope->layout().updateHeaderHiddenInPhone(false);
    advance(120ms);
    EXPECT_NEAR(header->y(), -height / 8, height * 0.08);
    advance(120ms);
    EXPECT_EQ(header->y(), 0);
    EXPECT_EQ(header->opacity(), 1);
    clickAt(top);
    clickAt(QPoint(100, int(sceneRect(settings).center().y())));
    EXPECT_EQ(taps(), 1) << "neither the button nor the header beside it let the touch through";
    EXPECT_EQ(navigator.pages().size(), 2u);

    // Hidden again and shown before the slide ends: back from where it was.
    navigator.pop();
    scope->layout().updateHeaderHiddenInPhone(true);
    advance(60ms);
    const qreal midway = header->y();
    EXPECT_LT(midway, 0);
    scope->layout().updateHeaderHiddenInPhone(false);
    advance(16ms);
    EXPECT_GE(header->y(), midway - 1);
    advance(240ms);
    EXPECT_EQ(header->y(), 0);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhoneFrameTest, ALeaveFailingAfterTheFrameWentIsLoggedWithoutAToast) {
    auto scope = show();
    scope->leaveError = "the media room did not stop";
    click(item("classroomLeaveButton"));
    ASSERT_EQ(dialogs.openDialogs().size(), 1u);
    app::DialogSession* dialog = dialogs.openDialogs().back();
    EXPECT_EQ(dialog->properties().value("title").toString(), QStringLiteral("Leave the Focus Practice Pod"));

    // The frame goes while the dialog is open; then the user confirms.
    item("classroomLayout")->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(item("classroomLayout"), nullptr);
    settle();
    dialog->close(true);
    advance(1s);
    EXPECT_EQ(scope->leaves, 1);
    int logged = 0;
    for (const auto& r : log.records)
        if (r.level == app::LogLevel::debug && r.message.rfind("Failed to leave classroom: ", 0) == 0) ++logged;
    EXPECT_EQ(logged, 1);
    for (const auto& t : toaster.toasts()) EXPECT_NE(t.item.type, app::ToastType::error) << t.item.message.toStdString();
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhoneFrameTest, AFrameOfNoSizeAndHoldersClosedUnderTheFrameChangeNothingElse) {
    auto scope = show();
    scope->layout().updateHeaderTrainingStartTime(nowMs());
    setOngoing(true);
    root->setSize(QSizeF(0, 0));
    advance(1s);
    QQuickItem* body = item("classroomLayout")->property("body").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->height(), 0);
    EXPECT_EQ(item("classroomPhoneHeaderBackground")->height(), 0);

    // The screen and its holders go while the frame is still up: the header
    // shows the title again.
    scope.reset();
    advance(3s);
    root->setSize(QSizeF(390, 844));
    advance(1s);
    EXPECT_FALSE(item("classroomPhoneClock")->isVisible());
    EXPECT_TRUE(item("classroomPhoneTitle")->isVisible());
    advance(1s);
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace

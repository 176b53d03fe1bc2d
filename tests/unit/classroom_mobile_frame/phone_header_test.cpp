// The phone header's own logic without QML: the settings location, its push
// over the classroom on the scope's navigator, the hidden flag it follows,
// and the arc line's picture.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QUrl>

#include <memory>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/mobile/frame/classroom_arc_border.h"
#include "feature/parts/classroom/mobile/frame/classroom_phone_header_controller.h"
#include "router/router.h"
#include "testsupport/classroom_scope_fixture.h"

namespace {

using app::TavrinUserType;

// Checks the header's C++ side in three parts: the settings location is built and parsed back, a
// controller is mounted on scopes and driven directly, and the arc is painted into an image whose
// pixels are read. The controller tests share a fixture whose router starts at the classroom, so
// its page count tells whether a push happened: two pages after one, one page otherwise. The
// hidden flag is changed through a scope's layout holder and read back from the controller.
TEST(ClassroomSettingsLocationTest, TheUserIdIsAQueryComponentWithAPlusForASpace) {
    const struct {
        QString userId;
        QString location;
    } cases[] = {
        {QString(), QStringLiteral("/settings")},
        {QStringLiteral("a b"), QStringLiteral("/settings?userId=a+b")},
        {QStringLiteral("user-1_x.y~z"), QStringLiteral("/settings?userId=user-1_x.y~z")},
        {QStringLiteral("a+b&c=d#e/f?"), QStringLiteral("/settings?userId=a%2Bb%26c%3Dd%23e%2Ff%3F")},
        {QStringLiteral("知行"), QStringLiteral("/settings?userId=%E7%9F%A5%E8%A1%8C")},
        {QStringLiteral(" "), QStringLiteral("/settings?userId=+")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        // A literal plus has to become %2B, because a bare plus reads back as a space: "a b" gives
        // a+b, while "a+b" gives a%2Bb. Characters outside ASCII are escaped byte by byte in
        // UTF-8, three bytes for each of the two in the Chinese case.
        EXPECT_EQ(app::classroomSettingsLocation(c.userId), c.location);
        // The settings route reads back the same id.
        const router::Location read = router::Location::parse(c.location.toStdString());
        // An empty id yields a location without the parameter; value_or turns that absence into an
        // empty string, so this case compares equal too.
        EXPECT_EQ(QString::fromStdString(read.queryParameter("userId").value_or("")), c.userId);
    }
}

class PhoneHeaderTest : public classroomscreen::ScopeFixture {
protected:
    // The router member is already built when this body runs. leaveRouter has to be set before a
    // test makes its scope for that scope to carry this navigator.
    PhoneHeaderTest() {
        navigator.go(router::Location::parse("/classroom"));
        leaveRouter = &navigator;
    }

    // Scope and user id are set before mount(), and the window's async context is current only for
    // the duration of this call. The scope may be null; the caller owns the returned header.
    std::unique_ptr<app::ClassroomPhoneHeaderController> mountHeader(app::ClassroomFrameScope* scope,
                                                                      const QString& userId) {
        async::Context::Scope s(window.ctx);
        auto header = std::make_unique<app::ClassroomPhoneHeaderController>(viewServices());
        header->setScope(scope);
        header->setUserId(userId);
        header->mount();
        return header;
    }

    static router::PageContent plainPage(const router::RouteState&) {
        return router::PageContent{QUrl(QStringLiteral("qrc:/page.qml")), nullptr, router::BackNavigation::allowed};
    }
    // Both routes show the same plain page, so the tests depend only on the location and the depth
    // of the page stack.
    router::Router navigator{router::RouteTable({{"/classroom", plainPage}, {"/settings", plainPage}}), plainPage};
};

TEST_F(PhoneHeaderTest, SettingsArePushedOverTheClassroomAndNothingHappensWithoutANavigator) {
    auto scope = makeScope(params(TavrinUserType::student));
    ASSERT_EQ(scope->navigator(), &navigator);
    for (const auto& [userId, location] : {std::pair{QStringLiteral("a b"), QStringLiteral("/settings?userId=a+b")},
                                           std::pair{QString(), QStringLiteral("/settings")}}) {
        SCOPED_TRACE(location.toStdString());
        auto header = mountHeader(scope.get(), userId);
        header->openSettings();
        EXPECT_EQ(navigator.locationText(), location);
        ASSERT_EQ(navigator.pages().size(), 2u) << "the classroom stays below";
        // Back to the classroom alone, so the next round again counts two pages after its push and
        // not three.
        navigator.pop();
        EXPECT_EQ(navigator.locationText(), QStringLiteral("/classroom"));
    }
    // A scope without a navigator, and no scope at all.
    leaveRouter = nullptr;
    // This scope is made after leaveRouter was cleared, which is what leaves it without a
    // navigator.
    auto alone = makeScope(params(TavrinUserType::student));
    // Each header is a temporary that is gone at the end of its line. The page count below covers
    // both calls: still one page, so neither pushed.
    mountHeader(alone.get(), QStringLiteral("x"))->openSettings();
    mountHeader(nullptr, QStringLiteral("x"))->openSettings();
    EXPECT_EQ(navigator.pages().size(), 1u);
    EXPECT_TRUE(uncaught.empty());
}

TEST_F(PhoneHeaderTest, TheHiddenFlagFollowsTheHeaderHolderAndItsScope) {
    auto scope = makeScope(params(TavrinUserType::student));
    auto header = mountHeader(scope.get(), QString());
    int changes = 0;
    QObject::connect(header.get(), &app::ClassroomPhoneHeaderController::headerHiddenInPhoneChanged, [&] { ++changes; });
    EXPECT_FALSE(header->headerHiddenInPhone());
    scope->layout().updateHeaderHiddenInPhone(true);
    EXPECT_TRUE(header->headerHiddenInPhone());
    scope->layout().updateHeaderHiddenInPhone(true);
    EXPECT_EQ(changes, 1) << "an equal update changes nothing";
    // Another scope, whose header is shown; then none.
    auto other = makeScope(params(TavrinUserType::student));
    header->setScope(other.get());
    EXPECT_FALSE(header->headerHiddenInPhone());
    // The two scopes now hold opposite flags, the former one shown and the current one hidden. A
    // header still listening to the former scope would read false here.
    scope->layout().updateHeaderHiddenInPhone(false);
    other->layout().updateHeaderHiddenInPhone(true);
    EXPECT_TRUE(header->headerHiddenInPhone());
    header->setScope(nullptr);
    EXPECT_FALSE(header->headerHiddenInPhone());
    // Holders closed under a mounted header: it stays as it is.
    other.reset();
    // Work queued by the closing of the scope gets to run before the flag is read again.
    window.scheduler.runUntilIdle();
    EXPECT_FALSE(header->headerHiddenInPhone());
    EXPECT_TRUE(uncaught.empty());
}

// The arc painted into a 200 × 12 box: strong where it touches the far edge
// in the middle, faint towards its ends, nothing in the middle of the edge it
// starts from.
TEST(ClassroomArcBorderTest, TheArcTouchesTheFarEdgeInTheMiddleAndFadesTowardsItsEnds) {
    for (const bool upward : {false, true}) {
        SCOPED_TRACE(upward ? "upward" : "downward");
        QImage image(200, 12, QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency, the alpha read below comes from the arc alone.
        image.fill(Qt::transparent);
        {
            // The inner block destroys the painter, which ends painting on the image before its
            // pixels are read.
            QPainter painter(&image);
            app::ClassroomArcLook look;
            look.isUpward = upward;
            app::paintClassroomArc(painter, QSizeF(200, 12), look);
        }
        // The box has rows 0 to 11. A downward arc starts at row 0 and touches row 11; an upward
        // one is the mirror image.
        const int touching = upward ? 0 : 11;
        const int starting = upward ? 11 : 0;
        const QColor middle = image.pixelColor(100, touching);
        EXPECT_GT(middle.alpha(), 40) << "the middle of the line";
        EXPECT_LE(middle.alpha(), 128) << "at most half opaque";
        // The tolerance is needed because a premultiplied image stores colour scaled by alpha, so
        // a faint pixel loses some precision when its colour is read back.
        EXPECT_NEAR(middle.blue(), 0xF9, 8);
        EXPECT_EQ(image.pixelColor(100, starting).alpha(), 0) << "nothing at the other edge's middle";
        // Column 1 lies almost at the left end of the line, on the row it starts from, where less
        // than a quarter of the middle's alpha may remain.
        EXPECT_LT(image.pixelColor(1, starting).alpha(), middle.alpha() / 4) << "the ends fade out";
    }
    // A box of no size paints nothing (and does not fail).
    QImage empty(4, 4, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    QPainter painter(&empty);
    app::paintClassroomArc(painter, QSizeF(0, 0), {});
    painter.end();
    EXPECT_EQ(empty.pixelColor(0, 0).alpha(), 0);
}

}  // namespace

// The classroom frame's views in a real Qt Quick window on virtual time, in
// both languages: the header before and during the ongoing step (clock and
// each network indicator state), Leave clicked with the mouse, and the
// error view whose Leave asks first and then leaves the route. Pictures go
// to classroom/classroom-header-<zh|en>.png and classroom-error-<zh|en>.png.
#include <gtest/gtest.h>

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "core/i18n/translation_provider.h"
#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "frame_fixture.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using app::ClassroomLayoutNetworkQuality;
using app::TavrinUserType;

// Comes to 3,909,000 ms. The tests set the start time this far before the virtual now, so the
// header's clock has to show exactly this span.
constexpr std::int64_t kClockMs = (3600 + 5 * 60 + 9) * 1000;  // 01:05:09

const char* fileTag(AppLocale language) { return language == AppLocale::zhHans ? "zh" : "en"; }

// Each view is made from a one-line QML document by place, which hands it its scope and puts it
// into one shared window; show then exposes that window and waits for a frame. Time moves only
// when a test advances the scheduler, so clocks and animations stand still between steps.
class FrameViewsTest : public classroomscreen::FrameFixture {
protected:
    FrameViewsTest() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Translations and view services are attached to the engine before place creates any view
        // on it.
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, viewServices());
        quick.setColor(QColor(0xFF05122E));
    }
    ~FrameViewsTest() override { items.clear(); }

    // A view of the module with its scope, placed in the window.
    QQuickItem* place(const char* type, app::ClassroomFrameScope& scope, QRectF where) {
        async::Context::Scope s(window.ctx);
        QQmlComponent component(&engine);
        // With "ClassroomLayout" as type the document is the import line followed by
        // "ClassroomLayout {}". Its scope is not written there but passed as an initial property,
        // so it is already set when the view's bindings are first evaluated.
        component.setData(QByteArray("import Velmora.App\n") + type + " {}",
                          QUrl(QStringLiteral("qrc:/frame_views_test/View.qml")));
        auto* item = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("scope"), QVariant::fromValue<QObject*>(&scope)}}));
        // The ASSERT macros cannot be used in a function that returns a value, so a failure is
        // recorded here with the QML errors and null is returned; callers assert on that.
        EXPECT_NE(item, nullptr) << component.errorString().toStdString();
        if (!item) return nullptr;
        item->setParentItem(quick.contentItem());
        item->setPosition(where.topLeft());
        item->setSize(where.size());
        // setParentItem gives the view a place in the scene but no owner. This list owns it, so
        // the returned pointer is valid until items is cleared.
        items.emplace_back(item);
        return item;
    }
    void show(QSize size) {
        quick.resize(size);
        quick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));
        settle();
    }
    void settle() {
        // Due work runs first, then the events it posted, and only then a frame is awaited, so
        // that the frame shows the changes of both.
        window.scheduler.runUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(testsupport::frameShown(quick));
    }
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        // Presses the item's centre in window coordinates through the real mouse path, so an item
        // covered by another one would not get the click. The work that the click starts is run
        // before returning.
        QTest::mouseClick(&quick, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        window.scheduler.runUntilIdle();
    }
    void picture(const QString& name) {
        EXPECT_TRUE(testsupport::grabWindowPng(quick, testsupport::screenshotDir() + "/classroom/" + name));
    }
    static QQuickItem* named(QQuickItem* root, const char* name) {
        return testsupport::findItem(root, QString::fromLatin1(name));
    }

    QQmlEngine engine;
    QQuickWindow quick;
    // Declared last and therefore destroyed first, before the window and the engine that the views
    // depend on.
    std::vector<std::unique_ptr<QQuickItem>> items;
};

TEST_F(FrameViewsTest, TheHeaderShowsLeaveAloneUntilTheOngoingViewFillsItThenTheClockAndEachIndicatorState) {
    for (const AppLocale language : {AppLocale::zhHans, AppLocale::en}) {
        SCOPED_TRACE(fileTag(language));
        locale.setLocaleSync(language);
        items.clear();
        // Before the ongoing step, then with the clock and each quality.
        const std::vector<std::optional<ClassroomLayoutNetworkQuality>> rows = {
            std::nullopt,
            ClassroomLayoutNetworkQuality::good,
            ClassroomLayoutNetworkQuality::unstable,
            ClassroomLayoutNetworkQuality::bad,
            ClassroomLayoutNetworkQuality::down,
            ClassroomLayoutNetworkQuality::unknown,
        };
        std::vector<std::unique_ptr<classroomscreen::TestClassroomScope>> scopes;
        std::vector<QQuickItem*> frames;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Every row gets a scope of its own, because clock and network quality live in the
            // scope's layout state; six headers can then stand in one picture in six states.
            scopes.push_back(makeScope(params(TavrinUserType::teacher)));
            // The row without a quality leaves its header unfilled, which is the state before the
            // ongoing step: only Leave may show there.
            if (rows[i]) {
                scopes.back()->layout().updateHeaderTrainingStartTime(nowMs() - kClockMs);
                scopes.back()->layout().updateHeaderNetworkQuality(*rows[i]);
            }
            // Rows are 40 high with 12 between them: the first starts at 12 and the sixth at 272.
            // The window, 12 + 52 * 6 = 324 high, leaves the same 12 below the last.
            frames.push_back(place("ClassroomLayout", *scopes.back(), QRectF(0, 12 + 52.0 * i, 640, 40)));
            ASSERT_NE(frames.back(), nullptr);
        }
        show(QSize(640, 12 + 52 * int(rows.size())));
        // The indicators' 300-ms glide ends; the clock stays on 01:05:09.
        window.scheduler.advance(400ms);
        settle();

        // The expected texts come from the locale itself, so the same checks serve both languages.
        const QString clockText = locale.t().classroom.layout.trainingTime({QStringLiteral("01:05:09")});
        const QString leaveText = locale.t().classroom.layout.leaveConfirm();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            QQuickItem* header = named(frames[i], "classroomHeader");
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(header->height(), 30);
            QQuickItem* clock = named(frames[i], "classroomHeaderClock");
            QQuickItem* indicator = named(frames[i], "classroomHeaderNetworkQuality");
            QQuickItem* leave = named(frames[i], "classroomLeaveButton");
            ASSERT_TRUE(clock && indicator && leave);
            EXPECT_EQ(clock->isVisible(), rows[i].has_value());
            EXPECT_EQ(indicator->isVisible(), rows[i].has_value());
            if (rows[i]) {
                EXPECT_EQ(clock->property("text").toString(), clockText);
                EXPECT_EQ(indicator->property("quality").toString(),
                          QString::fromLatin1(app::name(*rows[i]).data()));
            }
            EXPECT_NE(testsupport::findText(leave, leaveText), nullptr);
            EXPECT_GE(leave->width(), 30);
            EXPECT_GE(leave->height(), 30);
            const QRectF leaveRect = leave->mapRectToScene(QRectF(0, 0, leave->width(), leave->height()));
            // 640 is the row's width and 8 the margin kept at its right, so the button's edge has
            // to be at 632 whether or not the clock is shown.
            EXPECT_EQ(leaveRect.right(), 640 - 8) << "Leave sits at the right end";
        }
        picture(QStringLiteral("classroom-header-%1.png").arg(QString::fromLatin1(fileTag(language))));
        // Hidden, so that the next language's show exposes the window afresh with its new views.
        quick.hide();
    }
}

TEST_F(FrameViewsTest, ClickingLeaveAsksForTheConfirmation) {
    locale.setLocaleSync(AppLocale::en);
    auto scope = makeScope(params(TavrinUserType::teacher));
    QQuickItem* frame = place("ClassroomLayout", *scope, QRectF(0, 0, 640, 400));
    ASSERT_NE(frame, nullptr);
    show(QSize(640, 400));
    click(named(frame, "classroomLeaveButton"));
    app::DialogSession* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->properties().value("title").toString(), QStringLiteral("Leave the Focus Practice Pod"));
    // Closing with false is the answer of a user who cancels. The code waiting for it continues
    // only when the scheduler runs, so the count of leaves is read after that.
    dialog->close(false);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(scope->leaves, 0);
    // The frame's body lies below the header and fills the rest.
    QQuickItem* body = frame->property("body").value<QQuickItem*>();
    ASSERT_NE(body, nullptr);
    // The header takes the top 30 of 400, which leaves a body of 370 that starts at y = 30.
    EXPECT_EQ(body->mapRectToScene(QRectF(0, 0, body->width(), body->height())), QRectF(0, 30, 640, 370));
}

TEST_F(FrameViewsTest, TheErrorViewShowsBothLinesAndItsLeaveAsksFirstThenLeavesTheRoute) {
    for (const AppLocale language : {AppLocale::zhHans, AppLocale::en}) {
        SCOPED_TRACE(fileTag(language));
        locale.setLocaleSync(language);
        items.clear();
        // go resets the route to "/" and push lays "/elsewhere" on top, so leaving has a page to
        // return to. Both are needed in each round, as the previous one ended at "/".
        router.go(router::Location::parse("/"));
        router.push(router::Location::parse("/elsewhere"));
        // This scope gets the real router, so leaving is checked by the location and not by a
        // counter.
        auto scope = std::make_unique<app::ClassroomErrorScope>(windowServices(), &router);
        scope->mount();
        QQuickItem* view = place("ClassroomErrorView", *scope, QRectF(0, 0, 960, 600));
        ASSERT_NE(view, nullptr);
        show(QSize(960, 600));

        const auto& texts = locale.t().classroom.error;
        QQuickItem* title = testsupport::findText(view, texts.unableToOpenLink());
        QQuickItem* message = testsupport::findText(view, texts.reopenOrContactAdmin());
        ASSERT_TRUE(title && message);
        const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        const QRectF messageRect = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
        EXPECT_NEAR(titleRect.center().x(), 480, 1);
        EXPECT_NEAR(messageRect.center().x(), 480, 1);
        // The gap is measured from the title's bottom edge to the message's top edge, so it does
        // not depend on how high either text is in a language.
        EXPECT_NEAR(messageRect.top() - titleRect.bottom(), 20, 0.5);
        EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), 28);
        EXPECT_EQ(message->property("font").value<QFont>().pixelSize(), 14);
        picture(QStringLiteral("classroom-error-%1.png").arg(QString::fromLatin1(fileTag(language))));

        // Cancel: still there; Leave: back to the page below.
        click(named(view, "classroomLeaveButton"));
        ASSERT_NE(openDialog(), nullptr);
        // The refused dialog must not disturb the route, and a second click has to open a dialog
        // again; only the answer true takes "/elsewhere" off the stack.
        openDialog()->close(false);
        window.scheduler.runUntilIdle();
        EXPECT_EQ(router.locationText(), QStringLiteral("/elsewhere"));
        click(named(view, "classroomLeaveButton"));
        ASSERT_NE(openDialog(), nullptr);
        openDialog()->close(true);
        window.scheduler.runUntilIdle();
        EXPECT_EQ(router.locationText(), QStringLiteral("/"));
        quick.hide();
    }
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace

// The terms step in a real Qt Quick window on virtual time, over the local
// back end's configuration: a text that fits is read at once; a long one
// keeps the box, its label and Agree inert until it was scrolled to its end
// with the wheel, which also removes the hint. Pictures of both states in
// both languages: <screenshots>/classroom/classroom-terms-<zh|en>.png and
// classroom-terms-end-<zh|en>.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <utility>

#include "backend.h"
#include "core/i18n/translation_provider.h"
#include "feature/parts/classroom/classroom_authorization.h"
#include "feature/parts/classroom/tos/tos_step_controller.h"
#include "http/http_client.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomStep;
using app::TosStepController;

// The first test expects this text on screen character for character, tags included, and short
// enough to need no scrolling in the 960 by 720 window.
const std::string kServerTerms = "<p>Recording of the session is used for quality review only.</p>";

class TosViewTest : public classroomscreen::ScopeFixture {
protected:
    // Port 0 lets the system pick a free port, so the base URL can only be built once listen() has
    // returned. The checks are EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor.
    TosViewTest() {
        EXPECT_TRUE(backend.listen(0));
        apiBaseUrl = "http://127.0.0.1:" + std::to_string(backend.port());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        app::ViewServices::install(engine, viewServices());
        quick.resize(960, 720);
        quick.setColor(QColor(0xFF05122E));
    }
    ~TosViewTest() override { close(); }

    // The step's view of a learner's session who has not accepted the
    // terms, shown once its terms are there.
    bool open(app::AppLocale language) {
        // The long-text test opens the view twice on one store, so an acceptance saved in the
        // first round must not carry over into the second.
        store.remove(app::ClassroomAuthorizationStorage::kAcceptedUserIdsKey);
        locale.setLocaleSync(language);
        scope = makeScope(params(app::TavrinUserType::student));
        QQmlComponent component(&engine, app::ClassroomFrameScope::qmlTypeUrl(QStringLiteral("ClassroomTosView")));
        // The scope goes in as an initial property, so bindings find it from their first
        // evaluation. A component that fails to load yields null here, and its error text is
        // reported below.
        root.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("scope"), QVariant::fromValue<QObject*>(scope.get())}})));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        if (!root) return false;
        EXPECT_TRUE(testsupport::showFilling(quick, *root));
        // Borrowed from the view's object tree: the pointer is good only until close() and is
        // looked up again by each open().
        controller = root->findChild<TosStepController*>(QStringLiteral("tosStepController"));
        EXPECT_NE(controller, nullptr);
        if (!controller) return false;
        // The text item appears only once the terms have arrived. EXPECT does not stop on a
        // timeout, so the return value checks for the item again and the caller's ASSERT ends the
        // test.
        EXPECT_TRUE(testsupport::waitUntil([&] { return item("tosText") != nullptr; }));
        settle();
        return item("tosText") != nullptr;
    }
    // The view holds a plain pointer to the scope and so must go first. Calling this twice does no
    // harm, as when the destructor follows a test that has already closed.
    void close() {
        root.reset();
        scope.reset();
    }
    // Delivers pending events, runs work already due without moving virtual time on, waits for a
    // frame so that layout is current, then delivers what the frame itself posted. Checks made
    // straight after a click rely on this.
    void settle() {
        QCoreApplication::processEvents();
        window.scheduler.advance(std::chrono::milliseconds(0));
        EXPECT_TRUE(testsupport::frameShown(quick));
        QCoreApplication::processEvents();
    }

    QQuickItem* item(const char* name) const { return testsupport::findItem(root.get(), QString::fromLatin1(name)); }
    QPoint centreOf(QQuickItem* it) const { return it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint(); }
    // The named item must exist, since its centre is computed without a null check.
    void click(const char* name) {
        QTest::mouseClick(&quick, Qt::LeftButton, {}, centreOf(item(name)));
        settle();
    }
    bool hintShown() const { return item("tosScrollHint")->isVisible(); }
    ClassroomStep step() const { return scope->classroom().state().step; }
    // State "terms" with tag "zh" gives classroom-terms-zh.png in the classroom folder.
    bool shot(const char* state, const char* tag) {
        return testsupport::grabWindowPng(quick, testsupport::screenshotDir() + QStringLiteral("/classroom/classroom-%1-%2.png")
                                                     .arg(QLatin1String(state), QLatin1String(tag)));
    }
    // Turns the wheel over the text, one notch at a time, until the hint goes.
    bool wheelToTheEnd() {
        QQuickItem* scroll = item("tosScroll");
        const QPointF at = scroll->mapToScene(QPointF(scroll->width() / 2, scroll->height() / 2));
        // The limit of 200 notches makes a view that never reaches its end return false instead of
        // looping forever.
        for (int notch = 0; notch < 200 && hintShown(); ++notch) {
            // 120 is Qt's angle delta for one notch of an ordinary wheel; the negative sign turns
            // it towards the end of the text.
            QWheelEvent wheel(at, quick.mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                              false);
            wheel.setTimestamp(quint64(notch + 1) * 1000);  // a later turn each time
            QCoreApplication::sendEvent(&quick, &wheel);
            // Lets the scroll movement finish before the hint is looked at and the next notch is
            // sent. A timeout here is not an error; the loop just turns again.
            testsupport::waitUntil([&] { return !scroll->property("moving").toBool(); });
            settle();
        }
        return !hintShown();
    }

    backend::Backend backend;
    QQmlEngine engine;
    QQuickWindow quick;
    std::unique_ptr<classroomscreen::TestClassroomScope> scope;
    std::unique_ptr<QQuickItem> root;
    TosStepController* controller = nullptr;
};

TEST_F(TosViewTest, ATextThatFitsIsReadAtOnceAndTheServersTextShowsAsPlainText) {
    ASSERT_TRUE(open(app::AppLocale::en));
    EXPECT_TRUE(controller->hasReachedEnd());
    EXPECT_FALSE(hintShown());
    EXPECT_TRUE(item("tosCheckbox")->property("hasOnChanged").toBool());
    QQuickItem* text = item("tosText");
    EXPECT_EQ(text->property("text").toString().toStdString(), kServerTerms) << "tags shown as they came";
    EXPECT_EQ(text->property("textFormat").toInt(), 0) << "TextEdit.PlainText";
    // The label and the box drive the same tick: a click on the first sets it and a click on the
    // second clears it.
    click("tosCheckboxLabel");
    EXPECT_TRUE(controller->isChecked());
    click("tosCheckbox");
    EXPECT_FALSE(controller->isChecked());
}

TEST_F(TosViewTest, ALongTextTakesNoClickBeforeItsEndAndAgreeWaitsForTheTick) {
    // Has to come before open(), which is where the view gets its terms.
    serveBuiltInTerms();
    for (const auto& [language, tag] : {std::pair{app::AppLocale::zhHans, "zh"}, std::pair{app::AppLocale::en, "en"}}) {
        SCOPED_TRACE(tag);
        ASSERT_TRUE(open(language));
        EXPECT_TRUE(hintShown());
        EXPECT_FALSE(controller->hasReachedEnd());

        // Before the end: the box, its label and Agree do nothing.
        click("tosCheckbox");
        click("tosCheckboxLabel");
        EXPECT_FALSE(controller->isChecked());
        EXPECT_FALSE(item("tosAgree")->property("active").toBool());
        click("tosAgree");
        EXPECT_EQ(step(), ClassroomStep::tos);
        EXPECT_TRUE(shot("terms", tag));

        ASSERT_TRUE(wheelToTheEnd());
        EXPECT_TRUE(controller->hasReachedEnd());
        // Reaching the end only unlocks the box; Agree stays inactive until the tick below.
        EXPECT_FALSE(item("tosAgree")->property("active").toBool()) << "read, not ticked";
        click("tosCheckbox");
        EXPECT_TRUE(controller->isChecked());
        EXPECT_TRUE(item("tosAgree")->property("active").toBool());
        EXPECT_EQ(item("tosAgreeText")->property("color").value<QColor>(), QColor(0xFFFFFFFF));
        EXPECT_TRUE(shot("terms-end", tag));

        click("tosAgree");
        EXPECT_EQ(step(), ClassroomStep::permission);
        // open() replaces the scope before the root, so without this the first round's view would
        // still point at a scope already destroyed.
        close();
    }
    EXPECT_TRUE(uncaught.empty());
}

}  // namespace

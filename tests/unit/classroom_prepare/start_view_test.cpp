// ClassroomPrepareStartView (the real QML type and the controller it makes)
// on the local back end: which of its five parts takes part in the layout
// as the sequence goes, their texts, and that its buttons reach the
// controller; no binding of the view warns.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/translation_provider.h"
#include "start_fixture.h"

namespace {

using namespace starttest;

// A test opens its scope first, then calls showView(), which hands that scope to the QML type;
// tap() and the log helpers then drive the sequence, and partsShown() reads back the result.
// Warnings are gathered from construction on, so the last line of a test covers the creation of
// the view too.
class StartViewTest : public StartBackendTest {
protected:
    // The import path and both installs come before any component is created, because the view's
    // bindings are evaluated during creation.
    StartViewTest() {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::ViewServices::install(engine, viewServices());
        app::TranslationProvider::install(engine, locale);
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& w : list) warnings.push_back(w.toString().toStdString());
        });
    }
    // Resetting here destroys the item while the engine and the warnings list still exist; left to
    // member order, the list would go before the view.
    ~StartViewTest() override { view.reset(); }

    // The ASSERTs need a void function, and a failed one ends only this helper, not the test that
    // called it.
    void showView() {
        async::Context::Scope s(window.ctx);
        QQmlComponent component(&engine);
        // The source is given in memory; the URL is only its base address and the name that shows
        // in error messages.
        component.setData("import Velmora.App\nClassroomPrepareStartView {}",
                          QUrl(QStringLiteral("qrc:/start_view_test/View.qml")));
        // The scope goes in as an initial property, so it is set before creation completes. A
        // failed creation yields null, and so does a root that is not an item.
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("scope"), QVariant::fromValue<QObject*>(scope.get())}})));
        ASSERT_NE(view, nullptr) << component.errorString().toStdString();
        // Looked up by object name and type together; the view owns the controller, so this
        // pointer is valid only as long as the view is.
        shown = view->findChild<app::StartSequenceController*>(QStringLiteral("startSequenceController"));
        ASSERT_NE(shown, nullptr);
        window.scheduler.runUntilIdle();
    }
    QQuickItem* part(const char* name) const {
        // The search is recursive. EXPECT records a missing name without returning, which a
        // function with a result needs.
        auto* item = view->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    // The parts in the layout now, in order.
    std::vector<std::string> partsShown() const {
        std::vector<std::string> out;
        for (const char* name :
             {"startClockCard", "startButtonPart", "startEntering", "startTimedOut", "startErrorPart"}) {
            // isVisible() is the effective visibility, so a part inside a hidden parent counts as
            // hidden. The result follows the order of the names above, not positions on screen.
            if (part(name)->isVisible()) out.push_back(name);
        }
        return out;
    }
    // The learner's three attempts after `before` earlier ones, each finding no room.
    void failThreeTimes(std::size_t before) {
        for (std::size_t n = 1; n <= 3; ++n) {
            // The log keeps the lines of earlier rounds, hence the offset: with before = 3, the
            // three passes ask for occurrences 4, 5 and 6.
            ASSERT_TRUE(logged(
                "attemptAudienceStart: roomId is null, waiting for the teacher to start the training session.",
                before + n));
            // Time moves only between attempts, twice in all; after the third there is no further
            // one to wait for.
            if (n < 3) advance(1s);
        }
        window.scheduler.runUntilIdle();
    }
    // Emits the QML signal by name without any pointer event, so neither geometry nor visibility
    // plays a part.
    void tap(const char* button) { QMetaObject::invokeMethod(part(button), "tapped"); }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> view;
    app::StartSequenceController* shown = nullptr;
    std::vector<std::string> warnings;
};

TEST_F(StartViewTest, ALearnerSeesTheEnteringHintThenTheErrorWithRetry) {
    openScope(imcubit::paramsOf(imcubit::kLearner));
    showView();
    ASSERT_TRUE(logged("initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."));
    EXPECT_TRUE(partsShown().empty());

    markTrainingStarted();
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startClockCard"})) << "started, the coach is not there";
    markDidEnterRoom();
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startEntering"}));
    EXPECT_EQ(part("startEntering")->property("text").toString().toStdString(), "Entering the Focus Practice Pod");
    failThreeTimes(0);
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startErrorPart"}));
    EXPECT_EQ(part("startErrorText")->property("text").toString().toStdString(), kNotStarted);

    tap("startRetryButton");
    EXPECT_EQ(countOf("retryStart: manual retry triggered, userType=student"), 1u);
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startEntering"}));
    // The first round left three such lines in the log, so the retry's attempts count from the
    // fourth.
    failThreeTimes(3);
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startErrorPart"}));
    // The streamed operand is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(StartViewTest, AConnectedCoachAloneSeesStartTrainingWhichAsksForTheConfirmation) {
    openScope(imcubit::paramsOf(imcubit::kCoach));
    // Connected before the view exists, so the button part has to come from the state found at
    // creation, not from a later change.
    connectIm();
    showView();
    EXPECT_EQ(partsShown(), (std::vector<std::string>{"startButtonPart"}));
    EXPECT_EQ(part("startButtonHint")->property("text").toString().toStdString(),
              "If the user is late, the coach can click “Start Training” to start the session timer.");
    tap("startTrainingButton");
    window.scheduler.runUntilIdle();
    EXPECT_EQ(countOf("confirmPresenterManualStart: showing the start training confirmation dialog."), 1u);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace

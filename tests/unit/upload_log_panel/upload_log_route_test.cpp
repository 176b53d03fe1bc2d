// The Upload Logs section of the settings route in a real main window on
// virtual time, its uploads going to the local back end on loopback through
// the window's own log store, API client and texts.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend.h"
#include "embedder/window.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/settings/upload_log/upload_log_panel_controller.h"
#include "feature/parts/settings/utils/upload_log_formatters.h"
#include "http/http_client.h"
#include "runtime/window_apps.h"
#include "testsupport/local_backend_window.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Opens the settings route in a real window, uploads from its panel to the local back end, and
// checks the form, the toasts and what the back end received. An upload first asks this path for a
// target and then transfers the archive to the path below, so a fault on either one picks the
// stage that fails. `open()` has to come first in a test, since it starts the app and sets
// `tavrin`. Log records and faults are put in place before the press they should affect. The
// window's clock is virtual but network answers are not, so outcomes are awaited by settling
// repeatedly.
constexpr const char* kTargetPath = "/customer/app-log-files/upload-url";
// The part after "/upload/" is what the success view shows and copies as the log id.
constexpr const char* kUploadPath = "/upload/logs/app-log.zip";
// In microseconds, the unit of `nowMicros()`. One hour is 3,600,000,000, more than 32 bits hold,
// hence the 64-bit arithmetic.
constexpr std::int64_t kHour = 3600LL * 1'000'000;

class UploadLogRouteTest : public testsupport::LocalBackendWindowTest {
protected:
    void SetUp() override {
        // The base class comes first: the window and the runtime used below have to exist.
        LocalBackendWindowTest::SetUp();
        // Tall enough for the whole form.
        main.window->view().resize(960, 900);
        // From now on the window's own lines stay out of its log store: a
        // test decides which records a range holds.
        main.runtime->logger().lineObserver().setStore({});
    }

    // Runs the root view on `location` with the Upload Logs section selected;
    // its panel's controller once shown.
    app::UploadLogPanelController* open(const std::string& location) {
        {
            // The route is set before the app starts, so the app comes up on `location`. The scope
            // covers just these steps and ends before `selectSection()` enters one of its own.
            async::Context::Scope scope(main.runtime->async());
            main.runtime->router().router().go(router::Location::parse(location));
            tavrin = &app::runTavrinApp(*main.runtime, main.store);
        }
        selectSection(app::SettingsSection::uploadLog);
        app::UploadLogPanelController* controller = nullptr;
        // A panel counts as shown once it is visible, has a width and its controller has a holder.
        // The controller is looked up afresh in each round, since the panel may not have been
        // built in the one before. If the wait runs out, the result of the last look is returned,
        // so callers check it for null.
        testsupport::waitUntil([&] {
            settle();
            QQuickItem* panel = item("settingsUploadLogPanel");
            controller = panel && panel->isVisible() && panel->width() > 0
                             ? panel->property("controller").value<app::UploadLogPanelController*>()
                             : nullptr;
            return controller && controller->holder();
        });
        return controller;
    }
    // Needs `tavrin`, so it can be called only after `open()` has started the app. Settling
    // afterwards lets the old section's panel go and the new one be built.
    void selectSection(app::SettingsSection section) {
        {
            async::Context::Scope scope(main.runtime->async());
            tavrin->settings().selectSection(section);
        }
        settle();
    }
    // Looked up on each call and not kept, because the panel and its controller go when the
    // section is left. The result is null while no panel is there.
    app::UploadLogPanelController* controller() {
        QQuickItem* panel = item("settingsUploadLogPanel");
        return panel ? panel->property("controller").value<app::UploadLogPanelController*>() : nullptr;
    }

    void settle(std::chrono::milliseconds advance = 0ms) { main.settle(advance); }
    // Settles until `done` (network answers included).
    bool settleUntil(const std::function<bool()>& done) {
        // Each round settles the window before it asks `done`, so that answers which have arrived
        // are already worked into the state. False means the wait ran out, which callers turn into
        // a failure with ASSERT_TRUE.
        return testsupport::waitUntil([&] {
            settle();
            return done();
        });
    }
    // Uses the controller without a null check, so a panel has to be on show.
    std::string status() { return controller()->panelData().statusText().toStdString(); }

    QQuickItem* item(const char* name) { return testsupport::findItem(main.window->rootItem(), name); }
    // Sends a real mouse click to the middle of the item, so an item outside the window fails here
    // instead of being missed silently. The assertions leave this helper only: the calling test
    // goes on after a failure.
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(main.window->view().contentItem()->contains(centre)) << name << " lies outside the window";
        QTest::mouseClick(&main.window->view(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // For a missing item the text names it, so a comparison fails with a readable message instead
    // of a null access.
    QString text(const char* name) {
        QQuickItem* shown = item(name);
        return shown ? shown->property("text").toString() : QString("<none: %1>").arg(name);
    }

    const app::Translations& texts() const { return main.runtime->localeSettings().t(); }
    std::int64_t now() const { return main.runtime->clock().nowMicros(); }
    void storeRecordAt(std::int64_t at) { main.runtime->logStore().post("[info] | a line for support", at); }
    // Both ends go through the log store's own time zone, so the expected text does not depend on
    // a zone fixed in the test.
    std::string rangeText(std::int64_t start, std::int64_t end) const {
        const app::LocalTimeZone& zone = main.runtime->logStore().zone();
        return app::formatUploadLogDateTime(zone.toLocal(start)) + " - " + app::formatUploadLogDateTime(zone.toLocal(end));
    }

    // The window's toasts that are not closing, oldest first.
    std::vector<app::ActiveToast> toasts() const {
        // A toast stops being counted when its closing begins, even while the toaster still lists
        // it.
        std::vector<app::ActiveToast> out;
        for (const app::ActiveToast& toast : main.runtime->toaster().toasts())
            if (!toast.closing) out.push_back(toast);
        return out;
    }

    // `settings` is taken by value because the path is added to it before it is sent.
    void fault(const std::string& path, ordered_json settings) {
        settings["path"] = path;
        control("POST", "/__control/fault", settings);
    }
    // Collects the bodies of the target requests in the order the server lists them. Parsing with
    // exceptions turned off yields a discarded value for a malformed body, so the test fails on
    // its contents instead of on a throw.
    std::vector<ordered_json> targetRequests() {
        std::vector<ordered_json> out;
        for (const auto& r : backend.server().requests())
            if (r.path == QString::fromLatin1(kTargetPath))
                out.push_back(ordered_json::parse(r.body.toStdString(), nullptr, false));
        return out;
    }

    // Null until `open()` has run.
    app::TavrinAppController* tavrin = nullptr;
};

TEST_F(UploadLogRouteTest, TheFormOpensOnTheLastThreeDaysAndAnEmptyRangeIsToldOnce) {
    app::UploadLogPanelController* panel = open("/settings");
    ASSERT_NE(panel, nullptr);
    // The expected range is counted back from this instant: 72 hours before it up to the instant
    // itself.
    const std::int64_t opened = now();
    EXPECT_EQ(status(), "editing");
    EXPECT_TRUE(item("settingsUploadLogRange-259200")->property("selected").toBool());
    for (const char* other : {"settingsUploadLogRange-7200", "settingsUploadLogRange-86400", "settingsUploadLogRange-604800"})
        EXPECT_FALSE(item(other)->property("selected").toBool()) << other;
    EXPECT_EQ(item("settingsUploadLogRange-259200")->property("label").toString(),
              texts().settings.uploadLog.timeRanges.last3Days());
    EXPECT_EQ(text("settingsUploadLogRangeText").toStdString(), rangeText(opened - 72 * kHour, opened));
    EXPECT_EQ(text("settingsUploadLogCounter"), "0/1000");

    // Three hours on, the last two hours hold no record; the one stored is in
    // the last three days only.
    storeRecordAt(opened - 2 * kHour);
    // The record was two hours old and is now five: outside the two-hour range, inside the
    // three-day one.
    settle(3h);
    click("settingsUploadLogRange-7200");
    EXPECT_TRUE(item("settingsUploadLogRange-7200")->property("selected").toBool());
    // The range ends at the present time, not at the time the form was opened, so both ends have
    // moved on by three hours.
    EXPECT_EQ(text("settingsUploadLogRangeText").toStdString(), rangeText(now() - 2 * kHour, now()));

    click("settingsUploadLogUpload");
    ASSERT_TRUE(settleUntil([&] { return status() == "failure"; }));
    ASSERT_NE(item("settingsUploadLogForm"), nullptr) << "the form stays";
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].item.message, texts().settings.uploadLog.noLogs());
    EXPECT_EQ(toasts()[0].item.type, app::ToastType::error);
    EXPECT_TRUE(targetRequests().empty()) << "nothing is requested for an empty range";

    // Another range leaves the failure, without a toast of its own.
    click("settingsUploadLogRange-259200");
    EXPECT_EQ(status(), "editing");
    // The one toast is still that of the failed upload.
    EXPECT_EQ(toasts().size(), 1u);
    // Choosing the range again counts it from the current time, three hours later than when the
    // form opened with the same choice.
    EXPECT_EQ(text("settingsUploadLogRangeText").toStdString(), rangeText(now() - 72 * kHour, now()));
}

TEST_F(UploadLogRouteTest, AnUploadForTheRoutesUserShowsItsProgressThenTheLogIdToCopy) {
    // The "%20" in the query is a space: the user id is "u 1", which is what the target request
    // has to carry.
    ASSERT_NE(open("/settings?userId=u%201"), nullptr);
    storeRecordAt(now() - kHour);
    // Before any upload there is no log id: copying puts the empty text there.
    QGuiApplication::clipboard()->setText("before");
    controller()->copyLogId();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // Longer than the two seconds a copy toast lasts, so that nothing shown by this early copy is
    // counted further down.
    settle(5s);

    // Every percentage the uploading view shows, as it shows it.
    std::vector<QString> shown;
    // Connected before the press so that the opening "0%" is caught. The signal can come several
    // times with the same percentage, so a text is kept only when it differs from the last one.
    QObject::connect(controller(), &app::UploadLogPanelController::panelDataChanged, controller(), [&] {
        if (QQuickItem* percent = item("settingsUploadLogPercent"); percent && percent->isVisible())
            if (shown.empty() || shown.back() != percent->property("text").toString())
                shown.push_back(percent->property("text").toString());
    });
    // Two quick presses, the second before the form has gone: it finds the
    // upload running.
    QPointer<QQuickItem> button = item("settingsUploadLogUpload");
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "tapped");
    // The first press may already have replaced the form, which empties the guarded pointer. The
    // second press then goes straight to the controller, so a second start is attempted either
    // way.
    if (button)
        QMetaObject::invokeMethod(button, "tapped");
    else
        controller()->upload();
    ASSERT_TRUE(settleUntil([&] { return status() == "success"; }));

    // The three values checked by name and at least one more from the transfer itself.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown[0], "0%");
    EXPECT_EQ(shown[1], "18%");
    EXPECT_EQ(shown[2], "35%");
    // Cutting off the percent sign lets the values be compared as numbers. Compared as text,
    // "100%" would sort before "35%".
    for (std::size_t i = 3; i < shown.size(); ++i) EXPECT_GT(shown[i].chopped(1).toInt(), shown[i - 1].chopped(1).toInt());
    const std::vector<ordered_json> targets = targetRequests();
    // One target request and one stored upload, although the upload was started twice.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].value("userId", ""), "u 1");
    ASSERT_EQ(backend.uploads().size(), 1u);

    ASSERT_NE(item("settingsUploadLogSuccess"), nullptr);
    EXPECT_EQ(text("settingsUploadLogId"), "logs/app-log.zip");
    EXPECT_TRUE(item("settingsUploadLogCheck")->isVisible());
    click("settingsUploadLogCopy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "logs/app-log.zip");
    ASSERT_EQ(toasts().size(), 1u);
    EXPECT_EQ(toasts()[0].item.message, texts().settings.uploadLog.copied());
    EXPECT_EQ(toasts()[0].item.type, app::ToastType::success);
    EXPECT_EQ(toasts()[0].duration, std::chrono::microseconds(2s));
    settle(1900ms);
    EXPECT_EQ(toasts().size(), 1u) << "still shown just before 2 s";
    // At 2 s it closes; after its closing animation (and a frame) it is gone.
    settle(100ms + std::chrono::duration_cast<std::chrono::milliseconds>(app::kToastAnimation) + 50ms);
    EXPECT_TRUE(toasts().empty()) << "gone after 2 s";
}

TEST_F(UploadLogRouteTest, CancelDuringAStalledTransferReturnsToTheFormWithoutAToast) {
    ASSERT_NE(open("/settings"), nullptr);
    storeRecordAt(now() - kHour);
    fault(kUploadPath, {{"mode", "stall"}});
    click("settingsUploadLogUpload");
    // Waits until the back end has seen the transfer's request. A cancel before that could fall
    // into the target request, and the stalled transfer would not be tested.
    ASSERT_TRUE(settleUntil([&] { return !control("GET", std::string("/__control/requests?path=") + kUploadPath).empty(); }));
    EXPECT_EQ(status(), "uploading");
    ASSERT_NE(item("settingsUploadLogUploading"), nullptr);

    click("settingsUploadLogCancel");
    EXPECT_EQ(status(), "editing");
    ASSERT_NE(item("settingsUploadLogForm"), nullptr);
    // Gives a late result of the cancelled transfer a second to show itself as a toast.
    settle(1s);
    EXPECT_TRUE(toasts().empty());
    // Still the one request from before the cancel, so the transfer was not tried again, and no
    // upload was completed.
    EXPECT_EQ(control("GET", std::string("/__control/requests?path=") + kUploadPath).size(), 1u);
    EXPECT_TRUE(control("GET", "/__control/uploads").empty());
}

TEST_F(UploadLogRouteTest, EachFailureIsToldOnceAndTheSummaryStays) {
    ASSERT_NE(open("/settings"), nullptr);
    storeRecordAt(now() - kHour);
    // Three faults hit the target request and one hits the transfer, and each has to end in the
    // same state with the same message.
    const struct {
        const char* name;
        const char* path;
        ordered_json fault;
    } cases[] = {
        {"target answers 500", kTargetPath, {{"mode", "status"}, {"status", 500}}},
        {"target answers a malformed body", kTargetPath, {{"mode", "body"}, {"body", "{not json"}}},
        {"the back end drops the connection", kTargetPath, {{"mode", "drop"}}},
        {"the transfer answers 500", kUploadPath, {{"mode", "status"}, {"status", 500}}},
    };
    // Written once, before the loop: the text has to last through all four failures without being
    // entered again.
    item("settingsUploadLogSummary")->setProperty("text", "no sound after joining");
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fault of the case before. The last case depends on it, since its target
        // request has to succeed for the transfer to be reached.
        control("POST", "/__control/reset");
        fault(c.path, c.fault);
        // The new toast is counted against this number, so the check holds whatever is still on
        // show from before.
        const std::size_t before = toasts().size();
        click("settingsUploadLogUpload");
        ASSERT_TRUE(settleUntil([&] { return status() == "failure"; }));
        ASSERT_EQ(toasts().size(), before + 1);
        EXPECT_EQ(toasts().back().item.message, texts().settings.uploadLog.failed());
        // The form is made again, from the holder's summary.
        EXPECT_EQ(item("settingsUploadLogSummary")->property("text").toString(), "no sound after joining");
        EXPECT_EQ(controller()->holder()->state().description, "no sound after joining");
        // The toast goes before the next case's own.
        settle(11s);
    }
}

TEST_F(UploadLogRouteTest, TheSummaryIsCutAtAThousandUnits) {
    ASSERT_NE(open("/settings"), nullptr);
    QQuickItem* field = item("settingsUploadLogSummary");
    ASSERT_NE(field, nullptr);
    // Pasted 999, then typed two more.
    field->setProperty("text", QString(999, QLatin1Char('a')));
    // Key events go to the item with the focus, and the letters are inserted at the cursor, so
    // both are set before typing.
    field->forceActiveFocus();
    field->setProperty("cursorPosition", 999);
    settle();
    EXPECT_EQ(text("settingsUploadLogCounter"), "999/1000");
    QTest::keyClick(&main.window->view(), Qt::Key_B, Qt::NoModifier);
    QTest::keyClick(&main.window->view(), Qt::Key_C, Qt::NoModifier);
    settle();
    // "b" is the 1000th unit and is kept; "c" would be the 1001st and is dropped.
    EXPECT_EQ(field->property("text").toString(), QString(999, QLatin1Char('a')) + "b");
    // The text is plain ASCII, so its size is 1000 whether bytes or UTF-16 units are counted.
    EXPECT_EQ(controller()->holder()->state().description.size(), 1000u);
    EXPECT_EQ(text("settingsUploadLogCounter"), "1000/1000");
}

TEST_F(UploadLogRouteTest, LeavingTheSectionMidUploadAbandonsItQuietlyAndComingBackStartsAfresh) {
    ASSERT_NE(open("/settings"), nullptr);
    storeRecordAt(now() - kHour);
    fault(kUploadPath, {{"mode", "stall"}});
    item("settingsUploadLogSummary")->setProperty("text", "left behind");
    // A summary and a range unlike the defaults, so that a form which kept them would be noticed
    // on return.
    click("settingsUploadLogRange-604800");
    click("settingsUploadLogUpload");
    // The section is left only after the transfer has reached the back end, so it is truly under
    // way.
    ASSERT_TRUE(settleUntil([&] { return !control("GET", std::string("/__control/requests?path=") + kUploadPath).empty(); }));

    selectSection(app::SettingsSection::training);
    EXPECT_EQ(item("settingsUploadLogPanel"), nullptr);
    // With the stall lifted, an upload that had not been abandoned could finish in the ten minutes
    // that follow. The empty lists of toasts and uploads show that it did not.
    control("POST", "/__control/fault", {{"path", kUploadPath}, {"mode", "clear"}});
    settle(10min);
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(control("GET", "/__control/uploads").empty());

    selectSection(app::SettingsSection::uploadLog);
    // The controller is null until the section's panel has been built again, so it is tested
    // before its holder.
    ASSERT_TRUE(settleUntil([&] { return controller() && controller()->holder(); }));
    EXPECT_EQ(status(), "editing");
    EXPECT_TRUE(item("settingsUploadLogRange-259200")->property("selected").toBool());
    EXPECT_EQ(item("settingsUploadLogSummary")->property("text").toString(), "");
}

}  // namespace

// What the settings screens share: the services a window's engine carries
// for them, the route's view in a real main window, the scope handed to the
// views, and the QML types the views are made of.
#include <gtest/gtest.h>

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedder/window.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/settings/settings_screen_services.h"
#include "feature/parts/settings/view/settings_view.h"
#include "runtime/window_apps.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomDeviceType;
using app::SettingsScreenServices;

TEST(SettingsScreenServicesTest, AnEngineGivesBackWhatWasPutOnItAndTheLatestPutReplacesIt) {
    // Two engines, so that the test can tell services kept per engine from services kept once for
    // the process.
    QQmlEngine engine;
    QQmlEngine other;
    EXPECT_EQ(SettingsScreenServices::of(engine), nullptr);

    app::LocaleSettings locale;
    auto texts = std::make_shared<app::LocaleTextLookup>(locale);
    // Watches the texts without owning them, which shows below when the last owner lets go.
    std::weak_ptr<app::LocaleTextLookup> textsAlive = texts;
    SettingsScreenServices first;
    first.locale = &locale;
    // The raw pointer has to be taken before the move on the next line, which leaves the local
    // shared pointer empty.
    first.devices.texts = texts.get();
    first.texts = std::move(texts);
    // From here on the engine's copy is the only owner of the texts, as the local pointer and this
    // struct have both been moved from.
    SettingsScreenServices::install(engine, std::move(first));
    const SettingsScreenServices* installed = SettingsScreenServices::of(engine);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(installed->locale, &locale);
    // The device services hold the texts by a raw pointer, which stays valid because the same
    // struct also holds them by the shared one.
    EXPECT_EQ(installed->devices.texts, textsAlive.lock().get()) << "the engine keeps the device texts alive";
    EXPECT_EQ(SettingsScreenServices::of(other), nullptr);

    SettingsScreenServices second;
    second.deviceAdapter = [] { return std::shared_ptr<app::DevicePlatformAdapter>(); };
    SettingsScreenServices::install(engine, std::move(second));
    // Read again instead of using the earlier pointer, which belongs to the services that have
    // just been replaced.
    installed = SettingsScreenServices::of(engine);
    ASSERT_NE(installed, nullptr);
    // The second services never set a locale. Null here shows that an install replaces the whole
    // set and does not fill gaps from the one before.
    EXPECT_EQ(installed->locale, nullptr);
    EXPECT_TRUE(installed->deviceAdapter);
    EXPECT_TRUE(textsAlive.expired()) << "replaced services let go of their texts";
}

// The main window with a link to the settings as its first page (no home
// screen below it).
class SettingsRouteTest : public testing::Test {
protected:
    // The window is opened here without any app in it. Each test starts the app itself through
    // run, with the location it needs.
    void SetUp() override { ASSERT_TRUE(main.open()); }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    // Sets the location first and starts the app after it, so that the link becomes the first
    // page. The scope makes the runtime's async context the current one for both steps.
    app::TavrinAppController& run(const std::string& location) {
        async::Context::Scope scope(main.runtime->async());
        main.runtime->router().router().go(router::Location::parse(location));
        return app::runTavrinApp(*main.runtime, main.store);
    }
    router::Router& router() { return main.runtime->router().router(); }

    testsupport::RootViewWindow main;
};

TEST_F(SettingsRouteTest, TheMainWindowsEngineCarriesTheSettingsServicesOverItsSettingsHolder) {
    app::TavrinAppController& tavrin = run("/settings");
    const SettingsScreenServices* services = SettingsScreenServices::of(main.window->qmlEngine());
    ASSERT_NE(services, nullptr);
    // The services point at the objects that the window's app and runtime own. These checks
    // compare addresses, since an equal copy would miss later changes.
    EXPECT_EQ(services->settings, &tavrin.settings());
    EXPECT_EQ(services->locale, &main.runtime->localeSettings());
    EXPECT_EQ(services->observer, &main.runtime->stateObserver());
    EXPECT_EQ(services->devices.ctx, &main.runtime->async());
    EXPECT_EQ(services->devices.scheduler, &main.runtime->scheduler());
    EXPECT_EQ(services->devices.logger, &main.runtime->logger());
    EXPECT_EQ(services->devices.assets, &main.runtime->assetFiles());
    // Fatal, because the lookup two checks below goes through this pointer.
    ASSERT_NE(services->devices.texts, nullptr);
    EXPECT_EQ(services->devices.texts, services->texts.get());
    // Asks by the dotted key and compares with the typed accessor for the same text, so that both
    // ways lead to the window's present language.
    EXPECT_EQ(services->devices.texts->lookup("device.systemDefault.microphone"),
              main.runtime->localeSettings().t().device.systemDefault.microphone().toStdString())
        << "the window's current texts";
    // An empty function is the normal state: it means that no other adapter was put in its place.
    EXPECT_FALSE(services->deviceAdapter) << "the desktop adapter";
}

TEST_F(SettingsRouteTest, TheRoutesViewCarriesItsSectionAndUserAndOffersTheWayBack) {
    struct Case {
        const char* location;
        QString initialSection;
        QVariant userId;
    };
    // A missing section and an unknown one differ here: without the parameter the view gets an
    // empty section, while a name that does not match exactly gives "training".
    const std::vector<Case> cases{
        {"/settings", "", QVariant::fromValue(nullptr)},
        {"/settings?section=device&userId=", "device", QString()},
        {"/settings?section=uploadLog&userId=u-7", "uploadLog", QStringLiteral("u-7")},
        {"/settings?section=UPLOADLOG", "training", QVariant::fromValue(nullptr)},
    };
    run(cases.front().location);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        router().go(router::Location::parse(c.location));
        // Asked for again in every round, as go may have put another page on top.
        app::RoutePage* page = main.runtime->router().topPage();
        ASSERT_NE(page, nullptr);
        auto* view = qobject_cast<app::SettingsView*>(page->view());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->isMounted());
        EXPECT_EQ(view->property("initialSection").toString(), c.initialSection);
        const QVariant userId = view->property("userId");
        EXPECT_EQ(userId.isNull(), c.userId.isNull());
        // The text is compared only when a user is expected, since null has no text of its own to
        // check.
        if (!c.userId.isNull()) EXPECT_EQ(userId.toString(), c.userId.toString());
        EXPECT_TRUE(view->property("showBackButton").toBool());

        // The route's page in the window shows the view.
        QQuickItem* shown = nullptr;
        // Waits until the shown item refers to this very view. An item left from the round before
        // could still be found under the same name.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            shown = testsupport::findItem(main.window->rootItem(), QStringLiteral("settingsRouteView"));
            return shown && shown->property("view").value<QObject*>() == view;
        }));
    }
}

class SettingsScreenScopeTest : public settingstest::SettingsScreenFixture {};

TEST_F(SettingsScreenScopeTest, TheScopeShowsItsUserAndItsModelOverTheController) {
    struct Case {
        std::optional<std::string> userId;
        QVariant shown;
    };
    // The three cases keep a missing user, an empty one and a real one apart, from the optional in
    // C++ to the variant that QML reads.
    for (const Case& c : std::vector<Case>{{std::nullopt, QVariant::fromValue(nullptr)},
                                           {"", QString()},
                                           {"u-1", QStringLiteral("u-1")}}) {
        auto scope = makeScope(c.userId);
        EXPECT_EQ(scope->account().userId, c.userId);
        const QVariant shown = scope->property("accountUserId");
        EXPECT_EQ(shown.isNull(), c.shown.isNull());
        EXPECT_EQ(shown.toString(), c.shown.toString());
        ASSERT_NE(scope->model(), nullptr);
        // QML and C++ must get the same model. The checks after it show that scope and model share
        // one controller, so a change through either reaches the other.
        EXPECT_EQ(scope->property("model").value<QObject*>(), scope->model());
        EXPECT_EQ(&scope->controller(), &controller);
        EXPECT_EQ(&scope->model()->controller(), &controller);
    }
}

TEST_F(SettingsScreenScopeTest, TheScopesDeviceHolderAppliesEachDistinctSelectionAndGoesWithTheScope) {
    auto scope = makeScope();
    std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(scope->deviceCubit(), holder) << "one holder per scope";
    // The holder has to be initialized before the choices below, and the task must have run to its
    // end by now.
    ASSERT_TRUE(start(holder->initialize())->done);
    ASSERT_TRUE(holder->state().isInitialized);
    // Initializing may call the device manager too. Clearing the log leaves only calls caused by
    // the choices below.
    trtc::test::clearCallLog();

    // A change is a function from the present state to the next one. Applied a second time it
    // gives the same camera again, which is the repeat this test needs.
    const auto chooseCamera = [](const app::SettingsCubitState& s) {
        return s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-2");
    };
    controller.dispatch(chooseCamera);
    settle();
    controller.dispatch(chooseCamera);
    settle();
    // Both choices did reach the controller. That there is a single device call below is thus the
    // holder's doing.
    EXPECT_EQ(controller.dispatches, 2);
    ASSERT_EQ(controller.states.size(), 2u);
    EXPECT_EQ(controller.state().cameraDeviceId(), "cam-2");
    int cameraSets = 0;
    for (const auto& call : trtc::test::callLog())
        if (call.name == "TXDeviceManager.setCurrentDevice" && call.args.dump().find("cam-2") != std::string::npos)
            ++cameraSets;
    // One call for two equal choices: the holder applies a device when the chosen id changes, not
    // whenever a state arrives.
    EXPECT_EQ(cameraSets, 1);

    scope->closeDeviceCubit();
    EXPECT_TRUE(holder->isClosed());
    // After closing, the scope gives null and does not make a new holder on demand.
    EXPECT_EQ(scope->deviceCubit(), nullptr);
    // Closing again with no holder left must do nothing.
    scope->closeDeviceCubit();
}

TEST_F(SettingsScreenScopeTest, TheViewsOfEachPackageAreMadeByTypeNameOverAScope) {
    // Declared before the engine and the created items, so it is destroyed after them and their
    // bindings never see a scope that is gone.
    auto scope = makeScope("u-1");
    QQmlEngine engine;
    // Has to come before the text below is loaded, as that imports the app's module.
    prepareEngine(engine);
    // The bindings look up testScope by name while the items are created, so it must be in the
    // context before create.
    engine.rootContext()->setContextProperty(QStringLiteral("testScope"), scope.get());
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Velmora.App
Item {
    width: 800; height: 600
    readonly property string shownTitle: testScope.model.shownSection.title
    readonly property var user: testScope.accountUserId
    SettingsViewForTablet { scope: testScope; showBackButton: true; onBackRequested: {} }
    SettingsViewForDesktop { scope: testScope; showBackButton: false; onBackRequested: {} }
    SettingsViewForPhone { scope: testScope; showDeviceSettings: true }
    SettingsDevicePanelViewForTablet { scope: testScope }
    SettingsUploadLogPanelViewForTablet { scope: testScope }
})",
                      QUrl(QStringLiteral("qrc:/settings_screens_test/Views.qml")));
    // The component hands over a root without a parent, so the test has to own it. On a bad type
    // or property it gives null, and the error text names the place.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(root.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(root->property("user").toString(), "u-1");
    // Read through a binding in QML and directly in C++, so the shown section must be readable
    // along the whole path from scope to title.
    EXPECT_EQ(root->property("shownTitle").toString(), scope->model()->shownSection().title);
    for (const char* name : {"settingsViewForTablet", "settingsViewForDesktop", "settingsViewForPhone",
                             "settingsDevicePanel", "settingsUploadLogPanel"}) {
        SCOPED_TRACE(name);
        QQuickItem* view = testsupport::findItem(item, QString::fromLatin1(name));
        ASSERT_NE(view, nullptr);
        // Each view, the panels included, carries the scope it was given and not one of its own.
        EXPECT_EQ(view->property("scope").value<QObject*>(), scope.get());
    }
}

TEST(SettingsItemGadgetsTest, QmlReadsEveryFieldOfASectionAndItsItems) {
    // The fields get values that can be told apart wherever possible, so that a swapped pair shows
    // in the joined text.
    app::SettingsItemGadget radio;
    radio.kind = "radioGroup";
    radio.key = "encoderStrategy";
    radio.title = "Encoding Mode";
    radio.description = "tip";
    radio.hasDescription = true;
    radio.locked = true;
    // The value is that of the second option, and the text below reads that option too. It would
    // not match if the options came in another order.
    radio.value = QStringLiteral("preferSoftware");
    radio.options = {QVariantMap{{"value", "preferHardware"}, {"label", "Hardware"}},
                     QVariantMap{{"value", "preferSoftware"}, {"label", "Software"}}};
    radio.trailingText = "end";
    app::SettingsSectionGadget section;
    section.section = "training";
    section.title = "Training Settings";
    section.icon = "training";
    // An item is wrapped in a variant because QML receives the items as a list of variants and
    // unwraps each gadget when its fields are read.
    section.items = {QVariant::fromValue(radio)};

    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Joins thirteen fields into one text, so a single comparison covers them all. A field that
    // QML cannot read is undefined, which join turns into an empty piece between two bars. The
    // guard on item keeps the binding quiet while section is still null.
    component.setData(R"(
import QtQml
QtObject {
    property var section: null
    readonly property var item: section ? section.items[0] : null
    readonly property string text: !item ? "" : [section.section, section.title, section.icon, item.kind, item.key, item.title,
        item.description, item.hasDescription, item.locked, item.value, item.options[1].value,
        item.options[1].label, item.trailingText].join("|")
})",
                      QUrl(QStringLiteral("qrc:/settings_screens_test/Gadgets.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    // Set after creation, as the model does when it hands over a section; the bindings on item and
    // text then run again.
    object->setProperty("section", QVariant::fromValue(section));
    EXPECT_EQ(object->property("text").toString(),
              "training|Training Settings|training|radioGroup|encoderStrategy|Encoding Mode|tip|true|true|"
              "preferSoftware|preferSoftware|Software|end");
}

}  // namespace

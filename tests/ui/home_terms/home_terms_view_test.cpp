// The terms of service over the home screen as the window draws them: the
// dim layer takes every click, the dialog's size and place, its buttons and
// links, and screenshots of the terms and of the invisible version checker
// in both languages (under <build>/screenshots/home).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/libraries/window_frames/window_frames.h"
#include "feature/cubits/home_ui_cubit.h"
#include "feature/parts/home/home_tos_view.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/parts/home/home_version_view.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/paths.h"

namespace {

using testsupport::findItem;

using app::AppLocale;
using testing::ElementsAre;

// Runs the home screen's QML views in a QQuickWindow and judges them from outside, by mouse
// events, item geometry and grabbed pixels. Each test builds its own Home, which joins store,
// cubits, controllers, translations and the page, and then looks up items by name. Input goes in
// through the window: what the overlay lets through ends up in the page's presses counter, and
// what the controller acts on ends up in opened or exitRequests. Accepting the terms changes the
// state that the page's Loader watches, and this takes the overlay away. kOrigin is the start of
// the link addresses that the tests expect.
constexpr const char* kOrigin = "https://web.example.test";

// A stand-in of the home screen: a page in place of the web app that counts
// the presses, wheel turns and hovers reaching it, the version checker and,
// while it is to be shown, the terms overlay.
constexpr const char* kHomeQml = R"(
import QtQuick
import Velmora.App
Rectangle {
    id: home
    property QtObject tos: null
    property QtObject version: null
    property int presses: 0
    color: "#2f6fd0"
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onPressed: home.presses++
        onWheel: home.presses++
        onEntered: home.presses++
    }
    Text { x: 40; y: 40; text: "Training web app"; color: "white"; font.pixelSize: 28 }
    Loader {
        anchors.fill: parent
        active: home.version !== null
        sourceComponent: Component { HomeVersionView { controller: home.version } }
    }
    Loader {
        objectName: "tosLayer"
        anchors.fill: parent
        active: home.tos !== null && home.tos.terms.shown
        sourceComponent: Component { HomeTosView { controller: home.tos } }
    }
}
)";

// Member order matters here, as members are built from top to bottom and destroyed from bottom to
// top. The log needs the clock of async, the frames need the window, and the controllers are given
// the cubits and the log, so each stands below what it uses. The page is last because its bindings
// read the controllers and live in the engine.
struct Home {
    testsupport::VirtualWindow async;
    QTemporaryDir dir;
    state::PersistedStore store;
    std::unique_ptr<app::HomeUiCubit> homeUi;
    testsupport::CapturedLog log{async.scheduler.clock()};
    // Addresses in the order in which they were opened. The lambdas that fill this and
    // exitRequests capture this, so a Home has to stay where it was built.
    std::vector<std::string> opened;
    int exitRequests = 0;
    std::unique_ptr<app::HomeTosViewController> tos;
    std::unique_ptr<app::HomeVersionCubit> versionCubit;
    std::unique_ptr<app::HomeVersionViewController> version;
    QQuickWindow quick;
    app::QuickWindowFrames frames{quick};
    app::LocaleSettings locale;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> page;

    explicit Home(AppLocale language, bool withTerms = true, QSize size = QSize(1280, 800)) {
        // The language is set before the provider is installed and before any QML exists, so the
        // texts are first evaluated in the language under test.
        locale.setLocaleSync(language);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        EXPECT_TRUE(dir.isValid());
        // The store is opened before the cubit gets its address. Every Home has its own temporary
        // directory, so terms accepted in one test are not accepted in the next.
        testsupport::runTask(store.open(dir.path()));
        homeUi = std::make_unique<app::HomeUiCubit>(&store);
        const app::ViewServices services(async.ctx, nullptr, nullptr, nullptr);
        // Without the terms tos stays null; the Loader in the page checks for that and creates no
        // overlay.
        if (withTerms) {
            app::HomeTosActions actions;
            actions.openExternal = [this](const QUrl& url) {
                // The fully encoded form keeps percent escapes as they are, so the tests compare
                // the exact address and not a prettified one.
                opened.push_back(url.toString(QUrl::FullyEncoded).toStdString());
                return true;
            };
            // A QCoro task starts at the call and nothing in this body suspends, so the count has
            // already risen when the call returns.
            actions.requestExit = [this]() -> QCoro::Task<void> {
                ++exitRequests;
                co_return;
            };
            tos = std::make_unique<app::HomeTosViewController>(services, *homeUi, log.logger, kOrigin,
                                                               std::move(actions));
            tos->mount();
        }
        // A checker whose configuration never names a version.
        versionCubit = std::make_unique<app::HomeVersionCubit>(
            []() -> QCoro::Task<app::TavrinPublicApiGetGlobalConfigurationResponseData> { co_return {}; },
            []() -> QCoro::Task<app::AppPackageInfo> { co_return app::AppPackageInfo{"1.0.0", "1"}; });
        version = std::make_unique<app::HomeVersionViewController>(services, *versionCubit);
        version->mount();

        quick.resize(size);
        QQmlComponent component(&engine);
        // The component comes from a string, so this URL only serves as its name in error messages
        // and as the base for relative paths.
        component.setData(kHomeQml, QUrl(QStringLiteral("qrc:/home_terms_test/Home.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // The controllers are set as initial properties, before the bindings are first evaluated,
        // so the Loaders do not start from null and switch later. The caller owns the created
        // object, hence the unique_ptr.
        page.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("tos"), QVariant::fromValue<QObject*>(tos.get())},
             {QStringLiteral("version"), QVariant::fromValue<QObject*>(version.get())}})));
        EXPECT_TRUE(page) << component.errorString().toStdString();
        // A constructor cannot use ASSERT macros, as they return a value, so the failure is
        // recorded above and this return avoids using a null page.
        if (!page) return;
        // This sets only the visual parent; the page still belongs to the unique_ptr. Its size is
        // set once and does not follow a later resize of the window.
        page->setParentItem(quick.contentItem());
        page->setSize(QSizeF(quick.width(), quick.height()));
        quick.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&quick));
    }
    // The destructor body runs before any member is destroyed, so the page and its bindings go
    // while controllers, engine and window still exist.
    ~Home() { page.reset(); }

    QQuickItem* item(const char* name) const { return findItem(page.get(), QString::fromLatin1(name)); }
    // Scene coordinates are also the window coordinates that click() takes. The item must not be
    // null.
    QRectF sceneRect(QQuickItem* item) const {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    int presses() const { return page->property("presses").toInt(); }
    void click(QPointF at) { QTest::mouseClick(&quick, Qt::LeftButton, {}, at.toPoint()); }
    void clickItem(const char* name) {
        QQuickItem* it = item(name);
        // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_NE(it, nullptr) << name;
        click(sceneRect(it).center());
    }
    // A point of the body on the link `name`, in scene coordinates.
    std::optional<QPointF> linkPoint(const QString& name) const {
        QQuickItem* body = item("homeTosBody");
        if (!body) return std::nullopt;
        // Samples the body every 4 px, row by row, and takes the first point where linkAt gives
        // the wanted name. The result lies 2 px further right, so a hit at x = 42 is clicked at
        // 44, off the very edge of the link. The argument types have to match linkAt exactly, or
        // the call fails and link stays empty.
        for (qreal y = 2; y < body->height(); y += 4) {
            for (qreal x = 2; x < body->width(); x += 4) {
                QString link;
                QMetaObject::invokeMethod(body, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                          Q_ARG(qreal, y));
                if (link == name) return body->mapToScene(QPointF(x + 2, y));
            }
        }
        return std::nullopt;
    }
    void settle() { testsupport::runTask(app::nextFrame(frames), 5000); }
};

TEST(HomeTermsViewTest, TheDimLayerTakesEveryClickOutsideTheDialogAndNothingBelowHearsIt) {
    Home home(AppLocale::en);
    ASSERT_NE(home.item("homeTosView"), nullptr);
    const QRectF dialog = home.sceneRect(home.item("homeTosDialog"));

    // Two points near opposite corners of the 1280 x 800 window, then one 5 px left of the dialog
    // and one 5 px below it, where a gap in the dim layer would show first.
    const QPoint outside[] = {{10, 10}, {1270, 790}, {int(dialog.left()) - 5, int(dialog.center().y())},
                              {int(dialog.center().x()), int(dialog.bottom()) + 5}};
    for (const QPoint at : outside) {
        // The page counts hovers too, so moving the pointer checks that the overlay also holds
        // back hover events.
        QTest::mouseMove(&home.quick, at);
        QTest::mouseClick(&home.quick, Qt::LeftButton, {}, at);
        QTest::mouseClick(&home.quick, Qt::RightButton, {}, at);
        QTest::mouseClick(&home.quick, Qt::MiddleButton, {}, at);
        QTest::mouseDClick(&home.quick, Qt::LeftButton, {}, at);
    }
    // One notch of a usual wheel, 120 eighths of a degree. sendEvent delivers it before returning,
    // so the counter can be read without waiting.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(&home.quick, &wheel);
    // Inside the dialog, away from its buttons and links.
    home.click(QPointF(dialog.left() + 8, dialog.top() + 8));

    EXPECT_EQ(home.presses(), 0);
    EXPECT_TRUE(home.tos->shown());
    EXPECT_EQ(home.exitRequests, 0);
    EXPECT_TRUE(home.opened.empty());
    EXPECT_NE(home.item("homeTosView"), nullptr);

    // Once accepted the overlay goes and the page below hears clicks again.
    home.clickItem("homeTosAccept");
    // The Loader may remove its item only after the click has been handled, so the test waits for
    // it to go.
    EXPECT_TRUE(testsupport::waitUntil([&] { return home.item("homeTosView") == nullptr; }));
    home.click(QPointF(10, 10));
    // At least one, not exactly one, because the pointer entering the page may count as well as
    // the press.
    EXPECT_GE(home.presses(), 1);
    EXPECT_EQ(home.store.read(app::HomeUiCubit::kStorageKey), R"({"hasAcceptedTermsOfService":true})");
}

TEST(HomeTermsViewTest, TheDialogIsCentredAndAtMost620Wide) {
    // The width is the smaller of 620 and the window less 48. At 668 both give 620, so this is the
    // narrowest window with the full width; at 500 the margins win with 452.
    const std::pair<QSize, qreal> cases[] = {
        {QSize(1280, 800), 620},
        {QSize(668, 800), 620},
        {QSize(500, 700), 452},  // the window less 24 on each side
    };
    for (const auto& [size, width] : cases) {
        SCOPED_TRACE(size.width());
        Home home(AppLocale::zhHans, true, size);
        const QRectF dialog = home.sceneRect(home.item("homeTosDialog"));
        EXPECT_DOUBLE_EQ(dialog.width(), width);
        EXPECT_NEAR(dialog.center().x(), size.width() / 2.0, 0.5);
        EXPECT_NEAR(dialog.center().y(), size.height() / 2.0, 0.5);
        EXPECT_EQ(home.sceneRect(home.item("homeTosDim")), QRectF(QPointF(0, 0), QSizeF(size)));
    }
}

TEST(HomeTermsViewTest, DisagreeRequestsOneExitAndTheLinksOpenTheirExactAddresses) {
    Home home(AppLocale::en);
    home.clickItem("homeTosDecline");
    EXPECT_EQ(home.exitRequests, 1);
    // The exit action here only counts, so the terms stay up and the same window can go on to test
    // the links.
    EXPECT_TRUE(home.tos->shown());

    for (const char* name : {"userAgreement", "privacyPolicy"}) {
        const auto at = home.linkPoint(QString::fromLatin1(name));
        ASSERT_TRUE(at) << name;
        home.click(*at);
    }
    EXPECT_THAT(home.opened, ElementsAre("https://web.example.test/#/pages/login/userAgreement?type=agreement",
                                         "https://web.example.test/#/pages/login/userAgreement?type=privacy"));
    EXPECT_EQ(home.exitRequests, 1);
    EXPECT_EQ(home.presses(), 0);
    EXPECT_TRUE(home.tos->shown());
}

TEST(HomeTermsViewTest, ScreenshotsOfTheTermsAndOfTheVersionCheckerInBothLanguages) {
    for (const auto& [language, tag] : {std::pair{AppLocale::en, "en"}, std::pair{AppLocale::zhHans, "zh"}}) {
        SCOPED_TRACE(tag);
        {
            // The block ends this Home before the next one is built, so just one window exists at
            // a time.
            Home home(language);
            home.settle();
            // Every text fits its place: nothing is cut or runs over.
            for (const char* name : {"homeTosTitle", "homeTosBody"}) {
                QQuickItem* text = home.item(name);
                ASSERT_NE(text, nullptr);
                // contentWidth is the width the text really takes; it exceeds the item's width
                // when a word cannot be wrapped. Half a pixel is left for rounding.
                EXPECT_LE(text->property("contentWidth").toReal(), text->width() + 0.5) << name;
            }
            // The whole body shows: it has room enough in this window.
            QQuickItem* body = home.item("homeTosBody");
            EXPECT_GT(body->height(), 100);
            // The scroll area is as high as its content, so there is nothing to scroll.
            EXPECT_DOUBLE_EQ(home.item("homeTosBodyScroll")->height(), body->height());
            const QRectF dialog = home.sceneRect(home.item("homeTosDialog"));
            for (const char* name : {"homeTosDecline", "homeTosAccept"}) {
                const QRectF button = home.sceneRect(home.item(name));
                EXPECT_TRUE(dialog.contains(button)) << name;
            }
            const QString path = testsupport::screenshotDir() + QStringLiteral("/home/terms_%1.png").arg(tag);
            ASSERT_TRUE(testsupport::grabWindowPng(home.quick, path));
            const QImage shot(path);
            ASSERT_FALSE(shot.isNull());
            const qreal ratio = shot.width() / home.quick.width();
            // The page under 54 % black, and the white dialog.
            const QColor dimmed = shot.pixelColor(QPoint(int(4 * ratio), int(700 * ratio)));
            const QColor page(0x2f6fd0);
            // Black at 54 % leaves 46 % of each channel: red 47 becomes about 21.6, green 111
            // about 51 and blue 208 about 95.7. The tolerance of 2 covers rounding in the
            // blending.
            EXPECT_NEAR(dimmed.red(), page.red() * 0.46, 2);
            EXPECT_NEAR(dimmed.green(), page.green() * 0.46, 2);
            EXPECT_NEAR(dimmed.blue(), page.blue() * 0.46, 2);
            EXPECT_EQ(shot.pixelColor(QPoint(int((dialog.left() + 6) * ratio), int(dialog.center().y() * ratio))),
                      QColor(Qt::white));
        }
        {
            // The checker alone over the page: nothing of it shows.
            Home home(language, false);
            home.settle();
            // Proves that the checker was created; otherwise the pixel checks below would also
            // pass without it.
            ASSERT_NE(home.item("homeVersionView"), nullptr);
            const QString path = testsupport::screenshotDir() + QStringLiteral("/home/version_checker_%1.png").arg(tag);
            ASSERT_TRUE(testsupport::grabWindowPng(home.quick, path));
            const QImage shot(path);
            ASSERT_FALSE(shot.isNull());
            EXPECT_EQ(shot.pixelColor(QPoint(0, 0)), QColor(0x2f6fd0));
            EXPECT_EQ(shot.pixelColor(QPoint(shot.width() / 2, shot.height() / 2)), QColor(0x2f6fd0));
            // The middle of the window lies under the checker, so a press counted by the page
            // shows that the checker lets clicks through.
            home.click(QPointF(640, 400));
            EXPECT_GE(home.presses(), 1);
        }
    }
}

}  // namespace

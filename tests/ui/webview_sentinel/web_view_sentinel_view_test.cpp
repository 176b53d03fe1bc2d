// The guarded web view as the user sees it. Over a stand-in page: each
// failure kind's icon, texts (both languages) and detail, the actions, the
// loading cover with its 2 px progress bar, covers that keep clicks from the
// page, and "Reload" making a new page; one screenshot per failure kind
// (<build>/screenshots/webview_sentinel). Then a real web view on the
// local back end: a 404 document gives the "HTTP 404" screen, and "Reload"
// builds a new web view that loads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/packages/webview/web_view_sentinel.h"
#include "testsupport/backend_process.h"
#include "testsupport/captured_log.h"
#include "testsupport/fake_web_view_controller.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/paths.h"

namespace {

using testsupport::findItem;
using testsupport::findText;

using namespace std::chrono_literals;
using app::AppLocale;
using app::WebViewEvents;
using app::WebViewResourceError;
using app::WebViewResourceErrorType;

// The tests load the real QML view from the application's resources by this address, so they
// exercise the shipped view and not a copy.
const char* const kViewUrl = "qrc:/qt/qml/Velmora/App/feature/packages/webview/WebViewSentinelView.qml";
const std::string kPageUrl = "http://127.0.0.1:9/";

// A page in place of the web view: a strong colour and a count of the
// clicks that reach it.
const char* const kStandInPage = R"(
import QtQuick
Rectangle {
    objectName: "standInPage"
    property int clicks: 0
    color: "#3A0CA3"
    MouseArea { anchors.fill: parent; onClicked: parent.clicks++ }
}
)";

// A web view that answers nothing: the loader only needs one to own.
using StubWebView = testsupport::FakeWebViewController;

// One window with a guarded stand-in page on virtual time.
struct SentinelWindow {
    // Builds the whole arrangement in dependency order: language and network first, then the
    // sentinel that reads them, then the view that is given the sentinel. An empty `network` means
    // no connection at all, which is how the offline case is set up.
    explicit SentinelWindow(AppLocale language, bool withUploadLog = false,
                            app::ConnectionKinds network = {app::ConnectionKind::wifi}) {
        locale.setLocaleSync(language);
        connectivity->inject(std::move(network));
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::TranslationProvider::install(engine, locale);
        quick.resize(960, 640);

        app::WebViewSentinel::Options options;
        options.context = &vw.ctx;
        options.logger = &log.logger;
        options.connectivity = connectivity;
        options.readyGate = gate;
        // The callback stays empty unless asked for, since the upload button is expected to depend
        // on its presence. It captures `this`, so the window object must stay where it was built.
        if (withUploadLog) options.onUploadLog = [this] { ++uploads; };
        sentinel = std::make_unique<app::WebViewSentinel>(std::move(options));

        // The component is compiled from the text above; the URL serves as its base address and is
        // not fetched.
        page.setData(kStandInPage, QUrl(QStringLiteral("qrc:/sentinel_test/Page.qml")));
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(kViewUrl)));
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("sentinel"), QVariant::fromValue<QObject*>(sentinel.get())},
             {QStringLiteral("webView"), QVariant::fromValue<QQmlComponent*>(&page)}})));
        // A constructor cannot use the ASSERT macros, because they return from the function with
        // an expression. The failure is recorded by hand and the rest of the setup is skipped.
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        // This sets the visual parent and does not hand over ownership: `view` still deletes the
        // item.
        view->setParentItem(quick.contentItem());
        view->setSize(QSizeF(quick.width(), quick.height()));
        quick.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&quick));
        // The page may need turns of the event loop to appear, so it is awaited here; tests can
        // then use `pageItem()` at once.
        EXPECT_TRUE(testsupport::waitUntil([&] { return pageItem() != nullptr; })) << "the page of generation 0";
        // The tests fire these wrapped callbacks in the web view's place, which lets them drive
        // the sentinel's state step by step. The second argument is empty because no owner listens
        // to the events here.
        events = sentinel->state().wrap(web, {});
    }
    // The view holds a plain pointer to the sentinel, so it goes first. Resetting both here also
    // takes them down while `web` and `events` still exist; by member order those two would be
    // destroyed before them.
    ~SentinelWindow() {
        view.reset();
        sentinel.reset();
    }

    QQuickItem* item(const char* name) const { return findItem(view.get(), QString::fromLatin1(name)); }
    QQuickItem* pageItem() const { return item("standInPage"); }
    QString text(const char* name) const {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<none>");
    }
    // `isVisible()` is the effective visibility, false as soon as a parent is hidden. A missing
    // item counts as not shown, so an EXPECT_FALSE on this passes both for a hidden item and for
    // one that was not created.
    bool shown(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    // The middle of the item in scene coordinates, which the simulated mouse takes as window
    // positions. An item of 200 by 46 at scene position (380, 400) gives (480, 423).
    QPointF centre(const char* name) const {
        QQuickItem* i = item(name);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)) : QPointF();
    }
    // Lets the window take up the sentinel's changes and draw them.
    void settle() {
        // The order matters: pending events have to change the scene first, or the awaited frame
        // could still show the old state.
        EXPECT_TRUE(testsupport::drainEvents());
        EXPECT_TRUE(testsupport::frameShown(quick));
    }

    // Members are built from top to bottom and destroyed in reverse. `log` needs the clock of
    // `vw`, and `page` needs `engine`, so keep these in order. Time in `vw` moves when a test
    // advances it, which keeps timeouts out of the other tests however slowly they run.
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    std::shared_ptr<app::SystemConnectivity> connectivity = std::make_shared<app::SystemConnectivity>();
    std::shared_ptr<app::WebViewSentinelReadyGate> gate = std::make_shared<app::WebViewSentinelReadyGate>();
    app::LocaleSettings locale;
    QQmlEngine engine;
    QQmlComponent page{&engine};
    QQuickWindow quick;
    std::unique_ptr<app::WebViewSentinel> sentinel;
    std::unique_ptr<QQuickItem> view;
    StubWebView web;
    WebViewEvents events;
    int uploads = 0;
};

// One row of the failure table. The rows are filled by position, so the order of the fields
// counts. `kind` is compared with `failureKind()` and also names the screenshot; an empty `detail`
// means that the detail line must be hidden.
struct KindCase {
    const char* kind;
    std::function<void(SentinelWindow&)> fail;
    app::ConnectionKinds network;
    QString detail;
    QString zhTitle, zhDescription, enTitle, enDescription;
};

// "network" and "offline" raise the very same refused connection and differ in `network` alone:
// Wi-Fi gives the first, an empty set the second. "timeout" raises no event; it moves virtual time
// on by 30 s and so relies on a load that the test has already started.
std::vector<KindCase> kindCases() {
    const auto refused = [](SentinelWindow& w) {
        w.events.resourceError({true, WebViewResourceErrorType::connection, "net::ERR_CONNECTION_REFUSED", kPageUrl, -102});
    };
    return {
        {"network", refused, {app::ConnectionKind::wifi}, QStringLiteral("net::ERR_CONNECTION_REFUSED"),
         QStringLiteral("网页无法打开"), QStringLiteral("网络连接异常或服务暂时不可用，\n请检查网络连接后重试。"),
         QStringLiteral("Unable to open the page"),
         QStringLiteral("The network connection is abnormal or the service is temporarily unavailable.\n"
                        "Please check your network connection and try again.")},
        {"http", [](SentinelWindow& w) { w.events.httpError({502, kPageUrl}); }, {app::ConnectionKind::wifi},
         QStringLiteral("HTTP 502"), QStringLiteral("网页加载出错"), QStringLiteral("服务暂时不可用，请稍后重试。"),
         QStringLiteral("Failed to load the page"),
         QStringLiteral("The service is temporarily unavailable. Please try again later.")},
        {"offline", refused, {}, QStringLiteral("net::ERR_CONNECTION_REFUSED"), QStringLiteral("当前无网络"),
         QStringLiteral("设备未连接到网络，\n恢复联网后将自动重试。"), QStringLiteral("No network connection"),
         QStringLiteral("The device is not connected to the network.\n"
                        "It will retry automatically once the connection is restored.")},
        {"timeout", [](SentinelWindow& w) { w.vw.scheduler.advance(30s); }, {app::ConnectionKind::wifi}, QString(),
         QStringLiteral("页面响应超时"), QStringLiteral("页面长时间没有响应，可能是网络不稳定导致，\n请重试。"),
         QStringLiteral("The page timed out"),
         QStringLiteral("The page has not responded for a long time, possibly due to an unstable network.\n"
                        "Please try again.")},
        {"renderProcessGone", [](SentinelWindow& w) { w.events.rendererGone({true, "unknown"}); },
         {app::ConnectionKind::wifi}, QString(), QStringLiteral("渲染进程崩溃"),
         QStringLiteral("网页渲染进程崩溃，\n请重试。"), QStringLiteral("The page stopped working"),
         QStringLiteral("The web page's rendering process stopped unexpectedly.\nPlease try again.")},
    };
}

// Each pair of language and kind gets a window of its own, ten in all, so no failure or language
// carries over from the case before.
TEST(WebViewSentinelViewTest, EachFailureKindShowsItsTextsInBothLanguagesOverTheWholePage) {
    for (const AppLocale language : {AppLocale::zhHans, AppLocale::en}) {
        for (const KindCase& c : kindCases()) {
            const bool english = language == AppLocale::en;
            SCOPED_TRACE(std::string(c.kind) + (english ? " en" : " zh"));
            SentinelWindow w(language, false, c.network);
            // Every kind starts from a load in progress. The timeout case depends on it, as its
            // own step merely lets time pass.
            w.events.created();
            w.events.loadStart(kPageUrl);
            c.fail(w);
            w.settle();

            // Asserted, not expected: without the error cover, the checks below would read
            // properties of items that may not exist.
            ASSERT_TRUE(w.shown("sentinelError"));
            EXPECT_EQ(w.sentinel->failureKind(), QString::fromLatin1(c.kind));
            EXPECT_EQ(w.text("sentinelTitle"), english ? c.enTitle : c.zhTitle);
            EXPECT_EQ(w.text("sentinelDescription"), english ? c.enDescription : c.zhDescription);
            // Visibility must match the table both ways: the timeout and the lost renderer have no
            // detail and must not leave an empty line on show.
            EXPECT_EQ(w.shown("sentinelDetail"), !c.detail.isEmpty());
            if (!c.detail.isEmpty()) EXPECT_EQ(w.text("sentinelDetail"), c.detail);
            EXPECT_EQ(w.item("sentinelReload")->property("label").toString(),
                      english ? QStringLiteral("Reload") : QStringLiteral("重新加载"));
            EXPECT_TRUE(w.shown("sentinelReload"));
            EXPECT_FALSE(w.shown("sentinelUploadLog")) << "no upload action was given";
            EXPECT_FALSE(w.shown("sentinelLoading"));
            EXPECT_FALSE(w.shown("sentinelProgress"));
            EXPECT_EQ(w.item("sentinelIcon")->property("status").toInt(), 1) << "the icon is drawn (Image.Ready)";
            // The cover fills the view: the title sits inside it, the page is below.
            EXPECT_EQ(w.item("sentinelError")->size(), w.view->size());
            // For the other four kinds the failed page stays alive under the cover until it is
            // reloaded.
            if (std::string(c.kind) == "renderProcessGone")
                EXPECT_EQ(w.pageItem(), nullptr) << "the page is taken away with its renderer";
            else
                EXPECT_NE(w.pageItem(), nullptr);

            // `arg()` binds to the literal before the `+`, so a percent sign in the directory name
            // is left alone. The "http" case in English ends up in "http_en.png".
            const QString path = testsupport::screenshotDir() + QStringLiteral("/webview_sentinel/%1_%2.png")
                                     .arg(QString::fromLatin1(c.kind), english ? "en" : "zh");
            EXPECT_TRUE(testsupport::grabWindowPng(w.quick, path));
        }
    }
}

// Switches the language while a failure is already on screen. The title must be translated again
// without a new event, while the detail "HTTP 404" reads the same in both languages.
TEST(WebViewSentinelViewTest, TheLanguageOfAShownFailureFollowsTheWindow) {
    SentinelWindow w(AppLocale::zhHans);
    w.events.created();
    w.events.httpError({404, kPageUrl});
    w.settle();
    EXPECT_EQ(w.text("sentinelTitle"), QStringLiteral("网页加载出错"));
    w.locale.setLocaleSync(AppLocale::en);
    // The new text is awaited because the view may take it up in a later turn of the event loop.
    EXPECT_TRUE(testsupport::waitUntil([&] { return w.text("sentinelTitle") == QStringLiteral("Failed to load the page"); }));
    EXPECT_EQ(w.text("sentinelDetail"), QStringLiteral("HTTP 404"));
}

TEST(WebViewSentinelViewTest, UploadLogsAppearsOnlyWithItsActionAndCallsIt) {
    SentinelWindow w(AppLocale::en, true);
    w.events.created();
    w.events.resourceError({true, WebViewResourceErrorType::hostLookup, "net::ERR_NAME_NOT_RESOLVED", kPageUrl, -105});
    w.settle();
    ASSERT_TRUE(w.shown("sentinelUploadLog"));
    EXPECT_EQ(w.item("sentinelUploadLog")->property("label").toString(), QStringLiteral("Upload logs"));
    // Both rectangles are taken in scene coordinates, so the gap between them is right even if the
    // buttons have different parents. With Reload's bottom at 446, the upload button has to start
    // at 450.
    const QRectF reload = w.item("sentinelReload")->mapRectToScene(QRectF(QPointF(), w.item("sentinelReload")->size()));
    const QRectF upload =
        w.item("sentinelUploadLog")->mapRectToScene(QRectF(QPointF(), w.item("sentinelUploadLog")->size()));
    EXPECT_DOUBLE_EQ(upload.top() - reload.bottom(), 4.0) << "4 px below Reload";
    EXPECT_EQ(reload.height(), 46.0);
    EXPECT_GE(upload.height(), 40.0);

    // The simulated click is delivered before the call returns, so the counter can be read
    // straight away.
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, w.centre("sentinelUploadLog").toPoint());
    EXPECT_EQ(w.uploads, 1);
    EXPECT_EQ(w.sentinel->state().restartGeneration(), 0) << "uploading does not reload";
    EXPECT_TRUE(testsupport::grabWindowPng(
        w.quick, testsupport::screenshotDir() + QStringLiteral("/webview_sentinel/network_upload_en.png")));
}

// The button's flags are read from the button itself and its colour from a separate face item.
// Together they must give hovered lighter than normal and pressed darker than normal.
TEST(WebViewSentinelViewTest, ButtonsLightenUnderThePointerDarkenWhilePressedAndActOnlyOnACompletedClick) {
    SentinelWindow w(AppLocale::en, true);
    w.events.created();
    w.events.httpError({503, kPageUrl});
    w.settle();
    QQuickItem* reload = w.item("sentinelReload");
    QQuickItem* face = w.item("sentinelPrimaryFace");
    ASSERT_TRUE(reload && face);
    // Lightness runs from 0 to 255. It is compared with the normal value and not with fixed
    // colours, so a change of palette does not break the test.
    const auto lightness = [&] { return face->property("color").value<QColor>().lightness(); };
    // Taken before the pointer comes near, because each later comparison uses it as the reference.
    const int normal = lightness();
    const QPoint inside = w.centre("sentinelReload").toPoint();
    const QPoint outside(20, 20);

    QTest::mouseMove(&w.quick, inside);
    EXPECT_TRUE(testsupport::waitUntil([&] { return reload->property("hovered").toBool(); }));
    // The colour is polled and not read once, so a gradual change passes as well as an instant
    // one.
    EXPECT_TRUE(testsupport::waitUntil([&] { return lightness() > normal; })) << "lighter under the pointer";
    const int hovered = lightness();

    QTest::mousePress(&w.quick, Qt::LeftButton, {}, inside);
    // The flag is read at once, unlike the colour: the press has been delivered by the time the
    // call returns.
    EXPECT_TRUE(reload->property("pressed").toBool());
    EXPECT_TRUE(testsupport::waitUntil([&] { return lightness() < normal; })) << "darkest while pressed";

    // Leaving while pressed clears both flags, and the release outside is no click.
    QTest::mouseMove(&w.quick, outside);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !reload->property("hovered").toBool(); }));
    EXPECT_FALSE(reload->property("pressed").toBool());
    QTest::mouseRelease(&w.quick, Qt::LeftButton, {}, outside);
    // The colour must come back to exactly its first value, which shows that neither hover nor
    // press is left behind.
    EXPECT_TRUE(testsupport::waitUntil([&] { return lightness() == normal; }));
    EXPECT_EQ(w.sentinel->state().restartGeneration(), 0);
    EXPECT_GT(hovered, normal);

    // The upload button shows the pointer on its caption, through an underline and darker text, so
    // the checks move from a face to that caption.
    QQuickItem* upload = w.item("sentinelUploadLog");
    QQuickItem* caption = findItem(upload, QStringLiteral("sentinelTextCaption"));
    ASSERT_TRUE(caption);
    const QColor quiet = caption->property("color").value<QColor>();
    EXPECT_FALSE(caption->property("font").value<QFont>().underline());
    QTest::mouseMove(&w.quick, w.centre("sentinelUploadLog").toPoint());
    EXPECT_TRUE(testsupport::waitUntil([&] { return caption->property("font").value<QFont>().underline(); }))
        << "underlined under the pointer";
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return caption->property("color").value<QColor>().lightness() < quiet.lightness(); }))
        << "and darker";
    QTest::mouseMove(&w.quick, outside);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !caption->property("font").value<QFont>().underline(); }));
    // The pointer has rested on the upload button without pressing it, and that must not call the
    // action.
    EXPECT_EQ(w.uploads, 0);
}

// Takes one window through a whole load: started with no progress known, 40 percent, 100 percent,
// finished with the owner ready, and then a second load that must bring the cover back.
TEST(WebViewSentinelViewTest, TheLoadingCoverAndItsBarFollowTheLoad) {
    SentinelWindow w(AppLocale::en);
    w.events.created();
    w.events.loadStart(kPageUrl);
    w.settle();
    EXPECT_TRUE(w.shown("sentinelLoading"));
    EXPECT_TRUE(findText(w.view.get(), QStringLiteral("Loading page…")));
    EXPECT_FALSE(w.shown("sentinelProgress")) << "no progress known yet";

    w.events.progress(40);
    w.settle();
    ASSERT_TRUE(w.shown("sentinelProgress"));
    QQuickItem* bar = w.item("sentinelProgress");
    EXPECT_EQ(bar->height(), 2.0);
    // The bar starts at the scene's origin, so it runs along the top edge from the left corner.
    EXPECT_EQ(bar->mapToScene(QPointF(0, 0)), QPointF(0, 0));
    // The width is the share of progress: 40 percent of a view 960 px wide is 384 px.
    EXPECT_DOUBLE_EQ(bar->width(), 0.4 * w.view->width());
    EXPECT_TRUE(testsupport::grabWindowPng(
        w.quick, testsupport::screenshotDir() + QStringLiteral("/webview_sentinel/loading_en.png")));

    w.events.progress(100);
    w.settle();
    EXPECT_FALSE(w.shown("sentinelProgress")) << "a full bar is hidden";
    EXPECT_TRUE(findText(w.view.get(), QStringLiteral("Loading page…"))) << "the owner is not ready yet";

    // Progress of 100 alone left the cover up. It goes once the page has reported its end and the
    // owner has opened the gate.
    w.events.loadStop(kPageUrl);
    w.gate->set(true);
    w.settle();
    EXPECT_FALSE(w.shown("sentinelLoading"));
    EXPECT_FALSE(w.shown("sentinelError"));
    EXPECT_FALSE(w.shown("sentinelProgress"));
    // The middle of the 960 by 640 window, where the cover was. The page counting this click shows
    // that nothing invisible is left on top of it.
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(480, 320));
    EXPECT_EQ(w.pageItem()->property("clicks").toInt(), 1) << "a loaded page takes clicks";

    // The gate is still open from the first load, so this also shows that an owner who is already
    // ready does not keep the cover away from a new load.
    w.events.loadStart(kPageUrl);
    w.events.progress(10);
    w.settle();
    EXPECT_TRUE(w.shown("sentinelLoading"));
    EXPECT_TRUE(w.shown("sentinelProgress"));
}

TEST(WebViewSentinelViewTest, CoversKeepClicksFromThePageAndReloadMakesANewOne) {
    SentinelWindow w(AppLocale::zhHans);
    // Reload deletes this item, so it is held by a QPointer, which turns null then and does not
    // dangle.
    QPointer<QQuickItem> first = w.pageItem();
    w.events.created();
    w.events.loadStart(kPageUrl);
    w.settle();
    // One click lands on the loading cover and the next on the error cover, at the same point. The
    // page's counter is read once after both, so a click through either cover would show.
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(40, 40));
    w.events.httpError({500, kPageUrl});
    w.settle();
    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, QPoint(40, 40));
    // The page must have outlived the HTTP failure, or its counter could not be read.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->property("clicks").toInt(), 0) << "neither cover lets a click through";

    QTest::mouseClick(&w.quick, Qt::LeftButton, {}, w.centre("sentinelReload").toPoint());
    // The generation rises within the click itself; the exchange of the pages is awaited
    // separately, as it may take turns of the event loop.
    EXPECT_EQ(w.sentinel->state().restartGeneration(), 1);
    EXPECT_TRUE(testsupport::waitUntil([&] { return first.isNull() && w.pageItem() != nullptr; }))
        << "the old page goes and a new one comes";
    w.settle();
    EXPECT_FALSE(w.shown("sentinelError"));
    EXPECT_EQ(w.sentinel->webViewKey(), 1);
}

// ---- a real web view on the local back end ---------------------------------------

TEST(WebViewSentinelFixtureTest, A404DocumentShowsItsStatusAndReloadBuildsANewWebViewThatLoads) {
    testsupport::BackendProcess backend;
    ASSERT_EQ(backend.start(), "");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(backend.port());

    // A real web engine loads in real time, so this test uses the real scheduler in place of the
    // virtual one. `ctx` refers to the scheduler and the queue, and both must outlive it.
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    testsupport::CapturedLog log{scheduler->clock()};
    app::LocaleSettings locale;
    locale.setLocaleSync(AppLocale::en);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    app::TranslationProvider::install(engine, locale);
    QQuickWindow quick;
    quick.resize(960, 640);

    auto connectivity = std::make_shared<app::SystemConnectivity>();
    connectivity->inject({app::ConnectionKind::ethernet});
    auto gate = std::make_shared<app::WebViewSentinelReadyGate>();
    gate->set(true);  // the owner is ready whenever the page is
    // Holds one entry for each web view the builder receives. An entry turns null when its web
    // view is destroyed, which the test uses to see the first one go.
    std::vector<QPointer<QQuickItem>> built;
    std::vector<std::string> ownerStops;
    std::vector<app::WebViewSentinelLoadFailureKind> failures;

    app::WebViewSentinel::Options options;
    options.context = &ctx;
    options.logger = &log.logger;
    options.connectivity = connectivity;
    options.readyGate = gate;
    options.onFailure = [&](const app::WebViewSentinelLoadFailurePtr& f) { failures.push_back(f->kind); };
    // Runs once for each generation and prepares the fresh web view. Services and the event
    // handler are set before the address, because setting the address starts the load.
    options.builder = [&](app::WebEngineViewHost& host, QQuickItem& webView, int generation) {
        app::WebEngineViewHost::Services services;
        services.context = &ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {base.toStdString()};
        services.openExternal = [](const QUrl&) {};
        host.setServices(services);
        // The lambda refers to a local of the test, so the list must outlive the web view; it is
        // declared before `view` for that reason.
        host.events().loadStop = [&](const std::string& url) { ownerStops.push_back(url); };
        built.emplace_back(&webView);
        // The first page is a 404 document; the next one loads, though one
        // of its images is missing.
        webView.setProperty("url", QUrl(base + (generation == 0 ? QStringLiteral("/__fixture/status/404")
                                                                 : QStringLiteral("/__fixture/sub404.html"))));
    };
    auto sentinel = std::make_unique<app::WebViewSentinel>(std::move(options));

    // No `webView` is passed this time, so the view makes its own web view and hands it to the
    // builder above.
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kViewUrl)));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("sentinel"), QVariant::fromValue<QObject*>(sentinel.get())}})));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(quick.contentItem());
    view->setSize(QSizeF(quick.width(), quick.height()));
    quick.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));

    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 30000)) << "the 404 document fails";
    EXPECT_EQ(sentinel->failureKind(), QStringLiteral("http"));
    EXPECT_THAT(failures, testing::ElementsAre(app::WebViewSentinelLoadFailureKind::http));
    // The sentinel's state changes before the view has necessarily drawn it, so the text gets a
    // wait of its own.
    ASSERT_TRUE(testsupport::waitUntil([&] { return findText(view.get(), QStringLiteral("HTTP 404")) != nullptr; }));
    EXPECT_TRUE(findText(view.get(), QStringLiteral("Failed to load the page")));
    EXPECT_TRUE(testsupport::grabWindowPng(
        quick, testsupport::screenshotDir() + QStringLiteral("/webview_sentinel/fixture_404_en.png")));

    // Emptied before the reload, so that the wait for a finished load below is met by the second
    // page and not by a stop left from the first.
    ownerStops.clear();
    QQuickItem* reload = findItem(view.get(), QStringLiteral("sentinelReload"));
    ASSERT_TRUE(reload);
    QTest::mouseClick(&quick, Qt::LeftButton, {},
                      reload->mapToScene(QPointF(reload->width() / 2, reload->height() / 2)).toPoint());
    EXPECT_EQ(sentinel->state().restartGeneration(), 1);
    // Both halves are needed: the count shows that a second web view was built, the null pointer
    // that the first was destroyed and not just hidden.
    ASSERT_TRUE(testsupport::waitUntil([&] { return built.size() == 2 && built[0].isNull(); }, 15000))
        << "the failed web view is destroyed and a new one built";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !ownerStops.empty(); }, 30000)) << "the new web view loads";
    EXPECT_FALSE(sentinel->failed()) << "a missing image is no failure";
    EXPECT_FALSE(sentinel->loading());
    // The list spans both generations. It still holds the one entry of the 404 document, so the
    // second load added no failure.
    EXPECT_THAT(failures, testing::ElementsAre(app::WebViewSentinelLoadFailureKind::http));
    // The view goes before the sentinel it points to, the same order as in `~SentinelWindow`.
    view.reset();
    sentinel.reset();
}

// ---- the web view's place --------------------------------------------------------

// A real web view whose page answers a slow script, in a slot on a screen
// that a Loader can take away.
const char* const kSlotScreen = R"(
import QtQuick
import QtWebEngine
import Velmora.App
Item {
    id: screen
    property alias active: loader.active
    property int key: 0
    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: WebViewSlot {
            objectName: "slot"
            key: screen.key
            component: Component {
                WebEngineView {
                    property var result: null
                    url: "data:text/html,<p>slow</p>"
                    function slow() {
                        runJavaScript("const end = Date.now() + 300; while (Date.now() < end) {} 42",
                                      function (value) { result = value })
                    }
                }
            }
        }
    }
}
)";

// Turns of the event loop, but none for deferred deletions: what the test
// takes away from its own turn waits for its deletion meanwhile.
bool spinKeepingDeletions(const std::function<bool()>& pred, int maxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < maxMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop, so a result that arrives in the very last turn still counts;
    // running out of time gives false.
    return pred();
}

// Covers two ways of losing a web view while its script is still running: a new key on the slot,
// and the Loader taking the whole screen away. In both, the item must live long enough to receive
// its result.
TEST(WebViewSlotTest, AScriptResultReachingAWebViewThatWaitsForItsDeletionIsTaken) {
    const std::vector<std::pair<const char*, std::function<void(QQuickItem&)>>> cases = {
        {"replaced by the next key", [](QQuickItem& screen) { screen.setProperty("key", 1); }},
        {"its screen goes", [](QQuickItem& screen) { screen.setProperty("active", false); }},
    };
    for (const auto& [name, takeAway] : cases) {
        SCOPED_TRACE(name);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickWindow quick;
        quick.resize(400, 300);
        QQmlComponent component(&engine);
        component.setData(kSlotScreen, QUrl(QStringLiteral("qrc:/slot_test/Screen.qml")));
        std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(screen) << component.errorString().toStdString();
        screen->setParentItem(quick.contentItem());
        screen->setSize(QSizeF(400, 300));
        quick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&quick));

        QQuickItem* slot = findItem(screen.get(), QStringLiteral("slot"));
        ASSERT_TRUE(slot);
        QPointer<QQuickItem> view = slot->property("webView").value<QQuickItem*>();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->size(), QSizeF(400, 300)) << "the web view fills its place";
        // Both conditions are needed: before the load begins, `loading` can be false too, but the
        // progress is not yet 100.
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !view->property("loading").toBool() && view->property("loadProgress").toInt() == 100; },
            20000));

        // The call returns at once while the script keeps the page busy for about 300 ms, so the
        // next line takes the web view away well before the answer 42 can arrive.
        QMetaObject::invokeMethod(view, "slow");
        takeAway(*screen);
        // Being taken away has to hide the web view immediately, although the object still exists.
        EXPECT_FALSE(view->isVisible());
        // The `view &&` guards against a deletion that comes too early: the condition then stays
        // false and the test fails on time without touching a deleted item.
        ASSERT_TRUE(spinKeepingDeletions([&] { return view && view->property("result").toInt() == 42; }, 10000))
            << "the result reached the web view that waits for its deletion";
        // Delivers the deletions that the loop above held back, so the item's end is checked at a
        // known moment.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(view.isNull()) << "then it goes";
    }
}

// A component that makes no item is refused with a warning, each time the key
// changes, and stays usable: its creation was ended, not left half-way.
TEST(WebViewSlotTest, AComponentThatMakesNoItemIsRefusedAndStaysUsable) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The inner component is valid QML, but a QtObject is not an Item and has no place on a
    // screen. The slot itself must still be created, with a null `webView`.
    component.setData(R"(
import QtQuick
import Velmora.App
WebViewSlot {
    key: 0
    component: Component { QtObject { objectName: "notAnItem" } }
}
)",
                      QUrl(QStringLiteral("qrc:/slot_test/NoItem.qml")));
    std::unique_ptr<QQuickItem> slot(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(slot) << component.errorString().toStdString();
    EXPECT_EQ(slot->property("webView").value<QQuickItem*>(), nullptr);
    // A new key makes the slot try the same component a second time, and the outcome must be the
    // same.
    slot->setProperty("key", 1);
    EXPECT_EQ(slot->property("webView").value<QQuickItem*>(), nullptr);
    auto* made = slot->property("component").value<QQmlComponent*>();
    ASSERT_NE(made, nullptr);
    // A QQmlComponent refuses a new object while an earlier creation is unfinished, so success
    // here shows that the slot completed the ones it rejected. The caller owns what `create()`
    // returns, hence the unique_ptr.
    std::unique_ptr<QObject> again(made->create());
    EXPECT_TRUE(again) << made->errorString().toStdString();
}

}  // namespace

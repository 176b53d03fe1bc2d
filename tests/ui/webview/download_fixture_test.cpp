// A download the fixture web app starts in a real web view reaches the
// window's download handler with the page's user agent and is saved where the
// (fake) save dialog says, on the local back end run in-process on loopback.
// And the window's own save dialog, answered as a user would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/packages/webview/save_file_dialog.h"
#include "feature/packages/webview/web_view_download_request_handler.h"
#include "testsupport/outcome.h"
#include "testsupport/captured_log.h"
#include "testsupport/fixture_client.h"
#include "testsupport/test_main.h"

namespace {

using Json = nlohmann::ordered_json;

// Stands in for the save dialog in the download test: it answers at once with the proposed name
// inside folder, ignores the suggested directory and keeps each name it was asked about. The
// handler under test therefore runs from the page's request to the saved file with nobody at the
// screen, and the test can compare the names afterwards.
class PickingDialog : public app::SaveFileDialog {
public:
    QString folder;
    std::vector<QString> proposed;
    QCoro::Task<std::optional<QString>> pickSavePath(QString proposedName, std::optional<QString>) override {
        proposed.push_back(proposedName);
        co_return QDir(folder).filePath(proposedName);
    }
};

// Joins an in-process back end, a real web view and the download handler. SetUp builds them in
// order of need, and a test then only sets the fixture's script and the view's url. The view
// reports each request to the requests list, while the handler does the fetching and saving, so a
// test can check both what was asked and what was stored.
class DownloadFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.server().setRequestLog({});
        // Port 0 lets the system choose a free one. This has to come before origin() is used
        // below, because the origin contains the port.
        ASSERT_TRUE(backend.listen(0));
        ASSERT_TRUE(saved.isValid() && temporary.isValid());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 500);
        window.show();
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/packages/webview/AppWebView.qml")));
        item = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(800, 500));
        host = app::WebEngineViewHost::of(item);
        ASSERT_TRUE(host);

        dialog->folder = saved.path();
        app::WebViewDownloadRequestHandler::Services handlerServices;
        handlerServices.context = &ctx;
        handlerServices.logger = &log.logger;
        handlerServices.dialog = dialog;
        handlerServices.temporaryDirectory = temporary.path();
        handler = std::make_shared<app::WebViewDownloadRequestHandler>(std::move(handlerServices));

        app::WebEngineViewHost::Services services;
        services.context = &ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {origin()};
        services.openExternal = [](const QUrl&) {};
        services.downloads = handler;
        host->setServices(services);
        // Only records what the view reports; the handler gets its downloads through the services
        // above.
        host->events().downloadRequest = [this](const app::WebViewDownloadRequest& r) { requests.push_back(r); };
    }
    // The view goes while the window, engine and context it uses are still alive. If the window
    // has already deleted it, the QPointer is null and the delete does nothing.
    void TearDown() override { delete item.data(); }

    std::string origin() const { return fixture.origin(); }
    QString url(const QString& path) const { return fixture.url(path); }
    void setScript(const Json& script) { fixture.setScript(script); }

    backend::Backend backend;
    // The port is asked for through a function because the back end is not yet listening when this
    // member is built.
    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    // Holds references to the scheduler and the queue, so both are declared before it and outlive
    // it.
    async::Context ctx{*scheduler, microtasks};
    testsupport::CapturedLog log{scheduler->clock()};
    QTemporaryDir saved;
    QTemporaryDir temporary;
    std::shared_ptr<PickingDialog> dialog = std::make_shared<PickingDialog>();
    std::shared_ptr<app::WebViewDownloadRequestHandler> handler;
    QQmlEngine engine;
    QQuickWindow window;
    QPointer<QQuickItem> item;
    app::WebEngineViewHost* host = nullptr;
    std::vector<app::WebViewDownloadRequest> requests;
};

TEST_F(DownloadFixtureTest, PageDownloadIsFetchedWithThePagesUserAgentAndSaved) {
    // The script has to be in place before the page loads, as the page starts its download from
    // it.
    setScript({{"downloads", {"/files/report.pdf"}}});
    item->setProperty("url", QUrl(url(QStringLiteral("/"))));
    const QString target = QDir(saved.path()).filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFile::exists(target); }, 30000))
        << testing::PrintToString(log.messages());

    const std::string userAgent = host->profile()->httpUserAgent().toStdString();
    ASSERT_FALSE(userAgent.empty());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].url, url(QStringLiteral("/files/report.pdf")).toStdString());
    EXPECT_EQ(requests[0].userAgent, userAgent);
    EXPECT_EQ(requests[0].pageUrl, url(QStringLiteral("/")).toStdString());
    EXPECT_TRUE(requests[0].pageAllowed);
    EXPECT_EQ(dialog->proposed, std::vector<QString>{QStringLiteral("report.pdf")});

    // The handler's own fetch is the last one of the file, under the page's user agent.
    const auto served = backend.server().requests();
    std::optional<testsupport::Request> last;
    for (const auto& r : served)
        if (r.path == QStringLiteral("/files/report.pdf")) last = r;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->headers.value("User-Agent").toStdString(), userAgent);

    // The file can exist before the handler has finished with it. Waiting for the log line first
    // keeps the checks on the temporary directory and on the content from running too early.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.has("Saved a web-view download to " + target.toStdString()); }));
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF-"));
}

// The dialog the window shows: opened without blocking, answered by its
// signals; the picked file's path, or none on a cancel.
class QuickSaveFileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        window.resize(800, 600);
        window.show();
    }
    // The one dialog open over the window.
    QObject* openDialog() {
        // The dialog is recognised by its properties: it has a fileMode and is visible. The search
        // is repeated on each poll because the dialog may appear after the request, and the
        // visible check leaves out an earlier one that has been closed. Null if none shows up in
        // time.
        QObject* found = nullptr;
        testsupport::waitUntil([&] {
            for (QObject* child : window.findChildren<QObject*>()) {
                if (child->property("fileMode").isValid() && child->property("visible").toBool()) found = child;
            }
            return found != nullptr;
        });
        return found;
    }
    // The scope makes ctx the current context while the task starts. The call returns straight
    // away, and the shared outcome is filled in when the task ends, so a test can act on the
    // dialog in between.
    std::shared_ptr<testsupport::Outcome<std::optional<QString>>> ask(app::SaveFileDialog& dialog, QString name) {
        async::Context::Scope scope(ctx);
        return testsupport::watch(dialog.pickSavePath(std::move(name), folder.path()));
    }

    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    QTemporaryDir folder;
    QQmlEngine engine;
    QQuickWindow window;
};

TEST_F(QuickSaveFileDialogTest, AnswersWithThePickedPathOrNoneWithoutBlocking) {
    app::QuickSaveFileDialog dialog(engine, &window);

    auto accepted = ask(dialog, QStringLiteral("report.pdf"));
    EXPECT_FALSE(accepted->done) << "the dialog does not block its caller";
    QObject* shown = openDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->property("selectedFile").toUrl(),
              QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("report.pdf"))));
    // Called by name, since the test knows the dialog only as a QObject; it stands for the user
    // pressing the accept button.
    QMetaObject::invokeMethod(shown, "accept");
    ASSERT_TRUE(testsupport::settle(accepted));
    ASSERT_FALSE(accepted->error) << accepted->errorMessage();
    // Two optionals are nested here: the outer one is set once the task has returned, the inner
    // one holds the path or is empty after a cancel. Hence the double dereference below.
    ASSERT_TRUE(accepted->value->has_value());
    EXPECT_EQ(QFileInfo(**accepted->value).fileName(), QStringLiteral("report.pdf"));

    // The same dialog object serves a second request once the first is settled.
    auto rejected = ask(dialog, QStringLiteral("other.zip"));
    shown = openDialog();
    ASSERT_TRUE(shown);
    QMetaObject::invokeMethod(shown, "reject");
    ASSERT_TRUE(testsupport::settle(rejected));
    ASSERT_FALSE(rejected->error) << rejected->errorMessage();
    EXPECT_FALSE(rejected->value->has_value());
}

TEST_F(QuickSaveFileDialogTest, WindowGoingAwayCancelsAndNoWindowFailsClearly) {
    // Owned by a pointer so that the test can destroy the window while the dialog is still waiting
    // for an answer; the dialog object itself lives on.
    auto closing = std::make_unique<QQuickWindow>();
    app::QuickSaveFileDialog dialog(engine, closing.get());
    auto pending = ask(dialog, QStringLiteral("report.pdf"));
    closing.reset();
    ASSERT_TRUE(testsupport::settle(pending));
    ASSERT_FALSE(pending->error) << pending->errorMessage();
    EXPECT_FALSE(pending->value->has_value());

    // Asking again once the window is gone gives an error rather than an empty answer, so a caller
    // can tell it from a cancel.
    auto failing = ask(dialog, QStringLiteral("report.pdf"));
    ASSERT_TRUE(testsupport::settle(failing));
    EXPECT_EQ(failing->errorMessage(), "The save dialog has no window to open over.");
}

}  // namespace

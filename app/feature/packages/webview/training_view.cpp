/*
 * Joins three parts that know nothing of each other: the sentinel that creates and guards web
 * views, the host of each web view, and the training logic. The constructor wires the logic's
 * ready state to the sentinel's gate, then the sentinel calls build for a new web view, which sets
 * up the host, points its events at the logic and starts the load. The event handlers hold the
 * logic weakly, so a web view that outlives this object reports to nobody. dispose ends the logic
 * and closes the gate, and build does nothing after it.
 */
#include "feature/packages/webview/training_view.h"

#include <QQuickItem>
#include <QUrl>

#include "core/logger/logger.h"
#include "feature/packages/webview/web_engine_view_host.h"

namespace app {

TrainingView::TrainingView(Services services, TrainingParams params, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    Training::Services logic;
    logic.context = services_.context;
    logic.logger = services_.logger;
    logic.minimizeManager = services_.minimizeManager;
    logic.urlLauncher = services_.urlLauncher;
    training_ = std::make_shared<Training>(std::move(logic), std::move(params));
    std::weak_ptr<WebViewSentinelReadyGate> gate = gate_;
    training_->setReadyListener([gate](bool ready) {
        if (auto g = gate.lock()) g->set(ready);
    });

    WebViewSentinel::Options options;
    options.context = services_.context;
    options.logger = services_.logger;
    options.connectivity = services_.connectivity;
    options.readyGate = gate_;
    options.builder = [this](WebEngineViewHost& host, QQuickItem& webView, int) { build(host, webView); };
    options.onFailure = [this](const WebViewSentinelLoadFailurePtr& failure) {
        if (!disposed_ && failure) training_->loadFailure(webViewSentinelLoadFailureKindText(failure->kind));
    };
    // Whether the failure screen gets an upload action is settled here, from the first parameters.
    // The handler reads the callback again when it runs, because update may have replaced or
    // cleared it since.
    if (training_->params().onOpenUploadLog)
        options.onUploadLog = [this] {
            if (!disposed_ && training_->params().onOpenUploadLog) training_->params().onOpenUploadLog();
        };
    sentinel_ = new WebViewSentinel(std::move(options), this);
}

TrainingView::~TrainingView() {
    dispose();
    // Deleted by hand while the members still exist. Left to the QObject parent, the sentinel
    // would go after them, and its callbacks use this object's members.
    delete sentinel_;
}

void TrainingView::update(TrainingParams params) {
    if (!disposed_) training_->update(std::move(params));
}

void TrainingView::dispose() {
    if (disposed_) return;
    disposed_ = true;
    training_->dispose();
    gate_->set(false);
}

void TrainingView::build(WebEngineViewHost& host, QQuickItem& webView) {
    if (disposed_) return;
    WebEngineViewHost::Services hostServices;
    hostServices.context = services_.context;
    hostServices.logger = services_.logger;
    hostServices.allowedOrigins = services_.allowedOrigins;
    hostServices.openExternal = services_.openExternal;
    hostServices.downloads = services_.downloads;
    for (const auto& script : Training::userScripts(training_->params().injectDummyAudioContext))
        hostServices.userScripts.emplace_back(script.name, script.source);
    // Must come before the load below: this puts the host script and the user scripts into the
    // view, and they run as a document is created.
    host.setServices(std::move(hostServices));

    // The host reports to the training logic while it lives (the web view,
    // made by QML, may outlive this view).
    std::weak_ptr<Training> training = training_;
    WebViewController* controller = &host;
    WebViewEvents& events = host.events();
    // Set in time although the web view already exists, since the host delivers this event through
    // the event loop and not during attach.
    events.created = [training, controller] {
        if (auto t = training.lock()) t->webViewCreated(*controller);
    };
    events.loadStop = [training, controller](const std::string& url) {
        if (auto t = training.lock()) t->loadStop(*controller, url);
    };
    events.resourceError = [training, controller](const WebViewResourceError& error) {
        if (auto t = training.lock()) t->webError(*controller, error);
    };
    events.consoleMessage = [training](const WebViewConsoleMessage& message) {
        if (auto t = training.lock()) t->consoleMessage(message);
    };
    // The item goes first and its host (a child) right after this signal:
    // the training logic lets go of the web view while the host still answers.
    connect(&webView, &QObject::destroyed, this, [training, controller] {
        if (auto t = training.lock()) t->webViewGone(*controller);
    });
    handleWebViewPermissions(events, *services_.context, *services_.logger,
                             services_.permissions ? *services_.permissions
                                                   : WebViewPermissionRequestHandler(nullptr));
    // Last, so that the scripts, the allowed origins and the event handlers are in place before
    // the first page starts.
    host.load(QUrl(QString::fromStdString(training_->params().url)));
}

}  // namespace app

#pragma once
// A guarded embedded web view. The sentinel decides what is shown in the web
// view's place while the page cannot be used: a preparation screen before the
// first web view exists, a loading cover until the page has loaded and its
// owner has declared it ready (the ready gate), and a failure screen with
// "Reload" when the main document fails, answers an HTTP error, stalls, is
// requested offline or loses its renderer.
//
// A failed web view is never reused: every recovery ("Reload", or the
// network coming back after a network or offline failure) restarts the
// sentinel, which disposes the loader, makes a new one and has a new web view
// built in a new generation.
//
// WebViewSentinelState is the logic (tested without QML); WebViewSentinel is
// its controller for WebViewSentinelView.qml, which creates the owner's web
// view for each generation (AppWebView.qml unless the owner gives another
// component) and hands it back through adoptWebView(): the owner's builder
// then configures the web view's host (services, events, address), and the
// sentinel routes the host's events through its loader first.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

#include "async/async.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/web_view_events.h"
#include "feature/packages/webview/web_view_sentinel_loader.h"

namespace app {

class Logger;
class WebEngineViewHost;

class WebViewSentinelState {
public:
    struct Deps {
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        // The window's connectivity service; each loader gets its own
        // PlatformWebViewSentinelConnectivity over it.
        std::shared_ptr<Connectivity> connectivity;
        std::shared_ptr<WebViewSentinelReadyGate> readyGate;
        // Each new failure but `offline` ones, once.
        std::function<void(const WebViewSentinelLoadFailurePtr&)> onFailure;
        // The state changed: what is shown must be built again.
        std::function<void()> onChanged;
    };

    explicit WebViewSentinelState(Deps deps);
    ~WebViewSentinelState();
    WebViewSentinelState(const WebViewSentinelState&) = delete;
    WebViewSentinelState& operator=(const WebViewSentinelState&) = delete;

    // Attaches the first loader and runs the precheck (once per sentinel).
    void start();
    // A new generation: the current loader is disposed and a new one attached.
    void restart();
    // Stops listening and disposes the loader; nothing happens afterwards.
    void dispose();

    // The events of one web view with the current loader's wrappers around
    // inner: the loader sees every event first (creation and load stop reach
    // inner only when the loader took them; resource errors of the owned web
    // view reach inner before the loader). Other events pass unchanged.
    WebViewEvents wrap(WebViewController& controller, WebViewEvents inner);
    // A web view is going away: no loader keeps it.
    void forgetWebView(const WebViewController* controller);

    const WebViewSentinelLoader& loader() const { return *loader_; }
    int restartGeneration() const { return restartGeneration_; }
    const WebViewSentinelLoadFailurePtr& lastReportedFailure() const { return lastReportedFailure_; }
    std::optional<WebViewSentinelCheckStatus> checkStatus() const { return checkStatus_; }
    bool isDisposed() const { return disposed_; }

private:
    static QCoro::Task<void> runPrecheck(std::shared_ptr<WebViewSentinelPrechecker> prechecker,
                                         std::weak_ptr<void> alive, WebViewSentinelState* state);
    void attachLoader();
    void onLoaderChanged();
    void changed();

    Deps deps_;
    std::shared_ptr<WebViewSentinelLoader> loader_;
    // The loader a restart replaced: kept until the next restart, since the
    // restart may come from inside one of its own handlers.
    std::shared_ptr<WebViewSentinelLoader> retired_;
    async::Subscription loaderSubscription_;
    int restartGeneration_ = 0;
    WebViewSentinelLoadFailurePtr lastReportedFailure_;
    std::optional<WebViewSentinelCheckStatus> checkStatus_;
    bool started_ = false;
    bool disposed_ = false;
    async::LifeToken alive_;
};

class WebViewSentinel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A web-view sentinel is made by the view that owns the web view.")
    // The precheck has answered: the web view may exist.
    Q_PROPERTY(bool prepared READ prepared NOTIFY preparedChanged)
    // The key of the web view to show: its generation, or -1 for none (before
    // the precheck, and after the renderer is gone). Follows the state on the
    // next turn of the event loop.
    Q_PROPERTY(int webViewKey READ webViewKey NOTIFY webViewKeyChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    // The failure's kind by name ("http"); empty without a failure.
    Q_PROPERTY(QString failureKind READ failureKind NOTIFY stateChanged)
    // "HTTP 502" for http, else the failure's message; empty for none.
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY stateChanged)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(bool canUploadLog READ canUploadLog CONSTANT)

public:
    // Configures a new web view of a generation: its host's services and
    // events (the owner's own callbacks) and its address.
    using Builder = std::function<void(WebEngineViewHost& host, QQuickItem& webView, int generation)>;

    struct Options {
        const async::Context* context = nullptr;
        Logger* logger = nullptr;
        std::shared_ptr<Connectivity> connectivity;
        std::shared_ptr<WebViewSentinelReadyGate> readyGate;
        Builder builder;
        std::function<void(const WebViewSentinelLoadFailurePtr&)> onFailure;
        // The failure screen's "Upload logs"; none hides it.
        std::function<void()> onUploadLog;
    };

    explicit WebViewSentinel(Options options, QObject* parent = nullptr);
    ~WebViewSentinel() override;

    WebViewSentinelState& state() { return *state_; }

    bool prepared() const { return state_->checkStatus().has_value(); }
    int webViewKey() const { return key_; }
    bool loading() const;
    bool failed() const;
    QString failureKind() const;
    QString failureDetail() const;
    bool progressVisible() const;
    double progress() const;
    bool canUploadLog() const { return static_cast<bool>(options_.onUploadLog); }

    // The web view of the current generation, created by the view.
    Q_INVOKABLE void adoptWebView(QQuickItem* webView);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void uploadLog();

Q_SIGNALS:
    void preparedChanged();
    void webViewKeyChanged();
    void stateChanged();

private:
    void sync();
    int keyNow() const;

    Options options_;
    std::unique_ptr<WebViewSentinelState> state_;
    bool lastPrepared_ = false;
    int key_ = -1;
    bool keyUpdatePending_ = false;
};

}  // namespace app

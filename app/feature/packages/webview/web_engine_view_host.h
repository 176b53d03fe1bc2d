#pragma once
// The engine side of one web-view item (AppWebView.qml): drives the
// WebEngineView it belongs to as an app::WebViewController, answers the
// page's handler calls coming over the view's web channel, and guards every
// crossing between page and app by the page's origin.
#include <QObject>
#include <QPointer>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QString>
#include <QUrl>
#include <QJSValue>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "async/async.h"
#include "feature/packages/webview/web_view_controller.h"
#include "feature/packages/webview/web_origin.h"
#include "feature/packages/webview/web_view_events.h"

class QQmlEngine;

namespace app {

class Logger;
class WebViewDownloadRequestHandler;

// The origins whose pages may talk to the app, as built (webOrigin's form).
std::vector<std::string> builtWebAppOrigins();

// A page or call refused: the view is gone, or its page's origin may not be
// talked to.
class WebViewUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The object the page reaches over the web channel ("velmoraHost").
class WebViewChannelBridge : public QObject {
    Q_OBJECT
public:
    explicit WebViewChannelBridge(QObject* parent = nullptr) : QObject(parent) {}
    std::function<void(const QString& name, const QString& argumentsJson, int callId)> onCall;
    std::function<void(int id, bool hasValue, const QString& valueJson)> onSettle;
    std::function<void()> onPageReady;

    Q_INVOKABLE void callHandler(const QString& name, const QString& argumentsJson, int callId) {
        if (onCall) onCall(name, argumentsJson, callId);
    }
    Q_INVOKABLE void settle(int id, bool hasValue, const QString& valueJson) {
        if (onSettle) onSettle(id, hasValue, valueJson);
    }
    // The page's document is parsed (its own scripts have run) and its host
    // is connected.
    Q_INVOKABLE void pageReady() {
        if (onPageReady) onPageReady();
    }

Q_SIGNALS:
    // The app's reply to a handler call, as JSON text.
    void handlerReplied(int callId, const QString& replyJson);
};

class WebEngineViewHost : public QObject, public WebViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWebEngineProfile* profile READ profile CONSTANT)
    Q_PROPERTY(QQmlWebChannel* channel READ channel CONSTANT)

public:
    explicit WebEngineViewHost(QObject* parent = nullptr);
    ~WebEngineViewHost() override;

    // What the host needs from its window. Set before the first page loads.
    struct Services {
        const async::Context* context = nullptr;  // the window's; its scheduler times calls
        Logger* logger = nullptr;                  // none: Qt's warning output
        // In any form parseWebOrigin reads; the host keeps them in webOrigin's
        // form and ignores (with a warning) what is not an origin.
        std::vector<std::string> allowedOrigins = builtWebAppOrigins();
        // Opens an address in the system browser.
        std::function<void(const QUrl&)> openExternal;
        // Takes the view's downloads (run in the window's context); none:
        // they are refused unless the download event is set.
        std::weak_ptr<WebViewDownloadRequestHandler> downloads;
        // Scripts every page of the main frame runs at document start, after
        // the host's own, in this order: {name, source}.
        std::vector<std::pair<std::string, std::string>> userScripts;
    };
    void setServices(Services services);
    WebViewEvents& events() { return events_; }

    // The process's one persistent web profile.
    static QQuickWebEngineProfile* sharedProfile();
    QQuickWebEngineProfile* profile() const { return sharedProfile(); }
    QQmlWebChannel* channel() const { return channel_; }

    // The web-view item this host belongs to, from its item.
    static WebEngineViewHost* of(QObject* item);

    // Loads an address into the view. Until that page can answer (its
    // document is parsed, or the load ended), the scripts and messages the
    // app sends are held back and go to that page, not to the one before.
    void load(const QUrl& url);
    // Longest wait for a posted message to reach the page's listeners.
    static constexpr std::chrono::milliseconds kMessageDeliveryLimit{1000};

    // WebViewController
    QCoro::Task<std::optional<Json>> evaluateJavascript(std::string source,
                                                        std::chrono::milliseconds timeout) override;
    QCoro::Task<std::optional<Json>> callAsyncJavaScript(std::string functionBody,
                                                         std::chrono::milliseconds timeout) override;
    QCoro::Task<void> postWebMessage(std::string data) override;
    void addJavaScriptHandler(const std::string& name, ScriptHandler handler) override;
    void removeJavaScriptHandler(const std::string& name) override;
    void stopLoading() override;
    bool canGoBack() const override;
    void goBack() override;
    std::string url() const override;
    bool isSameWebView(const WebViewController& other) const override;

    bool originAllowed(const QUrl& url) const;

    // Called by the item (AppWebView.qml): once, when it is complete.
    Q_INVOKABLE void attach(QQuickItem* view);

    // Deletes now every web view of the engine that is still there, also
    // those only waiting for their deferred deletion: a web view that
    // outlives its engine would still hear its page and crash. The window
    // calls it while its engine is still complete.
    static void destroyWebViewsOf(QQmlEngine& engine);
    Q_INVOKABLE void loadingChanged(int status, const QUrl& url, int errorDomain, int errorCode,
                                    const QString& errorString);
    Q_INVOKABLE void progressChanged(int percent);
    Q_INVOKABLE bool navigationAllowed(const QUrl& url, bool isMainFrame, int navigationType);
    Q_INVOKABLE void rendererTerminated(int terminationStatus, int exitCode);
    Q_INVOKABLE void consoleMessage(int level, const QString& message, int line, const QString& source);
    // A feature permission the page asks for; the answer comes later as
    // permissionDecided (exactly once, unless the view goes first).
    Q_INVOKABLE void permissionRequested(const QUrl& securityOrigin, int feature);
    // A request the view has refused by itself (reported only).
    Q_INVOKABLE void requestRefused(const QUrl& securityOrigin);
    Q_INVOKABLE void downloadRequested(const QUrl& url, const QString& suggestedFileName, const QString& mimeType);
    // The completion value of a script the host ran in the page (runScript).
    Q_INVOKABLE void scriptEnded(int id, const QJSValue& result);

Q_SIGNALS:
    // The answer to permissionRequested; the item passes it to its view.
    void permissionDecided(const QUrl& securityOrigin, int feature, bool granted);

private:
    // How a script's value comes back.
    enum class ValueFrom {
        completion,  // the script's completion value is its value
        settle,      // the script settles later (its completion value is its
                     // call id once it runs; anything else: it did not run)
    };
    // When a call's time limit starts.
    enum class TimeFrom {
        call,  // when the app makes it, whether or not it waits for the page
        run,   // when the script runs in the page
    };
    struct Pending {
        async::Completer<std::optional<Json>> done;
        async::TimerId timer{};
        ValueFrom valueFrom = ValueFrom::settle;
        // Held back until the page can answer.
        std::optional<std::string> heldScript;
        std::optional<async::Micros> limitAtRun;
    };
    QCoro::Task<std::optional<Json>> run(const std::string& script, ValueFrom valueFrom,
                                         std::chrono::milliseconds timeout, TimeFrom timeFrom = TimeFrom::call);
    void startTimer(int id, async::Micros limit);
    void sendScript(int id, const std::string& script);
    // The page the held calls wait for can answer, or will never: they go now.
    void pageSettled();
    void complete(int id, std::optional<Json> value);
    // A JSON text from the page, bounded in size and nesting; nothing (and a
    // warning naming `what`) when it is not.
    std::optional<Json> readPageJson(const QString& text, const char* what) const;
    // The page's host script, for the allowed origins of now.
    void installShim();
    void checkPageAllowed(const char* what) const;
    void settle(int id, bool hasValue, const QString& valueJson);
    void onHandlerCall(const QString& name, const QString& argumentsJson, int callId);
    void reply(int callId, const Json& value);
    void warn(const std::string& message) const;
    void info(const std::string& message) const;
    void failAll(const std::exception_ptr& error);

    QPointer<QQuickItem> view_;
    QQmlWebChannel* channel_ = nullptr;
    WebViewChannelBridge* bridge_ = nullptr;
    Services services_;
    WebViewEvents events_;
    std::map<std::string, ScriptHandler> handlers_;
    std::map<int, Pending> pending_;
    int nextCallId_ = 0;
    // A page is on its way: calls are held for it (in the order of their ids).
    bool awaitingPage_ = false;
    async::LifeToken alive_;
};

}  // namespace app

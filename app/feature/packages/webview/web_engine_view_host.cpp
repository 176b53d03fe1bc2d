/*
 * Drives a QML web view through its property and method names and carries calls both ways between
 * app and page. App scripts pass through run, which files a pending call under an id; whoever
 * takes that id out of pending_ first, be it a result, the timer, a refusal or the destructor,
 * ends the call. Page calls arrive over the web channel at onHandlerCall, and their replies carry
 * the page's own call id. From load or a load start until pageSettled, awaitingPage_ holds scripts
 * back. The origins from setServices guard both directions, so set them before loading.
 */
#include "feature/packages/webview/web_engine_view_host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QMetaObject>
#include <QQmlWebChannel>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QStandardPaths>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QWebEngineScript>
#include <QtDebug>
#include <algorithm>

#include "core/logger/logger.h"
#include "core/utils/startup_trace.h"
#include "json/strict.h"
#include "feature/packages/webview/web_view_download_request_handler.h"
#include "velmora/build_config.h"

namespace app {

namespace {

constexpr std::size_t kLoggedTextLimit = 300;
// The largest JSON text the page may send in one message (UTF-8 bytes).
constexpr std::size_t kMaxPageJsonBytes = 8 * 1024 * 1024;
// onHandlerCall wraps this in a Json string, so the page's promise resolves to this text and not
// to an object; the page has to parse it itself.
constexpr const char* kInvalidPayloadReply =
    R"({"action":"handler","data":{},"error":"Invalid WebViewJavascriptRpc payload."})";

// Cuts text for log lines and error messages. A text of 300 UTF-16 units stays whole; one of 301
// becomes its first 300 plus "...". The cut is made before the conversion, so the UTF-8 result can
// have more bytes than that.
std::string bounded(const QString& text) {
    std::string s = text.left(static_cast<qsizetype>(kLoggedTextLimit)).toStdString();
    if (text.size() > static_cast<qsizetype>(kLoggedTextLimit)) s += "...";
    return s;
}

// A JavaScript string literal of text (JSON's, with every non-ASCII
// character escaped so that no line separator ends the literal).
std::string jsString(const std::string& text) {
    // The replace mode turns malformed UTF-8 into the replacement character, where the default
    // mode would throw.
    return nlohmann::ordered_json(text).dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string jsStringList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        // The text is just "[" until the first item is in, so the first gets no comma and each
        // later one does. An empty list gives "[]", and the host script then turns away every
        // origin.
        if (out.size() > 1) out += ",";
        out += jsString(item);
    }
    return out + "]";
}

// Runs in the main frame's main world as each document is created, before
// the page's own scripts. Only pages of an allowed origin (the list is in
// webOrigin's form, which is location.origin's) get the host: the web
// channel client and window.velmoraHost.callHandler(name, ...args), whose
// promise resolves to the app handler's reply (null for a name with no
// handler). Results of the app's asynchronous calls go back through
// window.__velmoraHostSettle(id, jsonTextOrUndefined). Once the document is
// parsed (the page's own scripts have run), the host hears that the page can
// answer.
constexpr const char* kShimTemplate = R"JS((function () {
  var allowed = %ORIGINS%;
  if (window.top !== window || allowed.indexOf(location.origin) < 0) return;
  if (typeof qt === "undefined" || !qt.webChannelTransport) return;
%QWEBCHANNEL%
  var waiting = {};
  var nextId = 0;
  var host = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var object = channel.objects.velmoraHost;
      object.handlerReplied.connect(function (id, text) {
        var resolveCall = waiting[id];
        if (!resolveCall) return;
        delete waiting[id];
        var value = null;
        try { value = JSON.parse(text); } catch (e) { value = null; }
        resolveCall(value);
      });
      resolve(object);
      if (document.readyState === "loading")
        document.addEventListener("DOMContentLoaded", function () { object.pageReady(); });
      else
        object.pageReady();
    });
  });
  function callHandler(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    var text;
    try { text = JSON.stringify(args); } catch (e) { text = "[]"; }
    return host.then(function (object) {
      return new Promise(function (resolve) {
        var id = ++nextId;
        waiting[id] = resolve;
        object.callHandler(String(name), text, id);
      });
    });
  }
  Object.defineProperty(window, "velmoraHost", {
    value: Object.freeze({ callHandler: callHandler }), writable: false, configurable: false });
  Object.defineProperty(window, "__velmoraHostSettle", {
    value: function (id, text) {
      host.then(function (object) {
        var has = typeof text === "string";
        object.settle(id, has, has ? text : "");
      });
    }, writable: false, configurable: false });
})();
)JS";

std::string replaceAll(std::string text, const std::string& key, const std::string& value) {
    // The search goes on behind the inserted value, so a value that contains the key is not
    // expanded again and the loop ends. The key must not be empty.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

std::string shimSource(const std::vector<std::string>& origins) {
    // Read once and kept for the life of the process. If the resource cannot be opened, the text
    // "return;" takes the client's place and ends the host script at that point, so
    // window.velmoraHost is never defined.
    static const std::string channelClient = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("The web channel client script is missing; web pages get no host.");
            return std::string("return;");
        }
        return file.readAll().toStdString();
    }();
    // The origins go in first, so the long client script is not searched for the origins key.
    std::string out = replaceAll(kShimTemplate, "%ORIGINS%", jsStringList(origins));
    return replaceAll(std::move(out), "%QWEBCHANNEL%", channelClient);
}

// Runs an asynchronous function body and settles call `id` with the JSON text
// of what it returns or resolves to; a throw, a rejection or a value JSON
// cannot carry settle it with no value. The body is part of the script the
// host runs (no eval, no Function: a page's content security policy does not
// apply), so a body that does not compile makes the whole script fail: its
// completion value is then not the call id.
std::string asyncCallScript(int id, const std::string& body) {
    const std::string callId = std::to_string(id);
    // With id 7 and the body "return 1 + 1;", the script's own value is 7 at once, which tells
    // scriptEnded that it ran; later the page calls settle with 7 and "2". The line break after
    // the body keeps a trailing line comment in it from swallowing the closing brace. A body that
    // returns nothing settles with no value.
    return "(function (run, id) {"
           " function settle(text) { if (window.__velmoraHostSettle) window.__velmoraHostSettle(id, text); }"
           " Promise.resolve().then(function () { return run(); })"
           ".then(function (value) { return JSON.stringify(value); })"
           ".then(settle, function () { settle(undefined); });"
           " return id; })(async function () {\n" +
           body + "\n}, " + callId + ");";
}

// Posts text to the page as a window message and resolves once the page's
// own listeners have had it (a listener added now runs after them).
std::string deliveryFunctionBody(const std::string& text) {
    // The listener is added before the post, so the message cannot slip past it. It removes itself
    // once it has seen the text, and messages from other windows or frames are passed over by the
    // source check.
    return "const text = " + jsString(text) + ";\n"
           "return await new Promise(function (resolve) {\n"
           "  function seen(event) {\n"
           "    if (event.source !== window || event.data !== text) return;\n"
           "    window.removeEventListener(\"message\", seen);\n"
           "    resolve(true);\n"
           "  }\n"
           "  window.addEventListener(\"message\", seen);\n"
           "  window.postMessage(text, \"*\");\n"
           "});";
}

// The first match wins, so the single codes must stay above the range. -105, -137 and -118 all lie
// between -100 and -199 and would otherwise come out as connection. A code of -3 means cancelled
// whatever the domain is.
WebViewResourceErrorType errorType(int domain, int code) {
    using Info = QWebEngineLoadingInfo;
    if (code == -3) return WebViewResourceErrorType::cancelled;
    if (domain == Info::CertificateErrorDomain) return WebViewResourceErrorType::certificate;
    if (domain == Info::DnsErrorDomain || code == -105 || code == -137) return WebViewResourceErrorType::hostLookup;
    if (code == -7 || code == -118) return WebViewResourceErrorType::timeout;
    if (code <= -100 && code > -200) return WebViewResourceErrorType::connection;
    return WebViewResourceErrorType::other;
}

// Takes the plain integer the view reports. A number outside 0 to 6 becomes other, which
// permissionRequested does not grant.
WebViewPermission permissionOf(int feature) {
    switch (feature) {
    case 0: return WebViewPermission::microphone;
    case 1: return WebViewPermission::camera;
    case 2: return WebViewPermission::cameraAndMicrophone;
    case 3: return WebViewPermission::geolocation;
    case 4: return WebViewPermission::screen;
    case 5: return WebViewPermission::screenAndAudio;
    case 6: return WebViewPermission::notifications;
    default: return WebViewPermission::other;
    }
}

// The parameters are taken by value because this coroutine can still be waiting long after its
// caller has returned.
QCoro::Task<void> runHandler(WebViewController::ScriptHandler handler, WebViewController::Json arguments,
                             std::function<void(const WebViewController::Json&)> reply,
                             std::function<void(const std::string&)> warn, std::string name) {
    WebViewController::Json value;
    try {
        value = co_await handler(std::move(arguments));
    } catch (const WebViewNoAnswer&) {
        // No reply goes out at all, so the page's promise for this call stays open.
        co_return;
    } catch (...) {
        warn("A web-view script handler failed: " + name + ": " + Logger::describe(std::current_exception()));
        // The page gets null in place of a result, so its promise still resolves; the error text
        // goes to the log alone.
        value = nullptr;
    }
    reply(value);
}

}  // namespace

const char* webViewResourceErrorTypeName(WebViewResourceErrorType type) {
    switch (type) {
    case WebViewResourceErrorType::cancelled: return "cancelled";
    case WebViewResourceErrorType::hostLookup: return "hostLookup";
    case WebViewResourceErrorType::connection: return "connection";
    case WebViewResourceErrorType::timeout: return "timeout";
    case WebViewResourceErrorType::certificate: return "certificate";
    case WebViewResourceErrorType::other: return "other";
    }
    return "other";
}

// Gives the build's web app origin in the form used for comparisons. If that text is not a web
// origin the list is empty, and an empty list allows no page.
std::vector<std::string> builtWebAppOrigins() {
    std::vector<std::string> origins;
    if (auto origin = parseWebOrigin(velmora::build::kWebAppOrigin)) origins.push_back(std::move(*origin));
    return origins;
}

WebEngineViewHost::WebEngineViewHost(QObject* parent) : QObject(parent) {
    channel_ = new QQmlWebChannel(this);
    bridge_ = new WebViewChannelBridge(this);
    bridge_->onCall = [this](const QString& name, const QString& arguments, int callId) {
        onHandlerCall(name, arguments, callId);
    };
    bridge_->onSettle = [this](int id, bool hasValue, const QString& value) { settle(id, hasValue, value); };
    bridge_->onPageReady = [this] {
        startup_trace::mark("page ready");
        pageSettled();
    };
    // The host script looks the object up as channel.objects.velmoraHost, so the two names must
    // stay the same.
    channel_->registerObject(QStringLiteral("velmoraHost"), bridge_);
    // A default that setServices keeps when the new services bring no way to open an address.
    services_.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

WebEngineViewHost::~WebEngineViewHost() {
    // Ended before the calls are failed, so that timers and handler answers that come later see
    // the host as gone and do not touch it.
    alive_.end();
    failAll(std::make_exception_ptr(WebViewUnavailableError("The web view is gone.")));
}

void WebEngineViewHost::failAll(const std::exception_ptr& error) {
    // The calls are taken out in one step. Code that wakes up on a failed call then finds pending_
    // empty and cannot disturb this loop.
    std::map<int, Pending> pending;
    pending.swap(pending_);
    for (auto& [id, call] : pending) {
        (void)id;
        if (!call.done.isCompleted()) call.done.completeError(error);
    }
}

QQuickWebEngineProfile* WebEngineViewHost::sharedProfile() {
    // The application owns the profile, so the pointer becomes null when the application object is
    // deleted and does not dangle.
    static QPointer<QQuickWebEngineProfile> profile;
    if (!profile) {
        profile = new QQuickWebEngineProfile(QCoreApplication::instance());
        profile->setStorageName(QStringLiteral("Velmora"));
        // Lets cookies and page storage last from one run of the app to the next, under the two
        // paths set below. Views that use this profile share them.
        profile->setOffTheRecord(false);
        const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        profile->setPersistentStoragePath(QDir(base).filePath(QStringLiteral("webview")));
        profile->setCachePath(QDir(base).filePath(QStringLiteral("webview-cache")));
    }
    return profile;
}

WebEngineViewHost* WebEngineViewHost::of(QObject* item) {
    if (!item) return nullptr;
    // The item carries its host in a property named "host". If that property is missing or holds
    // another kind of object, the result is null.
    return qobject_cast<WebEngineViewHost*>(item->property("host").value<QObject*>());
}

void WebEngineViewHost::setServices(Services services) {
    if (!services.openExternal) services.openExternal = services_.openExternal;
    services_ = std::move(services);
    // One form for every comparison, here and in the page's host script.
    std::vector<std::string> origins;
    // Empty entries are dropped silently, unusable ones with a warning. Two spellings of one
    // origin end up as a single entry, because duplicates are looked for after parsing.
    for (const std::string& written : services_.allowedOrigins) {
        if (written.empty()) continue;
        std::optional<std::string> origin = parseWebOrigin(written);
        if (!origin)
            warn("Ignored a web-view origin that is not an http(s) origin: " + bounded(QString::fromStdString(written)));
        else if (std::find(origins.begin(), origins.end(), *origin) == origins.end())
            origins.push_back(std::move(*origin));
    }
    services_.allowedOrigins = std::move(origins);
    // A host attached before it had services carries a script with an empty origin list, so the
    // scripts are put in again here. Without a view there is nothing to do yet; attach installs
    // them.
    if (view_) installShim();
}

namespace {

// Every attached web view, of every window (all on the UI thread).
std::vector<QPointer<QQuickItem>>& attachedWebViews() {
    static std::vector<QPointer<QQuickItem>> views;
    return views;
}

}  // namespace

void WebEngineViewHost::destroyWebViewsOf(QQmlEngine& engine) {
    auto& views = attachedWebViews();
    // The views are taken off the shared list first and deleted afterwards, because a deletion can
    // run code that changes that list. The guarded pointers also cover a view that goes down with
    // an earlier one: deleting null does nothing.
    std::vector<QPointer<QQuickItem>> doomed;
    std::erase_if(views, [&](const QPointer<QQuickItem>& view) {
        if (!view) return true;
        if (qmlEngine(view) != &engine) return false;
        doomed.push_back(view);
        return true;
    });
    for (const QPointer<QQuickItem>& view : doomed) delete view.data();
}

void WebEngineViewHost::attach(QQuickItem* view) {
    // A null view is ignored, and so is a second one while the first is still held.
    if (!view || view_) return;
    view_ = view;
    startup_trace::mark("web view created");
    auto& views = attachedWebViews();
    // Entries of views destroyed since the last attach are dropped here, so the list does not grow
    // with each new web view.
    std::erase_if(views, [](const QPointer<QQuickItem>& v) { return !v; });
    views.emplace_back(view);
    installShim();
    // After the item's creation, so that its owner has set the events.
    QMetaObject::invokeMethod(
        this, [this] {
            if (events_.created) events_.created();
        },
        Qt::QueuedConnection);
}

void WebEngineViewHost::load(const QUrl& url) {
    if (!view_) return;
    // Set before the address, since the change may start the load at once and scripts from now on
    // are meant for the new page.
    awaitingPage_ = true;
    view_->setProperty("url", url);
}

void WebEngineViewHost::installShim() {
    auto* scripts = view_->property("userScripts").value<QObject*>();
    if (!scripts) {
        warn("The web view has no user scripts; its pages get no host.");
        return;
    }
    // This method can run more than once for a view, on attach and on each setServices; without
    // the clear, the scripts would pile up and run twice in a document.
    QMetaObject::invokeMethod(scripts, "clear");
    QWebEngineScript shim;
    shim.setName(QStringLiteral("velmora-host"));
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(QString::fromStdString(shimSource(services_.allowedOrigins)));
    QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, shim));
    for (const auto& [name, source] : services_.userScripts) {
        QWebEngineScript script;
        script.setName(QString::fromStdString(name));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(QString::fromStdString(source));
        QMetaObject::invokeMethod(scripts, "insert", Q_ARG(QWebEngineScript, script));
    }
}

bool WebEngineViewHost::originAllowed(const QUrl& url) const {
    const std::string origin = webOrigin(url);
    // An address that has no web origin is refused before the list is searched.
    if (origin.empty()) return false;
    return std::find(services_.allowedOrigins.begin(), services_.allowedOrigins.end(), origin) !=
           services_.allowedOrigins.end();
}

std::string WebEngineViewHost::url() const {
    if (!view_) return {};
    return view_->property("url").toUrl().toString().toStdString();
}

void WebEngineViewHost::checkPageAllowed(const char* what) const {
    if (!view_) throw WebViewUnavailableError(std::string("The web view is gone: cannot ") + what + ".");
    // The address is read at the moment of the call, because the view may have moved on since the
    // last one.
    const QUrl page = view_->property("url").toUrl();
    if (!originAllowed(page))
        throw WebViewUnavailableError(std::string("The page's origin may not be called: cannot ") + what +
                                      " in " + bounded(page.toString()) + ".");
}

QCoro::Task<std::optional<WebViewController::Json>> WebEngineViewHost::evaluateJavascript(
    std::string source, std::chrono::milliseconds timeout) {
    // While a page is on its way, the view's address says nothing about where the script will run.
    // The check is then left to pageSettled, which makes it before a held script goes out.
    if (!awaitingPage_) checkPageAllowed("evaluate a script");
    ++nextCallId_;
    // The engine's own evaluation: the global scope, the value of the last
    // statement.
    auto task = run(source, ValueFrom::completion, timeout);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<WebViewController::Json>> WebEngineViewHost::callAsyncJavaScript(
    std::string functionBody, std::chrono::milliseconds timeout) {
    if (!awaitingPage_) checkPageAllowed("call a script");
    // The id has to exist before the script is built, because the script carries it and names it
    // again when it settles the call.
    const int id = ++nextCallId_;
    auto task = run(asyncCallScript(id, functionBody), ValueFrom::settle, timeout);
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<WebViewController::Json>> WebEngineViewHost::run(const std::string& script,
                                                                            ValueFrom valueFrom,
                                                                            std::chrono::milliseconds timeout,
                                                                            TimeFrom timeFrom) {
    if (!services_.context) throw WebViewUnavailableError("The web view has no window to time its calls on.");
    // The caller has just raised this counter, and a QCoro task starts running at once, so nothing
    // comes in between and the number is this call's own.
    const int id = nextCallId_;
    Pending& call = pending_[id];
    call.valueFrom = valueFrom;
    // A copy, because the entry in pending_ may be erased before the result is awaited below; the
    // reference to the entry must not be used from there on.
    async::Completer<std::optional<Json>> done = call.done;
    const async::Micros limit = std::chrono::duration_cast<async::Micros>(timeout);
    if (awaitingPage_) {
        call.heldScript = script;
        // With TimeFrom::run the limit starts when pageSettled sends the script, so loading time
        // does not count. Otherwise it starts now, and the call can time out while its script is
        // still held.
        if (timeFrom == TimeFrom::run)
            call.limitAtRun = limit;
        else
            startTimer(id, limit);
    } else {
        startTimer(id, limit);
        sendScript(id, script);
    }
    co_return co_await done.future();
}

void WebEngineViewHost::startTimer(int id, async::Micros limit) {
    const auto it = pending_.find(id);
    if (it == pending_.end() || !services_.context) return;
    std::weak_ptr<void> alive = alive_.weak();
    it->second.timer = services_.context->scheduler().callAfter(limit, [this, alive, id, limit] {
        if (!async::stillAlive(alive)) return;
        const auto it = pending_.find(id);
        if (it == pending_.end()) return;
        // The completer is copied and the entry erased before the error is raised, so whatever
        // wakes up finds the call already gone. The script itself is not stopped; a result that
        // arrives later finds no entry and is ignored.
        async::Completer<std::optional<Json>> late = it->second.done;
        pending_.erase(it);
        late.completeError(std::make_exception_ptr(async::TimeoutError(limit)));
    });
}

void WebEngineViewHost::sendScript(int id, const std::string& script) {
    // Both arguments travel as QVariant, the type that an untyped QML function parameter expects.
    // The id goes along so that the result can be matched to its call.
    QMetaObject::invokeMethod(view_, "runScript", Q_ARG(QVariant, QVariant(id)),
                              Q_ARG(QVariant, QVariant(QString::fromStdString(script))));
}

void WebEngineViewHost::pageSettled() {
    // Reached both when the page reports itself ready and when the load ends. Whichever comes
    // first releases the held scripts, and the other finds nothing to do.
    if (!awaitingPage_) return;
    awaitingPage_ = false;
    // The ids are copied because entries are erased in the loop below, and each is looked up again
    // since failing one call can change the map. The map is sorted by id, so scripts go out in the
    // order the app made the calls.
    std::vector<int> held;
    for (const auto& [id, call] : pending_)
        if (call.heldScript) held.push_back(id);
    const QUrl page = view_ ? view_->property("url").toUrl() : QUrl();
    for (const int id : held) {
        const auto it = pending_.find(id);
        if (it == pending_.end() || !it->second.heldScript) continue;
        const std::string script = std::move(*it->second.heldScript);
        it->second.heldScript.reset();
        // The held calls have not had their origin checked yet. A page that may not be called
        // makes each of them fail here, without running its script.
        if (!view_ || !originAllowed(page)) {
            Pending call = it->second;
            pending_.erase(it);
            if (services_.context) services_.context->scheduler().cancel(call.timer);
            call.done.completeError(std::make_exception_ptr(WebViewUnavailableError(
                "The page's origin may not be called: cannot run a script in " + bounded(page.toString()) + ".")));
            continue;
        }
        if (it->second.limitAtRun) startTimer(id, *it->second.limitAtRun);
        sendScript(id, script);
    }
}

void WebEngineViewHost::complete(int id, std::optional<Json> value) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Copied, erased and its timer cancelled before the result is delivered, so a call cannot end
    // twice. An id that is no longer pending is ignored.
    Pending call = it->second;
    pending_.erase(it);
    if (services_.context) services_.context->scheduler().cancel(call.timer);
    call.done.complete(std::move(value));
}

std::optional<WebViewController::Json> WebEngineViewHost::readPageJson(const QString& text, const char* what) const {
    const std::string refused = std::string("Refused a web-view page message (") + what + "): ";
    // A UTF-8 text has at least as many bytes as its UTF-16 form has units.
    if (static_cast<std::size_t>(text.size()) > kMaxPageJsonBytes) {
        warn(refused + "larger than " + std::to_string(kMaxPageJsonBytes) + " bytes");
        return std::nullopt;
    }
    const std::string utf8 = text.toStdString();
    // Needed as well as the first test: 3,000,000 characters of three bytes each pass it with
    // 3,000,000 units but are 9,000,000 bytes here, above the limit of 8,388,608.
    if (utf8.size() > kMaxPageJsonBytes) {
        warn(refused + "larger than " + std::to_string(kMaxPageJsonBytes) + " bytes");
        return std::nullopt;
    }
    try {
        return json::parse(utf8);
    } catch (const json::ReadError& e) {
        // The caller gets an empty optional and not an exception. That differs from a JSON null
        // sent by the page, which is a value.
        warn(refused + e.what());
        return std::nullopt;
    }
}

void WebEngineViewHost::scriptEnded(int id, const QJSValue& result) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;  // timed out or settled already
    // For a script from asyncCallScript, its own value is just a sign that it started. Call 7
    // ending with the number 7 goes on waiting for settle; any other result ends it now.
    if (it->second.valueFrom == ValueFrom::settle) {
        // Ran: the page settles the call. Did not run (it does not compile,
        // or the page went): no value.
        if (!(result.isNumber() && result.toInt() == id)) complete(id, std::nullopt);
        return;
    }
    // The view may have moved to another origin while the script ran. The value is then dropped,
    // and the call is left to its timer.
    if (!view_ || !originAllowed(view_->property("url").toUrl())) return;
    std::optional<Json> value;
    QJSEngine* engine = qjsEngine(view_);
    if (engine && !result.isUndefined() && !result.isNull()) {
        // The value goes through JSON text, so it meets the same size limit and reader as the
        // page's other messages. Something JSON cannot express, such as a function, gives no text
        // here and the call completes with no value.
        const QJSValue text = engine->globalObject()
                                  .property(QStringLiteral("JSON"))
                                  .property(QStringLiteral("stringify"))
                                  .call({result});
        if (text.isString()) value = readPageJson(text.toString(), "a script's value");
    }
    complete(id, std::move(value));
}

void WebEngineViewHost::settle(int id, bool hasValue, const QString& valueJson) {
    const auto it = pending_.find(id);
    // The id comes from the page, so it must name a call that waits for settle; an evaluation
    // cannot be ended this way.
    if (it == pending_.end() || it->second.valueFrom != ValueFrom::settle) return;  // not waiting for the page
    if (!view_ || !originAllowed(view_->property("url").toUrl())) return;
    // A text that readPageJson refuses still completes the call, with no value, so the caller need
    // not wait for the timeout.
    complete(id, hasValue ? readPageJson(valueJson, "a script's value") : std::nullopt);
}

QCoro::Task<void> WebEngineViewHost::postWebMessage(std::string data) {
    if (!awaitingPage_) checkPageAllowed("post a message");
    // Complete once the page's listeners have had it, so that what the app
    // sends next finds what they did; a page that does not take it in time
    // does not hold the app up longer.
    const int id = ++nextCallId_;
    // The limit counts from the moment the script is sent. A message posted during a load first
    // waits for that load, so the whole call can take longer than kMessageDeliveryLimit.
    auto delivered =
        run(asyncCallScript(id, deliveryFunctionBody(data)), ValueFrom::settle, kMessageDeliveryLimit, TimeFrom::run);
    // A missing confirmation in time is the one error absorbed here; a web view that is gone or a
    // refused origin still fails the caller's task.
    try {
        co_await std::move(delivered);
    } catch (const async::TimeoutError&) {
        // Posted; nobody confirmed it in time.
    }
}

void WebEngineViewHost::addJavaScriptHandler(const std::string& name, ScriptHandler handler) {
    // A second handler under the same name replaces the first.
    handlers_[name] = std::move(handler);
}

void WebEngineViewHost::removeJavaScriptHandler(const std::string& name) { handlers_.erase(name); }

void WebEngineViewHost::onHandlerCall(const QString& name, const QString& argumentsJson, int callId) {
    const QUrl page = view_ ? view_->property("url").toUrl() : QUrl();
    // The host script checks the origin inside the page when the document is created; this check
    // uses the view's address at the time of the call.
    if (!originAllowed(page)) {
        warn("Refused a web-view handler call from a page of another origin: " + bounded(page.toString()));
        reply(callId, Json(kInvalidPayloadReply));
        return;
    }
    const auto it = handlers_.find(name.toStdString());
    // The page still gets an answer: null resolves its promise, which would otherwise stay open.
    if (it == handlers_.end() || !it->second || !services_.context) {
        reply(callId, nullptr);
        return;
    }
    std::optional<Json> parsed = readPageJson(argumentsJson, "a handler call");
    if (!parsed) {
        reply(callId, nullptr);
        return;
    }
    if (!parsed->is_array()) {
        warn("A web-view handler call carried no argument list: " + bounded(name));
        reply(callId, nullptr);
        return;
    }
    Json arguments = std::move(*parsed);
    // The handler may finish after this host has been destroyed. Both callbacks test the token
    // first, so a late answer or warning is dropped.
    std::weak_ptr<void> alive = alive_.weak();
    std::function<void(const Json&)> answer = [this, alive, callId](const Json& value) {
        if (async::stillAlive(alive)) reply(callId, value);
    };
    std::function<void(const std::string&)> warning = [this, alive](const std::string& message) {
        if (async::stillAlive(alive)) warn(message);
    };
    // Copied, so that the running call does not depend on the map entry, which may be removed or
    // replaced meanwhile.
    ScriptHandler handler = it->second;
    std::string handlerName = bounded(name);
    async::spawn(*services_.context, [&] {
        return runHandler(std::move(handler), std::move(arguments), std::move(answer), std::move(warning),
                          std::move(handlerName));
    });
}

void WebEngineViewHost::reply(int callId, const Json& value) {
    // The host script parses this text and looks the id up among its waiting calls. Malformed
    // UTF-8 in the value is replaced, so that it does not make dump throw.
    Q_EMIT bridge_->handlerReplied(callId,
                                   QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void WebEngineViewHost::stopLoading() {
    if (view_) QMetaObject::invokeMethod(view_, "stop");
}

bool WebEngineViewHost::canGoBack() const { return view_ && view_->property("canGoBack").toBool(); }

void WebEngineViewHost::goBack() {
    if (view_) QMetaObject::invokeMethod(view_, "goBack");
}

bool WebEngineViewHost::isSameWebView(const WebViewController& other) const {
    const auto* host = dynamic_cast<const WebEngineViewHost*>(&other);
    // Two hosts match when they hold the same view. A host also matches itself when its view is
    // gone, but two different hosts without a view do not match.
    return host == this || (host && view_ && host->view_ == view_);
}

void WebEngineViewHost::loadingChanged(int status, const QUrl& url, int errorDomain, int errorCode,
                                       const QString& errorString) {
    using Info = QWebEngineLoadingInfo;
    const std::string address = url.toString().toStdString();
    switch (status) {
    case Info::LoadStartedStatus:
        // Calls from now on are for the page on its way.
        awaitingPage_ = true;
        startup_trace::mark("load started");
        if (events_.loadStart) events_.loadStart(address);
        // A start is not an end, so the steps after the switch are skipped.
        return;
    case Info::LoadSucceededStatus:
        break;
    case Info::LoadStoppedStatus:
        if (events_.resourceError)
            events_.resourceError({true, WebViewResourceErrorType::cancelled, errorString.toStdString(), address, -3});
        break;
    case Info::LoadFailedStatus:
        // An answer from the server with an error status is reported apart from a failed
        // connection: a 404 goes to httpError with the code 404, a failed host lookup to
        // resourceError.
        if (errorDomain == Info::HttpStatusCodeDomain && errorCode >= 400) {
            if (events_.httpError) events_.httpError({errorCode, address});
        } else if (events_.resourceError) {
            events_.resourceError(
                {true, errorType(errorDomain, errorCode), errorString.toStdString(), address, errorCode});
        }
        break;
    default:
        return;
    }
    startup_trace::mark("load finished");
    // Successful, stopped and failed loads all come through here. A listener therefore hears of an
    // error before loadStop, and held scripts are released or refused before loadStop as well.
    pageSettled();
    if (events_.loadStop) events_.loadStop(address);
}

void WebEngineViewHost::progressChanged(int percent) {
    if (events_.progress) events_.progress(percent);
}

bool WebEngineViewHost::navigationAllowed(const QUrl& url, bool isMainFrame, int navigationType) {
    // Frames inside the page are not restricted here; the rule concerns the address of the whole
    // view.
    if (!isMainFrame || originAllowed(url) || url == QUrl(QStringLiteral("about:blank"))) return true;
    using Request = QWebEngineNavigationRequest;
    // What the app itself loads, and going back or reloading there, is the
    // app's choice; the page may not lead the view to another origin.
    if (navigationType == Request::TypedNavigation || navigationType == Request::BackForwardNavigation ||
        navigationType == Request::ReloadNavigation)
        return true;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        info("A web page led to another origin; opened in the system browser: " + bounded(url.toString()));
        // The view itself stays where it is, since false is returned below. A link from the app's
        // page to another https site thus opens outside while the page remains.
        if (services_.openExternal) services_.openExternal(url);
    } else {
        // Other schemes are not handed to the system from here: a plain mailto link is cancelled
        // and logged.
        warn("Cancelled a web-view navigation to " + bounded(url.toString()));
    }
    return false;
}

void WebEngineViewHost::rendererTerminated(int terminationStatus, int exitCode) {
    const bool didCrash = terminationStatus != 0;  // anything but a normal end
    warn("The web view's renderer ended: status=" + std::to_string(terminationStatus) +
         ", exitCode=" + std::to_string(exitCode));
    if (events_.rendererGone) events_.rendererGone({didCrash, "unknown"});
}

void WebEngineViewHost::consoleMessage(int level, const QString& message, int line, const QString& source) {
    if (!events_.consoleMessage) return;
    // A level other than 1 or 2, including one not known here, counts as info.
    const WebViewConsoleLevel kind = level == 2   ? WebViewConsoleLevel::error
                                     : level == 1 ? WebViewConsoleLevel::warning
                                                  : WebViewConsoleLevel::info;
    events_.consoleMessage({kind, message.toStdString(), line, source.toStdString()});
}

void WebEngineViewHost::permissionRequested(const QUrl& securityOrigin, int feature) {
    const WebViewPermission permission = permissionOf(feature);
    const bool media = permission == WebViewPermission::microphone || permission == WebViewPermission::camera ||
                       permission == WebViewPermission::cameraAndMicrophone;
    const bool fromAllowedOrigin = originAllowed(securityOrigin);
    std::weak_ptr<void> alive = alive_.weak();
    // Shared because respond can be copied and kept by the handler. The first answer counts and
    // later ones are ignored.
    auto answered = std::make_shared<bool>(false);
    // Whatever the handler says, only camera and microphone of an allowed
    // origin are ever granted.
    std::function<void(bool)> respond = [this, alive, answered, securityOrigin, feature,
                                         grantable = media && fromAllowedOrigin](bool granted) {
        if (*answered || !async::stillAlive(alive) || !view_) return;
        *answered = true;
        // A handler that says yes to geolocation is still reported as a refusal, because grantable
        // is false for it. The same goes for a camera request from an origin that is not on the
        // list.
        Q_EMIT permissionDecided(securityOrigin, feature, granted && grantable);
    };
    if (!events_.permissionRequest) {
        // With nobody to ask, the request is refused at once and not left open.
        respond(false);
        return;
    }
    try {
        events_.permissionRequest({securityOrigin.toString().toStdString(), permission, fromAllowedOrigin, respond});
    } catch (...) {
        warn("A web-view permission request failed: " + Logger::describe(std::current_exception()));
        // Has no effect if the handler had already answered before it threw.
        respond(false);
    }
}

void WebEngineViewHost::requestRefused(const QUrl& securityOrigin) {
    if (!events_.permissionRequest) return;
    try {
        // A report and not a question: the callback passed along does nothing, so the listener's
        // answer changes nothing.
        events_.permissionRequest(
            {securityOrigin.toString().toStdString(), WebViewPermission::other, originAllowed(securityOrigin),
             [](bool) {}});
    } catch (...) {
        warn("A web-view permission report failed: " + Logger::describe(std::current_exception()));
    }
}

void WebEngineViewHost::downloadRequested(const QUrl& url, const QString& suggestedFileName,
                                          const QString& mimeType) {
    const std::shared_ptr<WebViewDownloadRequestHandler> handler = services_.downloads.lock();
    // Something must be able to take the download: a listener for the event, or a handler together
    // with a context to run it on. The handler is held weakly, so it may be gone by now.
    if (!events_.downloadRequest && !(handler && services_.context)) {
        warn("Refused a web-view download: " + bounded(url.toString()));
        return;
    }
    const QUrl page = view_ ? view_->property("url").toUrl() : QUrl();
    // Both addresses keep their percent-encoding, so a space stays %20. Whether the page's origin
    // is allowed is passed on as a fact; this method does not refuse a download because of it.
    WebViewDownloadRequest request{url.toString(QUrl::FullyEncoded).toStdString(),
                                   suggestedFileName.toStdString(),
                                   mimeType.toStdString(),
                                   profile()->httpUserAgent().toStdString(),
                                   page.toString(QUrl::FullyEncoded).toStdString(),
                                   originAllowed(page)};
    // Comes before the handler's turn, because the request is moved away there.
    if (events_.downloadRequest) events_.downloadRequest(request);
    if (handler && services_.context)
        async::spawn(*services_.context, [&] { return handler->handle(std::move(request)); });
}

void WebEngineViewHost::warn(const std::string& message) const {
    if (services_.logger)
        services_.logger->warning(message);
    else
        qWarning("%s", message.c_str());
}

void WebEngineViewHost::info(const std::string& message) const {
    if (services_.logger)
        services_.logger->info(message);
    else
        qInfo("%s", message.c_str());
}

}  // namespace app

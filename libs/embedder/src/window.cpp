/*
 * Runs several QML windows in one process and carries method calls between them. A registry owns
 * the windows by id: a new one is registered first, then set up by the registrant, created and
 * entry callbacks, and shown and announced only if it is still registered afterwards. An accepted
 * close, a destroy request and a failed set-up all end in one teardown, which unregisters the
 * window at once and deletes it later. A client call goes over its window's own channel to the
 * registry, which encodes it, sends it to the target's inbound channel and decodes the reply.
 */
#include "embedder/window.h"

#include <QDebug>
#include <QEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace embedder {
namespace {

// Requests from a window to the registry use this channel; calls passed on from another window
// arrive on the inbound one.
const std::string kMultiWindowChannel = "velmora/multi_window";
const std::string kInboundChannel = "velmora/multi_window/inbound";

// Not owned: the registry's constructor sets it and its destructor clears it.
WindowRegistry* gInstance = nullptr;

// The window's view; tells its owner when a close event went through, and
// keeps the host's bar (when there is one) above the root item.
class EngineView final : public QQuickView {
public:
    // Set by the registry, which clears it before it drops the window, so that a late close event
    // cannot start a second teardown.
    std::function<void()> onClosed;
    // Reads null once the item is deleted, and layOut then reserves no space for it.
    QPointer<QQuickItem> bar;

    // The root item fills what the bar leaves. The view itself sizes the
    // root to the whole window first, on every resize and on a new root.
    void layOut() {
        QQuickItem* root = rootObject();
        const qreal barHeight = bar ? bar->implicitHeight() : 0;
        if (bar) {
            bar->setPosition(QPointF(0, 0));
            bar->setSize(QSizeF(width(), barHeight));
        }
        // Without a bar the root keeps the full size the view gave it.
        if (root && bar) {
            root->setPosition(QPointF(0, barHeight));
            // A 600 high window with a 30 high bar leaves the root 570 at y 30; a window only 20
            // high would give -10, which is raised to 0.
            root->setSize(QSizeF(width(), std::max<qreal>(0, height() - barHeight)));
        }
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QQuickView::resizeEvent(e);
        layOut();
    }

    bool event(QEvent* e) override {
        const bool isClose = e->type() == QEvent::Close;
        // Handlers run by the base call may delete the view. The guard then reads null and the
        // members are left alone. A close that was ignored, or swallowed by an event filter, does
        // not reach the callback either.
        QPointer<QQuickView> guard(this);
        const bool handled = QQuickView::event(e);
        if (isClose && guard && e->isAccepted() && onClosed) {
            auto cb = onClosed;  // the callback may clear onClosed
            cb();
        }
        return handled;
    }
};

// The cast holds because the WindowEngine constructor always makes its view an EngineView.
EngineView& engineView(WindowEngine& w) { return static_cast<EngineView&>(w.view()); }

// The result refers into args and is valid only as long as args is. A key that is present with a
// null value counts as found; the typed helpers below then refuse it.
const Value& requireField(const Value& args, const std::string& method, const char* key) {
    if (!args.is_object()) throw std::invalid_argument(method + ": arguments must be a map");
    auto it = args.find(key);
    if (it == args.end()) throw std::invalid_argument(method + ": missing \"" + key + "\"");
    return *it;
}

std::string requireString(const Value& args, const std::string& method, const char* key) {
    const Value& v = requireField(args, method, key);
    if (!v.is_string()) throw std::invalid_argument(method + ": \"" + key + "\" must be a string");
    return v.get<std::string>();
}

// Only integer values pass: a floating-point 3.0 is refused, not converted.
std::int64_t requireInt(const Value& args, const std::string& method, const char* key) {
    const Value& v = requireField(args, method, key);
    if (!v.is_number_integer()) throw std::invalid_argument(method + ": \"" + key + "\" must be an integer");
    return v.get<std::int64_t>();
}

bool requireBool(const Value& args, const std::string& method, const char* key) {
    const Value& v = requireField(args, method, key);
    if (!v.is_boolean()) throw std::invalid_argument(method + ": \"" + key + "\" must be a bool");
    return v.get<bool>();
}

// The multi-window channel of one window. The registry is looked up on every
// call; the window itself by id, since it may be gone by then.
QCoro::Task<Value> handleMultiWindowCall(QPointer<WindowRegistry> registry, std::int64_t selfId, MethodCall call) {
    // The call is a by-value parameter and so lives in the coroutine frame, which keeps this
    // reference valid across the co_await below.
    const std::string& m = call.method;
    if (!registry) {
        // No window is known any more: calls between windows do not arrive.
        if (m == "currentWindow" || m == "invokeMethod")
            throw PlatformException(MissingPeerException::kCode, std::string("the multi-window facility is gone"));
        // The method name has not been checked yet, so an unknown method also ends here and not in
        // NotImplemented.
        throw std::runtime_error("the multi-window facility is gone");
    }
    if (m == "currentWindow") {
        // The window can have been torn down since the handler was installed, so a missing entry
        // is an expected case.
        WindowEngine* self = registry->find(selfId);
        if (!self) throw MissingPeerException(selfId);
        Value out = Value::object();
        out["windowId"] = selfId;
        out["arguments"] = self->launchArgument().toStdString();
        co_return out;
    }
    if (m == "createWindow") {
        // Both fields are checked before anything is created, so a malformed request leaves no
        // window behind.
        const std::string arguments = requireString(call.arguments, m, "arguments");
        const bool hidden = requireBool(call.arguments, m, "hidden");
        // The entry may already have torn the new window down. Its id can still be read, because
        // teardown defers the deletion.
        co_return registry->createWindow(QString::fromStdString(arguments), hidden).id();
    }
    if (m == "getAllWindowIds") {
        Value ids = Value::array();
        for (std::int64_t id : registry->windowIds()) ids.push_back(id);
        co_return ids;
    }
    if (m == "invokeMethod") {
        const std::int64_t target = requireInt(call.arguments, m, "windowId");
        std::string method = requireString(call.arguments, m, "method");
        auto it = call.arguments.find("arguments");
        // Left-out arguments become null, whereas a missing windowId or method is an error.
        Value arguments = it == call.arguments.end() ? Value(nullptr) : *it;
        co_return co_await registry->invokeOnWindow(target, std::move(method), std::move(arguments));
    }
    throw NotImplemented{};
}

// Checks replies on the client side, hence a runtime_error where requireInt, which checks
// requests, throws invalid_argument.
std::int64_t intOf(const Value& v, const char* what) {
    if (!v.is_number_integer()) throw std::runtime_error(std::string("multi-window channel: ") + what + " is not an integer");
    return v.get<std::int64_t>();
}

}  // namespace

// ---- WindowEngine ----

WindowEngine::WindowEngine(std::int64_t id, QString launchArgument, bool hiddenAtLaunch)
    : id_(id),
      launchArgument_(std::move(launchArgument)),
      hiddenAtLaunch_(hiddenAtLaunch),
      view_(std::make_unique<EngineView>()) {
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // The control is handed the view by reference, so the view has to exist first and go last.
    control_ = std::make_unique<WindowControl>(*view_);
}

WindowEngine::~WindowEngine() {
    // Emitted while the runtime, control and view still exist; QObject's own destroyed signal
    // would come only after they are gone.
    emit destroyed_(id_);
    // The app's runtime goes first: it may still use the engine and the view.
    runtime_.reset();
    // Reset by hand because the control refers to the view and must not outlive it.
    control_.reset();
    // The messenger (with its handlers) and then the view with its engine go as members.
}

QQmlEngine& WindowEngine::qmlEngine() { return *view_->engine(); }

QQuickItem* WindowEngine::setRoot(const QUrl& url, const QVariantMap& initialProperties) {
    // Must come before setSource, since the view applies these properties while it creates the
    // root.
    view_->setInitialProperties(initialProperties);
    view_->setSource(url);
    if (view_->status() == QQuickView::Error) {
        for (const QQmlError& e : view_->errors()) qWarning().noquote() << "QML error:" << e.toString();
        return nullptr;
    }
    QQuickItem* root = view_->rootObject();
    if (!root) qWarning().noquote() << "QML root of" << url.toString() << "was not created as an Item";
    // A new root starts at the size of the whole window; this moves it below an existing bar. It
    // also copes with a null root.
    static_cast<EngineView&>(*view_).layOut();
    return root;
}

QQuickItem* WindowEngine::rootItem() const { return view_->rootObject(); }

// Creates the new bar completely before deleting the old one, so a failed load returns null and
// leaves the current bar in place. The bar lives in the window's own engine and is a sibling of
// the root, not its child, so replacing the root does not remove it.
QQuickItem* WindowEngine::setMenuBar(const QUrl& url, const QVariantMap& initialProperties) {
    auto& view = static_cast<EngineView&>(*view_);
    QQmlComponent component(view.engine(), url);
    if (component.isError()) {
        for (const QQmlError& e : component.errors()) qWarning().noquote() << "QML error:" << e.toString();
        return nullptr;
    }
    QObject* made = component.createWithInitialProperties(initialProperties);
    auto* bar = qobject_cast<QQuickItem*>(made);
    if (!bar) {
        for (const QQmlError& e : component.errors()) qWarning().noquote() << "QML error:" << e.toString();
        qWarning().noquote() << "QML bar of" << url.toString() << "was not created as an Item";
        // Either an object that is no Item, or null, for which delete does nothing.
        delete made;
        return nullptr;
    }
    // Null for the first bar. Deleting the item also ends its height connection to the view.
    delete view.bar.data();
    // The QObject parent makes the view's content item own the bar; the parent item is what puts
    // it on screen. Both are needed.
    bar->setParent(view.contentItem());
    bar->setParentItem(view.contentItem());
    // Items have z 0 by default, so 1 keeps the bar on top even of a root that is added later.
    bar->setZ(1);
    view.bar = bar;
    // A bar that grows or shrinks on its own, without a window resize, still has to push the root
    // down or give space back.
    connect(bar, &QQuickItem::implicitHeightChanged, &view, [&view] { view.layOut(); });
    view.layOut();
    return bar;
}

QQuickItem* WindowEngine::menuBar() const { return static_cast<EngineView&>(*view_).bar.data(); }

// ---- WindowRegistry ----

WindowRegistry::WindowRegistry() {
    // Throwing before the assignment leaves the pointer to the first registry intact, as no
    // destructor runs for this object.
    if (gInstance) throw std::logic_error("WindowRegistry: there is already a registry in this process");
    gInstance = this;
}

WindowRegistry::~WindowRegistry() {
    if (gInstance == this) gInstance = nullptr;
    // The windows leave the map before they are destroyed, so code that runs during their
    // destruction and asks the registry finds none.
    auto windows = std::move(windows_);
    windows_.clear();
    for (auto& [id, w] : windows) {
        // Both routes into teardown are cut first, as their callbacks use this registry.
        engineView(*w).onClosed = nullptr;
        disconnect(&w->control(), nullptr, this, nullptr);
    }
    // Deletes the windows right here, not on a later turn, and without emitting windowDestroyed.
    windows.clear();
}

WindowRegistry* WindowRegistry::instance() { return gInstance; }

WindowEngine& WindowRegistry::createMainWindow() { return create(QString(), false, true); }

WindowEngine& WindowRegistry::createWindow(const QString& launchArgument, bool hiddenAtLaunch) {
    return create(launchArgument, hiddenAtLaunch, false);
}

WindowEngine& WindowRegistry::create(const QString& arg, bool hidden, bool isMain) {
    std::int64_t id;
    if (isMain) {
        if (mainCreated_) throw std::logic_error("WindowRegistry: the main window was already created");
        // Set before the set-up and not reset on failure: after a failed attempt, another call
        // still throws.
        mainCreated_ = true;
        id = 0;
    } else {
        id = nextId_++;
    }
    auto owned = std::make_unique<WindowEngine>(id, arg, hidden);
    WindowEngine& w = *owned;
    // Registered before the callbacks run, so that they can already find, call or destroy the
    // window by id. The reference stays valid because only the owning pointer moves.
    windows_.emplace(id, std::move(owned));

    // The callbacks hold the id, not the window. If both fire, the second teardown finds no entry
    // and does nothing.
    engineView(w).onClosed = [this, id] { teardown(id, true); };
    connect(&w.control(), &WindowControl::destroyRequested, this, [this, id] { teardown(id, true); });

    try {
        if (registrant_) registrant_(w);
        // The created callback is skipped for the main window; the registrant and the entry run
        // for both kinds.
        if (!isMain && created_) created_(w);
        if (entry_) entry_(w);
    } catch (...) {
        // A window whose set-up failed was never announced: drop it quietly.
        teardown(id, false);
        throw;
    }
    // The entry may have torn the window down already.
    if (find(id) != &w) return w;
    // Comes after the entry, so its set-up is done before the window appears. A hidden window is
    // still announced below.
    if (!hidden) w.view().show();
    emit windowCreated(id);
    return w;
}

// Null also for a window that was torn down but whose object is still waiting for deletion.
WindowEngine* WindowRegistry::find(std::int64_t id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::int64_t> WindowRegistry::windowIds() const {
    std::vector<std::int64_t> ids;
    ids.reserve(windows_.size());
    for (const auto& [id, w] : windows_) ids.push_back(id);
    return ids;
}

void WindowRegistry::destroyWindow(std::int64_t id) { teardown(id, true); }

void WindowRegistry::teardown(std::int64_t id, bool notify) {
    auto it = windows_.find(id);
    // Makes repeated requests harmless: an unknown or already removed id is ignored, and no second
    // signal is sent.
    if (it == windows_.end()) return;
    std::unique_ptr<WindowEngine> w = std::move(it->second);
    // Erased before anything that can run foreign code, such as hiding, so a nested call for the
    // same id stops at the check above.
    windows_.erase(it);
    engineView(*w).onClosed = nullptr;
    disconnect(&w->control(), nullptr, this, nullptr);
    // Calls from other windows still queued for it now find no peer.
    w->messenger().setHandler(kInboundChannel, nullptr);
    // The object lives on until the event loop deletes it, so it has to leave the screen now.
    w->view().hide();
    // We may be inside one of the window's own handlers: delete on a later turn.
    w.release()->deleteLater();
    // Sent last, when find and windowIds no longer know the id.
    if (notify) emit windowDestroyed(id);
}

QCoro::Task<Value> WindowRegistry::invokeOnWindow(std::int64_t targetId, std::string method, Value arguments) {
    // This pointer is used only before the co_await, since the window may be deleted while the
    // reply is pending.
    WindowEngine* target = find(targetId);
    if (!target || !target->messenger().hasHandler(kInboundChannel)) throw MissingPeerException(targetId);
    // Values cross as bytes, so the windows share nothing.
    QByteArray message;
    try {
        message = encodeMethodCall(MethodCall{method, std::move(arguments)});
    } catch (const CodecError& e) {
        throw MissingPeerException(targetId, std::string("the call cannot be encoded: ") + e.what());
    }
    auto pending = target->messenger().send(kInboundChannel, std::move(message));
    // From here on only the coroutine's own data is used, so neither the target nor the registry
    // has to outlive the wait.
    const BinaryMessenger::Reply reply = co_await std::move(pending);
    // No reply and an empty reply both count as a call that did not arrive.
    if (!reply || reply->isEmpty()) throw MissingPeerException(targetId);
    try {
        // Only a CodecError is turned into a missing peer; other exceptions from decoding reach
        // the caller unchanged.
        co_return decodeEnvelope(*reply);
    } catch (const CodecError& e) {
        throw MissingPeerException(targetId, std::string("the reply cannot be decoded: ") + e.what());
    }
}

// Has to run for a window before its MultiWindowClient can get answers; create does not do it by
// itself.
void WindowRegistry::registerMultiWindowChannel(WindowEngine& window) {
    MethodChannel(window.messenger(), kMultiWindowChannel)
        .setMethodCallHandler([registry = QPointer<WindowRegistry>(this), id = window.id()](MethodCall call) {
            return handleMultiWindowCall(registry, id, std::move(call));
        });
}

MissingPeerException::MissingPeerException(std::int64_t windowId)
    : PlatformException(kCode, "Window " + std::to_string(windowId) +
                                   " is gone or has no handler for calls from other windows") {}

MissingPeerException::MissingPeerException(std::int64_t windowId, const std::string& reason)
    : MissingPeerException("A call to window " + std::to_string(windowId) + " did not arrive: " + reason) {}

// Takes a finished text, so the client can rebuild the exception from a message received over the
// channel.
MissingPeerException::MissingPeerException(std::string message) : PlatformException(kCode, std::move(message)) {}

// ---- MultiWindowClient ----

MultiWindowClient::MultiWindowClient(BinaryMessenger& messenger)
    : channel_(messenger, kMultiWindowChannel), inbound_(messenger, kInboundChannel) {}

QCoro::Task<MultiWindowClient::Current> MultiWindowClient::currentWindow() const {
    const Value reply = co_await channel_.invokeMethod("currentWindow");
    // The order matters: the keys are looked up only once the reply is known to be an object that
    // contains them.
    if (!reply.is_object() || !reply.contains("windowId") || !reply.contains("arguments") ||
        !reply["arguments"].is_string())
        throw std::runtime_error("multi-window channel: malformed reply to currentWindow");
    co_return Current{intOf(reply["windowId"], "window id"),
                      QString::fromStdString(reply["arguments"].get<std::string>())};
}

QCoro::Task<std::int64_t> MultiWindowClient::createWindow(const QString& arguments, bool hiddenAtLaunch) const {
    Value args = Value::object();
    args["arguments"] = arguments.toStdString();
    args["hidden"] = hiddenAtLaunch;
    const Value reply = co_await channel_.invokeMethod("createWindow", std::move(args));
    co_return intOf(reply, "window id");
}

QCoro::Task<std::vector<std::int64_t>> MultiWindowClient::windowIds() const {
    const Value reply = co_await channel_.invokeMethod("getAllWindowIds");
    if (!reply.is_array()) throw std::runtime_error("multi-window channel: window ids are not a list");
    std::vector<std::int64_t> ids;
    // A single entry that is not an integer fails the whole list.
    for (const Value& v : reply) ids.push_back(intOf(v, "window id"));
    co_return ids;
}

QCoro::Task<Value> MultiWindowClient::invokeMethod(std::int64_t windowId, const std::string& method,
                                                   Value arguments) const {
    // Everything borrowed is used before the first suspension.
    Value args = Value::object();
    args["windowId"] = windowId;
    args["method"] = method;
    args["arguments"] = std::move(arguments);
    auto pending = channel_.invokeMethod("invokeMethod", std::move(args));
    std::optional<std::string> message;
    try {
        co_return co_await std::move(pending);
    } catch (const PlatformException& e) {
        // A missing peer crosses the channel as a plain PlatformException and is recognised by its
        // code, then rethrown below as the specific type with its text kept. Errors with another
        // code pass through unchanged.
        if (e.code() != MissingPeerException::kCode) throw;
        message = e.message();
    } catch (const CodecError& e) {
        // This side could not encode the call, or not decode what came back.
        message = "A call to window " + std::to_string(windowId) + " did not arrive: " + e.what();
    }
    if (message) throw MissingPeerException(*message);
    throw MissingPeerException(windowId);
}

// Until a handler is set, calls from other windows fail with MissingPeerException, because
// invokeOnWindow checks for one before it sends.
void MultiWindowClient::setMethodHandler(MethodHandler handler) const {
    // What the channel cannot carry between the windows is a call that did not arrive.
    inbound_.setMethodCallHandler(std::move(handler), MissingPeerException::kCode);
}

}  // namespace embedder

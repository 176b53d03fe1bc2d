/*
 * Keeps a window's handlers in a table by method name and answers incoming calls from it. A
 * registration first goes through bind and bindNow, which fetch the window id and install one
 * handler on the client, and only then adds its entries. Registrations work on the shared State
 * instead of the dispatcher and check gone after waiting, since the destructor may have run
 * meanwhile.
 */
#include "feature/utils/desktop_window_method_dispatcher.h"

#include <map>

#include "async/async.h"
#include "embedder/window.h"

namespace app {

struct DesktopWindowMethodDispatcher::State {
    const async::Context* context = nullptr;
    const embedder::MultiWindowClient* client = nullptr;
    std::map<std::string, Handler> handlers;
    std::optional<std::int64_t> windowId;
    // The bind in flight, shared by concurrent registrations; reset at unbind.
    async::SharedResult<void> bindOnce{/*cacheFailure=*/false};
    bool bound = false;
    bool gone = false;
};

namespace {

using StatePtr = std::shared_ptr<DesktopWindowMethodDispatcher::State>;
using WeakState = std::weak_ptr<DesktopWindowMethodDispatcher::State>;

QCoro::Task<embedder::Value> dispatch(WeakState weak, embedder::MethodCall call) {
    // Copied out of the table, so the callable and its captures stay alive while its reply is
    // awaited, even if the name is unregistered or replaced meanwhile. The state itself is held
    // only for the lookup.
    DesktopWindowMethodDispatcher::Handler handler;
    if (StatePtr state = weak.lock()) {
        auto it = state->handlers.find(call.method);
        if (it != state->handlers.end()) handler = it->second;
    }
    if (!handler) co_return embedder::Value();
    auto reply = handler(std::move(call));
    co_return co_await std::move(reply);
}

QCoro::Task<void> bindNow(StatePtr state) {
    if (!state->windowId) {
        auto current = state->client->currentWindow();
        const embedder::MultiWindowClient::Current window = co_await std::move(current);
        // The destructor found bound false and removed nothing, so a handler installed now would
        // stay on the client.
        if (state->gone) co_return;
        state->windowId = window.windowId;
    }
    const WeakState weak = state;
    state->client->setMethodHandler([weak](embedder::MethodCall call) { return dispatch(weak, std::move(call)); });
    // Set last, so a failed installation leaves the dispatcher unbound.
    state->bound = true;
}

QCoro::Task<void> bind(StatePtr state) {
    if (state->bound) co_return;
    std::function<QCoro::Task<void>()> factory = [state] { return bindNow(state); };
    auto shared = state->bindOnce.get(std::move(factory));
    co_await std::move(shared);
}

QCoro::Task<void> registerWith(StatePtr state, DesktopWindowMethodDispatcher::Handlers handlers) {
    auto bound = bind(state);
    co_await std::move(bound);
    if (state->gone) co_return;
    // A name given twice in one list ends with its later handler.
    for (auto& entry : handlers) state->handlers[entry.first] = std::move(entry.second);
}

}  // namespace

DesktopWindowMethodDispatcher::DesktopWindowMethodDispatcher(const async::Context& context,
                                                             const embedder::MultiWindowClient& client)
    : state_(std::make_shared<State>()) {
    state_->context = &context;
    state_->client = &client;
}

DesktopWindowMethodDispatcher::~DesktopWindowMethodDispatcher() {
    state_->gone = true;
    // Calls that come later do not arrive, as for a window without handler.
    if (state_->bound) state_->client->setMethodHandler(nullptr);
}

// Hands over the state and not this, so the dispatcher may be destroyed while the registration
// waits.
QCoro::Task<void> DesktopWindowMethodDispatcher::registerHandlers(Handlers handlers) {
    return registerWith(state_, std::move(handlers));
}

QCoro::Task<void> DesktopWindowMethodDispatcher::unregisterMethods(std::vector<std::string> names) {
    // Names that are not registered are ignored.
    for (const std::string& name : names) state_->handlers.erase(name);
    if (state_->handlers.empty() && state_->bound) {
        state_->client->setMethodHandler(nullptr);
        state_->windowId.reset();
        state_->bound = false;
        // Otherwise the next registration would share the finished bind and install nothing.
        state_->bindOnce.reset();
    }
    co_return;
}

bool DesktopWindowMethodDispatcher::isBound() const { return state_->bound; }
bool DesktopWindowMethodDispatcher::hasHandler(const std::string& name) const {
    return state_->handlers.count(name) != 0;
}
std::size_t DesktopWindowMethodDispatcher::handlerCount() const { return state_->handlers.size(); }
std::optional<std::int64_t> DesktopWindowMethodDispatcher::windowId() const {
    return state_->bound ? state_->windowId : std::nullopt;
}

}  // namespace app

#pragma once
// The one inter-window method handler of a window, shared by name: parts of
// the window register handlers for individual method names, and the window's
// handler is installed while at least one name is registered.
//
// A call for a registered name runs its handler and replies with its result
// (a failure of the handler fails the call); a call for any other name
// replies nothing. Binding (fetching the window's multi-window id and
// installing the handler) is single flight: concurrent registrations install
// it once. When the last name goes, the handler is removed and the window id
// forgotten; a later registration binds again.
//
// One per window (AppRuntime::methodDispatcher()), on the window's thread.
// Work in flight holds only the dispatcher's shared state: the dispatcher
// may go first, after which nothing more is installed; its going removes the
// window's handler. The client must outlive it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "embedder/channel.h"

namespace async {
class Context;
}

namespace embedder {
class MultiWindowClient;
}

namespace app {

class DesktopWindowMethodDispatcher {
public:
    using Handler = std::function<QCoro::Task<embedder::Value>(embedder::MethodCall call)>;
    using Handlers = std::vector<std::pair<std::string, Handler>>;

    // The context and the client belong to the window and outlive the
    // dispatcher.
    DesktopWindowMethodDispatcher(const async::Context& context, const embedder::MultiWindowClient& client);
    ~DesktopWindowMethodDispatcher();
    DesktopWindowMethodDispatcher(const DesktopWindowMethodDispatcher&) = delete;
    DesktopWindowMethodDispatcher& operator=(const DesktopWindowMethodDispatcher&) = delete;

    // Binds first, then adds every entry (replacing a handler of the same
    // name). A failed bind fails the call and adds nothing.
    QCoro::Task<void> registerHandlers(Handlers handlers);
    // Removes the names; unbinds when no handler is left.
    QCoro::Task<void> unregisterMethods(std::vector<std::string> names);

    bool isBound() const;
    bool hasHandler(const std::string& name) const;
    std::size_t handlerCount() const;
    // This window's multi-window id while bound.
    std::optional<std::int64_t> windowId() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app

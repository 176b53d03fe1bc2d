#include "plugins/tavrin_window_manager_plugin.h"

#include <QPointer>
#include <QQuickView>

#include "embedder/window.h"

namespace host {
namespace {

const char* const kChannel = "tavrin_window_manager";

// The window's view while the window is still one of the registry's: a
// window being torn down is not brought back.
QQuickView* liveView(const QPointer<embedder::WindowEngine>& window, std::int64_t id) {
    embedder::WindowRegistry* registry = embedder::WindowRegistry::instance();
    if (!window || !registry || registry->find(id) != window.data()) return nullptr;
    return &window->view();
}

}  // namespace

void registerTavrinWindowManagerPlugin(embedder::WindowEngine& window) {
    embedder::MethodChannel(window.messenger(), kChannel)
        .setMethodCallHandler([window = QPointer<embedder::WindowEngine>(&window),
                               id = window.id()](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
            if (call.method != "showInactive") throw embedder::NotImplemented{};
            QQuickView* view = liveView(window, id);
            if (!view) throw embedder::PlatformException("no_window");
            if (!view->isVisible()) {
                // Shown without the window manager giving it the focus.
                view->setProperty("_q_showWithoutActivating", true);
                view->show();
                view->setProperty("_q_showWithoutActivating", QVariant());
            }
            view->raise();
            co_return embedder::Value();
        });
}

}  // namespace host

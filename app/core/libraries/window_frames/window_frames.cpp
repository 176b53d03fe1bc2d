#include "core/libraries/window_frames/window_frames.h"

#include <QQuickWindow>
#include <QtDebug>

#include <exception>
#include <utility>

#include "async/async.h"

namespace app {

QCoro::Task<void> nextFrame(WindowFrames& frames) {
    async::Completer<void> ended;
    // Built before the await (GCC 12 mishandles a std::function made inside a
    // co_await expression).
    std::function<void()> complete = [ended]() mutable {
        if (!ended.isCompleted()) ended.complete();
    };
    frames.afterFrame(std::move(complete));
    co_await ended.future();
}

QuickWindowFrames::QuickWindowFrames(QQuickWindow& window) : window_(&window) {
    // afterAnimating is emitted on the window's thread in every render loop.
    connect(&window, &QQuickWindow::afterAnimating, this, &QuickWindowFrames::frameStarted, Qt::DirectConnection);
}

QuickWindowFrames::~QuickWindowFrames() = default;

void QuickWindowFrames::afterFrame(std::function<void()> fn) {
    waiting_.push_back(async::bindToCurrent(std::move(fn)));
    if (!building_ && window_) window_->update();
}

void QuickWindowFrames::frameStarted() {
    if (building_) return;
    building_ = true;
    // Runs once the window's thread is back in its event loop: polishing and
    // the scene's synchronisation of this frame are done by then.
    QMetaObject::invokeMethod(this, &QuickWindowFrames::frameEnded, Qt::QueuedConnection);
}

void QuickWindowFrames::frameEnded() {
    building_ = false;
    auto waiting = std::exchange(waiting_, {});
    for (auto& fn : waiting) {
        // Nothing may cross Qt's event dispatch.
        try {
            fn();
        } catch (const std::exception& e) {
            qWarning("QuickWindowFrames: work after a frame threw: %s", e.what());
        } catch (...) {
            qWarning("QuickWindowFrames: work after a frame threw");
        }
    }
}

}  // namespace app

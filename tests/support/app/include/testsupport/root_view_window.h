#pragma once
// A main window under test with its runtime and no start-up, and the
// persisted store the root view keeps (open in its own folder, outliving the
// window as the start-up's store does). A test runs the root view itself, at
// the point it chooses.
#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

#include "embedder/window.h"
#include "runtime/app_runtime.h"
#include "state/persisted_store.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace testsupport {

struct RootViewWindow {
    // Makes the window (960 × 600) on isolated start options, changed by
    // adjust when given, and opens the store. False when either failed.
    bool open(const std::function<void(app::StartOptions&)>& adjust = {}) {
        if (!dir.isValid()) return false;
        app::StartOptions options = isolatedStartOptions(dir.path());
        if (adjust) adjust(options);
        registry.setPluginRegistrant([](embedder::WindowEngine& w) { w.view().resize(960, 600); });
        registry.setEntry([options](embedder::WindowEngine& w) {
            w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
        });
        window = &registry.createMainWindow();
        runtime = app::AppRuntime::of(*window);
        if (!runtime) return false;
        runTask(store.open(dir.filePath(QStringLiteral("state"))));
        return true;
    }
    // Destroys the window and waits until it has gone; true when it went
    // (or was never made).
    bool close() {
        if (!window) return true;
        embedder::WindowEngine* closing = window;
        window = nullptr;
        runtime = nullptr;
        return destroyAndWait(closing, [&] { registry.destroyWindow(closing->id()); });
    }

    // Moves the window's virtual time on by `advance`, then runs its due work
    // and queued Qt work, deferred deletions included.
    void settle(std::chrono::milliseconds advance = std::chrono::milliseconds(0)) {
        auto& scheduler = dynamic_cast<async::VirtualScheduler&>(runtime->scheduler());
        if (advance.count() > 0) scheduler.advance(advance);
        for (int i = 0; i < 5; ++i) {
            scheduler.runUntilIdle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        scheduler.runUntilIdle();
    }

    QTemporaryDir dir;
    state::PersistedStore store;
    embedder::WindowRegistry registry;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
};

}  // namespace testsupport

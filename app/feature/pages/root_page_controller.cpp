/*
 * Keeps one controller per QML engine and feeds it the progress of that window's start-up.
 * followStartup() installs the controller, spawns a coroutine that hands the decided kind to the
 * cubit, and returns a scope whose destructor reports the end. The coroutine and the scope hold
 * the controller weakly and check the context's alive token before touching the cubit.
 */
#include "feature/pages/root_page_controller.h"

#include <QQmlEngine>
#include <QtGlobal>

#include <exception>

namespace app {

RootPageController::RootPageController(state::StateObserver* observer, QObject* parent)
    : QObject(parent), startupCubit_(observer) {
    state::bindCubit(startupCubit_, startupFields_,
                     state::field("kind",
                                  [](const WindowStartupState& s) {
                                      return s.kind ? QString::fromLatin1(windowKindName(*s.kind)) : QString();
                                  }),
                     state::field("finished", &WindowStartupState::finished));
}

RootPageController::~RootPageController() = default;

RootPageController* RootPageController::of(QQmlEngine& engine) {
    // Direct children are enough, because install() parents the controller to the engine itself.
    return engine.findChild<RootPageController*>(QString(), Qt::FindDirectChildrenOnly);
}

RootPageController* RootPageController::install(QQmlEngine& engine, state::StateObserver* observer) {
    // A repeated install keeps the first controller and its observer; the observer passed this
    // time is ignored.
    if (RootPageController* existing = of(engine)) return existing;
    auto* controller = new RootPageController(observer, &engine);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

RootPageController* RootPageController::create(QQmlEngine* qmlEngine, QJSEngine*) {
    if (RootPageController* installed = of(*qmlEngine)) return installed;
    qWarning("RootPageController: no start-up follows this engine; its root page shows an undecided start-up");
    return install(*qmlEngine, nullptr);
}

// The count is stored, not just a flag, so a scope opened during unwinding still works: opened at
// 1 and left at 1 it reports the end, left at 2 it does not.
RootPageController::StartupScope::StartupScope(QPointer<RootPageController> controller, std::weak_ptr<void> alive)
    : controller_(std::move(controller)), alive_(std::move(alive)), exceptionsAtStart_(std::uncaught_exceptions()) {}

RootPageController::StartupScope::~StartupScope() {
    if (std::uncaught_exceptions() > exceptionsAtStart_) return;  // the start-up failed
    if (!controller_ || !async::stillAlive(alive_)) return;
    controller_->startupCubit().startupFinished();
}

RootPageController::StartupScope RootPageController::followStartup(QQmlEngine& engine, const async::Context& context,
                                                                   async::Completer<WindowKind> kind,
                                                                   state::StateObserver* observer) {
    QPointer<RootPageController> controller = install(engine, observer);
    // The lambda captures nothing: its closure dies with this statement, while coroutine
    // parameters live in the coroutine's frame across the co_await.
    async::spawn(context, [](QPointer<RootPageController> controller, async::Completer<WindowKind> kind,
                             std::weak_ptr<void> alive) -> QCoro::Task<void> {
        const WindowKind decided = co_await kind.future();
        if (controller && async::stillAlive(alive)) controller->startupCubit().kindDecided(decided);
    }(controller, std::move(kind), context.alive()));
    return StartupScope(controller, context.alive());
}

}  // namespace app

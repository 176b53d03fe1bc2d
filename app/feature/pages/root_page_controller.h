#pragma once
// The view controller of every window's root page (TavrinApp.qml,
// TrainingWindowRoot.qml, SettingsWindowRoot.qml). QML reaches the one of its
// own engine as the singleton `RootPageController` of "Velmora.App":
//     import Velmora.App
//     readonly property string windowKind: RootPageController.startup.kind
//     readonly property bool startupFinished: RootPageController.startup.finished
// `startup.kind` is "" until the start-up has decided the window's kind, then
// "main", "training" or "settings"; `startup.finished` turns true once the
// start-up has run to its end. Each notifies only when it changes.
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "async/async.h"
#include "feature/cubits/window_startup_cubit.h"
#include "state/state_adapter.h"

class QJSEngine;
class QQmlEngine;

namespace app {

class RootPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QObject* startup READ startup CONSTANT)

public:
    // The start-up holder is the root page's own; `observer` (not owned, may
    // be null) hears its errors and changes. No default constructor on
    // purpose: Qt 6.4 would build the QML singleton with it instead of
    // calling create().
    explicit RootPageController(state::StateObserver* observer, QObject* parent = nullptr);
    ~RootPageController() override;

    QObject* startup() { return &startupFields_; }
    WindowStartupCubit& startupCubit() { return startupCubit_; }

    // The controller of `engine`: created as the engine's child on the first
    // call, the existing one afterwards.
    static RootPageController* install(QQmlEngine& engine, state::StateObserver* observer);
    // The controller installed for `engine`, or null.
    static RootPageController* of(QQmlEngine& engine);
    // The QML singleton of an engine: its installed controller. An engine
    // without one gets a controller whose start-up stays undecided.
    static RootPageController* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Ends when a start-up ends. Destroyed at the end of the start-up, it
    // marks the start-up finished; not when the start-up ends by an
    // exception, and not once the window's asynchronous context is gone.
    class StartupScope {
    public:
        StartupScope(QPointer<RootPageController> controller, std::weak_ptr<void> alive);
        ~StartupScope();
        StartupScope(const StartupScope&) = delete;
        StartupScope& operator=(const StartupScope&) = delete;

    private:
        QPointer<RootPageController> controller_;
        std::weak_ptr<void> alive_;
        int exceptionsAtStart_;
    };

    // Installs the controller of the window's engine and lets its start-up
    // holder follow the start-up: the kind as soon as `kind` completes, the
    // end when the returned scope ends. Held by the start-up for its whole run.
    [[nodiscard]] static StartupScope followStartup(QQmlEngine& engine, const async::Context& context,
                                                    async::Completer<WindowKind> kind,
                                                    state::StateObserver* observer);

private:
    WindowStartupCubit startupCubit_;
    state::StateAdapter startupFields_;
};

}  // namespace app

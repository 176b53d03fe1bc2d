#pragma once
// The dialogs of one window. Every window has one DialogService (made by the
// window's runtime, reachable from its QML engine with DialogService::of):
//  - in the main window a dialog is a modal page on the window's router
//    (router::Router::pushModal), drawn by the root view above the pages
//    under it;
//  - in a child window (no router) a dialog is drawn by the DialogHost item
//    of its ChildWindowFrame.qml, below the window's toasts.
//
//     DialogRequest request{QUrl("qrc:/qt/qml/Velmora/App/.../MyDialogPage.qml"), label, {{"title", title}}};
//     std::optional<bool> answer = co_await dialogs.show(std::move(request));
//
// (A named request: GCC 12 destroys a brace-initialised temporary of a
// co_await expression twice.) A dialog whose confirmation acts goes through
// showThenConfirm (below), as ConfirmDialog and NotifyDialog do.
//
// A dialog fades in over 220 ms when it opens and out over 220 ms when it
// closes itself, on the window's WindowAnimation clock. show() completes once
// the dialog has gone, on a later turn than the one that removed it:
//  - true or false: the dialog closed itself with that answer;
//  - none: it was removed otherwise: the router went somewhere (go), some
//    other code popped it, its host went, or the window is closing.
// show() has no failure of its own.
//
// How a dialog's QML answers. The request's component is the whole page of
// the dialog (normally a DialogOverlay around its view). It is created with
// the request's properties and a `dialog` property, the DialogSession:
//
//     DialogOverlay {
//         required property DialogSession dialog
//         property string title            // from the request's properties
//         dismissible: true
//         barrierLabel: dialog.barrierLabel
//         onDismissed: dialog.close(false)
//         MyDialogView { onConfirmed: dialog.close(true); onCancelled: dialog.close(false) }
//     }
//
// dialog.close(result) starts the closing fade; only the first close counts.
// C++ may close a dialog the same way, or drop() it (answer none), through
// the session that show() hands to its `opened` callback.
//
// The window closing: closeAll() answers every open dialog none at once,
// first thing in the window's teardown, so an awaiting caller never starts
// what a confirmation would have started. Nothing here touches a view or a
// session that has gone: each is reached through a guard.
//
// All on the window's thread.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/life_token.h"

class QQmlEngine;

namespace router {
class Page;
class Router;
}  // namespace router

namespace app {

class DialogHost;
class DialogService;
class LocaleSettings;
struct Translations;

// What to show.
struct DialogRequest {
    // The dialog's page (a QML component, normally a DialogOverlay around
    // the dialog's view).
    QUrl component;
    // What assistive technology says of the dialog's dimmed barrier.
    QString barrierLabel;
    // Initial properties of the component (besides `dialog`).
    QVariantMap properties;
};

// One open dialog: what its page is given as `dialog`.
class DialogSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A dialog is opened by the window's DialogService.")
    Q_PROPERTY(QUrl component READ component CONSTANT)
    Q_PROPERTY(QString barrierLabel READ barrierLabel CONSTANT)
    Q_PROPERTY(QVariantMap properties READ properties CONSTANT)
    // Its closing fade plays: it has answered and takes no more input.
    Q_PROPERTY(bool closing READ isClosing NOTIFY closingChanged)
    // It has gone from the user's view (its page may still be on a stack).
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)

public:
    ~DialogSession() override;

    const QUrl& component() const { return request_.component; }
    const QString& barrierLabel() const { return request_.barrierLabel; }
    const QVariantMap& properties() const { return request_.properties; }
    bool isClosing() const { return closing_; }
    bool isFinished() const { return finished_; }

    // The dialog answers: its closing fade starts, and once it has played
    // the dialog goes and show() completes with `result`. Later calls, and
    // calls once the dialog was removed otherwise, do nothing.
    Q_INVOKABLE void close(bool result);
    // Its owner takes it away: it closes as close() does, but show()
    // answers none (e.g. a newer dialog of the same kind replaces it).
    void drop();

    // For the dialog's route view (DialogRoute.qml): it shows the dialog,
    // it went, its closing fade has played, its page could not be made.
    Q_INVOKABLE void viewShown();
    Q_INVOKABLE void viewGone();
    Q_INVOKABLE void closingFaded();
    Q_INVOKABLE void viewFailed(const QString& error);

Q_SIGNALS:
    void closingChanged();
    void finishedChanged();

private:
    friend class DialogService;
    DialogSession(DialogService& service, DialogRequest request);
    void closeWith(std::optional<bool> result);
    void setFinished();

    async::WeakHandle<DialogService> service_;
    DialogRequest request_;
    // Set when the dialog closed itself: the answer show() gives.
    std::optional<bool> result_;
    // What show() waits for.
    async::Completer<std::optional<bool>> answered_;
    QPointer<router::Page> page_;
    int views_ = 0;
    bool closing_ = false;
    bool finished_ = false;
    // Its page is being popped by the service (not by someone else).
    bool popping_ = false;
    // Its answer is given or on its way.
    bool answering_ = false;
};

class DialogService : public QObject {
    Q_OBJECT

public:
    // The dialog's page in the main window's router, and each dialog's view
    // in a child window's host.
    static constexpr const char* kRouteView = "qrc:/qt/qml/Velmora/App/feature/components/kit/dialogs/DialogRoute.qml";
    static constexpr const char* kModalTypeName = "DialogRoute";

    // context and locale are the window's and outlive the service.
    DialogService(const async::Context& context, const LocaleSettings& locale, QObject* parent = nullptr);
    // Open dialogs answer none.
    ~DialogService() override;
    DialogService(const DialogService&) = delete;
    DialogService& operator=(const DialogService&) = delete;

    // The main window: dialogs become modal pages of `router` (which must
    // outlive every show() under way, or go with the window).
    void bindRouter(router::Router& router);
    // Child windows: the DialogHost of the window's frame, while it lives.
    // The last one attached shows the dialogs opened from then on; a host
    // that goes takes its dialogs with it (they answer none).
    void attachHost(DialogHost& host);
    void detachHost(DialogHost& host);

    // Opens a dialog and completes with its answer (see above). With neither
    // a router nor a host, or when the router refuses the page, it answers
    // none at once (with a warning). `opened`, when given, is called with
    // the dialog's session as soon as it is open.
    QCoro::Task<std::optional<bool>> show(DialogRequest request,
                                          std::function<void(DialogSession&)> opened = {});

    // The window is closing: every open dialog answers none now, including
    // one whose answer was not delivered yet; views are left to go with the
    // window.
    void closeAll();

    // The dialogs open now, oldest first.
    std::vector<DialogSession*> openDialogs() const;
    // The window's texts in its current language.
    const Translations& texts() const;

    // Makes this the service that the QML of `engine` (the window's) finds.
    void installOn(QQmlEngine& engine);
    static DialogService* of(QQmlEngine& engine);

private:
    friend class DialogSession;
    void present(DialogSession& session);
    // The dialog has faded out after close(): take it away, then answer.
    // Later: on a later turn (the view that asks may be inside its own
    // signal, or the caller inside a navigation).
    void finishClosed(DialogSession& session);
    void finishClosedLater(DialogSession& session);
    // The dialog's page left the router.
    void pageClosed(DialogSession& session);
    // Answers show() on a later turn, unless closeAll() answers first.
    void answerLater(DialogSession& session, std::optional<bool> answer);
    void answerNow(DialogSession& session, std::optional<bool> answer);
    void forget(DialogSession& session);
    void popFinishedTop();

    const async::Context* context_;
    const LocaleSettings* locale_;
    QPointer<router::Router> router_;
    std::vector<QPointer<DialogHost>> hosts_;
    std::vector<QPointer<DialogSession>> open_;
    // Answers on their way (see answerLater).
    std::vector<async::Completer<std::optional<bool>>> pending_;
    QPointer<QQmlEngine> engine_;
    bool popQueued_ = false;
    bool closed_ = false;
    async::LifeToken life_;  // last: it ends first
};

// Shows the request and, when it answers true, runs onConfirm (if any) once
// the dialog has gone and awaits it: its error is the result's error. The
// window closing (none) starts nothing. The form of every dialog whose
// confirmation acts (ConfirmDialog, NotifyDialog, custom dialogs).
QCoro::Task<std::optional<bool>> showThenConfirm(DialogService& dialogs, DialogRequest request,
                                                 std::function<QCoro::Task<void>()> onConfirm);

// The place of a child window's dialogs (in ChildWindowFrame.qml, below its
// toasts): attaches to its engine's DialogService when complete and draws
// each of the window's dialogs filling itself, the newest on top.
class DialogHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit DialogHost(QQuickItem* parent = nullptr);
    ~DialogHost() override;

    void componentComplete() override;

    // Called by the service.
    void add(DialogSession& session);
    void remove(DialogSession& session);
    // The dialogs it draws, oldest first.
    std::vector<DialogSession*> sessions() const;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    struct Entry {
        QPointer<DialogSession> session;
        QPointer<QQuickItem> view;
    };
    std::vector<Entry> entries_;
    QPointer<DialogService> service_;
};

}  // namespace app

/*
 * Opens a window's dialogs and brings each caller's answer back. show() makes a session, present()
 * puts it on the router as a modal page or into the newest DialogHost, and the caller awaits the
 * session's Completer. closeWith() records the result; when the fade has played or no view is
 * left, finishClosed() runs on a later turn, takes the dialog away and answers, while removal by
 * someone else ends in none. answering_ lets the first answer win, and pending_ holds undelivered
 * ones so that closeAll() can turn them into none. Queued work checks the service's life token
 * before it touches a member.
 */
#include "feature/components/kit/dialogs/dialog_service.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "router/router.h"

namespace app {

namespace {

constexpr const char* kEngineProperty = "_velmoraDialogService";

// A QPointer turns null when its object is destroyed. The order of the rest is kept: hosts_.back()
// must stay the newest host, and open_ is listed oldest first.
template <typename T>
void dropNull(std::vector<QPointer<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const QPointer<T>& p) { return p.isNull(); }), list.end());
}

}  // namespace

// ---- DialogSession ----

DialogSession::DialogSession(DialogService& service, DialogRequest request)
    : service_(service.life_.handle(service)), request_(std::move(request)) {}

DialogSession::~DialogSession() {
    // Its page or its service went without it answering: none.
    if (DialogService* service = service_.get()) {
        service->forget(*this);
        service->answerLater(*this, std::nullopt);
    }
}

void DialogSession::close(bool result) { closeWith(result); }

void DialogSession::drop() { closeWith(std::nullopt); }

void DialogSession::closeWith(std::optional<bool> result) {
    if (closing_ || finished_ || answering_) return;
    result_ = result;
    closing_ = true;
    Q_EMIT closingChanged();
    // With no view there is no fade to wait for, so the finish is queued here; otherwise
    // closingFaded() or the last viewGone() queues it.
    if (views_ == 0)
        if (DialogService* service = service_.get()) service->finishClosedLater(*this);
}

void DialogSession::viewShown() { ++views_; }

void DialogSession::viewGone() {
    // Held at zero: an unmatched call would make it -1, and the next viewShown() would then count
    // 0 with a view on screen.
    views_ = std::max(0, views_ - 1);
    if (views_ == 0 && closing_ && !finished_)
        if (DialogService* service = service_.get()) service->finishClosedLater(*this);
}

void DialogSession::closingFaded() {
    if (!closing_ || finished_) return;
    if (DialogService* service = service_.get()) service->finishClosedLater(*this);
}

void DialogSession::viewFailed(const QString& error) {
    qWarning().noquote() << "A dialog could not be shown, it answers none:" << error;
    if (!closing_) {
        drop();
        return;
    }
    // Closing already: its view will not say when the fade has played.
    result_.reset();
    if (!finished_)
        if (DialogService* service = service_.get()) service->finishClosedLater(*this);
}

void DialogSession::setFinished() {
    if (finished_) return;
    finished_ = true;
    Q_EMIT finishedChanged();
}

// ---- DialogService ----

DialogService::DialogService(const async::Context& context, const LocaleSettings& locale, QObject* parent)
    : QObject(parent), context_(&context), locale_(&locale) {}

DialogService::~DialogService() {
    closeAll();
    // Cleared just when it still names this service, so that one installed later on the same
    // engine stays. The cast in of() works here because the object is still a DialogService while
    // this destructor's body runs.
    if (engine_ && of(*engine_) == this) engine_->setProperty(kEngineProperty, QVariant());
    // Sessions it owns (a host's) go with it; they find it gone.
    life_.end();
}

void DialogService::bindRouter(router::Router& router) {
    router_ = &router;
    connect(&router, &router::Router::changed, this, &DialogService::popFinishedTop);
}

void DialogService::attachHost(DialogHost& host) {
    dropNull(hosts_);
    if (std::find(hosts_.begin(), hosts_.end(), &host) == hosts_.end()) hosts_.emplace_back(&host);
}

void DialogService::detachHost(DialogHost& host) {
    hosts_.erase(std::remove(hosts_.begin(), hosts_.end(), &host), hosts_.end());
    // Its dialogs went with it.
    for (DialogSession* session : host.sessions()) {
        // sessions() returned a copy and deletion is deferred, so the loop's pointers stay valid.
        // A dialog whose answer is already on its way keeps that answer.
        session->setFinished();
        answerLater(*session, std::nullopt);
        forget(*session);
        session->deleteLater();
    }
}

QCoro::Task<std::optional<bool>> DialogService::show(DialogRequest request,
                                                     std::function<void(DialogSession&)> opened) {
    auto* session = new DialogSession(*this, std::move(request));
    // Copied out because the session may be gone before the answer comes; completing the session's
    // copy completes the future awaited here.
    const async::Completer<std::optional<bool>> answered = session->answered_;
    const QPointer<DialogSession> alive(session);
    if (closed_) {
        answerNow(*session, std::nullopt);
        session->deleteLater();
    } else {
        open_.emplace_back(session);
        present(*session);
    }
    if (opened && alive && !alive->answering_) opened(*alive);
    // Nothing of this service or the session is touched from here on.
    co_return co_await answered.future();
}

void DialogService::present(DialogSession& session) {
    if (router_) {
        router::PageContent content;
        content.component = QUrl(QString::fromUtf8(kRouteView));
        // The content owns the session from here on, so after a pushModal() that throws, the
        // reference must not be used again.
        content.controller.reset(&session);
        const QPointer<DialogSession> guard(&session);
        try {
            router::Page& page = router_->pushModal(std::move(content), router::ModalOptions{kModalTypeName, {}});
            session.page_ = &page;
            // The session is the connection's context, so its destruction disconnects this. The
            // value the page closes with is ignored: pageClosed() takes the answer from the
            // session.
            connect(&page, &router::Page::closed, &session, [this, alive = life_.weak(), guard](const QVariant&) {
                if (async::stillAlive(alive) && guard) pageClosed(*guard);
            });
        } catch (const std::exception& e) {
            // The page took the session with it: it answered none.
            qWarning("DialogService: the router refused the dialog's page (%s); it answers none", e.what());
        }
        return;
    }
    dropNull(hosts_);
    if (!hosts_.empty()) {
        // No page owns the session here, so the service does until finishClosed() or detachHost()
        // deletes it.
        session.setParent(this);
        hosts_.back()->add(session);
        return;
    }
    qWarning("DialogService: this window has no router and no dialog host; the dialog answers none");
    session.setFinished();
    answerLater(session, std::nullopt);
    forget(session);
    session.deleteLater();
}

void DialogService::finishClosed(DialogSession& session) {
    if (session.finished_) return;
    session.setFinished();
    if (session.page_) {
        // Set before pop(), as the page's closed signal may arrive inside that call and
        // pageClosed() gives result_ only while this is set.
        session.popping_ = true;
        if (router_ && router_->top() == session.page_ && router_->pop()) return;  // pageClosed answers
        // Not on top (or the router is navigating): it answers now and
        // leaves the stack once it is on top.
        session.popping_ = false;
        // Say dialog A closes with true under dialog B: A answers true now and its page waits.
        // When B goes, popFinishedTop() pops A's page, and the none that pageClosed() then gives
        // is ignored because answering_ is set.
        answerLater(session, session.result_);
        popFinishedTop();
        return;
    }
    dropNull(hosts_);
    for (const auto& host : hosts_) host->remove(session);
    answerLater(session, session.result_);
    forget(session);
    session.deleteLater();
}

void DialogService::finishClosedLater(DialogSession& session) {
    async::Context::Scope scope(*context_);
    context_->microtasks().post(async::bindToCurrent([alive = life_.weak(), this, guard = QPointer(&session)] {
        // The life token is checked first, because closed_ is a member and must not be read once
        // the service has gone. After closeAll() a queued finish is dropped.
        if (async::stillAlive(alive) && guard && !closed_) finishClosed(*guard);
    }));
}

void DialogService::pageClosed(DialogSession& session) {
    // A page removed by someone else answers none even when result_ is set: close(true) followed
    // by the router leaving before the fade ends gives none.
    const std::optional<bool> answer = session.popping_ ? session.result_ : std::nullopt;
    session.popping_ = false;
    session.setFinished();
    answerLater(session, answer);
    forget(session);
}

void DialogService::answerLater(DialogSession& session, std::optional<bool> answer) {
    if (session.answering_) return;
    session.answering_ = true;
    async::Completer<std::optional<bool>> answered = session.answered_;
    // Listed so that closeAll() can complete it before the posted task runs; the task then finds
    // it completed and leaves it alone.
    pending_.push_back(answered);
    // Whoever awaits it may navigate: never inside the navigation that
    // removed the dialog.
    async::Context::Scope scope(*context_);
    context_->microtasks().post(async::bindToCurrent([answered, answer]() mutable {
        if (!answered.isCompleted()) answered.complete(answer);
    }));
}

void DialogService::answerNow(DialogSession& session, std::optional<bool> answer) {
    session.answering_ = true;
    async::Completer<std::optional<bool>> answered = session.answered_;
    if (!answered.isCompleted()) answered.complete(answer);
}

void DialogService::closeAll() {
    // Set first, so that a show() started by a resumed caller answers none and queued finishes do
    // nothing.
    closed_ = true;
    // Moved out of the member because completing an answer can run caller code that changes open_
    // during the loop.
    const std::vector<QPointer<DialogSession>> open = std::exchange(open_, {});
    for (const auto& session : open) {
        if (!session) continue;
        session->closing_ = true;
        if (!session->answering_) answerNow(*session, std::nullopt);
    }
    // Answers that were on their way are none instead.
    for (auto& answered : std::exchange(pending_, {}))
        if (!answered.isCompleted()) answered.complete(std::nullopt);
}

void DialogService::forget(DialogSession& session) {
    open_.erase(std::remove(open_.begin(), open_.end(), &session), open_.end());
    dropNull(open_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const async::Completer<std::optional<bool>>& c) { return c.isCompleted(); }),
                   pending_.end());
}

void DialogService::popFinishedTop() {
    if (popQueued_ || !router_) return;
    auto* top = router_->top();
    auto* session = top ? qobject_cast<DialogSession*>(top->controller()) : nullptr;
    if (!session || !session->finished_) return;
    popQueued_ = true;
    async::Context::Scope scope(*context_);
    context_->microtasks().post(async::bindToCurrent([alive = life_.weak(), this] {
        if (!async::stillAlive(alive)) return;
        // Cleared before the loop, so that a router change during a pop can queue another pass.
        popQueued_ = false;
        // With finished dialogs A and B under C, once C goes this pops B and then A in one turn.
        // It stops at a page that is not a finished dialog, or when the router refuses.
        while (router_) {
            auto* page = router_->top();
            auto* finished = page ? qobject_cast<DialogSession*>(page->controller()) : nullptr;
            if (!finished || !finished->finished_ || !router_->pop()) break;
        }
    }));
}

// A finished dialog whose page still waits on the stack is left out; one that is still fading is
// included.
std::vector<DialogSession*> DialogService::openDialogs() const {
    std::vector<DialogSession*> out;
    for (const auto& session : open_)
        if (session && !session->finished_) out.push_back(session);
    return out;
}

const Translations& DialogService::texts() const { return locale_->t(); }

void DialogService::installOn(QQmlEngine& engine) {
    engine_ = &engine;
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject*>(this));
}

DialogService* DialogService::of(QQmlEngine& engine) {
    return qobject_cast<DialogService*>(engine.property(kEngineProperty).value<QObject*>());
}

QCoro::Task<std::optional<bool>> showThenConfirm(DialogService& dialogs, DialogRequest request,
                                                 std::function<QCoro::Task<void>()> onConfirm) {
    // Nothing of the service is used once the dialog is shown.
    const std::optional<bool> answer = co_await dialogs.show(std::move(request));
    // None and false both differ from true, so neither runs onConfirm. The function lives in this
    // coroutine's frame until its task is done, which keeps its captures alive.
    if (answer == true && onConfirm) co_await onConfirm();
    co_return answer;
}

// ---- DialogHost ----

DialogHost::DialogHost(QQuickItem* parent) : QQuickItem(parent) {}

DialogHost::~DialogHost() {
    // Done while entries_ is still filled: detachHost() finds the dialogs to end through
    // sessions().
    if (service_) service_->detachHost(*this);
    // The views are the host's own (made with C++ ownership): they go with
    // it, after their sessions were ended, so nothing of a dialog outlives
    // the window's frame.
    for (const Entry& e : std::exchange(entries_, {})) delete e.view.data();
}

void DialogHost::componentComplete() {
    QQuickItem::componentComplete();
    QQmlEngine* engine = qmlEngine(this);
    DialogService* service = engine ? DialogService::of(*engine) : nullptr;
    if (!service) {
        qWarning("DialogHost: no dialog service serves this engine; the window shows no dialogs");
        return;
    }
    service_ = service;
    service->attachHost(*this);
}

void DialogHost::add(DialogSession& session) {
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) {
        session.viewFailed(QStringLiteral("the dialog host has no engine"));
        return;
    }
    // isReady() is asked straight after construction, so the page has to load synchronously, as a
    // qrc URL does.
    QQmlComponent component(engine, QUrl(QString::fromUtf8(DialogService::kRouteView)));
    QQmlContext* context = qmlContext(this) ? qmlContext(this) : engine->rootContext();
    QObject* made = component.isReady()
                        ? component.createWithInitialProperties(
                              {{QStringLiteral("page"), QVariant::fromValue<QObject*>(&session)}}, context)
                        : nullptr;
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        delete made;
        session.viewFailed(component.errorString());
        return;
    }
    // The host deletes the view itself, so the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    view->setParentItem(this);
    view->setSize(size());
    view->setZ(static_cast<qreal>(entries_.size()));
    entries_.push_back(Entry{&session, view});
}

void DialogHost::remove(DialogSession& session) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Entries whose session is already gone are swept out in the same pass.
        if (it->session != &session && it->session) {
            ++it;
            continue;
        }
        if (QQuickItem* view = it->view) {
            // Out of the scene now; deleted once the call that closed it
            // (its own animation's signal) has returned.
            view->setVisible(false);
            view->setParentItem(nullptr);
            view->deleteLater();
        }
        it = entries_.erase(it);
    }
}

std::vector<DialogSession*> DialogHost::sessions() const {
    std::vector<DialogSession*> out;
    for (const Entry& e : entries_)
        if (e.session) out.push_back(e.session);
    return out;
}

void DialogHost::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (const Entry& e : entries_)
        if (e.view) e.view->setSize(newGeometry.size());
}

}  // namespace app

/*
 * Runs the pages behind the main window's routes: each build parses the page's fixed location,
 * makes or keeps a screen, and publishes title, message and parameters to QML. build() drives the
 * sequence and the subclass's buildView() does the route's work, calling make() for a screen and
 * showView() to mount it. The page owns its screen through a raw pointer that outlasts rebuilds.
 * Home and classroom screens are refreshed in place, while recording and settings screens stay as
 * first made.
 */
#include "feature/pages/route_page.h"

#include <QVariantMap>

#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "feature/parts/home/home_view.h"
#include "router/router.h"

namespace app {

namespace {

constexpr const char* kNone = "none";

std::string textOr(const std::optional<std::string>& value) { return value.value_or(kNone); }

}  // namespace

// ---- RoutePage -------------------------------------------------------------

RoutePage::RoutePage(std::string route, router::Location location, bool canGoBack, router::Router* router)
    : route_(std::move(route)), location_(std::move(location)), canGoBack_(canGoBack), router_(router) {}

// Needs no signal or null check: after releaseView() the pointer is null and the delete does
// nothing.
RoutePage::~RoutePage() { delete screen_; }

// Defined here because the header only forward-declares ViewController, and the conversion to
// QObject* needs the full type.
QObject* RoutePage::viewObject() const { return screen_; }

void RoutePage::releaseView() {
    if (!screen_) return;
    // The member is cleared before the signal, so bindings that read `view` again get null while
    // the old screen still exists. A nested call returns at the check above.
    ViewController* screen = std::exchange(screen_, nullptr);
    // QML lets go of it first (the items' bindings end with their context),
    // then it goes while what it uses is still there.
    Q_EMIT viewChanged();
    delete screen;
}

// Takes ownership of the screen. It is mounted before viewChanged, so QML meets a mounted screen
// on its first read.
void RoutePage::showView(std::unique_ptr<ViewController> view) {
    if (!view) return;
    delete std::exchange(screen_, view.release());
    screen_->mount();
    Q_EMIT viewChanged();
}

router::Router* RoutePage::pageRouter() const { return router_; }

// Walks the stack from the top and lets the first non-modal page decide. With home, classroom and
// a dialog stacked in that order, the dialog is skipped, classroom gets true and home gets false.
// A stack without a non-modal page gives false.
bool RoutePage::isTopmostPage() const {
    if (!router_) return false;
    const auto& pages = router_->pages();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (!(*it)->isModal()) return (*it)->controller() == this;
    return false;
}

QVariantList RoutePage::parameterList() const {
    QVariantList list;
    for (const Parameter& p : view_.parameters)
        list.push_back(QVariantMap{{QStringLiteral("name"), QString::fromStdString(p.name)},
                                   {QStringLiteral("value"), QString::fromStdString(p.value)}});
    return list;
}

void RoutePage::build(const RoutePageContext& context) {
    // showView() may emit viewChanged inside this call, when view_ still holds the previous
    // build's title and parameters. Those are replaced before `built` tells QML to read them
    // again.
    view_ = buildView(context);
    ++builds_;
    Q_EMIT built();
}

void RoutePage::goBack() {
    // router_ is a QPointer, so a router that has been destroyed reads as null here and the call
    // does nothing.
    if (canGoBack_ && router_) router_->maybePop();
}

RoutePage::View RoutePage::interim(std::vector<Parameter> parameters) const {
    View view;
    view.title = QString::fromStdString(route_);
    view.parameters = std::move(parameters);
    return view;
}

// ---- HomePage --------------------------------------------------------------

HomePage::HomePage(router::Location location, router::Router* router)
    : RoutePage("/", std::move(location), false, router) {}

HomeView* HomePage::home() const { return qobject_cast<HomeView*>(view()); }

RoutePage::View HomePage::buildView(const RoutePageContext& context) {
    params_ = HomeRouteParams::parse(location());
    // An existing screen is rebuilt without being handed params_ again. That is enough, since the
    // location they are parsed from never changes after construction.
    if (HomeView* screen = home())
        screen->rebuild();
    else
        showView(make(context, &RouteViews::home, params_));
    return interim({{"trainingPath", textOr(params_.trainingPath)}});
}

// ---- ClassroomPage ---------------------------------------------------------

ClassroomPage::ClassroomPage(std::string route, router::Location location, router::Router* router)
    : RoutePage(std::move(route), std::move(location), false, router) {}

ClassroomViewController* ClassroomPage::classroom() const { return qobject_cast<ClassroomViewController*>(view()); }

// The texts of an error are fetched at every build, so they follow the current locale even when
// the error view itself is kept.
RoutePage::View ClassroomPage::buildView(const RoutePageContext& context) {
    params_ = context.parsers.classroom(location().toString(), context.logger);
    if (!params_) {
        if (!view()) showView(make(context, &RouteViews::classroomError));
        const auto& texts = context.locale.t().classroom.error;
        return View{texts.unableToOpenLink(), texts.reopenOrContactAdmin(), {}, true};
    }
    // Both calls come before the screen is made or rebuilt, so the session's user is already set
    // when the screen starts its work.
    context.sls.setUserId(params_->userId);
    context.autoLog.updateUserId(params_->userId);
    // There are three cases: a classroom screen takes the new parameters, an empty page gets a
    // screen made, and a page holding some other view, such as the error view, keeps it.
    if (ClassroomViewController* screen = classroom())
        screen->rebuild(*params_);
    else if (!view()) {
        auto screen = make(context, &RouteViews::classroom, *params_);
        // make() gives null when the factory is missing or declines. The check has to be set
        // before showView(), which takes the screen over and mounts it.
        if (screen) {
            // The screen keeps this callback, so it holds the page weakly and answers false once
            // the page is gone.
            const QPointer<ClassroomPage> self = this;
            screen->setPageCurrentCheck([self] { return self && self->isTopmostPage(); });
        }
        showView(std::move(screen));
    }
    return interim({});
}

// ---- RecordingPage ---------------------------------------------------------

RecordingPage::RecordingPage(router::Location location, router::Router* router)
    : RoutePage("/recording", std::move(location), false, router) {}

// The parameters are parsed at every build, but only the first screen made receives them; later
// builds leave that screen alone.
RoutePage::View RecordingPage::buildView(const RoutePageContext& context) {
    params_ = context.parsers.recording(location().toString(), context.logger);
    if (!params_) {
        if (!view()) showView(make(context, &RouteViews::recordingError));
        const auto& texts = context.locale.t().recording.errorView;
        return View{texts.title(), texts.message(), {}, true};
    }
    // The review's screen shows what it loads; the page lists nothing.
    if (!view()) showView(make(context, &RouteViews::recording, *params_));
    return interim({});
}

// ---- SettingsPage ----------------------------------------------------------

SettingsPage::SettingsPage(router::Location location, bool hasPageBelow, router::Router* router)
    : RoutePage("/settings", std::move(location), true, router), hasPageBelow_(hasPageBelow) {}

// Replaces the base version because a settings page opened by a link has nothing below it to pop
// to. Pushed over another page it pops; alone it goes to "/".
void SettingsPage::goBack() {
    router::Router* r = pageRouter();
    if (!r) return;
    if (hasPageBelow_)
        r->maybePop();
    else
        r->go(router::Location::parse("/"));
}

RoutePage::View SettingsPage::buildView(const RoutePageContext& context) {
    params_ = SettingsRouteParams::parse(location());
    if (!view()) showView(make(context, &RouteViews::settings, params_));
    // Absent values are spelled out: a location with neither section nor user lists "none" for
    // both.
    return interim({
        {"section", params_.section ? std::string(params_.section->name()) : kNone},
        {"userId", textOr(params_.userId)},
    });
}

// ---- NotFoundPage ----------------------------------------------------------

NotFoundPage::NotFoundPage(router::Location location, router::Router* router)
    : RoutePage(std::string(), std::move(location), false, router) {}

// Makes no screen, so QML has only the heading and the path: "/lost?x=1" is listed as "/lost". The
// error flag stays false, unlike for a link that cannot be read.
RoutePage::View NotFoundPage::buildView(const RoutePageContext&) {
    // The path only: the query may carry a credential.
    return View{QString::fromLatin1(kTitle), QString(), {{"path", location().path()}}, false};
}

}  // namespace app

/*
 * Builds the route table and turns each match into a page with its QML component and back rule.
 * Making a page and building it are separate steps: makePage() builds at once only while an upload
 * holder is attached, and otherwise attach() builds the stacked pages later. Navigation is also
 * reported to a log observer, which sees locations only after masking.
 */
#include "feature/pages/app_router.h"

#include <utility>

#include "async/async.h"
#include "core/logger/log_line.h"
#include "core/logger/route_log_observer.h"
#include "feature/pages/app_link_test_page.h"

namespace app {

namespace {

// The default that makePage() sets; the other four replace it in their routes. Recording and
// not-found pages keep it.
const QUrl kRoutePageComponent(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/RoutePage.qml"));
const QUrl kHomePageComponent(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/HomePage.qml"));
const QUrl kClassroomPageComponent(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/ClassroomPage.qml"));
const QUrl kSettingsPageComponent(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/SettingsPage.qml"));
const QUrl kAppLinkTestPageComponent(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/AppLinkTestPage.qml"));

// The navigator's pages as route log lines.
class RouteLog final : public router::NavigatorObserver {
public:
    explicit RouteLog(Logger& logger) : observer_(logger) {}
    void didPush(const router::Page& page, const router::Page*) override { observer_.didPush(info(page)); }
    void didPop(const router::Page& page, const router::Page*) override { observer_.didPop(info(page)); }

private:
    static RouteLogInfo info(const router::Page& page) {
        RouteLogInfo info;
        info.name = page.name();
        info.typeName = page.typeName();
        if (page.location()) info.arguments = AppRouter::maskedLocationText(*page.location());
        return info;
    }
    RouteLogObserver observer_;
};

}  // namespace

// Copies the location piece by piece, replacing only secret values: "/a?token=abc&x=1" becomes
// "/a?token=***&x=1".
std::string AppRouter::maskedLocationText(const router::Location& location) {
    std::string text = location.path();
    if (const auto& query = location.query()) {
        text += '?';
        std::size_t from = 0;
        while (from <= query->size()) {
            std::size_t end = query->find('&', from);
            if (end == std::string::npos) end = query->size();
            const std::string_view part = std::string_view(*query).substr(from, end - from);
            const std::size_t eq = part.find('=');
            // Decoded for the test only, so "%74oken" is recognised as "token" while the log keeps
            // the original spelling. Without '=' the whole item is the name, and there is no value
            // to hide.
            const std::string name = router::Location::decodeQueryComponent(part.substr(0, eq));
            if (eq != std::string_view::npos && isLogSecretName(name)) {
                text.append(part.substr(0, eq + 1));
                text.append(kLogSecretMask);
            } else {
                text.append(part);
            }
            if (end < query->size()) text += '&';
            // After the last item this is size + 1, which ends the loop.
            from = end + 1;
        }
    }
    if (const auto& fragment = location.fragment()) {
        text += '#';
        text += *fragment;
    }
    return text;
}

AppRouter::AppRouter(const async::Context& context, Logger& logger, Sls& sls, const LocaleSettings& locale,
                     LinkParsers parsers)
    : context_(&context), logger_(&logger), sls_(&sls), locale_(&locale), parsers_(std::move(parsers)) {
    using router::BackNavigation;
    using router::RouteState;
    // The builders run only once router_ exists.
    std::vector<router::Route> routes;
    routes.push_back({"/app-link-test", [this](const RouteState& s) {
                          auto content = makePage(std::make_unique<AppLinkTestPage>(s.location, router_.get()));
                          content.component = kAppLinkTestPageComponent;
                          return content;
                      }});
    // Both paths share one builder; the page learns which one matched from routePath. Back
    // navigation is refused for them.
    for (const char* path : {"/classroom", "/classroom_webonly"}) {
        routes.push_back({path, [this](const RouteState& s) {
                              auto content =
                                  makePage(std::make_unique<ClassroomPage>(s.routePath, s.location, router_.get()),
                                           BackNavigation::refused);
                              content.component = kClassroomPageComponent;
                              return content;
                          }});
    }
    routes.push_back({"/recording", [this](const RouteState& s) {
                          return makePage(std::make_unique<RecordingPage>(s.location, router_.get()));
                      }});
    routes.push_back({"/", [this](const RouteState& s) {
                          auto content = makePage(std::make_unique<HomePage>(s.location, router_.get()));
                          content.component = kHomePageComponent;
                          return content;
                      }});
    routes.push_back({"/settings", [this](const RouteState& s) {
                          auto content =
                              makePage(std::make_unique<SettingsPage>(s.location, s.hasPageBelow, router_.get()));
                          content.component = kSettingsPageComponent;
                          return content;
                      }});
    router_ = std::make_unique<router::Router>(
        router::RouteTable(std::move(routes)), [this](const RouteState& s) {
            return makePage(std::make_unique<NotFoundPage>(s.location, router_.get()));
        });
    router_->addObserver(std::make_shared<RouteLog>(logger));
}

// router_ is the last member and so is destroyed first, while the views and parsers handed to page
// builds still exist.
AppRouter::~AppRouter() = default;

router::PageContent AppRouter::makePage(std::unique_ptr<RoutePage> page, router::BackNavigation back) {
    // Must come before the page is moved into the content below. A page made while detached stays
    // unbuilt until attach().
    if (autoLog_) buildPage(*page);
    router::PageContent content;
    content.component = kRoutePageComponent;
    content.controller = std::move(page);
    content.back = back;
    return content;
}

void AppRouter::buildPage(RoutePage& page) {
    // Stays in force until the build returns, so work started by the build finds the window's
    // context.
    async::Context::Scope scope(*context_);
    // Dereferences autoLog_, so callers must check first that a holder is attached.
    page.build(RoutePageContext{*logger_, *sls_, *autoLog_, *locale_, parsers_, &views_});
}

void AppRouter::attach(AutoLogCubit& autoLog) {
    const bool first = autoLog_ == nullptr;
    // Set before go(), because the page made by that call is built only if a holder is present.
    autoLog_ = &autoLog;
    // After detach() the next attach counts as first again, so pages that stayed on the stack are
    // rebuilt with the new holder.
    if (!first) return;
    if (router_->pages().empty()) {
        router_->go(router::Location::parse(kInitialLocation));
    } else {
        rebuild();
    }
}

void AppRouter::detach() {
    // Cleared before the screens are released, so a page made in the meantime is not built with
    // the departing holder.
    autoLog_ = nullptr;
    views_ = {};
    // Pages whose controller is not a RoutePage, such as modal ones, are passed over.
    for (router::Page* page : router_->pages())
        if (auto* routePage = qobject_cast<RoutePage*>(page->controller())) routePage->releaseView();
}

void AppRouter::rebuild() {
    // Without a holder there is nothing to build with; the next attach() does the work.
    if (!autoLog_) return;
    // A copy: the stack may change while the pages build.
    const std::vector<router::Page*> pages = router_->pages();
    for (router::Page* page : pages)
        if (auto* routePage = qobject_cast<RoutePage*>(page->controller())) buildPage(*routePage);
}

RoutePage* AppRouter::topPage() const {
    router::Page* top = router_->top();
    return top ? qobject_cast<RoutePage*>(top->controller()) : nullptr;
}

}  // namespace app

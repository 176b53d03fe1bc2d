#pragma once
// The main window's router: its six routes, its not-found page and its route
// log. One per window, created on first use (AppRuntime::router()): by the
// root view's first build, or earlier by an app link that calls go().
//
// Routes, in this order: "/app-link-test", "/classroom", "/classroom_webonly",
// "/recording", "/", "/settings"; every path takes any query. The router has
// no location of its own: the root view goes to "/" when it attaches to an
// empty stack, and a link that came first keeps its page.
//
// Pages are put on the stack whenever the router is told to, but built (see
// route_page.h) only while the root view is attached: on attach() the pages
// already on the stack are built, from then on each new page as it is made,
// and rebuild() builds every page of the stack again. Builds run inside the
// window's asynchronous context, whoever navigates.
//
// Route log: every page pushed is logged as "Open route named <path>" and
// every page popped as "Close route named <path>", a modal page by its type
// name, each with "Arguments: <location>" when it has a location. The value
// of every query item whose name marks a credential (a name ending in
// "token", holding "signature", or "sign" / "sig") is replaced by "***"
// before the line is made; the logger masks what else looks like one.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "feature/pages/route_page.h"
#include "router/router.h"

namespace async {
class Context;
}

namespace app {

class AutoLogCubit;
class LocaleSettings;
class Logger;
class Sls;

class AppRouter {
public:
    static constexpr std::string_view kInitialLocation = "/";

    // Everything given belongs to the window and outlives the router.
    AppRouter(const async::Context& context, Logger& logger, Sls& sls, const LocaleSettings& locale,
              LinkParsers parsers = {});
    ~AppRouter();
    AppRouter(const AppRouter&) = delete;
    AppRouter& operator=(const AppRouter&) = delete;

    router::Router& router() { return *router_; }

    // The root view is up: pages are built from now on with this upload
    // holder (which must stay until detach()). Builds the pages on the stack,
    // or goes to "/" when there is none. Attaching again only changes the
    // holder.
    void attach(AutoLogCubit& autoLog);
    // Pages are no longer built; those on the stack keep their last build,
    // but for their screens, which go (they use the holders of the view
    // that attached) and the factories, which are forgotten.
    void detach();
    // The screens of the pages built from now on (what they use must stay
    // until detach()); a route without a factory shows its interim page.
    void setViews(RouteViews views) { views_ = std::move(views); }
    bool isAttached() const { return autoLog_ != nullptr; }
    // Builds every page of the stack again (when attached).
    void rebuild();

    // The page on top of the stack, as the route page it is; null for none
    // (or a modal page).
    RoutePage* topPage() const;

    // The location text as the route log shows it: credential values replaced.
    static std::string maskedLocationText(const router::Location& location);

private:
    router::PageContent makePage(std::unique_ptr<RoutePage> page,
                                 router::BackNavigation back = router::BackNavigation::allowed);
    void buildPage(RoutePage& page);

    const async::Context* context_;
    Logger* logger_;
    Sls* sls_;
    const LocaleSettings* locale_;
    LinkParsers parsers_;
    AutoLogCubit* autoLog_ = nullptr;
    RouteViews views_;
    std::unique_ptr<router::Router> router_;
};

}  // namespace app

/*
 * Passes the location it was opened with, as text, to the interim view under the key "location".
 */
#include "feature/pages/app_link_test_page.h"

namespace app {

AppLinkTestPage::AppLinkTestPage(router::Location location, router::Router* router)
    : RoutePage("/app-link-test", std::move(location), false, router) {}

RoutePage::View AppLinkTestPage::buildView(const RoutePageContext&) {
    return interim({{"location", location().toString()}});
}

}  // namespace app

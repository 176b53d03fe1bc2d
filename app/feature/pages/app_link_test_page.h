#pragma once
// "/app-link-test": confirms that a link reached the application by showing
// the whole location the router received (AppLinkTestPage.qml).
#include "feature/pages/route_page.h"

namespace app {

class AppLinkTestPage final : public RoutePage {
    Q_OBJECT
public:
    AppLinkTestPage(router::Location location, router::Router* router);

private:
    View buildView(const RoutePageContext& context) override;
};

}  // namespace app

/*
 * Turns navigator pushes and pops into info-level log lines.
 */
#include "route_log_observer.h"

#include "core/logger/logger.h"

namespace app {

void RouteLogObserver::didPush(const RouteLogInfo& route) { logRoute("Open", route); }
void RouteLogObserver::didPop(const RouteLogInfo& route) { logRoute("Close", route); }

void RouteLogObserver::logRoute(const char* action, const RouteLogInfo& route) {
    std::string text = action;
    text += ' ';
    // A name wins over the type name: a push of "/classroom" gives "Open route named /classroom",
    // with any arguments on a second line.
    text += route.name ? "route named " + *route.name : route.typeName;
    if (route.arguments) text += "\nArguments: " + *route.arguments;
    // The logger masks the link token in every line.
    logger_->logObserved(LogLevel::info, "route", std::move(text));
}

}  // namespace app

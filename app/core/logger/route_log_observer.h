#pragma once
// Route lines of the navigator: "Open" for a route pushed, "Close" for a route
// popped, then "route named <name>" or the route's type name, then
// "Arguments: <text>" on the next line when the route carries arguments.
// Tokens in the arguments (the link's query) are masked.
#include <optional>
#include <string>

namespace app {

class Logger;

struct RouteLogInfo {
    std::optional<std::string> name;       // e.g. "/classroom"
    std::string typeName;                  // used when the route has no name
    std::optional<std::string> arguments;  // text form of the route's arguments
};

class RouteLogObserver {
public:
    explicit RouteLogObserver(Logger& logger) : logger_(&logger) {}
    void didPush(const RouteLogInfo& route);
    void didPop(const RouteLogInfo& route);

private:
    void logRoute(const char* action, const RouteLogInfo& route);
    Logger* logger_;
};

}  // namespace app

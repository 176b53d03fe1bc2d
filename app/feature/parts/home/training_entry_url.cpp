/*
 * Joins the address from plain strings: a trimmed path that starts with "/#/" is kept, anything
 * else falls back to the origin with the flag.
 */
#include "feature/parts/home/training_entry_url.h"

#include <QString>

namespace app {

namespace {
constexpr std::string_view kFullscreenFlag = "tavrinForceFullscreen=true";
}

std::string buildTrainingEntryUrl(std::string_view webAppOrigin, const std::optional<std::string>& trainingPath) {
    const std::string path =
        trainingPath ? QString::fromStdString(*trainingPath).trimmed().toStdString() : std::string();
    std::string url(webAppOrigin);
    if (path.rfind("/#/", 0) != 0) {
        url += '?';
        url += kFullscreenFlag;
        return url;
    }
    url += path;
    // "/#/a" gets "?", "/#/a?b=1" gets "&".
    url += path.find('?') == std::string::npos ? '?' : '&';
    url += kFullscreenFlag;
    return url;
}

}  // namespace app

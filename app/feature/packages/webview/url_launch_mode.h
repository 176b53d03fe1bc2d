#pragma once
// How a page asks for an address to be opened. This platform has no in-app
// browser: every mode opens the system browser.
#include <string_view>

namespace app {

enum class UrlLaunchMode {
    platformDefault,
    inAppWebView,
    inAppBrowserView,
    externalApplication,
    externalNonBrowserApplication,
};

// The mode of its name ("inAppWebView", ...); platformDefault for any other
// text.
constexpr UrlLaunchMode parseUrlLaunchMode(std::string_view text) {
    if (text == "inAppWebView") return UrlLaunchMode::inAppWebView;
    if (text == "inAppBrowserView") return UrlLaunchMode::inAppBrowserView;
    if (text == "externalApplication") return UrlLaunchMode::externalApplication;
    if (text == "externalNonBrowserApplication") return UrlLaunchMode::externalNonBrowserApplication;
    return UrlLaunchMode::platformDefault;
}

constexpr const char* urlLaunchModeName(UrlLaunchMode mode) {
    switch (mode) {
    case UrlLaunchMode::platformDefault: return "platformDefault";
    case UrlLaunchMode::inAppWebView: return "inAppWebView";
    case UrlLaunchMode::inAppBrowserView: return "inAppBrowserView";
    case UrlLaunchMode::externalApplication: return "externalApplication";
    case UrlLaunchMode::externalNonBrowserApplication: return "externalNonBrowserApplication";
    }
    return "platformDefault";
}

}  // namespace app

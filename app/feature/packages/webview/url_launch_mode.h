#pragma once
// How the training web app asks for an address to be opened.
#include <string_view>

namespace app {

enum class UrlLaunchMode { platformDefault, inAppWebView, inAppBrowserView, externalApplication,
                           externalNonBrowserApplication };

// The mode of its wire name; any other text is platformDefault.
inline UrlLaunchMode parseUrlLaunchMode(std::string_view name) {
    if (name == "inAppWebView") return UrlLaunchMode::inAppWebView;
    if (name == "inAppBrowserView") return UrlLaunchMode::inAppBrowserView;
    if (name == "externalApplication") return UrlLaunchMode::externalApplication;
    if (name == "externalNonBrowserApplication") return UrlLaunchMode::externalNonBrowserApplication;
    return UrlLaunchMode::platformDefault;
}

inline const char* urlLaunchModeName(UrlLaunchMode mode) {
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

#pragma once
// The window's record of its embedded web views for minimizing and
// restoring. On this platform a web view is neither paused nor resumed when
// its window is minimized or restored, and its selection is left as it is:
// registration and the selection reset do nothing, and the set stays empty.
#include <set>

namespace app {

class WebViewController;

class DesktopWebViewMinimizeManager {
public:
    void start() {}
    void registerWebView(WebViewController&) {}
    void unregisterWebView(WebViewController& controller) { webViews_.erase(&controller); }
    void resetSelection(WebViewController&) {}
    bool isEmpty() const { return webViews_.empty(); }

private:
    std::set<WebViewController*> webViews_;
};

}  // namespace app

#include "app_link_service.h"

#include <utility>

namespace app {

AppLinkChannel::AppLinkChannel(std::optional<std::string> initialLink) : initialLink_(std::move(initialLink)) {}

// A copy: QCoro's task would move from the member if it were named in co_return.
QCoro::Task<std::optional<std::string>> AppLinkChannel::getInitialLink() {
    std::optional<std::string> link = initialLink_;
    co_return link;
}

async::Subscription AppLinkChannel::listen(LinkListener onLink, ErrorListener onError) {
    if (!onLink || !onError) throw std::invalid_argument("AppLinkChannel::listen needs both listeners");
    auto subscription = events_.listen([onLink = std::move(onLink), onError = std::move(onError)](const Event& e) {
        if (e.error)
            onError(e.error);
        else
            onLink(e.link);
    });
    // Only the subscriptions taken now hear what was held.
    while (!held_.empty()) {
        events_.publishLater(std::move(held_.front()));
        held_.pop_front();
    }
    return subscription;
}

void AppLinkChannel::deliver(std::string link) { publish(Event{std::move(link), nullptr}); }

void AppLinkChannel::fail(std::exception_ptr error) { publish(Event{{}, std::move(error)}); }

void AppLinkChannel::publish(Event event) {
    if (events_.listenerCount() == 0) {
        held_.push_back(std::move(event));
        if (held_.size() > kMaxHeld) held_.pop_front();
        return;
    }
    events_.publish(event);
}

}  // namespace app

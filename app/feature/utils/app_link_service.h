#pragma once
// The platform's app-link delivery as the app sees it: the link that started
// the application, and every link delivered while it runs. The host creates
// the delivery and hands it to the main window (StartOptions::appLinks).
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"

namespace app {

class AppLinkService {
public:
    using LinkListener = std::function<void(const std::string& link)>;
    using ErrorListener = std::function<void(std::exception_ptr error)>;

    virtual ~AppLinkService() = default;

    // The link that started the application, or none.
    virtual QCoro::Task<std::optional<std::string>> getInitialLink() = 0;

    // Hears every link delivered while the application runs, in the order of
    // delivery, and every failure to receive one, inside the context that is
    // current now. Listening ends with the subscription.
    [[nodiscard]] virtual async::Subscription listen(LinkListener onLink, ErrorListener onError) = 0;
};

// A delivery that a platform layer feeds: it knows the initial link from the
// start and calls deliver() or fail() as links come in. What comes in while
// nobody listens is held (the latest kMaxHeld) and reaches the first listener
// on a later turn of the event loop, so that a link sent during the main
// window's start-up is not lost.
class AppLinkChannel final : public AppLinkService {
public:
    static constexpr std::size_t kMaxHeld = 16;

    explicit AppLinkChannel(std::optional<std::string> initialLink = std::nullopt);

    QCoro::Task<std::optional<std::string>> getInitialLink() override;
    [[nodiscard]] async::Subscription listen(LinkListener onLink, ErrorListener onError) override;

    // To every listener now, inside this call.
    void deliver(std::string link);
    void fail(std::exception_ptr error);

private:
    struct Event {
        std::string link;
        std::exception_ptr error;  // set: a failure, link unused
    };
    void publish(Event event);

    std::optional<std::string> initialLink_;
    std::deque<Event> held_;
    async::Broadcast<Event> events_;
};

}  // namespace app

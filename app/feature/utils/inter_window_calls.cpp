/*
 * Sorts the failures of a call to another window by rethrowing the captured exception and matching
 * its type, so that sendQuietly can drop the expected ones and pass the rest on.
 */
#include "inter_window_calls.h"

#include <stdexcept>
#include <utility>

#include "embedder/window.h"

namespace app {

bool callDidNotArrive(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const embedder::PlatformException& e) {
        // Also the facility's own answer about a window it no longer knows
        // (a window asking for itself while it is torn down).
        return e.code() == "missing_peer";
    } catch (const embedder::MissingPluginException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Matches everything derived from std::logic_error too, such as std::invalid_argument.
bool isCallerStateFailure(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::logic_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The method name and argument are taken by value and so live in the coroutine frame while the
// call is suspended; client is a reference and must outlive the call.
QCoro::Task<void> sendQuietly(const embedder::MultiWindowClient& client, std::int64_t windowId, std::string method,
                              embedder::Value argument) {
    std::exception_ptr failure;
    try {
        auto call = client.invokeMethod(windowId, method, std::move(argument));
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !callDidNotArrive(failure) && !isCallerStateFailure(failure)) std::rethrow_exception(failure);
}

}  // namespace app

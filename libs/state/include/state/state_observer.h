#pragma once
// What a window wants to hear from its state holders. Each window installs
// its own observer on the holders it creates; there is no process-wide one.
#include <exception>
#include <string>

namespace state {

class StateObserver {
public:
    virtual ~StateObserver() = default;

    // An error a holder reported (a failed operation, a failed write, a
    // listener that threw).
    virtual void onError(const std::string& holderName, std::exception_ptr error) = 0;

    // A new state was accepted; both states as the holder describes them.
    virtual void onChange(const std::string& holderName, const std::string& describedBefore,
                          const std::string& describedAfter) {
        (void)holderName;
        (void)describedBefore;
        (void)describedAfter;
    }
};

}  // namespace state

#pragma once
// Cubit<S>: the base of every state holder. It owns an immutable state value,
// hands each new one to its listeners synchronously and in registration
// order, and reports errors to the window's observer.
#include <algorithm>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "async/broadcast.h"
#include "state/copy_with.h"
#include "state/state_observer.h"

// Qt's `emit` macro expands to nothing and would silently turn emit(s) into
// a bare expression. velmora_state defines QT_NO_EMIT for its users; code
// that uses Qt signals writes Q_EMIT.
#ifdef emit
#error "Qt's emit macro is active: build with QT_NO_EMIT (link velmora_state) and use Q_EMIT"
#endif

namespace state {

enum class EmitMode {
    distinct,  // a state equal (operator==) to the current one is skipped
    always,    // every emitted state reaches the listeners
};

namespace detail {

// Last resort for an error when no observer is installed: a warning log line.
void reportUnobserved(const std::string& holderName, std::exception_ptr error);

}  // namespace detail

// Keeps a listener registered while it lives; cancel() or destruction removes
// it. Safe to cancel during an emission and after the holder is gone.
using Subscription = async::Subscription;

template <typename S>
class Cubit {
public:
    using State = S;
    using Listener = std::function<void(const S&)>;

    // `name` identifies the holder in reports. The observer is not owned and
    // must outlive the holder (or be replaced with setObserver).
    Cubit(std::string name, S initial, EmitMode mode = EmitMode::distinct, StateObserver* observer = nullptr)
        : name_(std::move(name)),
          mode_(mode),
          observer_(observer),
          state_(std::make_shared<const S>(std::move(initial))),
          listeners_([this](std::exception_ptr e) { addError(std::move(e)); }) {
        if constexpr (!std::equality_comparable<S>) {
            if (mode_ == EmitMode::distinct) {
                throw std::logic_error(name_ + ": distinct emission needs a state with operator==");
            }
        }
    }
    virtual ~Cubit() = default;
    Cubit(const Cubit&) = delete;
    Cubit& operator=(const Cubit&) = delete;

    const std::string& name() const noexcept { return name_; }
    const S& state() const noexcept { return *state_; }
    EmitMode emitMode() const noexcept { return mode_; }
    bool isClosed() const noexcept { return closed_; }

    StateObserver* observer() const noexcept { return observer_; }
    void setObserver(StateObserver* observer) noexcept { observer_ = observer; }

    // The listener hears every later state, not the current one. After close()
    // the subscription is inert.
    [[nodiscard]] Subscription listen(Listener listener) {
        if (closed_) return {};
        return listeners_.listen(std::move(listener));
    }

    // Idempotent. Later emissions are ignored and listeners are dropped,
    // including those an ongoing emission has not reached yet.
    virtual void close() {
        if (closed_) return;
        closed_ = true;
        listeners_.close();
    }

    void addError(std::exception_ptr error) {
        if (observer_) {
            observer_->onError(name_, std::move(error));
        } else {
            detail::reportUnobserved(name_, std::move(error));
        }
    }

protected:
    void emit(S next) {
        if (closed_) return;
        if constexpr (std::equality_comparable<S>) {
            if (mode_ == EmitMode::distinct && *state_ == next) return;
        }
        std::shared_ptr<const S> before = state_;
        std::shared_ptr<const S> after = std::make_shared<const S>(std::move(next));
        try {
            onChange(*before, *after);
        } catch (...) {
            addError(std::current_exception());
        }
        state_ = after;
        // Listeners may cancel, subscribe, emit or close; one that throws
        // reports to the observer and the others still hear the state.
        listeners_.publish(*after);
    }

    // Called for each accepted state before listeners hear it. The default
    // reports to the observer; an override calls it too.
    virtual void onChange(const S& before, const S& after) {
        if (observer_) observer_->onChange(name_, describe(before), describe(after));
    }

    // Text of a state for the observer. Holders whose state may carry secrets
    // keep them out of it.
    virtual std::string describe(const S& s) const {
        if constexpr (requires(std::ostream& os) { os << s; }) {
            std::ostringstream os;
            os << s;
            return os.str();
        } else {
            return "(not described)";
        }
    }

private:
    std::string name_;
    EmitMode mode_;
    StateObserver* observer_;
    std::shared_ptr<const S> state_;
    async::Broadcast<S> listeners_;
    bool closed_ = false;
};

}  // namespace state

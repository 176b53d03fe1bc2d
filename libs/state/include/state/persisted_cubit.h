#pragma once
// PersistedCubit<S>: a Cubit whose state lives under one key of the
// persisted-state store as compact JSON text.
//
// On construction the stored value, if any, becomes the state (the store
// serves it from memory: construction does no I/O). A stored value that cannot
// be read (not JSON, or fromJson throws) is replaced by the initial state,
// which is written back, and reported to the observer as UnreadableStoredState.
// Every accepted state is handed to the store before listeners hear it; the
// store queues the statement and never waits on the disk.
//
// Who reports a failed write: a write the store refuses at once (it is no
// longer open) goes to this holder's observer, never out of emit(). A write
// that fails later on disk goes to the store's write-error handler, which its
// owner installs: by then this holder may be gone, and the store may have
// merged its state with other holders' into one transaction.
//
// The conversions are function objects rather than virtuals because they are
// needed while the object is still being constructed.
#include <exception>
#include <functional>
#include <stdexcept>
#include <optional>
#include <string>
#include <utility>

#include "json/strict.h"
#include "state/cubit.h"
#include "state/persisted_store.h"

namespace state {

// A stored value that could not be read and was replaced by the initial
// state; reported to the holder's observer. The message never holds the value.
class UnreadableStoredState : public std::runtime_error {
public:
    UnreadableStoredState(const std::string& storageKey, const std::string& reason)
        : std::runtime_error("stored state under \"" + storageKey + "\" is unreadable (" + reason +
                             "); starting from the initial state") {}
};

template <typename S>
class PersistedCubit : public Cubit<S> {
public:
    using ToJson = std::function<json::Value(const S&)>;
    using FromJson = std::function<S(const json::Value&)>;

    // The store is not owned and must outlive the holder. A null store, or
    // one that is not open (yet), throws StorageNotFound.
    PersistedCubit(std::string name, std::string storageKey, PersistedStore* store, S initial, ToJson toJson,
                   FromJson fromJson, EmitMode mode = EmitMode::distinct, StateObserver* observer = nullptr)
        : PersistedCubit(restore(name, storageKey, store, std::move(initial), fromJson), std::move(name),
                         std::move(storageKey), store, std::move(toJson), std::move(fromJson), mode, observer) {}

    const std::string& storageKey() const noexcept { return key_; }

protected:
    void onChange(const S& before, const S& after) override {
        persist(after);
        Cubit<S>::onChange(before, after);
    }

private:
    struct Restored {
        S state;
        bool writeBack;
        std::string unreadable;  // why the stored value was discarded; empty when it was not
    };

    // Rvalue references: nothing is moved from until restore() has run.
    PersistedCubit(Restored&& restored, std::string&& name, std::string&& storageKey, PersistedStore* store,
                   ToJson&& toJson, FromJson&& fromJson, EmitMode mode, StateObserver* observer)
        : Cubit<S>(std::move(name), std::move(restored.state), mode, observer),
          key_(std::move(storageKey)),
          store_(store),
          toJson_(std::move(toJson)),
          fromJson_(std::move(fromJson)) {
        if (!restored.unreadable.empty()) {
            this->addError(std::make_exception_ptr(UnreadableStoredState(key_, restored.unreadable)));
        }
        if (restored.writeBack) persist(this->state());
    }

    static Restored restore(const std::string&, const std::string& key, PersistedStore* store, S&& initial,
                            const FromJson& fromJson) {
        if (!store) throw StorageNotFound();
        std::optional<std::string> stored = store->read(key);
        if (!stored) return {std::move(initial), false, {}};
        json::Value value;
        try {
            value = json::parse(*stored);
        } catch (const json::ReadError&) {
            // The parser's message quotes the text; keep it out of the log.
            return {std::move(initial), true, "invalid JSON"};
        }
        std::string reason = "unknown error";
        try {
            return {fromJson(value), false, {}};
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        return {std::move(initial), true, std::move(reason)};
    }

    void persist(const S& s) {
        try {
            store_->write(key_, toJson_(s).dump());
        } catch (...) {
            this->addError(std::current_exception());
        }
    }

    std::string key_;
    PersistedStore* store_;
    ToJson toJson_;
    FromJson fromJson_;
};

}  // namespace state

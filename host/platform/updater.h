#pragma once
// The application updater the host's updater channel reaches. This platform
// has no update service: the stand-in keeps its automatic-check flag and its
// checks do nothing.
#include <functional>
#include <memory>

namespace host {

class Updater {
public:
    virtual ~Updater() = default;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    // A check the user asked for (the menu, or the channel).
    virtual void checkForUpdates() = 0;
    virtual void checkForUpdatesInBackground() = 0;
};

// Makes the updater, started at once.
using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

class StandInUpdater final : public Updater {
public:
    void setAutomaticallyChecksForUpdates(bool on) override { automatic_ = on; }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override {}
    void checkForUpdatesInBackground() override {}

private:
    bool automatic_ = false;
};

}  // namespace host

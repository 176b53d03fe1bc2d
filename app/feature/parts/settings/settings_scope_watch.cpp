/*
 * Chains three subscriptions, from scope to model to device holder, into one callback. The first
 * two are rewired by signals, but the holder is picked up only when holder() is called, so the
 * callback is expected to call it again.
 */
#include "feature/parts/settings/settings_scope_watch.h"

#include <utility>

#include "feature/packages/devices/device_cubit.h"

namespace app {

SettingsScopeWatch::SettingsScopeWatch(QObject* receiver, std::function<void()> changed)
    : receiver_(receiver), changed_(std::move(changed)) {}

SettingsScopeWatch::~SettingsScopeWatch() {
    QObject::disconnect(scopeConnection_);
    QObject::disconnect(modelConnection_);
}

void SettingsScopeWatch::setScope(SettingsScreenScope* scope) {
    if (scope_ == scope) return;
    QObject::disconnect(scopeConnection_);
    scope_ = scope;
    if (scope_)
        scopeConnection_ = QObject::connect(scope_, &SettingsScreenScope::modelChanged, receiver_, [this] {
            // Rewires to the new model first, so the callback already runs with the right
            // connection in place.
            watchModel();
            changed_();
        });
    watchModel();
}

void SettingsScopeWatch::watchModel() {
    QObject::disconnect(modelConnection_);
    if (scope_ && scope_->model())
        modelConnection_ =
            QObject::connect(scope_->model(), &SettingsCatalogModel::changed, receiver_, [this] { changed_(); });
}

std::shared_ptr<DeviceCubit> SettingsScopeWatch::holder() {
    std::shared_ptr<DeviceCubit> holder = scope_ ? scope_->deviceCubit() : nullptr;
    // Comparing addresses alone is not enough: a new holder can be allocated where a freed one
    // was. The expired weak pointer reveals that case, so the new holder is listened to and the
    // generation still grows.
    if (holder.get() != holderSeen_ || (holder && holder_.expired())) {
        holderChanges_ = {};
        holder_ = holder;
        holderSeen_ = holder.get();
        ++generation_;
        if (holder) holderChanges_ = holder->listen([this](const DeviceCubitState&) { changed_(); });
    }
    return holder;
}

std::shared_ptr<DeviceCubit> SettingsScopeWatch::openHolder() const {
    std::shared_ptr<DeviceCubit> holder = holder_.lock();
    return holder && !holder->isClosed() ? holder : nullptr;
}

}  // namespace app

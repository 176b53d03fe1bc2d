#pragma once
// What a settings view follows of its settings scope: it calls
// `changed` when the scope's model is replaced, when the model rebuilds (a
// new settings state or another language) and on every state of the scope's
// device holder.
//
//     SettingsScopeWatch watch_{this, [this] { rebuild(); }};
//     void rebuild() { std::shared_ptr<DeviceCubit> holder = watch_.holder(); ... }
//
// holder() asks the scope for its holder (which makes it) and listens to a
// holder it had not seen; it is null without a scope and once the scope
// closed its holder. openHolder() is the holder the last holder() gave while
// it is open: what a press acts on. All on the window's thread.
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "state/cubit.h"

namespace app {

class DeviceCubit;

class SettingsScopeWatch {
public:
    // `receiver` owns the watch: its connections end with it.
    SettingsScopeWatch(QObject* receiver, std::function<void()> changed);
    ~SettingsScopeWatch();
    SettingsScopeWatch(const SettingsScopeWatch&) = delete;
    SettingsScopeWatch& operator=(const SettingsScopeWatch&) = delete;

    SettingsScreenScope* scope() const { return scope_; }
    // Follows another scope (or none); calls nothing by itself.
    void setScope(SettingsScreenScope* scope);

    std::shared_ptr<DeviceCubit> holder();
    std::shared_ptr<DeviceCubit> openHolder() const;
    // Bumped whenever holder() gave another holder (or none): an effect's key.
    int holderGeneration() const { return generation_; }

    // Stops listening to the holder (a view that is leaving redraws nothing).
    void stopListening() { holderChanges_ = {}; }

private:
    void watchModel();

    QObject* receiver_;
    std::function<void()> changed_;
    QPointer<SettingsScreenScope> scope_;
    QMetaObject::Connection scopeConnection_;
    QMetaObject::Connection modelConnection_;
    std::weak_ptr<DeviceCubit> holder_;
    const DeviceCubit* holderSeen_ = nullptr;
    int generation_ = 0;
    state::Subscription holderChanges_;
};

}  // namespace app

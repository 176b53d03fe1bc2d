#pragma once
// Starts the device holder of a settings screen's scope for a layout that
// needs it from the start (the phone layout initialises it once, with or
// without its device section): once mounted, and again for another scope,
// it reads the scope's holder (making it) and initialises it. A scope
// without a holder is left alone.
//
//     SettingsDeviceStarter { scope: layout.scope }
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "feature/components/view_controller.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"

namespace app {

class SettingsDeviceStarter : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)

public:
    explicit SettingsDeviceStarter(QObject* parent = nullptr);

    SettingsScreenScope* scope() const { return scope_; }
    void setScope(SettingsScreenScope* scope);

Q_SIGNALS:
    void scopeChanged();

private:
    QPointer<SettingsScreenScope> scope_;
};

}  // namespace app

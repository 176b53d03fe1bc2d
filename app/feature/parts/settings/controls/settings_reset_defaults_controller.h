#pragma once
// What the settings' "Reset to Defaults" button does for its section
// (SettingsResetDefaultsButton.qml): press() asks in the window's
// ConfirmDialog (title "Reset to Defaults", the section's message, confirm
// "Reset") and, when confirmed, dispatches the section's reset to the
// scope's controller once the dialog has gone:
//     training  every local training setting cleared, the device ids kept
//     device    the three local device ids cleared
//     phone     the phone layout's one footer: both of them in one change
// Cancel, a tap beside the dialog, or the window closing change nothing.
// Other sections (and a scope without a model) offer no reset: `offered` is
// false and press() does nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "feature/components/view_controller.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"

namespace app {

// The reset of a footer's name (a section's, or "phone"); none for a
// section without one.
std::optional<SettingsStateController::Transformation> settingsSectionReset(const QString& section);

class SettingsResetDefaultsController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool offered READ offered NOTIFY sectionChanged)

public:
    explicit SettingsResetDefaultsController(QObject* parent = nullptr);
    explicit SettingsResetDefaultsController(ViewServices services, QObject* parent = nullptr);

    SettingsScreenScope* scope() const { return scope_; }
    void setScope(SettingsScreenScope* scope);
    const QString& section() const { return section_; }
    void setSection(const QString& section);
    bool offered() const { return settingsSectionReset(section_).has_value(); }

    Q_INVOKABLE void press();

Q_SIGNALS:
    void scopeChanged();
    void sectionChanged();

private:
    QPointer<SettingsScreenScope> scope_;
    QString section_;
};

}  // namespace app

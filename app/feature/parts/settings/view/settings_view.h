#pragma once
// The screen of the route "/settings": the settings of the route's section
// for the route's user, with a back button.
//
// QML reads:
//     initialSection  the section to open on ("training", "device",
//                     "uploadLog"); "" when the route names none
//     userId          the route's user id; null when none ("" stays "")
//     showBackButton  whether the screen shows its back button (always)
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "feature/components/view_controller.h"
#include "feature/parts/settings/settings_route_params.h"

namespace app {

class SettingsView : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings route")
    Q_PROPERTY(QString initialSection READ initialSection CONSTANT)
    Q_PROPERTY(QVariant userId READ userIdValue CONSTANT)
    Q_PROPERTY(bool showBackButton READ showBackButton CONSTANT)

public:
    SettingsView(ViewServices services, SettingsRouteParams params, QObject* parent = nullptr);

    const SettingsRouteParams& params() const { return params_; }
    QString initialSection() const;
    QVariant userIdValue() const;
    bool showBackButton() const { return true; }

private:
    SettingsRouteParams params_;
};

}  // namespace app

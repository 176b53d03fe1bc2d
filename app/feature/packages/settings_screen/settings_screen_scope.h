#pragma once
// The scope of one settings screen, handed down to every view of it: the
// controller that changes the settings (through the catalog's QML model),
// the user the screen is for, and the screen's own device holder.
//
// Screens make their scope (a route or dialog scope, the settings window's
// view) and fill it through the protected setters. The scope owns its model;
// the device holder is shared with whoever made it.
//
// QML reads:
//     model          the catalog's model (SettingsCatalogModel), or null
//                    while the screen has none
//     accountUserId  the screen's user id; null when none ("" stays "")
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <string>

#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"

namespace app {

class DeviceCubit;
class SettingsStateController;

// The user a settings screen is for (the upload-log panels read it).
struct SettingsAccountScope {
    std::optional<std::string> userId;

    bool operator==(const SettingsAccountScope&) const = default;
};

class SettingsScreenScope : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a settings screen")
    Q_PROPERTY(app::SettingsCatalogModel* model READ model NOTIFY modelChanged)
    Q_PROPERTY(QVariant accountUserId READ accountUserIdValue NOTIFY accountChanged)

public:
    explicit SettingsScreenScope(QObject* parent = nullptr);
    ~SettingsScreenScope() override;

    // The controller of the model's settings. Throws std::logic_error while
    // the scope has no model.
    SettingsStateController& controller() const;
    SettingsCatalogModel* model() const { return model_.get(); }
    const SettingsAccountScope& account() const { return account_; }
    QVariant accountUserIdValue() const;

    // The screen's device holder; null when it has none or once closed. The
    // base gives the one set with setDeviceCubit.
    virtual std::shared_ptr<DeviceCubit> deviceCubit();
    // Closes the holder and lets go of it; later calls do nothing.
    virtual void closeDeviceCubit();

Q_SIGNALS:
    void modelChanged();
    void accountChanged();

protected:
    // The scope owns the model (C++ ownership: QML never deletes it).
    void setModel(std::unique_ptr<SettingsCatalogModel> model);
    void setAccount(SettingsAccountScope account);
    void setDeviceCubit(std::shared_ptr<DeviceCubit> holder);

private:
    std::unique_ptr<SettingsCatalogModel> model_;
    SettingsAccountScope account_;
    std::shared_ptr<DeviceCubit> deviceCubit_;
};

}  // namespace app

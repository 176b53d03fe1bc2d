#pragma once
// The settings catalog as QML sees it: the sections of the tablet and desktop
// layouts with their items, rebuilt from the controller's current state and
// the current language, and the one way QML changes an item.
//
// The model rebuilds on every change the controller reports (`changes`) and
// on every locale change; nothing is cached between builds.
//
// QML reads (NOTIFY changed):
//     sections               every section (SettingsSectionGadget), in order
//     selectedSection        the state's selected section's name
//     shownSection           the first section whose name is selectedSection,
//                            else the first one
//     trainingHasLockedItem  the training section has a locked item
// and calls:
//     changeItem(key, value)  a fresh build's item of that key takes the
//                             value (a bool for a switch, an option's name for
//                             a radio group); a locked or unknown item, or a
//                             value of the wrong type, changes nothing
//     selectSection(name)     dispatches the selection of that section (a
//                             name that is no section selects training),
//                             also when it is selected already
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "async/broadcast.h"
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"

namespace app {

class LocaleSettings;
class SettingsStateController;

class SettingsCatalogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a settings screen's scope")
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY changed)
    Q_PROPERTY(app::SettingsSectionGadget shownSection READ shownSection NOTIFY changed)
    Q_PROPERTY(bool trainingHasLockedItem READ trainingHasLockedItem NOTIFY changed)

public:
    // Subscribes a listener to every change of the controller's state
    // (a SettingsCubit: its listen(); the settings window's view: its
    // stateChanged).
    using Changes = std::function<async::Subscription(std::function<void()> listener)>;

    // The controller and the locale settings must outlive the model.
    SettingsCatalogModel(SettingsStateController& controller, Changes changes, const LocaleSettings& locale,
                         QObject* parent = nullptr);
    ~SettingsCatalogModel() override;

    SettingsStateController& controller() const { return *controller_; }
    // The language the model builds its texts in.
    const LocaleSettings& locale() const { return *locale_; }

    QVariantList sections() const;
    QString selectedSection() const;
    SettingsSectionGadget shownSection() const;
    bool trainingHasLockedItem() const;

    Q_INVOKABLE void changeItem(const QString& key, const QVariant& value);
    Q_INVOKABLE void selectSection(const QString& name);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    SettingsStateController* controller_;
    Changes changes_;
    const LocaleSettings* locale_;
    QVariantList sections_;
    QString selectedSection_;
    SettingsSectionGadget shownSection_;
    bool trainingHasLockedItem_ = false;
    // Last: they end before what their listeners use.
    async::Subscription stateChanges_;
    async::Subscription localeChanges_;
};

}  // namespace app

#pragma once
// The phone settings layout (SettingsViewForPhone.qml): one page under one
// header that shows the main list of setting cards, one device type's page
// or the upload-log page; at most one of the two pages is open, opening one
// closes the other. Pages open and close in place (no route is pushed) and
// the layout always starts on the main list, whatever section its scope
// opened on.
//
// It rebuilds on every change of its scope (model, settings state, language,
// the device holder's state) and once mounted initialises the scope's device
// holder, once, with or without the device settings.
//
// QML reads:
//     sections       the phone sections (SettingsSectionGadget values),
//                    see buildSettingsSectionsForPhone
//     hasLockedItem  an item of any section is locked
//     page           "list", "device" or "uploadLog"
//     deviceType     the open device page's type ("speaker", ...); ""
//     title          "Upload Logs", the device type's name, else "Settings"
// and calls:
//     changeItem(key, value)  a switch's or radio group's change, through the
//                             scope's catalog model
//     tapItem(key)            a row's tap: a navigation row that is not
//                             locked (in a fresh build) runs its action
//     back()                  closes the device page, else the upload-log
//                             page, else asks to leave (leaveRequested())
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include "feature/components/view_controller.h"
#include "feature/enums/classroom_device_type.h"
#include "feature/packages/settings_screen/catalog/settings_item_config.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "feature/parts/settings/settings_scope_watch.h"

namespace app {

class SettingsPhoneController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::SettingsScreenScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool showDeviceSettings READ showDeviceSettings WRITE setShowDeviceSettings NOTIFY
                   showDeviceSettingsChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(bool hasLockedItem READ hasLockedItem NOTIFY sectionsChanged)
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(QString deviceType READ deviceTypeName NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    enum class Page { list, device, uploadLog };

    explicit SettingsPhoneController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit SettingsPhoneController(ViewServices services, QObject* parent = nullptr);
    ~SettingsPhoneController() override;

    SettingsScreenScope* scope() const { return watch_.scope(); }
    void setScope(SettingsScreenScope* scope);
    bool showDeviceSettings() const { return showDeviceSettings_; }
    void setShowDeviceSettings(bool show);

    QVariantList sections() const { return sections_; }
    bool hasLockedItem() const { return hasLockedItem_; }
    Page currentPage() const { return page_; }
    QString page() const;
    std::optional<ClassroomDeviceType> deviceType() const { return deviceType_; }
    QString deviceTypeName() const;
    QString title() const { return title_; }

    // The sections as built now, with the page actions of this view.
    std::vector<SettingsSectionConfig> buildSections();

    void openDevicePage(ClassroomDeviceType type);
    void openUploadLogPage();

    Q_INVOKABLE void changeItem(const QString& key, const QVariant& value);
    Q_INVOKABLE void tapItem(const QString& key);
    Q_INVOKABLE void back();

Q_SIGNALS:
    void scopeChanged();
    void showDeviceSettingsChanged();
    void sectionsChanged();
    void pageChanged();
    void titleChanged();
    void leaveRequested();

private:
    void rebuild();
    void showPage(Page page, std::optional<ClassroomDeviceType> type);

    bool showDeviceSettings_ = false;
    QVariantList sections_;
    bool hasLockedItem_ = false;
    Page page_ = Page::list;
    std::optional<ClassroomDeviceType> deviceType_;
    QString title_;
    bool devicesInitialized_ = false;
    SettingsScopeWatch watch_{this, [this] { rebuild(); }};
};

}  // namespace app

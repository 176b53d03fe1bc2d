#pragma once
// The scope of a settings screen of the main window (the route's, and each
// form of the desktop dialog), made by its QML:
//
//     SettingsViewScope { id: scope; initialSection: "device"; userId: "u-7" }
//     SettingsViewForDesktop { scope: scope }
//
// Once complete it reads the settings services of its engine and gives the
// views below it
//  - the catalog's model over the window's SettingsCubit;
//  - the screen's user (`userId`: null for none, "" kept);
//  - one device holder, made when a view first asks for it and fed with the
//    SettingsCubit's device choices (equal consecutive ones dropped); it is
//    closed when the scope goes, when its form closes it
//    (closeDeviceCubit), or when the window's context ends, whichever comes
//    first, and none is made after that;
// and opens the screen on its section: at completion, and whenever
// `initialSection` changes afterwards, a section that differs from the one
// it applied last is selected in the SettingsCubit (training for "" or a
// name that is no section) unless the SettingsCubit has it selected already.
//
// Without settings services (an engine of another window) the scope stays
// empty: no model, no device holder, a warning.
//
// The window's context ending (before QML lets go of its items) also drops
// the model: nothing the scope holds reaches into the window afterwards.
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "async/async.h"
#include "feature/enums/settings_section.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"

namespace app {

struct SettingsScreenServices;

class SettingsViewScope : public SettingsScreenScope, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString initialSection READ initialSection WRITE setInitialSection NOTIFY initialSectionChanged)
    Q_PROPERTY(QVariant userId READ userId WRITE setUserId NOTIFY userIdChanged)

public:
    explicit SettingsViewScope(QObject* parent = nullptr);
    ~SettingsViewScope() override;

    QString initialSection() const { return initialSection_; }
    void setInitialSection(const QString& section);
    QVariant userId() const { return userId_; }
    void setUserId(const QVariant& userId);

    // Made at the first call once complete; null without services and once closed.
    std::shared_ptr<DeviceCubit> deviceCubit() override;
    void closeDeviceCubit() override;
    // The holder was closed (and none will be made again).
    bool deviceCubitClosed() const { return closed_; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void initialSectionChanged();
    void userIdChanged();

private:
    void applyInitialSection();
    void contextClosed();
    SettingsAccountScope accountOfUserId() const;

    QString initialSection_;
    QVariant userId_;
    // The window's services while its context is open; null before
    // completion, without services, and after the context ended.
    const SettingsScreenServices* services_ = nullptr;
    async::ContextRef context_;
    std::uint64_t closeHook_ = 0;
    std::optional<SettingsSection> applied_;
    bool closed_ = false;
};

}  // namespace app

/*
 * Turns a typed settings request into the string and variant properties of a QML page, shows that
 * page through the dialog service and suspends until it is done. The service is held by reference
 * across the suspension, so it has to outlive the dialog.
 */
#include "feature/parts/settings/settings_dialog.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <string_view>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

namespace {

constexpr const char* kSettingsDialogPage = "qrc:/qt/qml/Velmora/App/feature/parts/settings/view/SettingsDialogPage.qml";

}  // namespace

QCoro::Task<void> showDesktopSettingsDialog(DialogService& dialogs, SettingsDialogRequest request) {
    QString section;
    if (request.initialSection) {
        // The length is passed along because a string_view need not end in a null character.
        const std::string_view name = request.initialSection->name();
        section = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    // An absent user id reaches QML as null, distinct from an empty string, whereas an absent
    // section is passed as an empty string.
    const QVariant userId =
        request.userId ? QVariant(QString::fromStdString(*request.userId)) : QVariant::fromValue(nullptr);
    DialogRequest dialog;
    dialog.component = QUrl(QString::fromUtf8(kSettingsDialogPage));
    dialog.barrierLabel = dialogs.texts().settings.title();
    dialog.properties = {{QStringLiteral("initialSection"), section}, {QStringLiteral("userId"), userId}};
    co_await dialogs.show(std::move(dialog));
}

}  // namespace app

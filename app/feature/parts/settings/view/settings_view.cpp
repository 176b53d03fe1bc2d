/*
 * Holds the route's parameters and converts them to types QML can read. They are set at
 * construction and have no setter, which the CONSTANT properties rely on.
 */
#include "feature/parts/settings/view/settings_view.h"

#include <string_view>
#include <utility>

namespace app {

SettingsView::SettingsView(ViewServices services, SettingsRouteParams params, QObject* parent)
    : ViewController(std::move(services), parent), params_(std::move(params)) {}

QString SettingsView::initialSection() const {
    if (!params_.section) return {};
    const std::string_view name = params_.section->name();
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QVariant SettingsView::userIdValue() const {
    // A variant holding nullptr reaches QML as null; an empty QVariant would arrive as undefined.
    if (!params_.userId) return QVariant::fromValue(nullptr);
    return QString::fromStdString(*params_.userId);
}

}  // namespace app

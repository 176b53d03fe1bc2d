/*
 * Computes the device panel's menu position, meter count, shown option and camera sizes in
 * functions that keep no state, so equal input gives equal results. An id from
 * settingsDeviceShownId can go on to settingsDeviceOptionLabelFor, and a size from
 * settingsCameraPreviewSize to settingsCameraVideoSize.
 */
#include "feature/parts/settings/device/settings_device_geometry.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace app {

namespace {
// Far below one segment (0.1) and far above a product's rounding error.
constexpr double kLevelTolerance = 1e-9;
}  // namespace

double settingsDeviceMenuTop(double fieldTop, double fieldHeight, double overlayHeight, int optionCount) {
    const double menuHeight = kSettingsDropdownRowHeight * std::max(0, optionCount);
    const double below = fieldTop + fieldHeight + kSettingsDropdownMenuGap;
    // With fieldTop 300, fieldHeight 44, overlayHeight 400 and 3 options, the menu is 156 high and
    // would end at 352 + 156 = 508, so it goes above, to 300 - 156 - 8 = 136.
    if (below + menuHeight <= overlayHeight) return below;
    // The upper bound never falls under the lower one.
    const double highest = 0;
    const double lowest = std::max(0.0, overlayHeight - menuHeight);
    return std::min(std::max(fieldTop - menuHeight - kSettingsDropdownMenuGap, highest), lowest);
}

int settingsAudioLevelLitSegments(double level) {
    if (!(level > 0)) return 0;  // also NaN
    const double clamped = std::min(level, 1.0);
    // Level 0.25 gives ceil(2.5) = 3 segments. A level under about 1e-10 falls below the tolerance
    // and lights none.
    const double lit = std::ceil(clamped * kSettingsAudioLevelSegments - kLevelTolerance);
    return std::clamp(static_cast<int>(lit), 0, kSettingsAudioLevelSegments);
}

std::optional<std::string> settingsDeviceShownId(const std::vector<DeviceOption>& options,
                                                 const std::optional<std::string>& selectedId) {
    // The selected id is returned even when no option has it; its label then comes out empty.
    if (selectedId) return selectedId;
    if (options.empty()) return std::nullopt;
    return options.front().id;
}

std::string settingsDeviceOptionLabelFor(const std::vector<DeviceOption>& options,
                                         const std::optional<std::string>& id) {
    if (!id) return {};
    for (const DeviceOption& option : options)
        if (option.id == *id) return option.label;
    return {};
}

QSizeF settingsCameraPreviewSize(double availableWidth) {
    if (!(availableWidth > 0)) return {0, 0};
    // The height limit allows 180 × 3.2 = 576, so the width limit of 560 decides and a wide row
    // gets 560 × 175.
    const double width = std::min({availableWidth, kSettingsCameraPreviewMaxWidth,
                                   kSettingsCameraPreviewMaxHeight * kSettingsCameraPreviewAspect});
    return {width, width / kSettingsCameraPreviewAspect};
}

QSizeF settingsCameraVideoSize(const QSizeF& previewSize) {
    const double height = std::max(0.0, previewSize.height());
    // A 560 × 175 preview gives a picture about 311 × 175; a preview narrower than that limits the
    // width, and the height follows.
    const double width = std::min(std::max(0.0, previewSize.width()), height * kSettingsCameraVideoAspect);
    return {width, width / kSettingsCameraVideoAspect};
}

QVariantList settingsDeviceOptionList(const std::vector<DeviceOption>& options) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(options.size()));
    for (const DeviceOption& option : options)
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(option.id)},
                                {QStringLiteral("label"), QString::fromStdString(option.label)}});
    return list;
}

}  // namespace app

#pragma once
// The measures of the device panel that are worked out rather than drawn:
// where a drop-down's option menu opens, how many meter segments are lit,
// what a drop-down shows, and the size of the camera preview.
//
// QML: the singleton SettingsDeviceMetrics offers the sizes, the colours of
// the panel and menuTop(...) / previewSize(width) / videoSize(previewSize).
#include <QColor>
#include <QObject>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

#include "feature/packages/devices/device_types.h"

namespace app {

inline constexpr double kSettingsDropdownFieldHeight = 44;
inline constexpr double kSettingsDropdownRowHeight = 52;
// Between the field and its menu, below or above it.
inline constexpr double kSettingsDropdownMenuGap = 8;
inline constexpr double kSettingsDeviceSpinnerBoxHeight = 220;
inline constexpr int kSettingsAudioLevelSegments = 10;
inline constexpr double kSettingsCameraPreviewMaxWidth = 560;
inline constexpr double kSettingsCameraPreviewMaxHeight = 180;
// Width to height of the preview, and of the camera picture inside it.
inline constexpr double kSettingsCameraPreviewAspect = 3.2;
inline constexpr double kSettingsCameraVideoAspect = 16.0 / 9.0;

// The top of the option menu of a field whose top is at fieldTop (overlay
// coordinates), fieldHeight high, in an overlay overlayHeight high: below the
// field with a gap of 8, or, when the menu would not fit there, 8 above it,
// but never above 0 nor lower than where it still fits (0 when it fits
// nowhere).
double settingsDeviceMenuTop(double fieldTop, double fieldHeight, double overlayHeight, int optionCount);

// The lit segments of the ten for a level 0..1: ceil(level × 10), the level
// clamped first (anything not a number lights none). Products a rounding
// step above a whole number (0.3 × 10) light that number.
int settingsAudioLevelLitSegments(double level);

// The id a drop-down shows: the selected one, else the first option's (none
// without options).
std::optional<std::string> settingsDeviceShownId(const std::vector<DeviceOption>& options,
                                                 const std::optional<std::string>& selectedId);
// The label of the first option with that id; "" for none or no match.
std::string settingsDeviceOptionLabelFor(const std::vector<DeviceOption>& options,
                                         const std::optional<std::string>& id);
// The options as QML reads them: [{id, label}] in their order.
QVariantList settingsDeviceOptionList(const std::vector<DeviceOption>& options);

// The camera preview in a row availableWidth wide: at most 560 × 180, 3.2 : 1.
QSizeF settingsCameraPreviewSize(double availableWidth);
// The 16 : 9 picture centred in a preview of that size: its full height.
QSizeF settingsCameraVideoSize(const QSizeF& previewSize);

class SettingsDeviceMetrics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal fieldHeight READ fieldHeight CONSTANT)
    Q_PROPERTY(qreal rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(qreal spinnerBoxHeight READ spinnerBoxHeight CONSTANT)
    Q_PROPERTY(int segments READ segments CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor field READ field CONSTANT)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder CONSTANT)
    Q_PROPERTY(QColor menu READ menu CONSTANT)
    Q_PROPERTY(QColor segmentOff READ segmentOff CONSTANT)
    Q_PROPERTY(QColor arrowClosed READ arrowClosed CONSTANT)
    Q_PROPERTY(QColor error READ error CONSTANT)
    Q_PROPERTY(QColor title READ title CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor dimText READ dimText CONSTANT)
    Q_PROPERTY(QColor explanation READ explanation CONSTANT)

public:
    using QObject::QObject;

    qreal fieldHeight() const { return kSettingsDropdownFieldHeight; }
    qreal rowHeight() const { return kSettingsDropdownRowHeight; }
    qreal spinnerBoxHeight() const { return kSettingsDeviceSpinnerBoxHeight; }
    int segments() const { return kSettingsAudioLevelSegments; }
    QColor accent() const { return QColor::fromRgba(0xFF44F6FF); }
    QColor field() const { return QColor::fromRgba(0xFF1B2B47); }
    QColor fieldBorder() const { return QColor::fromRgba(0xFF3E506D); }
    QColor menu() const { return QColor::fromRgba(0xFF1B2B47); }
    QColor segmentOff() const { return QColor::fromRgba(0xFF374151); }
    QColor arrowClosed() const { return QColor::fromRgba(0xFF6B7280); }
    QColor error() const { return QColor::fromRgba(0xFFFF4957); }
    QColor title() const { return QColor::fromRgba(0xFFFFFFFF); }
    QColor text() const { return QColor::fromRgba(0xFFE5E7EB); }
    QColor dimText() const { return QColor::fromRgba(0xFF6B7280); }
    QColor explanation() const { return QColor::fromRgba(0xFF9CA3AF); }

    Q_INVOKABLE qreal menuTop(qreal fieldTop, qreal fieldHeight, qreal overlayHeight, int optionCount) const {
        return settingsDeviceMenuTop(fieldTop, fieldHeight, overlayHeight, optionCount);
    }
    Q_INVOKABLE QSizeF previewSize(qreal availableWidth) const { return settingsCameraPreviewSize(availableWidth); }
    Q_INVOKABLE QSizeF videoSize(const QSizeF& previewSize) const { return settingsCameraVideoSize(previewSize); }
};

}  // namespace app

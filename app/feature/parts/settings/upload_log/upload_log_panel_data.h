#pragma once
// What an upload-log panel shows of its holder's state, and the texts it
// derives from it: the range labels and the progress percentage.
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/i18n/app_locale.h"
#include "core/libraries/local_log_store/local_time.h"
#include "feature/parts/settings/cubits/upload_log_cubit.h"

namespace app {

enum class SettingsUploadLogPanelStatus { editing, uploading, success, failure };

// "editing", "uploading", "success", "failure".
std::string_view settingsUploadLogPanelStatusName(SettingsUploadLogPanelStatus status);

// The four ranges a panel offers, in the order shown.
inline constexpr std::array<std::chrono::seconds, 4> kUploadLogTimeRanges{
    std::chrono::hours(2), std::chrono::hours(24), std::chrono::hours(72), std::chrono::hours(168)};

// The panel's view data. QML reads:
//     status           "editing", "uploading", "success" or "failure"
//     timeRangeSeconds the chosen range's length
//     rangeStartText, rangeEndText   the range's ends as "YYYY.MM.DD HH:MM"
//     description      the holder's issue summary
//     descriptionLength  its length in UTF-16 code units (the counter)
//     progress         0..1
//     percentText      progress × 100 rounded half away from zero, then "%"
//     uploadedLogName  the log id; "" when there is none
struct SettingsUploadLogPanelData {
    Q_GADGET
    QML_VALUE_TYPE(settingsUploadLogPanelData)
    Q_PROPERTY(QString status READ statusText)
    Q_PROPERTY(double timeRangeSeconds READ timeRangeSeconds)
    Q_PROPERTY(QString rangeStartText READ rangeStartQString)
    Q_PROPERTY(QString rangeEndText READ rangeEndQString)
    Q_PROPERTY(QString description READ descriptionText)
    Q_PROPERTY(int descriptionLength READ descriptionLength)
    Q_PROPERTY(double progress MEMBER progress)
    Q_PROPERTY(QString percentText READ percentText)
    Q_PROPERTY(QString uploadedLogName READ uploadedLogNameText)

public:
    SettingsUploadLogPanelStatus status = SettingsUploadLogPanelStatus::editing;
    std::chrono::microseconds timeRange{0};
    std::int64_t rangeStart = 0;  // wall time, microseconds since the epoch
    std::int64_t rangeEnd = 0;
    std::string rangeStartText;  // local, formatUploadLogDateTime
    std::string rangeEndText;
    std::string description;  // UTF-8
    double progress = 0;
    std::optional<std::string> uploadedLogName;

    QString statusText() const;
    double timeRangeSeconds() const;
    QString rangeStartQString() const { return QString::fromStdString(rangeStartText); }
    QString rangeEndQString() const { return QString::fromStdString(rangeEndText); }
    QString descriptionText() const { return QString::fromStdString(description); }
    int descriptionLength() const;
    QString percentText() const;
    QString uploadedLogNameText() const { return QString::fromStdString(uploadedLogName.value_or(std::string())); }

    bool operator==(const SettingsUploadLogPanelData&) const = default;
};

// The holder's state as the panel shows it: the status by name, the range,
// summary, progress and log id copied, the range's ends in the zone's local
// time. The failure message is not part of it.
SettingsUploadLogPanelData mapUploadLogState(const UploadLogState& state, const LocalTimeZone& zone);

// The label of a range: whole hours 2 → "Last 2 Hours", else whole days 1, 3
// or 7 → their labels, else "".
QString uploadLogTimeRangeLabel(std::chrono::microseconds duration, const Translations& t);

// fraction × 100 rounded to a whole number, halves away from zero.
long uploadLogPercent(double fraction);

// The ranges offered as QML reads them: [{seconds, label, selected}] in
// order, an option selected when its length equals `chosen` exactly.
QVariantList uploadLogTimeRangeOptions(std::chrono::microseconds chosen, const Translations& t);

}  // namespace app

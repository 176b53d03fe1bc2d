/*
 * Turns the upload-log holder's state into the value that QML reads. mapUploadLogState copies the
 * raw fields and formats the two ends of the range at that moment, while the status, percent and
 * length texts are worked out from the stored fields at each read. The range options are built
 * apart from that value, from the fixed list of ranges and the chosen length. Both paths rely on
 * the small conversion functions here, which keep no state.
 */
#include "upload_log_panel_data.h"

#include <QVariantMap>

#include <cmath>

#include "feature/parts/settings/utils/upload_log_formatters.h"

namespace app {

std::string_view settingsUploadLogPanelStatusName(SettingsUploadLogPanelStatus status) {
    switch (status) {
        case SettingsUploadLogPanelStatus::editing: return "editing";
        case SettingsUploadLogPanelStatus::uploading: return "uploading";
        case SettingsUploadLogPanelStatus::success: return "success";
        case SettingsUploadLogPanelStatus::failure: return "failure";
    }
    // Reached only by a value that is none of the enumerators; it reads as editing, the same
    // fallback panelStatusOf uses.
    return "editing";
}

QString SettingsUploadLogPanelData::statusText() const {
    const std::string_view name = settingsUploadLogPanelStatusName(status);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

double SettingsUploadLogPanelData::timeRangeSeconds() const {
    // Floating-point seconds keep a part of a second: 1,500,000 µs gives 1.5, where a cast to
    // whole seconds would give 1.
    return std::chrono::duration<double>(timeRange).count();
}

// Counts the converted text, not the bytes of the UTF-8 field: "é" takes two bytes there but
// counts as 1 here.
int SettingsUploadLogPanelData::descriptionLength() const { return int(descriptionText().size()); }

QString SettingsUploadLogPanelData::percentText() const {
    return QString::number(uploadLogPercent(progress)) + QLatin1Char('%');
}

namespace {

SettingsUploadLogPanelStatus panelStatusOf(UploadLogStatus status) {
    switch (status) {
        case UploadLogStatus::editing: return SettingsUploadLogPanelStatus::editing;
        case UploadLogStatus::uploading: return SettingsUploadLogPanelStatus::uploading;
        case UploadLogStatus::success: return SettingsUploadLogPanelStatus::success;
        case UploadLogStatus::failure: return SettingsUploadLogPanelStatus::failure;
    }
    return SettingsUploadLogPanelStatus::editing;
}

}  // namespace

SettingsUploadLogPanelData mapUploadLogState(const UploadLogState& state, const LocalTimeZone& zone) {
    SettingsUploadLogPanelData data;
    data.status = panelStatusOf(state.status);
    data.timeRange = state.timeRange;
    data.rangeStart = state.rangeStart;
    data.rangeEnd = state.rangeEnd;
    // The zone is applied now and only the text is kept, so a later change of zone shows after the
    // state is mapped again.
    data.rangeStartText = formatUploadLogDateTime(zone.toLocal(state.rangeStart));
    data.rangeEndText = formatUploadLogDateTime(zone.toLocal(state.rangeEnd));
    data.description = state.description;
    data.progress = state.progress;
    data.uploadedLogName = state.uploadedLogName;
    return data;
}

QString uploadLogTimeRangeLabel(std::chrono::microseconds duration, const Translations& t) {
    const auto& ranges = t.settings.uploadLog.timeRanges;
    // Both steps drop the remainder, so lengths between the offered ones can still get a label: 2
    // h 59 min counts as 2 hours, and 47 h as 1 day. 3 h is 0 days and gets the empty text.
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(duration).count();
    const auto days = hours / 24;
    if (hours == 2) return ranges.last2Hours();
    if (days == 1) return ranges.last1Day();
    if (days == 3) return ranges.last3Days();
    if (days == 7) return ranges.last7Days();
    return QString();
}

// The fraction is not clamped: 0.125 gives 12.5 and so 13, and 1.2 gives 120.
long uploadLogPercent(double fraction) { return std::lround(fraction * 100.0); }

QVariantList uploadLogTimeRangeOptions(std::chrono::microseconds chosen, const Translations& t) {
    QVariantList options;
    // Each range widens from seconds to microseconds without loss, for the label and for the
    // comparison. A chosen length one microsecond over two hours therefore selects no option,
    // although its own label would still be that of 2 hours.
    for (const std::chrono::seconds range : kUploadLogTimeRanges)
        options.push_back(QVariantMap{{QStringLiteral("seconds"), double(range.count())},
                                      {QStringLiteral("label"), uploadLogTimeRangeLabel(range, t)},
                                      {QStringLiteral("selected"), range == chosen}});
    return options;
}

}  // namespace app

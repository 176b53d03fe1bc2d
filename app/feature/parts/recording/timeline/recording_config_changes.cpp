/*
 * Turns a group of setting changes into readable text and shows it in a dialog. The dialog
 * function has the content builder make a subtitle and one row per change, and the builder passes
 * the setting's key and both its values through the two label functions. Known keys and values get
 * a translated label, while others keep their own text. The content then becomes a variant map and
 * goes to the dialog service, whose texts also supply the language.
 */
#include "feature/parts/recording/timeline/recording_config_changes.h"

#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <utility>

#include "core/i18n/translations_tree.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace app {

// A key without a case here leaves the switch and gets its raw name from the last line.
QString formatRecordingConfigKeyLabel(TavrinRoomEventConfigKey key, const Translations& texts) {
    const auto& k = texts.recording.configChanges.key;
    switch (key) {
        case TavrinRoomEventConfigKey::virtualBackground: return k.virtualBackground();
        case TavrinRoomEventConfigKey::echoCancellation: return k.echoCancellation();
        case TavrinRoomEventConfigKey::aiNoiseReduction: return k.aiNoiseReduction();
        case TavrinRoomEventConfigKey::automaticGainControl: return k.automaticGainControl();
        case TavrinRoomEventConfigKey::decoderStrategy: return k.decoderStrategy();
        case TavrinRoomEventConfigKey::encoderStrategy: return k.encoderStrategy();
        case TavrinRoomEventConfigKey::networkQosPreference: return k.networkQosPreference();
        case TavrinRoomEventConfigKey::microphoneDevice: return k.microphoneDevice();
        case TavrinRoomEventConfigKey::cameraDevice: return k.cameraDevice();
        case TavrinRoomEventConfigKey::speakerDevice: return k.speakerDevice();
    }
    return QString::fromUtf8(key.name().data(), static_cast<qsizetype>(key.name().size()));
}

QString formatRecordingConfigValueLabel(TavrinRoomEventConfigKey key, std::string_view value,
                                        const Translations& texts) {
    const auto& v = texts.recording.configChanges.value;
    if (value == "ON") return v.on();
    if (value == "OFF") return v.off();
    if (value == "DEFAULT") return v.systemDefault();
    // The same name can have two labels, so the key decides: "preferHardware" takes the decoder's
    // text here and the encoder's below. "forceHardware" under the encoder's key matches nothing
    // and is shown as it is.
    if (key == TavrinRoomEventConfigKey::decoderStrategy) {
        if (value == "preferHardware") return v.decoder.preferHardware();
        if (value == "preferSoftware") return v.decoder.preferSoftware();
        if (value == "forceHardware") return v.decoder.forceHardware();
        if (value == "forceSoftware") return v.decoder.forceSoftware();
    }
    if (key == TavrinRoomEventConfigKey::encoderStrategy) {
        if (value == "preferHardware") return v.encoder.preferHardware();
        if (value == "preferSoftware") return v.encoder.preferSoftware();
    }
    if (value == "clear") return v.clear();
    if (value == "smooth") return v.smooth();
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

RecordingConfigChangesContent recordingConfigChangesContent(const std::vector<RecordingConfigMarker>& markers,
                                                            std::int64_t sessionStart, const QString& rowLabel,
                                                            const Translations& texts) {
    // Marker times are milliseconds since the session's start, so 5000 gives the clock time five
    // seconds in.
    const auto at = [&](const RecordingConfigMarker& m) { return formatRecordingClockHms(sessionStart + m.time.count()); };
    QStringList parts;
    if (!rowLabel.isEmpty()) parts.push_back(rowLabel);
    parts.push_back(texts.recording.configChanges.totalChanges({static_cast<qlonglong>(markers.size())}));
    // front and back are the first and last change because the markers come in time order. The
    // size check also keeps both calls off an empty vector, which yields a count of 0 and no rows.
    if (markers.size() > 1) parts.push_back(at(markers.front()) + QStringLiteral(" → ") + at(markers.back()));

    RecordingConfigChangesContent c;
    c.subtitle = parts.join(QStringLiteral(" · "));
    c.rows.reserve(markers.size());
    for (const auto& m : markers)
        c.rows.push_back({at(m), formatRecordingConfigKeyLabel(m.key, texts),
                          formatRecordingConfigValueLabel(m.key, m.from, texts),
                          formatRecordingConfigValueLabel(m.key, m.to, texts)});
    return c;
}

// The string keys are the names by which the map's reader finds the values, so a rename must be
// made on both sides.
QVariantMap RecordingConfigChangesContent::toVariant() const {
    QVariantList list;
    for (const auto& r : rows) list.push_back(QVariantMap{{"time", r.time}, {"key", r.key}, {"from", r.from}, {"to", r.to}});
    return {{"subtitle", subtitle}, {"rows", list}};
}

// The markers and the label are taken by value, so the coroutine owns them while the dialog is
// open.
QCoro::Task<void> showRecordingConfigChangesDialog(DialogService& dialogs, std::vector<RecordingConfigMarker> markers,
                                                   QString rowLabel, const RecordingTimeline& timeline) {
    if (markers.empty()) co_return;
    const RecordingConfigChangesContent content =
        recordingConfigChangesContent(markers, timeline.startTime(), rowLabel, dialogs.texts());
    DialogRequest request{QUrl(QString::fromLatin1(kRecordingConfigChangesDialogPage)),
                          dialogs.texts().recording.configChanges.title(),
                          {{"changes", content.toVariant()}}};
    co_await dialogs.show(std::move(request));
}

}  // namespace app

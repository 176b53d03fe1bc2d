#pragma once
// Configuration changes of a participant as the reviewer reads them: the
// label of a setting's key, the label of a reported value, and the dialog
// that lists a group of changes (RecordingConfigChangesDialog.qml).
//
// Values arrive as the reporter wrote them: "DEFAULT" for none, "ON" and
// "OFF" for switches, an option's name ("preferHardware", "clear"), or any
// other text (a device's name), which is shown as it is.
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/apis/tavrin_room_event.h"
#include "feature/parts/recording/model/recording_event_bands.h"

namespace app {

class DialogService;
class RecordingTimeline;
struct Translations;

// The key's name in the texts' language.
QString formatRecordingConfigKeyLabel(TavrinRoomEventConfigKey key, const Translations& texts);
// The value's label in the texts' language, or the value itself. Exact,
// case-sensitive matches: "ON", "OFF", "DEFAULT" for any key; the decoder's
// four strategies and the encoder's two preferences under their own key;
// "clear" and "smooth" for any key.
QString formatRecordingConfigValueLabel(TavrinRoomEventConfigKey key, std::string_view value,
                                        const Translations& texts);

// One line of the dialog: the change's local clock time and its labels.
struct RecordingConfigChangeRow {
    QString time;  // HH:MM:SS
    QString key;
    QString from;
    QString to;
};

// What the dialog shows for a group of changes.
struct RecordingConfigChangesContent {
    // Its parts joined by " · ": the row's label (when not empty), the count
    // of changes, and with more than one change the span first → last.
    QString subtitle;
    std::vector<RecordingConfigChangeRow> rows;  // in the order given

    QVariantMap toVariant() const;
};

// markers: in time order; sessionStart: the axis origin, ms since the epoch.
RecordingConfigChangesContent recordingConfigChangesContent(const std::vector<RecordingConfigMarker>& markers,
                                                            std::int64_t sessionStart, const QString& rowLabel,
                                                            const Translations& texts);

// Opens the dialog of a group of changes on the window's dialogs, in the
// window's current language (a tap beside it closes it), and completes once
// it has gone. With no markers it completes at once and shows nothing.
// rowLabel: the label of the timeline row the markers belong to (may be
// empty). Only the timeline's start is read, before this first suspends.
QCoro::Task<void> showRecordingConfigChangesDialog(DialogService& dialogs, std::vector<RecordingConfigMarker> markers,
                                                   QString rowLabel, const RecordingTimeline& timeline);

inline constexpr const char* kRecordingConfigChangesDialogPage =
    "qrc:/qt/qml/Velmora/App/feature/parts/recording/timeline/RecordingConfigChangesDialog.qml";

}  // namespace app

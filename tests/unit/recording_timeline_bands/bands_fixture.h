#pragma once
// Small builders of bands and markers for the timeline's band tests. Clock
// texts are in Asia/Shanghai (the suite pins TZ): the axis origin is
// 2026-03-18 10:00:00 there.
#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "feature/parts/recording/model/recording_event_bands.h"

namespace bandstest {

using namespace std::chrono_literals;
using app::RecordingPosition;
using Q = app::TavrinRoomNetworkQuality;

inline std::int64_t origin() {
    return QDateTime(QDate(2026, 3, 18), QTime(10, 0, 0)).toMSecsSinceEpoch();
}

inline const app::Translations& en() { return app::buildSync(app::AppLocale::en); }
inline const app::Translations& zh() { return app::buildSync(app::AppLocale::zhHans); }

// A network band over [start, end) made of consecutive segments of the
// given qualities, split evenly.
inline app::RecordingEventBand network(RecordingPosition start, RecordingPosition end, std::vector<Q> qualities = {Q::poor}) {
    app::RecordingEventBand band;
    band.kind = app::RecordingEventBandKind::network;
    band.start = start;
    band.end = end;
    const auto step = (end - start) / std::int64_t(qualities.size());
    for (std::size_t i = 0; i < qualities.size(); ++i)
        band.segments.push_back({start + step * std::int64_t(i),
                                 i + 1 == qualities.size() ? end : start + step * std::int64_t(i + 1), qualities[i]});
    return band;
}

inline app::RecordingEventBand appPresence(RecordingPosition start, RecordingPosition end) {
    app::RecordingEventBand band;
    band.kind = app::RecordingEventBandKind::appPresence;
    band.start = start;
    band.end = end;
    return band;
}

inline app::RecordingConfigMarker marker(RecordingPosition time,
                                         app::TavrinRoomEventConfigKey key = app::TavrinRoomEventConfigKey::echoCancellation,
                                         std::string from = "OFF", std::string to = "ON") {
    return {time, key, std::move(from), std::move(to)};
}

inline std::vector<app::RecordingConfigMarker> markersAt(const std::vector<RecordingPosition>& times) {
    std::vector<app::RecordingConfigMarker> out;
    for (RecordingPosition t : times) out.push_back(marker(t));
    return out;
}

}  // namespace bandstest

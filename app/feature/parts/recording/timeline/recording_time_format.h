#pragma once
// The review's time texts. Every view of the review writes a time through
// these, so that one instant reads the same everywhere.
//
// Instants are milliseconds since the Unix epoch, shown in the device's
// local time zone on a 24-hour clock; two-digit fields are padded with "0".
//   formatRecordingClockHms        09:05:07
//   formatRecordingClockHm         09:05
//   formatRecordingClockHmsMillis  09:05:07.045
//   formatRecordingHeaderTimestamp 03-18 09:05:07 (no year)
// Durations (positions on the session axis):
//   formatRecordingHms             01:02:03 (whole hours, more than two
//                                  digits past 99; parts of a second dropped)
//   formatRecordingDurationText    "59s", "1 min 5 s", "1 h 30 min" in the
//                                  texts' language; seconds only under an
//                                  hour, a negative duration as its seconds
#include <QString>

#include <cstdint>
#include <vector>

#include "feature/parts/recording/model/recording_position.h"

namespace app {

struct Translations;

QString formatRecordingClockHms(std::int64_t epochMs);
QString formatRecordingClockHm(std::int64_t epochMs);
QString formatRecordingClockHmsMillis(std::int64_t epochMs);
QString formatRecordingHeaderTimestamp(std::int64_t epochMs);

// For durations of at least 0; a negative one reads as 00:00:00.
QString formatRecordingHms(RecordingPosition duration);
QString formatRecordingDurationText(RecordingPosition duration, const Translations& texts);

// The multiples of `step` (> 0) from `from` to `to`, both included, for the
// ticks of a time axis. The times come from the server: past `maxCount`
// multiples the step grows by a whole factor, so that no span, however long,
// yields more than `maxCount` of them.
std::vector<std::int64_t> recordingTimeMultiples(std::int64_t from, std::int64_t to, std::int64_t step,
                                                 std::int64_t maxCount);

}  // namespace app

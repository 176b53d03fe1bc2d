/*
 * Maps one media record to the review's resource and reads its free-form track-type text into a
 * fixed set of kinds. mapRecordingResource copies the ids and times and hands the text to
 * fromValue, which folds the spellings into one snake-case key before comparing. Text that matches
 * no key becomes unknown rather than an error.
 */
#include "feature/parts/recording/model/recording_resource.h"

#include <QString>

namespace app {

namespace {

bool isLowerAscii(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }
bool isUpperAscii(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }

}  // namespace

RecordingTrackType RecordingTrackType::fromValue(const std::optional<std::string>& text) {
    // The explicit string_view selects the other overload; a plain std::string converts to either
    // parameter type, so the call would be ambiguous.
    return text ? fromValue(std::string_view(*text)) : RecordingTrackType(unknown);
}

RecordingTrackType RecordingTrackType::fromValue(std::string_view text) {
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    QString snake;
    snake.reserve(trimmed.size() + 4);
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i) == QLatin1Char('-') ? QLatin1Char('_') : trimmed.at(i);
        snake.append(c);
        // camelCase → camel_case: a lower-case letter followed by an upper-case one
        // (the upper-case one is not looked at again as the start of a pair).
        if (isLowerAscii(c) && i + 1 < trimmed.size() && isUpperAscii(trimmed.at(i + 1))) {
            // "AudioVideo" becomes "Audio_Video" here and "audio_video" after lower-casing.
            // "AUDIO-VIDEO" has no lower-to-upper step and gets its underscore from the hyphen.
            snake.append(QLatin1Char('_'));
            snake.append(trimmed.at(i + 1));
            ++i;
        }
    }
    const QString key = snake.toLower();
    if (key == QLatin1String("audio_video")) return audioVideo;
    if (key == QLatin1String("audio")) return audio;
    if (key == QLatin1String("video")) return video;
    return unknown;
}

std::string_view RecordingTrackType::name() const {
    switch (value_) {
        case audioVideo: return "audioVideo";
        case audio: return "audio";
        case video: return "video";
        case unknown: break;
    }
    return "unknown";
}

RecordingResource mapRecordingResource(const TavrinApiGetVideoResourcesResponseData& record) {
    RecordingResource resource;
    resource.id = record.id;
    resource.videoResource = record.videoResource;
    resource.roomId = record.roomId;
    resource.trainingOrderId = record.trainingOrderId;
    // Without an extra the optional fields stay none and the track type keeps its default,
    // unknown.
    if (const auto& extra = record.extra) {
        resource.userId = extra->userId;
        resource.mediaId = extra->mediaId;
        resource.fileId = extra->fileId;
        resource.cacheFile = extra->cacheFile;
        resource.startTimeStamp = extra->startTimeStamp;
        resource.endTimeStamp = extra->endTimeStamp;
        resource.trackType = RecordingTrackType::fromValue(extra->trackType);
    }
    return resource;
}

}  // namespace app

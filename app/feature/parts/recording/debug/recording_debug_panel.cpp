/*
 * Turns the parameters and recordings of a review into display texts, hands them to a dialog page
 * and serves that page's copy requests. The texts are built once as plain strings, then converted
 * to nested variant maps and lists, the form in which QML receives them. Nothing flows back from
 * the page into the content. The controller shares no state with the content: the page passes it
 * the text to copy and the message to show.
 */
#include "feature/parts/recording/debug/recording_debug_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <stdexcept>
#include <utility>

#include "core/i18n/app_locale.h"
#include "feature/components/kit/dialogs/dialog_service.h"

namespace app {

namespace {

const QString kAbsent = QStringLiteral("—");

// A missing value and one that is present but empty look the same to the reader: both become the
// dash.
QString shown(const std::optional<std::string>& value) {
    return value && !value->empty() ? QString::fromStdString(*value) : kAbsent;
}
QString shown(const std::string& value) { return value.empty() ? kAbsent : QString::fromStdString(value); }
// Zero counts as a value and is shown as "0"; the dash appears only when the optional is empty.
// Timestamps passed here appear as raw numbers.
QString shown(const std::optional<std::int64_t>& value) { return value ? QString::number(*value) : kAbsent; }

QString trackTypeLabel(RecordingTrackType type, const Translations& t) {
    switch (type) {
        case RecordingTrackType::audioVideo: return t.recording.debug.trackTypeAudioVideo();
        case RecordingTrackType::audio: return t.recording.debug.trackTypeAudio();
        case RecordingTrackType::video: return t.recording.debug.trackTypeVideo();
        case RecordingTrackType::unknown: break;
    }
    // Reached for the unknown type and for any value outside the enumerators. With no default
    // case, compilers can warn when a new track type is left unhandled.
    return t.recording.debug.trackTypeUnknown();
}

// The map keys here and in the functions below are the names by which QML reads the values, so
// renaming one means changing the page too.
QVariantMap fieldVariant(const RecordingDebugField& f) { return {{"label", f.label}, {"value", f.value}}; }

QVariantList fieldsVariant(const std::vector<RecordingDebugField>& fields) {
    QVariantList out;
    for (const auto& f : fields) out.push_back(fieldVariant(f));
    return out;
}

QVariantMap userVariant(const RecordingDebugUser& u) {
    return {{"role", u.role}, {"name", u.name}, {"userId", u.userId}};
}

}  // namespace

RecordingDebugPanelContent recordingDebugPanelContent(const RecordingParams& params,
                                                      const std::vector<RecordingResource>& resources,
                                                      const Translations& texts) {
    const auto& t = texts.recording.debug;
    RecordingDebugPanelContent c;
    c.basic = {{t.appId(), shown(params.appId)},
               {t.trainingId(), shown(params.bizId)},
               {t.standardDuration(), t.durationMinutes({params.durationMinutes})}};
    c.coach = {t.roleTeacher(), shown(params.teacherName), shown(params.teacherId)};
    c.learner = {t.roleStudent(), shown(params.studentName), shown(params.studentId)};
    c.streamsHeading = t.videoStreamInfo({static_cast<qlonglong>(resources.size())});
    if (!resources.empty()) {
        QStringList urls;
        // An empty address still adds its line, which keeps the lines in step with the order of
        // the streams.
        for (const auto& r : resources) urls.push_back(QString::fromStdString(r.videoResource));
        c.copyAllText = urls.join(QLatin1Char('\n'));
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const RecordingResource& r = resources[i];
        // A recording without a user id matches neither role and is labelled unknown. If the
        // teacher and student ids are equal, the coach wins, because learner requires that coach
        // is false.
        const bool coach = r.userId && *r.userId == params.teacherId;
        const bool learner = !coach && r.userId && *r.userId == params.studentId;
        RecordingDebugStream s;
        s.heading = t.videoStream({static_cast<qlonglong>(i + 1)});
        s.copyKey = QStringLiteral("copy-recording-url-%1").arg(i);
        s.fields = {
            {t.resourceId(), shown(r.id)},
            {t.role(), coach ? t.roleTeacher() : learner ? t.roleStudent() : texts.common.unknown()},
            {t.userName(), coach     ? QString::fromStdString(params.teacherName)
                           : learner ? QString::fromStdString(params.studentName)
                                     : t.unknownUser()},
            {t.userId(), shown(r.userId)},
            {t.roomId(), shown(r.roomId)},
            {t.trainingId(), shown(r.trainingOrderId)},
            {t.trackType(), trackTypeLabel(r.trackType, texts)},
            {t.mediaId(), shown(r.mediaId)},
            {t.fileId(), shown(r.fileId)},
            {t.cacheFile(), shown(r.cacheFile)},
            {t.startTimestamp(), shown(r.startTimeStamp)},
            {t.endTimestamp(), shown(r.endTimeStamp)},
        };
        // Does not go through shown(): an empty address stays empty, so the copy text never
        // becomes a dash.
        s.url = QString::fromStdString(r.videoResource);
        c.streams.push_back(std::move(s));
    }
    return c;
}

QVariantMap RecordingDebugPanelContent::toVariant() const {
    QVariantList streamList;
    for (const auto& s : streams)
        streamList.push_back(QVariantMap{
            {"heading", s.heading}, {"copyKey", s.copyKey}, {"fields", fieldsVariant(s.fields)}, {"url", s.url}});
    // hasCopyAll is passed separately because value_or turns a missing text into an empty string,
    // after which the page could no longer tell the two apart.
    return {{"basic", fieldsVariant(basic)},
            {"coach", userVariant(coach)},
            {"learner", userVariant(learner)},
            {"streamsHeading", streamsHeading},
            {"hasCopyAll", copyAllText.has_value()},
            {"copyAllText", copyAllText.value_or(QString())},
            {"streams", streamList}};
}

// The content is taken by value and converted before the wait, so the caller need not keep it. The
// dialog service is held by reference and must outlive the wait.
QCoro::Task<void> showRecordingDebugPanel(DialogService& dialogs, RecordingDebugPanelContent content) {
    DialogRequest request{QUrl(QString::fromLatin1(RecordingDebugPanelController::kPage)), QString(),
                          {{"panel", content.toVariant()}}};
    co_await dialogs.show(std::move(request));
}

RecordingDebugPanelController::RecordingDebugPanelController(QObject* parent) : ViewController(parent) {}

RecordingDebugPanelController::RecordingDebugPanelController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {}

// Unmounts while the derived part of the object still exists, before the base class destructor
// begins.
RecordingDebugPanelController::~RecordingDebugPanelController() { unmount(); }

void RecordingDebugPanelController::copy(const QString& text, const QString& message) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Throwing before the text is set means the success toast cannot appear for a copy that did
    // not happen.
    if (!clipboard) throw std::runtime_error("No system clipboard.");
    clipboard->setText(text);
    // Only the toast depends on the panel being mounted; the text has already reached the
    // clipboard.
    if (isMounted()) toast().success(message);
}

}  // namespace app

#pragma once
// The review's hidden debug panel: the link's parameters and every usable
// recording of the timeline, with copy buttons for the stream addresses. The
// stream addresses are shown and copied here only, never logged.
//
// recordingDebugPanelContent() gives every text the panel shows, in the
// window's language; RecordingDebugPanelPage.qml lays it out. The panel
// shows what it was given when it opened and is not refreshed.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/components/view_controller.h"
#include "feature/parts/recording/model/recording_resource.h"
#include "feature/parts/recording/recording_params.h"

namespace app {

class DialogService;
struct Translations;

struct RecordingDebugField {
    QString label;
    QString value;  // "—" when absent or empty
};

struct RecordingDebugUser {
    QString role;
    QString name;
    QString userId;
};

struct RecordingDebugStream {
    QString heading;  // "Video Stream 1", counted from 1
    QString copyKey;  // "copy-recording-url-0", counted from 0
    std::vector<RecordingDebugField> fields;
    QString url;
};

struct RecordingDebugPanelContent {
    std::vector<RecordingDebugField> basic;  // App ID, Training ID, Standard Duration
    RecordingDebugUser coach;
    RecordingDebugUser learner;
    QString streamsHeading;                   // "Video Streams (2)"
    std::optional<QString> copyAllText;       // the addresses joined by "\n"; none without resources
    std::vector<RecordingDebugStream> streams;

    QVariantMap toVariant() const;
};

RecordingDebugPanelContent recordingDebugPanelContent(const RecordingParams& params,
                                                      const std::vector<RecordingResource>& resources,
                                                      const Translations& texts);

// Opens the panel on the window's dialogs (a tap beside it does not close
// it); completes once it has gone.
QCoro::Task<void> showRecordingDebugPanel(DialogService& dialogs, RecordingDebugPanelContent content);

// The panel's copy buttons: the text onto the system clipboard, then, while
// the panel is shown, the message as a success toast.
class RecordingDebugPanelController : public ViewController {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr const char* kPage =
        "qrc:/qt/qml/Velmora/App/feature/parts/recording/debug/RecordingDebugPanelPage.qml";

    explicit RecordingDebugPanelController(QObject* parent = nullptr);
    explicit RecordingDebugPanelController(ViewServices services, QObject* parent = nullptr);
    ~RecordingDebugPanelController() override;

    Q_INVOKABLE void copy(const QString& text, const QString& message);
};

}  // namespace app

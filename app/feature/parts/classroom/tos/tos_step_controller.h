#pragma once
// The classroom's terms step (ClassroomTosView.qml): the user consents to the
// recording of video and audio and to the processing of personal data
// before the device checks. The consent is kept per user id and per terms
// version (ClassroomAuthorizationStorage, in the window's store).
//
// Loading, once at mount:
//  1. the global configuration (TavrinPublicApi); any failure is logged
//     (kFetchFailedMessage) and the step goes on without one;
//  2. a terms version in it that differs from the stored one (or none
//     stored) forgets every stored acceptance and stores the new version;
//     without a version the stored ones stay;
//  3. the view gone: nothing more;
//  4. the user accepted already: the session moves to `permission` (the
//     step stays loading until its view goes);
//  5. otherwise the terms show: the configured text when it holds anything
//     but white space, else the built-in one.
// A store that is missing or fails is logged (kStoreFailedMessage) and
// counts as "not accepted": the terms show.
//
// QML reads `isLoading`, `hasContent`, `content` (plain text from the
// server: never shown as markup), `hasReachedEnd`, `isChecked`, and calls
//     reachEnd()          the text was read to its end (once; never undone)
//     setChecked(bool)    the consent box; ignored before the end
//     agree()             stores the acceptance without waiting for it and
//                         moves the session to `permission`; ignored until
//                         the box is ticked
//     decline()           leaves the classroom (the scope's leave), not
//                         awaited
// Failures of the two un-awaited tasks are logged (kAcceptFailedMessage,
// kDeclineFailedMessage).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/apis/base_api.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace state {
class PersistedStore;
}

namespace app {

class Logger;

class TosStepController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool hasReachedEnd READ hasReachedEnd NOTIFY changed)
    Q_PROPERTY(bool isChecked READ isChecked NOTIFY changed)

public:
    static constexpr const char* kFetchFailedMessage =
        "Failed to fetch the global configuration for the classroom terms of service.";
    static constexpr const char* kStoreFailedMessage = "Failed to read or update the stored classroom terms acceptance.";
    static constexpr const char* kAcceptFailedMessage = "Failed to store the classroom terms acceptance.";
    static constexpr const char* kDeclineFailedMessage = "Failed to leave the classroom after declining the terms.";

    // Created by QML: the services installed on the creating engine.
    explicit TosStepController(QObject* parent = nullptr);
    // Created in C++ (tests): setScope(), then mount().
    explicit TosStepController(ViewServices services, QObject* parent = nullptr);
    ~TosStepController() override;

    ClassroomScope* scope() const { return scope_; }
    // Read at mount; a later change is not followed.
    void setScope(ClassroomScope* scope);

    bool isLoading() const { return isLoading_; }
    bool hasContent() const { return content_.has_value(); }
    QString content() const { return content_.value_or(QString()); }
    bool hasReachedEnd() const { return hasReachedEnd_; }
    bool isChecked() const { return isChecked_; }

    Q_INVOKABLE void reachEnd();
    Q_INVOKABLE void setChecked(bool checked);
    Q_INVOKABLE void agree();
    Q_INVOKABLE void decline();

Q_SIGNALS:
    void scopeChanged();
    void changed();

private:
    // What the loading uses of the window, taken at mount.
    struct Source {
        ApiServices api;
        state::PersistedStore* store = nullptr;
        Logger* logger = nullptr;
        std::string userId;
    };
    void startLoading();
    static QCoro::Task<void> load(ViewHandle view, QPointer<TosStepController> self, Source source);
    void loaded(bool accepted, const std::optional<std::string>& configuredContent);
    // The terms show, and the user may act on them.
    bool shown() const { return isMounted() && scope_ && !isLoading_ && content_.has_value(); }

    QPointer<ClassroomScope> scope_;
    bool isLoading_ = true;
    std::optional<QString> content_;
    bool hasReachedEnd_ = false;
    bool isChecked_ = false;
};

}  // namespace app

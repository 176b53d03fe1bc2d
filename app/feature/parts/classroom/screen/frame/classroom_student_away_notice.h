#pragma once
// The learner-away notice of the classroom screen
// (ClassroomStudentAwayNotice.qml): it shows nothing of its own, it tells a
// coach in the ongoing step, by toasts, when the learner's application goes
// to the background and when it comes back. In the desktop layout the
// training window shows that state instead, so the notice only logs.
//
// What it follows: the session's role and step (ClassroomCubit), whether a
// learner is a member, the learner's presence and whether the training is
// closed (the IM holder's shared room state), the window's layout class
// (`layoutSize`, bound to Responsive.size in QML) and the presence-notice
// flag (read once, at mount). Whenever `isEnabled`, `studentJoined`,
// `isTrainingClosed` or `studentPresence` changes (and at mount) it logs
// its decision and then:
//  - not enabled, no learner, or the training closed: the away toast goes;
//  - the learner in the background: a persistent away toast;
//  - the learner back (foreground or inactive): the away toast goes and,
//    when it was away, "The user has returned ..." shows once;
//  - no presence known: nothing.
// At unmount the away toast goes.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/utils/app_presence_watcher.h"
#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

class ClassroomStudentAwayNoticeController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    // "phone", "phoneLandscape", "tablet" or "desktop" (the default).
    Q_PROPERTY(QString layoutSize READ layoutSize WRITE setLayoutSize NOTIFY layoutSizeChanged)

public:
    // What the notice decides on.
    struct Values {
        bool isTeacher = false;
        bool isOngoing = false;
        bool studentJoined = false;
        std::optional<AppPresence> studentPresence;
        bool isTrainingClosed = false;
        bool isNoticeHandledByTrainingWindow = true;
        bool isNoticeEnabled = true;

        bool isEnabled() const { return isTeacher && isOngoing && !isNoticeHandledByTrainingWindow && isNoticeEnabled; }
        bool isStudentAway() const {
            return studentJoined && !isTrainingClosed && studentPresence == AppPresence::background;
        }
        // The decision's log line.
        std::string describe() const;
    };

    // Created by QML: the services installed on its engine.
    explicit ClassroomStudentAwayNoticeController(QObject* parent = nullptr);
    // Created in C++ (tests): its window's services; mount() when complete.
    explicit ClassroomStudentAwayNoticeController(ViewServices services, QObject* parent = nullptr);
    ~ClassroomStudentAwayNoticeController() override;

    ClassroomScope* scope() const { return scope_; }
    void setScope(ClassroomScope* scope);
    QString layoutSize() const { return layoutSize_; }
    void setLayoutSize(const QString& size);

    // The values now (the last ones read while the screen was mounted).
    const Values& values() const { return values_; }

Q_SIGNALS:
    void scopeChanged();
    void layoutSizeChanged();

private:
    void init();
    void readValues();
    void decide();
    void dismissAwayToast();

    QPointer<ClassroomScope> scope_;
    QString layoutSize_ = QStringLiteral("desktop");
    std::optional<bool> noticeEnabled_;  // the flag, read once
    state::Subscription classroomSub_;
    state::Subscription imSub_;
    Values values_;
    std::optional<std::int64_t> awayToastId_;
    bool wasAway_ = false;
};

}  // namespace app

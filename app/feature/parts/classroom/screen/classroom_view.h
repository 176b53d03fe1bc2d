#pragma once
// The classroom screen of one session (ClassroomView.qml, the page of the
// routes "/classroom" and "/classroom_webonly"): the session scope, made by
// the classroom route's page at its first build and mounted there, and the
// step switch.
//
// At mount the screen makes the room-event reporter, ClassroomCubit, the IM
// holder and the presence holder (which follows the IM holder from the
// start), and the header's holder; the permission holder comes with the
// `permission` step, the media holder with `prepare` (and `ongoing`); the
// others at their first read. The user type of the window's settings
// follows the session's role (at mount and whenever the role of a later
// build differs).
//
// QML reads, as the properties of its `view`:
//     step                "tos", "permission", "prepare" or "ongoing"; it
//                         notifies only when the step changes (a new room
//                         record leaves the step view as it is)
//     isOngoing           step is "ongoing"
//     stepView            the QML type name of the step's view (a type the
//                         module does not have yet: ClassroomStepPlaceholder)
//     stepProperties      the initial properties of the step's view
//     userId              the session's user id
// and calls viewUrl(name) (scope) for the QML file of a view type, and
// attachLeavingLayer(item) once with its root item: the leaving overlay of a
// leave goes there.
//
// With an automation registry in its window services, the screen keeps the
// registry's session values (step, IM and media connection, members with
// the own id first) current while it is mounted, and clears them at unmount.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "feature/parts/classroom/screen/classroom_scope.h"

class QQuickItem;

namespace app {

class ClassroomViewController final : public ClassroomScope {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The classroom screen is made by the classroom route's page.")
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    Q_PROPERTY(bool isOngoing READ isOngoing NOTIFY stepChanged)
    Q_PROPERTY(QString stepView READ stepView NOTIFY stepChanged)
    Q_PROPERTY(QVariantMap stepProperties READ stepProperties NOTIFY stepChanged)

public:
    // The QML types of the step views, by step.
    static constexpr const char* kTosView = "ClassroomTosView";
    static constexpr const char* kPermissionView = "ClassroomPermissionView";
    static constexpr const char* kPrepareView = "ClassroomPrepareView";
    static constexpr const char* kOngoingView = "ClassroomOngoingView";

    // Throws std::invalid_argument when a required service is missing.
    ClassroomViewController(ClassroomParams params, ClassroomWindowServices window, ClassroomHolderServices holders,
                            QObject* parent = nullptr);
    ~ClassroomViewController() override;

    // The step the screen shows (the one of its last notification).
    ClassroomStep step() const { return step_; }
    QString stepName() const;
    bool isOngoing() const { return step_ == ClassroomStep::ongoing; }
    QString stepView() const;
    QVariantMap stepProperties() const;

    // The page was built again, with these parameters: the holders stay; a
    // new token gives a new reporter, another role syncs the settings.
    void rebuild(ClassroomParams params);

    // The root item of ClassroomView.qml, in the window's engine.
    Q_INVOKABLE void attachLeavingLayer(QQuickItem* item);

Q_SIGNALS:
    void stepChanged();

private:
    void followStep(ClassroomStep next);
    void publishSession();

    ClassroomStep step_ = ClassroomStep::tos;
    state::Subscription stepSub_;
    state::Subscription automationIm_;
    state::Subscription automationMedia_;
};

}  // namespace app

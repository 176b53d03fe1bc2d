#pragma once
// What the phone frame (ClassroomLayoutForPhone.qml) adds to the classroom
// frame's controller (ClassroomLayoutController: the training clock and
// Leave): the settings button's push and whether the ongoing step hid the
// header.
//
// QML sets `scope` and `userId` (the session's user id) and reads
//     headerHiddenInPhone   the header holder's flag (false without a scope)
// and calls openSettings() when the settings button is pressed: it pushes
// "/settings" over the classroom route on the scope's navigator, with
// "?userId=" + the user id when there is one (classroomSettingsLocation).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "feature/components/view_controller.h"
#include "feature/parts/classroom/screen/classroom_scope.h"

namespace app {

// "/settings", or "/settings?userId=" + the id as a query component: letters,
// digits and "-._~" stay, a space becomes "+", every other byte of its UTF-8
// form is written as "%" and two upper-case hex digits.
QString classroomSettingsLocation(const QString& userId);

class ClassroomPhoneHeaderController : public ViewController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(app::ClassroomFrameScope* scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(bool headerHiddenInPhone READ headerHiddenInPhone NOTIFY headerHiddenInPhoneChanged)

public:
    // Created by QML: the services installed on its engine.
    explicit ClassroomPhoneHeaderController(QObject* parent = nullptr);
    // Created in C++ (tests): its window's services; mount() when complete.
    explicit ClassroomPhoneHeaderController(ViewServices services, QObject* parent = nullptr);
    ~ClassroomPhoneHeaderController() override;

    ClassroomFrameScope* scope() const { return scope_; }
    void setScope(ClassroomFrameScope* scope);
    QString userId() const { return userId_; }
    void setUserId(const QString& userId);
    bool headerHiddenInPhone() const { return hidden_; }

    // The settings button: pushes the settings route; nothing without a
    // scope or a navigator.
    Q_INVOKABLE void openSettings();

Q_SIGNALS:
    void scopeChanged();
    void userIdChanged();
    void headerHiddenInPhoneChanged();

private:
    void init();
    void setHidden(bool hidden);

    QPointer<ClassroomFrameScope> scope_;
    QString userId_;
    bool hidden_ = false;
    state::Subscription headerSub_;
};

}  // namespace app

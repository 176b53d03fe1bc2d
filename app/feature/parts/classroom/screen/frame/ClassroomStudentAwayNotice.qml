import QtQuick
import Velmora.App

// The learner-away notice of a coach's classroom screen: no picture of its
// own, only toasts (ClassroomStudentAwayNoticeController). The layout class
// of the window decides whether it toasts: in the desktop layout the
// training window shows the learner's presence instead.
Item {
    id: notice
    objectName: "classroomStudentAwayNotice"
    visible: false

    required property ClassroomScope scope

    ClassroomStudentAwayNoticeController {
        objectName: "classroomStudentAwayNoticeController"
        scope: notice.scope
        layoutSize: Responsive.size
    }
}

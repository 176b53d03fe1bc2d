import QtQuick

// The home screen's invisible version checker: no size, nothing drawn, no
// input taken. Its controller (HomeVersionViewController) runs the check
// when it is mounted.
Item {
    id: versionView
    objectName: "homeVersionView"
    required property QtObject controller

    width: 0
    height: 0
    visible: false
    enabled: false
}

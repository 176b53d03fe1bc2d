import QtQuick
import Velmora.App

// The phone frame (phone and phone-landscape classes): the phone header
// above the step's view, or in the ongoing step over it. There the header
// slides up by its own height and fades out while the ongoing view hides its
// controls (the header holder's headerHiddenInPhone), and back, over 240 ms
// with an ease-out cubic curve on the window's clock; while hidden it takes
// no pointer event, so touches at the top reach the step's view. In the
// other steps the header always stays.
//
// `body` is where the step's view goes (below the header, or the whole frame
// in the ongoing step).
Item {
    id: layout
    objectName: "classroomLayoutForPhone"

    // The frame's controller: the training clock and Leave.
    required property ClassroomLayoutController controller
    property ClassroomFrameScope scope: null
    property string userId: ""
    property bool isOngoing: false

    default property alias content: bodyItem.data
    readonly property Item body: bodyItem

    readonly property bool headerHidden: isOngoing && phone.headerHiddenInPhone
    // 0: in place, 1: slid up by its height and faded out.
    readonly property real hiddenAmount: slideFrom + (slideTo - slideFrom) * slide.value
    property real slideFrom: 0
    property real slideTo: 0

    Component.onCompleted: slideFrom = slideTo = headerHidden ? 1 : 0
    onHeaderHiddenChanged: {
        const now = hiddenAmount
        slideFrom = now
        slideTo = headerHidden ? 1 : 0
        slide.restart()
    }

    ClassroomPhoneHeaderController {
        id: phone
        objectName: "classroomPhoneHeaderController"
        scope: layout.scope
        userId: layout.userId
    }

    WindowAnimation {
        id: slide
        objectName: "classroomPhoneHeaderSlide"
        duration: 240
        easing: Easing.OutCubic
    }

    // The classroom's dark blue behind the steps.
    Rectangle {
        anchors.fill: parent
        color: "#FF05122E"
    }

    Item {
        id: bodyItem
        objectName: "classroomLayoutBody"
        anchors.left: parent.left
        anchors.right: parent.right
        y: layout.isOngoing ? 0 : header.height
        height: Math.max(0, layout.height - y)
    }

    ClassroomPhoneHeader {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        y: -height * layout.hiddenAmount
        opacity: 1 - layout.hiddenAmount
        enabled: !layout.headerHidden
        controller: layout.controller
        onSettings: phone.openSettings()
    }
}

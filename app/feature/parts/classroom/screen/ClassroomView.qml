import QtQuick
import Velmora.App

// The classroom screen of a session (`view`, its ClassroomViewController):
// the step's view inside the classroom frame (header and Leave), with the
// away notice beside them. Each is loaded by its QML type name, so a view
// whose package is not there yet is left out: without the frame the step
// fills the screen; without a step view the plain step placeholder shows.
// A step change loads the new step's view; nothing else does.
Item {
    id: classroomView
    objectName: "classroomView"
    required property ClassroomViewController view

    readonly property url noticeUrl: view.viewUrl("ClassroomStudentAwayNotice")
    readonly property url frameUrl: view.viewUrl("ClassroomLayout")

    function loadStep() {
        const url = view.viewUrl(view.stepView)
        if (url.toString() !== "")
            stepLoader.setSource(url, view.stepProperties)
        else
            stepLoader.setSource(view.viewUrl("ClassroomStepPlaceholder"), {scope: view})
    }

    // It has no picture of its own: it reacts to the learner's presence.
    Loader {
        id: noticeLoader
        objectName: "classroomAwayNotice"
    }

    Loader {
        id: frameLoader
        objectName: "classroomFrame"
        anchors.fill: parent
    }
    Binding {
        target: frameLoader.item
        property: "isOngoing"
        value: classroomView.view.isOngoing
        when: frameLoader.item !== null
    }

    // Inside the frame's body when there is a frame.
    Loader {
        id: stepLoader
        objectName: "classroomStep"
        parent: frameLoader.item !== null && frameLoader.item.body ? frameLoader.item.body : classroomView
        anchors.fill: parent
    }

    Connections {
        target: classroomView.view
        function onStepChanged() { classroomView.loadStep() }
    }

    Component.onCompleted: {
        view.attachLeavingLayer(classroomView)
        if (noticeUrl.toString() !== "")
            noticeLoader.setSource(noticeUrl, {scope: view})
        if (frameUrl.toString() !== "")
            frameLoader.setSource(frameUrl, {scope: view, isOngoing: view.isOngoing, userId: view.userId})
        loadStep()
    }
}

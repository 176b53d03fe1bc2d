import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The interim page of a route, or the error screen of its link: a heading,
// a line below it, the parameters the route read and, when the page offers
// one, a way back. `page` is the route page's controller. The recording
// route's screen (`page.view`: the review, or the error screen of its link)
// takes the place of all of it.
Item {
    id: routePage
    required property QtObject page
    readonly property bool showsRecording: page !== null && page.route === "/recording" && page.view !== null

    Loader {
        anchors.fill: parent
        active: routePage.showsRecording
        sourceComponent: routePage.page && routePage.page.showsError ? recordingError : recordingReview
    }
    Component {
        id: recordingReview
        RecordingView { view: routePage.page.view }
    }
    Component {
        id: recordingError
        RecordingErrorView { view: routePage.page.view }
    }

    Column {
        visible: !routePage.showsRecording
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 12

        Label {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: routePage.page ? routePage.page.title : ""
            color: "#ffffff"
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "message"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: routePage.page ? routePage.page.message : ""
            color: "#b3ffffff"
            font.pixelSize: 16
        }
        Repeater {
            model: routePage.page ? routePage.page.parameters : []
            delegate: Label {
                required property var modelData
                objectName: "parameter"
                width: parent ? parent.width : 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                text: modelData.name + ": " + modelData.value
                color: "#d9ffffff"
                font.pixelSize: 15
            }
        }
        Button {
            objectName: "back"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: routePage.page ? routePage.page.canGoBack : false
            text: I18n.t.common.back
            // Light on the dark backdrop, whatever the system's theme.
            Material.foreground: "#ffffff"
            onClicked: routePage.page.goBack()
        }
    }
}

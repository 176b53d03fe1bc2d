import QtQuick
import Velmora.App
import Velmora.Media

// The coach's shared screen, centred in the pane at the size the model gives
// for this area: the remote share's native view while somebody shares, else
// an empty box. Each sharer gets a view of its own: when the sharer changes
// the old view goes before the new one is made.
Item {
    id: player
    objectName: "contentPlayer"

    required property ContentPaneModel model

    readonly property string sharer: model.activeShareUserId

    Binding {
        target: player.model
        property: "playerArea"
        value: Qt.size(player.width, player.height)
    }

    onSharerChanged: video.reload()
    Component.onCompleted: video.reload()

    Item {
        objectName: "contentPlayerBox"
        anchors.centerIn: parent
        width: player.model.playerSize.width
        height: player.model.playerSize.height
        visible: width > 0 && height > 0

        Loader {
            id: video
            anchors.fill: parent

            // The sharer of the loaded view.
            property string userId: ""

            function reload() {
                sourceComponent = null
                userId = player.sharer
                if (userId !== "")
                    sourceComponent = shareVideo
            }
        }
    }

    Component {
        id: shareVideo
        TrtcVideoView {
            objectName: "contentShareVideo"
            // Fixed at creation: the view shows this sharer only.
            property string userId: ""
            property real createdId: 0
            Component.onCompleted: userId = video.userId
            onViewCreated: (viewId) => {
                createdId = viewId
                player.model.shareViewCreated(userId, viewId)
            }
            onViewDisposed: player.model.shareViewDisposed(userId, createdId)
        }
    }
}

import QtQuick
import Velmora.App
import Velmora.I18n

// The running session's view (OngoingViewController keeps the session
// going while it is shown). Without room info only a centred failure text on
// a plain page; else, bottom to top and each filling the view: the layout of
// the window's class (phone, phone landscape, tablet, or the desktop layout
// loaded by its type name), the connection-status overlay and the invisible
// timer layer.
Item {
    id: root
    objectName: "classroomOngoingView"
    required property ClassroomScope scope

    OngoingViewController {
        id: controller
        objectName: "ongoingViewController"
        scope: root.scope
    }

    Rectangle {
        objectName: "ongoingRoomInfoFailed"
        anchors.fill: parent
        visible: !controller.hasRoomInfo
        color: "#FFFFFFFF"

        Text {
            objectName: "ongoingRoomInfoFailedText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 48)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t.classroom_ongoing.room.infoFetchFailed
            font.pixelSize: 14
            color: "#DD000000"
        }
    }

    Loader {
        objectName: "ongoingLayers"
        anchors.fill: parent
        active: controller.hasRoomInfo
        sourceComponent: Item {
            ResponsiveBuilder {
                objectName: "ongoingLayout"
                anchors.fill: parent
                phone: Component {
                    ClassroomOngoingViewForPhone {
                        scope: root.scope
                    }
                }
                phoneLandscape: Component {
                    ClassroomOngoingViewForPhoneLandscape {
                        scope: root.scope
                    }
                }
                tablet: Component {
                    ClassroomOngoingViewForTablet {
                        scope: root.scope
                    }
                }
                desktop: Component {
                    Loader {
                        id: desktopLayout
                        Component.onCompleted: {
                            const url = root.scope.viewUrl("ClassroomOngoingViewForDesktop")
                            if (url.toString() !== "")
                                desktopLayout.setSource(url, {scope: root.scope})
                        }
                    }
                }
            }
            ClassroomOngoingTrtcStatusView {
                anchors.fill: parent
                scope: root.scope
            }
            ClassroomOngoingTimerView {
                anchors.fill: parent
                scope: root.scope
            }
        }
    }
}

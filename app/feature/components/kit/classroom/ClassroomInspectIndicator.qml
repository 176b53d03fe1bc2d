import QtQuick
import Velmora.App
import Velmora.I18n

// The presence badge of an inspector or guardian: the badge picture
// (105 : 23) with, 2 px from its top, the role's icon (a heart for a
// guardian, an eye for every other role) and whether the microphone is on.
Item {
    id: indicator
    objectName: "inspectIndicator"
    // A TavrinUserType name: "teacher", "student", "auditor", "guardian", "consultant".
    property string userType: "auditor"
    property bool microphoneOn: false

    readonly property bool guardian: userType === "guardian"

    implicitWidth: row.width + 24
    implicitHeight: width * 23 / 105

    ClassroomOngoingAuditorBoxBackgroundImage {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
    }

    Row {
        id: row
        anchors.top: parent.top
        anchors.topMargin: 2
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        ClassroomOngoingGuardianHeartVectorGraphic {
            objectName: "inspectIndicatorHeart"
            visible: indicator.guardian
        }
        ClassroomOngoingAuditorEyeVectorGraphic {
            objectName: "inspectIndicatorEye"
            visible: !indicator.guardian
        }
        Text {
            objectName: "inspectIndicatorLabel"
            anchors.verticalCenter: parent.verticalCenter
            color: Qt.rgba(231 / 255, 231 / 255, 231 / 255, 0.8)
            font.pixelSize: 13
            text: indicator.microphoneOn ? I18n.tr("classroom.inspect.microphoneOn")
                                         : I18n.tr("classroom.inspect.listening")
        }
    }
}

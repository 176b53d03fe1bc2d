import QtQuick
import Velmora.I18n
import Velmora.App

// The phone layout of a settings screen; with showDeviceSettings it also
// offers the device settings. For now a plain list of the sections' titles.
// The layout starts its scope's device holder at once, whether or not it
// shows the device section.
Item {
    id: phone
    objectName: "settingsViewForPhone"
    required property SettingsScreenScope scope
    property bool showDeviceSettings: false

    SettingsDeviceStarter {
        scope: phone.scope
    }

    Rectangle {
        anchors.fill: parent
        color: "#101216"
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Text {
            objectName: "settingsTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t.settings.title
            color: "#ffffff"
            font.pixelSize: 18
            font.family: "PingFang SC"
        }
        Repeater {
            model: {
                const model = phone.scope ? phone.scope.model : null;
                if (!model)
                    return [];
                return model.sections.filter(s => phone.showDeviceSettings || s.section !== "device");
            }
            delegate: Text {
                required property var modelData
                objectName: "section-" + modelData.section
                width: parent ? parent.width : 0
                text: modelData.title
                color: "#d9ffffff"
                font.pixelSize: 15
                font.family: "PingFang SC"
                elide: Text.ElideRight
            }
        }
    }
}

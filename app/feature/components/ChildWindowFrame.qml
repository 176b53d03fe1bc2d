import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The frame of a child window of the application: the window's language
// for the controls' texts and formats, the Material style following the
// system's theme (its changes fade over 200 ms), the application's font,
// the window's dialogs above the screen and the window's toasts above
// everything. The window's screen goes into `content`.
Control {
    id: frame
    required property string fontFamily
    // The language tags the window can show.
    property var supportedLocales: []
    default property alias content: slot.data

    Material.theme: Material.System
    locale: Qt.locale(I18n.languageTag)
    font.family: fontFamily
    padding: 0

    background: Rectangle {
        objectName: "childWindowBackground"
        color: frame.Material.backgroundColor
        Behavior on color {
            ColorAnimation { duration: 200 }
        }
    }

    contentItem: Item {
        id: slot
    }

    // Above the screen: the window's dialogs, then its toasts, children of
    // the frame itself (not of `content`).
    DialogHost {
        objectName: "dialogHost"
        parent: frame
        anchors.fill: parent
        z: 999000
    }
    ToastOverlay {
        parent: frame
    }
}

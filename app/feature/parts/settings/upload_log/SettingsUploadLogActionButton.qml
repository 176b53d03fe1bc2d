import QtQuick
import Velmora.App

// The panels' main buttons: a GradientButton, always enabled, with its text.
GradientButton {
    id: button

    property string text

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.tapped()

    Text {
        text: button.text
        color: "#FFFFFFFF"
        font.family: "PingFang SC"
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
}

import QtQuick
import Velmora.App
import Velmora.I18n

// The painting kit side by side: the classroom background (wide and as a
// narrow side panel), the scrim under both its names, the glow box, the
// gradient text, and decorations (the gradient button's four looks, inner
// shadows, a circle, an interpolation).
Item {
    id: gallery
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    component Caption: Text {
        color: "white"
        font.pixelSize: 11
    }
    component Labelled: Column {
        property alias caption: label.text
        default property alias shown: holder.data
        spacing: 4
        Caption { id: label }
        Item {
            id: holder
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#05122E"
    }

    Column {
        id: column
        x: 16
        y: 16
        spacing: 20

        Row {
            spacing: 20
            Labelled {
                caption: "ClassroomBackground"
                ClassroomBackground {
                    width: 320
                    height: 200
                    Caption { anchors.centerIn: parent; text: "child" }
                }
            }
            Labelled {
                caption: "side panel"
                ClassroomBackground {
                    width: 70
                    height: 200
                }
            }
            Labelled {
                caption: "BackgroundDecorationView"
                ClassroomBackground {
                    width: 320
                    height: 200
                    BackgroundDecorationView {
                        anchors.fill: parent
                        Caption { anchors.centerIn: parent; text: "hosted" }
                    }
                }
            }
            Labelled {
                caption: "ClassroomMemberLeftScrim"
                ClassroomBackground {
                    width: 200
                    height: 200
                    ClassroomMemberLeftScrim {
                        anchors.fill: parent
                    }
                }
            }
        }

        Row {
            spacing: 56
            Item {
                // Room for the glows spilling out of the box.
                width: box.width + 80
                height: box.height + 70
                CornerGradientBox {
                    id: box
                    x: 40
                    y: 35
                    maximumWidth: 300
                    backgroundColor: "#CC0B1A3A"
                    Column {
                        padding: 20
                        spacing: 8
                        Caption { text: "CornerGradientBox" }
                        GradientText {
                            text: I18n.tr("classroom.finishConfirm.title")
                            font.pixelSize: 20
                            font.bold: true
                            gradientStops: [[0.3, "white"], [1.0, "#44F6FF"]]
                        }
                    }
                }
            }
            Labelled {
                caption: "GradientText"
                GradientText {
                    text: I18n.tr("classroom.memberLeft.footer")
                    font.pixelSize: 16
                    gradientStops: [[0.3, "white"], [1.0, "#44F6FF"]]
                }
            }
        }

        Row {
            spacing: 16
            Repeater {
                model: [
                    { name: "disabled", d: { color: "#FF1B2B47", borderRadius: 8,
                                             border: { width: 1, color: "#FF3E506D" } } },
                    { name: "idle", d: { gradient: { colors: ["#3315495F", "#330B3B34"] }, borderRadius: 8,
                                         border: { width: 1, gradient: { colors: ["#99218AF8", "#1A47FBBF", "#998EFC99"] } },
                                         shadows: [{ color: "#6672FFE3", blur: 8, inset: true },
                                                   { color: "#6672FFE3", blur: 8, inset: true }] } },
                    { name: "hovered", d: { gradient: { colors: ["#80235970", "#8016584E"] }, borderRadius: 8,
                                            border: { width: 1, gradient: { colors: ["#99218AF8", "#1A47FBBF", "#998EFC99"] } },
                                            shadows: [{ color: "#6672FFE3", blur: 8, inset: true },
                                                      { color: "#6672FFE3", blur: 8, inset: true }] } },
                    { name: "pressed", d: { gradient: { colors: ["#FF2A5E73", "#FF296A52"] }, borderRadius: 8,
                                            border: { width: 1, gradient: { colors: ["#FF6BB3FF", "#1A47FBBF", "#FFA4FFAE"] } },
                                            shadows: [{ color: "#8072FFC7", blur: 8, inset: true },
                                                      { color: "#8072FFE3", blur: 8, inset: true }] } },
                    { name: "inset spread > half", d: { color: "white", borderRadius: 8,
                                                        shadows: [{ color: "#FF2483F9", spread: 30, inset: true }] } },
                    { name: "inset offset (+6, 0)", d: { color: "white", borderRadius: 8,
                                                         shadows: [{ color: "#FF000000", offset: [6, 0], blur: 8, inset: true }] } },
                    { name: "circle", d: { color: "#FF1B2B47", shape: "circle",
                                           border: { width: 2, gradient: { colors: ["#FF80FC89", "#FF2483F9"], rotation: 45 } },
                                           shadows: [{ color: "#AA72FFE3", blur: 10, inset: true }] } }
                ]
                Labelled {
                    required property var modelData
                    caption: modelData.name
                    DecoratedBox {
                        width: 110
                        height: 44
                        from: modelData.d
                    }
                }
            }
        }

        Row {
            spacing: 16
            Repeater {
                model: [0, 0.25, 0.5, 0.75, 1]
                Labelled {
                    required property real modelData
                    caption: "from → to, t " + modelData
                    DecoratedBox {
                        width: 110
                        height: 44
                        from: ({ color: "#FF1B2B47", borderRadius: 4, border: { width: 1, color: "#FF3E506D" } })
                        to: ({ color: "#FF347690", borderRadius: 22,
                               border: { width: 2, gradient: { colors: ["#FF6BB3FF", "#FFA4FFAE"] } },
                               shadows: [{ color: "#CC72FFC7", blur: 10, inset: true }] })
                        t: modelData
                    }
                }
            }
        }
    }
}

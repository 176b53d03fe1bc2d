import QtQuick
import Velmora.App
import Velmora.I18n

// The kit's controls and small components in every state, side by side, for
// the gallery screenshots: buttons (drawn by their own look components in the
// states a pointer would give them), check boxes, the icon switcher, busy
// rings, the ellipsis, avatars, the network quality indicator, the star
// field and a vector icon.
Rectangle {
    id: gallery

    color: "#FF05122E"
    implicitWidth: rows.implicitWidth + 48
    implicitHeight: rows.implicitHeight + 48

    component Caption: Text {
        color: "#FFFFFFFF"
        opacity: 0.7
        font.pixelSize: 11
    }
    // One sample with its caption under it.
    component Sample: Column {
        property string caption
        default property alias sample: holder.data
        spacing: 6
        Item {
            id: holder
            width: childrenRect.width
            height: childrenRect.height
        }
        Caption { text: parent.caption }
    }
    component Label: Text {
        color: "#FFFFFFFF"
        font.pixelSize: 16
        font.weight: Font.Medium
    }

    Column {
        id: rows
        x: 24
        y: 24
        spacing: 24

        Row {
            spacing: 16
            Repeater {
                model: ["idle", "hovered", "pressed", "disabled"]
                Sample {
                    caption: "GradientButton · " + modelData
                    GradientButtonLook {
                        look: modelData
                        radius: 8
                        width: 140
                        height: 44
                        Label { anchors.centerIn: parent; text: I18n.tr("common.confirm") }
                    }
                }
            }
            Sample {
                caption: "GradientButton · live"
                GradientButton {
                    width: 140
                    Label { text: I18n.tr("common.next") }
                }
            }
        }

        Row {
            spacing: 16
            Repeater {
                model: ["idle", "hovered", "pressed"]
                Sample {
                    caption: "DialogSecondaryButton · " + modelData
                    GradientButtonLook {
                        look: modelData
                        borderKind: "secondary"
                        radius: 8
                        width: 140
                        height: 44
                        Label { anchors.centerIn: parent; text: I18n.tr("common.cancel") }
                    }
                }
            }
            Repeater {
                model: ["idle", "hovered", "pressed"]
                Sample {
                    caption: "BorderButton · " + modelData
                    BorderButtonLook {
                        look: modelData
                        width: 120
                        text: I18n.tr("common.retry")
                    }
                }
            }
        }

        Row {
            spacing: 24
            Repeater {
                model: [
                    { value: false, action: true, caption: "off" },
                    { value: true, action: true, caption: "on" },
                    { value: false, action: false, caption: "disabled" },
                    { value: true, action: false, caption: "disabled · on" }
                ]
                Sample {
                    caption: "TavrinCheckbox · " + modelData.caption
                    TavrinCheckbox { value: modelData.value; hasOnChanged: modelData.action }
                }
            }
            Repeater {
                model: [true, false]
                Sample {
                    caption: "IconSwitcher · " + (modelData ? "first" : "second")
                    IconSwitcher {
                        flag: modelData
                        first: Component { Spinner { size: 20; color: "#FF4CC793" } }
                        second: Component { Rectangle { implicitWidth: 14; implicitHeight: 14; radius: 7; color: "#FFFF4957" } }
                    }
                }
            }
            Repeater {
                model: [14, 20, 24]
                Sample {
                    caption: "Spinner · " + modelData
                    Spinner { size: modelData }
                }
            }
        }

        Row {
            spacing: 24
            Sample {
                caption: "TextWithAnimatedEllipsis"
                TextWithAnimatedEllipsis { text: I18n.tr("common.loading") }
            }
            Repeater {
                model: [
                    { name: "Mira", caption: "letter" },
                    { name: "林小雨", caption: "letter · zh" },
                    { name: "", caption: "no name" }
                ]
                Sample {
                    caption: "AvatarImage · " + modelData.caption
                    AvatarImage { size: 40; name: modelData.name; photoUrl: "   " }
                }
            }
            Repeater {
                model: ["good", "unstable", "bad", "down", "unknown"]
                Sample {
                    caption: "Network · " + modelData
                    Rectangle {
                        width: indicator.width * 2
                        height: indicator.height * 2
                        color: "#33000000"
                        NetworkQualityIndicator {
                            id: indicator
                            quality: modelData
                            scale: 2
                            transformOrigin: Item.TopLeft
                        }
                    }
                }
            }
            Sample {
                caption: "AppFIcon"
                AppFIcon {
                    size: 24
                    color: "#FF4CC793"
                    icon: ({
                        name: "svg",
                        attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
                        children: [
                            { name: "circle", attributes: { cx: "12", cy: "12", r: "9", stroke: "black", strokeWidth: "2" }, children: [] },
                            { name: "path", attributes: { d: "M8 12.5l2.5 2.5L16 9.5", stroke: "black", strokeWidth: "2",
                                                          strokeLinecap: "round", strokeLinejoin: "round" }, children: [] }
                        ]
                    })
                }
            }
        }

        Sample {
            caption: "StarBackground"
            StarBackground {
                width: 420
                height: 140
                Label { anchors.centerIn: parent; text: I18n.tr("common.loading") }
            }
        }
    }
}

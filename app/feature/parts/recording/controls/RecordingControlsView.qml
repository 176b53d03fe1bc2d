import QtQuick
import QtQuick.Controls
import Velmora.App
import Velmora.I18n

// The transport bar along the bottom of a ready review: the shown and the
// total time around the seek slider, and below them play or pause at the left
// and the timeline toggle, mute and speed at the right. `controls` is the
// screen's RecordingControlsController; the scaffold says whether the
// timeline panel is shown and hears toggleTimeline().
Rectangle {
    id: bar
    required property QtObject controls
    property bool timelineShown: false
    signal toggleTimeline()

    readonly property var rates: [2.0, 1.5, 1.0, 0.5]

    implicitHeight: 96
    color: "#FF000000"

    Column {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 2

        Row {
            id: timeRow
            width: parent.width
            height: 36
            Item {
                width: 74
                height: parent.height
                TabularDigitsText {
                    objectName: "recordingPositionText"
                    font.pixelSize: 12
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: bar.controls ? bar.controls.positionText : ""
                }
            }
            Slider {
                id: slider
                objectName: "recordingSeekSlider"
                width: parent.width - 148
                height: parent.height
                from: 0
                to: bar.controls ? bar.controls.sliderTo : 1
                enabled: true
                live: true
                leftPadding: 9
                rightPadding: 9
                hoverEnabled: false
                // While a seek runs the slider ignores all input.
                focusPolicy: Qt.NoFocus
                onPressedChanged: {
                    if (!bar.controls) return
                    if (pressed) bar.controls.beginDrag(value)
                    else bar.controls.release(value)
                }
                onMoved: if (bar.controls && pressed) bar.controls.moveDrag(value)

                Binding on value {
                    value: bar.controls ? bar.controls.sliderValue : 0
                    when: !slider.pressed
                }

                background: Item {
                    x: slider.leftPadding
                    y: (slider.height - 18) / 2
                    width: slider.availableWidth
                    height: 18
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 3
                        radius: 1.5
                        color: "#59FFFFFF"
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width * slider.visualPosition
                        height: 3
                        radius: 1.5
                        color: "#FFFFFFFF"
                    }
                    RecordingSliderThumb {
                        objectName: "recordingSliderThumb"
                        anchors.verticalCenter: parent.verticalCenter
                        x: Math.max(-9, Math.min(parent.width - 9,
                                                 parent.width * Math.max(0, Math.min(1, slider.visualPosition)) - 9))
                        seeking: bar.controls ? bar.controls.seeking : false
                    }
                }
                handle: Item {}

                MouseArea {
                    // Swallows every press while a seek runs.
                    anchors.fill: parent
                    enabled: bar.controls ? bar.controls.seeking : false
                    visible: enabled
                    acceptedButtons: Qt.AllButtons
                    preventStealing: true
                    hoverEnabled: true
                    onWheel: (wheel) => wheel.accepted = true
                }
            }
            Item {
                width: 74
                height: parent.height
                TabularDigitsText {
                    objectName: "recordingDurationText"
                    font.pixelSize: 12
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: bar.controls ? bar.controls.durationText : ""
                }
            }
        }

        Item {
            width: parent.width
            height: 36

            RecordingControlButton {
                objectName: "recordingPlayButton"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool playing: bar.controls ? bar.controls.playing : false
                tip: playing ? I18n.t.recording.controls.pause : I18n.t.recording.controls.play
                onClicked: bar.controls.togglePlayback()
                contentItem: AppFIcon {
                    size: 24
                    color: "#FFFFFFFF"
                    icon: parent.playing ? ({ name: "svg", attributes: { viewBox: "0 0 24 24" }, children: [
                                                  { name: "path", attributes: { d: "M7 5h3v14H7zM14 5h3v14h-3z", fill: "black" }, children: [] }] })
                                         : ({ name: "svg", attributes: { viewBox: "0 0 24 24" }, children: [
                                                  { name: "path", attributes: { d: "M8 5l11 7-11 7z", fill: "black" }, children: [] }] })
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8

                RecordingControlButton {
                    objectName: "recordingTimelineButton"
                    tip: I18n.t.recording.controls.timeline
                    onClicked: bar.toggleTimeline()
                    contentItem: AppFIcon {
                        size: 22
                        color: bar.timelineShown ? "#FF3FD07F" : "#FFBFC4CC"
                        icon: ({ name: "svg", attributes: { viewBox: "0 0 24 24", fill: "none" }, children: [
                                   { name: "path", attributes: { d: "M3 7h18M3 12h12M3 17h15", stroke: "black", strokeWidth: "2",
                                                                 strokeLinecap: "round" }, children: [] }] })
                    }
                }
                RecordingControlButton {
                    objectName: "recordingMuteButton"
                    readonly property bool muted: bar.controls ? bar.controls.muted : false
                    tip: muted ? I18n.t.recording.controls.unmute : I18n.t.recording.controls.mute
                    onClicked: bar.controls.toggleMuted()
                    contentItem: AppFIcon {
                        size: 22
                        color: "#FFFFFFFF"
                        icon: ({ name: "svg", attributes: { viewBox: "0 0 24 24", fill: "none" }, children: [
                                   { name: "path", attributes: { d: "M4 9h4l5-4v14l-5-4H4z", fill: "black" }, children: [] },
                                   parent.muted
                                       ? { name: "path", attributes: { d: "M16 9l5 6M21 9l-5 6", stroke: "black", strokeWidth: "2",
                                                                       strokeLinecap: "round" }, children: [] }
                                       : { name: "path", attributes: { d: "M16 8.5a5 5 0 0 1 0 7M18.5 6a8.5 8.5 0 0 1 0 12",
                                                                       stroke: "black", strokeWidth: "2", strokeLinecap: "round" },
                                           children: [] }] })
                    }
                }
                RecordingControlButton {
                    id: speedButton
                    objectName: "recordingSpeedButton"
                    tip: I18n.t.recording.controls.playbackRate
                    onClicked: speedMenu.open()
                    contentItem: Text {
                        text: I18n.t.recording.controls.playbackRate
                        color: "#FFFFFFFF"
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                    }

                    Menu {
                        id: speedMenu
                        objectName: "recordingSpeedMenu"
                        y: -height
                        background: Rectangle {
                            implicitWidth: 96
                            color: "#FF000000"
                            radius: 6
                        }
                        Repeater {
                            model: bar.rates
                            delegate: MenuItem {
                                required property real modelData
                                objectName: "recordingSpeed_" + modelData.toFixed(1)
                                height: 48
                                implicitHeight: 48
                                contentItem: Text {
                                    text: I18n.t.recording.controls.playbackRateValue({ rate: modelData.toFixed(1) })
                                    color: "#FFFFFFFF"
                                    font.pixelSize: 14
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                }
                                background: Rectangle { color: parent.highlighted ? "#33FFFFFF" : "transparent" }
                                onTriggered: bar.controls.setPlaybackRate(modelData)
                            }
                        }
                    }
                }
            }
        }
    }
}

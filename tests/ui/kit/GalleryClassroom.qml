import QtQuick
import Velmora.App
import Velmora.I18n

// The classroom views and the asset pictures, every state side by side with
// a caption, on the classroom's dark blue.
Rectangle {
    id: gallery
    color: "#FF05122E"
    implicitWidth: 1880
    implicitHeight: content.implicitHeight + 40

    component Caption: Text {
        color: "white"
        font.pixelSize: 11
    }
    component Sample: Column {
        property string caption
        default property alias shown: holder.data
        spacing: 6
        Item {
            id: holder
            width: childrenRect.width
            height: childrenRect.height
        }
        Caption { text: parent.caption }
    }

    Column {
        id: content
        x: 20
        y: 20
        spacing: 28

        // Every asset type of the table.
        Flow {
            width: gallery.width - 40
            spacing: 14
            Sample { caption: "ScreenCamera"; ClassroomScreenCameraVectorGraphic {} }
            Sample { caption: "ClockTotal"; ClassroomPrepareClockTotalVectorGraphic {} }
            Sample { caption: "ClockUsed"; ClassroomPrepareClockUsedVectorGraphic {} }
            Sample {
                caption: "ClockCard left + right"
                Row {
                    ClassroomPrepareClockCardLeftVectorGraphic { width: 124; height: 59 }
                    ClassroomPrepareClockCardRightVectorGraphic { x: -14; width: 124; height: 59 }
                }
            }
            Sample { caption: "WaitingThreeDots"; ClassroomWaitingThreeDotsVectorGraphic { width: 40; height: 10 } }
            Sample { caption: "AuthArrow"; ClassroomAuthArrowImage { width: 24; height: 24 } }
            Sample { caption: "DeviceCamera"; ClassroomDeviceCameraVectorGraphic {} }
            Sample { caption: "DeviceMicrophone"; ClassroomDeviceMicrophoneVectorGraphic {} }
            Sample { caption: "DeviceSpeaker"; ClassroomDeviceSpeakerVectorGraphic {} }
            Sample { caption: "FeatureDocument"; ClassroomFeatureDocumentVectorGraphic { width: 50; height: 50 } }
            Sample { caption: "FeatureBrain"; ClassroomFeatureBrainVectorGraphic { width: 50; height: 50 } }
            Sample { caption: "FeatureChart"; ClassroomFeatureChartVectorGraphic { width: 50; height: 50 } }
            Sample { caption: "OngoingExit"; ClassroomOngoingExitVectorGraphic { width: 40; height: 40 } }
            Sample { caption: "TitleZh 237.75"; ClassroomOngoingTitleZhVectorGraphic { width: 237.75 } }
            Sample { caption: "TitleEn 213.975"; ClassroomOngoingTitleEnVectorGraphic { width: 213.975 } }
            Sample { caption: "GuardianHeart"; ClassroomOngoingGuardianHeartVectorGraphic {} }
            Sample { caption: "AuditorEye"; ClassroomOngoingAuditorEyeVectorGraphic {} }
            Sample { caption: "AuditorBoxBackground"; ClassroomOngoingAuditorBoxBackgroundImage { width: 105; height: 23 } }
            Sample { caption: "CircleAvatar"; ClassroomOngoingCircleAvatarImage { width: 80; height: 80 } }
            Sample { caption: "ScreenShare"; ClassroomOngoingScreenShareImage { width: 100; height: 70 } }
            Sample { caption: "RingAvatarBackground"; ClassroomOngoingRingAvatarBackgroundImage { width: 200; height: 120 } }
            Sample { caption: "RingAvatar (animated)"; ClassroomOngoingRingAvatarAnimatedGifView { width: 54; height: 54 } }
            Sample {
                caption: "Toolbar tablet icons"
                Row {
                    spacing: 6
                    ClassroomToolbarButtonMicrophoneTabletVectorGraphic {}
                    ClassroomToolbarButtonMicrophoneOffTabletVectorGraphic {}
                    ClassroomToolbarButtonCameraTabletVectorGraphic {}
                    ClassroomToolbarButtonCameraOffTabletVectorGraphic {}
                    ClassroomToolbarButtonSharescreenTabletVectorGraphic {}
                    ClassroomToolbarButtonSharescreenOffTabletVectorGraphic {}
                }
            }
            Sample {
                caption: "Settings (tinted)"
                Row {
                    spacing: 6
                    SettingsTrainingVectorGraphic { color: "#FF7EB0F6" }
                    SettingsDeviceVectorGraphic { color: "#FF7EB0F6" }
                    SettingsUploadLogVectorGraphic { color: "#FFFFFFFF" }
                    SettingsAudioPlayVectorGraphic { color: "#FF4CC793"; width: 24; height: 24 }
                }
            }
            Sample { caption: "UploadLogDetail"; SettingsUploadLogDetailVectorGraphic {} }
            Sample { caption: "CameraPreviewBackdrop"; SettingsCameraPreviewBackdropImage { width: 160; height: 90 } }
            Sample {
                caption: "Icons (tinted)"
                Row {
                    spacing: 6
                    IconTickCircleVectorGraphic { color: "#FF4CC793"; width: 20; height: 20 }
                    IconChevronRightVectorGraphic { color: "#FFFF9F43"; width: 20; height: 20 }
                    IconGearVectorGraphic { color: "#FF8A94A6"; width: 20; height: 20 }
                    IconMicrophoneVectorGraphic { color: "#FFFFFFFF"; width: 20; height: 20 }
                    IconMicrophoneSlashVectorGraphic { color: "#FFFF5A5F"; width: 20; height: 20 }
                    IconQuestionMarkVectorGraphic { color: "#FFFFFFFF"; width: 20; height: 20 }
                }
            }
        }

        // Badges, feature card and member chips.
        Row {
            spacing: 24
            Sample { caption: "Inspect: auditor, listening"; ClassroomInspectIndicator { width: 180; userType: "auditor" } }
            Sample {
                caption: "Inspect: guardian, voice on"
                ClassroomInspectIndicator { width: 180; userType: "guardian"; microphoneOn: true }
            }
            Sample {
                caption: "Feature card"
                ClassroomFeatureCard {
                    Item {
                        implicitWidth: feature.implicitWidth + 24
                        implicitHeight: 74
                        ClassroomFeatureContent {
                            id: feature
                            x: 12
                            y: 12
                            height: 50
                            icon: ClassroomFeatureBrainVectorGraphic {}
                            title: I18n.tr("classroom_ongoing.feature.scientificTitle")
                            description: I18n.tr("classroom_ongoing.feature.scientificDescription")
                        }
                    }
                }
            }
            Sample { caption: "Divider"; ClassroomFeatureDivider { height: 50 } }
            Sample { caption: "Member, no photo"; ClassroomMember { size: 48; name: "Lin" } }
        }

        // The dialogs: normal and compact, with and without the close button.
        Row {
            spacing: 20
            Sample {
                caption: "Finish confirmation 520"
                ClassroomFinishConfirmDialogView { width: 520; height: implicitHeight }
            }
            Sample {
                caption: "Finish confirmation 400 (compact), variant"
                ClassroomFinishConfirmDialogView { width: 400; height: implicitHeight; variant: true }
            }
        }
        Row {
            spacing: 20
            Sample {
                caption: "Member left, close button"
                ClassroomMemberLeftScrim {
                    width: 560
                    height: 460
                    ClassroomMemberLeftDialog {
                        anchors.fill: parent
                        title: I18n.tr("classroom_ongoing.member.studentLeftTitle")
                        message: I18n.tr("classroom_ongoing.member.studentLeftDescription")
                        showCloseButton: true
                    }
                }
            }
            Sample {
                caption: "Member left 400, no close button"
                ClassroomMemberLeftScrim {
                    width: 400
                    height: 460
                    ClassroomMemberLeftDialog {
                        anchors.fill: parent
                        title: I18n.tr("classroom_ongoing.member.teacherLeftTitle")
                        message: I18n.tr("classroom_ongoing.member.teacherLeftDescription")
                    }
                }
            }
        }

        Sample {
            caption: "Waiting for the coach's screen"
            TeacherNotEnableScreenShareStateView { width: 1100; height: 720 }
        }
    }
}

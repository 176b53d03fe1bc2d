import QtQuick
import Velmora.I18n

// The warning above the training settings.
SettingsDangerNotice {
    objectName: "settingsTrainingNotice"
    text: I18n.t.settings.training.notice
}

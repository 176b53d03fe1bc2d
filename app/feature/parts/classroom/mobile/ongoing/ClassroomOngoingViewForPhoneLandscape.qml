import QtQuick
import Velmora.App

// The running session on a phone held sideways (PhoneOngoingLayers).
PhoneOngoingLayers {
    objectName: "ongoingPhoneLandscapeView"
    landscape: true
}

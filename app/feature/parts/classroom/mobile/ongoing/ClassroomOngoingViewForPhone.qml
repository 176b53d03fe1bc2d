import QtQuick
import Velmora.App

// The running session on a phone held upright (PhoneOngoingLayers).
PhoneOngoingLayers {
    objectName: "ongoingPhoneView"
    landscape: false
}

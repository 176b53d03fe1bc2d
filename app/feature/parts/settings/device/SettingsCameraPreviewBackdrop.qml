import QtQuick
import Velmora.App

// The picture behind the camera preview, covering its area.
SettingsCameraPreviewBackdropImage {
    fillMode: Image.PreserveAspectCrop
}

import QtQuick
import Velmora.App

// The training web app, guarded: the sentinel's web view and its covers.
// The owner gives the view's controller.
WebViewSentinelView {
    required property TrainingView training
    sentinel: training.sentinel
}

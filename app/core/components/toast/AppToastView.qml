import QtQuick

// The look of one toast: the type's icon, the message and, for a toast that
// can be closed, a close button, on the type's background.
Item {
    id: toast
    objectName: "appToastView"
    required property string type
    required property string message
    required property bool closable
    property real maxWidth: 500
    // 14 px, semibold; letter-spaced by 1 except for info.
    property font messageFont: Qt.font({ pixelSize: 14, weight: Font.DemiBold })
    signal closeClicked()

    readonly property bool info: type === "info"
    readonly property color ink: info ? "#FFFFFF" : "#1F2329"
    readonly property real iconSize: 20
    readonly property real iconGap: 6
    readonly property real closeArea: closable ? 28 : 0
    readonly property real padLeft: 12
    readonly property real padRight: closable ? 2 : 12
    readonly property real padVertical: 8
    // Everything of a row but the message.
    readonly property real fixedWidth: padLeft + iconSize + iconGap + closeArea + padRight

    width: Math.min(maxWidth, fixedWidth + label.implicitWidth)
    height: Math.max(28, 2 * padVertical + Math.max(iconSize, label.height, closeArea))

    // success, error, warning: a plain background in the type's colour.
    Rectangle {
        anchors.fill: parent
        visible: !toast.info
        radius: 10
        color: toast.type === "success" ? "#79D8B8" : toast.type === "error" ? "#D87B7E" : "#FBBD62"
    }

    // info: a dark-blue diagonal gradient with a thin light border and a soft glow.
    Canvas {
        id: infoBackground
        readonly property real glow: 8
        visible: toast.info
        x: -glow
        y: -glow
        width: toast.width + 2 * glow
        height: toast.height + 2 * glow
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onVisibleChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (!visible)
                return;
            const w = toast.width, h = toast.height, r = 10;
            const outline = function (inset) {
                ctx.beginPath();
                ctx.roundedRect(glow + inset, glow + inset, w - 2 * inset, h - 2 * inset, r - inset, r - inset);
            };
            const fill = ctx.createLinearGradient(glow, glow, glow + w, glow + h);
            fill.addColorStop(0, "#14304E");
            fill.addColorStop(1, "#1E4671");
            ctx.save();
            ctx.shadowColor = Qt.rgba(0.37, 0.63, 1.0, 0.45);
            ctx.shadowBlur = glow;
            outline(0);
            ctx.fillStyle = fill;
            ctx.fill();
            ctx.restore();
            outline(0.5);
            ctx.lineWidth = 1;
            ctx.strokeStyle = Qt.rgba(0.66, 0.82, 1.0, 0.45);
            ctx.stroke();
        }
    }

    // A toast takes the pointer events over its area, whatever lies below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => wheel.accepted = true
    }

    Image {
        id: icon
        x: toast.padLeft
        anchors.verticalCenter: parent.verticalCenter
        width: toast.iconSize
        height: toast.iconSize
        sourceSize.width: toast.iconSize
        sourceSize.height: toast.iconSize
        source: "icons/toast_" + toast.type + ".svg"
    }

    Text {
        id: label
        objectName: "toastMessage"
        x: toast.padLeft + toast.iconSize + toast.iconGap
        anchors.verticalCenter: parent.verticalCenter
        width: toast.width - toast.fixedWidth
        text: toast.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: toast.ink
        font: toast.messageFont
        // Every line as high as the font's own line at this size.
        lineHeightMode: Text.FixedHeight
        lineHeight: strut.height
    }
    FontMetrics {
        id: strut
        font: toast.messageFont
    }

    Item {
        id: closeButton
        objectName: "toastClose"
        visible: toast.closable
        width: 28
        height: 28
        anchors.right: parent.right
        anchors.rightMargin: toast.padRight
        anchors.verticalCenter: parent.verticalCenter
        Image {
            anchors.centerIn: parent
            width: 18
            height: 18
            sourceSize.width: 18
            sourceSize.height: 18
            source: "icons/toast_close.svg"
        }
        MouseArea {
            anchors.fill: parent
            enabled: toast.closable
            cursorShape: Qt.PointingHandCursor
            onClicked: toast.closeClicked()
        }
    }
}

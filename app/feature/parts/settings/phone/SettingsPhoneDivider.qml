import QtQuick

// A 1-high line between two rows that fades out towards both ends.
Rectangle {
    height: 1
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: "#00243654" }
        GradientStop { position: 0.5; color: "#FF2E4266" }
        GradientStop { position: 1; color: "#00243654" }
    }
}

import QtQuick

// A section's card: its children in a column on a rounded panel.
Rectangle {
    id: card
    default property alias body: column.data

    implicitHeight: column.implicitHeight + 40
    radius: 12
    color: "#FF0F1F3B"

    Column {
        id: column
        x: 20
        y: 20
        width: card.width - 40
        spacing: 12
    }
}

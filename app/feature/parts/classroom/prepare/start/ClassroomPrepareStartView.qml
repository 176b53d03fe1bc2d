import QtQuick
import Velmora.App

// The start sequence's hints under the waiting room.
Item {
    required property ClassroomScope scope
}

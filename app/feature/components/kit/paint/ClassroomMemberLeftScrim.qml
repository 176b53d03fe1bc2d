import QtQuick
import Velmora.App

// The member-left dialog's scrim: BackgroundDecorationView under its own name.
BackgroundDecorationView {
}

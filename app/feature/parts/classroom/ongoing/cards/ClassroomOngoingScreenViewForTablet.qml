import QtQuick
import Velmora.App

// The upper part of the running session's side panel: the participant cards
// of the session and the presence indicators below them.
Column {
    id: view
    objectName: "ongoingScreenView"

    required property ClassroomScope scope

    spacing: 24

    ParticipantCardsModel {
        id: cards
        scope: view.scope
    }

    ClassroomOngoingScreenCardsViewForTablet {
        width: view.width
        cards: cards
    }
}

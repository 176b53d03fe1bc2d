import QtQuick
import Velmora.App

// The participant cards in their order, 24 px apart, then the presence
// indicators of an inspector and of a guardian without a card, 8 px apart.
Column {
    id: view
    objectName: "participantCards"

    required property ParticipantCardsModel cards

    spacing: 24

    Repeater {
        model: view.cards
        delegate: ClassroomOngoingScreenCardForTablet {
            width: view.width
            cards: view.cards
        }
    }

    Column {
        objectName: "participantIndicators"
        spacing: 8
        visible: view.cards.indicators.length > 0

        Repeater {
            model: view.cards.indicators
            delegate: ClassroomInspectIndicator {
                required property var modelData
                userType: modelData.userType
                microphoneOn: modelData.microphoneOn
            }
        }
    }
}

import QtQuick
import Velmora.App

// The running session's side panel on the classroom background: a title
// area 70 high (10 of it a top margin) with the Chinese title picture above
// the English one, 12 apart and centred (both in either language), and
// below it a vertical scroll whose content is at least as tall as the space
// left: the participant cards at its top, the toolbar at its bottom. The
// content is `contentWidth` wide, centred in the panel.
ClassroomBackground {
    id: panel
    objectName: "ongoingSidePanel"

    required property ClassroomScope scope
    required property real contentWidth
    required property real titleZhWidth
    required property real titleEnWidth
    // The toolbar's left and right margins (the cards keep 42).
    required property real toolbarSideMargin

    Item {
        id: title
        objectName: "ongoingTitle"
        width: panel.width
        height: 70

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 5
            spacing: 12
            ClassroomOngoingTitleZhVectorGraphic {
                objectName: "ongoingTitleZh"
                anchors.horizontalCenter: parent.horizontalCenter
                width: panel.titleZhWidth
            }
            ClassroomOngoingTitleEnVectorGraphic {
                objectName: "ongoingTitleEn"
                anchors.horizontalCenter: parent.horizontalCenter
                width: panel.titleEnWidth
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "ongoingSidePanelScroll"
        y: title.height
        width: panel.width
        height: Math.max(0, panel.height - title.height)
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: column.height

        Item {
            id: column
            objectName: "ongoingSidePanelContent"
            x: Math.max(0, (scroller.width - width) / 2)
            width: panel.contentWidth
            height: Math.max(scroller.height, cards.y + cards.height + 12 + toolbar.height + 12 + 32)

            ClassroomOngoingScreenViewForTablet {
                id: cards
                x: 42
                y: 24
                width: column.width - 84
                scope: panel.scope
            }
            ClassroomOngoingToolbarViewForTablet {
                id: toolbar
                x: panel.toolbarSideMargin
                y: column.height - 32 - height
                width: column.width - 2 * panel.toolbarSideMargin
                scope: panel.scope
            }
        }
    }
}

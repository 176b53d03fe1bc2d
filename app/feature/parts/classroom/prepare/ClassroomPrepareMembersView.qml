import QtQuick
import Velmora.App

// The members as chips in a wrap whose every run is centred (a Flow would
// start each at the left): chips `spacing` apart, runs `runSpacing` apart,
// tops of a run aligned.
Item {
    id: root
    objectName: "classroomPrepareMembersView"

    property real memberSize: 90
    property real spacing: 20
    property real runSpacing: 20
    // [{id, name, avatar}], in the order shown.
    property var members: []

    // One run holding every chip.
    implicitWidth: {
        let total = 0;
        for (let i = 0; i < chips.count; ++i) {
            const chip = chips.itemAt(i);
            if (chip)
                total += chip.implicitWidth + (i > 0 ? spacing : 0);
        }
        return total;
    }
    implicitHeight: runs.height

    function layout() {
        const limit = width > 0 ? width : implicitWidth;
        let rows = [];
        let row = { items: [], width: 0, height: 0 };
        for (let i = 0; i < chips.count; ++i) {
            const chip = chips.itemAt(i);
            if (!chip)
                continue;
            const w = chip.implicitWidth;
            if (row.items.length > 0 && row.width + spacing + w > limit) {
                rows.push(row);
                row = { items: [], width: 0, height: 0 };
            }
            row.width += (row.items.length > 0 ? spacing : 0) + w;
            row.height = Math.max(row.height, chip.implicitHeight);
            row.items.push(chip);
        }
        if (row.items.length > 0)
            rows.push(row);
        let y = 0;
        for (let r = 0; r < rows.length; ++r) {
            let x = Math.round((limit - rows[r].width) / 2);
            for (const chip of rows[r].items) {
                chip.x = x;
                chip.y = y;
                x += chip.implicitWidth + spacing;
            }
            y += rows[r].height + (r + 1 < rows.length ? runSpacing : 0);
        }
        runs.height = y;
    }

    onWidthChanged: Qt.callLater(layout)
    onSpacingChanged: Qt.callLater(layout)
    onRunSpacingChanged: Qt.callLater(layout)

    Item {
        id: runs
        width: root.width

        Repeater {
            id: chips
            model: root.members
            onItemAdded: Qt.callLater(root.layout)
            onItemRemoved: Qt.callLater(root.layout)

            ClassroomMember {
                required property var modelData
                objectName: "prepareMember_" + modelData.id
                size: root.memberSize
                name: modelData.name
                photoUrl: modelData.avatar
                onImplicitWidthChanged: Qt.callLater(root.layout)
                onImplicitHeightChanged: Qt.callLater(root.layout)
            }
        }
    }
}

import QtQuick
import Velmora.App

// The waiting room's welcome section on a phone: the tablet's parts at phone
// sizes (title 22, status icon 16 and text 13, avatars 70, 20 apart).
ClassroomPrepareViewForTablet {
    objectName: "classroomPreparePhone"
    titleSize: 22
    statusIconSize: 16
    statusTextSize: 13
    memberSize: 70
}

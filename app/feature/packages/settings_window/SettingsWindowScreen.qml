import QtQuick
import Velmora.I18n

// The settings window's screen: the settings view's section list, the shown
// section and the language choice. Its owner makes it fill the window (or
// the frame around it). The logic lives in SettingsWindowChildScreen
// (`screen`) and its SettingsWindowView (`screen.view`).
Item {
    id: screenItem
    objectName: "settingsWindowScreen"
    // The screen's controller; null while there is none.
    property QtObject screen: null
    readonly property QtObject view: screen ? screen.view : null

    readonly property color productGreen: "#34c759"
    readonly property color titleColor: "#1f2330"
    readonly property color secondaryTextColor: "#5c6370"
    readonly property int margin: 24

    function sectionTitle(name) {
        const sections = I18n.t.settings.sections
        if (name === "device") return sections.device
        if (name === "uploadLog") return sections.other
        return sections.training
    }

    // One choice: a rounded label, filled while selected.
    component Choice: Rectangle {
        id: choice
        property string label
        property bool selected: false
        signal picked()
        implicitWidth: choiceText.implicitWidth + 32
        implicitHeight: 36
        radius: 8
        color: selected ? screenItem.productGreen : choiceArea.containsMouse ? "#f0f1f4" : "#ffffff"
        border.color: selected ? screenItem.productGreen : "#d8dbe2"
        Text {
            id: choiceText
            anchors.centerIn: parent
            text: choice.label
            color: choice.selected ? "#ffffff" : screenItem.titleColor
            font.pixelSize: 14
        }
        MouseArea {
            id: choiceArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: choice.picked()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#ffffff"
    }

    Column {
        anchors.fill: parent
        anchors.margins: screenItem.margin
        spacing: 16
        visible: screenItem.view !== null

        Text {
            objectName: "settingsTitle"
            text: I18n.t.settings.title
            color: screenItem.titleColor
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        Row {
            objectName: "settingsSections"
            spacing: 8
            Repeater {
                model: screenItem.view ? screenItem.view.sections : []
                delegate: Choice {
                    required property string modelData
                    objectName: "section-" + modelData
                    label: screenItem.sectionTitle(modelData)
                    selected: screenItem.view !== null && screenItem.view.section === modelData
                    onPicked: screenItem.view.selectSection(modelData)
                }
            }
        }

        Text {
            objectName: "settingsSection"
            readonly property string section: screenItem.view ? screenItem.view.section : ""
            text: screenItem.sectionTitle(section)
            color: screenItem.secondaryTextColor
            font.pixelSize: 16
            font.weight: Font.Medium
        }

        Text {
            text: I18n.t.settings.language.title
            color: screenItem.titleColor
            font.pixelSize: 14
        }

        Row {
            objectName: "settingsLanguages"
            spacing: 8
            Repeater {
                model: ["en", "zhHans"]
                delegate: Choice {
                    required property string modelData
                    objectName: "language-" + modelData
                    label: modelData === "en" ? I18n.t.settings.language.en : I18n.t.settings.language.zhHans
                    selected: screenItem.view !== null && screenItem.view.language === modelData
                    onPicked: screenItem.view.selectLanguage(modelData)
                }
            }
        }
    }
}

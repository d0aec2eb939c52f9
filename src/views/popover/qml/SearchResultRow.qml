import QtQuick
import QtQuick.Layouts
import Tov

// One session of the session browser, live or past: its agent, title and age; its branch when it had one;
// and up to two lines of what it was about. The whole row is clickable; it lights up under the pointer and
// when the keyboard highlights it.
ListRow {
    id: row

    property string title
    property string agentSymbol
    property string age
    property string branch
    property string snippet
    // The snippet as a screen reader says it, without the markdown around it.
    property string spokenSnippet: snippet
    property bool highlighted: false

    objectName: "searchResultRow"
    implicitHeight: content.implicitHeight + 14
    Accessible.name: title
    Accessible.description: [age, branch !== "" ? qsTr("branch %1").arg(branch) : "", spokenSnippet].filter(part => part !== "").join(", ")

    RowHighlight {
        anchors.fill: parent
        lit: row.highlighted || hover.hovered
    }
    HoverHandler {
        id: hover
    }

    ColumnLayout {
        id: content

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 3

        RowLayout {
            spacing: 6
            Layout.fillWidth: true

            SymbolIcon {
                name: row.agentSymbol
                size: 10
                color: Theme.tertiary
            }
            DataText {
                objectName: "resultTitle"
                text: row.title
                font.pixelSize: Theme.callout
                font.weight: Font.DemiBold
                color: Theme.primary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
                Layout.rightMargin: 4
            }
            DataText {
                text: row.age
                font.pixelSize: Theme.caption
                color: Theme.tertiary
            }
        }
        RowLayout {
            visible: row.branch !== ""
            spacing: 3
            Layout.fillWidth: true

            SymbolIcon {
                name: "arrow.triangle.branch"
                size: 8
                color: Theme.secondary
            }
            DataText {
                objectName: "resultBranch"
                text: row.branch
                font.pixelSize: Theme.caption
                color: Theme.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.fillWidth: true
            }
        }
        DataText {
            objectName: "resultSnippet"
            visible: row.snippet !== ""
            text: row.snippet
            font.pixelSize: Theme.subheadline
            color: Theme.tertiary
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            Layout.fillWidth: true
        }
    }
}

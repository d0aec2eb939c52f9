import QtQuick
import Tov

// Right of the camera housing: how many sessions need the user, in orange, fading in as the first one
// comes and out as the last one goes; nothing while none does. Drawn dark.
Item {
    id: view

    required property NotchViewModel viewModel
    // The count last worth showing, kept while the text fades out.
    property int shownCount: 0

    objectName: "notchCompactTrailing"
    implicitWidth: count.implicitWidth
    implicitHeight: count.implicitHeight

    Binding on shownCount {
        when: view.viewModel.attentionCount > 0
        value: view.viewModel.attentionCount
        restoreMode: Binding.RestoreNone
    }

    DataText {
        id: count
        objectName: "notchAttentionCount"
        anchors.centerIn: parent
        text: view.shownCount
        font.pixelSize: Theme.caption
        font.bold: true
        color: Theme.notch.orange
        opacity: view.viewModel.attentionCount > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Accessible.name: text
    }
}

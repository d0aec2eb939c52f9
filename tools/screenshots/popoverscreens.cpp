// The popover's screens. For now its row widgets, side by side in every state they have.

#include "screenregistry.h"

namespace {

const QByteArray widgetsScene = R"(
import QtQuick
import QtQuick.Layouts
import Tov

Rectangle {
    color: Theme.background

    component Widgets: ColumnLayout {
        spacing: 6
        SessionSectionHeader { title: "Needs Attention"; count: 2; tint: Theme.orange; Layout.fillWidth: true }
        SessionSectionHeader { title: "Ready"; count: 1; tint: Theme.green; Layout.fillWidth: true }
        RowLayout {
            spacing: 10
            Layout.leftMargin: 8
            ContextPie { used: 0 }
            ContextPie { used: 25 }
            ContextPie { used: 67 }
            ContextPie { used: 100 }
            PulsingDot { color: Theme.orange }
            SpinningSparkle {}
            SymbolIcon { name: "checkmark.circle.fill"; size: 10; color: Theme.green }
        }
        BackButtonRow { Layout.leftMargin: 8; Layout.fillWidth: true }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 12
        Widgets { Layout.fillWidth: true }
        // The same twice as large, to look at the small ones closely.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Widgets {
                width: parent.width / 2
                scale: 2
                transformOrigin: Item.TopLeft
            }
        }
    }
}
)";

const ScreenRegistrar widgets{{QStringLiteral("popover"), QStringLiteral("widgets"), QSize(380, 440), false,
                               [](ScreenContext& context) { return context.loadQml(widgetsScene); }}};

} // namespace

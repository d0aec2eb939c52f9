import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The setup wizard: the current step's page, a divider, and a footer with the step dots, Back and the
// primary button, which Return also presses. A change of page fades in 0.2 s.
Rectangle {
    id: view

    required property OnboardingViewModel viewModel

    implicitWidth: 520
    implicitHeight: 480
    color: Theme.background

    // One page, shown while its step is the current one. A page is built when it is first reached and
    // kept from then on, so the window opens without building all seven.
    component PageSlot: Loader {
        required property int step
        readonly property bool current: view.viewModel.currentStep === step
        property bool reached: false

        anchors.fill: parent
        active: current || reached
        opacity: current ? 1 : 0
        visible: current || opacity > 0
        enabled: current
        z: current ? 1 : 0
        onCurrentChanged: if (current) reached = true
        Behavior on opacity {
            NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            objectName: "onboardingPageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            PageSlot { step: 0; sourceComponent: OnboardingWelcomePage { viewModel: view.viewModel } }
            PageSlot { step: 1; sourceComponent: OnboardingCapabilitiesPage { viewModel: view.viewModel } }
            PageSlot { step: 2; sourceComponent: OnboardingDependenciesPage { viewModel: view.viewModel } }
            PageSlot { step: 3; sourceComponent: OnboardingHookPage { viewModel: view.viewModel } }
            PageSlot { step: 4; sourceComponent: OnboardingSoundsPage { viewModel: view.viewModel } }
            PageSlot { step: 5; sourceComponent: OnboardingDisplayModePage { viewModel: view.viewModel } }
            PageSlot { step: 6; sourceComponent: OnboardingDonePage { viewModel: view.viewModel } }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 8

            OnboardingStepIndicator {
                count: view.viewModel.stepCount
                current: view.viewModel.currentStep
                Layout.alignment: Qt.AlignVCenter
            }
            Item {
                Layout.fillWidth: true
            }
            OnboardingButton {
                objectName: "onboardingBackButton"
                text: qsTr("Back")
                visible: view.viewModel.showsBack
                onClicked: view.viewModel.back()
            }
            OnboardingButton {
                id: primaryButton
                objectName: "onboardingPrimaryButton"
                text: view.viewModel.primaryButtonTitle
                enabled: view.viewModel.canProceed
                highlighted: true
                onClicked: view.viewModel.primaryAction()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: primaryButton.enabled
        onActivated: primaryButton.clicked()
    }
}

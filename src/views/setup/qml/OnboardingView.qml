import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The setup wizard: the current step's page, a divider, and a footer with the step dots, Back and the
// primary button. A focused button is the one Return and Space press; the primary button, the window's
// default, answers Return while the keyboard is on no other button. Escape goes back a step, also from the
// last step, which shows no Back. A change of page
// fades in 0.2 s, and the keyboard goes to the new page's own control (`focusFirst`, where the page has
// one) or to the primary button.
Rectangle {
    id: view

    required property OnboardingViewModel viewModel

    implicitWidth: 520
    implicitHeight: 480
    color: Theme.background

    function focusPage() {
        const page = pages.children[view.viewModel.currentStep]
        const content = page ? page.item : null
        if (content && typeof content.focusFirst === "function" && content.focusFirst())
            return
        if (primaryButton.enabled)
            primaryButton.forceActiveFocus()
        else if (backButton.visible)
            backButton.forceActiveFocus()
    }

    Keys.onReturnPressed: if (primaryButton.enabled) primaryButton.clicked()
    Keys.onEnterPressed: if (primaryButton.enabled) primaryButton.clicked()

    FocusKeeper {
        takeFocus: () => view.focusPage()
    }
    Connections {
        target: view.viewModel
        // A new page: the keyboard stays on the footer's buttons, or goes to the page.
        function onCurrentStepChanged() {
            if (!primaryButton.activeFocus && !backButton.activeFocus)
                Qt.callLater(view.focusPage)
        }
    }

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
            id: pages

            objectName: "onboardingPageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            PageSlot { step: 0; sourceComponent: OnboardingWelcomePage { viewModel: view.viewModel } }
            PageSlot { step: 1; sourceComponent: OnboardingCapabilitiesPage { viewModel: view.viewModel } }
            PageSlot { step: 2; sourceComponent: OnboardingDependenciesPage { viewModel: view.viewModel } }
            PageSlot {
                step: 3
                sourceComponent: OnboardingHookPage {
                    viewModel: view.viewModel
                    onDone: view.focusPage()
                }
            }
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
                objectName: "onboardingStepIndicator"
                count: view.viewModel.stepCount
                current: view.viewModel.currentStep
                Layout.alignment: Qt.AlignVCenter
            }
            Item {
                Layout.fillWidth: true
            }
            OnboardingButton {
                id: backButton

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
        sequence: "Escape"
        enabled: view.viewModel.showsBack || view.viewModel.currentStep === view.viewModel.stepCount - 1
        onActivated: view.viewModel.back()
    }
}

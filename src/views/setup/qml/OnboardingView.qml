import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tov

// The setup wizard: the current step's page, a divider, and a footer with the step dots, Back and the
// primary button. A focused button is the one Return and Space press; the primary button, the window's
// default, answers Return while the keyboard is on no other button. Escape goes back a step, also from the
// last step, which shows no Back. A change of page fades in 0.2 s; the keyboard stays on the footer's
// button that had it, or goes to the new page's own control (`focusFirst`, where the page has one) or to
// the primary button. A screen reader hears the new page as a notification, by its `title` and `summary`,
// wherever the keyboard is, and again when its title changes while it shows (the checks' outcome).
Rectangle {
    id: view

    required property OnboardingViewModel viewModel

    implicitWidth: 520
    implicitHeight: 480
    color: Theme.background

    function currentPage() {
        const slot = pages.children[view.viewModel.currentStep]
        return slot ? slot.item : null
    }
    function focusPage() {
        const content = view.currentPage()
        if (content && typeof content.focusFirst === "function" && content.focusFirst())
            return
        if (primaryButton.enabled)
            primaryButton.forceActiveFocus()
        else if (backButton.visible)
            backButton.forceActiveFocus()
    }
    // Once the keyboard has settled (the page's own moves and the focus keeper's run later in their turn),
    // so that what it says of the keyboard does not cut the page short.
    function tellPageSoon() {
        Qt.callLater(() => Qt.callLater(view.tellPage))
    }
    function tellPage() {
        const content = view.currentPage()
        if (!content || content.title === undefined)
            return
        pageNews.title = content.title
        pageNews.summary = content.summary ?? ""
        ScreenReaderNews.shown(pageNews)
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
            view.tellPageSoon()
        }
    }

    // One page, shown while its step is the current one. A page is built when it is first reached and
    // kept from then on, so the window opens without building all seven.
    component PageSlot: Loader {
        id: slot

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

        Connections {
            target: slot.item
            ignoreUnknownSignals: true
            function onTitleChanged() { if (slot.current) view.tellPageSoon() }
        }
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

    // What a screen reader hears of the page that came: its title, then its summary. It draws nothing.
    Item {
        id: pageNews

        property string title
        property string summary

        objectName: "onboardingPageNews"
        Accessible.role: Accessible.Notification
        Accessible.name: title
        Accessible.description: summary
        Accessible.ignored: title === ""
    }

    Shortcut {
        sequence: "Escape"
        enabled: view.viewModel.showsBack || view.viewModel.currentStep === view.viewModel.stepCount - 1
        onActivated: view.viewModel.back()
    }
}

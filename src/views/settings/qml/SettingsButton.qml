import QtQuick
import Tov

// A push button of the settings forms, drawn as the setup window's are: rounded and framed in the
// theme's colours, the default one filled with the accent colour. Its accessible press clicks it.
OnboardingButton {
    size: "large"
}

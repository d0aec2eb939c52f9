#pragma once

#include "control/executablefinder.h"
#include "hooks/hookinstaller.h"

#include <QStringList>
#include <chrono>
#include <functional>

class NotificationService;

// What the setup wizard works with besides the settings and the sound player; tests replace parts.
struct OnboardingEnvironment {
    using Answer = std::function<void(bool)>;

    HookInstaller hookInstaller = HookInstaller();
    // The port the hook is installed for: the one this Tov's hook server listens on. Asked on the
    // interface thread when the installation starts.
    std::function<quint16()> hookPort = [] { return HookInstaller::defaultPort; };
    ExecutableFinder finder = ExecutableFinder();
    QStringList claudeKnownPaths = ExecutableFinder::claudeKnownPaths();
    QStringList pythonKnownPaths = ExecutableFinder::pythonKnownPaths();
    // Whether a display has a camera housing. None: no display has one, as on every Linux desktop.
    std::function<bool()> hasNotchDisplay;
    // Whether desktop notifications, and dictation (speech model and microphone), can be used. Each gets a
    // function to call once with the answer, from any thread. None: not asked, nothing shown.
    std::function<void(Answer)> askNotificationsAuthorised;
    std::function<void(Answer)> askDictationAuthorised;
    // How long a check and an installation wait before they start, so that their progress shows.
    std::chrono::milliseconds checkDelay{600};
    std::chrono::milliseconds installDelay{400};

    // The application's: the user's home and programs, the notification service's answer, and the speech
    // recogniser's and the microphone's. The service must outlive the wizard's questions or be gone
    // (then nothing is answered).
    static OnboardingEnvironment standard(NotificationService& notifications);
    // Whether dictation can run: a speech model and an audio input exist.
    static void dictationAuthorised(const Answer& answer);
};

#pragma once

#include "views/setup/onboardingviewmodel.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

class NotificationService;
class QQmlEngine;
class Settings;
class SoundPlayer;

// The "Tovarine Setup" window: the first-run wizard in a window of its own, 520 x 480, centred on the
// screen. Finishing the wizard stores that setup is complete and closes the window; closing it any other
// way stores nothing, so setup opens again at the next launch (choices made on its pages stay). Once its
// window is closed the object deletes itself, and the view model with it. Main thread only.
class OnboardingWindow : public QObject
{
    Q_OBJECT

public:
    // Builds and shows the window; null, with the reason in the debug log, when its QML does not load.
    // The engine, the settings and the player must outlive the window.
    static OnboardingWindow* open(QQmlEngine& engine, Settings& settings, SoundPlayer& player,
                                  OnboardingEnvironment environment);

    // The environment of the application's window: its capability answers come from the notification
    // service and from the speech recogniser and microphone.
    static OnboardingEnvironment standardEnvironment(NotificationService& notifications);
    // Whether dictation can run: a speech model and an audio input exist.
    static void askDictationAuthorised(const OnboardingEnvironment::Answer& answer);

    ~OnboardingWindow() override;

    OnboardingViewModel& viewModel() { return m_viewModel; }
    QQuickWindow* window() const { return m_window; }

Q_SIGNALS:
    // The window was closed, by finishing setup or otherwise; the object is deleted afterwards.
    void closed();

private:
    OnboardingWindow(Settings& settings, SoundPlayer& player, OnboardingEnvironment environment);
    void complete();

    Settings& m_settings;
    OnboardingViewModel m_viewModel;
    QPointer<QQuickWindow> m_window;
};

/*
 * Builds the first-run setup window from its QML, bound to a view model the host object owns, and
 * centres it on the primary screen. When the window hides, the host announces it closed and
 * deletes itself later, taking the view model and window with it. It also supplies the capability
 * questions: notifications go to the notification service, dictation to the speech recogniser and
 * then the microphone.
 */
#include "views/setup/onboardingwindow.h"

#include "attention/notificationservice.h"
#include "core/debuglog.h"
#include "platform/audioinput.h"
#include "platform/settings.h"
#include "platform/speechrecogniser.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

OnboardingWindow::OnboardingWindow(Settings& settings, SoundPlayer& player, OnboardingEnvironment environment)
    : m_settings(settings)
    , m_viewModel(settings, player, std::move(environment))
{
    // Only the view model's completed signal stores that setup is done.
    connect(&m_viewModel, &OnboardingViewModel::completed, this, &OnboardingWindow::complete);
}

OnboardingWindow::~OnboardingWindow()
{
    delete m_window;
}

OnboardingWindow* OnboardingWindow::open(QQmlEngine& engine, Settings& settings, SoundPlayer& player,
                                         OnboardingEnvironment environment)
{
    auto* host = new OnboardingWindow(settings, player, std::move(environment));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tov/OnboardingWindow.qml")));
    // The view model is given as an initial property, so the QML bindings see it from creation; an
    // unready component yields no root.
    QObject* root = component.isReady()
        ? component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&host->m_viewModel)}})
        : nullptr;
    host->m_window = qobject_cast<QQuickWindow*>(root);
    // A root that is not a window is deleted along with the host.
    if (!host->m_window) {
        debugLog(QStringLiteral("OnboardingWindow: cannot build the setup window: ") + component.errorString());
        delete root;
        delete host;
        return nullptr;
    }
    QQuickWindow* window = host->m_window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // With an available area of 1920 x 1040 at the origin, the centre is (959, 519), so a 520
        // x 480 window goes to (699, 279).
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    connect(window, &QWindow::visibleChanged, host, [host](bool visible) {
        if (visible)
            return;
        Q_EMIT host->closed();
        // Hiding the window by any means ends the host; deleteLater keeps it alive until this
        // signal returns.
        host->deleteLater();
    });
    window->show();
    window->requestActivate();
    return host;
}

void OnboardingWindow::complete()
{
    // Stored before closing, so whoever hears closed finds the flag set.
    m_settings.setHasCompletedOnboarding(true);
    if (m_window)
        m_window->close();
}

OnboardingEnvironment OnboardingWindow::standardEnvironment(NotificationService& notifications)
{
    OnboardingEnvironment environment;
    // Once the service is gone, the answer is never given.
    const QPointer<NotificationService> service(&notifications);
    environment.askNotificationsAuthorised = [service](const OnboardingEnvironment::Answer& answer) {
        if (service)
            service->authorizationStatus(answer);
    };
    environment.askDictationAuthorised = &OnboardingWindow::askDictationAuthorised;
    return environment;
}

void OnboardingWindow::askDictationAuthorised(const OnboardingEnvironment::Answer& answer)
{
    // The captured pointer keeps the recogniser alive until its callback runs.
    const std::shared_ptr<SpeechRecogniser> recogniser = createSpeechRecogniser(QStringLiteral("en-US"));
    if (!recogniser) {
        answer(false);
        return;
    }
    recogniser->requestAuthorization([recogniser, answer](bool authorised) {
        if (!authorised) {
            answer(false);
            return;
        }
        const std::shared_ptr<Microphone> microphone = createMicrophone();
        // The microphone captures itself so it lives until it answers.
        microphone->requestAccess([microphone, answer](bool granted) { answer(granted); });
    });
}

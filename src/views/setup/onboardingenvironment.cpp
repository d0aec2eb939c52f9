/*
 * Builds the application's environment for the wizard. Notification consent comes from the
 * notification service through a guarded pointer. Dictation consent asks the speech recogniser,
 * then the microphone, and answers once.
 */
#include "views/setup/onboardingenvironment.h"

#include "attention/notificationservice.h"
#include "platform/audioinput.h"
#include "platform/speechrecogniser.h"

#include <QPointer>
#include <memory>

OnboardingEnvironment OnboardingEnvironment::standard(NotificationService& notifications)
{
    OnboardingEnvironment environment;
    // The QPointer becomes null when the service is destroyed, so a late question is dropped
    // instead of reaching it.
    const QPointer<NotificationService> service(&notifications);
    environment.askNotificationsAuthorised = [service](const Answer& answer) {
        if (service)
            service->authorizationStatus(answer);
    };
    environment.askDictationAuthorised = &OnboardingEnvironment::dictationAuthorised;
    return environment;
}

void OnboardingEnvironment::dictationAuthorised(const Answer& answer)
{
    const std::shared_ptr<SpeechRecogniser> recogniser = createSpeechRecogniser(QStringLiteral("en-US"));
    if (!recogniser) {
        answer(false);
        return;
    }
    // Each callback holds its shared pointer, which keeps the recogniser, and later the
    // microphone, alive until it answers; a refusal here skips the microphone.
    recogniser->requestAuthorization([recogniser, answer](bool authorised) {
        if (!authorised) {
            answer(false);
            return;
        }
        const std::shared_ptr<Microphone> microphone = createMicrophone();
        microphone->requestAccess([microphone, answer](bool granted) { answer(granted); });
    });
}

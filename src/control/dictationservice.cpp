/*
 * Runs dictation as numbered listening runs. startListening bumps the run number, installs a
 * microphone tap that feeds the recognition request and the level meter, and starts a recognition
 * task. Audio and recognition callbacks arrive on other threads and are queued to the main thread
 * together with their run number and a QPointer. On the main thread, anything from an earlier run
 * or a destroyed service is dropped. requestAuthorization asks for speech permission and then for
 * microphone permission in the same way, with every step queued.
 */
#include "control/dictationservice.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// Queues `work` to the main thread. Posted from any thread; run in the order posted.
template<typename Work>
void onMainThread(Work&& work)
{
    // Queuing on the application object means the work runs on the main thread's event loop, even
    // when posted from the main thread itself.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::forward<Work>(work), Qt::QueuedConnection);
}

} // namespace

float dictationLevel(AudioSamples samples)
{
    double sumOfSquares = 0;
    for (const qint16 sample : samples) {
        const double value = sample / 32768.0;
        sumOfSquares += value * value;
    }
    // Samples are scaled so that 32767 gives almost 1.0; an rms of 0.1 gives -20 dB, then +50
    // gives 30, and 30/50 gives a level of 0.6.
    const double rms = std::sqrt(sumOfSquares / double(samples.size()));
    // Zero rms, or NaN from an empty buffer, takes the fixed -10, which clamps to 0 below.
    const double decibels = rms > 0 ? 20 * std::log10(rms) + 50 : -10;
    const double level = std::min(decibels / 50, 1.0);
    return level >= 0 ? float(level) : 0.0f;   // also catches NaN
}

DictationService::DictationService(QObject* parent)
    : DictationService(createSpeechRecogniser(QStringLiteral("en-US")), createMicrophone(), parent)
{
}

DictationService::DictationService(std::unique_ptr<SpeechRecogniser> recognizer, std::unique_ptr<Microphone> microphone,
                                   QObject* parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_microphone(std::move(microphone))
{
}

DictationService::~DictationService()
{
    // Capture is stopped and its tap removed before the request is ended, so no buffer is appended
    // after endAudio.
    if (m_audioEngine) {
        m_audioEngine->stop();
        m_audioEngine->removeTap();
    }
    if (m_recognitionRequest)
        m_recognitionRequest->endAudio();
    if (m_recognitionTask)
        m_recognitionTask->cancel();
}

void DictationService::requestAuthorization(std::function<void(bool granted)> completion)
{
    const QPointer<DictationService> self(this);
    // The completion is copied into each lambda so it outlives this call, and each lambda checks
    // the QPointer first, so nothing runs once the service is gone.
    auto askMicrophone = [self, completion] {
        if (!self)
            return;
        self->m_microphone->requestAccess([self, completion](bool granted) {
            onMainThread([self, completion, granted] {
                if (!self)
                    return;
                if (!granted)
                    self->setError(QStringLiteral("Microphone access not authorized"));
                completion(granted);
            });
        });
    };
    auto speechAnswered = [self, completion, askMicrophone](bool authorised) {
        onMainThread([self, completion, askMicrophone, authorised] {
            if (!self)
                return;
            if (!authorised) {
                self->setError(QStringLiteral("Speech recognition not authorized"));
                completion(false);
                return;
            }
            askMicrophone();
        });
    };
    // Even with no recogniser, speechAnswered only queues work, so the completion never runs
    // inside this call.
    if (m_recognizer)
        m_recognizer->requestAuthorization(speechAnswered);
    else
        speechAnswered(false);
}

void DictationService::startListening()
{
    if (m_isListening)
        return;
    if (!m_recognizer || !m_recognizer->isAvailable()) {
        setError(QStringLiteral("Speech recognition unavailable"));
        return;
    }

    // Bumping the run first means callbacks still queued from the previous run fail the run check
    // and are ignored.
    const quint64 run = ++m_run;
    setTranscript(QString());
    setError(std::nullopt);
    setAudioLevels(QList<float>(levelCount, 0.0f));

    m_audioEngine = m_microphone->createInput();
    m_recognitionRequest = m_recognizer->createRequest();

    const QPointer<DictationService> self(this);
    // The tap holds its own copy of the request pointer, so stopListening resetting
    // m_recognitionRequest does not free the request under a tap that is still running.
    m_audioEngine->installTap([request = m_recognitionRequest, self, run](AudioSamples samples) {
        request->append(samples);
        processBuffer(self, run, samples);
    });

    // On failure the engine is dropped and listening stays false; the new run number still filters
    // any stray callbacks.
    if (const std::optional<QString> failure = m_audioEngine->start()) {
        setError(QStringLiteral("Failed to start audio: ") + *failure);
        m_audioEngine.reset();
        return;
    }

    m_recognitionTask = m_recognizer->recognitionTask(
        m_recognitionRequest,
        [self, run](std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
            onMainThread([self, run, result = std::move(result), error = std::move(error)] {
                if (self)
                    self->handleRecognition(run, result, error);
            });
        });
    setListening(true);
}

void DictationService::stopListening()
{
    if (m_audioEngine) {
        m_audioEngine->stop();
        m_audioEngine->removeTap();
    }
    // Every member is checked before use, so calling this again, for example from the cancelled
    // task's error callback, only repeats the resets, and the setters emit nothing new.
    m_audioEngine.reset();
    if (m_recognitionRequest)
        m_recognitionRequest->endAudio();
    if (m_recognitionTask)
        m_recognitionTask->cancel();
    m_recognitionRequest.reset();
    m_recognitionTask.reset();
    setListening(false);
    setAudioLevels(QList<float>(levelCount, 0.0f));
}

void DictationService::processBuffer(const QPointer<DictationService>& self, quint64 run, AudioSamples samples)
{
    // Empty buffers are skipped, so dictationLevel never divides by a zero count here.
    if (samples.empty())
        return;
    const float level = dictationLevel(samples);
    // Only the float crosses threads; the QPointer and m_run are read only inside the queued work
    // on the main thread.
    onMainThread([self, run, level] {
        if (self && self->m_run == run)
            self->pushLevel(level);
    });
}

void DictationService::pushLevel(float level)
{
    // Levels queued before a stop arrive after it and are dropped here, so the meter stays at the
    // zeros stopListening set.
    if (!m_isListening)
        return;
    QList<float> levels = m_audioLevels;
    // Dropping the oldest level and appending the newest keeps exactly levelCount entries, oldest
    // first.
    levels.removeFirst();
    levels.append(level);
    setAudioLevels(levels);
}

void DictationService::handleRecognition(quint64 run, const std::optional<SpeechRecognitionResult>& result,
                                         const std::optional<SpeechRecognitionError>& error)
{
    // The run is not bumped on stop, so a late result of the latest run still updates the
    // transcript after listening has ended.
    if (run != m_run)
        return;
    if (result)
        setTranscript(result->bestTranscription);
    if (error) {
        // A cancelled task ends with this error; it is never a failure to show.
        if (error->code != speechRecognitionCancelledCode)
            setError(error->localizedDescription);
        // Any error ends the run, so the tap and task are released even when the message is the
        // cancellation one that is not shown.
        stopListening();
    }
}

void DictationService::setTranscript(const QString& transcript)
{
    // Each setter emits its signal only on a real change, so repeated resets cause no extra
    // notifications.
    if (m_transcript == transcript)
        return;
    m_transcript = transcript;
    Q_EMIT transcriptChanged();
}

void DictationService::setListening(bool listening)
{
    if (m_isListening == listening)
        return;
    m_isListening = listening;
    Q_EMIT isListeningChanged();
}

void DictationService::setError(const std::optional<QString>& error)
{
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

void DictationService::setAudioLevels(const QList<float>& levels)
{
    if (m_audioLevels == levels)
        return;
    m_audioLevels = levels;
    Q_EMIT audioLevelsChanged();
}

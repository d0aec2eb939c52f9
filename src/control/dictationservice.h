#pragma once

#include "platform/audioinput.h"
#include "platform/speechrecogniser.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Turns microphone speech into text for the chat input and keeps the last seven input levels for a level
// display. Each surface that offers dictation has an instance of its own. Operations and property changes
// happen on the main thread; audio and recognition arrive on their own threads and hop there.
//
// Every listening run is numbered: what an earlier run's audio or recogniser reports after a new run has
// started is dropped, while a late result of the latest run still updates the transcript after its stop.
class DictationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QList<float> audioLevels READ audioLevels NOTIFY audioLevelsChanged)

public:
    static constexpr qsizetype levelCount = 7;

    // The system's recogniser for "en-US" and its microphone.
    explicit DictationService(QObject* parent = nullptr);
    // A missing recogniser stands for a system without one.
    DictationService(std::unique_ptr<SpeechRecogniser> recognizer, std::unique_ptr<Microphone> microphone,
                     QObject* parent = nullptr);
    ~DictationService() override;

    QString transcript() const { return m_transcript; }   // best text of the current run so far
    bool isListening() const { return m_isListening; }
    std::optional<QString> error() const { return m_error; }   // the last failure, as a sentence
    QString errorText() const { return m_error.value_or(QString()); }
    QList<float> audioLevels() const { return m_audioLevels; }   // oldest first, each in 0...1

    // Asks for speech recognition and then microphone access. The completion runs later on the main
    // thread, never within this call, and not at all once the service is gone.
    void requestAuthorization(std::function<void(bool granted)> completion);
    void startListening();   // ignored while listening; failures show in error()
    void stopListening();    // at any time; keeps transcript and error

Q_SIGNALS:
    void transcriptChanged();
    void isListeningChanged();
    void errorChanged();
    void audioLevelsChanged();

private:
    // On the capture thread; `self` was taken on the main thread and is only read there.
    static void processBuffer(const QPointer<DictationService>& self, quint64 run, AudioSamples samples);
    void pushLevel(float level);
    void handleRecognition(quint64 run, const std::optional<SpeechRecognitionResult>& result,
                           const std::optional<SpeechRecognitionError>& error);
    void setTranscript(const QString& transcript);
    void setListening(bool listening);
    void setError(const std::optional<QString>& error);
    void setAudioLevels(const QList<float>& levels);

    QString m_transcript;
    bool m_isListening = false;
    std::optional<QString> m_error;
    QList<float> m_audioLevels = QList<float>(levelCount, 0.0f);

    quint64 m_run = 0;
    std::unique_ptr<SpeechRecogniser> m_recognizer;
    std::unique_ptr<Microphone> m_microphone;
    std::shared_ptr<SpeechRecognitionRequest> m_recognitionRequest;
    std::unique_ptr<SpeechRecognitionTask> m_recognitionTask;
    std::unique_ptr<AudioInput> m_audioEngine;
};

// The meter level of one buffer: its rms in decibels plus 50, over 50, clamped to 0...1; samples are
// scaled to -1...1. Silence gives 0, full scale 1, and every 20 dB is 0.4 of the scale.
float dictationLevel(AudioSamples samples);

#pragma once

#include "platform/audioinput.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct SpeechRecognitionResult
{
    QString bestTranscription;   // the whole text so far, not an increment
    bool isFinal = false;
};

struct SpeechRecognitionError
{
    int code = 0;
    QString localizedDescription;
};

// The code of the error with which a cancelled recognition task ends.
inline constexpr int speechRecognitionCancelledCode = 216;

// Live audio for one recognition task; it asks for partial results.
class SpeechRecognitionRequest
{
public:
    virtual ~SpeechRecognitionRequest() = default;

    // Callable from the capture thread while another thread ends or cancels the request.
    virtual void append(AudioSamples samples) = 0;
    virtual void endAudio() = 0;
};

class SpeechRecognitionTask
{
public:
    virtual ~SpeechRecognitionTask() = default;

    // The task stops recognising and ends with the cancellation error, unless it has already ended.
    virtual void cancel() = 0;
};

class SpeechRecogniser
{
public:
    // Called with a result, an error or both, on a thread of the recogniser's choosing. A task reports
    // results until it ends: after its final result, or with an error.
    using ResultHandler =
        std::function<void(std::optional<SpeechRecognitionResult>, std::optional<SpeechRecognitionError>)>;

    virtual ~SpeechRecogniser() = default;

    // Answers once, on any thread, possibly before the call returns.
    virtual void requestAuthorization(std::function<void(bool authorised)> answer) = 0;

    // False while recognition cannot run.
    virtual bool isAvailable() const = 0;

    virtual std::shared_ptr<SpeechRecognitionRequest> createRequest() = 0;

    // Recognises the request's audio, including what was appended before the task started.
    virtual std::unique_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler) = 0;
};

// The system's recogniser for a locale such as "en-US"; none when the system has none for it.
std::unique_ptr<SpeechRecogniser> createSpeechRecogniser(const QString& locale);

/*
 * Fakes of the microphone, its audio inputs and the speech recogniser that answer synchronously.
 * They keep all their state in two plain structs the test owns: FakeCapture for the microphone and
 * its inputs, and FakeRecognition for the recogniser and its tasks. Each fake holds a reference to
 * its struct, so the struct must outlive every fake made from it. A test sets the answers in the
 * struct before the code under test runs. Afterwards it reads the counters and the kept tap, and
 * can call the stored result handlers itself.
 */
#pragma once

// Stand-ins for the platform's microphone and speech recogniser, for the tests of dictation: they
// answer at once with what the test set, and record what the service asked of them.

#include "platform/audioinput.h"
#include "platform/speechrecogniser.h"

#include <mutex>
#include <optional>
#include <vector>

struct FakeCapture
{
    bool accessGranted = true;
    int accessRequests = 0;
    // When set, start fails with this text and capturing stays false; when empty, start succeeds.
    std::optional<QString> startFailure;
    int inputsCreated = 0;
    // Raised by each FakeAudioInput's constructor and lowered by its destructor, so a nonzero
    // value after teardown means an input is still alive.
    int inputsAlive = 0;
    bool capturing = false;
    AudioInput::Tap tap;   // the tap of the latest input, until it is removed
};

class FakeAudioInput : public AudioInput
{
public:
    explicit FakeAudioInput(FakeCapture& capture) : m_capture(capture) { ++m_capture.inputsAlive; }
    ~FakeAudioInput() override { --m_capture.inputsAlive; }
    void installTap(Tap tap) override { m_capture.tap = std::move(tap); }
    void removeTap() override { m_capture.tap = nullptr; }
    std::optional<QString> start() override
    {
        // Capturing becomes true only when no failure is set, and the same optional is returned,
        // so an empty result means the start succeeded.
        m_capture.capturing = !m_capture.startFailure;
        return m_capture.startFailure;
    }
    void stop() override { m_capture.capturing = false; }

private:
    FakeCapture& m_capture;
};

class FakeMicrophone : public Microphone
{
public:
    explicit FakeMicrophone(FakeCapture& capture) : m_capture(capture) {}
    void requestAccess(std::function<void(bool)> answer) override
    {
        ++m_capture.accessRequests;
        // The answer is given inside the call, before requestAccess returns, so callers see it
        // synchronously.
        answer(m_capture.accessGranted);
    }
    std::unique_ptr<AudioInput> createInput() override
    {
        ++m_capture.inputsCreated;
        return std::make_unique<FakeAudioInput>(m_capture);
    }

private:
    FakeCapture& m_capture;
};

class FakeRecognitionRequest : public SpeechRecognitionRequest
{
public:
    void append(AudioSamples samples) override
    {
        // samplesAppended is changed only under this mutex, so a test reading it while audio still
        // arrives should lock the same mutex; ended is set without it.
        std::lock_guard lock(mutex);
        samplesAppended += samples.size();
    }
    void endAudio() override { ended = true; }

    std::mutex mutex;
    size_t samplesAppended = 0;
    bool ended = false;
};

struct FakeRecognition
{
    bool authorised = true;
    bool available = true;
    std::vector<std::shared_ptr<FakeRecognitionRequest>> requests;
    std::vector<SpeechRecogniser::ResultHandler> handlers;   // one per task, in start order
    // Parallel to handlers: entry i tells whether the task made by the i-th recognitionTask call
    // was cancelled.
    std::vector<bool> cancelled;
};

class FakeRecognitionTask : public SpeechRecognitionTask
{
public:
    // Keeps an index into FakeRecognition::cancelled rather than a pointer to the element, so it
    // stays valid as the vector grows.
    FakeRecognitionTask(FakeRecognition& recognition, size_t index) : m_recognition(recognition), m_index(index) {}
    void cancel() override { m_recognition.cancelled[m_index] = true; }

private:
    FakeRecognition& m_recognition;
    size_t m_index;
};

class FakeRecogniser : public SpeechRecogniser
{
public:
    explicit FakeRecogniser(FakeRecognition& recognition) : m_recognition(recognition) {}
    void requestAuthorization(std::function<void(bool)> answer) override { answer(m_recognition.authorised); }
    bool isAvailable() const override { return m_recognition.available; }
    std::shared_ptr<SpeechRecognitionRequest> createRequest() override
    {
        // Each request is also kept in requests, so the test can read what was appended after the
        // service drops its copy.
        m_recognition.requests.push_back(std::make_shared<FakeRecognitionRequest>());
        return m_recognition.requests.back();
    }
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest>,
                                                           ResultHandler handler) override
    {
        m_recognition.handlers.push_back(std::move(handler));
        m_recognition.cancelled.push_back(false);
        // The request argument is not stored with the task. The index is the position of the
        // handler just pushed, e.g. 0 for the first task, and matches the false just pushed into
        // cancelled.
        return std::make_unique<FakeRecognitionTask>(m_recognition, m_recognition.handlers.size() - 1);
    }

private:
    FakeRecognition& m_recognition;
};

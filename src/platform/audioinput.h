#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// Captured microphone audio: mono signed 16-bit samples at AudioInput::sampleRate.
using AudioSamples = std::span<const qint16>;

// One capture run of the microphone. It is started at most once and stopped once; a new listening run
// creates a new input.
class AudioInput
{
public:
    static constexpr int sampleRate = 16000;
    static constexpr qsizetype tapFrameCount = 1024;

    // Receives the captured audio in buffers of tapFrameCount frames, on the capture's own thread.
    using Tap = std::function<void(AudioSamples)>;

    virtual ~AudioInput() = default;

    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;

    // Starts capturing. On failure gives the reason as a user-readable sentence and captures nothing.
    virtual std::optional<QString> start() = 0;

    // Stops capturing; once it returns the tap is not called again. No effect when not capturing.
    virtual void stop() = 0;
};

// The microphone: whether it may be used, and a fresh capture for each listening run.
class Microphone
{
public:
    virtual ~Microphone() = default;

    // Answers once, on any thread, possibly before the call returns.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    virtual std::unique_ptr<AudioInput> createInput() = 0;
};

// The system's microphone (its default audio input).
std::unique_ptr<Microphone> createMicrophone();

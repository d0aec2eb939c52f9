#pragma once

#include "platform/audioinput.h"

#include <QByteArray>
#include <QThread>
#include <mutex>

class QAudioSource;

// The default audio input through Qt Multimedia, captured as 16 kHz mono 16-bit audio on a thread of its
// own and cut into buffers of AudioInput::tapFrameCount frames; a shorter rest at the stop is dropped.
class QtAudioInput : public AudioInput
{
public:
    QtAudioInput();
    ~QtAudioInput() override;

    void installTap(Tap tap) override;
    void removeTap() override;
    std::optional<QString> start() override;
    void stop() override;

private:
    void deliver(const QByteArray& bytes);   // on the capture thread

    QThread m_thread;
    QObject* m_captureContext = nullptr;   // lives on m_thread while capturing
    QAudioSource* m_source = nullptr;      // a child of m_captureContext
    QByteArray m_unsent;
    std::mutex m_tapMutex;
    Tap m_tap;
};

// Access is granted while the system has an audio input device.
class QtMicrophone : public Microphone
{
public:
    void requestAccess(std::function<void(bool granted)> answer) override;
    std::unique_ptr<AudioInput> createInput() override;
};

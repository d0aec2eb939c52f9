/*
 * Captures the default audio input on a dedicated thread. start() checks the device and format on
 * the caller's thread, then builds the QAudioSource inside a context object living on that thread.
 * Each readyRead passes bytes to deliver(), which cuts them into tapFrameCount-frame buffers for
 * the tap. stop() tears the source down on the capture thread before ending it.
 */
#include "platform/audioinput_qt.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <array>
#include <cstring>

namespace {

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("The audio input could not be opened");
    case QAudio::IOError:
        return QStringLiteral("The audio input could not be read");
    case QAudio::UnderrunError:
        return QStringLiteral("The audio input delivered too little data");
    case QAudio::FatalError:
        return QStringLiteral("The audio input failed");
    case QAudio::NoError:
        break;
    }
    // Reached for NoError, which start() reports when the source gave no device without naming an
    // error.
    return QStringLiteral("The audio input did not start");
}

} // namespace

std::unique_ptr<Microphone> createMicrophone()
{
    return std::make_unique<QtMicrophone>();
}

void QtMicrophone::requestAccess(std::function<void(bool granted)> answer)
{
    // Answers before requestAccess returns, which the interface allows.
    answer(!QMediaDevices::audioInputs().isEmpty());
}

std::unique_ptr<AudioInput> QtMicrophone::createInput()
{
    return std::make_unique<QtAudioInput>();
}

QtAudioInput::QtAudioInput()
{
    m_thread.setObjectName(QStringLiteral("AudioInput"));
}

QtAudioInput::~QtAudioInput()
{
    stop();
}

void QtAudioInput::installTap(Tap tap)
{
    std::lock_guard lock(m_tapMutex);
    m_tap = std::move(tap);
}

void QtAudioInput::removeTap()
{
    std::lock_guard lock(m_tapMutex);
    m_tap = nullptr;
}

std::optional<QString> QtAudioInput::start()
{
    if (m_captureContext)
        return QStringLiteral("The audio input is already capturing");

    // Asked here, on the caller's thread, so that Qt's device list lives there rather than on the
    // capture thread.
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return QStringLiteral("No audio input device is available");
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return QStringLiteral("The audio input cannot capture 16 kHz mono 16-bit audio");

    // The context is moved before the thread starts, so queued calls to it and the source's
    // readyRead run on the capture thread.
    m_captureContext = new QObject;
    m_captureContext->moveToThread(&m_thread);
    m_thread.start();

    std::optional<QString> failure;
    // Blocking makes the caller wait until the lambda has run, which is why it may capture
    // failure, device and format by reference.
    QMetaObject::invokeMethod(
        m_captureContext,
        [&] {
            m_source = new QAudioSource(device, format, m_captureContext);
            QIODevice* audio = m_source->start();
            if (!audio || m_source->error() != QAudio::NoError) {
                failure = describe(m_source->error());
                return;
            }
            QObject::connect(audio, &QIODevice::readyRead, m_captureContext, [this, audio] { deliver(audio->readAll()); });
        },
        Qt::BlockingQueuedConnection);

    // A failed start is torn down at once, leaving m_captureContext null so a later start() may
    // try again.
    if (failure)
        stop();
    return failure;
}

void QtAudioInput::stop()
{
    // With no context there is nothing to stop, so a second stop() or a stop() after a failed
    // start does nothing.
    if (!m_captureContext)
        return;
    QMetaObject::invokeMethod(
        m_captureContext,
        [this] {
            m_source->stop();
            delete m_source;
            m_source = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // The capture thread has ended, so nothing else touches the context any more.
    delete m_captureContext;
    m_captureContext = nullptr;
    // Clearing the leftover bytes drops any final rest shorter than one buffer.
    m_unsent.clear();
}

void QtAudioInput::deliver(const QByteArray& bytes)
{
    // A buffer is 1024 frames, or 2048 bytes: 5000 unsent bytes give two buffers and leave 904 for
    // the next call.
    constexpr qsizetype bufferBytes = tapFrameCount * qsizetype(sizeof(qint16));
    m_unsent.append(bytes);
    qsizetype at = 0;
    std::array<qint16, tapFrameCount> buffer;
    for (; m_unsent.size() - at >= bufferBytes; at += bufferBytes) {
        std::memcpy(buffer.data(), m_unsent.constData() + at, bufferBytes);
        // Holding the lock around each call makes removeTap() wait for a call in progress, so no
        // buffer reaches a removed tap.
        std::lock_guard lock(m_tapMutex);
        if (m_tap)
            m_tap(AudioSamples(buffer));
    }
    m_unsent.remove(0, at);
}

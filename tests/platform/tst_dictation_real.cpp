#include "control/dictationservice.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

// Dictation from end to end: a real human recording played into the test PulseAudio server's pipe
// source, captured through Qt Multimedia and recognised by pocketsphinx.
// The test server's pipe source as a live microphone: silence until something is played, as a real
// microphone delivers samples all the time. (Qt's PulseAudio input waits for a second stream on a source
// to become ready only while samples flow, so a silent pipe would hold a second start forever.) Writes are
// paced like a microphone's, in buffers of 1,024 frames at twice real time.
class LiveMicrophone
{
public:
    explicit LiveMicrophone(const QString& pipePath)
        // The pulse server holds the pipe open for reading, so opening it does not block. Writes do not block
        // either: a server that stops reading (a suspended source) must not hold the test's end forever.
        : m_pipe(::open(QFile::encodeName(pipePath).constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (m_pipe >= 0)
            m_speaker = std::jthread([this](std::stop_token stop) { speak(stop); });
    }
    ~LiveMicrophone()
    {
        m_speaker = {};   // requests the stop and joins
        if (m_pipe >= 0)
            ::close(m_pipe);
    }

    bool isOpen() const { return m_pipe >= 0; }
    void play(const QByteArray& audio)
    {
        std::lock_guard lock(m_mutex);
        m_queued += audio;
    }
    bool hasPlayedAll()
    {
        std::lock_guard lock(m_mutex);
        return m_queued.isEmpty();
    }

private:
    void speak(const std::stop_token& stop)
    {
        constexpr qsizetype chunk = AudioInput::tapFrameCount * qsizetype(sizeof(qint16));
        while (!stop.stop_requested()) {
            QByteArray buffer(chunk, '\0');
            {
                std::lock_guard lock(m_mutex);
                const QByteArray next = m_queued.left(chunk);
                buffer.replace(0, next.size(), next);
                m_queued.remove(0, next.size());
            }
            qsizetype written = 0;
            while (written < chunk && !stop.stop_requested()) {
                const ssize_t n = ::write(m_pipe, buffer.constData() + written, size_t(chunk - written));
                if (n > 0) {
                    written += n;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    return;
                } else {
                    pollfd ready{m_pipe, POLLOUT, 0};
                    ::poll(&ready, 1, 100);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(32));
        }
    }

    int m_pipe;
    std::mutex m_mutex;
    QByteArray m_queued;
    std::jthread m_speaker;
};

struct Listener
{
    Listener()
    {
        QObject::connect(&service, &DictationService::transcriptChanged, &service,
                         [this] { transcripts.append(service.transcript()); });
        QObject::connect(&service, &DictationService::audioLevelsChanged, &service, [this] {
            for (float level : service.audioLevels())
                loudest = std::max(loudest, level);
        });
    }

    DictationService service;
    QStringList transcripts;
    float loudest = 0;
};

class TestDictationReal : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QString m_micPipe;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("TOV_TEST_MIC_PIPE"))
            QSKIP("needs the test PulseAudio server with its pipe source (PULSE_SERVER, TOV_TEST_MIC_PIPE): "
                  "run scripts/test");
        m_micPipe = qEnvironmentVariable("TOV_TEST_MIC_PIPE");
        // The PulseAudio client keeps its cookie under the home folder.
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));

        QStringList inputs;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            inputs.append(QString::fromUtf8(device.id()));
        QVERIFY2(inputs.contains(QStringLiteral("tov_mic")), qPrintable(inputs.join(QLatin1String(", "))));
        QCOMPARE(QString::fromUtf8(QMediaDevices::defaultAudioInput().id()), QStringLiteral("tov_mic"));
    }

    // Two instances, as the menu-bar popover and the notch panel each have one, hear the same speech.
    void dictatesARecording()
    {
        QFile recordingFile(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        QVERIFY2(recordingFile.open(QIODevice::ReadOnly), "install pocketsphinx-testdata");
        const QByteArray recording = recordingFile.readAll();
        LiveMicrophone microphone(m_micPipe);
        QVERIFY2(microphone.isOpen(), strerror(errno));

        std::array<Listener, 2> listeners;
        for (Listener& listener : listeners) {
            std::optional<bool> granted;
            listener.service.requestAuthorization([&](bool answer) { granted = answer; });
            QTRY_VERIFY(granted.has_value());
            QVERIFY(*granted);
            listener.service.startListening();
            QVERIFY2(listener.service.isListening(), qPrintable(listener.service.errorText()));
        }

        microphone.play(recording);
        QTRY_VERIFY_WITH_TIMEOUT(microphone.hasPlayedAll(), 60000);

        for (Listener& listener : listeners) {
            DictationService& service = listener.service;
            QTRY_COMPARE_WITH_TIMEOUT(service.transcript(), QStringLiteral("go forward ten meters"), 60000);
            qInfo() << "heard:" << listener.transcripts << "loudest level:" << listener.loudest;
            QVERIFY2(listener.loudest > 0.3f, qPrintable(QString::number(listener.loudest)));
            // The text grew while the recording played.
            QVERIFY2(listener.transcripts.size() >= 2, qPrintable(listener.transcripts.join(QLatin1String(" | "))));
            QVERIFY(listener.transcripts.first().startsWith(QLatin1String("go")));

            service.stopListening();
            QTest::qWait(100);   // whatever the cancelled run still reports
            QVERIFY(!service.isListening());
            QCOMPARE(service.transcript(), QStringLiteral("go forward ten meters"));
            QCOMPARE(service.error(), std::nullopt);
        }
    }
};

QTEST_GUILESS_MAIN(TestDictationReal)
#include "tst_dictation_real.moc"

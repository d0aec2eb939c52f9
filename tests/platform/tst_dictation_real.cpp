#include "control/dictationservice.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Dictation from end to end: a real human recording played into the test PulseAudio server's pipe
// source, captured through Qt Multimedia and recognised by pocketsphinx.
class TestDictationReal : public QObject
{
    Q_OBJECT

private:
    QString m_micPipe;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("TOV_TEST_MIC_PIPE"))
            QSKIP("needs the test PulseAudio server with its pipe source (PULSE_SERVER, TOV_TEST_MIC_PIPE): "
                  "run scripts/test");
        m_micPipe = qEnvironmentVariable("TOV_TEST_MIC_PIPE");

        QStringList inputs;
        for (const QAudioDevice& device : QMediaDevices::audioInputs())
            inputs.append(QString::fromUtf8(device.id()));
        QVERIFY2(inputs.contains(QStringLiteral("tov_mic")), qPrintable(inputs.join(QLatin1String(", "))));
        QCOMPARE(QString::fromUtf8(QMediaDevices::defaultAudioInput().id()), QStringLiteral("tov_mic"));
    }

    void dictatesARecording()
    {
        QFile recordingFile(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        QVERIFY2(recordingFile.open(QIODevice::ReadOnly), "install pocketsphinx-testdata");
        const QByteArray silence(AudioInput::sampleRate * int(sizeof(qint16)), '\0');   // one second
        const QByteArray audio = silence + recordingFile.readAll() + silence;

        DictationService service;
        std::optional<bool> granted;
        service.requestAuthorization([&](bool answer) { granted = answer; });
        QTRY_VERIFY(granted.has_value());
        QVERIFY(*granted);

        QStringList transcripts;
        connect(&service, &DictationService::transcriptChanged, this,
                [&] { transcripts.append(service.transcript()); });
        float loudest = 0;
        connect(&service, &DictationService::audioLevelsChanged, this, [&] {
            for (float level : service.audioLevels())
                loudest = std::max(loudest, level);
        });
        service.startListening();
        QVERIFY2(service.isListening(), qPrintable(service.errorText()));

        // The pulse server holds the pipe open for reading, so opening it never blocks; writes are paced
        // like a microphone's, in buffers of 1,024 frames at twice real time.
        const int pipe = ::open(QFile::encodeName(m_micPipe).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY2(pipe >= 0, strerror(errno));
        std::atomic<bool> written = false;
        std::thread speaker([&] {
            constexpr qsizetype chunk = AudioInput::tapFrameCount * qsizetype(sizeof(qint16));
            for (qsizetype at = 0; at < audio.size(); at += chunk) {
                const qsizetype count = std::min(chunk, audio.size() - at);
                if (::write(pipe, audio.constData() + at, size_t(count)) != count)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(32));
            }
            written = true;
        });

        QTRY_VERIFY_WITH_TIMEOUT(written, 60000);
        speaker.join();
        ::close(pipe);
        QTRY_COMPARE_WITH_TIMEOUT(service.transcript(), QStringLiteral("go forward ten meters"), 60000);
        QVERIFY2(loudest > 0.3f, qPrintable(QString::number(loudest)));
        // The text grew while the recording played.
        QVERIFY2(transcripts.size() >= 2, qPrintable(transcripts.join(QLatin1String(" | "))));
        QVERIFY(transcripts.first().startsWith(QLatin1String("go")));
        qInfo() << "heard:" << transcripts << "loudest level:" << loudest;

        service.stopListening();
        QTest::qWait(100);   // whatever the cancelled run still reports
        QVERIFY(!service.isListening());
        QCOMPARE(service.transcript(), QStringLiteral("go forward ten meters"));
        QCOMPARE(service.error(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDictationReal)
#include "tst_dictation_real.moc"

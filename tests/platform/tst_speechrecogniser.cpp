/*
 * Drives the pocketsphinx recogniser with a real recording fed in audio-tap-sized buffers,
 * collecting from its worker thread every result and error under a mutex, then polling until a
 * final result or an error ends the task. Reports is the only state the worker and the test thread
 * share, and each handler captures its Reports by pointer, so a Reports must outlive its task. The
 * cases check that partial results come before a single final one, that cancelling or destroying
 * the recogniser ends a task with the cancellation error, that a request serves one task, and how
 * a missing model and the locale decide availability.
 */
#include "platform/speechrecogniser_pocketsphinx.h"

#include <QFile>
#include <QTest>
#include <cstring>
#include <mutex>

namespace {

// A real human recording, 16 kHz mono 16-bit, saying "go forward ten meters" (Debian's pocketsphinx-testdata).
const QString recordingPath = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// Returns no samples if the file cannot be opened; initTestCase fails earlier when it is missing.
std::vector<qint16> readRecording()
{
    QFile file(recordingPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Integer division drops an odd trailing byte; the bytes are copied as they are, in the
    // machine's byte order.
    std::vector<qint16> samples(bytes.size() / sizeof(qint16));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(qint16));
    return samples;
}

// What a task reported, in order, from its worker thread.
struct Reports
{
    std::mutex mutex;
    std::vector<SpeechRecognitionResult> results;
    std::vector<SpeechRecognitionError> errors;
    bool ended = false;

    SpeechRecogniser::ResultHandler handler()
    {
        return [this](std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
            std::lock_guard lock(mutex);
            if (result)
                results.push_back(*result);
            if (error)
                errors.push_back(*error);
            // Latches: once an error or a final result has come, ended stays true whatever
            // follows.
            ended = ended || error || (result && result->isFinal);
        };
    }
    bool hasEnded()
    {
        // The worker writes the flag and the test thread polls it, so both sides take the same
        // lock.
        std::lock_guard lock(mutex);
        return ended;
    }
};

// Feeds the first count samples in buffers of tapFrameCount, the last buffer carrying what
// remains; with a count of 10 and a buffer size of 4 the buffers would be 4, 4 and 2. count must
// not exceed samples.size(), because the span covers the whole vector.
void appendInBuffers(SpeechRecognitionRequest& request, const std::vector<qint16>& samples, size_t count)
{
    for (size_t at = 0; at < count; at += AudioInput::tapFrameCount)
        request.append(AudioSamples(samples).subspan(at, std::min<size_t>(AudioInput::tapFrameCount, count - at)));
}

} // namespace

class TestSpeechRecogniser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(recordingPath))
            QFAIL("goforward.raw is missing: install pocketsphinx-testdata");
        QVERIFY2(PocketsphinxRecogniser().isAvailable(), "the model is missing: install pocketsphinx-en-us");
    }

    void recognisesARecordingAsItGoes()
    {
        const std::vector<qint16> recording = readRecording();
        // sampleRate / 2 zero samples make half a second of silence, which lets the decoder find
        // the ends of the utterance.
        const std::vector<qint16> silence(AudioInput::sampleRate / 2, 0);
        PocketsphinxRecogniser recogniser;
        Reports reports;

        const auto request = recogniser.createRequest();
        appendInBuffers(*request, silence, silence.size());   // audio that arrives before the task starts counts
        const auto task = recogniser.recognitionTask(request, reports.handler());
        QVERIFY(task);
        appendInBuffers(*request, recording, recording.size());
        appendInBuffers(*request, silence, silence.size());
        request->endAudio();

        QTRY_VERIFY_WITH_TIMEOUT(reports.hasEnded(), 60000);
        std::lock_guard lock(reports.mutex);
        QVERIFY(reports.errors.empty());
        QVERIFY2(reports.results.size() >= 2, "partial results come while the audio is decoded");
        // Every result but the last must be partial and already begin with the first word.
        for (size_t i = 0; i + 1 < reports.results.size(); ++i) {
            QVERIFY(!reports.results[i].isFinal);
            QVERIFY(reports.results[i].bestTranscription.startsWith(QLatin1String("go")));
        }
        QVERIFY(reports.results.back().isFinal);
        QCOMPARE(reports.results.back().bestTranscription, QStringLiteral("go forward ten meters"));
    }

    void cancelEndsWithTheCancellationError()
    {
        const std::vector<qint16> recording = readRecording();
        PocketsphinxRecogniser recogniser;
        Reports reports;

        const auto request = recogniser.createRequest();
        const auto task = recogniser.recognitionTask(request, reports.handler());
        // Only half the recording is sent before the end of audio, and cancel follows at once, so
        // the task must end with the cancellation error rather than a final result.
        appendInBuffers(*request, recording, recording.size() / 2);
        request->endAudio();
        task->cancel();
        appendInBuffers(*request, recording, recording.size());   // ignored after the end

        QTRY_VERIFY_WITH_TIMEOUT(reports.hasEnded(), 60000);
        std::lock_guard lock(reports.mutex);
        QCOMPARE(reports.errors.size(), size_t(1));
        QCOMPARE(reports.errors.front().code, speechRecognitionCancelledCode);
        for (const SpeechRecognitionResult& result : reports.results)
            QVERIFY(!result.isFinal);
    }

    void destroyingTheRecogniserEndsItsTasks()
    {
        const std::vector<qint16> recording = readRecording();
        Reports reports;
        // Declared outside the block so the request and the task outlive the recogniser.
        std::shared_ptr<SpeechRecognitionRequest> request;
        std::unique_ptr<SpeechRecognitionTask> task;
        {
            PocketsphinxRecogniser recogniser;
            request = recogniser.createRequest();
            task = recogniser.recognitionTask(request, reports.handler());
            appendInBuffers(*request, recording, recording.size());
            // Neither ended nor cancelled: the recogniser's end must not wait for audio that never comes.
        }
        // No polling here: the recogniser's destructor must have ended the task before it
        // returned.
        QVERIFY(reports.hasEnded());
        std::lock_guard lock(reports.mutex);
        QCOMPARE(reports.errors.size(), size_t(1));
        QCOMPARE(reports.errors.front().code, speechRecognitionCancelledCode);
    }

    void aRequestServesOneTask()
    {
        PocketsphinxRecogniser recogniser;
        Reports first;
        Reports second;
        const auto request = recogniser.createRequest();
        const auto task = recogniser.recognitionTask(request, first.handler());
        QVERIFY(task);
        // A second task on a request already in use is refused with a null task.
        QVERIFY(!recogniser.recognitionTask(request, second.handler()));
        task->cancel();
    }

    void missingModel_data()
    {
        QTest::addColumn<QString>("modelDirectory");
        QTest::addColumn<bool>("installed");
        QTest::newRow("Debian's model") << PocketsphinxRecogniser::standardModelDirectory() << true;
        QTest::newRow("no such folder") << QStringLiteral("/nonexistent/pocketsphinx/model") << false;
        // The folder exists but holds no model, so it must count as not installed, just like a
        // missing folder.
        QTest::newRow("a folder without a model") << QStringLiteral("/usr/share") << false;
    }

    void missingModel()
    {
        QFETCH(QString, modelDirectory);
        QFETCH(bool, installed);

        PocketsphinxRecogniser recogniser(modelDirectory);
        QCOMPARE(recogniser.isAvailable(), installed);
        std::optional<bool> authorised;
        // The answer may come later, so the test polls for it; the lambda writes to a local by
        // reference, so it has to arrive before this function returns.
        recogniser.requestAuthorization([&](bool answer) { authorised = answer; });
        QTRY_VERIFY(authorised.has_value());
        QCOMPARE(*authorised, installed);
    }

    void recogniserForLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("exists");
        QTest::newRow("en-US") << "en-US" << true;
        QTest::newRow("en-GB") << "en-GB" << false;
        QTest::newRow("fr-FR") << "fr-FR" << false;
        QTest::newRow("empty") << "" << false;
    }

    void recogniserForLocale()
    {
        QFETCH(QString, locale);
        QFETCH(bool, exists);
        // Only en-US yields a recogniser; other English variants, other languages and an empty
        // locale give none.
        QCOMPARE(bool(createSpeechRecogniser(locale)), exists);
    }
};

QTEST_GUILESS_MAIN(TestSpeechRecogniser)
#include "tst_speechrecogniser.moc"

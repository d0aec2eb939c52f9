/*
 * Tests DictationService through fakes that record what the service does to them (inputs created
 * and alive, capturing, the installed tap, requests, result handlers, cancellations) and carry the
 * answers it will get (availability, authorisation, microphone access, a start failure). Each test
 * gets fresh fakes and a new service over them from init, drives it with startListening,
 * stopListening and requestAuthorization, and plays the audio tap and the recogniser's callbacks
 * from other threads. Checks then read the transcript, listening flag, error and meter, and the
 * fakes' records. The level formula is also tested on its own through dictationLevel.
 */
#include "control/dictationservice.h"
#include "control/fakedictation.h"

#include <QSignalSpy>
#include <QTest>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One tap's worth of frames by default, all equal, so the buffer's rms is just the sample's size
// against full scale.
std::vector<qint16> constantBuffer(qint16 sample, size_t frames = AudioInput::tapFrameCount)
{
    return std::vector<qint16>(frames, sample);
}

// A result handler's call as the recogniser makes it: on a thread of its own.
void callOnOtherThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

// A null text means the callback carries no result, so it can bring an error alone; an empty but
// non-null text is a real, empty result.
std::optional<SpeechRecognitionResult> resultOf(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    return SpeechRecognitionResult{text, false};
}

// Code 0 stands for no error; the message is built so the rows' expected errors can spell it out,
// as in "Recognition failed (2)".
std::optional<SpeechRecognitionError> errorOf(int code)
{
    if (code == 0)
        return std::nullopt;
    return SpeechRecognitionError{code, QStringLiteral("Recognition failed (%1)").arg(code)};
}

// Keeps null and empty apart: a null row value means absent, while "" is an empty text the service
// must hold.
std::optional<QString> optionalText(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// The meter at rest; after a stop or a refused start the service must show exactly this.
const QList<float> silentLevels(DictationService::levelCount, 0.0f);

} // namespace

// Needed so a sample buffer can be a QTest data column.
Q_DECLARE_METATYPE(std::vector<qint16>)

class TestDictationService : public QObject
{
    Q_OBJECT

private:
    FakeCapture m_capture;
    FakeRecognition m_recognition;
    std::unique_ptr<DictationService> m_service;

    // The tap exists only while a run is listening. The thread is joined, so the tap has returned
    // before feed does, but any level it hands to the main thread still needs the event loop,
    // hence QTRY in the callers.
    void feed(const std::vector<qint16>& samples)
    {
        QVERIFY(m_capture.tap);
        callOnOtherThread([&] { m_capture.tap(AudioSamples(samples)); });
    }

    // Task n is the n-th recognition the service started, counted across runs; at() fails the test
    // if that run never started.
    void deliver(size_t task, const QString& text, int errorCode)
    {
        callOnOtherThread([&] { m_recognition.handlers.at(task)(resultOf(text), errorOf(errorCode)); });
    }

private Q_SLOTS:
    // The fakes are reset first because the new service is built over them.
    void init()
    {
        m_capture = FakeCapture();
        m_recognition = FakeRecognition();
        m_service = std::make_unique<DictationService>(std::make_unique<FakeRecogniser>(m_recognition),
                                                       std::make_unique<FakeMicrophone>(m_capture));
    }
    void cleanup() { m_service.reset(); }

    void level_data();
    void level();
    void levelsMoveThroughTheMeter();
    void staleLevelsAreDropped_data();
    void staleLevelsAreDropped();
    void startWhileListeningChangesNothing();
    void refusedStart_data();
    void refusedStart();
    void stopEndsTheRunAndKeepsTheText();
    void stopWhenIdle();
    void recognitionCallbacks_data();
    void recognitionCallbacks();
    void lateCallbacks_data();
    void lateCallbacks();
    void authorization_data();
    void authorization();
    void callbacksAfterTheServiceIsGone();
};

void TestDictationService::level_data()
{
    // The expected levels fit (dB + 50) / 50 held within 0..1: rms 0.1 is -20 dB and gives 0.6,
    // rms 0.0562 is -25 dB and gives 0.5, and rms 0.00316 is -50 dB and gives 0.
    QTest::addColumn<std::vector<qint16>>("samples");
    QTest::addColumn<float>("expected");

    // Alternating signs average to zero, so these rows only match the constant ones if the level
    // comes from squared samples.
    auto alternating = [](qint16 amplitude) {
        std::vector<qint16> samples(AudioInput::tapFrameCount);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = i % 2 ? amplitude : qint16(-amplitude);
        return samples;
    };
    std::vector<qint16> oneClick = constantBuffer(0);
    oneClick[500] = 32767;   // rms 1/32: -30.1 dB

    QTest::newRow("silence") << constantBuffer(0) << 0.0f;
    QTest::newRow("full scale") << constantBuffer(-32768) << 1.0f;
    QTest::newRow("full scale, both signs") << alternating(32767) << 1.0f;
    QTest::newRow("rms 0.1") << constantBuffer(3277) << 0.6f;
    QTest::newRow("rms 0.1, both signs") << alternating(3277) << 0.6f;
    QTest::newRow("rms 0.0562") << constantBuffer(1843) << 0.5f;
    QTest::newRow("rms 0.01") << constantBuffer(328) << 0.2f;
    QTest::newRow("rms 0.00316") << constantBuffer(103) << 0.0f;
    QTest::newRow("rms 0.001") << constantBuffer(33) << 0.0f;
    // At -30.1 dB the mapping gives (50 - 30.1) / 50 = 0.398.
    QTest::newRow("one click") << oneClick << 0.398f;
    // One frame at rms 0.1 gives the same 0.6 as a full buffer: the level depends on rms, not on
    // length.
    QTest::newRow("a single sample") << constantBuffer(3277, 1) << 0.6f;
}

void TestDictationService::level()
{
    QFETCH(std::vector<qint16>, samples);
    QFETCH(float, expected);

    const float level = dictationLevel(AudioSamples(samples));
    QVERIFY2(std::abs(level - expected) < 1e-3f, qPrintable(QString::number(level)));
    QVERIFY(level >= 0.0f && level <= 1.0f);
}

void TestDictationService::levelsMoveThroughTheMeter()
{
    // The meter is a window of levelCount values, the newest last; each non-empty buffer shifts
    // one in.
    m_service->startListening();
    QSignalSpy levelsChanged(m_service.get(), &DictationService::audioLevelsChanged);

    feed(constantBuffer(1843));   // level 0.5
    QTRY_COMPARE(levelsChanged.count(), 1);
    const QList<float> oneLevel = m_service->audioLevels();
    QCOMPARE(oneLevel.size(), DictationService::levelCount);
    // Slots no level has reached yet stay silent.
    QCOMPARE(oneLevel.mid(0, 6), silentLevels.mid(0, 6));
    QVERIFY(std::abs(oneLevel.last() - 0.5f) < 1e-3f);

    feed({});   // an empty buffer reaches the recogniser but gives no level
    feed(constantBuffer(328));   // level 0.2
    QTRY_COMPARE(levelsChanged.count(), 2);
    const QList<float> twoLevels = m_service->audioLevels();
    QCOMPARE(twoLevels.size(), DictationService::levelCount);
    QCOMPARE(twoLevels.mid(0, 5), silentLevels.mid(0, 5));
    // The first level moved one place toward the front when the second came.
    QCOMPARE(twoLevels.at(5), oneLevel.last());
    QVERIFY(std::abs(twoLevels.at(6) - 0.2f) < 1e-3f);

    // Both full buffers reached the request; the empty one added nothing.
    QCOMPARE(m_recognition.requests.at(0)->samplesAppended, size_t(2 * AudioInput::tapFrameCount));
}

void TestDictationService::staleLevelsAreDropped_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("after the stop") << false;
    QTest::newRow("in the next run") << true;
}

void TestDictationService::staleLevelsAreDropped()
{
    QFETCH(bool, restart);

    m_service->startListening();
    feed(constantBuffer(3277));   // posted to the main thread, not yet delivered
    // The level is still queued when the run stops, so it belongs to a run that is over and must
    // not reach the meter, even once a new run has started.
    m_service->stopListening();
    if (restart)
        m_service->startListening();
    QCoreApplication::processEvents();

    QCOMPARE(m_service->audioLevels(), silentLevels);
    QCOMPARE(m_service->isListening(), restart);
}

void TestDictationService::startWhileListeningChangesNothing()
{
    m_service->startListening();
    deliver(0, QStringLiteral("go forward"), 0);
    QTRY_COMPARE(m_service->transcript(), QStringLiteral("go forward"));

    QSignalSpy transcriptChanged(m_service.get(), &DictationService::transcriptChanged);
    QSignalSpy listeningChanged(m_service.get(), &DictationService::isListeningChanged);
    QSignalSpy errorChanged(m_service.get(), &DictationService::errorChanged);
    QSignalSpy levelsChanged(m_service.get(), &DictationService::audioLevelsChanged);
    // A second start must leave everything as it was: no new input, request or handler, and no
    // signal at all.
    m_service->startListening();

    QCOMPARE(m_capture.inputsCreated, 1);
    QCOMPARE(m_recognition.requests.size(), size_t(1));
    QCOMPARE(m_recognition.handlers.size(), size_t(1));
    QCOMPARE(m_service->transcript(), QStringLiteral("go forward"));
    QVERIFY(m_service->isListening());
    QCOMPARE(transcriptChanged.count() + listeningChanged.count() + errorChanged.count() + levelsChanged.count(), 0);
}

void TestDictationService::refusedStart_data()
{
    QTest::addColumn<bool>("hasRecogniser");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("startFailure");
    QTest::addColumn<QString>("expectedError");
    QTest::addColumn<QString>("expectedTranscript");

    // With no recogniser the service is built new at the next test, so it has no earlier text; a
    // failed audio start leaves the transcript empty, while a refused recogniser keeps the earlier
    // words.
    QTest::newRow("no recogniser") << false << true << QString() << "Speech recognition unavailable"
                                   << "earlier words";
    QTest::newRow("recogniser unavailable") << true << false << QString() << "Speech recognition unavailable"
                                            << "earlier words";
    QTest::newRow("audio fails to start") << true << true << "The audio input could not be opened"
                                          << "Failed to start audio: The audio input could not be opened" << "";
}

void TestDictationService::refusedStart()
{
    QFETCH(bool, hasRecogniser);
    QFETCH(bool, available);
    QFETCH(QString, startFailure);
    QFETCH(QString, expectedError);
    QFETCH(QString, expectedTranscript);

    if (!hasRecogniser)
        m_service = std::make_unique<DictationService>(nullptr, std::make_unique<FakeMicrophone>(m_capture));
    else {
        // An earlier run leaves its text behind.
        m_service->startListening();
        deliver(0, QStringLiteral("earlier words"), 0);
        QTRY_COMPARE(m_service->transcript(), QStringLiteral("earlier words"));
        m_service->stopListening();
    }
    m_recognition.available = available;
    m_capture.startFailure = optionalText(startFailure);
    // Counted here so the check below proves the refused start began no recognition.
    const size_t tasksBefore = m_recognition.handlers.size();

    m_service->startListening();
    // Lets anything the failed start queued arrive before the checks.
    QCoreApplication::processEvents();

    QCOMPARE(m_service->error(), std::optional<QString>(expectedError));
    QCOMPARE(m_service->transcript(), hasRecogniser ? expectedTranscript : QString());
    QVERIFY(!m_service->isListening());
    QCOMPARE(m_service->audioLevels(), silentLevels);
    QCOMPARE(m_recognition.handlers.size(), tasksBefore);   // no recognition started
    QCOMPARE(m_capture.inputsAlive, 0);                      // no audio input kept
    QVERIFY(!m_capture.capturing);
}

void TestDictationService::stopEndsTheRunAndKeepsTheText()
{
    m_service->startListening();
    QVERIFY(m_service->isListening());
    QVERIFY(m_capture.capturing);
    deliver(0, QStringLiteral("go forward ten"), 0);
    feed(constantBuffer(3277));
    QTRY_VERIFY(m_service->audioLevels() != silentLevels);

    m_service->stopListening();

    QVERIFY(!m_service->isListening());
    QVERIFY(!m_capture.capturing);
    QVERIFY(!m_capture.tap);
    QCOMPARE(m_capture.inputsAlive, 0);
    QVERIFY(m_recognition.requests.at(0)->ended);
    QVERIFY(m_recognition.cancelled.at(0));
    QCOMPARE(m_service->audioLevels(), silentLevels);
    QCOMPARE(m_service->transcript(), QStringLiteral("go forward ten"));
    QCOMPARE(m_service->error(), std::nullopt);
}

void TestDictationService::stopWhenIdle()
{
    m_recognition.available = false;
    m_service->startListening();   // leaves an error behind
    QSignalSpy errorChanged(m_service.get(), &DictationService::errorChanged);

    // Stopping twice while idle must not clear or resend the error a refused start left.
    m_service->stopListening();
    m_service->stopListening();

    QVERIFY(!m_service->isListening());
    QCOMPARE(m_service->audioLevels(), silentLevels);
    QCOMPARE(m_service->error(), std::optional<QString>(QStringLiteral("Speech recognition unavailable")));
    QCOMPARE(errorChanged.count(), 0);
    // Unavailable recognition is refused before any audio input is made.
    QCOMPARE(m_capture.inputsCreated, 0);
}

void TestDictationService::recognitionCallbacks_data()
{
    QTest::addColumn<QStringList>("results");   // one callback each
    QTest::addColumn<QString>("lastResult");    // sent together with the error; null: none
    QTest::addColumn<int>("errorCode");         // 0: no error
    QTest::addColumn<QString>("expectedTranscript");
    QTest::addColumn<bool>("expectedListening");
    QTest::addColumn<QString>("expectedError");   // null: absent

    QTest::newRow("partial results replace the text")
        << QStringList{"go", "go forward", "go forward ten meters"} << QString() << 0 << "go forward ten meters"
        << true << QString();
    QTest::newRow("a result may shrink the text") << QStringList{"go forward can we", "go forward"} << QString() << 0
                                                  << "go forward" << true << QString();
    QTest::newRow("an error stops and shows") << QStringList{"go"} << QString() << 2 << "go" << false
                                              << "Recognition failed (2)";
    QTest::newRow("the cancellation error stops silently")
        << QStringList{"go"} << QString() << speechRecognitionCancelledCode << "go" << false << QString();
    QTest::newRow("result and error in one callback") << QStringList{"go"} << "go forward" << 3 << "go forward"
                                                      << false << "Recognition failed (3)";
    QTest::newRow("empty result clears the text") << QStringList{"go", ""} << QString() << 0 << "" << true
                                                  << QString();
}

void TestDictationService::recognitionCallbacks()
{
    QFETCH(QStringList, results);
    QFETCH(QString, lastResult);
    QFETCH(int, errorCode);
    QFETCH(QString, expectedTranscript);
    QFETCH(bool, expectedListening);
    QFETCH(QString, expectedError);

    m_service->startListening();
    for (const QString& result : results)
        deliver(0, result, 0);
    // The last callback may carry a result and an error together; a row with neither sends none.
    if (errorCode != 0 || !lastResult.isNull())
        deliver(0, lastResult, errorCode);
    QCoreApplication::processEvents();

    QCOMPARE(m_service->transcript(), expectedTranscript);
    QCOMPARE(m_service->isListening(), expectedListening);
    QCOMPARE(m_service->error(), optionalText(expectedError));
    QCOMPARE(m_capture.capturing, expectedListening);
    // Any error, the cancellation code included, ends the run and cancels its task; without one
    // the run keeps going.
    QCOMPARE(m_recognition.cancelled.at(0), !expectedListening);
}

void TestDictationService::lateCallbacks_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("expectedTranscript");

    // A restarted run starts from an empty transcript, and whatever the earlier task still sends,
    // text or error, leaves it so.
    QTest::newRow("earlier run's result") << true << "stale words" << 0 << "";
    QTest::newRow("earlier run's error") << true << QString() << 2 << "";
    QTest::newRow("earlier run's cancellation") << true << QString() << speechRecognitionCancelledCode << "";
    QTest::newRow("earlier run's final result with its cancellation")
        << true << "stale words" << speechRecognitionCancelledCode << "";
    // Without a restart the stopped run's last result still updates the transcript, even with its
    // cancellation.
    QTest::newRow("latest run's result after its stop") << false << "go forward ten meters" << 0
                                                         << "go forward ten meters";
    QTest::newRow("latest run's result with its cancellation after its stop")
        << false << "go forward ten meters" << speechRecognitionCancelledCode << "go forward ten meters";
}

void TestDictationService::lateCallbacks()
{
    QFETCH(bool, restart);
    QFETCH(QString, result);
    QFETCH(int, errorCode);
    QFETCH(QString, expectedTranscript);

    m_service->startListening();
    deliver(0, QStringLiteral("go"), 0);
    QTRY_COMPARE(m_service->transcript(), QStringLiteral("go"));
    m_service->stopListening();
    if (restart)
        m_service->startListening();

    // Task 0's handler is still called after its stop, as a recogniser may do.
    deliver(0, result, errorCode);
    QCoreApplication::processEvents();

    QCOMPARE(m_service->transcript(), expectedTranscript);
    QCOMPARE(m_service->isListening(), restart);
    // Even error code 2 from a finished run leaves no error behind.
    QCOMPARE(m_service->error(), std::nullopt);
    if (restart) {
        // The new run goes on as if nothing had come.
        QVERIFY(m_capture.capturing);
        // Task 1 is the restarted run's recognition.
        QVERIFY(!m_recognition.cancelled.at(1));
        deliver(1, QStringLiteral("fresh words"), 0);
        QTRY_COMPARE(m_service->transcript(), QStringLiteral("fresh words"));
    }
}

void TestDictationService::authorization_data()
{
    QTest::addColumn<bool>("speechAuthorised");
    QTest::addColumn<bool>("microphoneGranted");
    QTest::addColumn<bool>("expectedGranted");
    QTest::addColumn<QString>("expectedError");

    // Granting both does not clear the error an earlier refused start left.
    QTest::newRow("both granted keeps the earlier error")
        << true << true << true << "Speech recognition unavailable";
    QTest::newRow("speech refused") << false << true << false << "Speech recognition not authorized";
    QTest::newRow("speech refused, microphone never asked")
        << false << false << false << "Speech recognition not authorized";
    QTest::newRow("microphone refused") << true << false << false << "Microphone access not authorized";
}

void TestDictationService::authorization()
{
    QFETCH(bool, speechAuthorised);
    QFETCH(bool, microphoneGranted);
    QFETCH(bool, expectedGranted);
    QFETCH(QString, expectedError);

    m_recognition.available = false;
    // Leaves "Speech recognition unavailable" as the earlier error.
    m_service->startListening();   // an earlier failure
    m_recognition.available = true;
    m_recognition.authorised = speechAuthorised;
    m_capture.accessGranted = microphoneGranted;

    QList<bool> answers;
    m_service->requestAuthorization([&](bool granted) {
        QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        answers.append(granted);
    });
    QVERIFY(answers.isEmpty());   // never within the call, though both fakes answer at once

    QTRY_COMPARE(answers, QList<bool>{expectedGranted});
    // Gives a second answer the chance to arrive, so the size check shows there is exactly one.
    QCoreApplication::processEvents();
    QCOMPARE(answers.size(), 1);
    QCOMPARE(m_service->error(), std::optional<QString>(expectedError));
    // The microphone is asked only once speech recognition is authorised.
    QCOMPARE(m_capture.accessRequests, speechAuthorised ? 1 : 0);
}

void TestDictationService::callbacksAfterTheServiceIsGone()
{
    bool answered = false;
    m_service->requestAuthorization([&](bool) { answered = true; });
    m_service->startListening();
    // Copied so the tap can still be called after the service that installed it is gone.
    const AudioInput::Tap tap = m_capture.tap;
    m_service.reset();
    QCOMPARE(m_capture.inputsAlive, 0);
    QVERIFY(m_recognition.cancelled.at(0));

    // The tap still feeds its request; the level and the result find no service and do nothing.
    const std::vector<qint16> samples = constantBuffer(3277);
    callOnOtherThread([&] { tap(AudioSamples(samples)); });
    deliver(0, QStringLiteral("go forward"), 2);
    QCoreApplication::processEvents();

    // The authorisation answer was queued before the service went, and must not reach the
    // callback.
    QVERIFY(!answered);
    // Only the samples from the call after the reset, since none were fed before it.
    QCOMPARE(m_recognition.requests.at(0)->samplesAppended, samples.size());
}

QTEST_GUILESS_MAIN(TestDictationService)
#include "tst_dictationservice.moc"

#include "sessions/transcriptreader.h"

#include <QFile>
#include <QTest>

namespace {

QString assistant(const QString& usage, const QString& stopReason = QStringLiteral("tool_use"))
{
    return QStringLiteral(R"({"type":"assistant","message":{"stop_reason":"%1"%2}})")
        .arg(stopReason, usage.isNull() ? QString() : QStringLiteral(R"(,"usage":)") + usage);
}

QString usage(qint64 input, qint64 creation = 0, qint64 read = 0)
{
    return QStringLiteral(R"({"input_tokens":%1,"cache_creation_input_tokens":%2,"cache_read_input_tokens":%3,"output_tokens":999999})")
        .arg(input)
        .arg(creation)
        .arg(read);
}

QString fixture(const char* name)
{
    QFile file(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestTranscriptReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contextPercent_data();
    void contextPercent();
    void isIdle_data();
    void isIdle();
};

void TestTranscriptReader::contextPercent_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<qint64>("window");
    QTest::addColumn<qint64>("expected");   // -1 for no figure

    const qint64 standard = TranscriptReader::kDefaultContextWindow;
    QTest::newRow("zero") << assistant(usage(0)) << standard << qint64(100);
    QTest::newRow("no counts") << assistant("{}") << standard << qint64(100);
    QTest::newRow("1999") << assistant(usage(1000, 999)) << standard << qint64(100);
    QTest::newRow("2000") << assistant(usage(1000, 500, 500)) << standard << qint64(99);
    QTest::newRow("100000") << assistant(usage(100000)) << standard << qint64(50);
    QTest::newRow("one below the window") << assistant(usage(199999)) << standard << qint64(1);
    QTest::newRow("the window") << assistant(usage(200000)) << standard << qint64(0);
    QTest::newRow("beyond the window") << assistant(usage(150000, 100000, 100000)) << standard << qint64(0);
    QTest::newRow("counts of the wrong kind count 0")
        << assistant(R"({"input_tokens":"5000","cache_read_input_tokens":2.5,"cache_creation_input_tokens":-9})")
        << standard << qint64(100);
    QTest::newRow("a million-token window") << assistant(usage(1200, 800, 30000)) << qint64(1000000) << qint64(97);
    QTest::newRow("same usage against the default") << assistant(usage(1200, 800, 30000)) << standard << qint64(84);
    QTest::newRow("newest assistant without usage does not hide an older one")
        << assistant(usage(100000)) + "\n" + assistant(QString()) + "\n{\"type\":\"user\"}\n" << standard << qint64(50);
    QTest::newRow("newest with usage wins")
        << assistant(usage(100000)) + "\n" + assistant(usage(20000)) << standard << qint64(90);
    QTest::newRow("cut first line ignored") << "input_tokens\":5}}}\n" + assistant(usage(2000)) << standard << qint64(99);
    QTest::newRow("no assistant record") << QStringLiteral("{\"type\":\"user\"}\n") << standard << qint64(-1);
    QTest::newRow("message not an object")
        << QStringLiteral(R"({"type":"assistant","message":"x","usage":{}})") << standard << qint64(-1);
    QTest::newRow("real transcript") << fixture("transcript-edit.jsonl") << standard << qint64(84);
}

void TestTranscriptReader::contextPercent()
{
    QFETCH(QString, tail);
    QFETCH(qint64, window);
    QFETCH(qint64, expected);
    QCOMPARE(TranscriptReader::contextPercentRemaining(tail, window).value_or(-1), expected);
}

void TestTranscriptReader::isIdle_data()
{
    QTest::addColumn<QString>("tail");
    QTest::addColumn<bool>("idle");

    const QString endTurn = assistant(QString(), "end_turn");
    const QString toolResult = QStringLiteral(R"({"type":"user","message":{"content":[{"type":"tool_result"}]}})");
    QTest::newRow("turn ended") << endTurn << true;
    QTest::newRow("turn ended, then progress") << endTurn + "\n{\"type\":\"progress\"}\n\n" << true;
    QTest::newRow("turn ended, then bookkeeping")
        << endTurn + "\n{\"type\":\"system\"}\n{\"type\":\"last-prompt\"}\n{\"type\":\"api-request-route\"}\n"
                     "{\"type\":\"cost-state\"}\n{\"no\":\"type\"}\nnot json\n"
        << true;
    QTest::newRow("result") << toolResult + "\n{\"type\":\"result\"}" << true;
    QTest::newRow("tool result last") << endTurn + "\n" + toolResult + "\n{\"type\":\"attachment\"}" << false;
    QTest::newRow("other stop reason") << assistant(QString(), "tool_use") << false;
    QTest::newRow("assistant without message") << QStringLiteral(R"({"type":"assistant","stop_reason":"end_turn"})")
                                               << false;
    QTest::newRow("only bookkeeping") << QStringLiteral("{\"type\":\"system\"}\n{\"type\":\"progress\"}") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("real edit transcript") << fixture("transcript-edit.jsonl") << true;
    QTest::newRow("real deny transcript") << fixture("transcript-deny.jsonl") << true;
}

void TestTranscriptReader::isIdle()
{
    QFETCH(QString, tail);
    QFETCH(bool, idle);
    QCOMPARE(TranscriptReader::isIdle(tail), idle);
}

QTEST_GUILESS_MAIN(TestTranscriptReader)
#include "tst_transcriptreader.moc"

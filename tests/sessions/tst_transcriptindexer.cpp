#include "sessions/transcriptindexer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An entry in one comparable line: every field, "~" for an absent one.
QString describe(const std::optional<TranscriptEntry>& entry)
{
    if (!entry)
        return QStringLiteral("none");
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QStringLiteral("~")); };
    return QStringList{entry->sessionID, entry->projectDir, entry->projectName, text(entry->gitBranch), entry->prompts,
                       entry->toolHistory, text(entry->summary), text(entry->startedAt), text(entry->endedAt)}
        .join(QLatin1Char('|'));
}

QByteArray user(const QByteArray& content, const QByteArray& extra = {})
{
    return R"({"type":"user")" + extra + R"(,"message":{"content":)" + content + "}}\n";
}

} // namespace

class TestTranscriptIndexer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesTranscripts_data();
    void parsesTranscripts();
    void parsesRealTranscripts();

private:
    QTemporaryDir m_dir;
};

void TestTranscriptIndexer::parsesTranscripts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");

    const QByteArray assistantTools =
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read"},{"type":"text","text":"x"},{"type":"tool_use","name":"Bash"},{"type":"tool_use","id":"no name"}]}})" "\n";
    const QString sixHundred = QString(600, QLatin1Char('a'));

    QTest::newRow("metadata from any record, first cwd and branch, first and last time")
        << QByteArray(R"({"type":"system","cwd":"/w/app","gitBranch":"dev","timestamp":"t1"})" "\n"
                      R"({"cwd":"/other","gitBranch":"main","timestamp":"t2"})" "\n")
               + user(R"("  fix it  ")", R"(,"timestamp":5)") + assistantTools + user(R"("second")")
        << "s|/w/app|app|dev|fix it\nsecond|Read Bash|fix it|t1|t2";
    QTest::newRow("no cwd: the folder-derived path")
        << user(R"("go")") << "s|/home/me/my/app|app|~|go||go|~|~";
    QTest::newRow("assistant only") << assistantTools << "none";
    QTest::newRow("prompts empty once tags are stripped")
        << user(R"("<system-reminder>r</system-reminder>  ")") + user(R"("<command-name>/clear</command-name>")")
        << "none";
    QTest::newRow("text block after a tool result")
        << user(R"([{"type":"tool_result","content":"ok"},{"type":"text","text":""},{"type":"text","text":"later"}])")
        << "s|/home/me/my/app|app|~|later||later|~|~";
    QTest::newRow("first text block holds only a tag")
        << user(R"([{"type":"text","text":"<system-reminder>r</system-reminder>"},{"type":"text","text":"real"}])")
        << "none";
    QTest::newRow("600 characters stored as 500")
        << user("\"" + sixHundred.toUtf8() + "\"") << "s|/home/me/my/app|app|~|" + QString(500, QLatin1Char('a')) + "||"
                                                          + QString(500, QLatin1Char('a')) + "|~|~";
    QTest::newRow("bad lines skipped")
        << QByteArray("not json\n[1]\n\n{\"type\":5,\"timestamp\":\"t\"}\n") + user(R"("ok")")
        << "s|/home/me/my/app|app|~|ok||ok|t|t";
    QTest::newRow("invalid UTF-8 anywhere") << user(R"("ok")") + "{\"x\":\"\xc3\"}\n" << "none";
    QTest::newRow("empty file") << QByteArray() << "none";
}

void TestTranscriptIndexer::parsesTranscripts()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    const QString path = m_dir.filePath(QStringLiteral("s.jsonl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(file), file.size());
    out.close();
    const auto entry = TranscriptIndexer::parseTranscript(path, "s", "/home/me/my/app");
    QCOMPARE(describe(entry), expected);
    if (entry)
        QCOMPARE(entry->transcriptPath, path);
}

void TestTranscriptIndexer::parsesRealTranscripts()
{
    const QString path = QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl");
    QCOMPARE(describe(TranscriptIndexer::parseTranscript(path, "166d4894", "/home/dev/projects/hello")),
             QStringLiteral("166d4894|/home/dev/projects/hello|hello|master|Create hello.py that prints a greeting — and "
                            "run it|Write Bash|Create hello.py that prints a greeting — and run it|"
                            "2026-12-14T17:19:44.229Z|2026-12-14T17:19:49.154Z"));
    QCOMPARE(describe(TranscriptIndexer::parseTranscript(m_dir.filePath("missing.jsonl"), "m", "/m")),
             QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(TestTranscriptIndexer)
#include "tst_transcriptindexer.moc"

#include "sessions/transcriptfollower.h"

#include "core/debuglog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

QByteArray userLine(const QString& uuid, const QString& text)
{
    const QJsonObject record{{"type", "user"}, {"uuid", uuid}, {"timestamp", "2026-03-01T10:00:00.000Z"},
                             {"message", QJsonObject{{"role", "user"}, {"content", text}}}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

// An assistant record of a text block and a tool call.
QByteArray assistantLine(const QString& uuid, const QString& text)
{
    const QJsonArray content{QJsonObject{{"type", "text"}, {"text", text}},
                             QJsonObject{{"type", "tool_use"}, {"name", "Bash"},
                                         {"input", QJsonObject{{"command", "make " + uuid}}}}};
    const QJsonObject record{{"type", "assistant"}, {"uuid", uuid},
                             {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}};
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray turns(int from, int count)
{
    QByteArray lines;
    for (int i = from; i < from + count; ++i)
        lines += userLine(QStringLiteral("u%1").arg(i), QStringLiteral("prompt %1").arg(i))
            + assistantLine(QStringLiteral("a%1").arg(i), QStringLiteral("reply %1").arg(i));
    return lines;
}

// One change to the transcript file, then a read.
struct Step {
    enum Kind { append, rewrite, replace, remove };
    Kind kind;
    QByteArray bytes;
};

// The texts of the prompts and replies, in order.
QStringList texts(const QList<TranscriptMessage>& messages)
{
    QStringList list;
    for (const TranscriptMessage& message : messages) {
        if (message.role != TranscriptMessage::Role::toolUse)
            list.append(message.text);
    }
    return list;
}

QStringList ids(const QList<TranscriptMessage>& messages)
{
    QStringList list;
    for (const TranscriptMessage& message : messages)
        list.append(message.id);
    return list;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

// The follower against the whole-file loader: after every change the agent (or anyone) makes to a
// transcript, a read gives what a load of the whole file gives, while reading the file again from its
// start only when it shrank or was replaced.
class TestTranscriptFollower : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsLikeTheLoader_data();
    void readsLikeTheLoader();
    void lineBeingWrittenIsTakenWhole();
    void lineCutInsideACharacter();
    void invalidLineUntilTheFileIsReplaced();
    void longLineIsSkippedOnce();
    void cancelledReadGoesOnFromWhereItStopped();

private:
    QTemporaryDir m_data;
};

void TestTranscriptFollower::initTestCase()
{
    QVERIFY(m_data.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
}

void TestTranscriptFollower::readsLikeTheLoader_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("limit");
    // How many reads start from the file's beginning, the first read included.
    QTest::addColumn<int>("restarts");

    const QByteArray head = turns(0, 3);
    QTest::newRow("appended turns") << QList<Step>{{Step::append, head}, {Step::append, turns(3, 2)},
                                                   {Step::append, {}}, {Step::append, turns(5, 1)}}
                                    << 50 << 1;
    QTest::newRow("window of the last messages while it grows")
        << QList<Step>{{Step::append, turns(0, 20)}, {Step::append, turns(20, 7)}, {Step::append, turns(27, 40)}}
        << 50 << 1;
    QTest::newRow("no limit") << QList<Step>{{Step::append, turns(0, 4)}, {Step::append, turns(4, 1)}} << 0 << 1;
    QTest::newRow("truncated") << QList<Step>{{Step::append, head}, {Step::rewrite, turns(0, 1)}, {Step::append, turns(7, 1)}}
                               << 50 << 2;
    QTest::newRow("emptied") << QList<Step>{{Step::append, head}, {Step::rewrite, {}}} << 50 << 2;
    QTest::newRow("replaced by a longer file")
        << QList<Step>{{Step::append, head}, {Step::replace, turns(10, 5)}, {Step::append, turns(15, 1)}} << 50 << 2;
    QTest::newRow("rewritten in place with other bytes")
        << QList<Step>{{Step::append, head}, {Step::rewrite, turns(10, 4)}} << 50 << 2;
    QTest::newRow("removed, then written again")
        << QList<Step>{{Step::append, head}, {Step::remove, {}}, {Step::append, turns(3, 1)}} << 50 << 3;
    QTest::newRow("last line without a line feed")
        << QList<Step>{{Step::append, head.chopped(1)}, {Step::append, "\n"}, {Step::append, turns(3, 1)}} << 50 << 1;
    QTest::newRow("lines parted by carriage returns and blank lines")
        << QList<Step>{{Step::append, userLine("u0", "one").chopped(1) + "\r\n\r\n" + userLine("u1", "two")},
                       {Step::append, "   \n" + turns(2, 1)}}
        << 50 << 1;
}

void TestTranscriptFollower::readsLikeTheLoader()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, limit);
    QFETCH(int, restarts);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    TranscriptFollower follower(limit);
    for (const Step& step : steps) {
        if (step.kind == Step::remove) {
            QVERIFY(QFile::remove(path));
        } else if (step.kind == Step::replace) {
            const QString other = dir.filePath(QStringLiteral("other.jsonl"));
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(step.bytes);
            file.close();
            QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        } else {
            QFile file(path);
            QVERIFY(file.open(step.kind == Step::append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(step.bytes);
        }
        const QList<TranscriptMessage> expected = TranscriptMessage::load(path, limit);
        const QList<TranscriptMessage> read = follower.read(path);
        QCOMPARE(ids(read), ids(expected));
        QCOMPARE(read, expected);
    }
    QCOMPARE(follower.restarts(), restarts);
}

void TestTranscriptFollower::lineBeingWrittenIsTakenWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(turns(0, 2));
    file.flush();
    TranscriptFollower follower(50);
    QCOMPARE(follower.read(path).size(), 6);
    const qint64 offset = follower.offset();

    // The agent has written half of its next record: nothing of it shows, and it is read again next time.
    const QByteArray next = userLine(QStringLiteral("u9"), QStringLiteral("half and half"));
    file.write(next.left(next.size() / 2));
    file.flush();
    QCOMPARE(follower.read(path).size(), 6);
    QCOMPARE(follower.offset(), offset);

    file.write(next.mid(next.size() / 2));
    file.flush();
    const QList<TranscriptMessage> read = follower.read(path);
    QCOMPARE(read.size(), 7);
    QCOMPARE(read.last().text, QStringLiteral("half and half"));
    QCOMPARE(follower.offset(), offset + next.size());
    QCOMPARE(follower.restarts(), 1);
}

void TestTranscriptFollower::lineCutInsideACharacter()
{
    // A read that catches a record cut inside a character keeps what it showed: the loader reads such a
    // file as no messages at all, which would empty the page for one refresh.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(turns(0, 1));
    const QByteArray next = userLine(QStringLiteral("u9"), QStringLiteral("naïve café"));
    const qsizetype cut = next.indexOf("\xc3\xaf") + 1;
    file.write(next.left(cut));
    file.flush();
    TranscriptFollower follower(50);
    QVERIFY(TranscriptMessage::load(path, 50).isEmpty());
    QCOMPARE(follower.read(path).size(), 3);

    file.write(next.mid(cut));
    file.flush();
    QCOMPARE(follower.read(path), TranscriptMessage::load(path, 50));
    QCOMPARE(follower.read(path).last().text, QStringLiteral("naïve café"));
}

void TestTranscriptFollower::invalidLineUntilTheFileIsReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(turns(0, 1) + "{\"type\":\"user\",\"bad\":\"\xff\"}\n");
    file.flush();
    TranscriptFollower follower(50);
    QVERIFY(follower.read(path).isEmpty());
    file.write(turns(1, 1));
    file.flush();
    QVERIFY(follower.read(path).isEmpty());
    QVERIFY(TranscriptMessage::load(path, 50).isEmpty());

    QVERIFY(file.resize(0));
    file.seek(0);
    file.write(turns(2, 1));
    file.flush();
    QCOMPARE(follower.read(path), TranscriptMessage::load(path, 50));
    QCOMPARE(follower.read(path).size(), 3);
}

// A line longer than the limit is skipped without being held, and said once in the debug log; the records
// around it read as ever. One the file ends inside of is passed for good as far as it goes, never read
// again from its start, until its line feed comes.
void TestTranscriptFollower::longLineIsSkippedOnce()
{
    QTemporaryDir dir;
    const auto skippedLines = [] {
        QFile log(debugLogPath());
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("TranscriptLineReader: skipped a line")) : 0;
    };
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray longPrompt = userLine(QStringLiteral("long"), QString(3000, u'x'));
    file.write(turns(0, 1) + longPrompt + turns(1, 1));
    file.flush();
    TranscriptFollower follower(50, 1024);
    QCOMPARE(texts(follower.read(path)), (QStringList{"prompt 0", "reply 0", "prompt 1", "reply 1"}));
    QCOMPARE(follower.offset(), file.size());
    QCOMPARE(skippedLines(), 1);

    // The agent writes a long line: what is there of it is passed, and no more is read of it than was added.
    file.write(QByteArray(2000, 'y'));
    file.flush();
    QCOMPARE(follower.read(path).size(), 6);
    QCOMPARE(follower.offset(), file.size());
    file.write(QByteArray(2000, 'y'));
    file.flush();
    QCOMPARE(follower.read(path).size(), 6);
    QCOMPARE(follower.offset(), file.size());
    QCOMPARE(skippedLines(), 2);

    file.write(QByteArray("y\n") + turns(2, 1));
    file.flush();
    QCOMPARE(texts(follower.read(path)).mid(4), (QStringList{"prompt 2", "reply 2"}));
    QCOMPARE(follower.offset(), file.size());
    QCOMPARE(follower.restarts(), 1);
    QCOMPARE(skippedLines(), 2);
}

// A read cancelled from another thread ends inside the file; the next read goes on from there.
void TestTranscriptFollower::cancelledReadGoesOnFromWhereItStopped()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(turns(0, 1));
    file.close();
    // 4 TiB without a line feed after the first turn, costing no disk: hours of reading without the cancel.
    const qint64 size = Q_INT64_C(4) << 40;
    QVERIFY(QFile::resize(path, size));

    TranscriptFollower follower(50);
    std::atomic_bool cancel = false;
    QList<TranscriptMessage> read;
    std::thread reader([&] { read = follower.read(path, &cancel); });
    QTest::qWait(100);
    cancel = true;
    reader.join();
    QVERIFY(read.isEmpty());
    QVERIFY2(follower.offset() < size, qPrintable(QString::number(follower.offset())));

    // A turn after the long line, then a read that goes on from where the cancelled one stopped.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 end = follower.offset() + 1000;
    QVERIFY(file.resize(end));
    QVERIFY(file.seek(end));
    file.write("\n" + turns(1, 1));
    file.close();
    QCOMPARE(texts(follower.read(path)), (QStringList{"prompt 0", "reply 0", "prompt 1", "reply 1"}));
    QCOMPARE(follower.restarts(), 1);
}

QTEST_GUILESS_MAIN(TestTranscriptFollower)
#include "tst_transcriptfollower.moc"

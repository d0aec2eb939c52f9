/*
 * Tests the debug log's trimming, its timestamp and its appends, with XDG_DATA_HOME set to a
 * temporary folder so debugLogPath resolves inside it. trimDebugLog keeps at most 5000
 * newline-split pieces, and only of a regular, UTF-8 file within debugLogSizeLimit. appendDebugLog
 * trims only on its first call in a process, so firstCallOfTheRunTrims must run before any other
 * append. A final slot has hook threads and the main thread write at the same time and checks that
 * no lines interleave.
 */
#include "core/debuglog.h"
#include "fiforescue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

#include <sys/stat.h>

namespace {

QByteArray numberedLines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    return text;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestAppendDebugLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstCallOfTheRunTrims();
    void trim_data();
    void trim();
    void trimReadsOnlyARegularLogWithinItsLimit();
    void stamp();
    void linesNeverInterleave();

private:
    QTemporaryDir m_home;
};

void TestAppendDebugLog::initTestCase()
{
    // Set before any call of debugLogPath so the path lands in the temporary home; the Tov folder
    // is created here so the first append has a place to write.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral("Tov"))));
}

// Runs first: the trim happens once per process.
void TestAppendDebugLog::firstCallOfTheRunTrims()
{
    const QString path = debugLogPath();
    QCOMPARE(path, m_home.filePath(QStringLiteral("Tov/debug.log")));
    writeAll(path, numberedLines(6000));

    appendDebugLog(QStringLiteral("first"));
    QList<QByteArray> lines = readAll(path).split('\n');
    // Splitting leaves one empty piece after the final line break; taking it off leaves only real
    // lines.
    QCOMPARE(lines.takeLast(), QByteArray());   // the file ends with a line break
    QCOMPARE(lines.size(), 5000);
    QCOMPARE(lines.first(), QByteArray("line 1002"));
    QCOMPARE(lines.at(4998), QByteArray("line 6000"));
    QVERIFY(QRegularExpression(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] first$)"))
                .match(QString::fromUtf8(lines.last()))
                .hasMatch());
    // The trimmed file, written anew, is its owner's alone like the log it replaces.
    QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());

    // Later calls of the same run leave a long file alone.
    writeAll(path, numberedLines(6000));
    appendDebugLog(QStringLiteral("second"));
    // No trim on this later call: 6000 lines plus the new one give 6001 line breaks.
    QCOMPARE(readAll(path).count('\n'), 6001);
}

void TestAppendDebugLog::trim_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("trimmed");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("5000 pieces stay") << numberedLines(4999) << false << numberedLines(4999);
    QTest::newRow("5001 pieces lose one") << numberedLines(5000) << true << numberedLines(5000).mid(7);
    // An unterminated last line still counts as a piece: 5000 lines plus "tail" make 5001 pieces,
    // so one line goes.
    QTest::newRow("no final line break") << numberedLines(5000) + "tail" << true
                                         << numberedLines(5000).mid(7) + "tail";
    const QByteArray notUtf8 = numberedLines(6000) + "\xff\xfe\n";
    // Over the piece limit, yet left alone and reported as not trimmed, because the bytes are not
    // valid UTF-8.
    QTest::newRow("not UTF-8 stays") << notUtf8 << false << notUtf8;
}

void TestAppendDebugLog::trim()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, trimmed);
    QFETCH(QByteArray, result);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.log"));
    writeAll(path, content);
    QCOMPARE(trimDebugLog(path), trimmed);
    QCOMPARE(readAll(path), result);
    // A missing file is not trimmed and reports false.
    QVERIFY(!trimDebugLog(dir.filePath(QStringLiteral("missing.log"))));
}

// The trim never waits on a named pipe, and never reads more than the log holds.
void TestAppendDebugLog::trimReadsOnlyARegularLogWithinItsLimit()
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.log"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const FifoRescue rescue(pipe);
    QVERIFY(!trimDebugLog(pipe));
    // wasNeeded staying false shows that the trim returned without blocking on the pipe.
    QVERIFY(!rescue.wasNeeded());

    const QString large = dir.filePath(QStringLiteral("large.log"));
    QByteArray lines;
    // Adds 1001-byte lines until the file passes debugLogSizeLimit, so it is over the limit by
    // less than one line; the trim must refuse it and leave every byte.
    while (lines.size() <= debugLogSizeLimit)
        lines += QByteArray(1000, 'x') + '\n';
    writeAll(large, lines);
    QVERIFY(!trimDebugLog(large));
    QCOMPARE(readAll(large), lines);
}

void TestAppendDebugLog::stamp()
{
    const QDateTime time = QDateTime(QDate(2024, 5, 1), QTime(14, 0, 5), Qt::OffsetFromUTC, 2 * 3600);
    // 14:00:05 at +02:00 is 12:00:05 UTC, and the stamp is always written in UTC.
    QCOMPARE(appendDebugLogStamp(time), QStringLiteral("2024-05-01 12:00:05 +0000"));
}

// The hook server's threads write through debugLog while the main thread writes through appendDebugLog.
void TestAppendDebugLog::linesNeverInterleave()
{
    const QString path = debugLogPath();
    writeAll(path, {});
    const QString payload(2000, QLatin1Char('x'));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &payload] {
            for (int i = 0; i < 200; ++i)
                debugLog(QStringLiteral("hook %1 ").arg(t) + payload);
        });
    }
    for (int i = 0; i < 200; ++i)
        appendDebugLog(QStringLiteral("app ") + payload);
    for (std::thread& writer : writers)
        writer.join();

    const QList<QByteArray> lines = readAll(path).split('\n');
    // 4 threads of 200 lines plus 200 from the main thread make 1000 lines; the trailing line
    // break adds one empty piece, giving 1001.
    QCOMPARE(lines.size(), 1001);
    // Each line must carry one prefix followed by exactly 2000 x's, so any write that interleaves
    // with another line fails the match.
    const QRegularExpression whole(QStringLiteral(R"(^\[[^\]]+\] (hook \d |app )x{2000}$)"));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(whole.match(QString::fromUtf8(lines.at(i))).hasMatch(), qPrintable(QString::number(i)));
}

QTEST_MAIN(TestAppendDebugLog)
#include "tst_appenddebuglog.moc"

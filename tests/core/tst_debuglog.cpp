#include "core/debuglog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

const QRegularExpression stampedLine(QStringLiteral(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] (.*)$)"));

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // The first call fixes the log's place for the whole process, so this one runs first.
    void firstCallCreatesPrivateFolderAndOneLine();
    void lineForm_data();
    void lineForm();
    void appendsAfterLastByte();
    void concurrentWritersKeepWholeLines();
    void unwritableLogReturnsNormally();

private:
    QTemporaryDir m_home;
};

void TestDebugLog::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath("data")));
    // A zone far from UTC, with a part-hour offset, shows any stamp written in local time.
    qputenv("TZ", "Pacific/Chatham");
}

void TestDebugLog::firstCallCreatesPrivateFolderAndOneLine()
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    debugLog(QStringLiteral("HTTPHookServer: stopped"));
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    QCOMPARE(debugLogPath(), m_home.filePath("data/Tov/debug.log"));
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(m_home.filePath("data/Tov")).constData(), &folder), 0);
    QCOMPARE(folder.st_mode & 0777, mode_t(0700));

    const QByteArray content = readAll(debugLogPath());
    QVERIFY2(content.endsWith("] HTTPHookServer: stopped\n"), content.constData());
    QCOMPARE(content.count('\n'), 1);
    const auto match = stampedLine.match(QString::fromUtf8(content.chopped(1)));
    QVERIFY(match.hasMatch());
    QDateTime stamp = QDateTime::fromString(match.captured(0).mid(1, 19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    stamp.setTimeZone(QTimeZone::utc());
    QVERIFY2(before <= stamp && stamp <= after, content.constData());
}

void TestDebugLog::lineForm_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");

    const QDateTime instant(QDate(2026, 3, 1), QTime(9, 5, 7, 890), QTimeZone::utc());
    QTest::newRow("UTC, fraction dropped") << instant << "HTTPHookServer: stopped"
                                           << QByteArray("[2026-03-01T09:05:07Z] HTTPHookServer: stopped\n");
    QTest::newRow("local time") << instant.toLocalTime() << "HTTPHookServer: stopped"
                                << QByteArray("[2026-03-01T09:05:07Z] HTTPHookServer: stopped\n");
    QTest::newRow("other day in the given zone")
        << QDateTime(QDate(2027, 1, 1), QTime(5, 44, 59), QTimeZone(5 * 3600 + 45 * 60)) << "x"
        << QByteArray("[2026-12-31T23:59:59Z] x\n");
    QTest::newRow("empty message") << instant << "" << QByteArray("[2026-03-01T09:05:07Z] \n");
    QTest::newRow("line feeds kept") << instant << "a\nb\n" << QByteArray("[2026-03-01T09:05:07Z] a\nb\n\n");
    QTest::newRow("UTF-8") << instant << "Grüße ✓" << QByteArray("[2026-03-01T09:05:07Z] Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\n");
}

void TestDebugLog::lineForm()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    QCOMPARE(debugLogLine(message, time), line);
}

void TestDebugLog::appendsAfterLastByte()
{
    QFile file(debugLogPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("written by someone else, no line feed");
    file.close();

    debugLog(QStringLiteral("SessionStore: opened"));

    const QByteArray content = readAll(debugLogPath());
    QVERIFY2(content.startsWith("written by someone else, no line feed["), content.constData());
    QVERIFY2(content.endsWith("] SessionStore: opened\n"), content.constData());
    QCOMPARE(content.count('\n'), 1);
}

void TestDebugLog::concurrentWritersKeepWholeLines()
{
    QFile::remove(debugLogPath());
    constexpr int threads = 8;
    constexpr int linesPerThread = 250;
    QList<QThread*> writers;
    for (int t = 0; t < threads; ++t) {
        writers.append(QThread::create([t] {
            for (int i = 0; i < linesPerThread; ++i)
                debugLog(QStringLiteral("writer %1 line %2 ").arg(t).arg(i) + QString(64, QLatin1Char('x')));
        }));
        writers.last()->start();
    }
    for (QThread* writer : writers) {
        QVERIFY(writer->wait(60000));
        delete writer;
    }

    QSet<QString> messages;
    const QList<QByteArray> lines = readAll(debugLogPath()).split('\n');
    QCOMPARE(lines.last(), QByteArray()); // ends with a line feed
    for (const QByteArray& line : lines.first(lines.size() - 1)) {
        const auto match = stampedLine.match(QString::fromUtf8(line));
        QVERIFY2(match.hasMatch(), line.constData());
        messages.insert(match.captured(1));
    }
    QCOMPARE(lines.size() - 1, threads * linesPerThread);
    QCOMPARE(messages.size(), threads * linesPerThread);
}

void TestDebugLog::unwritableLogReturnsNormally()
{
    // A folder where the file should be: no process, root included, can write the log.
    QFile::remove(debugLogPath());
    QVERIFY(QDir().mkdir(debugLogPath()));

    debugLog(QStringLiteral("lost"));

    QVERIFY(QFileInfo(debugLogPath()).isDir());
    QVERIFY(debugLogMutex().tryLock());
    debugLogMutex().unlock();
    QVERIFY(QDir().rmdir(debugLogPath()));
    debugLog(QStringLiteral("back"));
    QVERIFY(readAll(debugLogPath()).endsWith("] back\n"));
}

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"

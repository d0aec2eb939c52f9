#include "core/debuglog.h"
#include "core/usernotices.h"
#include "fiforescue.h"
#include "sessions/unusablefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <sys/stat.h>
#include <unistd.h>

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
    void unusableLogIsSetAside_data();
    void unusableLogIsSetAside();
    void messageLimit_data();
    void messageLimit();
    void loggedValue_data();
    void loggedValue();
    void rollsOverPastTheSizeLimit();
    void logIsItsOwnersAlone();
    void logGoneFromItsPathIsOpenedAgain();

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

// What stands at the log's path and cannot be Tov's log (a folder, a named pipe, a symbolic link to a device
// or to another file, a file far larger than Tov lets its log grow) is neither waited for nor read nor
// written through: it is moved aside as it is, the user is told, and the lines go to a new log.
void TestDebugLog::unusableLogIsSetAside_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a folder") << "folder" << "a folder, not a regular file";
    QTest::newRow("a named pipe") << "pipe" << "a named pipe, not a regular file";
    QTest::newRow("a link to /dev/zero") << "zero" << "a symbolic link, not a regular file";
    QTest::newRow("a link to another file") << "link to a file" << "a symbolic link, not a regular file";
    QTest::newRow("a hard link to another file") << "hard link to a file" << "a hard link, one of 2 names of a file";
    QTest::newRow("another user's file") << "another user's" << "another user's file";
    QTest::newRow("far larger than the log grows") << "holes" << "larger than 8 MiB";
}

void TestDebugLog::unusableLogIsSetAside()
{
    QFETCH(QString, found);
    QFETCH(QString, problem);
    const QString path = debugLogPath();
    QFile::remove(path);
    const QByteArray encoded = QFile::encodeName(path);
    // Another file of the user's, which a link at the log's path names: it never grows.
    const QString other = m_home.filePath(QStringLiteral("notes.txt"));
    QFile::remove(other);
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("the user's own notes\n") > 0);
        QVERIFY(file.setPermissions(QFile::Permissions(0x6644)));
    }
    const QString otherBefore = unusable::shapeOf(other);
    if (found == QLatin1String("link to a file")) {
        QVERIFY(QFile::link(other, path));
    } else if (found == QLatin1String("hard link to a file")) {
        QCOMPARE(::link(QFile::encodeName(other).constData(), encoded.constData()), 0);
    } else if (found == QLatin1String("another user's")) {
        QVERIFY(QFile::copy(other, path));
        if (::chown(encoded.constData(), 65534, 65534) != 0)
            QSKIP("giving a file to another user takes root");
    } else {
        QVERIFY(unusable::make(path, found, debugLogSizeLimit * 2 + 1, "[a line]"));
    }
    const QString before = unusable::shapeOf(path);
    const QStringList noticesBefore = UserNotices::shared().all();
    const QString folder = QFileInfo(path).path();
    const QStringList keptBefore = QDir(folder).entryList({QStringLiteral("debug.log.unusable-*")}, QDir::AllEntries | QDir::System);

    {
        const auto rescue = found == QLatin1String("pipe") ? std::make_unique<FifoRescue>(path) : nullptr;
        debugLog(QStringLiteral("after"));
        QVERIFY(!rescue || !rescue->wasNeeded());
    }
    QVERIFY(debugLogMutex().tryLock());
    debugLogMutex().unlock();

    QStringList kept = QDir(folder).entryList({QStringLiteral("debug.log.unusable-*")}, QDir::AllEntries | QDir::System);
    for (const QString& earlier : keptBefore)
        kept.removeOne(earlier);
    QCOMPARE(kept.size(), 1);
    const QString keptAs = folder + u'/' + kept.first();
    QCOMPARE(unusable::shapeOf(keptAs), before);
    const QByteArray log = readAll(path);
    QVERIFY(log.contains("] Debug log: could not use " + encoded + " (" + problem.toUtf8() + "): kept it as "
                         + QFile::encodeName(keptAs)));
    QVERIFY(log.endsWith("] after\n"));
    // The other file, its text and its mode, stays as it was.
    QCOMPARE(unusable::shapeOf(other), otherBefore);
    struct stat otherNow {};
    QCOMPARE(::stat(QFile::encodeName(other).constData(), &otherNow), 0);
    QCOMPARE(otherNow.st_mode & 0777, mode_t(0644));
    const QStringList told = UserNotices::shared().all().mid(noticesBefore.size());
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(problem) && told.first().contains(keptAs), qPrintable(told.first()));
    UserNotices::shared().dismiss(told.first());
    QVERIFY(QFileInfo(keptAs).isDir() ? QDir(keptAs).removeRecursively() : QFile::remove(keptAs));
}

void TestDebugLog::messageLimit_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");

    const qsizetype limit = debugLogMessageLimit;
    const QString full(limit, QLatin1Char('m'));
    QTest::newRow("at the limit") << full << full;
    QTest::newRow("one past") << full + QLatin1Char('x') << full + QStringLiteral(" … (1 more characters)");
    // A character outside the Basic Multilingual Plane is two UTF-16 units: never cut in halves.
    const QString beforeEmoji(limit - 1, QLatin1Char('m'));
    QTest::newRow("limit inside a surrogate pair") << beforeEmoji + QStringLiteral("😀") + QLatin1Char('x')
                                                   << beforeEmoji + QStringLiteral(" … (3 more characters)");
    // A 60 MiB value of a rejected request costs a line of a few KiB.
    QTest::newRow("huge") << QString(60 * 1024 * 1024, QLatin1Char('v'))
                          << QString(limit, QLatin1Char('v')) + QStringLiteral(" … (62910464 more characters)");
}

void TestDebugLog::messageLimit()
{
    QFETCH(QString, message);
    QFETCH(QString, written);
    const QDateTime instant(QDate(2026, 3, 1), QTime(9, 5, 7), QTimeZone::utc());
    QCOMPARE(debugLogLine(message, instant), "[2026-03-01T09:05:07Z] " + written.toUtf8() + '\n');
}

void TestDebugLog::loggedValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");

    const QString full(debugLogValueLimit, QLatin1Char('v'));
    QTest::newRow("at the limit") << full << full;
    QTest::newRow("one past") << full + QLatin1Char('x') << full + QStringLiteral("…");
    QTest::newRow("combining mark at the cut")
        << QString(debugLogValueLimit - 1, QLatin1Char('v')) + QStringLiteral("é") + QStringLiteral("tail")
        << QString(debugLogValueLimit - 1, QLatin1Char('v')) + QStringLiteral("…");
}

void TestDebugLog::loggedValue()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(::loggedValue(value), shown);
}

// The log is cut while Tov runs, not only at its next start: a line that would take the file past the
// limit first moves it to debug.log.1, replacing the older one there.
void TestDebugLog::rollsOverPastTheSizeLimit()
{
    const QString older = olderDebugLogPath();
    QCOMPARE(older, debugLogPath() + QStringLiteral(".1"));
    QFile::remove(older);
    const qsizetype lineSize = debugLogLine(QStringLiteral("at the limit"), QDateTime::currentDateTimeUtc()).size();
    QFile file(debugLogPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(debugLogSizeLimit - lineSize - 1, 'o') + '\n') == debugLogSizeLimit - lineSize);
    file.close();

    debugLog(QStringLiteral("at the limit"));
    QCOMPARE(QFileInfo(debugLogPath()).size(), debugLogSizeLimit);
    QVERIFY(!QFileInfo::exists(older));

    debugLog(QStringLiteral("one past"));
    QCOMPARE(QFileInfo(older).size(), debugLogSizeLimit);
    QVERIFY(readAll(older).endsWith("] at the limit\n"));
    const QByteArray current = readAll(debugLogPath());
    QCOMPARE(current.count('\n'), 1);
    QVERIFY(current.endsWith("] one past\n"));

    // Rolling over again replaces the older file: two files at most.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QVERIFY(file.write(QByteArray(debugLogSizeLimit, 'n')) == debugLogSizeLimit);
    file.close();
    debugLog(QStringLiteral("third"));
    QVERIFY(readAll(older).startsWith("[") && readAll(older).contains("] one past\n"));
    QVERIFY(readAll(debugLogPath()).endsWith("] third\n"));
    QCOMPARE(QDir(QFileInfo(older).path()).entryList({QStringLiteral("debug.log*")}).size(), 2);
}

// The log records what the user types into sessions: no other user may read it, also when an earlier
// version left it readable.
void TestDebugLog::logIsItsOwnersAlone()
{
    const auto mode = [](const QString& path) {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    };
    QFile::remove(debugLogPath());
    debugLog(QStringLiteral("new"));
    QCOMPARE(mode(debugLogPath()), 0600);

    QFile::remove(debugLogPath());
    QFile earlier(debugLogPath());
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();
    QVERIFY(earlier.setPermissions(QFile::Permissions(0x6644)));
    QCOMPARE(mode(debugLogPath()), 0644);
    debugLog(QStringLiteral("after"));
    QCOMPARE(mode(debugLogPath()), 0600);
    QVERIFY(readAll(debugLogPath()).endsWith("] after\n"));
}

// The log removed with its folder (a clean-up tool, the user tidying ~/.local/share), or moved away, while
// Tov runs: the next line goes to a new log at its path, in the folder made again, the owner's alone. Only
// Tov's own folder is made again: with the folders above it gone (a test's home, removed), lines wait.
void TestDebugLog::logGoneFromItsPathIsOpenedAgain()
{
    const QString folder = QFileInfo(debugLogPath()).path();
    debugLog(QStringLiteral("before"));
    QVERIFY(QDir(folder).removeRecursively());
    debugLog(QStringLiteral("after the folder went"));
    QCOMPARE(readAll(debugLogPath()).count('\n'), 1);
    QVERIFY(readAll(debugLogPath()).endsWith("] after the folder went\n"));
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, mode_t(0700));

    const QString moved = folder + QStringLiteral("/moved.log");
    QVERIFY(QFile::rename(debugLogPath(), moved));
    debugLog(QStringLiteral("after the log moved"));
    QVERIFY(readAll(debugLogPath()).endsWith("] after the log moved\n"));
    QVERIFY(!readAll(moved).contains("after the log moved"));

    const QString dataHome = QFileInfo(folder).path();
    QVERIFY(QDir(dataHome).removeRecursively());
    debugLog(QStringLiteral("waits"));
    QVERIFY(!QFileInfo::exists(dataHome));
    QVERIFY(QDir().mkpath(folder));
    debugLog(QStringLiteral("written with the one that waited"));
    QVERIFY(readAll(debugLogPath()).contains("] waits\n"));
    QVERIFY(readAll(debugLogPath()).endsWith("] written with the one that waited\n"));
}

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"

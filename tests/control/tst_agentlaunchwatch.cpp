#include "control/agentlaunchwatch.h"
#include "control/terminalbridge.h"
#include "opendescriptors.h"
#include "platform/processchecker.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<int>)

// A launch's shell tells Tov, through a file Tov made, that it started and how its command ended; the
// watch reads what it wrote and nothing else, and once the watch is gone the shell writes nothing more.
class TestAgentLaunchWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void parse_data();
    void parse();
    void shellTellsHowItsCommandEnded_data();
    void shellTellsHowItsCommandEnded();
    void nothingIsWrittenOnceTheWatchIsGone();

private:
    // Runs the command line as a launch's terminal does, watched by `watch`; the process, started. Its
    // output goes to the null device; its input stays open, so that the login shell which takes over once
    // the command ended waits there until the test closes it, as it waits for the user in a window.
    std::unique_ptr<QProcess> runWatched(AgentLaunchWatch& watch, const QString& shell, const QString& commandLine);

    DescriptorBaseline m_descriptors;
    QTemporaryDir m_home;
    QString m_runtime;
};

void TestAgentLaunchWatch::initTestCase()
{
    m_descriptors.take();
    QVERIFY(m_home.isValid());
    // The user's login shells read their profiles from here: none.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    m_runtime = m_home.filePath("runtime");
    QVERIFY(QDir().mkpath(m_runtime));
}

void TestAgentLaunchWatch::cleanupTestCase()
{
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

void TestAgentLaunchWatch::parse_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<std::optional<qint64>>("pid");
    QTest::addColumn<std::optional<int>>("status");

    const std::optional<qint64> none;
    const std::optional<int> running;
    QTest::newRow("nothing yet") << QByteArray() << none << running;
    QTest::newRow("started") << QByteArray("started 4242\n") << std::optional<qint64>(4242) << running;
    QTest::newRow("ended") << QByteArray("started 4242\nended 0\n") << std::optional<qint64>(4242) << std::optional(0);
    QTest::newRow("not found") << QByteArray("started 4242\nended 127\n") << std::optional<qint64>(4242)
                               << std::optional(127);
    QTest::newRow("ended line still being written")
        << QByteArray("started 4242\nended 12") << std::optional<qint64>(4242) << running;
    QTest::newRow("started line still being written") << QByteArray("started 42") << none << running;
    QTest::newRow("no such status") << QByteArray("started 4242\nended 256\n") << none << running;
    QTest::newRow("not a number") << QByteArray("started 42x\n") << none << running;
    QTest::newRow("signed") << QByteArray("started -42\n") << none << running;
    QTest::newRow("no process of its own") << QByteArray("started 1\n") << none << running;
    QTest::newRow("beyond any pid") << QByteArray("started 99999999999\n") << none << running;
    QTest::newRow("ended first") << QByteArray("ended 0\nstarted 4242\n") << none << running;
    QTest::newRow("more than the shell writes") << QByteArray("started 4242\nended 0\nended 1\n") << none << running;
}

void TestAgentLaunchWatch::parse()
{
    QFETCH(QByteArray, written);
    QFETCH(std::optional<qint64>, pid);
    QFETCH(std::optional<int>, status);

    const AgentLaunchWatch::Written parsed = AgentLaunchWatch::parse(written);
    QCOMPARE(parsed.shellPid, pid);
    QCOMPARE(parsed.exitStatus, status);
}

std::unique_ptr<QProcess> TestAgentLaunchWatch::runWatched(AgentLaunchWatch& watch, const QString& shell,
                                                           const QString& commandLine)
{
    const QString statusFile = watch.makeStatusFile(m_runtime);
    struct stat file = {};
    if (statusFile.isEmpty() || ::stat(QFile::encodeName(statusFile).constData(), &file) != 0
        || (file.st_mode & 0777) != 0600)
        return nullptr;
    watch.setProcessChecker(LiveProcessChecker::shared());
    const QStringList command = TerminalBridge::watchedShellCommand(shell, commandLine, statusFile);
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(command.first(), command.mid(1));
    return process->waitForStarted() ? std::move(process) : nullptr;
}

void TestAgentLaunchWatch::shellTellsHowItsCommandEnded_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<int>("status");

    QTest::newRow("claude not found") << "/bin/bash" << "cd '/' && no-such-claude --permission-mode default" << 127;
    QTest::newRow("claude not runnable") << "/bin/bash" << "cd '/' && '{home}/notes'" << 126;
    QTest::newRow("folder gone") << "/bin/bash" << "cd '/no/such/folder' && true" << 1;
    QTest::newRow("claude ended") << "/bin/bash" << "cd '/' && exit 3" << 3;
    QTest::newRow("another shell") << "/bin/sh" << "cd '/tmp' && true" << 0;
    QTest::newRow("quotes in the command line") << "/bin/bash" << R"(cd '/tmp/it'\''s "x" $HOME' || exit 7)" << 7;
}

// The wrapper runs the user's shell on the command line and writes what became of it, whatever the shell;
// then the user's login shell takes the window over under the pid it wrote.
void TestAgentLaunchWatch::shellTellsHowItsCommandEnded()
{
    QFETCH(QString, shell);
    QFETCH(QString, commandLine);
    QFETCH(int, status);

    QFile notes(m_home.filePath("notes"));
    QVERIFY(notes.open(QIODevice::WriteOnly) && notes.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    notes.close();
    commandLine.replace("{home}", m_home.path());
    AgentLaunchWatch watch;
    QCOMPARE(watch.state().stage, AgentLaunchWatch::Stage::opening);
    const std::unique_ptr<QProcess> terminal = runWatched(watch, shell, commandLine);
    QVERIFY(terminal);
    QTRY_COMPARE_WITH_TIMEOUT(watch.state().stage, AgentLaunchWatch::Stage::ended, 30'000);
    const AgentLaunchWatch::State state = watch.state();
    QCOMPARE(state.exitStatus, std::optional(status));
    QVERIFY(state.hearsFromTerminal);

    // The pid written is the one the terminal started, which the login shell runs as once the command
    // ended: Open in Terminal brings that one forward.
    bool broughtForward = false;
    watch.setOpenTerminal([&](std::optional<qint64> pid, std::optional<double> startTime) {
        broughtForward = pid == terminal->processId() && startTime;
    });
    watch.openTerminal();
    QVERIFY(broughtForward);
    QTRY_COMPARE_WITH_TIMEOUT(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(terminal->processId())),
                              QFileInfo(shell).canonicalFilePath(), 30'000);
    terminal->closeWriteChannel();
    QVERIFY(terminal->waitForFinished(30'000));
}

void TestAgentLaunchWatch::nothingIsWrittenOnceTheWatchIsGone()
{
    const QString go = m_home.filePath("go");
    auto watch = std::make_unique<AgentLaunchWatch>();
    const std::unique_ptr<QProcess> terminal = runWatched(
        *watch, "/bin/sh", "while [ ! -e " + TerminalBridge::shellQuote(go) + " ]; do sleep 0.05; done");
    QVERIFY(terminal);
    QTRY_COMPARE_WITH_TIMEOUT(watch->state().stage, AgentLaunchWatch::Stage::running, 30'000);

    watch.reset();
    QVERIFY(QDir(m_runtime).isEmpty());
    QFile(go).open(QIODevice::WriteOnly);
    terminal->closeWriteChannel();
    QVERIFY(terminal->waitForFinished(30'000));
    QVERIFY(QDir(m_runtime).isEmpty());
}

QTEST_GUILESS_MAIN(TestAgentLaunchWatch)
#include "tst_agentlaunchwatch.moc"

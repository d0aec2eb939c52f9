/*
 * Checks ChildProcess::run, which starts a program from a set of options and returns its outcome,
 * status and captured output. A table-driven test walks each way a run can end (exited, crashed,
 * timed out, not started). After each run it compares the descriptor list from openDescriptors and
 * asks waitpid whether any child is left. Two further tests push mebibytes through standard input,
 * output and error at once, and end a long sleep from another thread through a Cancel that stays
 * triggered.
 */
#include "platform/childprocess.h"
#include "opendescriptors.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <thread>

using Outcome = ChildProcess::Outcome;
// Outcome serves as a QTest column and QFETCH type, which needs it registered as a metatype.
Q_DECLARE_METATYPE(ChildProcess::Outcome)

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void largeInputAndOutputTogether();
    void cancelEndsTheRunAtOnce();

private:
    // Holds the not-executable script for the whole test case and serves as the working folder in
    // several rows.
    QTemporaryDir m_dir;
};

void TestChildProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The script is created without execute permission, so running it must end as notStarted
    // instead of starting the shell.
    QFile script(m_dir.filePath(QStringLiteral("not-executable")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    // As Qt's own sockets leave it in Tov: a child must still get SIGPIPE at its default.
    ::signal(SIGPIPE, SIG_IGN);
}

// Each row gives the run's options and the outcome, exit code and both outputs it must produce;
// exitCode carries the signal number for a crash and -1 where there is no status.
void TestChildProcess::outcomes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("keepOutput");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QByteArray>("standardError");

    const QString sh = QStringLiteral("/bin/sh");
    const QString dir = m_dir.path();
    const auto shell = [](const char* script) { return QStringList{QStringLiteral("-c"), QString::fromUtf8(script)}; };
    QTest::newRow("both outputs, status 0")
        << sh << shell("echo out; echo err >&2") << QString() << QByteArray() << true << 10000 << Outcome::exited << 0
        << QByteArray("out\n") << QByteArray("err\n");
    QTest::newRow("status 3") << sh << shell("exit 3") << QString() << QByteArray() << true << 10000 << Outcome::exited
                              << 3 << QByteArray() << QByteArray();
    QTest::newRow("killed by a signal") << sh << shell("kill -SEGV $$") << QString() << QByteArray() << true << 10000
                                        << Outcome::crashed << int(SIGSEGV) << QByteArray() << QByteArray();
    // pwd -P prints the folder the child started in, and cat copies the empty input, so it must
    // see end of input at once rather than wait.
    QTest::newRow("in its folder, standard input empty")
        << sh << shell("pwd -P; cat") << dir << QByteArray() << true << 10000 << Outcome::exited << 0
        << QFile::encodeName(dir) + "\n" << QByteArray();
    QTest::newRow("input, then end of input") << QStringLiteral("/bin/cat") << QStringList() << QString()
                                              << QByteArray("typed\x1b[B") << true << 10000 << Outcome::exited << 0
                                              << QByteArray("typed\x1b[B") << QByteArray();
    // 4 << 20 is 4 MiB of input; head exits after three bytes, so most of the input cannot be
    // delivered, and the run must still end as exited with status 0.
    QTest::newRow("a child that stops reading its input")
        << sh << shell("head -c 3") << QString() << QByteArray(4 << 20, 'x') << true << 10000 << Outcome::exited << 0
        << QByteArray("xxx") << QByteArray();
    // yes writes until head exits and ends by SIGPIPE; the shell reports head's status 0, and the
    // empty standard error expects nothing from yes.
    QTest::newRow("SIGPIPE at its default in the child")
        << sh << shell("yes | head -n 1") << QString() << QByteArray() << true << 10000 << Outcome::exited << 0
        << QByteArray("y\n") << QByteArray();
    // With keepOutput false both outputs come back empty, although the script writes to each.
    QTest::newRow("output dropped") << sh << shell("echo out; echo err >&2") << QString() << QByteArray() << false
                                    << 10000 << Outcome::exited << 0 << QByteArray() << QByteArray();
    QTest::newRow("a bare name is found on PATH") << QStringLiteral("true") << QStringList() << QString() << QByteArray()
                                                  << true << 10000 << Outcome::exited << 0 << QByteArray() << QByteArray();
    // exec makes sleep the child itself, so ending it at the 300 ms limit leaves no process
    // behind; output written before the limit is kept.
    QTest::newRow("past the limit") << sh << shell("echo started; exec sleep 600") << QString() << QByteArray() << true
                                    << 300 << Outcome::timedOut << -1 << QByteArray("started\n") << QByteArray();
    QTest::newRow("program missing") << dir + "/missing" << QStringList() << QString() << QByteArray() << true << 10000
                                     << Outcome::notStarted << -1 << QByteArray() << QByteArray();
    QTest::newRow("program not executable") << dir + "/not-executable" << QStringList() << QString() << QByteArray()
                                            << true << 10000 << Outcome::notStarted << -1 << QByteArray() << QByteArray();
    // Input is given here too, yet nothing runs and no output is captured.
    QTest::newRow("folder gone") << sh << shell("echo ran") << dir + "/gone" << QByteArray("input") << true << 10000
                                 << Outcome::notStarted << -1 << QByteArray() << QByteArray();
    QTest::newRow("folder is a file") << sh << shell("echo ran") << dir + "/not-executable" << QByteArray() << false
                                      << 10000 << Outcome::notStarted << -1 << QByteArray() << QByteArray();
}

// Every way a run can end gives back every descriptor it opened, and reaps its child.
void TestChildProcess::outcomes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, folder);
    QFETCH(QByteArray, input);
    QFETCH(bool, keepOutput);
    QFETCH(int, limitMs);
    QFETCH(Outcome, outcome);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QByteArray, standardError);

    // Taken before the run, so the comparison afterwards shows any descriptor left open.
    const QMap<int, QString> before = openDescriptors();
    ChildProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.workingDirectory = folder;
    options.input = input;
    options.keepOutput = keepOutput;
    options.limit = std::chrono::milliseconds(limitMs);
    const ChildProcess::Result result = ChildProcess::run(options);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.standardOutput, standardOutput);
    QCOMPARE(result.standardError, standardError);
    // Error text is present exactly when the run did not start.
    QCOMPARE(result.error.isEmpty(), outcome != Outcome::notStarted);
    QVERIFY2(openDescriptors() == before, qPrintable(descriptorsAddedSince(before)));
    // No child is left to reap, not even a zombie.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    // waitpid gives -1 with ECHILD only when the process has no children at all; a running child
    // would give 0 and a zombie its pid.
    QCOMPARE(errno, ECHILD);
}

// A child that writes more than a pipe holds before it has read all of its input neither stalls nor loses
// a byte in either direction.
void TestChildProcess::largeInputAndOutputTogether()
{
    // 3 << 20 is 3 MiB; i * 7 cut to a char repeats every 256 bytes and, 7 being odd, takes all
    // 256 values in each stretch, e.g. i = 37 gives 259, stored as 3.
    QByteArray input(3 << 20, '\0');
    for (qsizetype i = 0; i < input.size(); ++i)
        input[i] = char(i * 7);
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    // tee copies its input to both standard output and standard error, so the run must keep
    // draining both while it still writes input.
    options.arguments = QStringList{QStringLiteral("-c"), QStringLiteral("tee /dev/stderr")};
    options.input = input;
    options.limit = std::chrono::seconds(60);
    const ChildProcess::Result result = ChildProcess::run(options);
    QCOMPARE(result.outcome, Outcome::exited);
    QVERIFY(result.standardOutput == input);
    QVERIFY(result.standardError == input);
}

// The canceller triggers after 100 ms, while both the sleep and the limit last 600 s, so only the
// Cancel can end the run soon.
void TestChildProcess::cancelEndsTheRunAtOnce()
{
    const QMap<int, QString> beforeCancel = openDescriptors();
    {
        ChildProcess::Cancel cancel;
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sleep");
        options.arguments = QStringList{QStringLiteral("600")};
        options.limit = std::chrono::seconds(600);
        std::thread canceller([&cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel.trigger();
        });
        const ChildProcess::Result result = ChildProcess::run(options, &cancel);
        // Joined before the Cancel leaves the block, since the thread holds it by reference.
        canceller.join();
        QCOMPARE(result.outcome, Outcome::cancelled);
        // Once triggered it stays so: a later run ends at once too.
        QCOMPARE(ChildProcess::run(options, &cancel).outcome, Outcome::cancelled);
    }
    // Checked after the block ends, so the Cancel, the options and both results are gone first.
    QVERIFY2(openDescriptors() == beforeCancel, qPrintable(descriptorsAddedSince(beforeCancel)));
}

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_childprocess.moc"

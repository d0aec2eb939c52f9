#include "platform/processexitwatch.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ProcessExitWatch::Method)

class TestProcessExitWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toldAsProcessesEnd_data();
    void toldAsProcessesEnd();
};

void TestProcessExitWatch::toldAsProcessesEnd_data()
{
    QTest::addColumn<ProcessExitWatch::Method>("method");
    QTest::newRow("pidfd") << ProcessExitWatch::Method::pidfd;
    QTest::newRow("polling, as without pidfds") << ProcessExitWatch::Method::polling;
}

// Real processes: one killed outright, one that exited and that its parent has not collected (a zombie, as
// an agent killed in a terminal is until its shell collects it), one already gone, one no longer watched.
void TestProcessExitWatch::toldAsProcessesEnd()
{
    QFETCH(ProcessExitWatch::Method, method);
    ProcessExitWatch watch(method);
    QSignalSpy exited(&watch, &ProcessExitWatch::exited);

    QProcess killed;
    QProcess unwatched;
    for (QProcess* process : {&killed, &unwatched}) {
        process->start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        QVERIFY(process->waitForStarted());
        watch.watch(process->processId());
    }
    // Their ids, which QProcess forgets once it has collected them.
    const qint64 killedPid = killed.processId();
    const qint64 unwatchedPid = unwatched.processId();
    watch.unwatch(unwatchedPid);
    QVERIFY(!watch.isWatching(unwatchedPid));
    QVERIFY(watch.isWatching(killedPid));
    QTest::qWait(50);
    QCOMPARE(exited.count(), 0);

    QCOMPARE(::kill(pid_t(unwatchedPid), SIGKILL), 0);
    QCOMPARE(::kill(pid_t(killedPid), SIGKILL), 0);
    QVERIFY(exited.wait(30000));
    QCOMPARE(exited.takeFirst().first().toLongLong(), killedPid);
    QVERIFY(!watch.isWatching(killedPid));

    const pid_t zombie = ::fork();
    if (zombie == 0)
        ::_exit(0);
    QVERIFY(zombie > 0);
    watch.watch(zombie);
    QVERIFY(exited.wait(30000));
    QCOMPARE(exited.takeFirst().first().toLongLong(), qint64(zombie));
    QCOMPARE(::waitpid(zombie, nullptr, 0), zombie);

    // Gone before it was watched: told at once, from the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(killed.state(), QProcess::NotRunning, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(unwatched.state(), QProcess::NotRunning, 30000);
    watch.watch(killedPid);
    QVERIFY(exited.wait(30000));
    QCOMPARE(exited.takeFirst().first().toLongLong(), killedPid);
    QCOMPARE(exited.count(), 0);
}

QTEST_GUILESS_MAIN(TestProcessExitWatch)
#include "tst_processexitwatch.moc"

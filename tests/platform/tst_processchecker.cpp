/*
 * Checks LiveProcessChecker::processStartTime: this process's start time lies within the past day
 * and is the same on every call, a child has its own start time until it is reaped, and ids naming
 * no process give std::nullopt.
 */
#include "platform/processchecker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTest>

class TestProcessChecker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownProcessStartedInThePastAndStaysTheSame();
    void childHasItsOwnStartTimeUntilItExits();
    void idsWithoutAProcess_data();
    void idsWithoutAProcess();
};

void TestProcessChecker::ownProcessStartedInThePastAndStaysTheSame()
{
    const auto& checker = *LiveProcessChecker::shared();
    const auto first = checker.processStartTime(QCoreApplication::applicationPid());
    QVERIFY(first.has_value());
    // Milliseconds since the epoch become seconds, the unit the checker's times are compared in.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QVERIFY(*first <= now);
    // The start must lie within the last 86400 s, one day.
    QVERIFY(*first > now - 86400);
    QCOMPARE(checker.processStartTime(QCoreApplication::applicationPid()), first);
}

void TestProcessChecker::childHasItsOwnStartTimeUntilItExits()
{
    const auto& checker = *LiveProcessChecker::shared();
    const double self = *checker.processStartTime(QCoreApplication::applicationPid());

    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    const auto started = checker.processStartTime(pid);
    QVERIFY(started.has_value());
    // A child cannot have started before its parent.
    QVERIFY(*started >= self);

    child.kill();
    QVERIFY(child.waitForFinished(10000));
    // waitForFinished reaps the child, so its id no longer names a process.
    QCOMPARE(checker.processStartTime(pid), std::nullopt);
}

void TestProcessChecker::idsWithoutAProcess_data()
{
    QTest::addColumn<qint64>("pid");

    QFile pidMax(QStringLiteral("/proc/sys/kernel/pid_max"));
    QVERIFY(pidMax.open(QIODevice::ReadOnly));
    // Ids run from 1 to pid_max - 1, so pid_max itself never names a process.
    QTest::newRow("pid_max") << pidMax.readAll().trimmed().toLongLong();
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-1);
    // 2^32 plus this process's id shares its low 32 bits, so an id cut to 32 bits would find this
    // live process instead of none.
    QTest::newRow("beyond 32 bits, same low bits as this process")
        << (qint64(1) << 32) + QCoreApplication::applicationPid();
}

void TestProcessChecker::idsWithoutAProcess()
{
    QFETCH(qint64, pid);
    QCOMPARE(LiveProcessChecker::shared()->processStartTime(pid), std::nullopt);
}

QTEST_GUILESS_MAIN(TestProcessChecker)
#include "tst_processchecker.moc"

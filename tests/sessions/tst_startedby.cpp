// Which session started another, as the processes prove it: the session whose agent is the nearest of the
// other agent's ancestors, while that ancestor is still the process the session recorded.
#include "sessions/startedby.h"

#include <QHash>
#include <QTest>

using Agents = QList<StartedBy::Agent>;
using StartTimes = QHash<qint64, double>;
// Registering both aliases as metatypes lets QTest columns and QFETCH carry them through QVariant.
Q_DECLARE_METATYPE(Agents)
Q_DECLARE_METATYPE(StartTimes)

class TestStartedBy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startingSession_data();
    void startingSession();
};

void TestStartedBy::startingSession_data()
{
    QTest::addColumn<QList<qint64>>("lineage");   // the agent, then its ancestors
    QTest::addColumn<Agents>("agents");           // the listed sessions' agents
    QTest::addColumn<StartTimes>("running");      // start times of the processes running now
    QTest::addColumn<QString>("expected");        // the session that started it; empty for none

    // Keys are process ids and values their current start times; each agent gives a session name,
    // its agent's pid and the start time recorded for that pid.
    const StartTimes running{{1, 1.0}, {100, 10.0}, {200, 20.0}, {240, 24.0}, {250, 25.0}, {300, 30.0}};
    const Agents outer{{QStringLiteral("outer"), 100, 10.0}};

    // Entry 300 is the agent itself; its parent 100 is outer's pid, and the recorded 10.0 equals
    // the running start time, so outer is found.
    QTest::newRow("run by the agent itself") << QList<qint64>{300, 100, 1} << outer << running << "outer";
    QTest::newRow("through the shell of its Bash tool")
        << QList<qint64>{300, 250, 240, 100, 1} << outer << running << "outer";
    // Both 200 and 100 are named ancestors with matching times; 200 comes earlier in the lineage,
    // so the nearer session, middle, wins.
    QTest::newRow("the nearest of two agents above it")
        << QList<qint64>{300, 250, 200, 100, 1} << (outer + Agents{{QStringLiteral("middle"), 200, 20.0}}) << running
        << "middle";
    // A recorded 10.6 against a running 10.0 differs by 0.6, under one second, so it still counts
    // as the same process; the reuse row below, 7.0 against 10.0, differs by 3 and is refused.
    QTest::newRow("a start time read within a second") << QList<qint64>{300, 100, 1}
                                                        << Agents{{QStringLiteral("outer"), 100, 10.6}} << running << "outer";
    QTest::newRow("no agent above it: started by the user")
        << QList<qint64>{300, 250, 1} << outer << running << "";
    QTest::newRow("an agent below it or beside it is none of its ancestors")
        << QList<qint64>{200, 1} << Agents{{QStringLiteral("below"), 300, 30.0}, {QStringLiteral("beside"), 250, 25.0}}
        << running << "";
    QTest::newRow("its id reused by another process since") << QList<qint64>{300, 100, 1}
                                                             << Agents{{QStringLiteral("outer"), 100, 7.0}} << running << "";
    QTest::newRow("the ancestor is gone") << QList<qint64>{300, 100, 1} << outer << StartTimes{{300, 30.0}} << "";
    // Here 100 is the agent's own pid, not an ancestor's, so outer naming it gives no match.
    QTest::newRow("its own process, which another session names (a clear)")
        << QList<qint64>{100, 1} << outer << running << "";
    // Pid 300 comes back at the third position, so the walk stops there and never reaches 100.
    QTest::newRow("a lineage that comes back to the agent stops there")
        << QList<qint64>{300, 250, 300, 100} << outer << running << "";
    QTest::newRow("its process is gone") << QList<qint64>{} << outer << running << "";
    QTest::newRow("no session lists an agent") << QList<qint64>{300, 100, 1} << Agents{} << running << "";
}

void TestStartedBy::startingSession()
{
    QFETCH(QList<qint64>, lineage);
    QFETCH(Agents, agents);
    QFETCH(StartTimes, running);
    QFETCH(QString, expected);

    QList<qint64> read;
    // The callback logs every pid asked about and returns its start time, or nullopt when the pid
    // is not in running.
    const std::optional<QString> found = StartedBy::startingSession(lineage, agents, [&](qint64 pid) {
        read.append(pid);
        return running.contains(pid) ? std::optional<double>(running.value(pid)) : std::nullopt;
    });
    QCOMPARE(found.value_or(QString()), expected);
    // Only an ancestor that a session names is read, once.
    for (qint64 pid : std::as_const(read)) {
        // Every read pid must appear once and belong to a listed agent, so start times are looked
        // up only for ancestors that some session names.
        QVERIFY(read.count(pid) == 1);
        QVERIFY(std::any_of(agents.cbegin(), agents.cend(), [pid](const StartedBy::Agent& agent) { return agent.pid == pid; }));
    }
}

QTEST_GUILESS_MAIN(TestStartedBy)
#include "tst_startedby.moc"

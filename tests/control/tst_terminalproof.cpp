#include "control/terminalproof.h"
#include "tst_terminalbridge_support.h"

#include <QCoreApplication>
#include <QTest>

using Verdict = TerminalProof::Verdict;
// Registers Verdict so it can serve as a QTest data column in judgesTheAgent_data.
Q_DECLARE_METATYPE(Verdict)

// A pane or window holds an agent when the agent runs below the process its terminal started there, on that
// terminal, in front: real processes on real pseudo-terminals, as /proc tells of them.
class TestTerminalProof : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void readsWhereProcessesStand();
    void judgesTheAgent_data();
    void judgesTheAgent();
    void readsTmuxPanes_data();
    void readsTmuxPanes();
    void readsKittyWindows();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AgentStandIn> m_inFront;     // a program run in a terminal window
    std::unique_ptr<AgentStandIn> m_withJobs;    // a shell on its terminal with a job in the background
    std::unique_ptr<AgentStandIn> m_noTerminal;  // a program another one started with no terminal
    // Pid of the background sleep started by the m_withJobs shell. It stays 0 until initTestCase
    // reads it, and cleanupTestCase kills it only when it is positive.
    qint64 m_backgroundJob = 0;
};

void TestTerminalProof::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_inFront = std::make_unique<AgentStandIn>();
    const QString job = m_dir.filePath("job");
    // "set -m" turns on job control, so the background sleep gets its own process group and is not
    // in front. The shell then execs into the foreground sleep, so m_withJobs->pid() is the
    // process in front.
    m_withJobs = std::make_unique<AgentStandIn>(
        QMap<QString, QString>{}, true,
        QStringList{"/bin/sh", "-c", "set -m; sleep 600 & echo $! > '" + job + "'; exec sleep 600"});
    // The shell writes the file on its own schedule, so the test waits until the file holds a pid
    // before reading it.
    QTRY_VERIFY(!fileContents(job).trimmed().isEmpty());
    m_backgroundJob = fileContents(job).trimmed().toLongLong();
    m_noTerminal = std::make_unique<AgentStandIn>(QMap<QString, QString>{}, false);
}

void TestTerminalProof::cleanupTestCase()
{
    if (m_backgroundJob > 0)
        ::kill(pid_t(m_backgroundJob), SIGKILL);
}

void TestTerminalProof::readsWhereProcessesStand()
{
    const std::optional<ProcessInfo::TerminalPlace> inFront = ProcessInfo::terminalPlace(m_inFront->pid());
    QVERIFY(inFront);
    QCOMPARE(std::optional(inFront->terminal), ProcessInfo::terminalNumber(m_inFront->terminalPath()));
    QVERIFY(inFront->inForeground());
    const std::optional<ProcessInfo::TerminalPlace> job = ProcessInfo::terminalPlace(m_backgroundJob);
    QVERIFY(job);
    // The job shares the terminal of the shell that started it, yet it is not the process in
    // front.
    QCOMPARE(job->terminal, ProcessInfo::terminalPlace(m_withJobs->pid())->terminal);
    QVERIFY(!job->inForeground());
    // A process with no controlling terminal reads as terminal 0, not as no place at all.
    QCOMPARE(ProcessInfo::terminalPlace(m_noTerminal->pid())->terminal, quint64(0));
    QVERIFY(!ProcessInfo::terminalPlace(m_noTerminal->pid())->inForeground());

    // lineage starts at the process itself and walks upward: the job, then the exec'd shell, then
    // this test process.
    QCOMPARE(ProcessInfo::lineage(m_backgroundJob).mid(0, 3),
             (QList<qint64>{m_backgroundJob, m_withJobs->pid(), QCoreApplication::applicationPid()}));
    // A path that is not a terminal device yields no number.
    QCOMPARE(ProcessInfo::terminalNumber(m_dir.path()), std::nullopt);
    QCOMPARE(ProcessInfo::terminalPlace(0), std::nullopt);
}

void TestTerminalProof::judgesTheAgent_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("holder");   // the process the pane or window runs
    QTest::addColumn<QString>("terminal"); // the pane's or window's terminal
    QTest::addColumn<Verdict>("verdict");

    QTest::newRow("the program in front in its window") << "in front" << "in front" << "its own" << Verdict::holds;
    QTest::newRow("below the window's process") << "in front" << "test" << "its own" << Verdict::holds;
    QTest::newRow("a window running something else") << "in front" << "no terminal" << "its own" << Verdict::elsewhere;
    QTest::newRow("below the pane, on another terminal (a kitty started from it)")
        << "in front" << "test" << "another" << Verdict::otherTerminal;
    QTest::newRow("started in the background by another program (claude -p)")
        << "no terminal" << "test" << "its own" << Verdict::noTerminal;
    QTest::newRow("a job behind the shell in front") << "background job" << "with jobs" << "its own"
                                                      << Verdict::notInFront;
    QTest::newRow("kitty names another process in front") << "in front" << "in front, kitty naming another"
                                                           << "its own" << Verdict::notInFront;
}

void TestTerminalProof::judgesTheAgent()
{
    QFETCH(QString, agent);
    QFETCH(QString, holder);
    QFETCH(QString, terminal);
    QFETCH(Verdict, verdict);

    // Maps the row's names to live pids; "background job" picks the job started in initTestCase.
    const qint64 agentPid = agent == "in front" ? m_inFront->pid()
        : agent == "no terminal"                ? m_noTerminal->pid()
                                                : m_backgroundJob;
    const std::optional<TerminalProof::Agent> found = TerminalProof::agent(agentPid);
    QVERIFY(found);
    TerminalProof::Holder held;
    held.pid = holder.startsWith("in front") ? m_inFront->pid()
        : holder == "with jobs"              ? m_withJobs->pid()
        : holder == "no terminal"            ? m_noTerminal->pid()
                                             : QCoreApplication::applicationPid();
    const AgentStandIn& owner = agent == "background job" ? *m_withJobs : *m_inFront;
    // "its own" means the agent's own terminal: the shell's terminal for the job and the in-front
    // program's otherwise. "another" uses m_noTerminal's terminal path instead.
    held.terminal = ProcessInfo::terminalNumber(terminal == "its own" ? owner.terminalPath() : m_noTerminal->terminalPath());
    // A foreground list that names the shell rather than the agent must outweigh the agent's own
    // foreground reading, which gives notInFront.
    if (holder == "in front, kitty naming another")
        held.foreground = QList<qint64>{m_withJobs->pid()};
    QCOMPARE(TerminalProof::verdict(*found, held), verdict);
}

void TestTerminalProof::readsTmuxPanes_data()
{
    QTest::addColumn<QByteArray>("panes");
    QTest::addColumn<QString>("pane");
    QTest::addColumn<qint64>("pid");   // 0: none found
    QTest::addColumn<QString>("mode");

    // Each line reads pane id, pid, tty, mode flag and mode name; the second pane is in copy-mode.
    const QByteArray two = "%0 4242 /dev/null 0 \n%12 5151 /dev/null 1 copy-mode\n";
    QTest::newRow("first") << two << "%0" << qint64(4242) << "";
    QTest::newRow("second, scrolled back") << two << "%12" << qint64(5151) << "copy-mode";
    // A set flag with an empty name reads as "a mode".
    QTest::newRow("in a mode tmux does not name") << QByteArray("%0 4242 /dev/null 1 \n") << "%0" << qint64(4242)
                                                  << "a mode";
    QTest::newRow("not listed") << two << "%1" << qint64(0) << "";
    // "%1" must match a whole id, not the start of "%12".
    QTest::newRow("a prefix of another") << QByteArray("%12 5151 /dev/null 0 \n") << "%1" << qint64(0) << "";
    QTest::newRow("no pid") << QByteArray("%0  /dev/null 0 \n") << "%0" << qint64(0) << "";
    QTest::newRow("no mode flag") << QByteArray("%0 4242 /dev/null\n") << "%0" << qint64(0) << "";
    QTest::newRow("nothing") << QByteArray() << "%0" << qint64(0) << "";
}

void TestTerminalProof::readsTmuxPanes()
{
    QFETCH(QByteArray, panes);
    QFETCH(QString, pane);
    QFETCH(qint64, pid);
    QFETCH(QString, mode);

    const std::optional<TerminalProof::Holder> holder = TerminalProof::tmuxPane(panes, pane);
    // A missing holder compares as pid 0, which matches the rows' 0 for none found.
    QCOMPARE(holder ? holder->pid : 0, pid);
    if (holder) {
        QCOMPARE(holder->terminal, ProcessInfo::terminalNumber("/dev/null"));
        // tmux's listing gives no foreground list, so the holder leaves it unset.
        QCOMPARE(holder->foreground, std::nullopt);
        QCOMPARE(holder->mode, mode);
    }
}

void TestTerminalProof::readsKittyWindows()
{
    // Builds a kitty listing whose window 7 runs the in-front program and names m_withJobs as the
    // process in front.
    const QByteArray listing = m_inFront->kittyWindow("7", m_withJobs->pid());
    const std::optional<TerminalProof::Holder> window = TerminalProof::kittyWindow(QString::fromUtf8(listing), "7");
    QVERIFY(window);
    QCOMPARE(window->pid, m_inFront->pid());
    QCOMPARE(window->terminal, ProcessInfo::terminalNumber(m_inFront->terminalPath()));
    QCOMPARE(window->foreground, std::optional(QList<qint64>{m_withJobs->pid()}));
    QVERIFY(!TerminalProof::kittyWindow(QString::fromUtf8(listing), "8"));
    // Window ids must match exactly, not merely contain "7".
    QVERIFY(!TerminalProof::kittyWindow(QString::fromUtf8(listing), "7 or 8"));
    QVERIFY(!TerminalProof::kittyWindow("not json", "7"));
    // A window whose process has no terminal names none.
    QCOMPARE(TerminalProof::kittyWindow(QString::fromUtf8(m_noTerminal->kittyWindow("3")), "3")->terminal, std::nullopt);
}

QTEST_GUILESS_MAIN(TestTerminalProof)
#include "tst_terminalproof.moc"

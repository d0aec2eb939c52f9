#include "platform/childprocessrunner.h"
#include "control/terminalbridge.h"
#include "tst_terminalbridge_support.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using LaunchMode = TerminalBridge::LaunchMode;
Q_DECLARE_METATYPE(LaunchMode)
Q_DECLARE_METATYPE(AgentPermissionMode)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestAgentLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void commandLine_data();
    void commandLine();
    void preferredTerminal_data();
    void preferredTerminal();
    void launchesInPreferredTerminal_data();
    void launchesInPreferredTerminal();

private:
    QTemporaryDir m_home;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<ChildProcessRunner> m_runner;
    FakeRunningApplications m_applications;
    std::unique_ptr<TerminalBridge> m_bridge;
};

void TestAgentLaunch::initTestCase()
{
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_osascript = std::make_unique<RecordingStandIn>(m_home.path(), QStringLiteral("osascript"));
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, m_applications,
                                                QStringLiteral("/usr/bin/kitty"));
}

void TestAgentLaunch::init()
{
    m_osascript->reset();
    m_applications = {};
    clearDebugLog();
}

void TestAgentLaunch::commandLine_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<LaunchMode>("mode");
    QTest::addColumn<AgentPermissionMode>("permissionMode");
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::addColumn<QString>("command");

    const QString proj = QStringLiteral("/Users/a/proj");
    using P = AgentPermissionMode;
    const std::optional<QString> none;

    QTest::newRow("fresh, asking") << proj << LaunchMode::fresh() << P::askPermissions << none
                                   << "cd '/Users/a/proj' && claude";
    QTest::newRow("continue, plan") << proj << LaunchMode::continueLatest() << P::planMode << none
                                    << "cd '/Users/a/proj' && claude --continue --permission-mode plan";
    QTest::newRow("resume, accept edits") << proj << LaunchMode::resume("abc") << P::autoAcceptEdits << none
                                          << "cd '/Users/a/proj' && claude --resume 'abc' --permission-mode acceptEdits";
    QTest::newRow("fresh, bypass") << proj << LaunchMode::fresh() << P::bypassPermissions << none
                                   << "cd '/Users/a/proj' && claude --dangerously-skip-permissions";
    QTest::newRow("resume, bypass") << proj << LaunchMode::resume("s-1") << P::bypassPermissions << none
                                    << "cd '/Users/a/proj' && claude --resume 's-1' --dangerously-skip-permissions";
    QTest::newRow("single quote in directory") << "/tmp/it's" << LaunchMode::fresh() << P::askPermissions << none
                                               << R"(cd '/tmp/it'\''s' && claude)";
    QTest::newRow("shell syntax in directory stays literal")
        << "/tmp/$(rm -rf ~); `x` \"q\" \\b" << LaunchMode::fresh() << P::askPermissions << none
        << R"(cd '/tmp/$(rm -rf ~); `x` "q" \b' && claude)";
    QTest::newRow("quote in resumed id") << proj << LaunchMode::resume("a'b") << P::askPermissions << none
                                         << R"(cd '/Users/a/proj' && claude --resume 'a'\''b')";
    QTest::newRow("empty prompt adds nothing") << proj << LaunchMode::fresh() << P::askPermissions
                                               << std::optional<QString>("") << "cd '/Users/a/proj' && claude";
    QTest::newRow("prompt comes last") << proj << LaunchMode::continueLatest() << P::planMode
                                       << std::optional<QString>("fix it's bug")
                                       << R"(cd '/Users/a/proj' && claude --continue --permission-mode plan -p 'fix it'\''s bug')";
    QTest::newRow("empty directory") << "" << LaunchMode::fresh() << P::askPermissions << none << "cd '' && claude";
}

void TestAgentLaunch::commandLine()
{
    QFETCH(QString, directory);
    QFETCH(LaunchMode, mode);
    QFETCH(AgentPermissionMode, permissionMode);
    QFETCH(std::optional<QString>, prompt);
    QFETCH(QString, command);

    QCOMPARE(TerminalBridge::launchCommand(directory, mode, AgentLaunchFlags{permissionMode}, prompt), command);
}

void TestAgentLaunch::preferredTerminal_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("terminal");

    QTest::newRow("nothing running") << QStringList{} << "Terminal";
    QTest::newRow("iTerm2 before Ghostty") << QStringList{"Ghostty", "iTerm2"} << "iTerm2";
    QTest::newRow("Ghostty before kitty") << QStringList{"kitty", "Ghostty"} << "Ghostty";
    QTest::newRow("kitty before Warp") << QStringList{"Alacritty", "Warp", "kitty"} << "kitty";
    QTest::newRow("Warp before Alacritty") << QStringList{"Alacritty", "Warp"} << "Warp";
    QTest::newRow("Alacritty") << QStringList{"Finder", "Alacritty"} << "Alacritty";
    QTest::newRow("names compare exactly") << QStringList{"iterm2", "KITTY", "Terminal"} << "Terminal";
}

void TestAgentLaunch::preferredTerminal()
{
    QFETCH(QStringList, running);
    QFETCH(QString, terminal);
    QCOMPARE(TerminalBridge::preferredTerminal(running), terminal);
}

void TestAgentLaunch::launchesInPreferredTerminal_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("log");

    // The directory's double quote and backslash reach the terminal unchanged: escaped once for the
    // script literal, not at all for the shell inside single quotes.
    const QString command = R"(cd '/tmp/a \"b\" \\c' && claude --continue --permission-mode plan)";
    const QString launching = QStringLiteral(R"(TerminalBridge: launching claude in /tmp/a "b" \c via )");

    QTest::newRow("iTerm2")
        << QStringList{"Ghostty", "iTerm2"}
        << "tell application \"iTerm2\"\n"
           "    tell current window\n"
           "        create tab with default profile\n"
           "        tell current session\n"
           "            write text \"" + command + "\"\n"
           "        end tell\n"
           "    end tell\n"
           "end tell"
        << QStringList{launching + "iTerm2"};
    QTest::newRow("Terminal")
        << QStringList{}
        << "tell application \"Terminal\"\n"
           "    do script \"" + command + "\"\n"
           "end tell"
        << QStringList{launching + "Terminal"};
    QTest::newRow("Ghostty cannot take a launch")
        << QStringList{"Ghostty"} << QString()
        << QStringList{launching + "Ghostty",
                       "TerminalBridge: launchClaude not supported for 'Ghostty' — no native scripting API available"};
}

void TestAgentLaunch::launchesInPreferredTerminal()
{
    QFETCH(QStringList, running);
    QFETCH(QString, script);
    QFETCH(QStringList, log);

    qint64 pid = 100;
    for (const QString& name : running)
        m_applications.applications << RunningApplications::Application{"id." + name, name, {pid++}};

    m_bridge->launchClaude(R"(/tmp/a "b" \c)", LaunchMode::continueLatest(), AgentLaunchFlags{AgentPermissionMode::planMode});
    waitUntilIdle(*m_runner);

    const QList<QStringList> expected =
        script.isNull() ? QList<QStringList>{} : QList<QStringList>{{QStringLiteral("-e"), script}};
    QCOMPARE(m_osascript->calls(), expected);
    QCOMPARE(debugLogLines(), log);
}

QTEST_GUILESS_MAIN(TestAgentLaunch)
#include "tst_agentlaunch.moc"

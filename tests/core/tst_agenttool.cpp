/*
 * Checks that agent tool names and permission modes are parsed only from their exact raw texts,
 * and that the lists of all tools and all modes give every case in a fixed order. It also checks
 * that each case's id equals its raw text, and that launch flags default to asking permissions.
 * Data-driven slots feed the two parsers, and a single slot checks order, texts and the default.
 */
#include "core/agenttool.h"

#include <QTest>

class TestAgentTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agentToolFromText_data();
    void agentToolFromText();
    void permissionModeFromText_data();
    void permissionModeFromText();
    void casesInOrderWithTheirTexts();
};

void TestAgentTool::agentToolFromText_data()
{
    QTest::addColumn<QString>("text");
    // The parser returns std::optional, so an int column lets one row hold either a case or -1 for
    // nullopt.
    QTest::addColumn<int>("tool"); // -1: no case

    QTest::newRow("claude-code") << "claude-code" << int(AgentTool::claudeCode);
    QTest::newRow("codex") << "codex" << int(AgentTool::codex);
    QTest::newRow("aider") << "aider" << int(AgentTool::aider);
    QTest::newRow("unknown") << "unknown" << int(AgentTool::unknown);
    // Matching is exact: a change of case, separator, trailing space or the camel-case case name
    // each give nullopt; "Claude-code", for example, compares as -1.
    QTest::newRow("capital letter") << "Claude-code" << -1;
    QTest::newRow("underscore") << "claude_code" << -1;
    QTest::newRow("trailing space") << "claude-code " << -1;
    QTest::newRow("case name") << "claudeCode" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestAgentTool::agentToolFromText()
{
    QFETCH(QString, text);
    QFETCH(int, tool);
    const std::optional<AgentTool> found = ::agentToolFromText(text);
    // nullopt maps to -1, so a failed parse can be compared with the row's expected value.
    QCOMPARE(found ? int(*found) : -1, tool);
}

void TestAgentTool::permissionModeFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode"); // -1: no case

    QTest::newRow("askPermissions") << "askPermissions" << int(AgentPermissionMode::askPermissions);
    QTest::newRow("autoAcceptEdits") << "autoAcceptEdits" << int(AgentPermissionMode::autoAcceptEdits);
    QTest::newRow("planMode") << "planMode" << int(AgentPermissionMode::planMode);
    QTest::newRow("bypassPermissions") << "bypassPermissions" << int(AgentPermissionMode::bypassPermissions);
    QTest::newRow("lower case") << "planmode" << -1;
    // Only the four raw texts above parse; another spelling of a mode, such as "acceptEdits",
    // gives -1.
    QTest::newRow("agent's own mode name") << "acceptEdits" << -1;
    QTest::newRow("leading space") << " planMode" << -1;
}

void TestAgentTool::permissionModeFromText()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    const std::optional<AgentPermissionMode> found = agentPermissionModeFromText(text);
    QCOMPARE(found ? int(*found) : -1, mode);
}

void TestAgentTool::casesInOrderWithTheirTexts()
{
    QStringList tools;
    for (AgentTool tool : allAgentTools()) {
        tools.append(rawValue(tool));
        // For every case the id is the same string as the raw text, so either can be stored and
        // read back.
        QCOMPARE(id(tool), rawValue(tool));
    }
    QCOMPARE(tools, (QStringList{"claude-code", "codex", "aider", "unknown"}));

    QStringList modes;
    for (AgentPermissionMode mode : allAgentPermissionModes()) {
        modes.append(rawValue(mode));
        QCOMPARE(id(mode), rawValue(mode));
    }
    QCOMPARE(modes, (QStringList{"askPermissions", "autoAcceptEdits", "planMode", "bypassPermissions"}));

    // A default-built AgentLaunchFlags asks for permissions, the first mode in the list.
    QCOMPARE(AgentLaunchFlags().permissionMode, AgentPermissionMode::askPermissions);
}

QTEST_GUILESS_MAIN(TestAgentTool)
#include "tst_agenttool.moc"

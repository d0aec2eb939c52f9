/*
 * Tests ToolUseRow's static helpers, which pick the icon, the display name and the command flag
 * for a tool call from an optional tool name, and decide whether its summary is shown. Each data
 * row feeds one name to all three helpers.
 */
#include "views/chat/tooluserow.h"

#include <QTest>

using OptionalText = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalText)

class TestToolUseRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void row_data();
    void row();
    void summaryShownOnlyWhenNotEmpty();
};

void TestToolUseRow::row_data()
{
    QTest::addColumn<OptionalText>("toolName");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("command");

    // An absent name displays as "Tool", while an empty one is shown as it is, empty; both get the
    // generic wrench.
    QTest::newRow("absent") << OptionalText() << "wrench" << "Tool" << false;
    QTest::newRow("empty") << OptionalText("") << "wrench" << "" << false;
    // A name beginning with a slash is a command, even a slash alone; a slash elsewhere, as in
    // "a/b", is not.
    QTest::newRow("command") << OptionalText("/compact") << "command" << "/compact" << true;
    QTest::newRow("slash alone") << OptionalText("/") << "command" << "/" << true;
    QTest::newRow("Read") << OptionalText("Read") << "doc.text" << "Read" << false;
    // Icons are matched by exact case, so "read" falls back to the wrench.
    QTest::newRow("read in small letters") << OptionalText("read") << "wrench" << "read" << false;
    QTest::newRow("Write") << OptionalText("Write") << "doc.badge.plus" << "Write" << false;
    QTest::newRow("Edit") << OptionalText("Edit") << "pencil" << "Edit" << false;
    QTest::newRow("Bash") << OptionalText("Bash") << "terminal" << "Bash" << false;
    QTest::newRow("Glob") << OptionalText("Glob") << "magnifyingglass" << "Glob" << false;
    QTest::newRow("Grep") << OptionalText("Grep") << "text.magnifyingglass" << "Grep" << false;
    QTest::newRow("Task") << OptionalText("Task") << "arrow.triangle.branch" << "Task" << false;
    // Both web tools share one icon.
    QTest::newRow("WebSearch") << OptionalText("WebSearch") << "globe" << "WebSearch" << false;
    QTest::newRow("WebFetch") << OptionalText("WebFetch") << "globe" << "WebFetch" << false;
    QTest::newRow("other tool") << OptionalText("mcp__github__search") << "wrench" << "mcp__github__search" << false;
    QTest::newRow("name with a slash inside") << OptionalText("a/b") << "wrench" << "a/b" << false;
}

void TestToolUseRow::row()
{
    QFETCH(OptionalText, toolName);
    QFETCH(QString, icon);
    QFETCH(QString, name);
    QFETCH(bool, command);
    QCOMPARE(ToolUseRow::iconName(toolName), icon);
    QCOMPARE(ToolUseRow::nameText(toolName), name);
    QCOMPARE(ToolUseRow::isCommand(toolName), command);
}

void TestToolUseRow::summaryShownOnlyWhenNotEmpty()
{
    // Only absent and empty summaries are hidden; a single space still counts as text.
    QVERIFY(!ToolUseRow::showsSummary(std::nullopt));
    QVERIFY(!ToolUseRow::showsSummary(QString()));
    QVERIFY(ToolUseRow::showsSummary(QStringLiteral(" ")));
    QVERIFY(ToolUseRow::showsSummary(QStringLiteral("projects/hello.py")));
}

QTEST_GUILESS_MAIN(TestToolUseRow)
#include "tst_tooluserow.moc"

/*
 * Works out the symbol, the label and the spoken text of a tool row from an optional tool name and
 * summary. A name starting with "/" is a command and gets the "command" symbol before the table is
 * consulted. Other names are looked up exactly, and a missing or unknown name gets "wrench".
 * spokenText is built from the other helpers, so what is spoken matches what the row shows.
 */
#include "views/chat/tooluserow.h"

#include <QHash>

QString ToolUseRow::iconName(const std::optional<QString>& toolName)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("Read"), QStringLiteral("doc.text")},
        {QStringLiteral("Write"), QStringLiteral("doc.badge.plus")},
        {QStringLiteral("Edit"), QStringLiteral("pencil")},
        {QStringLiteral("Bash"), QStringLiteral("terminal")},
        {QStringLiteral("Glob"), QStringLiteral("magnifyingglass")},
        {QStringLiteral("Grep"), QStringLiteral("text.magnifyingglass")},
        {QStringLiteral("Task"), QStringLiteral("arrow.triangle.branch")},
        {QStringLiteral("WebSearch"), QStringLiteral("globe")},
        {QStringLiteral("WebFetch"), QStringLiteral("globe")},
    };
    if (!toolName)
        return QStringLiteral("wrench");
    // Commands are checked before the table, so any name starting with "/" gets "command",
    // whatever follows the slash.
    if (isCommand(toolName))
        return QStringLiteral("command");
    return symbols.value(*toolName, QStringLiteral("wrench"));
}

bool ToolUseRow::isCommand(const std::optional<QString>& toolName)
{
    return toolName && toolName->startsWith(u'/');
}

QString ToolUseRow::nameText(const std::optional<QString>& toolName)
{
    return toolName.value_or(QStringLiteral("Tool"));
}

bool ToolUseRow::showsSummary(const std::optional<QString>& toolSummary)
{
    return toolSummary && !toolSummary->isEmpty();
}

QString ToolUseRow::spokenText(const std::optional<QString>& toolName, const std::optional<QString>& toolSummary)
{
    const QString kind = isCommand(toolName) ? QStringLiteral("Command ") : QStringLiteral("Tool ");
    // A missing name reads "Tool Tool", and an empty summary adds nothing; "Read" with "a.py"
    // gives "Tool Read: a.py".
    return kind + nameText(toolName) + (showsSummary(toolSummary) ? QStringLiteral(": ") + *toolSummary : QString());
}

#pragma once

#include <QString>
#include <optional>

// The texts and symbol of a tool row: one tool use of the agent, or one command the user ran in the agent
// (a tool name beginning with "/"), which sits on the user's side.
struct ToolUseRow {
    // The symbol for the tool; names compare exactly, case included, and unknown tools get "wrench".
    static QString iconName(const std::optional<QString>& toolName);
    static bool isCommand(const std::optional<QString>& toolName);
    // The tool's name, or "Tool" when the message names none (an empty name stays empty).
    static QString nameText(const std::optional<QString>& toolName);
    // Whether the summary is drawn after the name: only a present, non-empty one.
    static bool showsSummary(const std::optional<QString>& toolSummary);
    // What a screen reader says of the row, which shows its kind only by its symbol and its side:
    // "Tool Read: projects/hello.py", "Command /compact".
    static QString spokenText(const std::optional<QString>& toolName, const std::optional<QString>& toolSummary);
};

/*
 * Maps each agent tool and each permission mode to what the screens show: a symbol name, a label,
 * a badge or a description, and an enabled or warning flag. The two present functions decide those
 * values. The two Value functions call them and pack the result into maps under the keys QML
 * reads, with the enum's raw value added under "tool" or "mode". An unknown tool and the ask mode
 * both leave their switch and take the function's final return.
 */
#include "views/chat/launchoptionpresentation.h"

#include "sessions/tovsession.h"

// Each tool by the name its makers give it ("Claude Code"), as every other screen says it.
AgentToolPresentation presentAgentTool(AgentTool tool)
{
    // Every tool except Claude Code gets this badge and enabled false. Claude Code alone returns
    // an empty badge and enabled true.
    const QString soon = QStringLiteral("soon");
    const QString name = TovSession::agentDisplayName(tool);
    switch (tool) {
    case AgentTool::claudeCode: return {QStringLiteral("terminal"), name, {}, true};
    case AgentTool::codex: return {QStringLiteral("sparkles"), name, soon, false};
    case AgentTool::aider: return {QStringLiteral("text.bubble"), name, soon, false};
    // An unknown tool, like any value outside the listed enumerators, reaches the final return: a
    // question-mark symbol, the "soon" badge and disabled.
    case AgentTool::unknown: break;
    }
    return {QStringLiteral("questionmark"), name, soon, false};
}

PermissionModePresentation presentPermissionMode(AgentPermissionMode mode)
{
    switch (mode) {
    // The ask mode breaks out on purpose, so it shares the final return with any value outside the
    // listed modes.
    case AgentPermissionMode::askPermissions:
        break;
    case AgentPermissionMode::autoAcceptEdits:
        return {QStringLiteral("Auto accept edits"), QStringLiteral("Automatically accept all file edits"),
                QStringLiteral("chevron.left.forwardslash.chevron.right"), false};
    case AgentPermissionMode::planMode:
        return {QStringLiteral("Plan mode"), QStringLiteral("Create a plan before making changes"),
                QStringLiteral("doc.text.below.ecg"), false};
    case AgentPermissionMode::bypassPermissions:
        // Bypass is the only mode that returns isWarning true.
        return {QStringLiteral("Bypass permissions"), QStringLiteral("Accepts all permissions"),
                QStringLiteral("exclamationmark.triangle"), true};
    }
    return {QStringLiteral("Ask permissions"), QStringLiteral("Always ask before making changes"),
            QStringLiteral("hand.raised"), false};
}

QVariantMap agentToolValue(AgentTool tool)
{
    const AgentToolPresentation shown = presentAgentTool(tool);
    // The raw enum value travels with the presentation, so a QML choice can be handed back as text
    // identifying the tool.
    return {{QStringLiteral("tool"), rawValue(tool)},
            {QStringLiteral("symbol"), shown.symbol},
            {QStringLiteral("label"), shown.label},
            {QStringLiteral("badge"), shown.badge},
            {QStringLiteral("enabled"), shown.enabled}};
}

QVariantMap permissionModeValue(AgentPermissionMode mode)
{
    const PermissionModePresentation shown = presentPermissionMode(mode);
    return {{QStringLiteral("mode"), rawValue(mode)},
            {QStringLiteral("label"), shown.label},
            {QStringLiteral("description"), shown.description},
            {QStringLiteral("symbol"), shown.symbol},
            {QStringLiteral("isWarning"), shown.isWarning}};
}

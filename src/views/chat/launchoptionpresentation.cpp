#include "views/chat/launchoptionpresentation.h"

AgentToolPresentation presentAgentTool(AgentTool tool)
{
    const QString soon = QStringLiteral("soon");
    switch (tool) {
    case AgentTool::claudeCode: return {QStringLiteral("terminal"), rawValue(tool), {}, true};
    case AgentTool::codex: return {QStringLiteral("sparkles"), rawValue(tool), soon, false};
    case AgentTool::aider: return {QStringLiteral("text.bubble"), rawValue(tool), soon, false};
    case AgentTool::unknown: break;
    }
    return {QStringLiteral("questionmark"), rawValue(AgentTool::unknown), soon, false};
}

PermissionModePresentation presentPermissionMode(AgentPermissionMode mode)
{
    switch (mode) {
    case AgentPermissionMode::askPermissions:
        break;
    case AgentPermissionMode::autoAcceptEdits:
        return {QStringLiteral("Auto accept edits"), QStringLiteral("Automatically accept all file edits"),
                QStringLiteral("chevron.left.forwardslash.chevron.right"), false};
    case AgentPermissionMode::planMode:
        return {QStringLiteral("Plan mode"), QStringLiteral("Create a plan before making changes"),
                QStringLiteral("doc.text.below.ecg"), false};
    case AgentPermissionMode::bypassPermissions:
        return {QStringLiteral("Bypass permissions"), QStringLiteral("Accepts all permissions"),
                QStringLiteral("exclamationmark.triangle"), true};
    }
    return {QStringLiteral("Ask permissions"), QStringLiteral("Always ask before making changes"),
            QStringLiteral("hand.raised"), false};
}

QVariantMap agentToolValue(AgentTool tool)
{
    const AgentToolPresentation shown = presentAgentTool(tool);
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

#pragma once

#include "core/agenttool.h"

#include <QString>
#include <QVariantMap>

// How the screens show an agent tool: its symbol, its label (the tool's name, "Claude Code"), and the badge
// of a tool that cannot be launched yet. Only Claude Code can be launched.
struct AgentToolPresentation {
    QString symbol;
    QString label;
    QString badge;      // empty for a tool that can be launched
    bool enabled = false;

    friend bool operator==(const AgentToolPresentation&, const AgentToolPresentation&) = default;
};

// How the mode chooser shows a permission mode. A warning mode (bypass) draws its symbol and label in red.
struct PermissionModePresentation {
    QString label;
    QString description;
    QString symbol;
    bool isWarning = false;

    friend bool operator==(const PermissionModePresentation&, const PermissionModePresentation&) = default;
};

AgentToolPresentation presentAgentTool(AgentTool tool);
PermissionModePresentation presentPermissionMode(AgentPermissionMode mode);
// The symbol of a session's agent tool in the browser's rows and on the resume screen.
inline QString agentToolSymbolName(AgentTool tool) { return presentAgentTool(tool).symbol; }

// The same as QML reads them: tool, symbol, label, badge, enabled; mode, label, description, symbol,
// isWarning.
QVariantMap agentToolValue(AgentTool tool);
QVariantMap permissionModeValue(AgentPermissionMode mode);

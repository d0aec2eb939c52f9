#pragma once

#include <QList>
#include <QString>
#include <optional>

// The coding agent of a session or a launch.
enum class AgentTool { claudeCode, codex, aider, unknown };

// The permission mode an agent is launched with.
enum class AgentPermissionMode { askPermissions, autoAcceptEdits, planMode, bypassPermissions };

// The options of one launch.
struct AgentLaunchFlags {
    AgentPermissionMode permissionMode = AgentPermissionMode::askPermissions;
};

QString rawValue(AgentTool tool);
QString rawValue(AgentPermissionMode mode);

// The text value is also the identity views key their lists by.
inline QString id(AgentTool tool) { return rawValue(tool); }
inline QString id(AgentPermissionMode mode) { return rawValue(mode); }

const QList<AgentTool>& allAgentTools();
const QList<AgentPermissionMode>& allAgentPermissionModes();

// Exact, case-sensitive look-up of a case by its text value; no trimming, no other form.
std::optional<AgentTool> agentToolFromText(QStringView text);
std::optional<AgentPermissionMode> agentPermissionModeFromText(QStringView text);

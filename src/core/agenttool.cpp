/*
 * Gives each agent tool and permission mode a text value, lists every case, and maps text back to
 * a case. The reverse look-up scans a case list and compares each case's rawValue(). It depends on
 * every case being in its list and each text being distinct.
 */
#include "core/agenttool.h"

namespace {

template <typename Case>
std::optional<Case> caseFromText(QStringView text, const QList<Case>& cases)
{
    // This is a linear scan that returns the first match. Cases missing from the list can never be
    // found.
    for (Case candidate : cases) {
        if (rawValue(candidate) == text)
            return candidate;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(AgentTool tool)
{
    switch (tool) {
    case AgentTool::claudeCode: return QStringLiteral("claude-code");
    case AgentTool::codex: return QStringLiteral("codex");
    case AgentTool::aider: return QStringLiteral("aider");
    case AgentTool::unknown: return QStringLiteral("unknown");
    }
    // This is reached only for a value outside the enumerators, such as a cast integer, and it
    // maps that value to "unknown".
    return QStringLiteral("unknown");
}

QString rawValue(AgentPermissionMode mode)
{
    switch (mode) {
    case AgentPermissionMode::askPermissions: return QStringLiteral("askPermissions");
    case AgentPermissionMode::autoAcceptEdits: return QStringLiteral("autoAcceptEdits");
    case AgentPermissionMode::planMode: return QStringLiteral("planMode");
    case AgentPermissionMode::bypassPermissions: return QStringLiteral("bypassPermissions");
    }
    // An out-of-range mode reads as askPermissions, the same as the default in AgentLaunchFlags.
    return QStringLiteral("askPermissions");
}

const QList<AgentTool>& allAgentTools()
{
    static const QList<AgentTool> cases{AgentTool::claudeCode, AgentTool::codex, AgentTool::aider,
                                        AgentTool::unknown};
    return cases;
}

const QList<AgentPermissionMode>& allAgentPermissionModes()
{
    static const QList<AgentPermissionMode> cases{
        AgentPermissionMode::askPermissions, AgentPermissionMode::autoAcceptEdits,
        AgentPermissionMode::planMode, AgentPermissionMode::bypassPermissions};
    return cases;
}

std::optional<AgentTool> agentToolFromText(QStringView text)
{
    // The text "unknown" yields AgentTool::unknown, so a found result can still be unknown. Only
    // unmatched text gives none.
    return caseFromText(text, allAgentTools());
}

std::optional<AgentPermissionMode> agentPermissionModeFromText(QStringView text)
{
    return caseFromText(text, allAgentPermissionModes());
}

#include "views/chat/projectdetailviewmodel.h"

#include "sessions/tovsession.h"
#include "sessions/transcriptparser.h"
#include "views/chat/launchoptionpresentation.h"


ProjectDetailViewModel::ProjectDetailViewModel(RecentProject project, Actions actions, Clock clock, QObject* parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_actions(std::move(actions))
    , m_clock(std::move(clock))
{
}

QVariantList ProjectDetailViewModel::agentTools() const
{
    // Only Claude Code is launched today; the other tools are not offered on the page.
    QVariantMap tool = agentToolValue(AgentTool::claudeCode);
    tool.insert(QStringLiteral("isSelected"), m_selectedTool == AgentTool::claudeCode);
    return {tool};
}

QVariantMap ProjectDetailViewModel::selectedMode() const
{
    return permissionModeValue(m_flags.permissionMode);
}

QVariantList ProjectDetailViewModel::permissionModes() const
{
    QVariantList modes;
    for (AgentPermissionMode mode : allAgentPermissionModes()) {
        QVariantMap value = permissionModeValue(mode);
        value.insert(QStringLiteral("isSelected"), mode == m_flags.permissionMode);
        modes.append(value);
    }
    return modes;
}

QVariantList ProjectDetailViewModel::pastSessions() const
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    QVariantList sessions;
    for (const RecentSession& session : m_project.sessions) {
        sessions.append(QVariantMap{{QStringLiteral("id"), session.id},
                                    {QStringLiteral("title"), pastSessionTitle(session)},
                                    {QStringLiteral("age"), TovSession::timeAgoText(session.lastUsed, now)}});
    }
    return sessions;
}

void ProjectDetailViewModel::selectTool(const QString& tool)
{
    if (agentToolFromText(tool) != AgentTool::claudeCode || m_selectedTool == AgentTool::claudeCode)
        return;
    m_selectedTool = AgentTool::claudeCode;
    emit selectedToolChanged();
}

void ProjectDetailViewModel::toggleModePicker()
{
    m_isModePickerExpanded = !m_isModePickerExpanded;
    emit isModePickerExpandedChanged();
}

void ProjectDetailViewModel::pickMode(const QString& mode)
{
    const std::optional<AgentPermissionMode> picked = agentPermissionModeFromText(mode);
    if (!picked)
        return;
    if (*picked != m_flags.permissionMode) {
        m_flags.permissionMode = *picked;
        emit permissionModeChanged();
    }
    if (m_isModePickerExpanded) {
        m_isModePickerExpanded = false;
        emit isModePickerExpandedChanged();
    }
}

void ProjectDetailViewModel::newSession()
{
    if (m_actions.newSession)
        m_actions.newSession(m_flags);
}

void ProjectDetailViewModel::resumeSession(const QString& sessionID)
{
    if (m_actions.resumeSession)
        m_actions.resumeSession(sessionID, m_flags);
}

void ProjectDetailViewModel::close()
{
    if (m_actions.close)
        m_actions.close();
}

QString ProjectDetailViewModel::pastSessionTitle(const RecentSession& session)
{
    if (session.firstMessage) {
        // One line: line breaks and runs of white space become single spaces.
        const QString oneLine = stripSystemTags(*session.firstMessage).simplified();
        if (!oneLine.isEmpty())
            return oneLine;
    }
    return QStringLiteral("Session ") + session.id.left(8);
}

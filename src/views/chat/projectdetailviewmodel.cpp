/*
 * Backs the page of one recent project: the tool and permission-mode choosers, the list of past
 * sessions, and the text explaining a failed launch. The choices live in m_selectedTool and
 * m_flags. newSession and resumeSession hand m_flags to the callbacks in Actions, and any empty
 * callback turns its call into nothing. An optional clock supplies "now" for session ages.
 * showLaunchProblem stores a problem, and openInTerminal later runs that problem's terminal
 * callback.
 */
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
    // Only selectTool sets m_selectedTool, so this flag stays false until Claude Code has been
    // picked.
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
        // Each mode is marked by comparing it with m_flags.permissionMode, so at most one entry is
        // selected.
        value.insert(QStringLiteral("isSelected"), mode == m_flags.permissionMode);
        modes.append(value);
    }
    return modes;
}

QVariantList ProjectDetailViewModel::pastSessions() const
{
    // Without an injected clock the ages are measured against the current UTC time.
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
    // Any tool other than Claude Code is ignored, and so is picking it again, so
    // selectedToolChanged fires only on a real change.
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
    // Text that names no mode changes nothing, and the picker stays as it was.
    if (!picked)
        return;
    if (*picked != m_flags.permissionMode) {
        m_flags.permissionMode = *picked;
        emit permissionModeChanged();
    }
    // Any valid pick, even of the current mode, collapses the picker. Its signal fires only if the
    // picker was open.
    if (m_isModePickerExpanded) {
        m_isModePickerExpanded = false;
        emit isModePickerExpandedChanged();
    }
}

void ProjectDetailViewModel::newSession()
{
    // The flags are passed as they stand at the moment of the call.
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

void ProjectDetailViewModel::showLaunchProblem(LaunchProblem problem)
{
    // A new problem replaces the previous one, including the terminal callback that openInTerminal
    // will run.
    m_launchProblem = std::move(problem);
    emit launchProblemChanged();
}

void ProjectDetailViewModel::openInTerminal()
{
    if (m_launchProblem.openTerminal)
        m_launchProblem.openTerminal();
}

QString ProjectDetailViewModel::launchProblemText(const AgentLaunchWatch::State& launch, int waitedSeconds)
{
    using Stage = AgentLaunchWatch::Stage;
    // A missing exit status prints as 0. The suffix is only used in the ended stage, for example "
    // (exit status 1).".
    const QString status = QStringLiteral(" (exit status %1).").arg(launch.exitStatus.value_or(0));
    switch (launch.stage) {
    case Stage::notOpened:
        return QStringLiteral("Claude Code was not started: ") + launch.notOpenedBecause + QLatin1Char('.');
    case Stage::ended:
        // What a shell answers for a command it could not find, or found and could not run.
        if (launch.exitStatus == 127)
            return QStringLiteral("Claude Code did not start: the terminal could not find the claude program") + status;
        if (launch.exitStatus == 126)
            return QStringLiteral("Claude Code did not start: the terminal could not run the claude program") + status;
        // Any other status, for example 1, gives "Claude Code ended before its session reported to
        // Tov (exit status 1).".
        return QStringLiteral("Claude Code ended before its session reported to Tov") + status;
    case Stage::running:
        return QStringLiteral("Claude Code runs in its terminal but has not reported to Tov in %1 seconds: it may "
                              "be waiting for you there, or Tov's hook is not installed.")
            .arg(waitedSeconds);
    case Stage::opening:
        // The opening stage falls through to the two messages below. Which one is chosen depends
        // on hearsFromTerminal.
        break;
    }
    // When hearsFromTerminal is set, the terminal is blamed for not starting Claude Code.
    // Otherwise the text repeats the running stage's guess.
    if (launch.hearsFromTerminal)
        return QStringLiteral("The terminal did not start Claude Code within %1 seconds.").arg(waitedSeconds);
    return QStringLiteral("Claude Code has not reported to Tov in %1 seconds: it may be waiting for you in its "
                          "terminal, or Tov's hook is not installed.")
        .arg(waitedSeconds);
}

QString ProjectDetailViewModel::pastSessionTitle(const RecentSession& session)
{
    if (session.firstMessage) {
        // One line: line breaks and runs of white space become single spaces.
        const QString oneLine = stripSystemTags(*session.firstMessage).simplified();
        // The stripped and simplified first message may still be empty, and then the title falls
        // back to the id.
        if (!oneLine.isEmpty())
            return oneLine;
    }
    // The fallback uses the first eight characters of the id: an id of "abcdef123456" gives
    // "Session abcdef12".
    return QStringLiteral("Session ") + session.id.left(8);
}

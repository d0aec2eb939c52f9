#include "views/notch/notchpeekcardviewmodel.h"

#include "sessions/tovsession.h"
#include "sessions/transcriptparser.h"
#include "views/common/commandcut.h"

NotchPeekCardViewModel::NotchPeekCardViewModel(TovSession* session, NotchPeekCardActions actions, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_actions(std::move(actions))
{
    connect(this, &NotchPeekCardViewModel::changed, this, &NotchPeekCardViewModel::commandChanged);
    if (session) {
        connect(session, &TovSession::stateChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::projectNameChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::toolNameChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::toolDetailChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::heldPermissionChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::startedByChanged, this, &NotchPeekCardViewModel::changed);
    }
}

QString NotchPeekCardViewModel::symbol() const
{
    return needsPermission() ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("questionmark.circle.fill");
}

QString NotchPeekCardViewModel::title() const
{
    if (!m_session)
        return {};
    if (const std::optional<QString>& project = m_session->projectName())
        return *project;
    return leftGraphemes(m_session->id(), 8);
}

QString NotchPeekCardViewModel::reasonText() const
{
    const QString reason = waitingReason();
    if (!m_session || !m_session->startedBy())
        return reason;
    return reason + QStringLiteral(" \u00b7 started by ") + m_session->startedBy()->title;
}

QString NotchPeekCardViewModel::spokenTitle() const
{
    return m_session ? m_session->spokenWithStartedBy(title()) : title();
}

QString NotchPeekCardViewModel::waitingReason() const
{
    const SessionState state = m_session ? m_session->state() : SessionState::ready;
    switch (state) {
    case SessionState::hasQuestion:
        return QStringLiteral("Has a question");
    case SessionState::needsPermission:
        if (const std::optional<QString> tool = m_session->permissionToolName())
            return QStringLiteral("Needs permission: ") + *tool;
        return QStringLiteral("Needs permission");
    default:
        return QStringLiteral("Needs attention");
    }
}

bool NotchPeekCardViewModel::needsPermission() const
{
    return m_session && m_session->state() == SessionState::needsPermission;
}

QString NotchPeekCardViewModel::toolText() const
{
    return needsPermission() ? m_session->permissionToolName().value_or(QString()) : QString();
}

QString NotchPeekCardViewModel::detailText() const
{
    return needsPermission() ? CommandCut::oneLine(m_session->permissionToolDetail().value_or(QString())) : QString();
}

CommandCut::Flow NotchPeekCardViewModel::commandFlow() const
{
    const QString detail = detailText();
    if (detail.isEmpty())
        return {{QString(), QString()}, false, true};
    return CommandCut::keepingOperatorsOver(detail, {m_firstLineRoom, m_secondLineRoom},
                                            CommandCut::measureOf(m_font));
}

QString NotchPeekCardViewModel::commandFirstLine() const
{
    return commandFlow().lines.value(0);
}

QString NotchPeekCardViewModel::commandSecondLine() const
{
    return commandFlow().lines.value(1);
}

bool NotchPeekCardViewModel::commandIsCut() const
{
    return commandFlow().cut;
}

void NotchPeekCardViewModel::layOutCommand(qreal firstLineRoom, qreal secondLineRoom, const QFont& font)
{
    if (firstLineRoom == m_firstLineRoom && secondLineRoom == m_secondLineRoom && font == m_font)
        return;
    m_firstLineRoom = firstLineRoom;
    m_secondLineRoom = secondLineRoom;
    m_font = font;
    emit commandChanged();
}

QString NotchPeekCardViewModel::accessibleName() const
{
    if (needsPermission())
        return spokenTitle() + QStringLiteral(", ") + m_session->needsPermissionText();
    return spokenTitle() + QStringLiteral(", ") + waitingReason();
}

bool NotchPeekCardViewModel::showsAllow() const
{
    return needsPermission() && commandFlow().keepsChain;
}

void NotchPeekCardViewModel::tap()
{
    if (needsPermission() && !showsAllow()) {
        showRequest();
        return;
    }
    if (m_actions.tap)
        m_actions.tap();
}

void NotchPeekCardViewModel::allow()
{
    if (m_actions.allow)
        m_actions.allow();
}

void NotchPeekCardViewModel::showRequest()
{
    if (m_actions.showRequest)
        m_actions.showRequest();
}

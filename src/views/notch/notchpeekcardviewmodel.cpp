#include "views/notch/notchpeekcardviewmodel.h"

#include "sessions/tovsession.h"
#include "sessions/transcriptparser.h"
#include "views/common/commandcut.h"

NotchPeekCardViewModel::NotchPeekCardViewModel(TovSession* session, NotchPeekCardActions actions, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_actions(std::move(actions))
{
    if (session) {
        connect(session, &TovSession::stateChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::projectNameChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::toolNameChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::toolDetailChanged, this, &NotchPeekCardViewModel::changed);
        connect(session, &TovSession::heldPermissionChanged, this, &NotchPeekCardViewModel::changed);
    }
}

QString NotchPeekCardViewModel::symbol() const
{
    return showsAllow() ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("questionmark.circle.fill");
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

QString NotchPeekCardViewModel::toolText() const
{
    return showsAllow() ? m_session->permissionToolName().value_or(QString()) : QString();
}

QString NotchPeekCardViewModel::detailText() const
{
    return showsAllow() ? CommandCut::oneLine(m_session->permissionToolDetail().value_or(QString())) : QString();
}

QString NotchPeekCardViewModel::accessibleName() const
{
    if (showsAllow())
        return title() + QStringLiteral(", ") + m_session->needsPermissionText();
    return title() + QStringLiteral(", ") + reasonText();
}

bool NotchPeekCardViewModel::showsAllow() const
{
    return m_session && m_session->state() == SessionState::needsPermission;
}

void NotchPeekCardViewModel::tap()
{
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

/*
 * Backs the notch's peek card. Its getters read the session live, while layOut() caches the
 * request's one-line text, its wrapped lines and whether Allow may stand. That cache is renewed on
 * the session's signals (through changed) and on new room from layOutCommand; both then emit
 * commandChanged. tap(), allow() and showRequest() pass on to the actions given at construction,
 * and tap and allow first check showsAllow.
 */
#include "views/notch/notchpeekcardviewmodel.h"

#include "sessions/tovsession.h"
#include "sessions/transcriptparser.h"
#include "views/common/commandcut.h"
#include "views/common/permissionanswers.h"

NotchPeekCardViewModel::NotchPeekCardViewModel(TovSession* session, NotchPeekCardActions actions, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_actions(std::move(actions))
{
    // The first of its connections: what the card shows is laid out again before anything reads it.
    connect(this, &NotchPeekCardViewModel::changed, this, [this] {
        layOut();
        emit commandChanged();
    });
    if (session) {
        // Each of these session signals re-emits changed, which leads to layOut.
        for (auto signal : {&TovSession::stateChanged, &TovSession::projectNameChanged, &TovSession::toolNameChanged,
                            &TovSession::toolTextChanged, &TovSession::heldPermissionChanged,
                            &TovSession::startedByChanged})
            connect(session, signal, this, &NotchPeekCardViewModel::changed);
    }
    // The first layout uses zero room and the default font, until layOutCommand brings the card's
    // real sizes.
    layOut();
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
    // With no session the state counts as ready and falls to "Needs attention", so the
    // needsPermission case below is reached only with a session.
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
    return needsPermission() ? m_detail : QString();
}

void NotchPeekCardViewModel::layOut()
{
    m_detail = m_session ? RequestText::oneLine(markedRequestText(*m_session)) : QString();
    // Nothing to show, or no permission needed, gives no lines and counts as whole; otherwise the
    // text is wrapped into the two rooms, measured in m_font, over at most commandLines lines.
    m_flow = m_detail.isEmpty() || !needsPermission()
        ? RequestText::Wrapped{{}, true}
        : RequestText::wrapped(m_detail, {m_firstLineRoom, m_secondLineRoom}, CommandCut::measureOf(m_font), commandLines);
    // Allow is judged on the lines drawn.
    m_allowBeside = m_session && !m_detail.isEmpty() && m_flow.whole && m_session->allowsOneClick(m_flow.text());
}

void NotchPeekCardViewModel::layOutCommand(qreal firstLineRoom, qreal secondLineRoom, const QFont& font)
{
    // The same room and font return without a layout or a signal, so repeated calls from QML cost
    // nothing.
    if (firstLineRoom == m_firstLineRoom && secondLineRoom == m_secondLineRoom && font == m_font)
        return;
    m_firstLineRoom = firstLineRoom;
    m_secondLineRoom = secondLineRoom;
    m_font = font;
    layOut();
    emit commandChanged();
}

QString NotchPeekCardViewModel::accessibleName() const
{
    // commandText is empty unless Allow stands, so the spoken request is left out whenever Review
    // stands.
    if (needsPermission())
        return spokenTitle() + QStringLiteral(", ")
            + needsPermissionSaying(*m_session, commandText());
    return spokenTitle() + QStringLiteral(", ") + waitingReason();
}

bool NotchPeekCardViewModel::showsAllow() const
{
    return needsPermission() && m_allowBeside;
}

bool NotchPeekCardViewModel::showsReview() const
{
    return needsPermission() && !m_allowBeside;
}

QString NotchPeekCardViewModel::allowDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::allow, title(), *m_session, commandText())
                     : QString();
}

QString NotchPeekCardViewModel::reviewDescription() const
{
    return m_session ? permissionAnswerDescription(PermissionAnswer::review, title(), *m_session, commandText())
                     : QString();
}

void NotchPeekCardViewModel::tap()
{
    // While permission is needed and Allow does not stand, a tap opens the whole request instead
    // of calling the tap action.
    if (needsPermission() && !showsAllow()) {
        showRequest();
        return;
    }
    if (m_actions.tap)
        m_actions.tap();
}

void NotchPeekCardViewModel::allow()
{
    // Does nothing unless Allow is shown, so a late call after the session's state has changed
    // approves nothing.
    if (!showsAllow())
        return;
    if (m_actions.allow)
        m_actions.allow();
}

void NotchPeekCardViewModel::showRequest()
{
    if (m_actions.showRequest)
        m_actions.showRequest();
}

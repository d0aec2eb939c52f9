/*
 * Summarises the session registry for the notch. update() walks the registry's sessions and keeps
 * the alive ones. It counts those that need permission or have a question, notes whether any is
 * working or launching, and picks the most urgent state, needsPermission ahead of hasQuestion.
 * Each stored field is replaced, and its change signal emitted, only when the new value differs.
 * leadingContent is derived from two of those fields, so it is compared before and after the
 * stores.
 */
#include "attention/notchviewmodel.h"

#include "control/dictationservice.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

NotchViewModel::NotchViewModel(SessionManager& sessionManager, QObject* parent)
    : QObject(parent)
    , m_sessionManager(sessionManager)
    , m_dictation(std::make_unique<DictationService>())
{
    // Runs once here so the properties hold the registry's summary before the first hook event.
    update();
}

NotchViewModel::~NotchViewModel() = default;

void NotchViewModel::update()
{
    // Guarded pointers, so a session the registry deletes after this pass reads as null in
    // sessions() rather than dangling.
    QList<QPointer<TovSession>> alive;
    int attention = 0;
    bool working = false;
    bool permission = false;
    bool question = false;
    for (TovSession* session : m_sessionManager.sessions()) {
        if (!session->isAlive())
            continue;
        alive.append(session);
        switch (session->state()) {
        case SessionState::needsPermission:
            permission = true;
            ++attention;
            break;
        case SessionState::hasQuestion:
            question = true;
            ++attention;
            break;
        case SessionState::working:
        case SessionState::launching:
            working = true;
            break;
        case SessionState::ready:
            break;
        }
    }
    // Permission outranks a question: with one session needing permission and another asking one,
    // the result is needsPermission.
    const std::optional<SessionState> urgent = permission ? std::optional(SessionState::needsPermission)
                                               : question ? std::optional(SessionState::hasQuestion)
                                                          : std::nullopt;

    // Taken before the fields change, since leadingContent reads m_mostUrgentState and
    // m_hasWorkingSessions.
    const QString leadingBefore = leadingContent();
    // Compares the lists element by element, so a mere reorder of the same sessions also counts as
    // a change.
    if (alive != m_sessions) {
        m_sessions = alive;
        Q_EMIT sessionsChanged();
    }
    if (attention != m_attentionCount) {
        m_attentionCount = attention;
        Q_EMIT attentionCountChanged();
    }
    if (working != m_hasWorkingSessions) {
        m_hasWorkingSessions = working;
        Q_EMIT hasWorkingSessionsChanged();
    }
    if (urgent != m_mostUrgentState) {
        m_mostUrgentState = urgent;
        Q_EMIT mostUrgentStateChanged();
    }
    if (leadingContent() != leadingBefore)
        Q_EMIT leadingContentChanged();
}

QList<TovSession*> NotchViewModel::sessions() const
{
    QList<TovSession*> list;
    for (const QPointer<TovSession>& session : m_sessions) {
        // Skips entries whose session was destroyed since the last update.
        if (session)
            list.append(session);
    }
    return list;
}

QVariant NotchViewModel::mostUrgentStateValue() const
{
    // Wraps the enum so QML can read it; an empty QVariant when nothing is urgent.
    return m_mostUrgentState ? QVariant::fromValue(*m_mostUrgentState) : QVariant();
}

QString NotchViewModel::leadingContent() const
{
    if (m_mostUrgentState == SessionState::needsPermission)
        return QStringLiteral("exclamationmark");
    if (m_mostUrgentState == SessionState::hasQuestion)
        return QStringLiteral("questionmark");
    return m_hasWorkingSessions ? QStringLiteral("working") : QStringLiteral("idle");
}

/*
 * Holds the notch's state and the peeked session's id, and turns each event into a list of effects
 * that the caller carries out in order. It draws nothing itself, and a stopped machine ignores
 * every event but start. The description functions give readable names for states, effects and
 * events, with the session id shown in attention and showPeek.
 */
#include "attention/notchstatemachine.h"

QString description(NotchState state)
{
    switch (state) {
    case NotchState::hidden:
        return QStringLiteral("hidden");
    case NotchState::compact:
        return QStringLiteral("compact");
    case NotchState::peeking:
        return QStringLiteral("peeking");
    case NotchState::expanded:
        return QStringLiteral("expanded");
    }
    // Reached only for a value outside the enumerators, which gets an empty string.
    return {};
}

QString description(const NotchEffect& effect)
{
    switch (effect.kind) {
    case NotchEffect::Kind::showPeek:
        return QStringLiteral("showPeek(%1)").arg(effect.sessionID);
    case NotchEffect::Kind::showCompact:
        return QStringLiteral("showCompact");
    case NotchEffect::Kind::dismissPeek:
        return QStringLiteral("dismissPeek");
    case NotchEffect::Kind::expand:
        return QStringLiteral("expand");
    case NotchEffect::Kind::collapse:
        return QStringLiteral("collapse");
    case NotchEffect::Kind::hide:
        return QStringLiteral("hide");
    }
    return {};
}

QString description(const NotchEvent& event)
{
    switch (event.kind) {
    case NotchEvent::Kind::start:
        return QStringLiteral("start");
    case NotchEvent::Kind::stop:
        return QStringLiteral("stop");
    case NotchEvent::Kind::reset:
        return QStringLiteral("reset");
    case NotchEvent::Kind::peekDismissed:
        return QStringLiteral("peekDismissed");
    case NotchEvent::Kind::hoverEntered:
        return QStringLiteral("hoverEntered");
    case NotchEvent::Kind::hoverExited:
        return QStringLiteral("hoverExited");
    case NotchEvent::Kind::attention:
        return QStringLiteral("attention(%1)").arg(event.sessionID);
    }
    return {};
}

QList<NotchEffect> NotchStateMachine::handle(const NotchEvent& event)
{
    using Kind = NotchEvent::Kind;
    // While stopped only start counts, and it always lands on compact with one showCompact.
    if (!m_isRunning) {
        if (event.kind != Kind::start)
            return {};
        m_isRunning = true;
        m_state = NotchState::compact;
        return {NotchEffect::showCompact()};
    }

    switch (event.kind) {
    // A second start while running changes nothing.
    case Kind::start:
        return {};
    case Kind::stop:
        return stop();
    case Kind::reset:
        return reset();
    case Kind::peekDismissed:
        // Only a peeking machine returns to compact; a time-out arriving after hover has expanded
        // the panel is ignored.
        if (m_state != NotchState::peeking)
            return {};
        m_state = NotchState::compact;
        m_peekSessionID.reset();
        return {NotchEffect::dismissPeek()};
    case Kind::hoverEntered:
        if (m_state == NotchState::compact) {
            m_state = NotchState::expanded;
            return {NotchEffect::expand()};
        }
        // From peeking, hover drops the card and then expands: peeking on s followed by
        // hoverEntered gives [dismissPeek, expand].
        if (m_state == NotchState::peeking) {
            m_state = NotchState::expanded;
            m_peekSessionID.reset();
            return {NotchEffect::dismissPeek(), NotchEffect::expand()};
        }
        return {};
    case Kind::hoverExited:
        if (m_state != NotchState::expanded)
            return {};
        m_state = NotchState::compact;
        return {NotchEffect::collapse()};
    case Kind::attention:
        if (m_state == NotchState::compact) {
            m_state = NotchState::peeking;
            m_peekSessionID = event.sessionID;
            return {NotchEffect::showPeek(event.sessionID)};
        }
        // While peeking, a new attention swaps the card, even for the same session: [dismissPeek,
        // showPeek(id)].
        if (m_state == NotchState::peeking) {
            m_peekSessionID = event.sessionID;
            return {NotchEffect::dismissPeek(), NotchEffect::showPeek(event.sessionID)};
        }
        // Expanded: the panel is already open, so no card.
        return {};
    }
    return {};
}

QList<NotchEffect> NotchStateMachine::stop()
{
    // Peeking is read from the stored id, not the state: stop while peeking gives [dismissPeek,
    // hide], from compact only [hide].
    const bool wasPeeking = m_peekSessionID.has_value();
    const NotchState was = m_state;
    m_state = NotchState::hidden;
    m_isRunning = false;
    m_peekSessionID.reset();

    QList<NotchEffect> effects;
    if (wasPeeking)
        effects.append(NotchEffect::dismissPeek());
    if (was != NotchState::hidden)
        effects.append(NotchEffect::hide());
    return effects;
}

QList<NotchEffect> NotchStateMachine::reset()
{
    QList<NotchEffect> effects;
    // Whatever the state, reset lands on compact: from peeking it yields [dismissPeek], from
    // expanded [collapse], and from compact nothing.
    if (m_peekSessionID) {
        effects.append(NotchEffect::dismissPeek());
        m_peekSessionID.reset();
    }
    if (m_state == NotchState::expanded)
        effects.append(NotchEffect::collapse());
    m_state = NotchState::compact;
    return effects;
}

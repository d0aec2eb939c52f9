#pragma once

#include <QList>
#include <QString>
#include <optional>

// What the notch surface shows.
enum class NotchState {
    hidden,    // nothing (a stopped machine)
    compact,   // the compact panel beside the camera housing
    peeking,   // the compact panel with a peek card for one session under it
    expanded,  // the open panel with the session popover
};

// "hidden", "compact", "peeking", "expanded".
QString description(NotchState state);

// One step the machine's owner carries out. Two effects are equal when they are the same kind and, for
// showPeek, name the same session.
struct NotchEffect {
    enum class Kind { showPeek, showCompact, dismissPeek, expand, collapse, hide };

    Kind kind;
    QString sessionID;  // showPeek only

    static NotchEffect showPeek(const QString& sessionID) { return {Kind::showPeek, sessionID}; }
    static NotchEffect showCompact() { return {Kind::showCompact, {}}; }
    static NotchEffect dismissPeek() { return {Kind::dismissPeek, {}}; }
    static NotchEffect expand() { return {Kind::expand, {}}; }
    static NotchEffect collapse() { return {Kind::collapse, {}}; }
    static NotchEffect hide() { return {Kind::hide, {}}; }

    bool operator==(const NotchEffect& other) const
    {
        return kind == other.kind && (kind != Kind::showPeek || sessionID == other.sessionID);
    }
};

// "showPeek(<id>)", "showCompact", ...: for logs and test failures.
QString description(const NotchEffect& effect);

// What the owner tells the machine.
struct NotchEvent {
    enum class Kind {
        start,          // the notch surface is switched on
        stop,           // it is switched off
        reset,          // no alive session remains
        peekDismissed,  // the peek card was tapped, answered, or its time ran out
        hoverEntered,   // the pointer has rested on the panel
        hoverExited,    // the pointer has left the panel
        attention,      // the session needs the user (it needs permission or has a question)
    };

    Kind kind;
    QString sessionID;  // attention only

    static NotchEvent start() { return {Kind::start, {}}; }
    static NotchEvent stop() { return {Kind::stop, {}}; }
    static NotchEvent reset() { return {Kind::reset, {}}; }
    static NotchEvent peekDismissed() { return {Kind::peekDismissed, {}}; }
    static NotchEvent hoverEntered() { return {Kind::hoverEntered, {}}; }
    static NotchEvent hoverExited() { return {Kind::hoverExited, {}}; }
    static NotchEvent attention(const QString& sessionID) { return {Kind::attention, sessionID}; }
};

QString description(const NotchEvent& event);

// Decides what the notch surface shows. A pure value: it holds no panel, timer or service; each event
// updates its three fields and returns the effects its owner carries out, first to last. An empty list
// means nothing changed.
//
// Kept true by every transition: while running the state is never hidden; the peek session is set exactly
// while peeking; a stopped machine is hidden with no peek session. Only start acts on a stopped machine,
// and start does nothing on a running one. A session that needs the user while the panel is open gets no
// peek card and is not remembered.
class NotchStateMachine
{
public:
    QList<NotchEffect> handle(const NotchEvent& event);

    NotchState state() const { return m_state; }
    bool isRunning() const { return m_isRunning; }
    const std::optional<QString>& peekSessionID() const { return m_peekSessionID; }

private:
    QList<NotchEffect> stop();
    QList<NotchEffect> reset();

    NotchState m_state = NotchState::hidden;
    bool m_isRunning = false;
    std::optional<QString> m_peekSessionID;
};

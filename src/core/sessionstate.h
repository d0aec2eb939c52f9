#pragma once

#include <QObject>
#include <QString>

namespace SessionStates {
Q_NAMESPACE

// The attention state of a session. needsPermission and hasQuestion wait for the user; ready means the
// agent finished its turn and waits for a new prompt.
enum class SessionState { launching, working, needsPermission, hasQuestion, ready };
Q_ENUM_NS(SessionState)

} // namespace SessionStates

using SessionStates::SessionState;

// The text the store writes for a state: "launching", "working", "needs_permission", "has_question", "ready".
QString storedStatusText(SessionState state);

// The state a stored status text reads as: the written texts, the older aliases ("active",
// "waiting_permission", "waiting_input", "task_complete", "stopped"), exact and case-sensitive;
// every other text, the empty one included, reads as working.
SessionState sessionStateFromStoredStatus(QStringView text);

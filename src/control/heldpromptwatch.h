#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>

class PendingPermissionStore;
class SessionManager;
class TerminalBridge;

// Claude Code (2.1.346) keeps a permission hook open after the user answered its prompt with "Yes" in the
// terminal, for as long as the tool then runs, and no event says so: only its screen shows the prompt gone.
// While Tov holds requests of sessions whose kitty window or tmux pane it can read (proven to hold the
// agent), it looks at those screens every `interval`, all of them at once (TerminalBridge::readScreens:
// one listing and one read of each tmux server a look). Once it finds a request's prompt gone, the agent's
// input box back with no prompt waiting above it, twice in a row, the agent no longer waits for the request
// and the store lets it go, so no surface offers an answer that would change nothing. A prompt kept above a
// draft in the input box still waits; a screen that cannot be read, or whose bottom is not clearly the
// input box, keeps the request. Terminals Tov cannot read are not watched. Main thread only.
class HeldPromptWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval{1000};

    HeldPromptWatch(PendingPermissionStore& pendingPermissions, SessionManager& sessions, TerminalBridge& terminals,
                    std::chrono::milliseconds interval = defaultInterval, QObject* parent = nullptr);

    bool isWatching() const { return m_timer.isActive(); }

private:
    void follow();
    void look();
    void saw(const QUuid& requestID, bool promptGone);

    PendingPermissionStore& m_pendingPermissions;
    SessionManager& m_sessions;
    TerminalBridge& m_terminals;
    const std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QHash<QUuid, int> m_goneSeen;  // a held request -> looks in a row that found its prompt gone
    bool m_reading = false;        // a look is under way
};

#pragma once

// A real session registry, its store in a test's folder, fed by a real hook server on a free loopback
// port, as Tov runs them: for the tests whose agents report themselves through the hook script.

#include "hooks/httphookserver.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "sessions/tovsession.h"

#include <QTest>
#include <memory>

class HookedSessions
{
public:
    explicit HookedSessions(const QString& folder)
        : m_sessions(std::make_shared<SessionStore>(folder + QStringLiteral("/tov.db")), LiveProcessChecker::shared())
    {
        m_sessions.loadSessions();
        m_server.setOnEventReceived([this](const HookEvent& event) {
            m_events.append(event);
            m_sessions.handleEvent(event);
        });
        m_server.start();
    }
    ~HookedSessions() { m_server.stop(); }

    // The hook script as the installer copies it.
    static QString hookScript() { return QStringLiteral(TOV_SOURCE_DIR "/resources/tov_hook.py"); }

    bool waitUntilListening() { return QTest::qWaitFor([this] { return port() != 0; }, 10000); }
    quint16 port() const { return m_server.listeningPort(); }
    SessionManager& sessions() { return m_sessions; }
    // Every event received so far, in order.
    const QList<HookEvent>& events() const { return m_events; }
    // The first event received of the session and type, or null.
    const HookEvent* firstEvent(const QString& sessionID, HookEventType type) const
    {
        for (const HookEvent& event : m_events) {
            if (event.sessionID == sessionID && event.effectiveType() == type)
                return &event;
        }
        return nullptr;
    }

    // The session once its first event has arrived, or null.
    TovSession* waitForSession(const QString& id, int timeout = 60000)
    {
        const bool arrived = QTest::qWaitFor([this, &id] { return m_sessions.findSession(id) != nullptr; }, timeout);
        return arrived ? m_sessions.findSession(id) : nullptr;
    }

private:
    SessionManager m_sessions;
    QList<HookEvent> m_events;
    HTTPHookServer m_server{0};
};

#pragma once

// The real popover, loaded offscreen over a real hook server, registry, store and permission store in a
// temporary folder, as the shell wires them: events posted by the hook script reach its rows, and its
// buttons answer held requests or reach a terminal bridge whose osascript is a recording stand-in.

#include "app/tovapp.h"
#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/popover/menubarview.h"
#include "views/qmltest.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

class HookedPopover
{
    // First, so that it outlives everything that keeps files in it.
    QTemporaryDir m_dir;

public:
    HookedPopover()
    {
        sessions.loadSessions();
        sessions.followHeldRequests(pending);
        server.setOnPermissionRequest([this](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
            pending.add(event, std::move(connection));
        });
        server.setOnEventReceived([this](const HookEvent& event) { sessions.handleEvent(event); });
        server.start();
        TovApp::supplySessionActions(view, actions, pending);
    }

    // The shell's order at shut-down: the window, the bridge's children, the server, the held requests.
    ~HookedPopover()
    {
        qml.reset();
        waitUntilIdle(runner);
        server.stop();
        pending.cancelAll();
        server.stopIoThreads();
    }

    // Waits for the server's port, then shows the popover; false if either fails.
    bool load()
    {
        if (!QTest::qWaitFor([this] { return port() != 0; }, 5000))
            return false;
        qml = std::make_unique<QmlTest>();
        return qml->load(QStringLiteral("MenuBarView.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&view)}},
                         QSize(380, 440));
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    quint16 port() const { return server.listeningPort(); }

    SessionManager sessions{homedStore(m_dir), LiveProcessChecker::shared()};
    PendingPermissionStore pending;
    HTTPHookServer server{0};
    RecordingStandIn osascript{m_dir.path(), QStringLiteral("osascript")};
    ChildProcessRunner runner{osascript.path()};
    FakeRunningApplications applications;
    TerminalBridge bridge{QStringLiteral("/usr/bin/python3"), runner, applications};
    SessionActions actions{sessions, pending, bridge};
    MenuBarView view{sessions, nullptr};
    std::unique_ptr<QmlTest> qml;

private:
    // The store in the folder, which is also the home and the data folder of the run: set before
    // anything else is made, for everything to find them.
    static std::shared_ptr<SessionStore> homedStore(const QTemporaryDir& dir)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
        qputenv("HOME", QFile::encodeName(dir.path()));
        return std::make_shared<SessionStore>(dir.filePath(QStringLiteral("tov.db")));
    }
};

// Desktop notifications as the notification server is given them: Tov's notification service posts for a
// session made from fixture hook events, over a D-Bus bus of the picture's own, to the stand-in server the
// tests use, and the picture draws what that server received (application, title, body, buttons) in the
// manner of a desktop's notification bubble.

#include "../../tests/attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "core/hookevent.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "platform/processchecker.h"
#include "screenregistry.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

namespace {

// A bus daemon of the picture's own, stopped (by its PID, through QProcess) with the picture.
struct PrivateBus {
    QProcess daemon;
    QString address;

    bool start()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10'000))
            return false;
        QDeadlineTimer deadline(10'000);
        while (!daemon.canReadLine() && !deadline.hasExpired())
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }

    ~PrivateBus()
    {
        daemon.terminate();
        if (!daemon.waitForFinished(5'000))
            daemon.kill();
        daemon.waitForFinished(5'000);
    }
};

// What the server shows for the notifications these hook events raise, one bubble each, newest last. A
// session named in `startedBy` was started by that session (which the registry proves from the processes;
// set here, where there are none, as soon as the session is listed).
QObject* notifications(ScreenContext& context, const QStringList& events,
                       const QHash<QString, StartingSession>& startedBy = {})
{
    auto* bus = context.keep(std::make_unique<PrivateBus>());
    if (!bus->start())
        return nullptr;
    static int connections = 0;
    const QString name = QStringLiteral("screens-notifications-%1").arg(++connections);
    auto* server = context.keep(std::make_unique<FakeNotificationServer>(
        QStringList{QStringLiteral("actions"), QStringLiteral("body")},
        QDBusConnection::connectToBus(bus->address, name + QStringLiteral("-server"))));
    if (!server->start())
        return nullptr;
    auto* center = context.keep(
        std::make_unique<DBusNotificationCenter>(QDBusConnection::connectToBus(bus->address, name + QStringLiteral("-tov"))));
    auto* defaults = context.keep(std::make_unique<Defaults>(context.temporaryPath() + QStringLiteral("/defaults.json")));
    auto* service = context.keep(std::make_unique<NotificationService>(*center, *defaults));
    service->setup({}, {}, {});

    auto store = std::make_shared<SessionStore>(context.temporaryPath() + QStringLiteral("/tov.db"));
    auto* sessions = context.keep(std::make_unique<SessionManager>(store, LiveProcessChecker::shared()));
    sessions->loadSessions();
    QObject::connect(sessions, &SessionManager::sessionsChanged, sessions, [sessions, startedBy] {
        for (auto started = startedBy.cbegin(); started != startedBy.cend(); ++started) {
            if (TovSession* session = sessions->findSession(started.key()))
                session->setStartedBy(started.value());
        }
    });
    QObject::connect(sessions, &SessionManager::needsAttention, service,
                     [service](TovSession* session, const HookEvent& event) { service->notify(*session, event); });
    for (const QString& event : events)
        sessions->handleEvent(*HookEvent::decode(event.toUtf8()));
    QDeadlineTimer deadline(10'000);
    while (server->notifications.size() < events.size() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (server->notifications.size() != events.size())
        return nullptr;

    QVariantList shown;
    for (const FakeNotificationServer::Notification& notification : server->notifications) {
        QStringList buttons;
        for (qsizetype i = 1; i < notification.actions.size(); i += 2) {
            if (!notification.actions[i].isEmpty())
                buttons.append(notification.actions[i]);
        }
        shown.append(QVariantMap{{QStringLiteral("app"), notification.appName},
                                 {QStringLiteral("summary"), notification.summary},
                                 {QStringLiteral("body"), notification.body},
                                 {QStringLiteral("buttons"), buttons}});
    }
    return context.loadQml(R"(
import QtQuick
import QtQuick.Layouts
import Tov
Rectangle {
    required property var shown
    color: Theme.background
    ColumnLayout {
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        Repeater {
            model: shown
            Rectangle {
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: bubble.implicitHeight + 20
                radius: 10
                color: Theme.controlBackground
                border.width: 1
                border.color: Theme.separator
                ColumnLayout {
                    id: bubble
                    x: 12
                    y: 10
                    width: parent.width - 24
                    spacing: 3
                    DataText { text: modelData.app; font.pixelSize: Theme.caption; color: Theme.secondary }
                    DataText {
                        text: modelData.summary
                        font.pixelSize: Theme.body
                        font.weight: Font.DemiBold
                        color: Theme.primary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    DataText {
                        text: modelData.body
                        font.pixelSize: Theme.callout
                        color: Theme.primary
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        spacing: 6
                        Layout.topMargin: 4
                        visible: modelData.buttons.length > 0
                        Repeater {
                            model: modelData.buttons
                            Rectangle {
                                required property string modelData
                                implicitWidth: label.implicitWidth + 20
                                implicitHeight: label.implicitHeight + 8
                                radius: 5
                                color: Theme.fillStrong
                                DataText {
                                    id: label
                                    anchors.centerIn: parent
                                    text: modelData
                                    font.pixelSize: Theme.callout
                                    color: Theme.primary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
)",
                           {{QStringLiteral("shown"), shown}});
}

const QString request = QStringLiteral(
    R"({"session_id":"%1","cwd":"/home/dev/projects/%2","hook_event_name":"PermissionRequest","tool_name":"Bash",)"
    R"("tool_input":{"command":"git branch release-1.0 && git push origin release-1.0"},)"
    R"("tool_detail":"git branch release-1.0 && git push origin release-1.0"})");

// The same command asked for by two projects: each notification names its own.
const ScreenRegistrar twoProjects{{QStringLiteral("notification"), QStringLiteral("permission-two-projects"),
                                   QSize(380, 260), false, [](ScreenContext& context) {
                                       return notifications(context, {request.arg("n1", "webapp"),
                                                                      request.arg("n2", "payments-service")});
                                   }}};

// An agent asks to run `claude -p` in its folder, and that inner agent asks in turn: its notification says
// which session started it.
const ScreenRegistrar nested{{QStringLiteral("notification"), QStringLiteral("nested"), QSize(380, 260), false,
                              [](ScreenContext& context) {
                                  return notifications(
                                      context,
                                      {QStringLiteral(R"({"session_id":"n1","cwd":"/home/dev/pc","hook_event_name":"PermissionRequest",)"
                                                      R"("tool_name":"Bash","tool_input":{"command":"claude -p 'Tidy the notes'"},"tool_detail":"claude -p 'Tidy the notes'"})"),
                                       QStringLiteral(R"({"session_id":"n2","cwd":"/home/dev/pc","hook_event_name":"PermissionRequest",)"
                                                      R"("tool_name":"Bash","tool_input":{"command":"rm -f notes/*.bak"},"tool_detail":"rm -f notes/*.bak"})")},
                                      {{QStringLiteral("n2"), StartingSession{QStringLiteral("n1"), QStringLiteral("pc")}}});
                              }}};

// A question asked with the agent's tool, and one at the end of a turn: each says the question.
const ScreenRegistrar questions{
    {QStringLiteral("notification"), QStringLiteral("questions"), QSize(380, 240), false, [](ScreenContext& context) {
         return notifications(
             context,
             {QStringLiteral(R"({"session_id":"q1","cwd":"/home/dev/projects/webapp","hook_event_name":"PreToolUse",)"
                             R"("tool_name":"AskUserQuestion","tool_input":{"questions":[{"question":"Keep the old )"
                             R"(endpoint for one more release?","options":[{"label":"Yes"},{"label":"No"}]}]}})"),
              QStringLiteral(R"({"session_id":"q2","cwd":"/home/dev/projects/notes","hook_event_name":"Stop",)"
                             R"("last_assistant_message":"The index is rebuilt.\nShall I also sort the notes by date?"})")});
     }}};

} // namespace

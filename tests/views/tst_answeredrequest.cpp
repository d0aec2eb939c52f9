#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "hooks/agentsessionid.h"
#include "hooks/hookscriptprocess.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "views/chat/chatviewmodel.h"
#include "views/hookedpopover.h"
#include "views/notch/notchpeekcardviewmodel.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What a screen reader says the item is.
QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// A Bash command and then a Read, for one session, as Claude Code asks for them through the real hook
// script: the first is answered in the terminal, where Tov never hears of it, and its hook goes on waiting.
QByteArray request(const QString& tool, const QString& command)
{
    const QJsonObject input = tool == QLatin1String("Bash") ? QJsonObject{{"command", command}}
                                                            : QJsonObject{{"file_path", command}};
    return QJsonDocument(QJsonObject{{"session_id", agentSessionID(QStringLiteral("two-requests"))},
                                     {"cwd", "/home/dev/webapp"},
                                     {"hook_event_name", "PermissionRequest"},
                                     {"tool_name", tool},
                                     {"tool_input", input}})
        .toJson(QJsonDocument::Compact);
}

// The behaviour the hook script printed for the agent; empty when it printed nothing.
QString printedBehavior(QProcess& hook)
{
    return QJsonDocument::fromJson(hook.readAllStandardOutput())
        .object()
        .value(QStringLiteral("hookSpecificOutput"))
        .toObject()
        .value(QStringLiteral("decision"))
        .toObject()
        .value(QStringLiteral("behavior"))
        .toString();
}

} // namespace

// Two permission requests of one session, the older answered in the terminal behind Tov's back: each
// surface shows the tool and detail of the request its Allow answers, and answers exactly that one.
class TestAnsweredRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void allowAnswersTheRequestShown_data();
    void allowAnswersTheRequestShown();
    void notificationAnswersOnlyItsOwnRequest();

private:
    // Holds the Bash request and then the Read request of the same session.
    void holdTwo();
    TovSession* session() const { return m_popover->sessions.findSession(agentSessionID(QStringLiteral("two-requests"))); }

    std::unique_ptr<HookedPopover> m_popover;
    std::unique_ptr<QProcess> m_first;
    std::unique_ptr<QProcess> m_second;
};

void TestAnsweredRequest::init()
{
    m_popover = std::make_unique<HookedPopover>();
    QVERIFY(m_popover->load());
}

void TestAnsweredRequest::cleanup()
{
    m_first.reset();
    m_second.reset();
    m_popover.reset();
}

void TestAnsweredRequest::holdTwo()
{
    m_first = startHookScript(m_popover->port(), request(QStringLiteral("Bash"), QStringLiteral("rm -rf ~/important")));
    QTRY_VERIFY(session() && session()->heldPermission());
    QCOMPARE(session()->heldPermission()->toolDetail, std::optional<QString>(QStringLiteral("rm -rf ~/important")));
    m_second = startHookScript(m_popover->port(), request(QStringLiteral("Read"), QStringLiteral("README.md")));
    QTRY_COMPARE(session()->heldPermission()->toolName, std::optional<QString>(QStringLiteral("Read")));
    // The agent no longer waits on the first: its hook ends, having told it nothing.
    QTRY_COMPARE_WITH_TIMEOUT(m_first->state(), QProcess::NotRunning, 20000);
    QCOMPARE(m_first->readAllStandardOutput(), QByteArray());
    QCOMPARE(m_popover->pending.pending().size(), 1);
}

void TestAnsweredRequest::allowAnswersTheRequestShown_data()
{
    QTest::addColumn<QString>("surface");
    QTest::newRow("session row") << "row";
    QTest::newRow("chat card") << "card";
    QTest::newRow("peek card") << "peek";
}

void TestAnsweredRequest::allowAnswersTheRequestShown()
{
    QFETCH(QString, surface);
    holdTwo();
    QmlTest& popover = *m_popover->qml;

    QStringList shown;   // tool, detail, the name a screen reader says
    if (surface == QLatin1String("row")) {
        QTRY_VERIFY(popover.item(QStringLiteral("toolDetail")) && popover.item(QStringLiteral("toolDetail"))->isVisible());
        shown = {popover.item(QStringLiteral("toolName"))->property("text").toString(),
                 popover.item(QStringLiteral("toolDetail"))->property("text").toString(),
                 accessibleName(popover.item(QStringLiteral("sessionRow")))};
        QVERIFY(popover.click(QStringLiteral("allowButton")));
    } else if (surface == QLatin1String("card")) {
        m_popover->view.openChat(session());
        QTRY_VERIFY(popover.item(QStringLiteral("permissionCard")) && popover.item(QStringLiteral("permissionCard"))->isVisible());
        QVERIFY(popover.settle());
        QQuickItem* card = popover.item(QStringLiteral("permissionCard"));
        shown = {popover.item(QStringLiteral("permissionTitle"))->property("text").toString(),
                 popover.item(QStringLiteral("permissionDetail"))->property("text").toString(),
                 accessibleName(card)};
        QVERIFY(popover.click(QStringLiteral("allowButton")));
    } else {
        // The card the notch raises for the session, its Allow wired as the shell wires it.
        const QString id = session()->id();
        NotchPeekCardViewModel model(session(), {.tap = {}, .allow = [this, id] { m_popover->actions.allowPermission(id); }, .showRequest = {}});
        QmlTest peek;
        QVERIFY(peek.load(QStringLiteral("NotchPeekCard.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(&model)}},
                          QSize(300, 52)));
        shown = {peek.item(QStringLiteral("peekTool"))->property("text").toString(),
                 (peek.item(QStringLiteral("peekDetailFirst"))->property("text").toString() + u'\n'
                  + peek.item(QStringLiteral("peekDetail"))->property("text").toString()).trimmed(),
                 accessibleName(peek.item(QStringLiteral("peekCard")))};
        QVERIFY(peek.click(QStringLiteral("peekAllowButton")));
    }
    QVERIFY2(shown.at(0).endsWith(QStringLiteral("Read")), qPrintable(shown.at(0)));
    QCOMPARE(shown.at(1), QStringLiteral("README.md"));
    QCOMPARE(shown.at(2), QStringLiteral("webapp, needs permission: Read README.md"));

    QTRY_COMPARE_WITH_TIMEOUT(m_second->state(), QProcess::NotRunning, 20000);
    QCOMPARE(printedBehavior(*m_second), QStringLiteral("allow"));
    QVERIFY(m_popover->pending.pending().isEmpty());
    QCOMPARE(session()->state(), SessionState::working);
}

// A notification is raised for the Bash request; once that request is gone its Allow does nothing, and the
// Read request's own notification answers the Read request.
void TestAnsweredRequest::notificationAnswersOnlyItsOwnRequest()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
    FakeNotificationServer server;
    QVERIFY(server.start());
    QTemporaryDir dir;
    Defaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    DBusNotificationCenter center;
    QDateTime now = QDateTime::currentDateTimeUtc();
    NotificationService notifications(center, defaults, [&now] { return now; });
    notifications.setup(
        [](const QString&) {},
        [this](const QString& id, const QUuid& requestID) { m_popover->actions.allowRequest(id, requestID); },
        [this](const QString& id, const QUuid& requestID) { m_popover->actions.denyRequest(id, requestID); });
    connect(&m_popover->sessions, &SessionManager::needsAttention, &notifications,
            [&notifications, &now](TovSession* session, const HookEvent& event) {
                notifications.notify(*session, event);
                now = now.addSecs(20);   // the next one is past the cooldown
            });

    holdTwo();
    QTRY_COMPARE(server.notifications.size(), 2);
    QCOMPARE(server.notifications.at(0).body, QStringLiteral("Bash:\nrm -rf ~/important"));
    QCOMPARE(server.notifications.at(1).body, QStringLiteral("Read:\nREADME.md"));

    const qsizetype before = m_popover->osascript.calls().size();
    server.invokeAction(server.notifications.at(0).id, NotificationService::allowAction());
    QTest::qWait(200);   // the answer arrives and must change nothing
    QCOMPARE(m_second->state(), QProcess::Running);
    QCOMPARE(session()->state(), SessionState::needsPermission);
    waitUntilIdle(m_popover->runner);
    QCOMPARE(m_popover->osascript.calls().size(), before);   // no Return pressed in its place

    server.invokeAction(server.notifications.at(1).id, NotificationService::allowAction());
    QTRY_COMPARE_WITH_TIMEOUT(m_second->state(), QProcess::NotRunning, 20000);
    QCOMPARE(printedBehavior(*m_second), QStringLiteral("allow"));
}

QTEST_MAIN(TestAnsweredRequest)
#include "tst_answeredrequest.moc"

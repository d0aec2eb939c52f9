// The built tov as a user starts it (a new process, through its main()) on an X display of the test's own,
// on a desktop where a screen reader runs: the accessibility bus says so, as it does once Orca started, and
// nothing else tells tov to answer readers. Its windows are read and pressed over AT-SPI as Orca reads and
// presses them, and driven with the keyboard alone (xdotool, into the window the window manager focused),
// what has the keyboard read over AT-SPI after every key.

#include "app/keyboardtov.h"

#include <algorithm>

class TestTovAccessibility : public KeyboardTov
{
    Q_OBJECT

public:
    using KeyboardTov::KeyboardTov;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void screenReaderAnswersARequest();
    void everyScreenOpensWithTheKeyboardOnAControl();
    void escapedStopConfirmationStopsNothing_data();
    void escapedStopConfirmationStopsNothing();
    void escapedDenyMenuAnswersNothing();
    void setupFromTheKeyboard();
};

void TestTovAccessibility::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

void TestTovAccessibility::cleanup()
{
    stopTov();
}

// The sessions window is found over AT-SPI in the running tov: its sessions list reads each session's
// state and text (without the markdown around it), and Allow, pressed as a screen reader presses it, allows
// the held request.
void TestTovAccessibility::screenReaderAnswersARequest()
{
    QVERIFY(startTov(true));
    const auto window = [](const QList<ReadNode>& nodes) {
        const int at = indexOfNode(nodes, QStringLiteral("Tovarine"));
        return at >= 0 && nodes[at].role == QLatin1String("frame") && nodes[at].depth == 1;
    };
    QList<ReadNode> nodes = readUntil(window);
    QVERIFY2(window(nodes), qPrintable(dumpNodes(nodes)));

    const std::unique_ptr<HookClient> finished =
        post(QStringLiteral("api"), QStringLiteral(R"("hook_event_name":"Stop","last_assistant_message":"Done: **hello.py** prints `hello`")"));
    QTRY_VERIFY(finished->isClosed());
    const std::unique_ptr<HookClient> request = post(
        QStringLiteral("webapp"),
        QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},)"
                       R"("tool_detail":"npm test")"));
    const auto listed = [](const QList<ReadNode>& nodes, const QString& name) {
        const int list = indexOfNode(nodes, QStringLiteral("Sessions"));
        const int row = indexOfNode(nodes, name, list);
        return list >= 0 && nodes[list].role == QLatin1String("list") && row > list
            && nodes[row].role == QLatin1String("list item") && nodes[row].depth == nodes[list].depth + 1;
    };
    const QString waiting = QStringLiteral("webapp, needs permission: Bash npm test");
    nodes = readUntil([&](const QList<ReadNode>& read) { return listed(read, waiting); });
    QVERIFY2(listed(nodes, waiting), qPrintable(dumpNodes(nodes)));
    QVERIFY2(listed(nodes, QStringLiteral("api, ready, Done: hello.py prints hello")), qPrintable(dumpNodes(nodes)));

    QVERIFY(pressAccessible(QStringLiteral("Allow"), tovName, QStringLiteral("Allow Bash npm test for webapp")));
    QTRY_VERIFY_WITH_TIMEOUT(request->isClosed(), 10'000);
    QCOMPARE(request->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
}

// Each screen the keyboard opens, and each it comes back to, has the keyboard on a control a user sees:
// New Session when the window opens on an empty list, the message field of a chat, the search field of the
// browser and of the picker, the first control of a past session's page and of a project's (its agent),
// the chosen tab of Settings; back on the list, the row or the button it left from. Tab walks the list as
// the README says.
void TestTovAccessibility::everyScreenOpensWithTheKeyboardOnAControl()
{
    QVERIFY(startTov(true));
    const QString project = m_home->filePath(QStringLiteral("work/webapp"));
    QVERIFY(QDir().mkpath(project));
    const QString transcripts = m_home->filePath(QStringLiteral(".claude/projects/")) + QString(project).replace(u'/', u'-');
    QVERIFY(QDir().mkpath(transcripts));
    QVERIFY(QFile::copy(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl"),
                        transcripts + QStringLiteral("/w1.jsonl")));
    // A past session, to find in the browser.
    for (const QString& fields : {QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"Sort the **notes** by `date`")"),
                                  QStringLiteral(R"("hook_event_name":"SessionEnd")")}) {
        const std::unique_ptr<HookClient> client = post(QStringLiteral("notes"), fields);
        QTRY_VERIFY(client->isClosed());
    }
    // A live one, to open.
    const qint64 agent = startAgent();
    QVERIFY(agent > 0);
    const std::unique_ptr<HookClient> finished = post(
        QStringLiteral("api"), QStringLiteral(R"("hook_event_name":"Stop","pid":%1,"terminal_type":"kitty",)"
                                              R"("last_assistant_message":"Done")").arg(agent));
    QTRY_VERIFY(finished->isClosed());

    // The window opened on an empty list: New Session; the list's top row is before it.
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("api, ready"), 1));
    QCOMPARE(focused().role, QStringLiteral("list item"));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Quit"), 1));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Settings"), 1));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Search"), 1));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("api, ready"), 3));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("New Session"), 1));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("api, ready"), 1));

    // A chat, its details (a dialog named so, whose values are reached with Tab), and back.
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("Message")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Session Details for api"), 8));
    press(QStringLiteral("Return"));
    const auto details = [](const QList<ReadNode>& nodes) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [](const ReadNode& node) {
            return node.role == QLatin1String("dialog") && node.name == QLatin1String("Session Details");
        });
    };
    QList<ReadNode> nodes = readUntil(details);
    QVERIFY2(details(nodes), qPrintable(dumpNodes(nodes)));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Path: /home/dev/api"), 4));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("Session Details for api")));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("api, ready")));

    // The browser, a past session's page, and back, a screen at a time.
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("New Session"), 1));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("Search sessions")));
    // Its rows and its resume screen read the prompt without the markdown around it.
    QVERIFY(pressUntilFocused(QStringLiteral("Down"), QStringLiteral("notes"), 4));
    QVERIFY2(focused().description.endsWith(QStringLiteral("Sort the notes by date")), qPrintable(focused().description));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("Resume This Session")));
    nodes = readAccessibleTree(false, tovName);
    QVERIFY2(indexOfNode(nodes, QStringLiteral("Sort the notes by date")) >= 0, qPrintable(dumpNodes(nodes)));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("Search sessions")));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("New Session")));

    // The picker and a project's page.
    QVERIFY(openProjectPage(QStringLiteral("webapp")));
    // Its permission modes, the chosen one checked.
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Ask permissions"), 2));
    press(QStringLiteral("Return"));
    // (in their group, named so; the agent beside them is a choice of its own)
    const auto chosenMode = [](const QList<ReadNode>& nodes) {
        const int group = indexOfNode(nodes, QStringLiteral("Permission mode"));
        int checked = 0;
        for (int at = group + 1; group >= 0 && at < nodes.size() && nodes[at].depth > nodes[group].depth; ++at)
            checked += nodes[at].role == QLatin1String("radio button") && nodes[at].states.contains(QStringLiteral("checked"));
        return group >= 0 && nodes[group].role == QLatin1String("panel") && checked == 1;
    };
    nodes = readUntil(chosenMode);
    QVERIFY2(chosenMode(nodes), qPrintable(dumpNodes(nodes)));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("New Session")));

    // Settings: its chosen tab, the arrows between tabs; Escape and Ctrl+W close it, and the keyboard is
    // back where it left the sessions window.
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Settings"), 3));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("General")));
    QCOMPARE(focused().role, QStringLiteral("page tab"));
    press(QStringLiteral("Right"));
    QVERIFY(focusComesTo(QStringLiteral("About")));
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("Settings")));
    QVERIFY(indexOfNode(readAccessibleTree(false, tovName), QStringLiteral("About")) < 0);
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("About")));
    press(QStringLiteral("ctrl+w"));
    QVERIFY(focusComesTo(QStringLiteral("Settings")));
    QCOMPARE(focused().role, QStringLiteral("push button"));
}

void TestTovAccessibility::escapedStopConfirmationStopsNothing_data()
{
    QTest::addColumn<QStringList>("keys");       // from the stop button, one step after the other
    QTest::addColumn<QStringList>("focusAfter");  // what has the keyboard after each step (empty: any control)

    QTest::newRow("Escape on Stop, then Return")
        << QStringList{"Return", "Tab", "Escape", "Return", "Escape"}
        << QStringList{"Cancel", "Stop", "Stop session", "Cancel", "Stop session"};
    QTest::newRow("Escape past the confirmation, then Return")
        << QStringList{"Return", "Tab Tab", "Escape", "Return"} << QStringList{"Cancel", "", "", ""};
}

// The chat's stop confirmation takes the keyboard from the stop button and gives it back when Escape
// closes it: Return afterwards presses what the keyboard is on, never the hidden Stop, and the agent runs on.
void TestTovAccessibility::escapedStopConfirmationStopsNothing()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, focusAfter);

    QVERIFY(startTov(true));
    const qint64 agent = startAgent();
    QVERIFY(agent > 0);
    const std::unique_ptr<HookClient> prompt = post(
        QStringLiteral("api"), QStringLiteral(R"("hook_event_name":"UserPromptSubmit","pid":%1,"terminal_type":"kitty",)"
                                              R"("prompt":"Count the tables")").arg(agent));
    QTRY_VERIFY(prompt->isClosed());
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("api, working"), 1));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("Message")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Stop session"), 8));

    for (int step = 0; step < keys.size(); ++step) {
        press(keys[step]);
        QVERIFY2(focusComesTo(focusAfter[step]), qPrintable(keys.mid(0, step + 1).join(u',')));
    }
    QTest::qWait(500);
    QVERIFY(m_agent->state() == QProcess::Running);
    QVERIFY2(!log().contains(QStringLiteral("kill")), qPrintable(log()));
    QVERIFY(indexOfNode(readAccessibleTree(false, tovName), QStringLiteral("Stop session")) >= 0);
}

// The chat card's Deny menu, opened and closed with the keyboard, gives the keyboard back to Deny and
// answers nothing: the request is still held.
void TestTovAccessibility::escapedDenyMenuAnswersNothing()
{
    QVERIFY(startTov(true));
    const qint64 agent = startAgent();
    QVERIFY(agent > 0);
    const std::unique_ptr<HookClient> request = post(
        QStringLiteral("webapp"),
        QStringLiteral(R"("hook_event_name":"PermissionRequest","pid":%1,"terminal_type":"kitty","tool_name":"Bash",)"
                       R"("tool_input":{"command":"npm test"},"tool_detail":"npm test")").arg(agent));
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("webapp, needs permission"), 3));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QString()));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Deny"), 10));
    QCOMPARE(focused().role, QStringLiteral("push button"));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(focused().role, QStringLiteral("popup menu"), 15'000);
    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("Deny")));
    QCOMPARE(focused().role, QStringLiteral("push button"));
    QTest::qWait(500);
    QVERIFY(!request->isClosed());
}

// Setup with the keyboard alone: Return goes forward from the window's default button; with Back focused,
// Return goes back and installs nothing; the hook page's Install Hook hands the keyboard on once it is
// done. After every key a control a user sees has the keyboard. The sounds' previews say which sound, and
// the chosen display mode reads as checked.
void TestTovAccessibility::setupFromTheKeyboard()
{
    QVERIFY(startTov(false));
    const QString settingsFile = m_home->filePath(QStringLiteral(".claude/settings.json"));
    const auto step = [this] {
        for (const ReadNode& node : readAccessibleTree(false, tovName)) {
            if (node.name.startsWith(QStringLiteral("Step ")))
                return node.name;
        }
        return QString();
    };
    QVERIFY(focusComesTo(QStringLiteral("Get Started")));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 2 of 7"), 10'000);
    QVERIFY(focusComesTo(QStringLiteral("Continue")));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 3 of 7"), 10'000);
    QVERIFY(focusComesTo(QStringLiteral("Continue")));   // once both checks are done ("Continue Anyway" too)
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 4 of 7"), 10'000);
    QVERIFY(focusComesTo(QStringLiteral("Install Hook")));

    // Back has the keyboard: Return goes back, and writes nothing.
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Back"), 3));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 3 of 7"), 10'000);
    QVERIFY(focusComesTo(QString()));
    QTest::qWait(500);
    QVERIFY(!QFile::exists(settingsFile));

    // The page's own Install Hook: once it is done, the keyboard is on the sentence that says so, and
    // Return goes on from there.
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Continue"), 4));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 4 of 7"), 10'000);
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Install Hook"), 3));
    QVERIFY(focused().role == QLatin1String("push button"));
    press(QStringLiteral("Return"));
    QVERIFY(focusComesTo(QStringLiteral("Hook installed.")));
    QCOMPARE(focused().role, QStringLiteral("notification"));
    QVERIFY(QFile::exists(settingsFile));

    // The sounds, each preview named by its sound; the display modes, the chosen one checked.
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 5 of 7"), 10'000);
    QList<ReadNode> nodes = readAccessibleTree(false, tovName);
    for (const QString& sound : {QStringLiteral("Permission Prompt"), QStringLiteral("Task Complete"), QStringLiteral("Question")})
        QVERIFY2(indexOfNode(nodes, QStringLiteral("Preview sound for ") + sound) >= 0, qPrintable(dumpNodes(nodes)));
    QVERIFY(focusComesTo(QStringLiteral("Continue")));
    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 6 of 7"), 10'000);
    nodes = readAccessibleTree(false, tovName);
    const qsizetype checked = std::count_if(nodes.cbegin(), nodes.cend(), [](const ReadNode& node) {
        return node.role == QLatin1String("radio button") && node.states.contains(QStringLiteral("checked"));
    });
    QVERIFY2(checked == 1, qPrintable(dumpNodes(nodes)));
    press(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(step(), QStringLiteral("Step 5 of 7"), 10'000);
    QVERIFY(focusComesTo(QString()));
}

int main(int argc, char** argv)
{
    // A desktop where a screen reader was started: the bus says so to every application.
    return runOnDesktopWithReaderBus<TestTovAccessibility>(argc, argv, true);
}

#include "tst_tovaccessibility.moc"

// The built tov as a user starts it, on a desktop where a screen reader runs, heard as the reader hears
// it: what it says as the keyboard moves and as things appear (AT-SPI events, listened to as Orca listens),
// and what its controls are called, read over AT-SPI; driven with the keyboard alone.

#include "app/accessibilityevents.h"
#include "app/keyboardtov.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

class TestTovSpoken : public KeyboardTov
{
    Q_OBJECT

public:
    using KeyboardTov::KeyboardTov;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void soundMenuSpeaksEachEntry_data();
    void soundMenuSpeaksEachEntry();
    void stopQuestionIsHeard();
    void noticeIsHeardWhenTheWindowOpens();
    void controlsSayWhatTheyDo_data();
    void controlsSayWhatTheyDo();
    void displayModeArrowsChoose();
};

void TestTovSpoken::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

void TestTovSpoken::cleanup()
{
    stopTov();
}

namespace {

bool isFocusHeard(const HeardEvent& event)
{
    return event.type == QLatin1String("object:state-changed:focused") && event.detail1 == 1;
}

bool hasStates(const HeardEvent& event, const QStringList& states)
{
    return std::all_of(states.cbegin(), states.cend(), [&](const QString& state) { return event.states.contains(state); });
}

} // namespace

void TestTovSpoken::soundMenuSpeaksEachEntry_data()
{
    QTest::addColumn<bool>("inSetup");
    QTest::newRow("setup's sounds page") << true;
    QTest::newRow("Settings' sounds") << false;
}

// A sound's menu, opened and walked with the arrows while the picker keeps the keys: a reader hears each
// entry as it is reached, as what has the keyboard, selected, and checked when it is the chosen one. The
// menu opens on the chosen entry; the arrows pass the divider by; Escape gives the keyboard back to the
// picker, which still shows the old choice.
void TestTovSpoken::soundMenuSpeaksEachEntry()
{
    QFETCH(bool, inSetup);

    QVERIFY(startTov(!inSetup));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    if (inSetup) {
        QVERIFY(goToSetupStep(5));
        QVERIFY(pressUntilRole(QStringLiteral("shift+Tab"), QStringLiteral("combo box"), 8));
    } else {
        QVERIFY(focusComesTo(QStringLiteral("New Session")));
        QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Settings"), 3));
        press(QStringLiteral("Return"));
        QVERIFY(focusComesTo(QStringLiteral("General")));
        QVERIFY(pressUntilRole(QStringLiteral("Tab"), QStringLiteral("combo box"), 30));
    }
    const ReadNode picker = focused();
    const QString chosen = picker.description;
    QVERIFY2(!chosen.isEmpty(), qPrintable(picker.name));

    const auto entryReached = [&](const HeardEvent& event) { return isFocusHeard(event) && event.role != picker.role; };
    events.clear();
    press(QStringLiteral("space"));
    std::optional<HeardEvent> entry = events.waitFor(entryReached);
    QVERIFY(entry);
    QCOMPARE(entry->name, chosen);
    QVERIFY2(hasStates(*entry, {QStringLiteral("focused"), QStringLiteral("selected"), QStringLiteral("checked")}),
             qPrintable(entry->toString()));

    // Down and up again: each entry as it comes, named, the chosen one alone checked. (An entry follows
    // every sound: "Custom…", past a divider.)
    QStringList reached{chosen};
    for (const QString& key : {QStringLiteral("Down"), QStringLiteral("Up")}) {
        events.clear();
        press(key);
        entry = events.waitFor(entryReached);
        QVERIFY2(entry, qPrintable(key + QStringLiteral(" after ") + reached.join(u',')));
        QVERIFY2(!entry->name.isEmpty() && hasStates(*entry, {QStringLiteral("focused"), QStringLiteral("selected")}),
                 qPrintable(entry->toString()));
        QVERIFY2(entry->states.contains(QStringLiteral("checked")) == (entry->name == chosen), qPrintable(entry->toString()));
        reached.append(entry->name);
    }
    QCOMPARE(reached.size(), 3);
    QVERIFY2(reached[1] != chosen && reached[2] == chosen, qPrintable(reached.join(u',')));

    events.clear();
    press(QStringLiteral("Escape"));
    const std::optional<HeardEvent> back =
        events.waitFor([&](const HeardEvent& event) { return isFocusHeard(event) && event.role == picker.role; });
    QVERIFY2(back && back->name == picker.name, qPrintable(events.heard()));
    QVERIFY(focusComesTo(picker.name));
    QCOMPARE(focused().description, chosen);
}

// The chat's header is read, and walked with Tab, in the order it shows: Back, the title (which opens
// the session's details), Stop session. Stop session asks its question, naming the session, and a reader
// hears it as it appears and as the keyboard comes to Cancel.
void TestTovSpoken::stopQuestionIsHeard()
{
    QVERIFY(startTov(true));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(openWorkingChat(QStringLiteral("api")));
    const QString details = QStringLiteral("Session Details for api");
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Stop session"), 8));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), details, 1));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Back"), 1));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), details, 1));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Stop session"), 1));

    events.clear();
    press(QStringLiteral("Return"));
    const QString question = QStringLiteral("Stop the session api?");
    const std::optional<HeardEvent> shown = events.waitFor([&](const HeardEvent& event) {
        return event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1
            && event.role == QLatin1String("alert") && event.name == question;
    });
    QVERIFY(shown);
    QCOMPARE(shown->description, question);
    const std::optional<HeardEvent> onCancel = events.waitFor([&](const HeardEvent& event) {
        return isFocusHeard(event) && event.name == QLatin1String("Cancel");
    });
    QVERIFY(onCancel);
    QCOMPARE(onCancel->contextRole, QStringLiteral("alert"));
    QCOMPARE(onCancel->contextName, question);

    press(QStringLiteral("Escape"));
    QVERIFY(focusComesTo(QStringLiteral("Stop session")));
    QCOMPARE(m_agent->state(), QProcess::Running);
}

// A database tov cannot use is set aside, and the sessions window that opens says so: a reader hears the
// notice as the window comes, while the keyboard is on New Session; its button says what it dismisses.
void TestTovSpoken::noticeIsHeardWhenTheWindowOpens()
{
    // A reader that runs before tov starts.
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(startTov(true, [](const QString& home, QProcessEnvironment&) {
        QDir().mkpath(home + QStringLiteral("/data/Tov"));
        QFile database(home + QStringLiteral("/data/Tov/tov.db"));
        if (database.open(QIODevice::WriteOnly))
            database.write(QByteArray(4096, 'x'));
    }));
    const std::optional<HeardEvent> heard = events.waitFor([](const HeardEvent& event) {
        return event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1
            && event.role == QLatin1String("notification")
            && event.description.startsWith(QStringLiteral("Tov could not use its database"));
    });
    QVERIFY(heard);
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    const QList<ReadNode> nodes = readAccessibleTree(false, tovName);
    const int notice = indexOfNode(nodes, QStringLiteral("Notice"));
    const int dismiss = indexOfNode(nodes, QStringLiteral("Dismiss notice"), notice);
    QVERIFY2(notice >= 0 && dismiss > notice && nodes[dismiss].role == QLatin1String("push button"), qPrintable(dumpNodes(nodes)));
}

// Setup's display modes: Tab stops at the chosen one; an arrow chooses the one beside it and keeps the
// keyboard on it, as in the desktop's radio groups; Return goes on with the choice shown, and Escape on
// the last step comes back to it.
void TestTovSpoken::displayModeArrowsChoose()
{
    QVERIFY(startTov(false));
    QVERIFY(goToSetupStep(6));
    QVERIFY(pressUntilRole(QStringLiteral("shift+Tab"), QStringLiteral("radio button"), 3));
    const ReadNode first = focused();
    QVERIFY2(first.states.contains(QStringLiteral("checked")), qPrintable(first.name));
    const auto checkedModes = [this] {
        QStringList checked;
        for (const ReadNode& node : readAccessibleTree(false, tovName)) {
            if (node.role == QLatin1String("radio button") && node.states.contains(QStringLiteral("checked")))
                checked.append(node.name);
        }
        return checked;
    };
    // The chosen one may be the last: then Up reaches another.
    press(QStringLiteral("Down"));
    if (!QTest::qWaitFor([&] { return focused().name != first.name; }, 3'000))
        press(QStringLiteral("Up"));
    QTRY_VERIFY_WITH_TIMEOUT(focused().name != first.name && focused().role == QLatin1String("radio button"), 10'000);
    const QString other = focused().name;
    QVERIFY2(focused().states.contains(QStringLiteral("checked")), qPrintable(other));
    QCOMPARE(checkedModes(), QStringList{other});

    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(setupStep(), QStringLiteral("Step 7 of 7"), 10'000);
    QVERIFY(focusComesTo(QStringLiteral("Start Using")));
    press(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(setupStep(), QStringLiteral("Step 6 of 7"), 10'000);
    QCOMPARE(checkedModes(), QStringList{other});
}

void TestTovSpoken::controlsSayWhatTheyDo_data()
{
    QTest::addColumn<QString>("screen");
    // Each "role|name", with "|checked" when it must read as checked.
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Settings, General")
        << "settings general"
        << QStringList{"page tab list|Settings pages", "panel|Display Mode", "push button|Install Claude Code Hook"};
    QTest::newRow("Settings, Debug")
        << "settings debug" << QStringList{"push button|Reset Onboarding", "push button|Open Debug Log"};
    QTest::newRow("setup, a dependency not found")
        << "setup dependencies" << QStringList{"push button|Re-check Claude Code CLI"};
    QTest::newRow("setup, the hook")
        << "setup hook" << QStringList{"push button|Install Hook for Claude Code", "push button|Install Hook"};
    QTest::newRow("setup, the display modes")
        << "setup display" << QStringList{"panel|Where should Tovarine show your sessions?"};
    QTest::newRow("a chat's header")
        << "chat" << QStringList{"push button|Back", "push button|Session Details for api", "push button|Stop session"};
    QTest::newRow("a chat's details")
        << "chat details" << QStringList{"dialog|Session Details"};
    QTest::newRow("a project's agent")
        << "project" << QStringList{"panel|Agent", "radio button|Claude Code|checked"};
}

// Every control's name says what it does where its short text needs the screen's context, a group of
// choices has a name, and the chosen one reads as checked. On every screen, what can take the keyboard
// has a name, and only one dialog of a name is open at a time.
void TestTovSpoken::controlsSayWhatTheyDo()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, expected);

    const bool inSetup = screen.startsWith(QLatin1String("setup"));
    QVERIFY(startTov(!inSetup, [&](const QString& home, QProcessEnvironment& environment) {
        if (screen == QLatin1String("setup dependencies"))   // nothing found where a login shell looks
            environment.insert(QStringLiteral("PATH"), home);
        if (screen == QLatin1String("project")) {
            const QString project = home + QStringLiteral("/work/webapp");
            const QString transcripts = home + QStringLiteral("/.claude/projects/") + QString(project).replace(u'/', u'-');
            QDir().mkpath(project);
            QDir().mkpath(transcripts);
            QFile::copy(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl"),
                        transcripts + QStringLiteral("/w1.jsonl"));
        }
    }));
    if (screen.startsWith(QLatin1String("settings"))) {
        QVERIFY(focusComesTo(QStringLiteral("New Session")));
        QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Settings"), 3));
        press(QStringLiteral("Return"));
        QVERIFY(focusComesTo(QStringLiteral("General")));
        if (screen == QLatin1String("settings debug")) {
            press(QStringLiteral("End"));
            QVERIFY(focusComesTo(QStringLiteral("Debug")));
        }
    } else if (inSetup) {
        QVERIFY(goToSetupStep(screen == QLatin1String("setup dependencies") ? 3 : screen == QLatin1String("setup hook") ? 4 : 6));
    } else if (screen.startsWith(QLatin1String("chat"))) {
        QVERIFY(openWorkingChat(QStringLiteral("api")));
        if (screen == QLatin1String("chat details")) {
            // Opened, closed and opened again.
            QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Session Details for api"), 8));
            press(QStringLiteral("Return"));
            QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Path:"), 4));
            press(QStringLiteral("Escape"));
            QVERIFY(focusComesTo(QStringLiteral("Session Details for api")));
            press(QStringLiteral("Return"));
            QVERIFY(QTest::qWaitFor([this] { return !focused().name.startsWith(QStringLiteral("Session Details")); }, 15'000));
        }
    } else if (screen == QLatin1String("project")) {
        QVERIFY(focusComesTo(QStringLiteral("New Session")));
        QVERIFY(openProjectPage(QStringLiteral("webapp")));
    }

    const auto has = [](const QList<ReadNode>& nodes, const QString& wanted) {
        const QStringList parts = wanted.split(u'|');
        return std::any_of(nodes.cbegin(), nodes.cend(), [&](const ReadNode& node) {
            return node.role == parts[0] && node.name == parts[1]
                && (parts.size() < 3 || node.states.contains(parts[2]));
        });
    };
    const QList<ReadNode> nodes = readUntil([&](const QList<ReadNode>& read) {
        return std::all_of(expected.cbegin(), expected.cend(), [&](const QString& wanted) { return has(read, wanted); });
    });
    for (const QString& wanted : expected)
        QVERIFY2(has(nodes, wanted), qPrintable(wanted + u'\n' + dumpNodes(nodes)));
    QStringList dialogs;
    for (const ReadNode& node : nodes) {
        QVERIFY2(!node.states.contains(QStringLiteral("focusable")) || !node.name.isEmpty() || !node.text.isEmpty(),
                 qPrintable(node.role + QStringLiteral(" without a name\n") + dumpNodes(nodes)));
        if (node.role == QLatin1String("dialog")) {
            QVERIFY2(!dialogs.contains(node.name), qPrintable(QStringLiteral("two dialogs ") + node.name + u'\n' + dumpNodes(nodes)));
            dialogs.append(node.name);
        }
    }
}

int main(int argc, char** argv)
{
    // A desktop where a screen reader was started: the bus says so to every application.
    return runOnDesktopWithReaderBus<TestTovSpoken>(argc, argv, true);
}

#include "tst_tovspoken.moc"

// The built tov as a user starts it, on a desktop where a screen reader runs, heard as the reader hears
// it: what it says as the keyboard moves and as things appear (AT-SPI events, listened to as Orca listens),
// and what its controls are called, read over AT-SPI; driven with the keyboard alone.

#include "app/accessibilityevents.h"
#include "app/keyboardtov.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
    void radioGroupIsOneStopAndArrowsChoose_data();
    void radioGroupIsOneStopAndArrowsChoose();
    void setupSpeaksEachPage();
    void installOutcomeIsHeard_data();
    void installOutcomeIsHeard();
    void debugOutcomesAreHeard();

private:
    // A table of two rows, "inSetup" true and false, named so.
    static void inSetupAndSettings(const char* setupRow, const char* settingsRow);
    // Brings the keyboard to the first control of that role, on setup's step numbered so (from the
    // footer backwards), or on Settings' General tab (from the tabs on).
    bool comeTo(bool inSetup, int step, const QString& role);
    // The display mode stored in the home's settings.
    QString storedDisplayMode() const;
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

// Something that came before the user without taking the keyboard, which a reader speaks as it appears.
bool isNoticeHeard(const HeardEvent& event)
{
    return event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1
        && event.role == QLatin1String("notification");
}

} // namespace

void TestTovSpoken::inSetupAndSettings(const char* setupRow, const char* settingsRow)
{
    QTest::addColumn<bool>("inSetup");
    QTest::newRow(setupRow) << true;
    QTest::newRow(settingsRow) << false;
}

bool TestTovSpoken::comeTo(bool inSetup, int step, const QString& role)
{
    if (inSetup)
        return goToSetupStep(step) && pressUntilRole(QStringLiteral("shift+Tab"), role, 8);
    return openSettings() && pressUntilRole(QStringLiteral("Tab"), role, 30);
}

void TestTovSpoken::soundMenuSpeaksEachEntry_data()
{
    inSetupAndSettings("setup's sounds page", "Settings' sounds");
}

// A sound's picker says the chosen sound as its value. Its menu, opened and walked with the arrows while
// the picker keeps the keys: a reader hears each entry as it is reached, as what has the keyboard,
// selected, and checked when it is the chosen one. The menu opens on the chosen entry; the arrows pass the
// divider by; Escape gives the keyboard back to the picker, which still shows the old choice; Return on
// another entry chooses it, and the picker is heard again with it as its value.
void TestTovSpoken::soundMenuSpeaksEachEntry()
{
    QFETCH(bool, inSetup);

    QVERIFY(startTov(!inSetup));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(comeTo(inSetup, 5, QStringLiteral("combo box")));
    const ReadNode picker = focused();
    const QString chosen = picker.text;
    QVERIFY2(!chosen.isEmpty() && !picker.name.isEmpty(), qPrintable(picker.name));
    QVERIFY2(picker.description.isEmpty(), qPrintable(picker.description));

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
    std::optional<HeardEvent> back =
        events.waitFor([&](const HeardEvent& event) { return isFocusHeard(event) && event.role == picker.role; });
    QVERIFY2(back && back->name == picker.name, qPrintable(events.heard()));
    QCOMPARE(back->value, chosen);
    QVERIFY(focusComesTo(picker.name));
    QCOMPARE(focused().text, chosen);

    // The entry above the chosen one (a sound, or "None": never "Custom…", which asks for a file).
    events.clear();
    press(QStringLiteral("space"));
    QVERIFY(events.waitFor(entryReached));
    events.clear();
    press(QStringLiteral("Up"));
    const std::optional<HeardEvent> above = events.waitFor(entryReached);
    QVERIFY(above && above->name != chosen);
    events.clear();
    press(QStringLiteral("Return"));
    back = events.waitFor([&](const HeardEvent& event) { return isFocusHeard(event) && event.role == picker.role; });
    QVERIFY2(back && back->name == picker.name, qPrintable(events.heard()));
    QCOMPARE(back->value, above->name);
    QCOMPARE(focused().text, above->name);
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

void TestTovSpoken::radioGroupIsOneStopAndArrowsChoose_data()
{
    inSetupAndSettings("setup's display modes", "Settings' Display Mode");
}

// A group of radio buttons, as the desktop's: Tab stops at the chosen one only, and Shift+Tab comes back to
// it; an arrow chooses the one beside it, keeps the keyboard on it and stores it, and a reader hears it
// come, checked. In setup, Return goes on with the choice shown, and Escape on the last step comes back
// to it.
void TestTovSpoken::radioGroupIsOneStopAndArrowsChoose()
{
    QFETCH(bool, inSetup);

    QVERIFY(startTov(!inSetup));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(comeTo(inSetup, 6, QStringLiteral("radio button")));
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

    // One stop: Tab leaves the group, Shift+Tab comes back to the chosen one.
    press(QStringLiteral("Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(focused().role != QLatin1String("radio button") && !focused().role.isEmpty(), 10'000);
    press(QStringLiteral("shift+Tab"));
    QVERIFY(focusComesTo(first.name));

    // The arrow toward another choice: Up from the last one.
    QStringList group;
    for (const ReadNode& node : readAccessibleTree(false, tovName)) {
        if (node.role == QLatin1String("radio button"))
            group.append(node.name);
    }
    QVERIFY2(group.size() >= 2, qPrintable(group.join(u',')));
    const bool up = group.last() == first.name;
    events.clear();
    press(up ? QStringLiteral("Up") : QStringLiteral("Down"));
    const std::optional<HeardEvent> other = events.waitFor([&](const HeardEvent& event) {
        return isFocusHeard(event) && event.role == QLatin1String("radio button") && event.name != first.name;
    });
    QVERIFY(other);
    QVERIFY2(other->states.contains(QStringLiteral("checked")), qPrintable(other->toString()));
    QCOMPARE(focused().name, other->name);
    QCOMPARE(checkedModes(), QStringList{other->name});
    QTRY_COMPARE_WITH_TIMEOUT(storedDisplayMode(),
                              other->name == QLatin1String("Both") ? QStringLiteral("both") : QStringLiteral("menuBar"),
                              10'000);
    // Still one stop: Tab past the choice left behind leaves the group, and comes back to the new one.
    press(up ? QStringLiteral("Tab") : QStringLiteral("shift+Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(focused().role != QLatin1String("radio button") && !focused().role.isEmpty(), 10'000);
    press(up ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
    QVERIFY(focusComesTo(other->name));
    if (!inSetup)
        return;

    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(setupStep(), QStringLiteral("Step 7 of 7"), 10'000);
    QVERIFY(focusComesTo(QStringLiteral("Start Using")));
    press(QStringLiteral("Escape"));
    QTRY_COMPARE_WITH_TIMEOUT(setupStep(), QStringLiteral("Step 6 of 7"), 10'000);
    QCOMPARE(checkedModes(), QStringList{other->name});
}

QString TestTovSpoken::storedDisplayMode() const
{
    QFile defaults(m_home->filePath(QStringLiteral("config/Tov/defaults.json")));
    if (!defaults.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(defaults.readAll()).object().value(QStringLiteral("displayMode")).toString();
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
        QVERIFY(openSettings());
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

// Setup read by ear with the keyboard on the footer's button: each Return turns the page, and a reader
// hears the new page (its heading, then what it says) while the keyboard stays on the button, Return after
// Return. The dependency page's heading says what the checks found once they end, and is heard again
// after a re-check; each capability's title is read once; the hook's installation is heard, and the
// keyboard waits on its sentence.
void TestTovSpoken::setupSpeaksEachPage()
{
    QVERIFY(startTov(false, [](const QString& home, QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("PATH"), home);   // the CLI is found nowhere a login shell looks
    }));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(focusComesTo(QStringLiteral("Get Started")));

    // Return, then the page heard by its heading, and the keyboard on the footer's button so named.
    const auto turn = [&](const QString& heading, const QString& summaryPart, const QString& button) {
        events.clear();
        press(QStringLiteral("Return"));
        const std::optional<HeardEvent> page = events.waitFor([&](const HeardEvent& event) {
            return isNoticeHeard(event) && event.name == heading;
        });
        if (!page)
            return false;
        if (!page->description.contains(summaryPart)) {
            qWarning().noquote() << "heard" << page->toString();
            return false;
        }
        return focusComesTo(button) && focused().role == QLatin1String("push button");
    };
    QVERIFY(turn(QStringLiteral("What Tovarine Does"), QStringLiteral("Allow / Deny: Handle permissions"),
                 QStringLiteral("Continue")));
    const QList<ReadNode> cards = readAccessibleTree(false, tovName);
    QCOMPARE(std::count_if(cards.cbegin(), cards.cend(),
                           [](const ReadNode& node) { return node.name == QLatin1String("Allow / Deny"); }),
             1);

    // "Checking Dependencies" while the checks run (too short a while to count on hearing it), then what
    // they found.
    events.clear();
    press(QStringLiteral("Return"));
    const std::optional<HeardEvent> outcome = events.waitFor([](const HeardEvent& event) {
        return isNoticeHeard(event) && event.name.startsWith(QStringLiteral("Claude Code CLI"))
            && event.name.endsWith(QStringLiteral("Not Found"));
    });
    QVERIFY(outcome);
    QVERIFY2(outcome->description.contains(QStringLiteral("Install it with: npm install -g @anthropic-ai/claude-code")),
             qPrintable(outcome->toString()));
    QVERIFY(focusComesTo(QStringLiteral("Continue Anyway")));
    QVERIFY2(indexOfNode(readAccessibleTree(false, tovName), QStringLiteral("Checking Dependencies")) < 0,
             qPrintable(dumpNodes(readAccessibleTree(false, tovName))));
    // A re-check's outcome is heard too.
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Re-check Claude Code CLI"), 4));
    events.clear();
    press(QStringLiteral("Return"));
    QVERIFY(events.waitFor([&](const HeardEvent& event) { return isNoticeHeard(event) && event.name == outcome->name; }));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Continue Anyway"), 4));

    QVERIFY(turn(QStringLiteral("Install Hook"), QStringLiteral("The hook connects"), QStringLiteral("Install Hook")));
    events.clear();
    press(QStringLiteral("Return"));
    const QString installed = QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");
    QVERIFY(events.waitFor([&](const HeardEvent& event) { return isNoticeHeard(event) && event.name == installed; }));
    QVERIFY(focusComesTo(installed));

    QVERIFY(turn(QStringLiteral("Configure Sounds"), QStringLiteral("Pick a sound for each event"), QStringLiteral("Continue")));
    QVERIFY(turn(QStringLiteral("Choose Display Mode"), QStringLiteral("Where should Tovarine show your sessions?"),
                 QStringLiteral("Continue")));
    QVERIFY(turn(QStringLiteral("You're All Set!"), QStringLiteral("notify you"), QStringLiteral("Start Using")));
}

void TestTovSpoken::installOutcomeIsHeard_data()
{
    QTest::addColumn<bool>("inSetup");
    QTest::addColumn<QString>("heard");
    QTest::addColumn<QString>("keyboard");   // where the keyboard is once it is heard, and afterwards

    QTest::newRow("setup, a settings file that is not JSON")
        << true << "Install failed: ~/.claude/settings.json is not valid JSON at line 1, column 21." << "Retry";
    QTest::newRow("Settings") << false << "Hook installed. Restart Claude Code sessions to activate."
                              << "Reinstall Claude Code Hook";
}

// The hook's installation, pressed from the keyboard, is heard wherever the keyboard goes: in setup a
// failure is heard, and again with the Retry button that takes the keyboard; in Settings the sentence that
// stands in the button's place is heard, and the keyboard is on the button again when it comes back.
void TestTovSpoken::installOutcomeIsHeard()
{
    QFETCH(bool, inSetup);
    QFETCH(QString, heard);
    QFETCH(QString, keyboard);

    QVERIFY(startTov(!inSetup, [&](const QString& home, QProcessEnvironment&) {
        if (!inSetup)
            return;
        QDir().mkpath(home + QStringLiteral("/.claude"));
        QFile settings(home + QStringLiteral("/.claude/settings.json"));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\"hooks\": {\"Stop\": [");
    }));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    if (inSetup) {
        QVERIFY(goToSetupStep(4));
        QVERIFY(focusComesTo(QStringLiteral("Install Hook")));
    } else {
        QVERIFY(openSettings());
        QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Install Claude Code Hook"), 12));
    }
    events.clear();
    press(QStringLiteral("Return"));
    QVERIFY(events.waitFor([&](const HeardEvent& event) { return isNoticeHeard(event) && event.name == heard; }));
    if (inSetup) {
        const std::optional<HeardEvent> retry = events.waitFor([&](const HeardEvent& event) {
            return isFocusHeard(event) && event.name == keyboard;
        });
        QVERIFY(retry);
        QCOMPARE(retry->description, heard);
    }
    QVERIFY(focusComesTo(keyboard));
}

// The Debug tab's outcomes are heard: the onboarding reset, and Open Debug Log where no program opens
// files (no xdg-open on PATH): a sentence that says so, with the log's path, which the keyboard reaches to
// select it.
void TestTovSpoken::debugOutcomesAreHeard()
{
    QVERIFY(startTov(true, [](const QString& home, QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("PATH"), home);
    }));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    QVERIFY(openSettings());
    press(QStringLiteral("End"));
    QVERIFY(focusComesTo(QStringLiteral("Debug")));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Reset Onboarding"), 2));

    events.clear();
    press(QStringLiteral("Return"));
    QVERIFY(events.waitFor([](const HeardEvent& event) {
        return isNoticeHeard(event) && event.name == QLatin1String("Reset! Restart to see onboarding.");
    }));

    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Open Debug Log"), 3));
    events.clear();
    press(QStringLiteral("Return"));
    const QString failure = QStringLiteral("Tov could not open the debug log: xdg-open is not installed (package "
                                           "xdg-utils). The log is at:\n")
                          + m_home->filePath(QStringLiteral("data/Tov/debug.log"));
    QVERIFY(events.waitFor([&](const HeardEvent& event) { return isNoticeHeard(event) && event.name == failure; }));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), failure, 1));
    QCOMPARE(focused().role, QStringLiteral("notification"));
}

int main(int argc, char** argv)
{
    // A desktop where a screen reader was started: the bus says so to every application.
    return runOnDesktopWithReaderBus<TestTovSpoken>(argc, argv, true);
}

#include "tst_tovspoken.moc"

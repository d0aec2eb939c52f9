#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/notch/notchpeekcardviewmodel.h"
#include "views/qmltest.h"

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
    void commandTakesTheSecondLine_data();
    void commandTakesTheSecondLine();

private:
    // Applies hook events (JSON fields without the session id) to the session and returns it.
    TovSession* session(const QString& id, const QStringList& events);
    std::unique_ptr<NotchPeekCardViewModel> card(TovSession* session);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    QStringList m_calls;
};

namespace {

const QString permissionFor = QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"%1")");
const QString question = QStringLiteral(R"("hook_event_name":"Notification","notification_type":"elicitation_dialog")");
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
        const QString body = QStringLiteral(R"({"session_id":"%1",%2})").arg(id, fields);
        m_sessions->handleEvent(*HookEvent::decode(body.toUtf8()));
    }
    return m_sessions->findSession(id);
}

std::unique_ptr<NotchPeekCardViewModel> TestNotchPeekCard::card(TovSession* session)
{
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
    const QString inProject = QStringLiteral(R"("cwd":"/home/u/tov",)");
    QTest::newRow("question") << "4f1c2a9e-77" << QStringList{inProject + question} << "tov" << "Has a question"
                              << "questionmark.circle.fill" << false;
    QTest::newRow("permission for Bash")
        << "4f1c2a9e-77" << QStringList{inProject + permissionFor.arg("Bash")} << "tov" << "Needs permission: Bash"
        << "exclamationmark.triangle.fill" << true;
    QTest::newRow("permission, tool unknown") << "4f1c2a9e-77" << QStringList{inProject + promptWithoutTool} << "tov"
                                              << "Needs permission" << "exclamationmark.triangle.fill" << true;
    QTest::newRow("no project: the id's first 8") << "4f1c2a9e-77" << QStringList{question} << "4f1c2a9e"
                                                  << "Has a question" << "questionmark.circle.fill" << false;
    QTest::newRow("no project, short id") << "abc" << QStringList{question} << "abc" << "Has a question"
                                          << "questionmark.circle.fill" << false;
    QTest::newRow("working") << "4f1c2a9e-77" << QStringList{inProject + working} << "tov" << "Needs attention"
                             << "questionmark.circle.fill" << false;
}

void TestNotchPeekCard::showsWhoAndWhy()
{
    QFETCH(QString, id);
    QFETCH(QStringList, events);
    QFETCH(QString, title);
    QFETCH(QString, reason);
    QFETCH(QString, symbol);
    QFETCH(bool, allow);
    const auto model = card(session(id, events));
    QCOMPARE(model->title(), title);
    QCOMPARE(model->reasonText(), reason);
    QCOMPARE(model->symbol(), symbol);
    QCOMPARE(model->showsAllow(), allow);
}

// Shown for a permission request, the card follows the session as it is answered.
void TestNotchPeekCard::followsTheSession()
{
    TovSession* asking = session(QStringLiteral("s"), {permissionFor.arg("Bash")});
    const auto model = card(asking);
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 52)));
    QVERIFY(qml.item(QStringLiteral("peekAllowButton"))->isVisible());
    QVERIFY(qml.text(QStringLiteral("Needs permission: Bash")));

    QSignalSpy changed(model.get(), &NotchPeekCardViewModel::changed);
    session(QStringLiteral("s"), {working});
    QVERIFY(!changed.isEmpty());
    QVERIFY(qml.settle());
    QVERIFY(!qml.item(QStringLiteral("peekAllowButton"))->isVisible());
    QVERIFY(qml.text(QStringLiteral("Needs attention")));
    QCOMPARE(qml.item(QStringLiteral("peekIcon"))->property("name").toString(), "questionmark.circle.fill");
}

void TestNotchPeekCard::tapAndAllow_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("Allow calls allow only") << "peekAllowButton" << QStringList{"allow"};
    QTest::newRow("the title taps the card") << "peekTitle" << QStringList{"tap"};
    QTest::newRow("the icon taps the card") << "peekIcon" << QStringList{"tap"};
    QTest::newRow("the command shows the request") << "peekDetail" << QStringList{"show"};
}

void TestNotchPeekCard::tapAndAllow()
{
    QFETCH(QString, target);
    QFETCH(QStringList, calls);
    const auto model = card(session(QStringLiteral("s"), {permissionFor.arg("Bash") + R"(,"tool_detail":"npm test")"}));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 52)));
    QVERIFY(qml.click(target));
    QCOMPARE(m_calls, calls);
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
    const QRectF shortButton = sceneRect(qml.item(QStringLiteral("peekAllowButton")));

    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(wordyCard.get())}},
                     QSize(300, 52)));
    QCOMPARE(sceneRect(qml.item(QStringLiteral("peekAllowButton"))), shortButton);
    for (const QString& name : {QStringLiteral("peekTitle"), QStringLiteral("peekReason")}) {
        QQuickItem* line = qml.item(name);
        QVERIFY2(line->property("truncated").toBool(), qPrintable(name));
        QCOMPARE(line->property("lineCount").toInt(), 1);
        QVERIFY(sceneRect(line).right() <= shortButton.left());
    }
}

void TestNotchPeekCard::commandTakesTheSecondLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("more");
    QTest::newRow("short") << "npm test" << false;
    QTest::newRow("long") << "npm ci && npm test && npm run lint && rm -rf ../webapp/.git && git push origin main" << true;
}

// With a command to approve, the tool stands beside the name and the command has the second line to
// itself, from its start; a chevron says when there is more, and a click on it asks for the whole.
void TestNotchPeekCard::commandTakesTheSecondLine()
{
    QFETCH(QString, command);
    QFETCH(bool, more);
    const auto model = card(session(QStringLiteral("s"), {QStringLiteral(R"("cwd":"/home/u/webapp",)") + permissionFor.arg("Bash")
                                                          + QStringLiteral(R"(,"tool_detail":"%1")").arg(command)}));
    QmlTest qml;
    QVERIFY(qml.load(QStringLiteral("NotchPeekCard.qml"), {{"viewModel", QVariant::fromValue(model.get())}},
                     QSize(300, 52)));
    QQuickItem* title = qml.item(QStringLiteral("peekTitle"));
    QQuickItem* tool = qml.item(QStringLiteral("peekTool"));
    QQuickItem* detail = qml.item(QStringLiteral("peekDetail"));
    QVERIFY(tool->isVisible() && detail->isVisible());
    QVERIFY(!qml.item(QStringLiteral("peekReason"))->isVisible());
    QVERIFY(qAbs(tool->mapToScene(QPointF(0, tool->height() / 2)).y() - title->mapToScene(QPointF(0, title->height() / 2)).y()) <= 1);
    QVERIFY(tool->mapToScene(QPointF(0, 0)).x() >= title->mapToScene(QPointF(title->width(), 0)).x());
    QCOMPARE(detail->mapToScene(QPointF(0, 0)).x(), title->mapToScene(QPointF(0, 0)).x());
    QCOMPARE(detail->property("text").toString(), command);
    QCOMPARE(detail->property("truncated").toBool(), more);
    QCOMPARE(qml.item(QStringLiteral("peekDetailMore"))->isVisible(), more);
    QVERIFY(qml.click(QStringLiteral("peekDetailLine")));
    QCOMPARE(m_calls, QStringList{QStringLiteral("show")});
}

QTEST_MAIN(TestNotchPeekCard)
#include "tst_notchpeekcard.moc"

#include "sessions/tovsession.h"
#include "views/chat/chatviewmodel.h"
#include "views/qmltest.h"

#include <QAccessible>
#include <QTest>

namespace {

// A command longer than the card's two lines, whose end is what matters most.
const QString longCommand = QStringLiteral(
    "cd /home/dev/projects/webapp && npm ci --no-audit --no-fund && npm run build -- --mode production "
    "&& npm test -- --reporter dot && git add -A && git commit -m release && rm -rf ../webapp/.git");

int lineCount(QQuickItem* text)
{
    return text->property("lineCount").toInt();
}

} // namespace

// The permission card's detail in QML: two lines at most, a longer one cut in its middle where an ellipsis
// shows, each line ending where a word does, and the whole detail there on "Show All" and for a screen
// reader.
class TestPermissionCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void shortDetailKeepsItsTwoLines_data();
    void shortDetailKeepsItsTwoLines();
    void longDetailShowsWhereItIsCutAndOpensWhole();
    void nameSaysWhatAllowApproves();

private:
    bool load(const QString& detail);
    QQuickItem* detail() const { return m_qml->item(QStringLiteral("permissionDetail")); }

    std::unique_ptr<TovSession> m_session;
    std::unique_ptr<ChatViewModel> m_chat;
    std::unique_ptr<QmlTest> m_qml;
};

void TestPermissionCard::init()
{
    m_qml = std::make_unique<QmlTest>();
}

void TestPermissionCard::cleanup()
{
    m_qml.reset();
    m_chat.reset();
    m_session.reset();
}

bool TestPermissionCard::load(const QString& detail)
{
    m_session = std::make_unique<TovSession>(TovSessionRecord{.id = QStringLiteral("s"),
                                                              .state = SessionState::needsPermission,
                                                              .projectName = QStringLiteral("webapp"),
                                                              .toolName = QStringLiteral("Bash"),
                                                              .toolDetail = detail});
    m_chat = std::make_unique<ChatViewModel>(nullptr);
    m_chat->setSession(m_session.get());
    return m_qml->load(QStringLiteral("PermissionCard.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(m_chat.get())}},
                       QSize(380, 200));
}

void TestPermissionCard::shortDetailKeepsItsTwoLines_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("lines");
    QTest::newRow("one line") << "npm test" << 1;
    QTest::newRow("two lines") << QString(longCommand.left(80)) << 2;
}

void TestPermissionCard::shortDetailKeepsItsTwoLines()
{
    QFETCH(QString, detail);
    QFETCH(int, lines);
    QVERIFY(load(detail));
    // All of it, its lines parted where a word ends.
    QCOMPARE(this->detail()->property("text").toString().replace(u'\n', u' '), detail);
    QCOMPARE(lineCount(this->detail()), lines);
    QVERIFY(!this->detail()->property("truncated").toBool());
    // Nothing to open: no control to open it, and a click changes nothing.
    QVERIFY(!m_qml->item(QStringLiteral("permissionDetailToggle"))->isVisible());
    QVERIFY(m_qml->click(this->detail()));
    QVERIFY(m_qml->settle());
    QCOMPARE(this->detail()->property("text").toString().replace(u'\n', u' '), detail);
}

void TestPermissionCard::longDetailShowsWhereItIsCutAndOpensWhole()
{
    QVERIFY(load(longCommand));
    const QString shown = detail()->property("text").toString();
    QCOMPARE(lineCount(detail()), 2);
    QVERIFY(!detail()->property("truncated").toBool());   // Qt cut nothing more: what shows is the text
    // Its first line, then an ellipsis and its end; each line ends and starts where a word does.
    const QStringList lines = shown.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].size() > 10);
    QVERIFY(longCommand.startsWith(lines[0]));
    QCOMPARE(longCommand.at(lines[0].size()), u' ');
    QVERIFY(lines[1].startsWith(QChar(0x2026)));
    const QString end = lines[1].mid(1);
    QVERIFY(longCommand.endsWith(end));
    QVERIFY(end.endsWith(QStringLiteral("rm -rf ../webapp/.git")));
    QCOMPARE(longCommand.at(longCommand.size() - end.size() - 1), u' ');
    QCOMPARE(QAccessible::queryAccessibleInterface(detail())->text(QAccessible::Name), longCommand);

    // "Show All" shows it whole; "Show Less" shortens it again.
    QQuickItem* toggle = m_qml->item(QStringLiteral("permissionDetailToggle"));
    QVERIFY(toggle->isVisible());
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Show All"));
    QVERIFY(m_qml->click(toggle));
    QVERIFY(m_qml->settle());
    // Opened, it is drawn whole, with joiners (drawn as nothing) that keep its options from parting at their
    // hyphens.
    const auto drawnWhole = [this] { return detail()->property("text").toString().remove(QChar(0x2060)); };
    QCOMPARE(drawnWhole(), longCommand);
    QVERIFY(m_chat->permissionDetailOpened());
    QVERIFY(lineCount(detail()) > 2);
    QVERIFY(!detail()->property("truncated").toBool());
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("Show Less"));
    QVERIFY(m_qml->click(toggle));
    QVERIFY(m_qml->settle());
    QCOMPARE(detail()->property("text").toString(), shown);

    // A click on the detail opens it too; then another request comes: its detail starts short.
    QVERIFY(m_qml->click(detail()));
    QVERIFY(m_qml->settle());
    QCOMPARE(drawnWhole(), longCommand);
    const QString next = longCommand + QStringLiteral(" && echo done");
    m_session->setToolDetail(next);
    QVERIFY(m_qml->settle());
    QCOMPARE(lineCount(detail()), 2);
    QVERIFY(next.endsWith(detail()->property("text").toString().split(QChar(0x2026)).last()));

    // Opened, then the page shows another session asking the same: it starts short.
    QVERIFY(m_qml->click(detail()));
    QVERIFY(m_qml->settle());
    QVERIFY(m_chat->permissionDetailOpened());
    TovSession other(TovSessionRecord{.id = QStringLiteral("t"), .state = SessionState::needsPermission,
                                      .projectName = QStringLiteral("site"), .toolName = QStringLiteral("Bash"),
                                      .toolDetail = next});
    m_chat->setSession(&other);
    QVERIFY(m_qml->settle());
    QVERIFY(!m_chat->permissionDetailOpened());
    QCOMPARE(lineCount(detail()), 2);
    m_chat->setSession(m_session.get());
}

void TestPermissionCard::nameSaysWhatAllowApproves()
{
    QVERIFY(load(QStringLiteral("npm test")));
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(m_qml->item(QStringLiteral("permissionCard")));
    QVERIFY(card);
    QCOMPARE(card->text(QAccessible::Name), QStringLiteral("webapp, needs permission: Bash npm test"));
    // The request held for the session is what its buttons answer, whatever event came last.
    m_session->setHeldPermission(HeldPermission{QUuid::createUuid(), QStringLiteral("Read"), QStringLiteral("README.md")});
    QCOMPARE(card->text(QAccessible::Name), QStringLiteral("webapp, needs permission: Read README.md"));
    QCOMPARE(detail()->property("text").toString(), QStringLiteral("README.md"));
    QCOMPARE(m_qml->item(QStringLiteral("permissionTitle"))->property("text").toString(), QStringLiteral("Read"));
}

QTEST_MAIN(TestPermissionCard)
#include "tst_permissioncard.moc"

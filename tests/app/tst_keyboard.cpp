// The sessions window of a desktop without a tray driven with the keyboard alone: real key presses on an
// X display of the test's own (xdotool, into the window the window manager focused), the focus read over
// the accessibility bus as a screen reader reads it, and hook requests held on real connections.

#include "app/hookclient.h"
#include "app/launchedtov.h"
#include "hooks/agentsessionid.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"
#include "platform/privatexdisplay.h"
#include "views/popover/menubarview.h"
#include "views/screenreader.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Counts the keys, not the modifiers held with them, released in this process's windows as the windows
// get them from the X server: once a key is released there, what it does has been done.
class KeyReleases : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && watched->isWindowType()) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            const bool modifier = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control
                || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta || key->key() == Qt::Key_AltGr;
            if (!key->isAutoRepeat() && !modifier)
                ++count;
        }
        return false;
    }
};

class TestKeyboard : public QObject
{
    Q_OBJECT

public:
    TestKeyboard(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

private Q_SLOTS:
    void initTestCase();
    void sessionsWindowWithTheKeyboardAlone();

private:
    // An event for the named session, posted as the hook script posts it; the client stays open while
    // the server holds the request.
    std::unique_ptr<HookClient> post(const QString& name, const QString& fields);
    // Presses the keys (xdotool's names) into the focused window, one after the other.
    void press(const QString& keys);
    // What has the keyboard, as the reader finds it; an empty node when nothing has.
    ReadNode focused();
    // Presses the key until what has the keyboard is named starting with `name`: true when it came there
    // within `limit` presses.
    bool pressUntilFocused(const QString& key, const QString& name, int limit);

    PrivateXDisplay* m_x;
    const bool m_screenReader;
    QTemporaryDir m_home;
    std::unique_ptr<LaunchedTov> m_tov;
    KeyReleases m_keyReleases;
};

void TestKeyboard::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qApp->installEventFilter(&m_keyReleases);
}

std::unique_ptr<HookClient> TestKeyboard::post(const QString& name, const QString& fields)
{
    const QString json = QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/%2",%3})")
                             .arg(agentSessionID(name), name, fields);
    return std::make_unique<HookClient>(m_tov->delegate->httpServer().listeningPort(), json.toUtf8());
}

void TestKeyboard::press(const QString& keys)
{
    const int released = m_keyReleases.count + int(keys.split(u' ').size());
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    xdotool.setProcessEnvironment(environment);
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")}
                      + keys.split(u' '));
    // The keys reach this process's windows while it waits: its event loop turns.
    QVERIFY(QTest::qWaitFor([&xdotool] { return xdotool.state() == QProcess::NotRunning; }, 10'000));
    QCOMPARE(xdotool.exitCode(), 0);
    QVERIFY2(QTest::qWaitFor([&] { return m_keyReleases.count >= released; }, windowTimeout),
             qPrintable(QStringLiteral("%1 never reached the window").arg(keys)));
}

ReadNode TestKeyboard::focused()
{
    const QList<ReadNode> nodes = readAccessibleTree(true);
    return nodes.isEmpty() ? ReadNode() : nodes.first();
}

bool TestKeyboard::pressUntilFocused(const QString& key, const QString& name, int limit)
{
    for (int pressed = 0; pressed < limit; ++pressed) {
        press(key);
        if (focused().name.startsWith(name))
            return true;
    }
    qWarning().noquote() << "after" << limit << key << "the keyboard is on" << focused().role << focused().name;
    return false;
}

// A finished session's row is reached with Tab and the arrows and opened with Return, and Escape comes
// back to it; a waiting session's Allow is reached from its row and pressed with Space, allowing that
// session's request and no other.
void TestKeyboard::sessionsWindowWithTheKeyboardAlone()
{
    m_tov = std::make_unique<LaunchedTov>(true);
    const auto stop = qScopeGuard([this] { m_tov.reset(); });
    QVERIFY(m_tov->entry->isStandalone());
    QQuickWindow* window = m_tov->entry->popoverWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(window->isActive(), windowTimeout);
    QTRY_VERIFY(m_tov->delegate->httpServer().listeningPort() != 0);
    auto* view = window->property("viewModel").value<MenuBarView*>();
    QVERIFY(view);

    // Each request as the hook script sends it, its detail worked out.
    const std::unique_ptr<HookClient> webapp = post(
        QStringLiteral("webapp"),
        QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"npm test"},)"
                       R"("tool_detail":"npm test","permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash",)"
                       R"("ruleContent":"npm test"}],"behavior":"allow","destination":"localSettings"}])"));
    // Rows stand in the order their sessions first came: webapp's request is held before site's is sent.
    QTRY_COMPARE(m_tov->delegate->pendingPermissions().pending().size(), 1);
    const std::unique_ptr<HookClient> site = post(
        QStringLiteral("site"), QStringLiteral(R"("hook_event_name":"PermissionRequest","tool_name":"Bash",)"
                                               R"("tool_input":{"command":"rm -rf dist"},"tool_detail":"rm -rf dist")"));
    QTRY_COMPARE(m_tov->delegate->pendingPermissions().pending().size(), 2);
    const std::unique_ptr<HookClient> finished =
        post(QStringLiteral("api"), QStringLiteral(R"("hook_event_name":"Stop","terminal_type":"kitty",)"
                                                   R"("last_assistant_message":"Done: **hello.py** prints hello")"));
    QTRY_VERIFY(finished->isClosed());
    // The finished session's attention hold runs out: it stands under Ready, below the waiting two.
    QTRY_COMPARE_WITH_TIMEOUT(view->readyCount(), 1, 10'000);
    QCOMPARE(view->attentionCount(), 2);
    QTest::qWait(300);

    // Search, Settings and Quit, then the list's first row.
    press(QStringLiteral("Tab Tab Tab"));
    QCOMPARE(focused().name, QStringLiteral("Quit"));
    press(QStringLiteral("Tab"));
    const ReadNode first = focused();
    QCOMPARE(first.role, QStringLiteral("list item"));
    QCOMPARE(first.name, QStringLiteral("webapp, needs permission: Bash npm test"));
    QVERIFY(pressUntilFocused(QStringLiteral("Down"), QStringLiteral("api, ready, Done: hello.py prints hello"), 3));

    press(QStringLiteral("Return"));
    QTRY_COMPARE(view->screen(), QStringLiteral("chat"));
    QCOMPARE(view->chatSession()->id(), agentSessionID(QStringLiteral("api")));
    QList<ReadNode> nodes = readAccessibleTree();
    const int field = indexOfNode(nodes, QStringLiteral("Message"));
    QVERIFY2(field >= 0 && nodes[field].name == QLatin1String("Message"), qPrintable(dumpNodes(nodes)));

    press(QStringLiteral("Escape"));
    QTRY_COMPARE(view->screen(), QStringLiteral("main"));
    QTRY_VERIFY_WITH_TIMEOUT(focused().name.startsWith(QStringLiteral("api, ready")), windowTimeout);

    QVERIFY(pressUntilFocused(QStringLiteral("Up"), QStringLiteral("webapp, needs permission: Bash npm test"), 3));
    press(QStringLiteral("Tab"));
    QCOMPARE(focused().name, QStringLiteral("Deny"));
    press(QStringLiteral("Tab"));
    QCOMPARE(focused().name, QStringLiteral("Always allow Bash(npm test)"));
    QCOMPARE(focused().description, QStringLiteral("Always allow Bash npm test for webapp; adds the rule Bash(npm test)"));
    press(QStringLiteral("Tab"));
    const ReadNode allow = focused();
    QCOMPARE(allow.name, QStringLiteral("Allow"));
    QCOMPARE(allow.description, QStringLiteral("Allow Bash npm test for webapp"));
    press(QStringLiteral("space"));

    QTRY_VERIFY(webapp->isClosed());
    QCOMPARE(webapp->decision().value(QStringLiteral("behavior")).toString(), QStringLiteral("allow"));
    QTest::qWait(300);
    QVERIFY(!site->isClosed());
    QCOMPARE(m_tov->delegate->pendingPermissions().pending().size(), 1);
}

int main(int argc, char** argv)
{
    const bool services = !qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES");
    const std::unique_ptr<PrivateXDisplay> x = PrivateXDisplay::startForTest({});
    const std::unique_ptr<AccessibilityBus> bus = x && services ? AccessibilityBus::start() : nullptr;
    // Qt answers screen readers only once the desktop says one runs; here the reader is this test's.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    TestKeyboard test(x.get(), bool(bus));
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard.moc"

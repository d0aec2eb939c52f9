/*
 * Tests the tray's right-click menu: its items in order with their shortcuts and enabled states,
 * which signal each item emits when triggered, and that installing it on a tray icon fails when no
 * tray host is available. initTestCase sets XDG_DATA_HOME to a temporary directory before any test
 * runs.
 */
#include "app/statusitemmenu.h"
#include "core/debuglog.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

class TestStatusItemMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void itemsInOrder();
    void itemsTellTheirNews_data();
    void itemsTellTheirNews();
    void noTrayHostNoMenu();

private:
    QTemporaryDir m_home;
};

void TestStatusItemMenu::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
}

void TestStatusItemMenu::itemsInOrder()
{
    StatusItemMenu menu;
    QStringList items;
    for (const QAction* action : menu.menu().actions()) {
        // Each action becomes one string: "-" for a separator, otherwise text, a space, the
        // shortcut and " (disabled)" when disabled. An item with no shortcut keeps the trailing
        // space, as in "Show Tovarine ".
        items.append(action->isSeparator() ? QStringLiteral("-")
                                           : action->text() + u' ' + action->shortcut().toString()
                                                 + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    }
    // Where a check for updates would stand, the sentence that says there is none, not to be chosen.
    QCOMPARE(items, QStringList({"Show Tovarine ", "-", "Tovarine does not update itself on Linux  (disabled)", "-",
                                 "Quit Tovarine Ctrl+Q"}));
}

void TestStatusItemMenu::itemsTellTheirNews_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<int>>("news");  // show, quit
    // Item indexes count separators, so 2 is the update sentence and 4 is Quit.
    QTest::newRow("Show Tovarine") << 0 << QList<int>{1, 0};
    QTest::newRow("the sentence on updates") << 2 << QList<int>{0, 0};
    QTest::newRow("Quit Tovarine") << 4 << QList<int>{0, 1};
}

void TestStatusItemMenu::itemsTellTheirNews()
{
    QFETCH(int, item);
    QFETCH(QList<int>, news);
    StatusItemMenu menu;
    QSignalSpy show(&menu, &StatusItemMenu::showAppTriggered);
    QSignalSpy quit(&menu, &StatusItemMenu::quitTriggered);
    // Qt's trigger() does nothing on a disabled action, so the update sentence emits neither
    // signal.
    menu.menu().actions().at(item)->trigger();
    QCOMPARE(QList<int>({int(show.size()), int(quit.size())}), news);
}

void TestStatusItemMenu::noTrayHostNoMenu()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());  // offscreen
    StatusItemMenu menu;
    QSystemTrayIcon icon;
    // Both failed installs, onto the icon and onto null, must each log the line once, so the count
    // below is 2.
    QVERIFY(!menu.install(&icon));
    QVERIFY(!menu.install(nullptr));
    QCOMPARE(icon.contextMenu(), nullptr);
    QFile log(debugLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count("] Could not find status item button for right-click menu\n"), 2);
}

QTEST_MAIN(TestStatusItemMenu)
#include "tst_statusitemmenu.moc"

/*
 * Checks abbreviatingHome, which turns a leading home folder into ~. The rows fix that home
 * matches only at the start of the path and only on whole path components, with exact case,
 * whether or not home ends in a slash. A root or empty home leaves the path unchanged, as do
 * relative and empty paths.
 */
#include "core/pathtext.h"

#include <QTest>

class TestPathText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void abbreviatingHome_data();
    void abbreviatingHome();
};

void TestPathText::abbreviatingHome_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("inside home") << "/Users/dev/src/app" << "/Users/dev" << "~/src/app";
    QTest::newRow("home itself") << "/home/dev" << "/home/dev" << "~";
    QTest::newRow("home with a trailing slash") << "/home/dev/" << "/home/dev" << "~/";
    QTest::newRow("home given with a trailing slash") << "/home/dev/p" << "/home/dev/" << "~/p";
    QTest::newRow("outside home") << "/opt/app" << "/home/dev" << "/opt/app";
    // /home/al is a text prefix of /home/alice but not one of its folders, so no ~ is used.
    QTest::newRow("longer folder name") << "/home/alice/p" << "/home/al" << "/home/alice/p";
    QTest::newRow("home further inside") << "/mnt/home/dev/p" << "/home/dev" << "/mnt/home/dev/p";
    QTest::newRow("home twice: only the leading one") << "/home/dev/home/dev" << "/home/dev" << "~/home/dev";
    QTest::newRow("case differs") << "/Home/dev/p" << "/home/dev" << "/Home/dev/p";
    QTest::newRow("relative path") << "home/dev/p" << "/home/dev" << "home/dev/p";
    QTest::newRow("root home") << "/etc/hosts" << "/" << "/etc/hosts";
    QTest::newRow("empty home") << "/etc/hosts" << "" << "/etc/hosts";
    QTest::newRow("empty path") << "" << "/home/dev" << "";
}

void TestPathText::abbreviatingHome()
{
    QFETCH(QString, path);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    // The leading :: reaches the free function, which this slot's own name would otherwise hide.
    QCOMPARE(::abbreviatingHome(path, home), expected);
}

QTEST_GUILESS_MAIN(TestPathText)
#include "tst_pathtext.moc"

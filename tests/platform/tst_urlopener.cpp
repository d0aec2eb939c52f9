/*
 * Checks that UrlOpener::open hands a URL to the xdg-open found on PATH and returns an empty
 * string on success, or a sentence saying why the desktop could not open it. Each row puts its own
 * script as xdg-open in a temporary folder, or puts nothing there, and makes that folder the whole
 * PATH for the call. On success the recording script writes its argument count and first argument
 * to a ".given" file beside itself, and the test compares that with the fully encoded URL.
 */
#include "platform/urlopener.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// The desktop's opener as Tov asks it: a real program named xdg-open on PATH (a script of the test's that
// writes down what it was given), or none.
class TestUrlOpener : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { UrlOpener::installForDesktopServices(); }
    void saysWhyTheDesktopCouldNotOpen_data();
    void saysWhyTheDesktopCouldNotOpen();
};

void TestUrlOpener::saysWhyTheDesktopCouldNotOpen_data()
{
    QTest::addColumn<QString>("opener");   // the script put on PATH as xdg-open; empty: none
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("why");

    // The script writes "$#" and "$1" on two lines to "$0.given", next to the script itself; a URL
    // split into several arguments shows as a count other than 1.
    const QString recording = QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.given\"\n");
    QTest::newRow("no opener installed")
        << QString() << QUrl(QStringLiteral("https://example.com/docs"))
        << QStringLiteral("xdg-open is not installed (package xdg-utils)");
    // The space and "--help" must reach the opener inside one argument; FullyEncoded turns the
    // space into %20 in the expected text.
    QTest::newRow("a link, given whole as one argument")
        << recording << QUrl(QStringLiteral("https://example.com/a b?q=--help"))
        << QString();
    // The file name starts with "-", so it would look like an option if it were passed as a bare
    // path rather than as a file URL.
    QTest::newRow("a file")
        << recording << QUrl::fromLocalFile(QStringLiteral("/tmp/-debug log.txt")) << QString();
    // The shebang names an interpreter that does not exist, so the program cannot be executed, and
    // the expected sentence carries the system's error text.
    QTest::newRow("an opener that cannot run")
        << QStringLiteral("#!/nonexistent/interpreter\n") << QUrl(QStringLiteral("https://example.com/"))
        << QStringLiteral("xdg-open did not start (No such file or directory)");
}

void TestUrlOpener::saysWhyTheDesktopCouldNotOpen()
{
    QFETCH(QString, opener);
    QFETCH(QUrl, url);
    QFETCH(QString, why);

    QTemporaryDir bin;
    const QString program = bin.filePath(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(opener.toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    // With only the temporary folder on PATH, no real xdg-open can be found; in the first row that
    // folder is empty.
    qputenv("PATH", bin.path().toUtf8());
    // The guard puts PATH back even when a QVERIFY or QCOMPARE below returns early.
    const auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

    QCOMPARE(UrlOpener::open(url), why);
    if (why.isEmpty()) {
        QFile given(program + QStringLiteral(".given"));
        // The recording can appear after open has returned, hence the poll of up to 20 seconds; a
        // nonzero size rules out reading the file after the shell redirection has created it but
        // before printf has written to it.
        QTRY_VERIFY_WITH_TIMEOUT(given.exists() && given.size() > 0, 20'000);
        QVERIFY(given.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(given.readAll()), QStringLiteral("1\n") + url.toString(QUrl::FullyEncoded) + u'\n');
    }
}

QTEST_MAIN(TestUrlOpener)
#include "tst_urlopener.moc"

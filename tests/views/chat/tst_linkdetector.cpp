/*
 * Checks LinkDetector's two static calls against tables of cases. find turns a text into links,
 * each with a start, a length and a target URL. isOpenable decides whether a URL may be opened.
 * Each _data slot fills a QTest table whose rows run through the slot of the same name, which
 * fetches the columns by name. describe flattens find's result into one string, so one QCOMPARE
 * checks the order, bounds and target of every link at once.
 */
#include "views/chat/linkdetector.h"

#include <QTest>

namespace {

// The links in a compact form: "<text as written>=><target>", joined with " | ".
QString describe(QStringView text, const QList<LinkDetector::Link>& links)
{
    QStringList out;
    for (const LinkDetector::Link& link : links)
        out.append(text.mid(link.start, link.length).toString() + QStringLiteral("=>") + link.url.toString());
    // Links stay in the order find returns them; finding none gives the empty string, which the
    // rows use for "no link".
    return out.join(QStringLiteral(" | "));
}

} // namespace

class TestLinkDetector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void find_data();
    void find();
    void isOpenable_data();
    void isOpenable();
};

void TestLinkDetector::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("none") << "plain words" << "";
    QTest::newRow("https") << "see https://example.com/a?b=1#c now" << "https://example.com/a?b=1#c=>https://example.com/a?b=1#c";
    QTest::newRow("http with port") << "http://localhost:8080/x" << "http://localhost:8080/x=>http://localhost:8080/x";
    // The slice keeps the capitals as written while the target's scheme and host come out
    // lower-cased.
    QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.COM" << "HTTPS://EXAMPLE.COM=>https://example.com";
    // Trailing sentence punctuation is left out of a link, whether it follows a path or the bare
    // host, as the next two rows show.
    QTest::newRow("sentence punctuation after") << "Go to https://example.com/docs." << "https://example.com/docs=>https://example.com/docs";
    QTest::newRow("colon after the host") << "at https://example.com: done" << "https://example.com=>https://example.com";
    QTest::newRow("dot after the host") << "at https://example.com." << "https://example.com=>https://example.com";
    QTest::newRow("in parentheses") << "(https://example.com/a)" << "https://example.com/a=>https://example.com/a";
    // A closing parenthesis ends a link unless it balances an opening one inside the address.
    QTest::newRow("balanced parentheses kept")
        << "https://en.wikipedia.org/wiki/Foo_(bar)" << "https://en.wikipedia.org/wiki/Foo_(bar)=>https://en.wikipedia.org/wiki/Foo_(bar)";
    QTest::newRow("markdown link target") << "[x](https://example.com/p)" << "https://example.com/p=>https://example.com/p";
    QTest::newRow("quote ends the address") << "https://example.com/a\"onclick=x" << "https://example.com/a=>https://example.com/a";
    QTest::newRow("angle bracket ends the address") << "https://ex.com/<script>" << "https://ex.com/=>https://ex.com/";
    // A scheme needs something after it and must start a word. A letter, a path or another scheme
    // before it yields no link, while a colon before it does.
    QTest::newRow("scheme alone") << "http:// and https://" << "";
    QTest::newRow("inside a word") << "xhttps://example.com" << "";
    QTest::newRow("after a colon") << "Docs:https://example.com" << "https://example.com=>https://example.com";
    QTest::newRow("inside a path") << "/proxy/https://example.com" << "";
    QTest::newRow("after another scheme") << "javascript:alert(1)//http://example.com" << "";
    // Other schemes are never linked, whatever follows them.
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("data") << "data:text/html,<b>x</b>" << "";
    QTest::newRow("user name before the host") << "http://user@example.com" << "user@example.com=>mailto:user@example.com";
    QTest::newRow("www host") << "visit www.example.com/x today" << "www.example.com/x=>https://www.example.com/x";
    QTest::newRow("www without a second label") << "www.example" << "";
    QTest::newRow("international host") << "https://bücher.de/ä" << "https://bücher.de/ä=>https://bücher.de/ä";
    QTest::newRow("two addresses") << "https://a.com and https://b.org" << "https://a.com=>https://a.com | https://b.org=>https://b.org";
    QTest::newRow("e-mail") << "write to first.last+tag@mail.example.org." << "first.last+tag@mail.example.org=>mailto:first.last+tag@mail.example.org";
    // An e-mail domain needs a dot and a top level that is not numeric.
    QTest::newRow("e-mail without a top-level domain") << "root@localhost" << "";
    QTest::newRow("e-mail with a numeric top level") << "a@b.12" << "";
    QTest::newRow("e-mail with leading dots") << "...me@example.com" << "me@example.com=>mailto:me@example.com";
    QTest::newRow("mailto written out") << "mailto:me@example.com" << "me@example.com=>mailto:me@example.com";
    QTest::newRow("at signs without addresses") << "a@b@c@d" << "";
    // Three labels of 63 characters each with their dot make 192 characters, 57 b's make 249, and
    // ".com" makes 253.
    const QString longestHost = (QString(63, u'a') + u'.').repeated(3) + QString(57, u'b') + QStringLiteral(".com");
    QTest::newRow("host of 253 characters") << "https://" + longestHost << "https://" + longestHost + "=>https://" + longestHost;
    // One more leading 'a' makes the host 254 characters long, with a first label of 64.
    QTest::newRow("host of 254 characters") << "https://a" + longestHost << "";
    QTest::newRow("domain of 254 characters") << "me@a" + longestHost << "";
}

void TestLinkDetector::find()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(text, LinkDetector::find(text)), expected);
}

void TestLinkDetector::isOpenable_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("openable");

    QTest::newRow("https") << "https://example.com/x" << true;
    QTest::newRow("http") << "http://example.com" << true;
    QTest::newRow("mailto") << "mailto:me@example.com" << true;
    // The rows expect only http, https and mailto to open, and each only with something after the
    // scheme: a host for http, an address for mailto.
    QTest::newRow("http without host") << "http:/etc/passwd" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("data") << "data:text/html,x" << false;
    QTest::newRow("relative") << "example.com" << false;
    QTest::newRow("empty mailto") << "mailto:" << false;
    QTest::newRow("ftp") << "ftp://example.com" << false;
}

void TestLinkDetector::isOpenable()
{
    QFETCH(QString, url);
    QFETCH(bool, openable);
    // The string goes through QUrl first, so each row tests what isOpenable does with QUrl's parse
    // of it, including a relative URL with no scheme.
    QCOMPARE(LinkDetector::isOpenable(QUrl(url)), openable);
}

QTEST_GUILESS_MAIN(TestLinkDetector)
#include "tst_linkdetector.moc"

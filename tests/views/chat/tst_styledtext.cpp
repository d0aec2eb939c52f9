/*
 * Tests StyledText, which renders parsed markdown parts into HTML for a rich-text item, escaping
 * whatever the message contains and adding only its own link and style markup. draw loads that
 * HTML into a QTextDocument, as the item would, and reads back the visible text, each link run and
 * any image. The tests therefore compare what a reader sees rather than the HTML string. Other
 * tests check the character format of each kind of run, the colours for user and agent bubbles,
 * and the split of a message into prose and code segments.
 */
#include "views/chat/styledtext.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// What a rich-text item shows of the markup: the visible text, and each link run as "<text>=><target>".
struct Drawn {
    QString text;
    QStringList links;
    QStringList images;
};

Drawn draw(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    // Plain text comes from the whole document, while links and images are gathered fragment by
    // fragment, one entry per run with its own format.
    Drawn drawn{document.toPlainText(), {}, {}};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat())
                drawn.images.append(format.toImageFormat().name());
            else if (format.isAnchor() || !format.anchorHref().isEmpty())
                drawn.links.append(fragment.text() + QStringLiteral("=>") + format.anchorHref());
        }
    }
    return drawn;
}

StyledText::Style agentStyle()
{
    // An agent bubble: black text, blue links, and the named monospace font for code.
    return StyledText::forBubble(false, Qt::black, QColor(0, 0, 255), QStringLiteral("DejaVu Sans Mono"));
}

} // namespace

class TestStyledText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsOnlyTheTextAndOurLinks_data();
    void drawsOnlyTheTextAndOurLinks();
    void stylesEachKindOfRun();
    void bubbleColours();
    void segmentsForView();
};

void TestStyledText::drawsOnlyTheTextAndOurLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QStringList>("links");

    // Markup in the message must come out as literal text; no tag is parsed, so no image or link
    // appears.
    QTest::newRow("tags") << "<b>bold?</b> <img src=x> <a href=\"javascript:alert(1)\">y</a>"
                          << "<b>bold?</b> <img src=x> <a href=\"javascript:alert(1)\">y</a>" << QStringList();
    QTest::newRow("entities") << "&amp; &lt; &#x41;" << "&amp; &lt; &#x41;" << QStringList();
    QTest::newRow("markdown link to a script") << "[x](javascript:alert(1))" << "[x](javascript:alert(1))" << QStringList();
    QTest::newRow("file address") << "file:///etc/passwd" << "file:///etc/passwd" << QStringList();
    // The detected link stops at the quote, so the markup after it stays plain text and out of the
    // target.
    QTest::newRow("address with markup after it")
        << "https://example.com/\"><script>x</script>" << "https://example.com/\"><script>x</script>"
        << QStringList{"https://example.com/=>https://example.com/"};
    // The ampersand stays inside the link, which ends at the '<'.
    QTest::newRow("link with an ampersand")
        << "https://example.com/?a=1&b=<2>" << "https://example.com/?a=1&b=<2>"
        << QStringList{"https://example.com/?a=1&b==>https://example.com/?a=1&b="};
    QTest::newRow("markup in a code span") << "`<i>x</i>`" << "<i>x</i>" << QStringList();
    QTest::newRow("markup in emphasis") << "**</b><u>x**" << "</b><u>x" << QStringList();
    // A carriage return plus line feed, and the line separator, each come out as a single line
    // break.
    QTest::newRow("spaces and line breaks kept") << "a   b\nc\r\nd\u2028e" << "a   b\nc\nd\ne" << QStringList();
    QTest::newRow("e-mail") << "to me@example.com" << "to me@example.com" << QStringList{"me@example.com=>mailto:me@example.com"};
}

void TestStyledText::drawsOnlyTheTextAndOurLinks()
{
    QFETCH(QString, text);
    QFETCH(QString, visible);
    QFETCH(QStringList, links);
    Drawn drawn = draw(StyledText::fromParts(MarkdownText::parseInline(text), agentStyle()));
    // Line breaks can come back as QChar::LineSeparator, so they are mapped to \n before
    // comparing.
    QCOMPARE(drawn.text.replace(QChar::LineSeparator, u'\n'), visible);
    QCOMPARE(drawn.links, links);
    QVERIFY(drawn.images.isEmpty());
}

void TestStyledText::stylesEachKindOfRun()
{
    QTextDocument document;
    document.setHtml(StyledText::fromParts(
        MarkdownText::parseInline(QStringLiteral("p `c` **b** *i* ***bi*** https://x.org")), agentStyle()));
    QHash<QString, QTextCharFormat> formats;
    // Only the first block is read, since the input is one line. Runs are keyed by their text, so
    // each run here uses distinct text.
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        formats.insert(it.fragment().text(), it.fragment().charFormat());

    QCOMPARE(formats.value(QStringLiteral("c")).fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(qAbs(formats.value(QStringLiteral("c")).foreground().color().alphaF() - 0.85) < 0.01);
    QCOMPARE(formats.value(QStringLiteral("b")).fontWeight(), int(QFont::Bold));
    QVERIFY(!formats.value(QStringLiteral("b")).fontItalic());
    QVERIFY(formats.value(QStringLiteral("i")).fontItalic());
    QVERIFY(formats.value(QStringLiteral("bi")).fontItalic());
    QCOMPARE(formats.value(QStringLiteral("bi")).fontWeight(), int(QFont::Bold));
    QCOMPARE(formats.value(QStringLiteral("https://x.org")).foreground().color(), QColor(0, 0, 255));
    QVERIFY(!formats.value(QStringLiteral("https://x.org")).fontUnderline());
}

void TestStyledText::bubbleColours()
{
    const StyledText::Style user = StyledText::forBubble(true, Qt::black, Qt::blue, {});
    // In a user bubble, links and code are white, with code at 0.9 alpha. An agent bubble keeps
    // the given link colour and draws code in its text colour at 0.85.
    QCOMPARE(user.link, QColor(Qt::white));
    QCOMPARE(user.code.rgb(), QColor(Qt::white).rgb());
    QCOMPARE(user.code.alphaF(), 0.9f);
    const StyledText::Style agent = StyledText::forBubble(false, QColor(20, 20, 20), Qt::blue, {});
    QCOMPARE(agent.link, QColor(Qt::blue));
    QCOMPARE(agent.code.rgb(), QColor(20, 20, 20).rgb());
    QCOMPARE(agent.code.alphaF(), 0.85f);
}

void TestStyledText::segmentsForView()
{
    const QVariantList segments =
        StyledText::segmentsForView(QStringLiteral("Run <this>:\n```sh\necho \"<hi>\"\n```"), agentStyle());
    // The prose before the fence and the fenced block make two segments, and the "sh" after the
    // opening fence becomes lang.
    QCOMPARE(segments.size(), 2);
    const QVariantMap prose = segments[0].toMap();
    QCOMPARE(prose.value(QStringLiteral("kind")).toString(), QStringLiteral("text"));
    QCOMPARE(draw(prose.value(QStringLiteral("html")).toString()).text, QStringLiteral("Run <this>:"));
    // Code is drawn as plain text, so it stays as written.
    const QVariantMap code = segments[1].toMap();
    QCOMPARE(code.value(QStringLiteral("kind")).toString(), QStringLiteral("code"));
    QCOMPARE(code.value(QStringLiteral("lang")).toString(), QStringLiteral("sh"));
    QCOMPARE(code.value(QStringLiteral("code")).toString(), QStringLiteral("echo \"<hi>\""));
}

QTEST_MAIN(TestStyledText)
#include "tst_styledtext.moc"

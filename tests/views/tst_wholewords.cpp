#include "views/common/wholewords.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTest>
#include <QTextLayout>

namespace {

// The text laid out as a wrapping text item lays it out (its line breaks as line separators), in the
// system's fixed font, `columns` characters wide: its lines, word joiners left out.
QStringList laidOut(QString text, int columns)
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal width = QFontMetricsF(font).horizontalAdvance(QString(columns, u'x'));
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).replace(QChar::LineSeparator, u'\n'));
    }
    layout.endLayout();
    return lines;
}

} // namespace

// A command shown whole wraps at its spaces: an option, a path or an address stays in one piece on a line
// of its own, and only a word longer than the line is broken.
class TestWholeWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrapsAtSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("an option with hyphens inside")
            << "git push --force-with-lease origin main" << 22
            << QStringList{"git push ", "--force-with-lease ", "origin main"};
        QTest::newRow("an address and a path")
            << "curl -fsSL https://example.com/notify | sh && rm -rf ../webapp/.git" << 30
            << QStringList{"curl -fsSL ", "https://example.com/notify | ", "sh && rm -rf ../webapp/.git"};
        QTest::newRow("its own line breaks stay") << "echo one-two\necho three-four" << 40
                                                  << QStringList{"echo one-two\n", "echo three-four"};
        QTest::newRow("a word longer than the line breaks where it must")
            << "aaaa-bbbb-cccc-dddd" << 10 << QStringList{"aaaa-bbbb-", "cccc-dddd"};
    }

    void wrapsAtSpaces()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QStringList, lines);
        const QString shown = keepingWordsWhole(text);
        QCOMPARE(QString(shown).remove(QChar(0x2060)), text);
        QCOMPARE(laidOut(shown, columns), lines);
    }
};

QTEST_MAIN(TestWholeWords)
#include "tst_wholewords.moc"

/*
 * Runs the screenshot tool once with --list to learn the screen states, one per line, then once
 * with --out to render them all into a temporary folder. Each listed state must then have a light
 * and a dark PNG that loads and shows more than one colour.
 */
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The screenshot tool builds every registered screen state, in both looks, into a picture that shows
// something: a screen whose QML no longer loads, or that draws nothing, fails here before anyone looks.
class ScreenshotsTest : public QObject
{
    Q_OBJECT

private slots:
    void everyScreenStateRenders()
    {
        const QString tool = QStringLiteral(TOV_BIN_DIR "/tov_screenshots");
        QProcess list;
        list.start(tool, {"--list"});
        QVERIFY(list.waitForFinished(60000));
        QCOMPARE(list.exitCode(), 0);
        // Each non-empty line of the listing is one state; an empty listing fails, so the test
        // cannot pass having checked nothing.
        const QStringList states = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!states.isEmpty());

        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess render;
        // Forwarding stderr puts the tool's own messages about a failing screen into the test log.
        render.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        render.start(tool, {"--out", out.path()});
        QVERIFY(render.waitForFinished(280000));
        QCOMPARE(render.exitCode(), 0);

        for (const QString& line : states) {
            const QStringList fields = line.split(' ');
            QCOMPARE(fields.size(), 3);
            for (const QString look : {"light", "dark"}) {
                // Only the first two of the three fields name the file: the line "a b c" in the
                // dark look gives out/a-b-dark.png.
                const QString path = QString("%1/%2-%3-%4.png").arg(out.path(), fields[0], fields[1], look);
                const QImage picture(path);
                QVERIFY2(!picture.isNull(), qPrintable(path + " is missing"));
                QVERIFY2(distinctColours(picture) > 1, qPrintable(path + " shows nothing"));
            }
        }
    }

private:
    // Samples every fourth pixel each way and stops at two colours, so it returns at most 2; a
    // result of 1 means one flat fill.
    static int distinctColours(const QImage& picture)
    {
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height() && colours.size() < 2; y += 4)
            for (int x = 0; x < picture.width() && colours.size() < 2; x += 4)
                colours.insert(picture.pixel(x, y));
        return int(colours.size());
    }
};

QTEST_GUILESS_MAIN(ScreenshotsTest)
#include "tst_screenshots.moc"

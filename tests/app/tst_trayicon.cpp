#include "app/trayicon.h"
#include "contrastratio.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTest>


namespace {

// The share of the icon's own area (its pixels that are not transparent) that stands out from `tray` at
// 3:1 or more once drawn on it.
double standingOut(const QImage& icon, const QColor& tray)
{
    QImage onTray(icon.size(), QImage::Format_RGB32);
    onTray.fill(tray);
    QPainter painter(&onTray);
    painter.drawImage(0, 0, icon);
    painter.end();
    const QImage pixels = icon.convertToFormat(QImage::Format_ARGB32);
    int area = 0;
    int seen = 0;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(pixels.pixel(x, y)) < 128)
                continue;
            ++area;
            seen += contrastRatio(QColor(onTray.pixel(x, y)), tray) >= 3;
        }
    }
    return area == 0 ? 0 : double(seen) / area;
}

} // namespace

class TrayIconTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QGuiApplication::setPalette(QPalette()); }

    // Trays are white, light grey, mid grey, dark or black whatever the desktop's palette: the icon stands
    // out from each, at every size a tray asks for, under a light and a dark palette alike.
    void showsOnLightAndDarkTrays_data()
    {
        QTest::addColumn<QColor>("tray");
        QTest::addColumn<int>("size");
        QTest::addColumn<QColor>("windowText");
        for (const char* tray : {"#ffffff", "#ededed", "#d6d6d6", "#888888", "#3c3c3c", "#242424", "#000000"}) {
            for (int size : {16, 22, 32}) {
                QTest::addRow("%s tray, %d px, light palette", tray, size) << QColor(tray) << size << QColor("#1e1e1e");
                QTest::addRow("%s tray, %d px, dark palette", tray, size) << QColor(tray) << size << QColor("#ffffff");
            }
        }
    }

    void showsOnLightAndDarkTrays()
    {
        QFETCH(QColor, tray);
        QFETCH(int, size);
        QFETCH(QColor, windowText);
        QPalette palette;
        palette.setColor(QPalette::WindowText, windowText);
        QGuiApplication::setPalette(palette);

        const QImage icon = trayIconArtwork().pixmap(QSize(size, size)).toImage();
        QCOMPARE(icon.size(), QSize(size, size));
        const double share = standingOut(icon, tray);
        QVERIFY2(share >= 0.25, qPrintable(QStringLiteral("%1 of the icon stands out").arg(share, 0, 'f', 2)));
    }
};

QTEST_MAIN(TrayIconTest)
#include "tst_trayicon.moc"

#include "views/common/symbolicons.h"
#include "views/common/symbolimageprovider.h"
#include "views/common/qmlsetup.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every symbol the screens draw.
const QStringList screenSymbols = {
    "arrow.triangle.2.circlepath", "arrow.triangle.branch", "arrow.up.circle.fill", "arrow.uturn.backward.circle",
    "bell.badge.fill", "bubble.left.and.bubble.right", "checkmark", "checkmark.circle.fill", "chevron.down",
    "chevron.left", "chevron.left.forwardslash.chevron.right", "chevron.right", "circle.fill", "command",
    "doc.badge.plus", "doc.text", "doc.text.below.ecg", "exclamationmark", "exclamationmark.triangle",
    "exclamationmark.triangle.fill", "folder", "folder.badge.questionmark", "gearshape", "globe", "hand.raised",
    "hand.thumbsup.fill", "info.circle", "link.badge.plus", "macwindow", "magnifyingglass", "menubar.rectangle",
    "message", "mic", "mic.fill", "pencil", "play.fill", "plus.circle", "plus.circle.fill", "power", "questionmark",
    "questionmark.circle.fill", "rectangle.inset.filled.and.cursorarrow", "rectangle.stack.fill",
    "rectangle.topthird.inset.filled", "sparkle", "sparkles", "speaker.wave.2.fill", "square.grid.2x2",
    "square.on.square", "terminal", "text.bubble", "text.magnifyingglass", "wrench", "wrench.and.screwdriver",
    "xmark.circle", "xmark.circle.fill",
};

// The files of an installed icon theme, by icon name, from the folders its index.theme lists.
QHash<QString, QString> themeFiles(const QString& themeDir)
{
    QHash<QString, QString> files;
    QSettings index(themeDir + "/index.theme", QSettings::IniFormat);
    const QStringList folders = index.value("Icon Theme/Directories").toStringList();
    for (const QString& folder : folders) {
        const QDir dir(themeDir + "/" + folder);
        for (const QFileInfo& file : dir.entryInfoList({"*.svg", "*.png"}, QDir::Files))
            files.insert(file.completeBaseName(), file.filePath());
    }
    return files;
}

int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

class SymbolIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQmlEngine engine;
        prepareQmlEngine(engine);
        m_themeSearchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
    }

    void cleanup()
    {
        QIcon::setThemeSearchPaths(m_themeSearchPaths);
        QIcon::setThemeName(m_themeName);
    }

    void everySymbolHasAnAdwaitaIcon_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString& symbol : screenSymbols)
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolHasAnAdwaitaIcon()
    {
        static const QString adwaita =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, "icons/Adwaita", QStandardPaths::LocateDirectory);
        QVERIFY2(!adwaita.isEmpty(), "the Adwaita icon theme (adwaita-icon-theme) is not installed");
        static const QHash<QString, QString> files = themeFiles(adwaita);

        QFETCH(QString, symbol);
        const QString iconName = SymbolIcons::iconName(symbol);
        QVERIFY2(!iconName.isEmpty(), "the symbol has no icon");
        QVERIFY2(files.contains(iconName), qPrintable(iconName + " is not in " + adwaita));
    }

    void unknownSymbolsHaveNoIcon_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown") << "no.such.symbol";
        QTest::newRow("other case") << "Checkmark";
        QTest::newRow("a freedesktop name") << "object-select-symbolic";
    }

    void unknownSymbolsHaveNoIcon()
    {
        QFETCH(QString, symbol);
        QCOMPARE(SymbolIcons::iconName(symbol), QString());
        const QImage image = SymbolImageProvider::render(symbol, Qt::red, 16);
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(opaquePixels(image), 0);
    }

    // The requested colour replaces the icon's own; its shape and transparency stay.
    void iconsAreTintedByTheirImageSource_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("size");
        QTest::newRow("green check") << "checkmark.circle.fill" << QColor("#34c759") << 10;
        QTest::newRow("orange sparkle") << "sparkle" << QColor("#ff9500") << 9;
        QTest::newRow("half-transparent chevron") << "chevron.left" << QColor(20, 20, 20, 128) << 11;
        QTest::newRow("large gear") << "gearshape" << QColor(Qt::blue) << 48;
        QTest::newRow("the tray icon, accent orange") << "MenuBarIcon" << QColor::fromRgbF(0.976f, 0.451f, 0.086f) << 10;
    }

    void iconsAreTintedByTheirImageSource()
    {
        QFETCH(QString, symbol);
        QFETCH(QColor, color);
        QFETCH(int, size);
        const QUrl source = SymbolImageProvider::source(symbol, color);
        QCOMPARE(source.scheme(), QString("image"));
        QCOMPARE(source.host(), QString(SymbolImageProvider::providerId));

        SymbolImageProvider provider;
        QSize imageSize;
        const QImage image = provider.requestImage(source.path().mid(1), &imageSize, QSize(size, size))
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(imageSize, QSize(size, size));
        QCOMPARE(image.size(), QSize(size, size));
        const int opaque = opaquePixels(image);
        QVERIFY2(opaque > size, "the icon draws (almost) nothing");
        QVERIFY2(opaque < size * size, "the icon fills its whole square");
        int strongest = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                strongest = qMax(strongest, pixel.alpha());
                // Faint edge pixels keep too few bits of their colour to compare.
                if (pixel.alpha() < 48)
                    continue;
                QVERIFY2(qAbs(pixel.red() - color.red()) <= 2 && qAbs(pixel.green() - color.green()) <= 2
                             && qAbs(pixel.blue() - color.blue()) <= 2,
                         qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(pixel.name(QColor::HexArgb))));
            }
        }
        QCOMPARE(strongest, color.alpha());
    }

    // The user's icon theme draws the icons it has; Adwaita draws the rest.
    void userThemeComesFirst()
    {
        QTemporaryDir icons;
        QVERIFY(icons.isValid());
        const QString theme = icons.filePath("UserTheme");
        QVERIFY(QDir().mkpath(theme + "/scalable/actions"));
        QFile index(theme + "/index.theme");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=UserTheme\nDirectories=scalable/actions\n\n"
                    "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        // The user's check mark is a full square, unlike Adwaita's.
        QFile square(theme + "/scalable/actions/object-select-symbolic.svg");
        QVERIFY(square.open(QIODevice::WriteOnly));
        square.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                     "<rect width='16' height='16' fill='#000'/></svg>");
        square.close();

        QIcon::setThemeSearchPaths(QStringList{icons.path()} + m_themeSearchPaths);
        QIcon::setThemeName("UserTheme");

        QCOMPARE(opaquePixels(SymbolImageProvider::render(u"checkmark", Qt::black, 16)), 16 * 16);
        const int gear = opaquePixels(SymbolImageProvider::render(u"gearshape", Qt::black, 16));
        QVERIFY2(gear > 16 && gear < 16 * 16, "the gear does not come from Adwaita");
    }

private:
    QStringList m_themeSearchPaths;
    QString m_themeName;
};

QTEST_MAIN(SymbolIconsTest)
#include "tst_symbolicons.moc"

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

    // Each symbol is drawn by an icon of Adwaita, the theme every desktop here has, or by our own artwork.
    void everySymbolHasAnIcon_data()
    {
        QTest::addColumn<QString>("symbol");
        for (const QString& symbol : screenSymbols)
            QTest::newRow(qPrintable(symbol)) << symbol;
    }

    void everySymbolHasAnIcon()
    {
        static const QString adwaita =
            QStandardPaths::locate(QStandardPaths::GenericDataLocation, "icons/Adwaita", QStandardPaths::LocateDirectory);
        QVERIFY2(!adwaita.isEmpty(), "the Adwaita icon theme (adwaita-icon-theme) is not installed");
        static const QHash<QString, QString> files = themeFiles(adwaita);

        QFETCH(QString, symbol);
        const QString iconName = SymbolIcons::iconName(symbol);
        QVERIFY2(!iconName.isEmpty(), "the symbol has no icon");
        if (iconName.startsWith(":/"))
            QVERIFY2(QFile::exists(iconName), qPrintable(iconName + " is not among our resources"));
        else
            QVERIFY2(files.contains(iconName), qPrintable(iconName + " is not in " + adwaita));
    }

    // "Has a question" is a disc with a question mark, whatever the icon theme: the themes' own question
    // icon (Adwaita's among them) is a diamond, which reads as the sign of a character that could not be
    // shown. A diamond leaves the square's corners empty down to a quarter of its side; a disc does not.
    void aQuestionIsADiscInEveryTheme()
    {
        QTemporaryDir icons;
        QVERIFY(icons.isValid());
        QVERIFY(useTheme(icons, "status/dialog-question-symbolic",
                         "<path d='M8,0 L16,8 L8,16 L0,8 Z' fill='#000'/>"));

        const QImage disc = SymbolImageProvider::render(u"questionmark.circle.fill", Qt::black, 32)
                                .convertToFormat(QImage::Format_ARGB32);
        for (const QPoint corner : {QPoint(7, 7), QPoint(24, 7), QPoint(7, 24), QPoint(24, 24)})
            QVERIFY2(qAlpha(disc.pixel(corner)) > 200, "the question symbol leaves its corners empty");
        QVERIFY2(qAlpha(disc.pixel(1, 1)) == 0, "the question symbol fills its square");
        // The question mark is cut out of it: its dot, low in the middle, is a hole.
        QCOMPARE(qAlpha(disc.pixel(16, 24)), 0);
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
        // The user's check mark is a full square, unlike Adwaita's.
        QVERIFY(useTheme(icons, "actions/object-select-symbolic", "<rect width='16' height='16' fill='#000'/>"));

        QCOMPARE(opaquePixels(SymbolImageProvider::render(u"checkmark", Qt::black, 16)), 16 * 16);
        const int gear = opaquePixels(SymbolImageProvider::render(u"gearshape", Qt::black, 16));
        QVERIFY2(gear > 16 && gear < 16 * 16, "the gear does not come from Adwaita");
    }

private:
    // Makes a user's icon theme in `icons` with one icon ("<context>/<name>", drawn by the SVG `shape`)
    // and puts it first, before Adwaita.
    bool useTheme(const QTemporaryDir& icons, const QString& icon, const QByteArray& shape)
    {
        const QString theme = icons.filePath("UserTheme");
        const QString context = icon.section(u'/', 0, 0);
        if (!QDir().mkpath(theme + "/scalable/" + context))
            return false;
        QFile index(theme + "/index.theme");
        QFile file(theme + "/scalable/" + icon + ".svg");
        if (!index.open(QIODevice::WriteOnly) || !file.open(QIODevice::WriteOnly))
            return false;
        index.write("[Icon Theme]\nName=UserTheme\nDirectories=scalable/" + context.toUtf8() + "\n\n[scalable/"
                    + context.toUtf8() + "]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        file.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>" + shape + "</svg>");
        QIcon::setThemeSearchPaths(QStringList{icons.path()} + m_themeSearchPaths);
        QIcon::setThemeName("UserTheme");
        return true;
    }

    QStringList m_themeSearchPaths;
    QString m_themeName;
};

QTEST_MAIN(SymbolIconsTest)
#include "tst_symbolicons.moc"

// Every colour the screens draw text and symbols in, weighed against each surface it is drawn on, in light
// and dark desktop palettes: text at 4.5:1 at least, icons and control edges at 3:1. And the screens take
// their colours from the theme's roles only, so that these pairs are all there is.

#include "contrastratio.h"
#include "views/common/qmlsetup.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

QPalette makePalette(QColor window, QColor text, QColor base, QColor highlight)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

struct NamedPalette {
    const char* name;
    QPalette palette;
};

// The palettes of the pictures (GNOME's default light and dark themes), KDE's Breeze pair, and the two ends.
QList<NamedPalette> palettes()
{
    return {
        {"gnome light", makePalette(QColor("#f6f5f4"), QColor("#1e1e1e"), QColor("#ffffff"), QColor("#3584e4"))},
        {"gnome dark", makePalette(QColor("#242424"), QColor("#ffffff"), QColor("#1e1e1e"), QColor("#3584e4"))},
        {"breeze light", makePalette(QColor("#eff0f1"), QColor("#232627"), QColor("#fcfcfc"), QColor("#3daee9"))},
        {"breeze dark", makePalette(QColor("#31363b"), QColor("#eff0f1"), QColor("#232629"), QColor("#3daee9"))},
        {"white", makePalette(QColor("#ffffff"), QColor("#000000"), QColor("#ffffff"), QColor("#0078d7"))},
        {"black", makePalette(QColor("#000000"), QColor("#ffffff"), QColor("#101010"), QColor("#ff9900"))},
    };
}

QPalette paletteNamed(const QString& name)
{
    for (const NamedPalette& named : palettes()) {
        if (name == QLatin1String(named.name))
            return named.palette;
    }
    return QPalette();
}

// `color` laid over the opaque `under`, as a renderer blends it.
QColor over(const QColor& color, const QColor& under)
{
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + under.redF() * (1 - a)),
                            float(color.greenF() * a + under.greenF() * (1 - a)),
                            float(color.blueF() * a + under.blueF() * (1 - a)));
}

// The theme singleton, made in an engine of its own under the palette in force.
class ThemeUnderTest
{
public:
    ThemeUnderTest()
    {
        prepareQmlEngine(m_engine);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Tov\nQtObject { property QtObject theme: Theme }",
                          QUrl(QStringLiteral("qrc:/Tov/ThemeUnderTest.qml")));
        m_holder.reset(component.create());
        if (!m_holder)
            qWarning().noquote() << component.errorString();
    }

    QObject* object() const { return m_holder ? m_holder->property("theme").value<QObject*>() : nullptr; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_holder;
};

// Every colour role of the theme under a palette, by name ("notch.primary" for a role of the notch's own
// scheme), read once for each palette.
class ThemeColours
{
public:
    static const ThemeColours& under(const QString& paletteName, const QPalette& palette)
    {
        static QHash<QString, std::shared_ptr<ThemeColours>> read;
        std::shared_ptr<ThemeColours>& colours = read[paletteName];
        if (!colours) {
            QGuiApplication::setPalette(palette);
            colours = std::make_shared<ThemeColours>();
            const ThemeUnderTest theme;
            colours->take(theme.object(), QString());
            QGuiApplication::setPalette(QPalette());
        }
        return *colours;
    }

    QColor color(const QString& role) const { return m_colours.value(role); }

    // A surface written "top/middle/bottom": each role laid over the ones after it; the last is opaque.
    // Invalid when the theme lacks one of them.
    QColor surface(const QString& layers) const
    {
        const QStringList names = layers.split(u'/');
        for (const QString& name : names) {
            if (!m_colours.contains(name))
                return QColor();
        }
        QColor result = color(names.last());
        for (qsizetype i = names.size() - 2; i >= 0; --i)
            result = over(color(names.at(i)), result);
        return result;
    }

private:
    void take(const QObject* object, const QString& prefix)
    {
        if (!object)
            return;
        const QMetaObject* meta = object->metaObject();
        for (int index = 0; index < meta->propertyCount(); ++index) {
            const QMetaProperty property = meta->property(index);
            const QString name = prefix + QString::fromLatin1(property.name());
            if (property.metaType().id() == QMetaType::QColor)
                m_colours.insert(name, property.read(object).value<QColor>());
            else if (name == QLatin1String("notch"))
                take(property.read(object).value<QObject*>(), QStringLiteral("notch."));
        }
    }

    QHash<QString, QColor> m_colours;
};

// The layers the screens lay over the window or over the inside of a control, alone or one over another:
// a card, a hovered or chosen row, a tint of a state, and a tint over a card or a chip on a tint.
const QStringList surfaceLayers = {"fillFaint", "fillHover", "fillStrong", "orangeTint", "orangeTintStrong",
                                   "redTint", "redTintStrong", "accentTint"};

// Every surface a text or a control's edge is drawn on: the window and the inside of controls, bare and
// under any one or two of the layers above.
QStringList textSurfaces()
{
    QStringList surfaces;
    for (const QString base : {"background", "controlBackground"}) {
        surfaces.append(base);
        for (const QString& under : surfaceLayers) {
            surfaces.append(under + u'/' + base);
            for (const QString& over : surfaceLayers)
                surfaces.append(over + u'/' + under + u'/' + base);
        }
    }
    return surfaces;
}

struct Pairing {
    QStringList foregrounds;
    QStringList surfaces;
    double minimum;
};

const QList<Pairing>& pairings()
{
    static const QList<Pairing> all = {
        // Text of every role, and the named colours (also text: a tool's name, an error, "Reset!").
        {{"primary", "secondary", "tertiary", "accent", "orange", "red", "green", "blue", "purple", "pink", "cyan",
          "yellow", "gray"},
         textSurfaces(), 4.5},
        // Symbols; the edges of controls that nothing else shows (a field, a pop-up button, an answer on an
        // orange card) and of the chosen entry among several.
        {{"quaternary", "controlEdge", "orangeEdge", "accentEdge"}, textSurfaces(), 3},
        // Button labels on their fills.
        {{"primary"}, {"buttonFill/background", "buttonFillHover/background", "buttonFillPressed/background",
                       "buttonFill/fillFaint/background", "buttonFillPressed/fillFaint/background"}, 4.5},
        // Labels on fills of a colour: the user's bubble and its code, the default button, Allow, its answer.
        {{"textOnAccent"}, {"accentFill", "accentFillPressed", "accentInnerFill/accentFill"}, 4.5},
        // A switch's track that is off, on the window and the cards it stands on, and its knob on its track
        // off or on.
        {{"switchTrack"}, {"background", "fillFaint/background", "fillStrong/background"}, 3},
        {{"textOnAccent"}, {"switchTrack"}, 3},
        {{"textOnOrange"}, {"orange"}, 4.5},
        {{"textOnGreen"}, {"green"}, 4.5},
        // Those fills as controls (a switch that is on, Send, Allow) stand out from the window.
        {{"accentFill", "orange"}, {"background"}, 3},
        // The notch, dark on any desktop.
        {{"notch.primary", "notch.secondary", "notch.tertiary", "notch.orange"}, {"notch.background"}, 4.5},
        {{"notch.idle", "notch.working"}, {"notch.background"}, 3},
        {{"notch.textOnOrange"}, {"notch.orange"}, 4.5},
    };
    return all;
}

// Roles drawn only for the look (outlines of cards and boxes, separators, the highlight behind selected
// text), weighed by nothing: what is drawn on them is weighed on the surface beneath.
const QStringList unweighedRoles = {"separator", "border", "orangeBorder", "redBorder", "selection", "accentSelection"};

QStringList weighedRoles()
{
    QStringList roles;
    for (const Pairing& pairing : pairings()) {
        roles += pairing.foregrounds;
        for (const QString& surface : pairing.surfaces)
            roles += surface.split(u'/');
    }
    roles.removeDuplicates();
    return roles;
}

QStringList moduleQmlFiles()
{
    QStringList files;
    for (const QString& name : QDir(QStringLiteral(":/Tov")).entryList({QStringLiteral("*.qml")}, QDir::Files))
        files.append(QStringLiteral(":/Tov/") + name);
    return files;
}

} // namespace

class ThemeContrastTest : public QObject
{
    Q_OBJECT

private slots:
    // One row per palette, colour and kind of surface; each row weighs the colour on every surface of its
    // kind and names each one it does not read on.
    void everyPairReads_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<QStringList>("surfaces");
        QTest::addColumn<double>("minimum");
        for (const NamedPalette& named : palettes()) {
            for (const Pairing& pairing : pairings()) {
                for (const QString& foreground : pairing.foregrounds) {
                    QTest::addRow("%s: %s on %s%s", named.name, qPrintable(foreground),
                                  qPrintable(pairing.surfaces.first()),
                                  pairing.surfaces.size() > 1 ? qPrintable(QStringLiteral(" and %1 more")
                                                                               .arg(pairing.surfaces.size() - 1))
                                                              : "")
                        << QString::fromLatin1(named.name) << foreground << pairing.surfaces << pairing.minimum;
                }
            }
        }
    }

    void everyPairReads()
    {
        QFETCH(QString, palette);
        QFETCH(QString, foreground);
        QFETCH(QStringList, surfaces);
        QFETCH(double, minimum);
        const ThemeColours& theme = ThemeColours::under(palette, paletteNamed(palette));

        const QColor drawn = theme.color(foreground);
        QVERIFY2(drawn.isValid(), qPrintable(QStringLiteral("the theme has no role ") + foreground));
        QStringList unreadable;
        for (const QString& surface : surfaces) {
            const QColor under = theme.surface(surface);
            QVERIFY2(under.isValid(), qPrintable(QStringLiteral("the theme has no surface ") + surface));
            const double ratio = contrastRatio(over(drawn, under), under);
            if (ratio < minimum)
                unreadable.append(QStringLiteral("%1 (%2): %3:1").arg(surface, under.name()).arg(ratio, 0, 'f', 2));
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(QStringLiteral("%1 (%2) below %3:1 on %4")
                                                      .arg(foreground, drawn.name(QColor::HexArgb))
                                                      .arg(minimum)
                                                      .arg(unreadable.join(QStringLiteral(", ")))));
    }

    // The greys keep their order: each quieter than the one before, on the window.
    void greysKeepTheirOrder_data()
    {
        QTest::addColumn<QString>("palette");
        for (const NamedPalette& named : palettes())
            QTest::newRow(named.name) << QString::fromLatin1(named.name);
    }

    void greysKeepTheirOrder()
    {
        QFETCH(QString, palette);
        const ThemeColours& theme = ThemeColours::under(palette, paletteNamed(palette));
        const QColor background = theme.color("background");
        double louder = 22;
        for (const char* role : {"primary", "secondary", "tertiary", "quaternary"}) {
            const double ratio = contrastRatio(over(theme.color(role), background), background);
            QVERIFY2(ratio < louder, qPrintable(QStringLiteral("%1 is not quieter than the role before it").arg(role)));
            louder = ratio;
        }
    }

    // A role a palette leaves unreadable is made readable: a grey window with a grey text.
    void unreadablePaletteIsMended()
    {
        const ThemeColours& theme = ThemeColours::under(
            QStringLiteral("grey on grey"),
            makePalette(QColor("#c0c0c0"), QColor("#707070"), QColor("#c8c8c8"), QColor("#a0c0ff")));
        for (const char* role : {"primary", "secondary", "tertiary", "accent", "orange"}) {
            for (const QString& surface : textSurfaces()) {
                const QColor under = theme.surface(surface);
                QVERIFY2(contrastRatio(over(theme.color(role), under), under) >= 4.5,
                         qPrintable(QStringLiteral("%1 on %2").arg(role, surface)));
            }
        }
    }

    // The screens draw in the theme's roles only: no colour of their own, no role made fainter by an
    // opacity of their own, and no role the pairs above leave out.
    void screensDrawInThemeRolesOnly()
    {
        const QStringList files = moduleQmlFiles();
        QVERIFY(files.size() > 10);
        const ThemeUnderTest theme;
        QObject* themeObject = theme.object();
        QVERIFY(themeObject);
        const QStringList weighed = weighedRoles();

        static const QRegularExpression ownColour(
            QStringLiteral("(withOpacity|Qt\\.rgba|Qt\\.hsla|Qt\\.hsva|Qt\\.darker|Qt\\.lighter|Qt\\.tint)\\s*\\("
                           "|\"#[0-9a-fA-F]{3,8}\"|(color|Color)\\s*:\\s*\"(?!transparent\")"));
        static const QRegularExpression themeRole(QStringLiteral("\\bTheme\\.(\\w+)"));
        for (const QString& path : files) {
            if (path.endsWith(QLatin1String("/Theme.qml")))
                continue;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            for (qsizetype number = 0; number < lines.size(); ++number) {
                const QString line = lines.at(number).section(QLatin1String("//"), 0, 0);
                const QString where = QStringLiteral("%1:%2: %3").arg(path).arg(number + 1).arg(line.trimmed());
                QVERIFY2(!ownColour.match(line).hasMatch(), qPrintable(where));
                for (auto match = themeRole.globalMatch(line); match.hasNext();) {
                    const QString role = match.next().captured(1);
                    const QMetaObject* meta = themeObject->metaObject();
                    const int index = meta->indexOfProperty(qPrintable(role));
                    QVERIFY2(index >= 0, qPrintable(where + QStringLiteral(" (the theme has no role ") + role
                                                    + QStringLiteral(")")));
                    if (meta->property(index).metaType().id() != QMetaType::QColor)
                        continue;
                    QVERIFY2(weighed.contains(role) || unweighedRoles.contains(role),
                             qPrintable(where + QStringLiteral(" (the role ") + role + QStringLiteral(" is weighed nowhere)")));
                }
            }
        }
    }
};

QTEST_MAIN(ThemeContrastTest)
#include "tst_themecontrast.moc"

/*
 * Tests the shared QML pieces of the Tov module through QmlTest, which loads QML into a window and
 * finds items by objectName. It covers the Theme singleton's colours and sizes against the
 * application palette, importing the module from a file outside it, PlainButton and BackButtonRow
 * clicks by pointer and by accessibility action, FlowLayout's wrapping, and typing into a focused
 * field. Tests that set the application palette rely on cleanup to restore a default one, so no
 * row's palette reaches the next test.
 */
#include "qmltest.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>

namespace {

// Base is set to the window colour as well, so a role that reads either palette entry gets the
// same background.
QPalette paletteWith(QColor window, QColor text, QColor highlight)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

} // namespace

class CommonQmlTest : public QObject
{
    Q_OBJECT

private slots:
    // Restores a default application palette after each test, so a palette set by one row does not
    // leak into later tests.
    void cleanup() { QGuiApplication::setPalette(QPalette()); }

    // Roles follow the palette, also when it changes while a screen is up; the named colours take their
    // light or dark value by the window colour. (How well each reads is weighed in tst_themecontrast.)
    void themeFollowsThePalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("dark");
        // The two rows differ mainly in how light the window colour is, and the expected dark flag
        // follows that lightness.
        QTest::newRow("light") << paletteWith(QColor("#efefef"), QColor("#202020"), QColor("#3584e4")) << false;
        QTest::newRow("dark") << paletteWith(QColor("#2a2a2a"), QColor("#f0f0f0"), QColor("#1b6acb")) << true;
    }

    void themeFollowsThePalette()
    {
        QFETCH(QPalette, palette);
        QFETCH(bool, dark);
        QGuiApplication::setPalette(palette);
        QmlTest qml;
        // Each property binds to one Theme value, so reading the root's properties shows what
        // Theme currently gives.
        QVERIFY(qml.loadQml("import QtQuick\nimport Tov\n"
                            "Item { property bool dark: Theme.dark; property color primary: Theme.primary\n"
                            "  property color background: Theme.background; property color orange: Theme.orange\n"
                            "  property int body: Theme.body }"));
        QObject* root = qml.root();
        QCOMPARE(root->property("dark").toBool(), dark);
        QCOMPARE(root->property("primary").value<QColor>(), palette.color(QPalette::WindowText));
        QCOMPARE(root->property("background").value<QColor>(), palette.color(QPalette::Window));
        // Theme.body is 13 in both rows, so the body size does not depend on the palette.
        QCOMPARE(root->property("body").toInt(), 13);
        const QColor orange = root->property("orange").value<QColor>();

        // Each row switches to the opposite lightness while the item is up, so dark must flip and
        // the named orange must take its other value.
        const QPalette other = dark ? paletteWith(QColor("#fafafa"), QColor("#101010"), QColor("#3584e4"))
                                    : paletteWith(QColor("#202020"), QColor("#fafafa"), QColor("#3584e4"));
        QGuiApplication::setPalette(other);
        // QTRY_COMPARE waits for the change to reach the bindings rather than demanding it right
        // after setPalette.
        QTRY_COMPARE(root->property("dark").toBool(), !dark);
        QCOMPARE(root->property("primary").value<QColor>(), other.color(QPalette::WindowText));
        QCOMPARE(root->property("background").value<QColor>(), other.color(QPalette::Window));
        QVERIFY(root->property("orange").value<QColor>() != orange);
    }

    // "import Tov" gives the module's QML files and its C++ types also to QML outside the module.
    void moduleImportsFromAnywhere()
    {
        QmlTest qml;
        QQmlComponent component(&qml.engine());
        // With a URL outside the module, Theme, SymbolIcons and SymbolIcon can resolve only
        // through "import Tov".
        component.setData("import QtQuick\nimport Tov\n"
                          "Item { property int body: Theme.body; property string icon: SymbolIcons.themeIconName('gearshape')\n"
                          "  SymbolIcon { name: 'gearshape' } }",
                          QUrl("file:///elsewhere/Scene.qml"));
        std::unique_ptr<QObject> scene(component.create());
        QVERIFY2(scene, qPrintable(component.errorString()));
        QCOMPARE(scene->property("body").toInt(), 13);
        // The symbol name 'gearshape' must map to the freedesktop theme icon
        // "emblem-system-symbolic".
        QCOMPARE(scene->property("icon").toString(), QString("emblem-system-symbolic"));
    }

    // A pointer click and an assistive technology's press both click the button.
    void plainButtonClicksForPointerAndAssistiveTechnology()
    {
        QmlTest qml;
        QVERIFY(qml.loadQml("import QtQuick\nimport Tov\n"
                            "Item { property int clicks: 0\n"
                            "  PlainButton { objectName: 'textButton'; text: 'Allow'; onClicked: parent.clicks++ }\n"
                            "  PlainButton { objectName: 'symbolButton'; y: 30; symbol: 'gearshape'; help: 'Settings'\n"
                            "                onClicked: parent.clicks += 10 } }"));
        QQuickItem* textButton = qml.item("textButton");
        QQuickItem* symbolButton = qml.item("symbolButton");
        // A nonzero width shows both buttons are laid out before they are clicked.
        QVERIFY(textButton->width() > 0 && symbolButton->width() > 0);

        QVERIFY(qml.click(textButton));
        // The text button adds 1 and the symbol button adds 10, so the totals 1, 2 and 12 tell
        // which button fired each time.
        QCOMPARE(qml.root()->property("clicks").toInt(), 1);

        QAccessibleInterface* text = QAccessible::queryAccessibleInterface(textButton);
        QAccessibleInterface* symbol = QAccessible::queryAccessibleInterface(symbolButton);
        QVERIFY(text && symbol);
        QCOMPARE(text->role(), QAccessible::Button);
        QCOMPARE(text->text(QAccessible::Name), QString("Allow"));
        // The symbol button has no text, so its accessible name comes from help.
        QCOMPARE(symbol->text(QAccessible::Name), QString("Settings"));
        QVERIFY(text->actionInterface());
        QVERIFY(text->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        text->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(qml.root()->property("clicks").toInt(), 2);
        symbol->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(qml.root()->property("clicks").toInt(), 12);
    }

    void backButtonRowSaysBack()
    {
        QmlTest qml;
        QVERIFY(qml.load("BackButtonRow.qml", {}, QSize(300, 30)));
        QSignalSpy clicked(qml.root(), SIGNAL(clicked()));
        QQuickItem* back = qml.item("backButton");
        QCOMPARE(back->property("text").toString(), QString("Back"));
        QCOMPARE(back->property("symbol").toString(), QString("chevron.left"));
        QCOMPARE(back->x(), 0.0);
        // The back button sits at the left and stays under 100 wide, so the point (250, 15) in the
        // 300-wide row lands beside it.
        QVERIFY(back->width() < 100);
        // Clicks on the free space beside it do nothing.
        QTest::mouseClick(qml.window(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 15));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(qml.click(back));
        QCOMPARE(clicked.count(), 1);
    }

    // Children go left to right and wrap where the next one would pass the row's end.
    void flowLayoutWrapsAtItsWidth_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        // With spacing 6, 40 + 6 + 50 = 96 fits a row of 96 exactly, putting the second child at x
        // 46. At 95 it wraps to y 16 (height 10 plus spacing 6), and the total height becomes 26.
        QTest::newRow("40 and 50 share a row of 96") << QList<int>{40, 50} << 96
                                                     << QList<QPoint>{{0, 0}, {46, 0}} << 10;
        QTest::newRow("and split at 95") << QList<int>{40, 50} << 95 << QList<QPoint>{{0, 0}, {0, 16}} << 26;
        // A child wider than the row still takes a row of its own. The next two fit together on
        // the following row at x 0 and x 36, since 30 + 6 + 30 = 66.
        QTest::newRow("a wide first child stands alone") << QList<int>{200, 30, 30} << 100
                                                         << QList<QPoint>{{0, 0}, {0, 16}, {36, 16}} << 26;
        // 60 + 6 + 60 = 126 passes 100, so each child gets its own row at y 0, 16 and 32, and the
        // height is 32 + 10 = 42.
        QTest::newRow("three rows") << QList<int>{60, 60, 60} << 100
                                    << QList<QPoint>{{0, 0}, {0, 16}, {0, 32}} << 42;
    }

    void flowLayoutWrapsAtItsWidth()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, rowWidth);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QmlTest qml;
        QVERIFY(qml.loadQml("import QtQuick\nimport Tov\n"
                            "Item { property var widths; property alias rowWidth: flow.width\n"
                            "  FlowLayout { id: flow; objectName: 'flow'; spacing: 6\n"
                            "    Repeater { model: widths; Rectangle { objectName: 'child'; width: modelData; height: 10 } } } }",
                            {{"widths", QVariant::fromValue(widths)}, {"rowWidth", rowWidth}}, QSize(300, 100)));
        const QList<QQuickItem*> children = qml.items("child");
        QCOMPARE(children.size(), widths.size());
        for (int i = 0; i < children.size(); ++i)
            QCOMPARE(children.at(i)->position().toPoint(), positions.at(i));
        // The expected implicitHeight ends at the bottom of the last row, with no spacing after
        // it.
        QCOMPARE(qml.item("flow")->implicitHeight(), qreal(height));
    }

    void typedTextReachesTheFocusedField()
    {
        QmlTest qml;
        QVERIFY(qml.loadQml("import QtQuick\nimport QtQuick.Controls\n"
                            "Item { TextField { objectName: 'field'; width: 200 } }"));
        // Clicking gives the field focus, which typing needs; the ü checks that a non-ASCII
        // character arrives intact.
        QVERIFY(qml.click("field"));
        qml.type("Yes, go ahead: ü");
        QCOMPARE(qml.item("field")->property("text").toString(), QString("Yes, go ahead: ü"));
    }
};

QTEST_MAIN(CommonQmlTest)
#include "tst_commonqml.moc"

/*
 * Tests the popover's row widgets at two levels: the C++ rule functions from rowwidgets.h for
 * section headers and the context pie, and the QML components loaded through QmlTest. Data-driven
 * rows feed the rule functions directly with expected strings and angles. The QML tests load a
 * component or a small inline scene, then check layout geometry, grab and sample rendered pixels,
 * or poll animated properties while the event loop runs. The last test reads
 * AnimationClock::shared(), whose ticking state is global to every mark in the process.
 */
#include "qmltest.h"
#include "views/common/animationclock.h"
#include "views/popover/rowwidgets.h"

#include <QTest>

class RowWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    void sectionHeaderRules_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<bool>("showsCount");
        QTest::addColumn<QString>("countText");
        // A count of one, zero or below is not shown, yet the count text is still the plain
        // number.
        QTest::newRow("one session: title alone") << "Ready" << qint64(1) << "READY" << false << "1";
        QTest::newRow("three sessions") << "Ready" << qint64(3) << "READY" << true << "3";
        QTest::newRow("two: the first count shown") << "Working" << qint64(2) << "WORKING" << true << "2";
        QTest::newRow("none") << "Needs Attention" << qint64(0) << "NEEDS ATTENTION" << false << "0";
        QTest::newRow("negative") << "Ready" << qint64(-4) << "READY" << false << "-4";
        // No thousands separator: 12345 stays 12345.
        QTest::newRow("large, no grouping") << "Ready" << qint64(12345) << "READY" << true << "12345";
        // Upper-casing uses full case mapping, so ß becomes SS and the title grows by one
        // character.
        QTest::newRow("sharp s widens") << "Straße" << qint64(2) << "STRASSE" << true << "2";
    }

    void sectionHeaderRules()
    {
        QFETCH(QString, title);
        QFETCH(qint64, count);
        QFETCH(QString, shownTitle);
        QFETCH(bool, showsCount);
        QFETCH(QString, countText);
        QCOMPARE(sectionHeaderTitle(title), shownTitle);
        QCOMPARE(sectionHeaderShowsCount(count), showsCount);
        QCOMPARE(sectionHeaderCountText(count), countText);
    }

    void contextPieRules_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("endAngle");
        QTest::addColumn<double>("sweep");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("empty") << qint64(0) << 0.0 << -90.0 << 0.0 << "0% context used";
        // fraction is used / 100, and the end angle is -90 + 360 * fraction, with -90 at 12
        // o'clock. For 0.25 that gives 0, which is 3 o'clock, and for 0.67 it gives 151.2.
        QTest::newRow("quarter: 12 to 3 o'clock") << qint64(25) << 0.25 << 0.0 << 90.0 << "25% context used";
        QTest::newRow("two thirds") << qint64(67) << 0.67 << 151.2 << 241.2 << "67% context used";
        QTest::newRow("full") << qint64(100) << 1.0 << 270.0 << 360.0 << "100% context used";
        // The end angle keeps the unclamped 468 degrees, -90 + 468 = 378, but the sweep stops at a
        // full 360.
        QTest::newRow("over full: not clamped, a full disc") << qint64(130) << 1.3 << 378.0 << 360.0 << "130% context used";
        // A negative sweep is taken into one turn: -90 becomes 270 and -360 becomes 0, as the next
        // row shows.
        QTest::newRow("negative: the arc runs clockwise round") << qint64(-25) << -0.25 << -180.0 << 270.0
                                                                << "-25% context used";
        QTest::newRow("minus a whole turn") << qint64(-100) << -1.0 << -450.0 << 0.0 << "-100% context used";
    }

    void contextPieRules()
    {
        QFETCH(qint64, used);
        QFETCH(double, fraction);
        QFETCH(double, endAngle);
        QFETCH(double, sweep);
        QFETCH(QString, toolTip);
        // QCOMPARE on doubles is fuzzy, so values such as 151.2 from floating arithmetic match
        // exactly enough.
        QCOMPARE(contextPieFraction(used), fraction);
        QCOMPARE(pieSliceEndAngle(fraction), endAngle);
        QCOMPARE(pieSliceSweep(fraction), sweep);
        QCOMPARE(contextPieToolTip(used), toolTip);
    }

    void sectionHeaderShowsItsCountFromTwoOn_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("countShown");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("3") << 3 << true;
    }

    void sectionHeaderShowsItsCountFromTwoOn()
    {
        QFETCH(int, count);
        QFETCH(bool, countShown);
        QmlTest qml;
        // The header is loaded on its own at 300 by 40, with this row's count.
        QVERIFY(qml.load("SessionSectionHeader.qml", {{"title", "Ready"}, {"count", count}, {"tint", QColor("green")}},
                         QSize(300, 40)));
        QCOMPARE(qml.item("sectionTitle")->property("text").toString(), QString("READY"));
        QCOMPARE(qml.item("sectionCountDot")->isVisible(), countShown);
        QCOMPARE(qml.item("sectionCount")->isVisible(), countShown);
        if (countShown) {
            // The separator is a middle dot, U+00B7, laid out after the title and before the
            // number.
            QCOMPARE(qml.item("sectionCountDot")->property("text").toString(), QString(QChar(0x00b7)));
            QCOMPARE(qml.item("sectionCount")->property("text").toString(), QString::number(count));
            QVERIFY(qml.item("sectionCountDot")->x() > qml.item("sectionTitle")->x());
            QVERIFY(qml.item("sectionCount")->x() > qml.item("sectionCountDot")->x());
        }
        // Inset 8 at the sides, 10 above and 2 below.
        QCOMPARE(qml.item("sectionTitle")->mapToScene(QPointF(0, 0)).x(), 8.0);
        const auto* row = qml.rootItem()->property("contentItem").value<QQuickItem*>();
        // The 10 above and 2 below add 12 to the content row's implicit height.
        QCOMPARE(qml.rootItem()->implicitHeight(), row->implicitHeight() + 12);
    }

    // Drawn, the pie's strong wedge covers the used share clockwise from 12 o'clock, over a faint disc.
    void contextPieDrawsTheUsedShare_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<QList<bool>>("strongQuadrants"); // top right, bottom right, bottom left, top left
        QTest::newRow("0: only the faint disc") << 0 << QList<bool>{false, false, false, false};
        QTest::newRow("25: 12 to 3 o'clock") << 25 << QList<bool>{true, false, false, false};
        QTest::newRow("75") << 75 << QList<bool>{true, true, true, false};
        QTest::newRow("100: the whole disc") << 100 << QList<bool>{true, true, true, true};
    }

    void contextPieDrawsTheUsedShare()
    {
        QFETCH(int, used);
        QFETCH(QList<bool>, strongQuadrants);
        QmlTest qml;
        // Black on white, scaled up so that each quadrant has room for a clean sample.
        QVERIFY(qml.loadQml("import QtQuick\n"
                            "Rectangle { color: 'white'; property alias used: pie.used\n"
                            "  ContextPie { id: pie; objectName: 'pie'; scale: 8; transformOrigin: Item.TopLeft } }",
                            {{"used", used}}, QSize(96, 96)));
        // The pie's own size is 12 by 12; scaled by 8 from its top-left corner it fills the 96 by
        // 96 scene.
        QCOMPARE(qml.item("pie")->implicitWidth(), 12.0);
        QCOMPARE(qml.item("pie")->implicitHeight(), 12.0);
        const QImage image = qml.grab();
        // The samples sit at 30 and 66, which is 18 pixels either side of the centre at 48 and
        // well inside the disc's radius of 48.
        const QPoint samples[] = {{66, 30}, {66, 66}, {30, 66}, {30, 30}};
        for (int quadrant = 0; quadrant < 4; ++quadrant) {
            const int gray = qGray(image.pixel(samples[quadrant]));
            // White under 8 % black is about 235; under 8 % and then 25 % it is about 176.
            const bool strong = gray < 205;
            // Pure white is 255, so anything below 250 shows that the faint disc is there at all.
            QVERIFY2(gray < 250, qPrintable(QString("quadrant %1 shows no disc (%2)").arg(quadrant).arg(gray)));
            QVERIFY2(strong == strongQuadrants.at(quadrant),
                     qPrintable(QString("quadrant %1 has gray %2").arg(quadrant).arg(gray)));
        }
        // Hovered, it tells the figure.
        QVERIFY(qml.hover(qml.item("pie")));
        // The tool tip appears only after hovering, so its text is polled.
        QTRY_VERIFY(qml.text(QString("%1% context used").arg(used)));
    }

    void pieSliceIsCentredInItsRectangle()
    {
        QmlTest qml;
        QVERIFY(qml.load("PieSlice.qml", {{"fraction", 0.5}, {"color", QColor("black")}}, QSize(12, 20)));
        // In a 12 by 20 rectangle the radius is 6, so the disc spans y from 4 to 16 and leaves 4
        // pixels above and below.
        QCOMPARE(qml.rootItem()->property("radius").toDouble(), 6.0);
        const QImage image = qml.grab();
        // The right half of a disc of radius 6 around (6, 10): inside it at (9, 10), outside above and below.
        QVERIFY(qAlpha(image.pixel(9, 10)) > 200 || qGray(image.pixel(9, 10)) < 60);
        QVERIFY(qGray(image.pixel(9, 2)) > 200);
        QVERIFY(qGray(image.pixel(9, 18)) > 200);
        // (3, 10) lies inside the circle but in the left half, which a fraction of 0.5 leaves
        // unpainted.
        QVERIFY(qGray(image.pixel(3, 10)) > 200);
    }

    void pulsingDotPulsesInItsOwnSpace()
    {
        QmlTest qml;
        QVERIFY(qml.loadQml("import QtQuick\nimport QtQuick.Layouts\n"
                            "RowLayout { spacing: 0\n"
                            "  PulsingDot { objectName: 'dot'; color: 'orange' }\n"
                            "  Rectangle { objectName: 'neighbour'; width: 5; height: 5 } }",
                            {}, QSize(40, 20), QmlTest::Sizing::implicitSize));
        QQuickItem* dot = qml.item("dot");
        QQuickItem* disc = qml.item("pulsingDisc");
        QVERIFY(dot->property("pulse").toBool());
        // The pulse needs animation frames, so the growth is polled; once it has grown, the disc
        // must also have faded.
        QTRY_VERIFY(disc->scale() > 1.05);
        QVERIFY(disc->opacity() < 1.0);
        QCOMPARE(dot->width(), 7.0);
        QCOMPARE(dot->height(), 7.0);
        // With zero spacing the neighbour starts at x 7, so the scaled disc never widens the dot's
        // layout size.
        QCOMPARE(qml.item("neighbour")->x(), 7.0);
        // And back down again: the pulse repeats.
        QTRY_VERIFY_WITH_TIMEOUT(disc->scale() < 1.05, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(disc->scale() > 1.25, 5000);
    }

    void sparkleTurnsOneWay()
    {
        QmlTest qml;
        QVERIFY(qml.load("SpinningSparkle.qml", {}, QSize(20, 20), QmlTest::Sizing::implicitSize));
        QQuickItem* sparkle = qml.rootItem();
        QCOMPARE(sparkle->implicitWidth(), 9.0);
        QCOMPARE(sparkle->property("name").toString(), QString("sparkle"));
        // Through more than one turn, every step goes forward, past 360 back to the start.
        qreal previous = sparkle->rotation();
        int wraps = 0;
        QElapsedTimer timer;
        timer.start();
        // Samples every 50 ms for up to 8 seconds and stops at the first wrap.
        while (wraps == 0 && timer.elapsed() < 8000) {
            QTest::qWait(50);
            const qreal now = sparkle->rotation();
            // A decrease counts only as a wrap and must fall by more than 300 degrees, as from
            // near 360 to near 0. A smaller drop means the sparkle turned back.
            if (now < previous) {
                QVERIFY2(previous - now > 300, qPrintable(QString("turned back from %1 to %2").arg(previous).arg(now)));
                ++wraps;
            }
            previous = now;
        }
        // No wrap within 8 seconds means less than one full turn, and this fails.
        QCOMPARE(wraps, 1);
    }

    // Every mark turns by one clock: two sparkles stand at the same angle, and the clock ticks only while
    // a mark is seen. A mark hidden, cleared by its row or on a minimised window rests, and the clock with it.
    void marksShareOneClockAndRestUnseen()
    {
        QmlTest qml;
        QVERIFY(qml.loadQml("import QtQuick\nimport QtQuick.Layouts\n"
                            "RowLayout {\n"
                            "  property bool seen: true\n"
                            "  SpinningSparkle { objectName: 'first'; running: parent.seen }\n"
                            "  SpinningSparkle { objectName: 'second'; visible: parent.seen }\n"
                            "  PulsingDot { objectName: 'dot'; color: 'orange'; pulse: parent.seen } }",
                            {}, QSize(60, 20), QmlTest::Sizing::implicitSize));
        QQuickItem* first = qml.item("first");
        QQuickItem* second = qml.item("second");
        // Polled until the first sparkle has moved; the second must then stand at exactly the same
        // angle.
        QTRY_VERIFY(first->rotation() > 0);
        QCOMPARE(second->rotation(), first->rotation());
        QVERIFY(AnimationClock::shared().isTicking());

        // Waits four clock ticks and reports whether the rotation stayed where it was.
        const auto restsAt = [](QQuickItem* mark) {
            const qreal pose = mark->rotation();
            QTest::qWait(4 * int(AnimationClock::tick.count()));
            return mark->rotation() == pose;
        };
        // Setting seen to false stops the first sparkle, hides the second and stops the dot's
        // pulse together; the clock's stop is checked at once, without polling.
        qml.rootItem()->setProperty("seen", false);
        QVERIFY(!AnimationClock::shared().isTicking());
        QVERIFY(restsAt(first));

        qml.rootItem()->setProperty("seen", true);
        QVERIFY(AnimationClock::shared().isTicking());
        // Minimising goes through the window system, so the clock's stop is polled here, unlike
        // the property change above.
        qml.window()->showMinimized();
        QTRY_VERIFY(!AnimationClock::shared().isTicking());
        QVERIFY(restsAt(first));
        qml.window()->showNormal();
        QTRY_VERIFY(AnimationClock::shared().isTicking());
        // Once the window is restored, the sparkle moves again within four ticks.
        QVERIFY(!restsAt(first));
    }
};

QTEST_MAIN(RowWidgetsTest)
#include "tst_rowwidgets.moc"

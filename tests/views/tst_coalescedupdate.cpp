#include "views/common/coalescedupdate.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTest>

#include <memory>

// The views' work asked for by many changes runs once a frame: once for any number of requests, lists
// before rows, never postponed by a steady stream of requests, never after its owner is gone.
class TestCoalescedUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void manyRequestsRunOnce()
    {
        int runs = 0;
        CoalescedUpdate update([&runs] { ++runs; });
        for (int i = 0; i < 1000; ++i)
            update.request();
        QVERIFY(update.isPending());
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);
        QVERIFY(!update.isPending());
        QTest::qWait(3 * int(CoalescedUpdate::frame.count()));
        QCOMPARE(runs, 1);
    }

    // Whatever the order of the requests, a frame runs the lists' work first, and the rows a list's pass
    // asks for run in that same frame.
    void listsRunBeforeRows()
    {
        QStringList order;
        CoalescedUpdate rowOfA([&order] { order.append(QStringLiteral("row a")); }, CoalescedUpdate::Stage::row);
        CoalescedUpdate rowOfB([&order] { order.append(QStringLiteral("row b")); }, CoalescedUpdate::Stage::row);
        CoalescedUpdate list([&] {
            order.append(QStringLiteral("list"));
            rowOfB.request();
        });
        rowOfA.request();
        list.request();
        QTRY_COMPARE(order, (QStringList{"list", "row a", "row b"}));
    }

    // Requests made at every turn of the event loop still see the work run once a frame.
    void aSteadyStreamStillRuns()
    {
        int runs = 0;
        CoalescedUpdate update([&runs] { ++runs; });
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20 * CoalescedUpdate::frame.count()) {
            update.request();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QVERIFY2(runs >= 5, qPrintable(QString::number(runs)));
        QVERIFY(runs <= 20);
    }

    void cancelledOrGoneWorkDoesNotRun()
    {
        int runs = 0;
        CoalescedUpdate cancelled([&runs] { ++runs; });
        auto gone = std::make_unique<CoalescedUpdate>([&runs] { ++runs; });
        bool ranAfter = false;
        CoalescedUpdate after([&ranAfter] { ranAfter = true; });
        cancelled.request();
        gone->request();
        after.request();
        cancelled.cancel();
        gone.reset();
        QTRY_VERIFY(ranAfter);
        QCOMPARE(runs, 0);
    }
};

QTEST_MAIN(TestCoalescedUpdate)
#include "tst_coalescedupdate.moc"

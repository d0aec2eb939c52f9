// The desktop's reader state as the real AT-SPI bus launcher publishes it on a private session bus: read at
// start, followed while it changes, lost with the launcher and read again from a new one; only the
// launcher can change it.

#include "platform/screenreaderstate_atspi.h"
#include "views/screenreader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

class TestScreenReaderState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readsTheStateTheLauncherHasAtStart();
    void followsAReaderThatStartsAndStops();
    void followsTheLauncherThatLeavesAndTheOneThatComes();
    void anotherProgramCannotSayAReaderRuns();
};

void TestScreenReaderState::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("TOV_TEST_SERVICES"))
        QSKIP("needs the private session bus of scripts/test (TOV_TEST_SERVICES)");
}

void TestScreenReaderState::readsTheStateTheLauncherHasAtStart()
{
    const std::unique_ptr<AccessibilityBus> bus = AccessibilityBus::start(true);
    QVERIFY(bus);
    AtspiScreenReaderState state;
    QSignalSpy changes(&state, &ScreenReaderState::runningChanged);
    QTRY_VERIFY_WITH_TIMEOUT(state.isRunning(), 30'000);
    QCOMPARE(changes.size(), 1);
}

// Starting, a reader sets ScreenReaderEnabled (and the launcher IsEnabled with it); stopping, it clears
// ScreenReaderEnabled, and IsEnabled stays: an assistive technology still counts as running until the
// desktop turns accessibility off. Either property alone says one runs.
void TestScreenReaderState::followsAReaderThatStartsAndStops()
{
    const std::unique_ptr<AccessibilityBus> bus = AccessibilityBus::start(false);
    QVERIFY(bus);
    AtspiScreenReaderState state;
    QSignalSpy changes(&state, &ScreenReaderState::runningChanged);

    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("ScreenReaderEnabled"), true));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 30'000);
    QCOMPARE(changes.last().first().toBool(), true);
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("ScreenReaderEnabled"), false));
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("IsEnabled"), false));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 30'000);
    QCOMPARE(changes.last().first().toBool(), false);
    QVERIFY(!state.isRunning());

    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("IsEnabled"), true));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 3, 30'000);
    QVERIFY(state.isRunning());
}

// A launcher that leaves the bus takes its readers with it; one that takes the name later is read.
void TestScreenReaderState::followsTheLauncherThatLeavesAndTheOneThatComes()
{
    std::unique_ptr<AccessibilityBus> bus = AccessibilityBus::start(true);
    QVERIFY(bus);
    AtspiScreenReaderState state;
    QTRY_VERIFY_WITH_TIMEOUT(state.isRunning(), 30'000);
    bus.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!state.isRunning(), 30'000);
    bus = AccessibilityBus::start(true);
    QVERIFY(bus);
    QTRY_VERIFY_WITH_TIMEOUT(state.isRunning(), 30'000);
}

// A PropertiesChanged on the launcher's path from another connection is not the launcher's word.
void TestScreenReaderState::anotherProgramCannotSayAReaderRuns()
{
    const std::unique_ptr<AccessibilityBus> bus = AccessibilityBus::start(false);
    QVERIFY(bus);
    AtspiScreenReaderState state;
    QSignalSpy changes(&state, &ScreenReaderState::runningChanged);
    // What the launcher says is known before the forged word comes.
    QVERIFY(AccessibilityBus::setStatus(QStringLiteral("IsEnabled"), true));
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 1, 30'000);

    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QDBusMessage forged = QDBusMessage::createSignal(AtspiScreenReaderState::objectPath(),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    forged << AtspiScreenReaderState::statusInterface()
           << QVariantMap{{QStringLiteral("ScreenReaderEnabled"), true}} << QStringList();
    QVERIFY(other.send(forged));
    // Sent after the forged signal by the same connection, the launcher's change comes after it.
    QDBusMessage set = QDBusMessage::createMethodCall(AtspiScreenReaderState::serviceName(),
                                                      AtspiScreenReaderState::objectPath(),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << AtspiScreenReaderState::statusInterface() << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
    QCOMPARE(other.call(set).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 30'000);
    QVERIFY(!state.isRunning());
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
}

QTEST_GUILESS_MAIN(TestScreenReaderState)
#include "tst_screenreaderstate.moc"

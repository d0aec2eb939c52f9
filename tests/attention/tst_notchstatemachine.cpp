/*
 * Checks NotchStateMachine against a transition table written out by hand. For every standing and
 * every event, and for 200 seeded random runs of 40 events, the returned effects, state, running
 * flag and peek session must match what the table gives, and the machine's fields must keep their
 * invariants. Machines reach a standing only through their own handle() calls, and effects and
 * states are compared through description(). No application object is created, hence
 * QTEST_APPLESS_MAIN.
 */
#include "attention/notchstatemachine.h"

#include <QRandomGenerator>
#include <QTest>

using Kind = NotchEvent::Kind;

namespace {

// Where a machine stands before an event. Running machines are compact, peeking (at session "a") or
// expanded; a stopped one is hidden.
enum class Standing { stopped, compact, peeking, expanded };

QString name(Standing standing)
{
    switch (standing) {
    case Standing::stopped:
        return QStringLiteral("stopped");
    case Standing::compact:
        return QStringLiteral("compact");
    case Standing::peeking:
        return QStringLiteral("peeking");
    case Standing::expanded:
        return QStringLiteral("expanded");
    }
    return {};
}

// The transitions as the notch is meant to behave, written out row by row. In the effects "<id>" stands
// for the event's session. A pair of standing and event that has no row changes nothing and does nothing.
enum class Peek { unchanged, cleared, eventSession };
// One table row: in standing `from`, `event` moves the machine to `to`, yields `effects` in order,
// and updates the peek session as `peek` says.
struct Transition {
    Kind event;
    Standing from;
    NotchState to;
    QStringList effects;
    Peek peek;
};

const QList<Transition>& transitions()
{
    // Pairs with no row include start while running, attention while expanded or stopped, and
    // hoverEntered while expanded; expected() makes these no-ops.
    static const QList<Transition> rows = {
        {Kind::start, Standing::stopped, NotchState::compact, {"showCompact"}, Peek::unchanged},
        {Kind::stop, Standing::compact, NotchState::hidden, {"hide"}, Peek::unchanged},
        {Kind::stop, Standing::peeking, NotchState::hidden, {"dismissPeek", "hide"}, Peek::cleared},
        {Kind::stop, Standing::expanded, NotchState::hidden, {"hide"}, Peek::unchanged},
        {Kind::reset, Standing::compact, NotchState::compact, {}, Peek::unchanged},
        {Kind::reset, Standing::peeking, NotchState::compact, {"dismissPeek"}, Peek::cleared},
        {Kind::reset, Standing::expanded, NotchState::compact, {"collapse"}, Peek::unchanged},
        {Kind::peekDismissed, Standing::peeking, NotchState::compact, {"dismissPeek"}, Peek::cleared},
        {Kind::hoverEntered, Standing::compact, NotchState::expanded, {"expand"}, Peek::unchanged},
        {Kind::hoverEntered, Standing::peeking, NotchState::expanded, {"dismissPeek", "expand"}, Peek::cleared},
        {Kind::hoverExited, Standing::expanded, NotchState::compact, {"collapse"}, Peek::unchanged},
        {Kind::attention, Standing::compact, NotchState::peeking, {"showPeek(<id>)"}, Peek::eventSession},
        {Kind::attention, Standing::peeking, NotchState::peeking, {"dismissPeek", "showPeek(<id>)"},
         Peek::eventSession},
    };
    return rows;
}

// Two attention events with different sessions, so a machine peeking at "a" is also tested with a
// card for another session.
const QList<NotchEvent>& everyEvent()
{
    static const QList<NotchEvent> events = {
        NotchEvent::start(),        NotchEvent::stop(),          NotchEvent::reset(),
        NotchEvent::peekDismissed(), NotchEvent::hoverEntered(), NotchEvent::hoverExited(),
        NotchEvent::attention(QStringLiteral("a")), NotchEvent::attention(QStringLiteral("b")),
    };
    return events;
}

Standing standingOf(const NotchStateMachine& machine)
{
    if (!machine.isRunning())
        return Standing::stopped;
    switch (machine.state()) {
    case NotchState::compact:
        return Standing::compact;
    case NotchState::peeking:
        return Standing::peeking;
    case NotchState::expanded:
        return Standing::expanded;
    case NotchState::hidden:
        break;
    }
    // Reached only if a running machine reports hidden, which the invariant forbids.
    qFatal("a running machine is hidden");
}

// A machine brought to the standing through its own events.
NotchStateMachine machineAt(Standing standing)
{
    // Built through handle() alone, so the peeking standing always peeks at session "a".
    NotchStateMachine machine;
    if (standing == Standing::stopped)
        return machine;
    machine.handle(NotchEvent::start());
    if (standing == Standing::peeking)
        machine.handle(NotchEvent::attention(QStringLiteral("a")));
    if (standing == Standing::expanded)
        machine.handle(NotchEvent::hoverEntered());
    return machine;
}

QStringList texts(const QList<NotchEffect>& effects)
{
    QStringList list;
    for (const NotchEffect& effect : effects)
        list.append(description(effect));
    return list;
}

struct Expected {
    NotchState state;
    bool running;
    std::optional<QString> peek;
    QStringList effects;
};

// What the rows say a machine in `standing` with `peek` does on `event`.
Expected expected(Standing standing, const std::optional<QString>& peek, const NotchEvent& event)
{
    // The first row matching the event kind and standing decides; for example, peeking at "a" plus
    // attention("b") gives effects dismissPeek, showPeek(b), state peeking and peek "b".
    for (const Transition& row : transitions()) {
        if (row.event != event.kind || row.from != standing)
            continue;
        // The machine counts as running after any transition except one to hidden, which only the
        // stop rows give.
        Expected result{row.to, row.to != NotchState::hidden, peek, {}};
        for (const QString& effect : row.effects)
            result.effects.append(QString(effect).replace(QStringLiteral("<id>"), event.sessionID));
        if (row.peek == Peek::cleared)
            result.peek.reset();
        else if (row.peek == Peek::eventSession)
            result.peek = event.sessionID;
        return result;
    }
    // With no matching row the machine stays where it stood, keeps its peek session and yields no
    // effects.
    const NotchState state = standing == Standing::stopped    ? NotchState::hidden
                             : standing == Standing::compact  ? NotchState::compact
                             : standing == Standing::peeking  ? NotchState::peeking
                                                              : NotchState::expanded;
    return {state, standing != Standing::stopped, peek, {}};
}

// The machine's fields keep their promises.
QString brokenInvariant(const NotchStateMachine& machine)
{
    if (machine.isRunning() && machine.state() == NotchState::hidden)
        return QStringLiteral("running but hidden");
    // A peek session must be set exactly while peeking.
    if (machine.peekSessionID().has_value() != (machine.state() == NotchState::peeking))
        return QStringLiteral("peek session set while not peeking, or missing while peeking");
    // A stopped machine must be hidden with no peek session.
    if (!machine.isRunning() && (machine.state() != NotchState::hidden || machine.peekSessionID()))
        return QStringLiteral("stopped but showing something");
    return {};
}

} // namespace

Q_DECLARE_METATYPE(NotchEffect)

class TestNotchStateMachine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyEventInEveryState_data();
    void everyEventInEveryState();
    void randomRunsKeepTheRules();
    void effectEquality_data();
    void effectEquality();
};

void TestNotchStateMachine::everyEventInEveryState_data()
{
    QTest::addColumn<int>("standing");
    QTest::addColumn<int>("event");
    for (Standing standing : {Standing::stopped, Standing::compact, Standing::peeking, Standing::expanded}) {
        for (int event = 0; event < everyEvent().size(); ++event) {
            const QString row = name(standing) + QStringLiteral(" + ") + description(everyEvent()[event]);
            // Rows are named like "peeking + <event description>" so a failure names the pair; the
            // event column is an index into everyEvent().
            QTest::newRow(qPrintable(row)) << int(standing) << event;
        }
    }
}

void TestNotchStateMachine::everyEventInEveryState()
{
    QFETCH(int, standing);
    QFETCH(int, event);
    NotchStateMachine machine = machineAt(Standing(standing));
    // Confirms machineAt reached the standing before testing the event.
    QCOMPARE(standingOf(machine), Standing(standing));
    const NotchEvent& sent = everyEvent()[event];
    const Expected want = expected(Standing(standing), machine.peekSessionID(), sent);

    const QList<NotchEffect> effects = machine.handle(sent);

    QCOMPARE(texts(effects), want.effects);
    QCOMPARE(description(machine.state()), description(want.state));
    QCOMPARE(machine.isRunning(), want.running);
    QCOMPARE(machine.peekSessionID(), want.peek);
    QCOMPARE(brokenInvariant(machine), QString());
}

// Long runs of events in any order: every step does what the rows say from wherever the machine stands,
// and the fields never break their promises.
void TestNotchStateMachine::randomRunsKeepTheRules()
{
    // A fixed seed makes every run draw the same events, so a failure repeats.
    QRandomGenerator random(20261214);
    for (int run = 0; run < 200; ++run) {
        NotchStateMachine machine;
        QStringList history;
        for (int step = 0; step < 40; ++step) {
            const NotchEvent& event = everyEvent()[random.bounded(int(everyEvent().size()))];
            history.append(description(event));
            const Expected want = expected(standingOf(machine), machine.peekSessionID(), event);
            const QList<NotchEffect> effects = machine.handle(event);
            // The events so far, joined, are printed with any failure to show how the machine got
            // there.
            const QString where = history.join(QStringLiteral(", "));
            QVERIFY2(texts(effects) == want.effects, qPrintable(where));
            QVERIFY2(machine.state() == want.state && machine.isRunning() == want.running
                         && machine.peekSessionID() == want.peek,
                     qPrintable(where));
            QVERIFY2(brokenInvariant(machine).isEmpty(), qPrintable(where + QStringLiteral(": ") + brokenInvariant(machine)));
        }
    }
}

void TestNotchStateMachine::effectEquality_data()
{
    QTest::addColumn<NotchEffect>("left");
    QTest::addColumn<NotchEffect>("right");
    QTest::addColumn<bool>("equal");
    const NotchEffect peekA = NotchEffect::showPeek(QStringLiteral("a"));
    QTest::newRow("same session") << peekA << NotchEffect::showPeek(QStringLiteral("a")) << true;
    QTest::newRow("other session") << peekA << NotchEffect::showPeek(QStringLiteral("b")) << false;
    // Two empty session ids compare equal.
    QTest::newRow("empty session") << NotchEffect::showPeek({}) << NotchEffect::showPeek(QString()) << true;
    // A peek effect differs from an effect of another kind even when its session id is empty.
    QTest::newRow("peek and a case without one") << NotchEffect::showPeek({}) << NotchEffect::showCompact() << false;
    QTest::newRow("peek and dismiss") << peekA << NotchEffect::dismissPeek() << false;
    QTest::newRow("same plain case") << NotchEffect::hide() << NotchEffect::hide() << true;
    QTest::newRow("other plain case") << NotchEffect::expand() << NotchEffect::collapse() << false;
}

void TestNotchStateMachine::effectEquality()
{
    QFETCH(NotchEffect, left);
    QFETCH(NotchEffect, right);
    QFETCH(bool, equal);
    // Checked both ways round, so equality must not depend on operand order.
    QCOMPARE(left == right, equal);
    QCOMPARE(right == left, equal);
}

QTEST_APPLESS_MAIN(TestNotchStateMachine)
#include "tst_notchstatemachine.moc"

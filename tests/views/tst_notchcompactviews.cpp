/*
 * Checks the two compact notch views, loaded side by side in a QML Row, against a NotchViewModel
 * over a SessionManager whose store lives in a temporary directory. send decodes a hook event for
 * one session and then calls update on the model, so the views see a change only after that call.
 * shown folds the visible leading items, their symbol names and the count text into one string
 * such as "notchUrgentSymbol exclamationmark | 2", which the tests compare whole. XDG_DATA_HOME is
 * pointed into the temporary directory for each test.
 */
#include "attention/notchviewmodel.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/qmltest.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The hook events that put a session in each state.
QString fieldsFor(const QString& state)
{
    // Each entry is a fragment without braces, spliced after the session id in send. An unknown
    // state gives an empty fragment.
    static const QHash<QString, QString> fields = {
        {"permission", R"("hook_event_name":"PermissionRequest","tool_name":"Bash")"},
        {"question", R"("hook_event_name":"Notification","notification_type":"elicitation_dialog")"},
        {"working", R"("hook_event_name":"UserPromptSubmit","prompt":"go on")"},
        {"ready", R"("hook_event_name":"Stop","last_assistant_message":"All done.")"},
    };
    return fields.value(state);
}

// Both views get the same view model through the Row's required property, so they always show one
// summary.
const QByteArray bothViews = R"(
import QtQuick
import Tov
Row {
    required property NotchViewModel viewModel
    spacing: 20
    NotchCompactLeadingView { viewModel: parent.viewModel }
    NotchCompactTrailingView { viewModel: parent.viewModel }
}
)";

} // namespace

class TestNotchCompactViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void showTheSummary_data();
    void showTheSummary();
    void lastAnsweredWhileOthersWork();

private:
    void send(const QString& id, const QString& state);
    // What the two views show: the leading item shown, its symbol when it is one, the count shown or "".
    QString shown(const QmlTest& qml) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<NotchViewModel> m_model;
};

void TestNotchCompactViews::init()
{
    // A fresh directory for each test keeps the store and data home from carrying sessions across
    // rows.
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dir->filePath(QStringLiteral("data")).toUtf8());
    m_sessions = std::make_unique<SessionManager>(
        std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db"))), LiveProcessChecker::shared());
    m_model = std::make_unique<NotchViewModel>(*m_sessions);
}

void TestNotchCompactViews::cleanup()
{
    // The model was built on *m_sessions, so it is reset before the manager.
    m_model.reset();
    m_sessions.reset();
}

void TestNotchCompactViews::send(const QString& id, const QString& state)
{
    // The fragment from fieldsFor is spliced after the id, for example
    // {"session_id":"s0","hook_event_name":"Stop",...}.
    m_sessions->handleEvent(*HookEvent::decode(QStringLiteral(R"({"session_id":"%1",%2})").arg(id, fieldsFor(state)).toUtf8()));
    // Without this update the views would still show the previous state.
    m_model->update();
}

QString TestNotchCompactViews::shown(const QmlTest& qml) const
{
    QStringList leading;
    // Every visible leading item is listed and joined with '+', so two items shown at once would
    // fail the comparison.
    for (const char* name : {"notchUrgentSymbol", "notchWorkingIcon", "notchIdleIcon"}) {
        QQuickItem* item = qml.item(QString::fromLatin1(name));
        // An item whose name is "MenuBarIcon" adds nothing. Any other name is appended after a
        // space as its symbol.
        if (item && item->isVisible())
            leading.append(QString::fromLatin1(name) + (item->property("name").toString() == "MenuBarIcon"
                                                            ? QString()
                                                            : u' ' + item->property("name").toString()));
    }
    QQuickItem* count = qml.item(QStringLiteral("notchAttentionCount"));
    // An empty string when the count is hidden, giving a trailing " | ".
    const QString trailing = count->isVisible() ? count->property("text").toString() : QString();
    return leading.join(u'+') + QStringLiteral(" | ") + trailing;
}

void TestNotchCompactViews::showTheSummary_data()
{
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("pulse");
    // No sessions: the idle icon, no count, no pulse.
    QTest::newRow("no session") << QStringList{} << "notchIdleIcon | " << false;
    // A question is the circled question mark, as every other screen draws it.
    QTest::newRow("one works, one asks") << QStringList{"working", "question"}
                                         << "notchUrgentSymbol questionmark.circle.fill | 1" << true;
    // With a permission among the waiting sessions, the exclamation mark is shown and the count is
    // 2.
    QTest::newRow("permission and question") << QStringList{"permission", "question"}
                                             << "notchUrgentSymbol exclamationmark | 2" << true;
    QTest::newRow("three wait") << QStringList{"permission", "question", "question"}
                                << "notchUrgentSymbol exclamationmark | 3" << true;
    // Ready sessions do not wait on the user: idle icon and no count.
    QTest::newRow("only ready") << QStringList{"ready", "ready"} << "notchIdleIcon | " << false;
    QTest::newRow("working") << QStringList{"working"} << "notchWorkingIcon | " << false;
}

void TestNotchCompactViews::showTheSummary()
{
    QFETCH(QStringList, states);
    QFETCH(QString, shown);
    QFETCH(bool, pulse);
    for (int i = 0; i < states.size(); ++i)
        send(QStringLiteral("s%1").arg(i), states[i]);
    QmlTest qml;
    // A 60×20 scene holding both views.
    QVERIFY(qml.loadQml(bothViews, {{"viewModel", QVariant::fromValue(m_model.get())}}, QSize(60, 20)));
    QTRY_COMPARE(this->shown(qml), shown);
    // The leading view pulses exactly in the rows where some session waits.
    QCOMPARE(qml.item(QStringLiteral("notchCompactLeading"))->property("pulse").toBool(), pulse);
}

// The last session that needed the user is answered while others work: the icon spins and the count goes.
void TestNotchCompactViews::lastAnsweredWhileOthersWork()
{
    send(QStringLiteral("a"), QStringLiteral("working"));
    send(QStringLiteral("b"), QStringLiteral("permission"));
    QmlTest qml;
    QVERIFY(qml.loadQml(bothViews, {{"viewModel", QVariant::fromValue(m_model.get())}}, QSize(60, 20)));
    // Only "b" waits, so the count is 1.
    QCOMPARE(shown(qml), QStringLiteral("notchUrgentSymbol exclamationmark | 1"));

    // "b" is answered and works again, leaving no session waiting.
    send(QStringLiteral("b"), QStringLiteral("working"));
    QQuickItem* count = qml.item(QStringLiteral("notchAttentionCount"));
    // Right after the change the count is still drawn mid-fade with its old text.
    QVERIFY(count->opacity() > 0.0);  // fading, still showing the last count
    QCOMPARE(count->property("text").toString(), QStringLiteral("1"));
    // Once the fade ends the count is hidden and the working icon alone leads.
    QTRY_COMPARE(shown(qml), QStringLiteral("notchWorkingIcon | "));
    QVERIFY(!qml.item(QStringLiteral("notchCompactLeading"))->property("pulse").toBool());
}

QTEST_MAIN(TestNotchCompactViews)
#include "tst_notchcompactviews.moc"

#pragma once

// The built tov as a user starts it (a new process, through its main()) on an X display of the test's own,
// on a desktop where a screen reader runs: the accessibility bus says so, as it does once Orca started, and
// nothing else tells tov to answer readers. A test drives it with the keyboard alone (xdotool, into the
// window the window manager focused) and reads what has the keyboard over AT-SPI after every key.

#include "app/hookclient.h"
#include "app/tovenvironment.h"
#include "hooks/agentsessionid.h"
#include "platform/privatexdisplay.h"
#include "platform/xkeys.h"
#include "views/readerdesktop.h"
#include "views/screenreader.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

// What the tests of such a tov share; a test class derives from it and calls stopTov() in its cleanup().
class KeyboardTov : public QObject
{
public:
    static inline const QString tovName = QStringLiteral("Tov");

    KeyboardTov(PrivateXDisplay* x, bool screenReader) : m_x(x), m_screenReader(screenReader) {}

protected:
    // Ends tov and the agent, and forgets the home.
    void stopTov();
    // Starts tov in a new home, set up or not as a first start finds it, after `prepare` had the home and
    // the environment; false when it did not come up.
    bool startTov(bool setUp, const std::function<void(const QString& home, QProcessEnvironment&)>& prepare = {});
    // The setup window's step ("Step 3 of 7"); empty when none shows.
    QString setupStep();
    // Presses Return, the setup window's default, until setup shows the step numbered so.
    bool goToSetupStep(int number);
    // Starts a session named so that works on a prompt (its agent a process of the test's, in kitty) and
    // opens its chat from the sessions window, with the keyboard; false when the chat did not come.
    bool openWorkingChat(const QString& name);
    // An event for the named session, posted as the hook script posts it; the client stays open while
    // tov holds the request.
    std::unique_ptr<HookClient> post(const QString& name, const QString& fields);
    // A process that stands for a session's agent: it runs until the test ends, unless something kills it.
    qint64 startAgent();
    QString log() const;
    // Presses the keys (xdotool's names) into the focused window, one after the other.
    void press(const QString& keys);
    // The tree as the reader finds it once `found` holds for it, read again for up to 20 s; the last one
    // read when it never holds.
    QList<ReadNode> readUntil(const std::function<bool(const QList<ReadNode>&)>& found);
    // What has the keyboard, as the reader finds it; an empty node when nothing showing has.
    ReadNode focused() { return firstOf(readAccessibleTree(true, tovName)); }
    static ReadNode firstOf(const QList<ReadNode>& nodes) { return nodes.isEmpty() ? ReadNode() : nodes.first(); }
    // Waits until what has the keyboard is a showing object whose name starts with `name` (any showing
    // object when `name` is empty); false, with what has it, when it never comes there.
    bool focusComesTo(const QString& name);
    // Presses the key until what has the keyboard is named starting with `name`: false when it never came
    // there within `limit` presses.
    bool pressUntilFocused(const QString& key, const QString& name, int limit);
    // Presses the key until what has the keyboard has that role.
    bool pressUntilRole(const QString& key, const QString& role, int limit);
    // From the sessions list with New Session focused: the project picker, then that project's page, where
    // the agent choice has the keyboard.
    bool openProjectPage(const QString& project);
    // From the sessions window as it opens: the settings window, with the keyboard on its General tab.
    bool openSettings();

    PrivateXDisplay* m_x;
    const bool m_screenReader;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_tov;
    std::unique_ptr<QProcess> m_agent;
    quint16 m_port = 0;
};

inline void KeyboardTov::stopTov()
{
    stopProcess(m_tov);
    if (m_agent) {
        m_agent->kill();
        m_agent->waitForFinished();
    }
    m_agent.reset();
    m_home.reset();
}

inline bool KeyboardTov::startTov(bool setUp, const std::function<void(const QString& home, QProcessEnvironment&)>& prepare)
{
    m_home = std::make_unique<QTemporaryDir>();
    const QString config = m_home->filePath(QStringLiteral("config/Tov"));
    if (setUp) {
        QDir().mkpath(config);
        QFile defaults(config + QStringLiteral("/defaults.json"));
        if (!defaults.open(QIODevice::WriteOnly))
            return false;
        defaults.write(R"({"hasCompletedOnboarding": true})");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x->name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Tov answers readers because the desktop says one runs, not because it is told to.
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    environment.remove(QStringLiteral("QT_ACCESSIBILITY"));
    if (prepare)
        prepare(m_home->path(), environment);
    m_port = 0;
    m_tov = std::make_unique<QProcess>();
    m_tov->setProcessEnvironment(environment);
    m_tov->setProcessChannelMode(QProcess::ForwardedChannels);
    m_tov->start(QStringLiteral(TOV_BIN_DIR "/tov"), {QStringLiteral("--port"), QStringLiteral("0")});
    if (!m_tov->waitForStarted())
        return false;
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired()) {
        const QRegularExpressionMatch match = listening.match(log());
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            break;
        }
        QTest::qWait(50);
    }
    // Up once it serves hooks and a screen reader finds it.
    return m_port != 0 && !readAccessibleTree(false, tovName).isEmpty();
}

inline std::unique_ptr<HookClient> KeyboardTov::post(const QString& name, const QString& fields)
{
    const QString json = QStringLiteral(R"({"session_id":"%1","cwd":"/home/dev/%2",%3})")
                             .arg(agentSessionID(name), name, fields);
    return std::make_unique<HookClient>(m_port, json.toUtf8());
}

inline qint64 KeyboardTov::startAgent()
{
    m_agent = std::make_unique<QProcess>();
    m_agent->start(QStringLiteral("sleep"), {QStringLiteral("600")});
    return m_agent->waitForStarted() ? m_agent->processId() : 0;
}

inline QString KeyboardTov::log() const
{
    QFile file(m_home->filePath(QStringLiteral("data/Tov/debug.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void KeyboardTov::press(const QString& keys)
{
    pressKeysOn(*m_x, keys);
}

inline QString KeyboardTov::setupStep()
{
    for (const ReadNode& node : readAccessibleTree(false, tovName)) {
        if (node.name.startsWith(QStringLiteral("Step ")))
            return node.name;
    }
    return QString();
}

inline bool KeyboardTov::goToSetupStep(int number)
{
    const QString wanted = QStringLiteral("Step %1 of 7").arg(number);
    for (int pressed = 0; pressed < 12; ++pressed) {
        const QString step = setupStep();
        if (step == wanted)
            return true;
        // Return goes on once the page's work (a check, the hook's installation) is done and the keyboard
        // is on the button that goes on (it waits on Back meanwhile), or on the sentence that says how the
        // work went.
        if (!QTest::qWaitFor([this] {
                const ReadNode on = focused();
                return (on.role == QLatin1String("push button") && on.name != QLatin1String("Back"))
                    || on.role == QLatin1String("notification");
            }, 60'000)) {
            qWarning().noquote() << "at" << step << "the keyboard is on" << focused().role << focused().name;
            return false;
        }
        press(QStringLiteral("Return"));
        // A page still at work takes no Return: pressed again.
        if (!QTest::qWaitFor([&] { return setupStep() != step; }, 5'000))
            qInfo().noquote() << "setup stayed at" << step << "after Return";
    }
    qWarning().noquote() << "setup never came to" << wanted << "but is at" << setupStep();
    return false;
}

inline bool KeyboardTov::openWorkingChat(const QString& name)
{
    const qint64 agent = startAgent();
    if (agent <= 0)
        return false;
    const std::unique_ptr<HookClient> prompt =
        post(name, QStringLiteral(R"("hook_event_name":"UserPromptSubmit","pid":%1,"terminal_type":"kitty",)"
                                  R"("prompt":"Count the tables")").arg(agent));
    if (!QTest::qWaitFor([&] { return prompt->isClosed(); }, 10'000))
        return false;
    if (!focusComesTo(QStringLiteral("New Session")) || !pressUntilFocused(QStringLiteral("shift+Tab"), name + u',', 3))
        return false;
    press(QStringLiteral("Return"));
    return focusComesTo(QStringLiteral("Message"));
}

inline bool KeyboardTov::openProjectPage(const QString& project)
{
    press(QStringLiteral("Return"));
    if (!focusComesTo(QStringLiteral("Search sessions")))
        return false;
    press(QStringLiteral("Return"));
    if (!focusComesTo(QStringLiteral("Search projects")) || !pressUntilFocused(QStringLiteral("Tab"), project, 1))
        return false;
    press(QStringLiteral("Return"));
    return focusComesTo(QStringLiteral("Claude Code"));
}

inline bool KeyboardTov::openSettings()
{
    if (!focusComesTo(QStringLiteral("New Session")) || !pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("Settings"), 3))
        return false;
    press(QStringLiteral("Return"));
    return focusComesTo(QStringLiteral("General"));
}

inline QList<ReadNode> KeyboardTov::readUntil(const std::function<bool(const QList<ReadNode>&)>& found)
{
    QList<ReadNode> nodes;
    QDeadlineTimer deadline(20'000);
    do {
        nodes = readAccessibleTree(false, tovName);
        if (found(nodes))
            break;
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return nodes;
}

inline bool KeyboardTov::focusComesTo(const QString& name)
{
    ReadNode node;
    QDeadlineTimer deadline(15'000);
    do {
        node = focused();
        if (!node.role.isEmpty() && node.name.startsWith(name))
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    qWarning().noquote() << "the keyboard never came to" << name << "but is on" << node.role << node.name;
    return false;
}

inline bool KeyboardTov::pressUntilFocused(const QString& key, const QString& name, int limit)
{
    for (int pressed = 0; pressed < limit; ++pressed) {
        press(key);
        QTest::qWait(200);
        const ReadNode node = focused();
        if (node.role.isEmpty())
            qWarning().noquote() << "after" << key << "nothing has the keyboard";
        if (node.name.startsWith(name))
            return true;
    }
    qWarning().noquote() << "after" << limit << key << "the keyboard is on" << focused().role << focused().name;
    return false;
}

inline bool KeyboardTov::pressUntilRole(const QString& key, const QString& role, int limit)
{
    for (int pressed = 0; pressed < limit; ++pressed) {
        press(key);
        QTest::qWait(200);
        if (focused().role == role)
            return true;
    }
    qWarning().noquote() << "after" << limit << key << "the keyboard is on" << focused().role << focused().name;
    return false;
}


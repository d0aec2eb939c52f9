#pragma once

// A screen reader's view of this application over AT-SPI, for the tests that run on an X display of their
// own: the accessibility bus of the shared test session bus, and a separate reader process
// (tests/views/atspi_tree.py, with python3-pyatspi, as Orca reads) that walks the application's tree.
//
//     auto x = PrivateXDisplay::startForTest({});
//     auto bus = x ? AccessibilityBus::start() : nullptr;
//     qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
//     QApplication app(argc, argv);
//     ... const QList<ReadNode> nodes = readAccessibleTree();

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <algorithm>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The accessibility bus of the test's session bus: the AT-SPI bus launcher, started by PID before the
// application (which then finds the bus and registers itself on it) and stopped by PID after it. The
// launcher runs the bus's own daemon and registry and takes them down with it. With `screenReader` it says
// on the session bus that a screen reader runs, as it does on a desktop where Orca was started: an
// application that reads that (Qt does) answers screen readers without being told otherwise. Its desktop
// settings stay in its memory, never in the user's.
class AccessibilityBus
{
public:
    static std::unique_ptr<AccessibilityBus> start(bool screenReader = false)
    {
        char launcher[] = "/usr/libexec/at-spi-bus-launcher";
        char immediately[] = "--launch-immediately";
        char screenReaderOn[] = "--screen-reader=1";
        char* arguments[] = {launcher, immediately, screenReader ? screenReaderOn : nullptr, nullptr};
        std::vector<char*> environment;
        char memorySettings[] = "GSETTINGS_BACKEND=memory";
        for (char** entry = environ; *entry; ++entry) {
            if (std::strncmp(*entry, "GSETTINGS_BACKEND=", 18) != 0)
                environment.push_back(*entry);
        }
        environment.push_back(memorySettings);
        environment.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, launcher, nullptr, nullptr, arguments, environment.data()) != 0)
            return nullptr;
        auto bus = std::unique_ptr<AccessibilityBus>(new AccessibilityBus(pid));
        // Up once this launcher owns the bus's name. Asked without a call to the name itself: a call to a
        // name nobody owns yet makes the session bus start the desktop's own launcher, which would take
        // the name first, with none of the settings above.
        const std::string owned = "dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                                  "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                                  "string:org.a11y.Bus 2>/dev/null | grep -qw "
            + std::to_string(pid);
        bool launched = false;
        for (int attempt = 0; attempt < 100 && !launched; ++attempt) {
            launched = std::system(owned.c_str()) == 0;
            if (!launched)
                usleep(100'000);
        }
        if (!launched) {
            qWarning("AccessibilityBus: the launcher never took org.a11y.Bus");
            return nullptr;
        }
        // The registry, which lists the applications, starts on the bus's first question: asked here, it
        // runs before any application registers, also on a machine too busy to start it within the time
        // an application waits for it.
        if (std::system("/usr/bin/python3 -c 'import pyatspi; pyatspi.Registry.getDesktop(0).childCount' "
                        ">/dev/null 2>&1")
            != 0) {
            qWarning("AccessibilityBus: the registry did not answer");
            return nullptr;
        }
        // The bus started the registry, and the launcher does not stop it: without an X display to lose, it
        // would outlive the bus, holding the test's output open.
        bus->m_registry = registryPid();
        return bus;
    }

    ~AccessibilityBus()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        if (m_registry > 0 && kill(m_registry, SIGTERM) == 0) {
            for (int attempt = 0; attempt < 100 && kill(m_registry, 0) == 0; ++attempt)
                usleep(50'000);
        }
    }

    // Sets a property of the bus's org.a11y.Status ("ScreenReaderEnabled", "IsEnabled"), as a reader does
    // when it starts or stops, or the desktop's settings do; false, with a warning, when it was refused.
    static bool setStatus(const QString& property, bool value)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Set"));
        call << QStringLiteral("org.a11y.Status") << property << QVariant::fromValue(QDBusVariant(value));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning().noquote() << "AccessibilityBus: cannot set" << property << reply.errorMessage();
        return reply.type() != QDBusMessage::ErrorMessage;
    }

private:
    explicit AccessibilityBus(pid_t pid) : m_pid(pid) {}

    // The process of the registry on the launcher's bus; 0 when it cannot be told.
    static pid_t registryPid()
    {
        FILE* answer = popen("address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                             "org.a11y.Bus.GetAddress) && dbus-send --bus=\"$(echo $address)\" --print-reply=literal "
                             "--dest=org.freedesktop.DBus /org/freedesktop/DBus "
                             "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry 2>/dev/null",
                             "r");
        if (!answer)
            return 0;
        char line[128] = {};
        const bool read = std::fgets(line, sizeof line, answer) != nullptr;
        pclose(answer);
        // "   uint32 12345"
        const char* number = read ? std::strrchr(line, ' ') : nullptr;
        return number ? pid_t(std::atoi(number + 1)) : 0;
    }

    pid_t m_pid;
    pid_t m_registry = 0;
};

// One object as the reader found it.
struct ReadNode {
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QStringList states;   // of "focused", "focusable", "checked", "active"
    QString text;
};

// Runs the reader with these arguments; its output, or nothing (with a warning) when it fails.
inline std::optional<QByteArray> runAccessibilityReader(const QStringList& arguments)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(TOV_SOURCE_DIR "/tests/views/atspi_tree.py")} + arguments);
    // The reader's questions are answered by this process's event loop: it turns while the reader works.
    if (!QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 90'000)) {
        reader.kill();
        reader.waitForFinished();
        qWarning("the reader did not finish");
        return std::nullopt;
    }
    if (reader.exitCode() != 0) {
        qWarning().noquote() << reader.readAllStandardError();
        return std::nullopt;
    }
    return reader.readAllStandardOutput();
}

// The showing objects of this application (or of the one named, another process's), in reading order, as
// the reader prints them; with `focusedOnly`, only the one with the keyboard focus (none when nothing has
// it). Empty, with a warning, when the reader fails.
inline QList<ReadNode> readAccessibleTree(bool focusedOnly = false,
                                          const QString& application = QCoreApplication::applicationName())
{
    QStringList arguments;
    if (focusedOnly)
        arguments.append(QStringLiteral("--focused"));
    arguments.append(application);
    const std::optional<QByteArray> output = runAccessibilityReader(arguments);
    if (!output)
        return {};
    QList<ReadNode> nodes;
    for (const QJsonValue& value : QJsonDocument::fromJson(*output).array()) {
        const QJsonObject object = value.toObject();
        QStringList states;
        for (const QJsonValue& state : object.value("states").toArray())
            states.append(state.toString());
        nodes.append({object.value("depth").toInt(), object.value("role").toString(), object.value("name").toString(),
                      object.value("description").toString(), states, object.value("text").toString()});
    }
    return nodes;
}

// The application's tree as the reader finds it once `found` holds for it, read again until `bound`
// milliseconds have passed (a loaded machine can take long to start a reader); the last one read when it
// never holds.
inline QList<ReadNode> readAccessibleTreeUntil(const std::function<bool(const QList<ReadNode>&)>& found,
                                               const QString& application, int bound = 60'000)
{
    QList<ReadNode> nodes;
    QDeadlineTimer deadline(bound);
    do {
        nodes = readAccessibleTree(false, application);
        if (found(nodes))
            break;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return nodes;
}

// Presses, as a screen reader's user does, the first showing object named `name` (and described so, when
// `description` is given) of the application named, waiting for it to show; false, with a warning, when
// there is none.
inline bool pressAccessible(const QString& name, const QString& application, const QString& description = QString())
{
    QStringList arguments{QStringLiteral("--press"), name};
    if (!description.isEmpty())
        arguments += QStringList{QStringLiteral("--description"), description};
    arguments.append(application);
    return runAccessibilityReader(arguments).has_value();
}

// The first node at or after `from` whose name or text holds `part`; -1 when none does.
inline int indexOfNode(const QList<ReadNode>& nodes, const QString& part, int from = 0)
{
    for (int index = std::max(0, from); index < nodes.size(); ++index) {
        if (nodes[index].name.contains(part) || nodes[index].text.contains(part))
            return index;
    }
    return -1;
}

// The objects inside the one at `at` (those after it, deeper than it, up to the first that is not).
inline QList<ReadNode> inside(const QList<ReadNode>& nodes, int at)
{
    QList<ReadNode> within;
    if (at < 0)
        return within;
    for (int index = at + 1; index < nodes.size() && nodes[index].depth > nodes[at].depth; ++index)
        within.append(nodes[index]);
    return within;
}

// The first object of that role whose name starts so; -1 when there is none.
inline int startingWith(const QList<ReadNode>& nodes, const QString& role, const QString& start)
{
    for (int index = 0; index < nodes.size(); ++index) {
        if (nodes[index].role == role && nodes[index].name.startsWith(start))
            return index;
    }
    return -1;
}

// The button of that name among the nodes, if there is one.
inline std::optional<ReadNode> button(const QList<ReadNode>& nodes, const QString& name)
{
    for (const ReadNode& node : nodes) {
        if (node.role == QLatin1String("push button") && node.name == name)
            return node;
    }
    return std::nullopt;
}

// Waits until the application's window of that title is no longer its active window, as the application
// itself sees it: a window manager's change of focus reaches it a moment after the display has made it.
// False when the window stays active, or is not there.
inline bool windowComesOutOfFocus(const QString& title, const QString& application, int milliseconds = 30'000)
{
    const auto inactive = [&title](const QList<ReadNode>& nodes) {
        return std::any_of(nodes.cbegin(), nodes.cend(), [&title](const ReadNode& node) {
            return node.role == QLatin1String("frame") && node.name == title && !node.states.contains(QStringLiteral("active"));
        });
    };
    return inactive(readAccessibleTreeUntil(inactive, application, milliseconds));
}

// The nodes as an indented listing, for a failure's message.
inline QString dumpNodes(const QList<ReadNode>& nodes)
{
    QString out;
    for (const ReadNode& node : nodes)
        out += QString(node.depth * 2, u' ') + node.role + QStringLiteral(" \"") + node.name + QStringLiteral("\"")
            + (node.description.isEmpty() ? QString() : QStringLiteral(" (") + node.description + u')')
            + (node.states.isEmpty() ? QString() : QStringLiteral(" [") + node.states.join(u' ') + u']')
            + (node.text.isEmpty() ? QString() : QStringLiteral(" text \"") + node.text + u'"') + u'\n';
    return out;
}

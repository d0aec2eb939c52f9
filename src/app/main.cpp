#include "app/appdelegate.h"
#include "app/tovapp.h"
#include "core/debuglog.h"
#include "platform/applicationinstance.h"
#include "platform/inheriteddescriptors.h"
#include "platform/openfilelimit.h"
#include "platform/screenreaderfollower.h"
#include "platform/urlopener.h"
#include "views/common/qmlsetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QMutex>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, after which the delegate shuts down in order. The handler only
// writes a byte; the event loop reads it.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        debugLog(QStringLiteral("Could not watch for SIGTERM and SIGINT"));
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Makes this process the instance of its port, or asks the running one to show itself. Returns the exit
// status when this process is done (the running one answered, or it could not be reached), nothing when
// this process goes on as the instance, or without one when the bus cannot tell.
std::optional<int> joinRunningInstance(ApplicationInstance& instance)
{
    QString error;
    ApplicationInstance::Claim claim = instance.claim(&error);
    if (claim == ApplicationInstance::Claim::running) {
        if (instance.activateRunning(3000, &error))
            return 0;
        // The owner may have ended between the two questions: then this process takes its place.
        QString claimError;
        claim = instance.claim(&claimError);
        if (claim == ApplicationInstance::Claim::running) {
            std::fprintf(stderr, "tov: Tovarine already runs as %s and did not answer: %s\n",
                         qPrintable(instance.busName()), qPrintable(error));
            return 1;
        }
        error = claimError;
    }
    if (claim != ApplicationInstance::Claim::primary)
        debugLog(QStringLiteral("ApplicationInstance: cannot tell whether Tovarine already runs (") + error
                 + QStringLiteral("): starting all the same"));
    return std::nullopt;
}

// Qt ends a process whose GUI finds no display with an abort (status 134) and advice to reinstall. While
// the application object starts, Qt's messages are held back: when the start fails, Tov says in one
// sentence what it needs instead and ends as a refused start does; once it started, they go out as they came.
class GraphicalSessionCheck
{
public:
    GraphicalSessionCheck() { qInstallMessageHandler(&hold); }
    ~GraphicalSessionCheck()
    {
        qInstallMessageHandler(nullptr);
        QList<HeldMessage> held;
        {
            const QMutexLocker locker(&s_mutex);
            held.swap(s_held);
        }
        for (const HeldMessage& message : held) {
            const QMessageLogContext context(message.file.constData(), message.line, message.function.constData(),
                                             message.category.constData());
            qt_message_output(message.type, context, message.text);
        }
    }

private:
    struct HeldMessage {
        QtMsgType type;
        QByteArray file;
        int line;
        QByteArray function;
        QByteArray category;
        QString text;
    };

    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtFatalMsg) {
            std::fputs("tov: Tovarine needs a graphical session, and no display could be opened: start it from your "
                       "desktop, where DISPLAY or WAYLAND_DISPLAY names its display.\n",
                       stderr);
            std::fflush(stderr);
            ::_exit(1);
        }
        const QMutexLocker locker(&s_mutex);
        s_held.append({type, context.file, context.line, context.function, context.category, text});
    }

    static inline QMutex s_mutex;
    static inline QList<HeldMessage> s_held;
};

// Reads the options before the GUI starts, so that `tov --help` and a refused option need no display.
// Returns the exit status when the process is done (help shown, an option refused), else nothing, with the
// hook port in `port`. No application object is made on the way to the GUI: one made and destroyed before
// the QApplication would take Qt Quick's accessibility with it, and no window would reach a screen reader.
std::optional<int> readOptions(int argc, char* argv[], quint16& port)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tovarine watches your Claude Code sessions and brings the ones that need you to your attention."));
    // Qt's own options, written with one dash ("-platform xcb"), are the GUI's to read.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption helpOption = parser.addHelpOption();
    // The hook port is fixed for users; tests and benchmarks run a second instance on another one.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Hook server port (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("49152"));
    parser.addOption(portOption);
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                             "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"}) {
        QCommandLineOption guiOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        guiOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(guiOption);
    }
    QCommandLineOption reverse(QStringLiteral("reverse"), QString());
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);
    if (!parser.parse(arguments) || parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        // The process ends here: help and the refusal name the program as it was started, and it ends
        // with help's status or a refusal's.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tov"));
        parser.process(core);
        return 1;
    }
    // Tov takes nothing but its options: a word that is none is refused as an unknown option is.
    if (const QStringList words = parser.positionalArguments(); !words.isEmpty()) {
        std::fprintf(stderr, "tov: Unexpected argument '%s'.\n", qPrintable(words.first()));
        return 1;
    }
    bool validPort = false;
    const uint value = parser.value(portOption).toUInt(&validPort);
    if (!validPort || value > 65535) {
        std::fprintf(stderr, "tov: --port takes a number from 0 to 65535\n");
        return 2;
    }
    port = quint16(value);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread runs: what Tov's starter left open stays Tov's and goes to none of its children.
    closeInheritedDescriptorsOnExec();

    // Under Wayland a window cannot place itself, and the popover must open beside the tray icon: where
    // an X server runs beside it (XWayland) and the user chose no platform, Tov runs on that. The choice is
    // Tov's own: once its GUI has read it, it leaves the environment, and the programs Tov starts (terminals,
    // the agent) get the one Tov was started with.
    const bool choosesX = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && qEnvironmentVariableIsSet("DISPLAY")
                          && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (choosesX)
        qputenv("QT_QPA_PLATFORM", "xcb");

    quint16 port = 0;
    if (const std::optional<int> status = readOptions(argc, argv, port))
        return *status;

    // Each held permission request keeps a connection open.
    raiseOpenFileLimit();
    std::optional<GraphicalSessionCheck> graphicalSession(std::in_place);
    QApplication app(argc, argv);
    graphicalSession.reset();
    if (choosesX)
        qunsetenv("QT_QPA_PLATFORM");
    chooseQuickRenderer();
    QApplication::setApplicationName(QStringLiteral("Tov"));
    QGuiApplication::setDesktopFileName(ApplicationInstance::applicationID());
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(app);
    // Links and the log file open through a program that gets nothing of Tov's but its standard streams.
    UrlOpener::installForDesktopServices();

    // One Tov per user and port: started again, Tov shows the running one and ends before it touches
    // the database or the port. Port 0 (any free port) names no instance to share.
    std::unique_ptr<ApplicationInstance> instance;
    if (port != 0) {
        instance = std::make_unique<ApplicationInstance>(port);
        if (const std::optional<int> status = joinRunningInstance(*instance))
            return *status;
    }

    // A screen reader the user starts while Tov runs finds its windows.
    const std::unique_ptr<ScreenReaderFollower> screenReader = ScreenReaderFollower::forDesktop();

    AppDelegate::Options options;
    options.port = port;
    AppDelegate delegate(options);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    std::unique_ptr<TovApp> entry;
    // An activation that arrives before the entry has started is answered once it has.
    bool activatedEarly = false;
    if (instance) {
        QObject::connect(instance.get(), &ApplicationInstance::activated, &delegate, [&entry, &activatedEarly] {
            if (entry)
                entry->activate();
            else
                activatedEarly = true;
        });
    }
    QTimer::singleShot(0, &delegate, [&delegate, &entry, &activatedEarly] {
        delegate.applicationDidFinishLaunching();
        entry = std::make_unique<TovApp>(delegate);
        entry->start();
        if (activatedEarly)
            entry->activate();
    });
    const int status = app.exec();
    entry.reset();
    return status;
}

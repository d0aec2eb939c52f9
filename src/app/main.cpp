#include "hooks/debuglog.h"
#include "hooks/httphookserver.h"
#include "hooks/pendingpermissionstore.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void writeSignalByte(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT reach the event loop through a self-pipe: a signal handler may do no more than write.
bool installQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = writeSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void say(const QString& line)
{
    debugLog(line);
    std::fprintf(stderr, "[Tov] %s\n", qPrintable(line));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tov"));
    QApplication::setQuitOnLastWindowClosed(false);

    HTTPHookServer server;
    PendingPermissionStore store;
    server.setOnPermissionRequest([&store](const HookEvent& event, std::shared_ptr<TcpConnection> connection) {
        store.add(event, std::move(connection));
    });

    try {
        server.start();
        say(QStringLiteral("HTTP hook server started on port: ") + QString::number(server.port()));
    } catch (const std::exception& error) {
        say(QStringLiteral("FAILED to start HTTP hook server: ") + QString::fromLocal8Bit(error.what()));
    }

    if (!installQuitSignals())
        say(QStringLiteral("Could not watch for SIGTERM and SIGINT"));
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, [&] {
        quitNotifier.setEnabled(false);
        server.stop();
        store.cancelAll();
        server.stopIoThreads();
        QApplication::quit();
    });

    return app.exec();
}

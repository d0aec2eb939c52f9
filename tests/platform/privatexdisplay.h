#pragma once

// An X display of a test's own: Xvfb, with openbox as its window manager and, when asked, trayer as a tray
// host, each started by PID and stopped by PID. It is started before the test's QApplication, which then
// connects to it (QT_QPA_PLATFORM=xcb), so the windows the test makes are real X windows that a real
// window manager places, stacks and focuses. x() looks at them through a connection of the test's own.
//
//     int main(int argc, char** argv) {
//         auto x = PrivateXDisplay::startForTest({.trayHost = true});
//         QApplication app(argc, argv);
//         ...
//     }

#include "platform/xtestdisplay.h"

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/prctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class PrivateXDisplay
{
public:
    struct Options {
        bool windowManager = true;
        bool trayHost = false;
        QSize size{1280, 800};
    };

    // With the X tests of scripts/test (TOV_TEST_DISPLAY set), a new display; the environment then names it
    // (DISPLAY, QT_QPA_PLATFORM=xcb) for the QApplication made next. Null, with a warning, otherwise.
    static std::unique_ptr<PrivateXDisplay> startForTest(Options options)
    {
        if (qEnvironmentVariableIsEmpty("TOV_TEST_DISPLAY"))
            return nullptr;
        auto display = std::unique_ptr<PrivateXDisplay>(new PrivateXDisplay());
        if (!display->start(options)) {
            qWarning("PrivateXDisplay: could not start Xvfb, openbox or trayer");
            return nullptr;
        }
        qputenv("DISPLAY", display->m_name);
        qputenv("QT_QPA_PLATFORM", "xcb");
        return display;
    }

    ~PrivateXDisplay()
    {
        m_x.reset();
        for (auto pid = m_pids.rbegin(); pid != m_pids.rend(); ++pid)
            stop(*pid);
    }

    QByteArray name() const { return m_name; }
    // The test's own connection to the display.
    const XDisplay& x() const { return *m_x; }

    // Starts the tray host (trayer) and waits until it owns the tray, or stops it (by its PID) and waits
    // until the tray has no owner.
    bool setTrayHost(bool running)
    {
        if (running == (m_trayer > 0))
            return true;
        if (!running) {
            stop(m_trayer);
            m_pids.removeOne(m_trayer);
            m_trayer = 0;
            return waitUntil([this] { return !m_x->hasTrayHost(); });
        }
        m_trayer = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
                         {"DISPLAY=" + m_name.toStdString(), "HOME=" + m_home.path().toStdString()});
        if (m_trayer <= 0)
            return false;
        m_pids.append(m_trayer);
        return waitUntil([this] { return m_x->hasTrayHost(); });
    }

private:
    PrivateXDisplay() = default;

    bool start(const Options& options)
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return false;
        const std::string fd = std::to_string(pipe[1]);
        const std::string screen = std::to_string(options.size.width()) + "x" + std::to_string(options.size.height()) + "x24";
        const pid_t xvfb = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"}, {});
        ::close(pipe[1]);
        if (xvfb <= 0) {
            ::close(pipe[0]);
            return false;
        }
        m_pids.append(xvfb);
        const std::optional<QByteArray> number = readLine(pipe[0], 10000);
        ::close(pipe[0]);
        if (!number)
            return false;
        m_name = ':' + *number;

        m_x = std::make_unique<XDisplay>(m_name);
        if (!m_x->isValid())
            return false;

        const std::string display = "DISPLAY=" + m_name.toStdString();
        const std::string home = "HOME=" + m_home.path().toStdString();
        if (options.windowManager) {
            const pid_t openbox = spawn({"openbox", "--sm-disable"}, {display, home});
            if (openbox <= 0)
                return false;
            m_pids.append(openbox);
            if (!waitUntil([this] { return !m_x->property(m_x->root, m_x->atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty(); }))
                return false;
        }
        if (options.trayHost && !setTrayHost(true))
            return false;
        return true;
    }

    // Starts a program found on PATH with the test's environment plus `extra`, its output discarded. It is
    // told to end when the test process ends, so that a test that crashes leaves no X server behind.
    static pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra)
    {
        std::vector<std::string> environment(extra);
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string key = text.substr(0, text.find('=') + 1);
            if (std::none_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.rfind(key, 0) == 0; }))
                environment.push_back(text);
        }
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);

        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }

    static void stop(pid_t pid)
    {
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    static std::optional<QByteArray> readLine(int fd, int timeoutMilliseconds)
    {
        QByteArray line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
        while (std::chrono::steady_clock::now() < until) {
            pollfd polled{fd, POLLIN, 0};
            if (::poll(&polled, 1, 100) <= 0)
                continue;
            char byte;
            if (::read(fd, &byte, 1) != 1)
                return std::nullopt;
            if (byte == '\n')
                return line;
            line.append(byte);
        }
        return std::nullopt;
    }

    template<typename Condition>
    static bool waitUntil(Condition condition)
    {
        for (int i = 0; i < 100; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    QTemporaryDir m_home;
    QByteArray m_name;
    QList<pid_t> m_pids;
    pid_t m_trayer = 0;
    std::unique_ptr<XDisplay> m_x;
};

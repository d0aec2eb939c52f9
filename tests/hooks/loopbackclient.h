#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A raw TCP client on 127.0.0.1 for tests: it can half-close, which QTcpSocket cannot, and reads without
// blocking so that QTRY_ loops keep the event loop turning.
class LoopbackClient
{
public:
    explicit LoopbackClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool isConnected() const { return m_fd >= 0; }

    bool send(QByteArrayView bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EAGAIN) {
                poll(); // keep reading so that a server answering early cannot dead-lock us
                continue;
            }
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    void halfClose() { ::shutdown(m_fd, SHUT_WR); }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Reads what has arrived; true once the server has closed the connection.
    bool finished() { return poll(); }
    const QByteArray& received() { poll(); return m_received; }
    QByteArray statusLine() { const QByteArray all = received(); return all.left(all.indexOf("\r\n")); }
    QByteArray body() { const QByteArray all = received(); const auto at = all.indexOf("\r\n\r\n"); return at < 0 ? QByteArray() : all.mid(at + 4); }

private:
    bool poll()
    {
        if (m_fd < 0 || m_finished)
            return true;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_received.append(buffer, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return false;
            m_finished = true; // end of stream or reset
            return true;
        }
    }

    int m_fd = -1;
    bool m_finished = false;
    QByteArray m_received;
};

// A port that was free a moment ago (the system picks it), for tests that need to know a port before
// the server binds it. Never the hook port itself, which lies in the system's range: a running Tov, or
// one started meanwhile, must find it free.
inline quint16 freeLoopbackPort()
{
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        if (const quint16 port = ntohs(address.sin_port); port != 49152)
            return port;
    }
}

// Holds a port by listening on it, as another program would.
class PortSquatter
{
public:
    explicit PortSquatter(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~PortSquatter() { release(); }
    bool isListening() const { return m_listening; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

// Lines of the debug log holding `text`.
inline int debugLogLinesContaining(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(text).size());
}

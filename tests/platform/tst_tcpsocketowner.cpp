// Who owns a loopback TCP socket, asked of the real kernel through both of its tables.

#include "platform/tcpsocketowner.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <utility>
#include <optional>

namespace {

using Lookup = std::function<std::optional<uid_t>(const sockaddr*, const sockaddr*)>;

// A listening socket on the loopback address of a family, and the connections it accepts.
class Listener
{
public:
    explicit Listener(int family)
    {
        m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address = loopback(family, 0);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~Listener() { ::close(m_fd); }

    quint16 port() const { return m_port; }
    // Accepts one connection, waiting for it at most 20 s; returns its descriptor, or -1.
    int accept() const
    {
        pollfd waiting{m_fd, POLLIN, 0};
        return ::poll(&waiting, 1, 20000) == 1 ? ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }

    // A connection to this listener from a socket made here: its client's descriptor and the accepted one.
    std::pair<int, int> connectOwnClient(int family) const
    {
        const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_storage address = loopback(family, m_port);
        if (::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return {client, -1};
        return {client, accept()};
    }

    static sockaddr_storage loopback(int family, quint16 port)
    {
        sockaddr_storage address{};
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            v6->sin6_addr = in6addr_loopback;
        }
        return address;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// The two ends' addresses of a connected socket, as the socket itself sees them.
struct Ends {
    sockaddr_storage local{};
    sockaddr_storage remote{};
};

Ends endsOf(int fd)
{
    Ends ends;
    socklen_t length = sizeof ends.local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &length);
    length = sizeof ends.remote;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.remote), &length);
    return ends;
}

// The ends of the peer of an accepted connection: the server's own ends turned round.
Ends peerEndsOf(int accepted)
{
    const Ends own = endsOf(accepted);
    return Ends{own.remote, own.local};
}

std::optional<uid_t> nobody()
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
        return std::nullopt;
    const passwd* user = ::getpwnam("nobody");
    return user && user->pw_uid != 0 ? std::optional<uid_t>(user->pw_uid) : std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Lookup)

class TestTcpSocketOwner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownConnection_data();
    void ownConnection();
    void anotherUsersSocket_data();
    void anotherUsersSocket();

private:
    void sources();
};

void TestTcpSocketOwner::sources()
{
    QTest::addColumn<Lookup>("lookup");
    QTest::addColumn<int>("family");
    for (const int family : {AF_INET, AF_INET6}) {
        const char* name = family == AF_INET ? "IPv4" : "IPv6";
        QTest::addRow("sock_diag, %s", name) << Lookup(&TcpSocketOwner::fromSockDiag) << family;
        QTest::addRow("/proc/net, %s", name) << Lookup(&TcpSocketOwner::fromProcNet) << family;
        QTest::addRow("either, %s", name) << Lookup(&TcpSocketOwner::of) << family;
    }
}

void TestTcpSocketOwner::ownConnection_data()
{
    sources();
}

// A connection made here is this user's while its client holds it. Once the client has closed it (its end
// waits out TIME_WAIT, which the kernel reports as root's) it has no owner, nor have addresses that no
// socket has: neither must pass for a user.
void TestTcpSocketOwner::ownConnection()
{
    QFETCH(Lookup, lookup);
    QFETCH(int, family);
    Listener listener(family);
    const auto [client, accepted] = listener.connectOwnClient(family);
    QVERIFY(accepted >= 0);
    const Ends peer = peerEndsOf(accepted);
    const auto local = reinterpret_cast<const sockaddr*>(&peer.local);
    const auto remote = reinterpret_cast<const sockaddr*>(&peer.remote);
    QCOMPARE(lookup(local, remote), std::optional<uid_t>(::geteuid()));

    ::close(client);  // the client closes first: its end goes to TIME_WAIT once the server closes too
    ::close(accepted);
    QTest::qWait(50);
    QCOMPARE(lookup(local, remote), std::nullopt);

    const sockaddr_storage nowhere = Listener::loopback(family, 1);
    QCOMPARE(lookup(reinterpret_cast<const sockaddr*>(&nowhere), remote), std::nullopt);
}

void TestTcpSocketOwner::anotherUsersSocket_data()
{
    sources();
}

// A connection made by another user's process is that user's.
void TestTcpSocketOwner::anotherUsersSocket()
{
    QFETCH(Lookup, lookup);
    QFETCH(int, family);
    const std::optional<uid_t> other = nobody();
    if (!other)
        QSKIP("needs a second user: the tests act as \"nobody\" through runuser when they run as root");

    Listener listener(family);
    QProcess stranger;
    stranger.start(QStringLiteral("runuser"),
                   {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                    QStringLiteral("-c"),
                    QStringLiteral("import socket, sys\n"
                                   "s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
                                   "sys.stdin.read()\n"),
                    family == AF_INET ? QStringLiteral("127.0.0.1") : QStringLiteral("::1"),
                    QString::number(listener.port())});
    QVERIFY(stranger.waitForStarted());
    const int accepted = listener.accept();
    QVERIFY(accepted >= 0);
    const Ends peer = peerEndsOf(accepted);
    const std::optional<uid_t> owner =
        lookup(reinterpret_cast<const sockaddr*>(&peer.local), reinterpret_cast<const sockaddr*>(&peer.remote));
    stranger.closeWriteChannel();
    QVERIFY(stranger.waitForFinished(20000));
    ::close(accepted);
    QCOMPARE(owner, other);
}

QTEST_GUILESS_MAIN(TestTcpSocketOwner)
#include "tst_tcpsocketowner.moc"

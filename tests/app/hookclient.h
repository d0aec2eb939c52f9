#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

// The hook script's side of one hook request, over a real loopback connection: posts one event and
// gathers whatever the server answers until it closes the connection.
class HookClient
{
public:
    HookClient(quint16 port, const QByteArray& json)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                       + "\r\nContent-Type: application/json\r\nContent-Length: "
                       + QByteArray::number(json.size()) + "\r\n\r\n" + json);
    }

    bool isClosed() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }
    void close() { m_socket.abort(); }
    const QByteArray& received() const { return m_received; }
    QByteArray statusLine() const { return m_received.left(m_received.indexOf("\r\n")); }
    QByteArray body() const
    {
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : m_received.mid(end + 4);
    }
    // The "decision" object of a permission answer.
    QJsonObject decision() const
    {
        return QJsonDocument::fromJson(body())
            .object()
            .value(QStringLiteral("hookSpecificOutput"))
            .toObject()
            .value(QStringLiteral("decision"))
            .toObject();
    }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

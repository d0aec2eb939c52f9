#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <deque>

// A stand-in for the Telegram Bot API on 127.0.0.1 (an ephemeral port): real HTTP over a real socket,
// served on the test's thread. It records every request and answers from a script per method; a
// getUpdates with nothing scripted is held open, as the real long poll does, until the test queues an
// answer or the client gives up.
class StandInBotAPI
{
public:
    struct Request {
        QByteArray verb;
        QString target; // path and query, as sent
        QByteArray contentType;
        QByteArray body;

        QString method() const { return QUrl(target).path().section(QLatin1Char('/'), -1); }
        QString query() const { return QUrl(target).query(); }
        // The JSON body rewritten compactly with sorted keys, so tests compare it as text.
        QString json() const
        {
            return QString::fromUtf8(QJsonDocument::fromJson(body).toJson(QJsonDocument::Compact));
        }
    };

    struct Answer {
        QByteArray body;
        int status = 200;
        bool closeWithoutAnswer = false;
    };

    StandInBotAPI()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { receive(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    if (m_held.removeOne(socket))
                        ++abandonedHeldRequests;
                    m_heldMethod.remove(socket);
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    ~StandInBotAPI()
    {
        // Sockets go first, while the bookkeeping their signals touch still exists.
        for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            delete socket;
        }
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    // The next request of `method` gets this answer (in the order queued).
    void queue(const QString& method, const QByteArray& body, int status = 200)
    {
        queue(method, Answer{body, status, false});
    }
    void queue(const QString& method, const Answer& answer)
    {
        m_script[method].push_back(answer);
        for (QTcpSocket* socket : std::as_const(m_held)) {
            if (m_heldMethod.value(socket) == method) {
                m_held.removeOne(socket);
                answerFromScript(socket, method);
                return;
            }
        }
    }

    // Requests of `method` with nothing scripted are held open instead of answered at once.
    void hold(const QString& method) { m_holding.insert(method); }

    QList<Request> requests;
    int abandonedHeldRequests = 0; // held requests whose client closed the connection

    int count(const QString& method) const
    {
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const Request& request) { return request.method() == method; }));
    }
    QList<Request> of(const QString& method) const
    {
        QList<Request> found;
        for (const Request& request : requests) {
            if (request.method() == method)
                found << request;
        }
        return found;
    }
    int heldCount() const { return int(m_held.size()); }

private:
    void receive(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        Request request;
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.verb = start.value(0);
        request.target = QString::fromUtf8(start.value(1));
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "content-type")
                request.contentType = value;
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        requests << request;

        const QString method = request.method();
        if (m_script.value(method).empty() && m_holding.contains(method)) {
            m_held << socket;
            m_heldMethod[socket] = method;
            return;
        }
        answerFromScript(socket, method);
    }

    void answerFromScript(QTcpSocket* socket, const QString& method)
    {
        Answer answer{defaultBody(method)};
        auto& script = m_script[method];
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        }
        if (answer.closeWithoutAnswer) {
            socket->abort();
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Whatever\r\nContent-Type: application/json"
                      "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(answer.body.size())
                      + "\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    static QByteArray defaultBody(const QString& method)
    {
        if (method == QLatin1String("getUpdates"))
            return R"({"ok":true,"result":[]})";
        if (method == QLatin1String("sendMessage"))
            return R"({"ok":true,"result":{"message_id":900,"chat":{"id":1}}})";
        if (method == QLatin1String("createForumTopic"))
            return R"({"ok":true,"result":{"message_thread_id":500,"name":"topic"}})";
        return R"({"ok":true,"result":true})";
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QHash<QString, std::deque<Answer>> m_script;
    QSet<QString> m_holding{QStringLiteral("getUpdates")};
    QList<QTcpSocket*> m_held;
    QHash<QTcpSocket*, QString> m_heldMethod;
};

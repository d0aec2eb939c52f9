#pragma once

#include "hooks/loopbackclient.h"

#include <QJsonDocument>
#include <QJsonObject>

// The "decision" object of a permission answer, as the server sends it or the hook script prints it.
inline QJsonObject decisionIn(const QByteArray& answer)
{
    return QJsonDocument::fromJson(answer)
        .object()
        .value(QStringLiteral("hookSpecificOutput"))
        .toObject()
        .value(QStringLiteral("decision"))
        .toObject();
}

// The hook script's side of one hook request, over a real loopback connection: posts one event and
// gathers whatever the server answers until it closes the connection.
class HookClient : public LoopbackClient
{
public:
    HookClient(quint16 port, const QByteArray& json)
        : LoopbackClient(port)
    {
        send("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
             + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size())
             + "\r\n\r\n" + json);
    }

    bool isClosed() { return finished(); }

    // The "decision" object of a permission answer.
    QJsonObject decision() { return decisionIn(body()); }
};

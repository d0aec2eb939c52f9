#pragma once

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>

// A stand-in for the Messages API on 127.0.0.1. Each streamed request that offers the next tool and carries
// fewer tool results than there are uses to make is answered with the next use (by default one Bash running
// `command`); every other request with a short text. A conversation whose first prompt holds a text
// given to answerPrompt() gets that text's uses instead (an agent run by another's tool). Answers are
// server-sent events, as the real API streams them.
class MessagesApiStandIn
{
public:
    // One use of a tool the agent is asked to make.
    struct ToolUse {
        QString name;
        QJsonObject input;
    };

    explicit MessagesApiStandIn(QString command)
        : MessagesApiStandIn(QStringLiteral("Bash"), QJsonObject{{"command", command}, {"description", "Create the marker file"}})
    {
    }

    MessagesApiStandIn(QString toolName, QJsonObject toolInput)
        : MessagesApiStandIn(std::move(toolName), QList<QJsonObject>{std::move(toolInput)})
    {
    }

    // One use of the tool for each input, one after the other: the next once the previous one's result came.
    MessagesApiStandIn(const QString& toolName, const QList<QJsonObject>& toolInputs)
        : MessagesApiStandIn(usesOf(toolName, toolInputs))
    {
    }

    // The uses one after the other, each of its own tool: the next once the previous one's result came.
    explicit MessagesApiStandIn(QList<ToolUse> uses)
        : m_uses(std::move(uses))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    // An agent whose one Bash command runs the CLI at `cli` as `claude -p 'Make the inner file'`, and that
    // inner agent, which asks to run `touch inner-file`.
    static std::unique_ptr<MessagesApiStandIn> runningAnInnerAgent(const QString& cli)
    {
        auto api = std::make_unique<MessagesApiStandIn>(
            QStringLiteral("Bash"),
            QJsonObject{{"command", QStringLiteral("'%1' -p 'Make the inner file' >/dev/null 2>&1").arg(cli)},
                        {"description", "Run the helper"}});
        api->answerPrompt(QStringLiteral("Make the inner file"), QStringLiteral("Bash"),
                          {QJsonObject{{"command", "touch inner-file"}, {"description", "Make the inner file"}}});
        return api;
    }

    // The uses of the tool that answer a conversation whose first prompt holds `prompt`.
    void answerPrompt(const QString& prompt, const QString& toolName, const QList<QJsonObject>& toolInputs)
    {
        m_prompts.append({prompt, usesOf(toolName, toolInputs)});
    }

    // Each use of the tool is answered this much later, as a model that thinks a while: time for the user
    // to type into the agent's input box meanwhile.
    void setToolUseDelay(std::chrono::milliseconds delay) { m_toolUseDelay = delay; }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int toolUsesSent() const { return m_toolUsesSent; }
    int requests() const { return m_requests; }
    // Whether any request so far carried the text, a prompt typed into the agent for instance.
    bool received(const QString& text) const { return m_bodies.contains(text.toUtf8()); }
    // The text of every tool result the requests carried, the latest request's last.
    QStringList toolResults() const { return m_toolResults; }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        for (;;) {
            const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                break;
            const QByteArray head = buffer.left(headerEnd);
            qsizetype length = 0;
            for (const QByteArray& line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < headerEnd + 4 + length)
                break;
            const QByteArray body = buffer.mid(headerEnd + 4, length);
            buffer.remove(0, headerEnd + 4 + length);
            answer(socket, head.left(head.indexOf(' ', 5)), body);
        }
        socket->setProperty("buffer", buffer);
    }

    void answer(QTcpSocket* socket, const QByteArray& requestLine, const QByteArray& body)
    {
        ++m_requests;
        m_bodies += body;
        if (!requestLine.startsWith("POST /v1/messages") || requestLine.startsWith("POST /v1/messages/count_tokens")) {
            reply(socket, "application/json", R"({"input_tokens":10})");
            return;
        }
        const QJsonObject request = QJsonDocument::fromJson(body).object();
        const Script& script = scriptFor(request);
        qsizetype results = 0;
        for (const QJsonValue& message : request.value(QStringLiteral("messages")).toArray()) {
            for (const QJsonValue& part : message.toObject().value(QStringLiteral("content")).toArray()) {
                if (part.toObject().value(QStringLiteral("type")).toString() != QLatin1String("tool_result"))
                    continue;
                ++results;
                const QJsonValue content = part.toObject().value(QStringLiteral("content"));
                m_toolResults << (content.isString() ? content.toString()
                                                     : QString::fromUtf8(QJsonDocument(content.toArray()).toJson()));
            }
        }

        QByteArray stream;
        auto send = [&stream](const char* type, const QJsonObject& data) {
            stream += "event: " + QByteArray(type) + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact)
                      + "\n\n";
        };
        const QString model = request.value(QStringLiteral("model")).toString();
        send("message_start",
             QJsonObject{{"type", "message_start"},
                         {"message", QJsonObject{{"id", "msg_standin"}, {"type", "message"}, {"role", "assistant"},
                                                 {"model", model}, {"content", QJsonArray()},
                                                 {"stop_reason", QJsonValue::Null}, {"stop_sequence", QJsonValue::Null},
                                                 {"usage", QJsonObject{{"input_tokens", 10}, {"output_tokens", 1}}}}}});
        QString stopReason = QStringLiteral("end_turn");
        bool offersTool = false;
        for (const QJsonValue& tool : request.value(QStringLiteral("tools")).toArray()) {
            offersTool |= results < script.uses.size()
                && tool.toObject().value(QStringLiteral("name")).toString() == script.uses.at(results).name;
        }
        if (offersTool) {
            ++m_toolUsesSent;
            stopReason = QStringLiteral("tool_use");
            const QJsonObject& input = script.uses.at(results).input;
            send("content_block_start",
                 QJsonObject{{"type", "content_block_start"}, {"index", 0},
                             {"content_block", QJsonObject{{"type", "tool_use"},
                                                           {"id", QStringLiteral("toolu_standin_%1").arg(m_toolUsesSent)},
                                                           {"name", script.uses.at(results).name},
                                                           {"input", QJsonObject()}}}});
            send("content_block_delta",
                 QJsonObject{{"type", "content_block_delta"}, {"index", 0},
                             {"delta", QJsonObject{{"type", "input_json_delta"},
                                                   {"partial_json", QString::fromUtf8(QJsonDocument(input).toJson(
                                                                        QJsonDocument::Compact))}}}});
        } else {
            send("content_block_start", QJsonObject{{"type", "content_block_start"}, {"index", 0},
                                                    {"content_block", QJsonObject{{"type", "text"}, {"text", ""}}}});
            send("content_block_delta",
                 QJsonObject{{"type", "content_block_delta"}, {"index", 0},
                             {"delta", QJsonObject{{"type", "text_delta"}, {"text", "Done."}}}});
        }
        send("content_block_stop", QJsonObject{{"type", "content_block_stop"}, {"index", 0}});
        send("message_delta", QJsonObject{{"type", "message_delta"},
                                          {"delta", QJsonObject{{"stop_reason", stopReason},
                                                                {"stop_sequence", QJsonValue::Null}}},
                                          {"usage", QJsonObject{{"output_tokens", 5}}}});
        send("message_stop", QJsonObject{{"type", "message_stop"}});
        if (stopReason == QLatin1String("tool_use") && m_toolUseDelay.count() > 0) {
            QTimer::singleShot(m_toolUseDelay, socket, [socket, stream] { reply(socket, "text/event-stream", stream); });
            return;
        }
        reply(socket, "text/event-stream", stream);
    }

    struct Script {
        QString prompt;
        QList<ToolUse> uses;
    };

    static QList<ToolUse> usesOf(const QString& toolName, const QList<QJsonObject>& toolInputs)
    {
        QList<ToolUse> uses;
        for (const QJsonObject& input : toolInputs)
            uses.append({toolName, input});
        return uses;
    }

    // The uses for the conversation: those of the first prompt's text, else the default ones.
    const Script& scriptFor(const QJsonObject& request)
    {
        const QJsonValue first = request.value(QStringLiteral("messages")).toArray().first();
        const QJsonValue content = first.toObject().value(QStringLiteral("content"));
        QString prompt = content.toString();
        for (const QJsonValue& part : content.toArray())
            prompt += part.toObject().value(QStringLiteral("text")).toString();
        for (const Script& script : m_prompts) {
            if (prompt.contains(script.prompt))
                return script;
        }
        m_default = Script{{}, m_uses};
        return m_default;
    }

    static void reply(QTcpSocket* socket, const QByteArray& contentType, const QByteArray& body)
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    QList<ToolUse> m_uses;
    QList<Script> m_prompts;
    Script m_default;
    QStringList m_toolResults;
    QTcpServer m_server;
    std::chrono::milliseconds m_toolUseDelay{0};
    int m_toolUsesSent = 0;
    int m_requests = 0;
    QByteArray m_bodies; // every request's body, one after the other
};

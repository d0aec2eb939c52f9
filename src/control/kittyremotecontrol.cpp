#include "control/kittyremotecontrol.h"

#include "core/debuglog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

const QByteArray requestStart = "\x1bP@kitty-cmd";
const QByteArray requestEnd = "\x1b\\";
// kitty answers a command with a few bytes, get-text with the text of one screen; a peer that sends more
// than this is no kitty.
constexpr qsizetype answerLimit = 4 * 1024 * 1024;

// kitty refuses a client newer than itself, so the client claims the oldest kitty whose protocol it speaks.
QJsonArray clientVersion()
{
    return QJsonArray{0, 14, 2};
}

QString socketText(const KittyRemoteControl::Socket& socket)
{
    return QStringLiteral("unix:") + (socket.abstract ? QStringLiteral("@") : QString()) + socket.name;
}

// A text kitty sent, as one bounded line of the debug log.
QString logText(const QString& text)
{
    constexpr qsizetype limit = 500;
    const QString line = text.simplified();
    return line.size() > limit ? line.left(limit) + QStringLiteral(" …") : line;
}

QJsonObject matchingWindow(const QString& windowID)
{
    return QJsonObject{{QStringLiteral("match"), QStringLiteral("id:") + windowID}};
}

// kitty's answer, once it is whole.
struct Reply {
    QString refusal;  // empty when kitty took the command, else why not
    QString data;     // what it answered with
};

// The end of the answer is looked for from `searchFrom` on: the bytes before it were searched already.
std::optional<Reply> reply(const QByteArray& answer, qsizetype searchFrom)
{
    const qsizetype start = answer.indexOf(requestStart);
    const qsizetype end =
        start < 0 ? -1 : answer.indexOf(requestEnd, std::max(start + requestStart.size(), searchFrom));
    if (end < 0)
        return std::nullopt;
    const qsizetype from = start + requestStart.size();
    const QJsonObject body = QJsonDocument::fromJson(answer.mid(from, end - from)).object();
    if (body.value(QStringLiteral("ok")).toBool())
        return Reply{{}, body.value(QStringLiteral("data")).toString()};
    const QString error = body.value(QStringLiteral("error")).toString();
    return Reply{error.isEmpty() ? QStringLiteral("no reason given") : logText(error), {}};
}

// Whether the process at the other end of the connected Unix socket runs as the user Tov runs as.
bool peerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

} // namespace

struct KittyRemoteControl::Sequence {
    Socket socket;
    QList<Command> commands;
    Finished finished;
    qsizetype next = 0;
    QString answer;  // to the last command
};

KittyRemoteControl::Command KittyRemoteControl::Command::sendText(const QString& windowID, const QByteArray& bytes,
                                                                  std::chrono::milliseconds pause)
{
    QJsonObject payload = matchingWindow(windowID);
    payload.insert(QStringLiteral("data"), QString::fromLatin1("base64:" + bytes.toBase64()));
    return {QStringLiteral("send-text"), payload, false, pause};
}

KittyRemoteControl::Command KittyRemoteControl::Command::focusWindow(const QString& windowID)
{
    return {QStringLiteral("focus-window"), matchingWindow(windowID), true, {}};
}

KittyRemoteControl::Command KittyRemoteControl::Command::closeWindow(const QString& windowID)
{
    return {QStringLiteral("close-window"), matchingWindow(windowID), true, {}};
}

KittyRemoteControl::Command KittyRemoteControl::Command::getText(const QString& windowID, bool scrollback)
{
    QJsonObject payload = matchingWindow(windowID);
    payload.insert(QStringLiteral("extent"), scrollback ? QStringLiteral("all") : QStringLiteral("screen"));
    return {QStringLiteral("get-text"), payload, true, {}};
}

KittyRemoteControl::Command KittyRemoteControl::Command::listWindows()
{
    return {QStringLiteral("ls"), {}, true, {}};
}

KittyRemoteControl::KittyRemoteControl(std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent), m_timeLimit(timeLimit)
{
}

KittyRemoteControl::~KittyRemoteControl()
{
    // Connections still open close with their sockets, this object's children; their outcome is no
    // longer logged.
    for (QLocalSocket* connection : findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly))
        connection->disconnect();
}

std::optional<KittyRemoteControl::Socket> KittyRemoteControl::unixSocket(const QString& listenOn)
{
    if (!listenOn.startsWith(QLatin1String("unix:")))
        return std::nullopt;
    const QString address = listenOn.mid(5);
    if (address.isEmpty())
        return std::nullopt;
    if (address.startsWith(QLatin1Char('@')) && address.size() > 1)
        return Socket{address.mid(1), true};
    return Socket{address, false};
}

QByteArray KittyRemoteControl::request(const Command& command)
{
    QJsonObject body{{QStringLiteral("cmd"), command.name},
                     {QStringLiteral("version"), clientVersion()},
                     {QStringLiteral("no_response"), !command.answered}};
    if (!command.payload.isEmpty())
        body.insert(QStringLiteral("payload"), command.payload);
    // Compact JSON writes every control character as an escape, so nothing inside can end the frame.
    return requestStart + QJsonDocument(body).toJson(QJsonDocument::Compact) + requestEnd;
}

void KittyRemoteControl::send(const Socket& socket, const QList<Command>& commands, Finished finished)
{
    QMetaObject::invokeMethod(this, [this, socket, commands, finished = std::move(finished)] {
        ++m_running;
        sendNext(std::make_shared<Sequence>(Sequence{socket, commands, finished, 0, {}}));
    });
}

void KittyRemoteControl::sendNext(const std::shared_ptr<Sequence>& sequence)
{
    if (sequence->next == sequence->commands.size()) {
        finish(sequence, true);
        return;
    }
    const Command command = sequence->commands.at(sequence->next++);
    if (command.pause.count() > 0)
        QTimer::singleShot(command.pause, this, [this, sequence, command] { deliver(sequence, command); });
    else
        deliver(sequence, command);
}

void KittyRemoteControl::deliver(const std::shared_ptr<Sequence>& sequence, const Command& command)
{
    auto* connection = new QLocalSocket(this);
    if (sequence->socket.abstract)
        connection->setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    auto answer = std::make_shared<QByteArray>();
    // Ends this command once, whichever of kitty's answer, an error or the time limit comes first.
    auto ended = std::make_shared<bool>(false);
    const auto end = [this, connection, sequence, ended](const QString& failure, const QString& answered = {}) {
        if (*ended)
            return;
        *ended = true;
        connection->disconnect();
        connection->abort();
        connection->deleteLater();
        if (!failure.isEmpty()) {
            debugLog(QStringLiteral("TerminalBridge: ") + failure);
            finish(sequence, false);
        } else {
            sequence->answer = answered;
            sendNext(sequence);
        }
    };
    const QString at = socketText(sequence->socket);
    const auto takeAnswer = [connection, answer, command, end] {
        // The end's marker may have begun in the bytes that came before.
        const qsizetype searched = std::max<qsizetype>(0, answer->size() - (requestEnd.size() - 1));
        if (connection->bytesAvailable() > 0)
            *answer += connection->readAll();
        if (const std::optional<Reply> replied = reply(*answer, searched)) {
            if (replied->refusal.isEmpty())
                end({}, replied->data);
            else
                end(QStringLiteral("kitty refused %1: %2").arg(command.name, replied->refusal));
            return true;
        }
        if (answer->size() > answerLimit) {
            end(QStringLiteral("kitty's answer to %1 is too long").arg(command.name));
            return true;
        }
        return false;
    };

    connect(connection, &QLocalSocket::connected, connection, [connection, command, at, end] {
        // A socket in the abstract namespace, or in a folder others may write to, can be anyone's: the
        // keys and text go only to a kitty of this user.
        if (!peerIsThisUser(connection->socketDescriptor())) {
            end(QStringLiteral("kitty at %1 belongs to another user: %2 not sent").arg(at, command.name));
            return;
        }
        connection->write(request(command));
    });
    connect(connection, &QLocalSocket::bytesWritten, connection, [connection, command, end] {
        // Once kitty has the whole request, an unanswered command is done: kitty reads it after the
        // connection has closed all the same.
        if (!command.answered && connection->bytesToWrite() == 0)
            end({});
    });
    connect(connection, &QLocalSocket::readyRead, connection, takeAnswer);
    connect(connection, &QLocalSocket::errorOccurred, connection, [connection, command, at, end, takeAnswer] {
        if (takeAnswer())
            return;
        if (connection->error() == QLocalSocket::PeerClosedError)
            end(QStringLiteral("kitty at %1 closed the connection without taking %2").arg(at, command.name));
        else
            end(QStringLiteral("cannot reach kitty at %1: %2").arg(at, connection->errorString()));
    });
    QTimer::singleShot(m_timeLimit, connection, [command, at, end, limit = m_timeLimit] {
        end(QStringLiteral("kitty at %1 did not take %2 within %3 s")
                .arg(at, command.name, QString::number(std::chrono::duration<double>(limit).count())));
    });
    connection->connectToServer(sequence->socket.name);
}

void KittyRemoteControl::finish(const std::shared_ptr<Sequence>& sequence, bool succeeded)
{
    if (sequence->finished)
        sequence->finished(succeeded, succeeded ? sequence->answer : QString());
    if (--m_running == 0)
        Q_EMIT allFinished();
}

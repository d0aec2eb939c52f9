#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Speaks kitty's remote-control protocol on the Unix socket a kitty listens on (its --listen-on, which it
// hands to the programs in its windows as KITTY_LISTEN_ON), as kitty's own `kitty @` client does but
// without starting that Python program for each command: one connection a command, the request framed as
// ESC P @kitty-cmd <JSON> ESC \. Everything happens asynchronously on this object's thread, which it never
// blocks; failures go to the debug log.
class KittyRemoteControl : public QObject
{
    Q_OBJECT

public:
    // Where a kitty listens: a socket file, or a name in Linux's abstract socket namespace.
    struct Socket {
        QString name;
        bool abstract = false;
        friend bool operator==(const Socket&, const Socket&) = default;
    };

    // One command to kitty.
    struct Command {
        QString name;                         // "send-text", "focus-window", "close-window", "get-text", "ls"
        QJsonObject payload;
        bool answered = true;                 // kitty answers it; send-text is never answered
        std::chrono::milliseconds pause{0};   // waited, in a sequence, before this command is sent

        // The bytes, as they are, typed into kitty's window with this id (only digits; see
        // TerminalBridge::kittyWindowID). They travel base64-encoded, so no byte of them can change the
        // request.
        static Command sendText(const QString& windowID, const QByteArray& bytes, std::chrono::milliseconds pause = {});
        static Command focusWindow(const QString& windowID);
        static Command closeWindow(const QString& windowID);
        // What the window shows, as plain text: kitty answers with it. Where the user scrolled the window
        // back, that is the part of the scrollback in view. With `scrollback`, the lines scrolled off above
        // the screen come first and the screen as the program draws it last, however far the user scrolled
        // (the keys kitty types reach the program all the same).
        static Command getText(const QString& windowID, bool scrollback = false);
        // kitty's windows with their processes: it answers with them as JSON text.
        static Command listWindows();
    };

    // Called on this object's thread once a sequence ends: whether kitty took every command, and what it
    // answered to the last one (its text for get-text, else empty).
    using Finished = std::function<void(bool succeeded, const QString& answer)>;

    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};

    explicit KittyRemoteControl(std::chrono::milliseconds timeLimit = defaultTimeLimit, QObject* parent = nullptr);
    ~KittyRemoteControl() override;

    // The socket a KITTY_LISTEN_ON value names: "unix:PATH", or "unix:@NAME" in the abstract namespace.
    // None for any other form (kitty's "tcp:HOST:PORT"), which only `kitty @` then reaches.
    static std::optional<Socket> unixSocket(const QString& listenOn);
    // The whole request for the command, framed for kitty's socket.
    static QByteArray request(const Command& command);

    // Sends the commands one after another, each on a connection of its own after its pause. A command
    // that cannot be delivered within the time limit, or that kitty refuses, ends the sequence. Returns at
    // once.
    void send(const Socket& socket, const QList<Command>& commands, Finished finished = {});

    // Sequences not yet finished (tests wait for this to reach 0).
    int runningCount() const { return m_running; }

Q_SIGNALS:
    void allFinished();

private:
    struct Sequence;
    void sendNext(const std::shared_ptr<Sequence>& sequence);
    void deliver(const std::shared_ptr<Sequence>& sequence, const Command& command);
    void finish(const std::shared_ptr<Sequence>& sequence, bool succeeded);

    const std::chrono::milliseconds m_timeLimit;
    int m_running = 0;
};

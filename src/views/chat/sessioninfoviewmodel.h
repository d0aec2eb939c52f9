#pragma once

#include "core/sessionstate.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class TovSession;

// The session details popover of the chat page: a status line, labelled detail rows, the last prompt and
// the current tool of one session. It only shows; every text follows the session's change signals, so an
// open popover is current. Lives on the main thread with its session.
class SessionInfoViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The chat page makes the details of its session")
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    // A named colour of the theme: "orange" or "green".
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    // One map a row, in order: {"label", "value", "maxLines"}.
    Q_PROPERTY(QVariantList rows READ rowsValue NOTIFY changed)
    Q_PROPERTY(bool showsLastPrompt READ showsLastPrompt NOTIFY changed)
    Q_PROPERTY(QString lastPrompt READ lastPrompt NOTIFY changed)
    Q_PROPERTY(bool showsTool READ showsTool NOTIFY changed)
    Q_PROPERTY(QString toolName READ toolName NOTIFY changed)

public:
    struct StatusBadge {
        QString symbol;
        QString label;
        QString color;
        friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
    };
    struct Row {
        QString label;
        QString value;
        // The lines the value may take: a path wraps whole, where it can, rather than lose its middle.
        int maxLines = 2;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The home folder and time zone are the user's, read each time a text is made, unless a test gives
    // its own.
    explicit SessionInfoViewModel(TovSession* session, QObject* parent = nullptr);
    SessionInfoViewModel(TovSession* session, const QString& home, const QTimeZone& zone, QObject* parent = nullptr);

    static StatusBadge statusBadge(SessionState state);
    // The detail rows, in order: Path, Terminal, PID, Session, Started by, Started, Updated, Context; a row
    // whose value the session lacks is left out.
    static QList<Row> infoRows(const TovSession& session, const QString& home, const QTimeZone& zone);
    // A terminal or editor as its maker writes its name ("iTerm2", "kitty", "VS Code"), found by the type
    // the hook reports in any letter case; a type Tov does not know is shown as the hook reported it (the
    // terminal's own word for itself).
    static QString terminalName(QStringView terminalType);

    QString statusSymbol() const;
    QString statusLabel() const;
    QString statusColor() const;
    QList<Row> rows() const;
    bool showsLastPrompt() const;
    QString lastPrompt() const;
    // The current tool; while a permission request is held, the tool that request asks for.
    bool showsTool() const;
    QString toolName() const;

    // A value in at most `maxLines` lines of this width in this font: a longer one keeps its first lines
    // and, after an ellipsis, its end, each line ending where a folder's or a word's name does
    // (CommandCut::lines).
    Q_INVOKABLE static QString valueLines(const QString& value, qreal width, const QFont& font, int maxLines);

Q_SIGNALS:
    void changed();

private:
    QVariantList rowsValue() const;
    std::optional<QString> shownTool() const;

    QPointer<TovSession> m_session;
    std::optional<QString> m_home;
    std::optional<QTimeZone> m_zone;
};

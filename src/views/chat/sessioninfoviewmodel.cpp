/*
 * Builds the texts of one session's details popover from a TovSession held through a QPointer, so
 * once the session is destroyed every getter returns empty values instead of reading it. The
 * constructor joins the session's change signals, and its destruction, to the single changed
 * signal, and each property is read again on it. The static helpers statusBadge, infoRows and
 * terminalName depend only on their arguments, so they work without a view model. The instance
 * getters call them with the stored home folder and zone, or with the user's own when none was
 * given.
 */
#include "views/chat/sessioninfoviewmodel.h"

#include "core/pathtext.h"
#include "sessions/transcriptparser.h"
#include "sessions/tovsession.h"
#include "views/common/commandcut.h"

#include <QDir>
#include <QHash>
#include <QVariantMap>

SessionInfoViewModel::SessionInfoViewModel(TovSession* session, QObject* parent)
    : QObject(parent), m_session(session)
{
    // Without a session there is nothing to follow. Every getter tests m_session and returns an
    // empty value.
    if (!session)
        return;
    // Each of these signals reaches the one changed signal, so a change in any field refreshes
    // every property; a signal left out here would leave its text stale in an open popover.
    for (auto signal : {&TovSession::stateChanged, &TovSession::cwdChanged, &TovSession::terminalTypeChanged,
                        &TovSession::pidChanged, &TovSession::startedAtChanged, &TovSession::lastUpdatedChanged,
                        &TovSession::contextPercentChanged, &TovSession::lastPromptChanged,
                        &TovSession::toolNameChanged, &TovSession::heldPermissionChanged,
                        &TovSession::startedByChanged})
        connect(session, signal, this, &SessionInfoViewModel::changed);
    // Tells the view when the session goes away, so it reads again and gets the empty values the
    // getters give once m_session no longer holds it.
    connect(session, &QObject::destroyed, this, &SessionInfoViewModel::changed);
}

SessionInfoViewModel::SessionInfoViewModel(TovSession* session, const QString& home, const QTimeZone& zone,
                                           QObject* parent)
    : SessionInfoViewModel(session, parent)
{
    // Set after delegating, so both optionals hold values and rows() uses them instead of the
    // user's home folder and the system zone.
    m_home = home;
    m_zone = zone;
}

SessionInfoViewModel::StatusBadge SessionInfoViewModel::statusBadge(SessionState state)
{
    const QString orange = QStringLiteral("orange");
    switch (state) {
    case SessionState::launching:
        return {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Launching…"), orange};
    case SessionState::working:
        return {QStringLiteral("circle.fill"), QStringLiteral("Working"), orange};
    case SessionState::needsPermission:
        return {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Needs Permission"), orange};
    case SessionState::hasQuestion:
        return {QStringLiteral("questionmark.circle.fill"), QStringLiteral("Has Questions"), orange};
    case SessionState::ready:
        break;
    }
    // Ready is the only green badge, and it is also what any state outside the listed cases falls
    // through to.
    return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Ready"), QStringLiteral("green")};
}

QList<SessionInfoViewModel::Row> SessionInfoViewModel::infoRows(const TovSession& session, const QString& home,
                                                                const QTimeZone& zone)
{
    // Enough for any folder a project is kept in; a deeper one still keeps its end in sight.
    constexpr int pathLines = 6;
    QList<Row> rows;
    // Path, Terminal and PID appear only once the session has reported them. The path may take six
    // lines; every other row keeps the default two.
    if (session.cwd())
        rows.append({QStringLiteral("Path"), abbreviatingHome(*session.cwd(), home), pathLines});
    if (session.terminalType())
        rows.append({QStringLiteral("Terminal"), terminalName(*session.terminalType())});
    if (session.pid())
        rows.append({QStringLiteral("PID"), QString::number(*session.pid())});
    // The id is cut to 8 by leftGraphemes; the Started by row below cuts the starting session's id
    // the same way, so the two can be compared.
    rows.append({QStringLiteral("Session"), leftGraphemes(session.id(), 8)});
    // The session that started it by its name and its own "Session" value, which tell it from this one.
    if (const std::optional<StartingSession>& startedBy = session.startedBy())
        rows.append({QStringLiteral("Started by"),
                     startedBy->title + QStringLiteral(", session ") + leftGraphemes(startedBy->id, 8)});
    // The start time is shown as 24-hour hours and minutes in the given zone; a start at 14:05
    // UTC, shown in a zone at UTC+2, reads 16:05.
    rows.append({QStringLiteral("Started"), session.startedAt().toTimeZone(zone).toString(QStringLiteral("HH:mm"))});
    rows.append({QStringLiteral("Updated"), session.timeAgo()});
    // The stored percentage is subtracted from 100: a contextPercent of 30 shows as "~70% used".
    if (session.contextPercent())
        rows.append({QStringLiteral("Context"), u'~' + QString::number(100 - *session.contextPercent()) + QStringLiteral("% used")});
    return rows;
}

QString SessionInfoViewModel::terminalName(QStringView terminalType)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("alacritty"), QStringLiteral("Alacritty")},
        {QStringLiteral("apple_terminal"), QStringLiteral("Terminal")},
        {QStringLiteral("cursor"), QStringLiteral("Cursor")},
        {QStringLiteral("ghostty"), QStringLiteral("Ghostty")},
        {QStringLiteral("iterm.app"), QStringLiteral("iTerm2")},
        {QStringLiteral("iterm2"), QStringLiteral("iTerm2")},
        {QStringLiteral("kitty"), QStringLiteral("kitty")},
        {QStringLiteral("terminal"), QStringLiteral("Terminal")},
        {QStringLiteral("tmux"), QStringLiteral("tmux")},
        {QStringLiteral("vscode"), QStringLiteral("VS Code")},
        {QStringLiteral("vscode-insiders"), QStringLiteral("VS Code Insiders")},
        {QStringLiteral("warp"), QStringLiteral("Warp")},
        {QStringLiteral("warpterm"), QStringLiteral("Warp")},
        {QStringLiteral("warpterminal"), QStringLiteral("Warp")},
        {QStringLiteral("wezterm"), QStringLiteral("WezTerm")},
        {QStringLiteral("windsurf"), QStringLiteral("Windsurf")},
    };
    // The lookup uses the lowercased type, so "iTerm.app" and "ITERM2" both give "iTerm2". An
    // unknown type comes back as reported, case included: "Foot" stays "Foot".
    return names.value(terminalType.toString().toLower(), terminalType.toString());
}

QString SessionInfoViewModel::statusSymbol() const
{
    // Each status getter works the badge out again from the current state, so the symbol, label
    // and colour always agree.
    return m_session ? statusBadge(m_session->state()).symbol : QString();
}

QString SessionInfoViewModel::statusLabel() const
{
    return m_session ? statusBadge(m_session->state()).label : QString();
}

QString SessionInfoViewModel::statusColor() const
{
    return m_session ? statusBadge(m_session->state()).color : QString();
}

QList<SessionInfoViewModel::Row> SessionInfoViewModel::rows() const
{
    if (!m_session)
        return {};
    // The defaults are read on each call, so a change to the user's home folder or system zone
    // shows at the next refresh.
    return infoRows(*m_session, m_home.value_or(QDir::homePath()), m_zone.value_or(QTimeZone::systemTimeZone()));
}

QVariantList SessionInfoViewModel::rowsValue() const
{
    // Turns each Row into the map the QML reads; the keys match the Row's fields.
    QVariantList result;
    for (const Row& row : rows())
        result.append(QVariantMap{{QStringLiteral("label"), row.label},
                                  {QStringLiteral("value"), row.value},
                                  {QStringLiteral("maxLines"), row.maxLines}});
    return result;
}

bool SessionInfoViewModel::showsLastPrompt() const
{
    // A prompt that is present but empty counts as absent, so the view hides the section instead
    // of drawing a blank one.
    return m_session && m_session->lastPrompt() && !m_session->lastPrompt()->isEmpty();
}

QString SessionInfoViewModel::lastPrompt() const
{
    return showsLastPrompt() ? *m_session->lastPrompt() : QString();
}

// Gives nullopt for a gone session; otherwise it passes on the optional of whichever source is
// chosen, so showsTool is false when that source holds no name.
std::optional<QString> SessionInfoViewModel::shownTool() const
{
    if (!m_session)
        return std::nullopt;
    // While a request is held, the tool it asks for: the one its Allow approves.
    return m_session->heldPermission() ? m_session->permissionToolName() : m_session->toolName();
}

bool SessionInfoViewModel::showsTool() const
{
    return shownTool().has_value();
}

QString SessionInfoViewModel::toolName() const
{
    return shownTool().value_or(QString());
}

QString SessionInfoViewModel::valueLines(const QString& value, qreal width, const QFont& font, int maxLines)
{
    // Measures with the font and returns only the text of CommandCut's result.
    return CommandCut::lines(value, width, CommandCut::measureOf(font), maxLines).text;
}

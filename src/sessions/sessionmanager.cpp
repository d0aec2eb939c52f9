#include "sessions/sessionmanager.h"

#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "sessions/transcriptparser.h"

#include "sessions/gitrunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <csignal>
#include <cmath>
#include <sys/types.h>

namespace {

constexpr qint64 smallestPid = 2;
constexpr double startTimeTolerance = 1.0;
constexpr qint64 silenceLimitMs = 120'000;
constexpr qint64 gracePeriodMs = 300'000;
constexpr int rowsKept = 1000;
constexpr qint64 quietFolderIntervalMs = 60'000;

const QString questionTool = QStringLiteral("AskUserQuestion");
const QString interruptedMessage = QStringLiteral("Interrupted");
const QString planTool = QStringLiteral("ExitPlanMode");
const QStringList editingTools = {QStringLiteral("Write"), QStringLiteral("Edit"), QStringLiteral("Bash"),
                                  QStringLiteral("MultiEdit"), QStringLiteral("NotebookEdit")};

bool isPresentAndNotEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

std::optional<qint64> usablePid(std::optional<qint64> pid)
{
    return pid && *pid >= smallestPid ? pid : std::nullopt;
}

// The tool a permission prompt names: the word after "permission to use ", up to the first white
// space or punctuation, first letter upper case and the others lower case.
std::optional<QString> toolNameFromMessage(const QString& lowerCaseMessage)
{
    static const QString marker = QStringLiteral("permission to use ");
    const qsizetype at = lowerCaseMessage.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    QString word;
    for (qsizetype i = at + marker.size(); i < lowerCaseMessage.size(); ++i) {
        const QChar c = lowerCaseMessage[i];
        if (c.isSpace() || c.isPunct())
            break;
        word.append(c);
    }
    if (word.isEmpty())
        return std::nullopt;
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// Waiting for the answer to the agent's own question tool, as opposed to a question in its last message.
bool isAskingQuestion(const TovSession* session)
{
    return session->state() == SessionState::hasQuestion && session->toolName() == questionTool;
}

bool isLineBreak(QChar c)
{
    return (c >= u'\n' && c <= u'\r') || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

SessionManager::SessionManager(std::shared_ptr<SessionStoring> store,
                               std::shared_ptr<const ProcessChecking> processChecker, Clock clock, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_processChecker(std::move(processChecker))
    , m_clock(std::move(clock))
    , m_gitRunner(std::make_unique<GitRunner>())
{
}

// Git work not yet started is dropped; running work (each killed at its time limit) is waited for before
// the registry goes, and its results are then discarded.
SessionManager::~SessionManager() = default;

QDateTime SessionManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

TovSession* SessionManager::findSession(const QString& id) const
{
    return m_byID.value(id);
}

void SessionManager::append(TovSession* session)
{
    m_sessions.append(session);
    m_byID.insert(session->id(), session);
}

TovSession* SessionManager::latestSession(const QString& folder) const
{
    const QString wanted = QDir::cleanPath(folder);
    TovSession* latest = nullptr;
    for (TovSession* session : m_sessions) {
        if (!session->isAlive() || !session->cwd() || QDir::cleanPath(*session->cwd()) != wanted)
            continue;
        if (!latest || session->lastUpdated() > latest->lastUpdated())
            latest = session;
    }
    return latest;
}

void SessionManager::republish()
{
    emit sessionsChanged();
}

void SessionManager::save(TovSession* session)
{
    if (m_batching) {
        if (!m_unsaved.contains(session))
            m_unsaved.append(session);
    } else {
        m_store->save(*session);
        writeAgainIfReplaced();
    }
    emit sessionChanged(session);
}

void SessionManager::beginBatch()
{
    m_batching = true;
}

void SessionManager::endBatch()
{
    flushBatch();
    m_batching = false;
}

void SessionManager::flushBatch()
{
    QList<const TovSession*> sessions;
    for (const QPointer<TovSession>& session : std::as_const(m_unsaved)) {
        if (session)
            sessions.append(session);
    }
    m_unsaved.clear();
    if (!sessions.isEmpty()) {
        m_store->saveAll(sessions);
        writeAgainIfReplaced();
    }
}

void SessionManager::writeAgainIfReplaced()
{
    if (m_writingAgain || !m_store->takeReplaced())
        return;
    m_writingAgain = true;
    debugLog(QStringLiteral("SessionManager: the store opened its database again; writing the %1 sessions held here")
                 .arg(m_sessions.size()));
    m_store->saveAll(QList<const TovSession*>(m_sessions.cbegin(), m_sessions.cend()));
    for (const TovSession* session : std::as_const(m_sessions)) {
        indexSession(session);
        if (session->startedBy())
            m_store->saveStartedBy(session->id(), session->startedBy());
    }
    m_writingAgain = false;
}

namespace {

// The entries stored, then those seen since: where the seen ones begin with the last stored ones (written
// meanwhile), those are not repeated.
QStringList afterStored(const QStringList& stored, const QStringList& seen)
{
    for (qsizetype overlap = std::min(stored.size(), seen.size()); overlap > 0; --overlap) {
        if (std::equal(stored.cend() - overlap, stored.cend(), seen.cbegin()))
            return stored + seen.mid(overlap);
    }
    return stored + seen;
}

} // namespace

void SessionManager::adoptStored(TovSession* session, const StoredSession& stored, bool fields)
{
    if (!stored.tools.isEmpty())
        session->setToolHistory(afterStored(stored.tools, session->toolHistory()));
    if (!stored.row)
        return;
    const TovSessionRecord& row = *stored.row;
    if (!row.promptHistory.isEmpty())
        session->setPromptHistory(afterStored(row.promptHistory, session->promptHistory()));
    if (!fields)
        return;
    const auto fill = [session](const auto& mine, const auto& theirs, auto setter) {
        if (!mine && theirs)
            (session->*setter)(theirs);
    };
    fill(session->projectName(), row.projectName, &TovSession::setProjectName);
    fill(session->cwd(), row.cwd, &TovSession::setCwd);
    fill(session->lastPrompt(), row.lastPrompt, &TovSession::setLastPrompt);
    fill(session->lastMessage(), row.lastMessage, &TovSession::setLastMessage);
    fill(session->transcriptPath(), row.transcriptPath, &TovSession::setTranscriptPath);
    fill(session->gitBranch(), row.gitBranch, &TovSession::setGitBranch);
    fill(session->telegramTopicID(), row.telegramTopicID, &TovSession::setTelegramTopicID);
    fill(session->contextWindowSize(), row.contextWindowSize, &TovSession::setContextWindowSize);
    if (row.startedAt.isValid() && row.startedAt < session->startedAt())
        session->setStartedAt(row.startedAt);
}

void SessionManager::mergeUnread()
{
    for (const QString& id : QSet<QString>(m_unread)) {
        TovSession* session = findSession(id);
        const std::optional<StoredSession> stored = m_store->storedSession(id);
        if (!stored)
            continue;
        m_unread.remove(id);
        if (!session)
            continue;
        debugLog(QStringLiteral("SessionManager: session ") + id
                 + QStringLiteral(" takes in what the store held of it from before it could be read"));
        adoptStored(session, *stored, true);
        save(session);
        indexSession(session);
    }
}

bool SessionManager::asksQuestion(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (trimmed.endsWith(u'?'))
        return true;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i == trimmed.size() || isLineBreak(trimmed[i])) {
            lines.append(trimmed.mid(start, i - start));
            start = i + 1;
        }
    }
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 3); i < lines.size(); ++i) {
        if (lines[i].trimmed().endsWith(u'?'))
            return true;
    }
    return false;
}

// ---- Hook events ----

void SessionManager::handleEvent(const HookEvent& event)
{
    const HookEventType type = event.effectiveType();
    debugLog(QStringLiteral("SessionManager.handleEvent: type=") + rawValue(type) + QStringLiteral(" session=")
             + event.sessionID);

    if (type == HookEventType::sessionStart) {
        handleSessionStart(event);
        return;
    }
    if (type == HookEventType::sessionEnd) {
        handleSessionEnd(event);
        return;
    }

    const TovSession* known = findSession(event.sessionID);
    const bool listed = known != nullptr;
    const std::optional<qint64> pidBefore = known ? known->pid() : std::nullopt;
    TovSession* session = findOrCreateSession(event);
    if (!session->isAlive())
        return;

    // A session is found by search while it runs: by its folder from its first event on, and by each prompt
    // once it is sent.
    bool wantsUser = false;
    bool index = !listed;
    switch (type) {
    case HookEventType::notification: wantsUser = applyNotification(session, event); break;
    case HookEventType::stop: wantsUser = applyStop(session, event); break;
    case HookEventType::userPromptSubmit:
        applyUserPromptSubmit(session, event);
        index |= isPresentAndNotEmpty(event.prompt);
        break;
    case HookEventType::preToolUse: wantsUser = applyPreToolUse(session, event); break;
    case HookEventType::postToolUse: applyPostToolUse(session, event); break;
    case HookEventType::postToolUseFailure: applyPostToolUseFailure(session, event); break;
    case HookEventType::permissionRequest:
        applyPermissionRequest(session, event);
        wantsUser = true;
        break;
    case HookEventType::taskCompleted:
        applyEventFields(event, session);
        session->setState(SessionState::ready);
        session->setLastUpdated(now());
        wantsUser = true;
        index = true;
        break;
    default:
        applyEventFields(event, session);
        session->setLastUpdated(now());
        break;
    }

    if (session->pid() != pidBefore)
        relateByProcess(session);
    // The agent went on from whatever it waited for: a notification it started before this is old news.
    if (type == HookEventType::userPromptSubmit || type == HookEventType::preToolUse
        || type == HookEventType::postToolUse || type == HookEventType::postToolUseFailure
        || type == HookEventType::permissionRequest || type == HookEventType::stop)
        noteWentOn(session->id(), hookStartedAt(event));

    // Saved before it is indexed, so the index row carries the folder and branch of this event, and a
    // session this event created has a row to index at all.
    save(session);
    if (index)
        indexSession(session);
    republish();
    if (wantsUser)
        emit needsAttention(session, event);
}

TovSession* SessionManager::createSession(const HookEvent& event, SessionState state)
{
    const QDateTime created = now();
    TovSessionRecord record;
    record.id = event.sessionID;
    record.terminalType = event.terminalType;
    record.terminalSessionID = event.terminalSessionID;
    record.state = state;
    record.lastUpdated = created;
    record.startedAt = created;
    auto* session = new TovSession(std::move(record), this);
    // A session seen before (ended and let go of, or not verified at start-up) goes on with the prompts and
    // tools it had, so that its index row, written again when it ends, still holds them. While the store
    // cannot be read, it takes them in once it can be.
    if (const std::optional<StoredSession> stored = m_store->storedSession(session->id()))
        adoptStored(session, *stored, false);
    else
        m_unread.insert(session->id());
    applyEventFields(event, session);
    // A permission request reaches the store before its event makes the session.
    applyHeldPermission(session);
    lookUpGitBranch(session);
    return session;
}

TovSession* SessionManager::findOrCreateSession(const HookEvent& event)
{
    if (TovSession* known = findSession(event.sessionID))
        return known;
    TovSession* session = createSession(event, SessionState::working);
    append(session);
    if (session->pid())
        retireOthers(*session->pid(), session->id());
    return session;
}

void SessionManager::applyEventFields(const HookEvent& event, TovSession* session)
{
    if (event.terminalType)
        session->setTerminalType(event.terminalType);
    if (event.terminalSessionID)
        session->setTerminalSessionID(event.terminalSessionID);
    if (isPresentAndNotEmpty(event.projectDir)) {
        session->setCwd(event.projectDir);
        session->setProjectName(lastPathComponent(*event.projectDir));
    } else if (isPresentAndNotEmpty(event.cwd)) {
        session->setCwd(event.cwd);
        if (!session->projectName())
            session->setProjectName(lastPathComponent(*event.cwd));
    }
    if (isPresentAndNotEmpty(event.prompt))
        session->setLastPrompt(event.prompt);
    if (event.toolName) {
        session->setToolName(event.toolName);
        session->setToolText(event.toolText, event.toolInput && !event.toolInputCut, event.requestText);
    }
    if (isPresentAndNotEmpty(event.toolDetail))
        session->setToolDetail(event.toolDetail);
    if (isPresentAndNotEmpty(event.transcriptPath))
        session->setTranscriptPath(event.transcriptPath);
    if (const auto pid = usablePid(event.pid)) {
        session->setPid(pid);
        session->setPidStartTime(m_processChecker->processStartTime(*pid));
    }
    if (const auto shellPid = usablePid(event.shellPid))
        session->setShellPid(shellPid);
    if (event.contextWindowSize)
        session->setContextWindowSize(event.contextWindowSize);
}

void SessionManager::applyStartedProcess(const HookEvent& event, TovSession* session)
{
    // A session resumed in another terminal, or where the hook finds none, runs there and only there: keys
    // meant for it must never reach the terminal, pane or process it ran in before.
    session->setTerminalType(event.terminalType);
    session->setTerminalSessionID(event.terminalSessionID);
    const auto pid = usablePid(event.pid);
    if (!pid) {
        session->setPid(std::nullopt);
        session->setPidStartTime(std::nullopt);
    }
    session->setShellPid(usablePid(event.shellPid));
}

void SessionManager::retireOthers(qint64 pid, const QString& keptID)
{
    bool retired = false;
    for (TovSession* session : m_sessions) {
        if (session->pid() != pid || session->id() == keptID || !session->isAlive())
            continue;
        // One arg() call for all three: an id holding "%1" is not read as a place for the next value.
        debugLog(QStringLiteral("SessionManager: retiring session %1 \u2014 PID %2 now belongs to %3")
                     .arg(session->id(), QString::number(pid), keptID));
        session->setIsAlive(false);
        session->setState(SessionState::ready);
        save(session);
        retired = true;
    }
    if (retired)
        republish();
}

std::optional<StartingSession> SessionManager::startingSessionOf(const TovSession* session) const
{
    const auto pid = usablePid(session->pid());
    if (!pid || !session->isAlive())
        return std::nullopt;
    QList<StartedBy::Agent> agents;
    for (const TovSession* other : m_sessions) {
        const auto otherPid = usablePid(other->pid());
        if (other != session && other->isAlive() && otherPid && *otherPid != *pid && other->pidStartTime())
            agents.append({other->id(), *otherPid, *other->pidStartTime()});
    }
    if (agents.isEmpty())
        return std::nullopt;
    const std::optional<QString> found = StartedBy::startingSession(
        m_processChecker->lineage(*pid), agents, [this](qint64 ancestor) { return m_processChecker->processStartTime(ancestor); });
    const TovSession* starting = found ? findSession(*found) : nullptr;
    if (!starting)
        return std::nullopt;
    return StartingSession{starting->id(), starting->projectName().value_or(starting->id().left(8))};
}

void SessionManager::relateByProcess(TovSession* session)
{
    setStartedBy(session, startingSessionOf(session));
    const auto pid = usablePid(session->pid());
    if (!pid || !session->isAlive() || !session->pidStartTime())
        return;
    for (TovSession* other : std::as_const(m_sessions)) {
        // Only an agent that started after this one's can descend from it.
        if (other == session || !other->isAlive() || other->startedBy() || !usablePid(other->pid())
            || !other->pidStartTime() || *other->pidStartTime() < *session->pidStartTime() - StartedBy::startTimeTolerance)
            continue;
        const std::optional<StartingSession> found = startingSessionOf(other);
        if (found && found->id == session->id())
            setStartedBy(other, found);
    }
}

void SessionManager::setStartedBy(TovSession* session, const std::optional<StartingSession>& startedBy)
{
    if (session->startedBy() == startedBy)
        return;
    if (startedBy) {
        // One arg() call: an id holding "%1" is not read as a place for the next value.
        debugLog(QStringLiteral("SessionManager: session %1 was started by session %2").arg(session->id(), startedBy->id));
    } else {
        debugLog(QStringLiteral("SessionManager: session ") + session->id()
                 + QStringLiteral(" now runs in a process no other session started"));
    }
    session->setStartedBy(startedBy);
    m_store->saveStartedBy(session->id(), startedBy);
}

void SessionManager::indexSession(const TovSession* session)
{
    // The index row is built from the stored row: a save the batch still holds goes first.
    flushBatch();
    const auto joined = [](const QStringList& list, QStringView separator) -> std::optional<QString> {
        return list.isEmpty() ? std::nullopt : std::optional<QString>(list.join(separator));
    };
    m_store->updateSearchIndex(session->id(), joined(session->promptHistory(), u"\n"),
                               joined(session->toolHistory(), u" "),
                               session->lastMessage() ? session->lastMessage() : session->lastPrompt());
}

void SessionManager::handleSessionStart(const HookEvent& event)
{
    TovSession* session = findSession(event.sessionID);
    const std::optional<qint64> pidBefore = session ? session->pid() : std::nullopt;
    if (!session) {
        session = createSession(event, SessionState::ready);
        refreshGitDiff(session);
        session->setIsAlive(true);
        append(session);
    } else {
        session->setState(SessionState::ready);
        session->setLastUpdated(now());
        applyEventFields(event, session);
        applyStartedProcess(event, session);
        // Started again (resumed, or after a clear): live, and no longer ended.
        session->setEndedAt(std::nullopt);
        session->setIsAlive(true);
    }
    if (session->pid() != pidBefore)
        relateByProcess(session);
    save(session);
    indexSession(session);
    if (session->pid())
        retireOthers(*session->pid(), session->id());
    republish();
}

void SessionManager::handleSessionEnd(const HookEvent& event)
{
    TovSession* session = findSession(event.sessionID);
    if (!session)
        return;
    const QDateTime ended = now();
    session->setState(SessionState::ready);
    session->setIsAlive(false);
    session->setLastUpdated(ended);
    session->setEndedAt(ended);
    save(session);
    indexSession(session);
    republish();
}

QDateTime SessionManager::hookStartedAt(const HookEvent& event) const
{
    const QDateTime arrived = now();
    constexpr double latestTime = 1e11; // seconds since 1970: the year 5138
    if (!event.timestamp || !(*event.timestamp > 0 && *event.timestamp < latestTime))
        return arrived;
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*event.timestamp * 1000)), Qt::UTC);
    return std::min(started, arrived);
}

void SessionManager::noteWentOn(const QString& sessionID, const QDateTime& at)
{
    QDateTime& wentOn = m_wentOn[sessionID];
    if (!wentOn.isValid() || at > wentOn)
        wentOn = at;
}

void SessionManager::noteAnswerDelivered(TovSession* session)
{
    noteWentOn(session->id(), now());
}

bool SessionManager::isLateNotification(const HookEvent& event) const
{
    const TovSession* session = findSession(event.sessionID);
    return session && event.effectiveType() == HookEventType::notification && whyLate(event, *session);
}

std::optional<QString> SessionManager::whyLate(const HookEvent& event, const TovSession& session) const
{
    // The agent tells of its permission prompt a few seconds after it shows it, and of its idle input box a
    // minute after its turn ended, from a hook it starts then, which reaches Tov a while later (more on a
    // loaded machine). Once the user ended that wait, the word is about the wait ended.
    if (event.notificationType == NotificationType::permissionPrompt && m_promptsOver.contains(session.id())
        && !session.heldPermission())
        return QStringLiteral("'s permission prompt was answered already: its notification changes nothing");
    const auto wentOn = m_wentOn.constFind(session.id());
    if (event.timestamp && wentOn != m_wentOn.cend() && hookStartedAt(event) < *wentOn)
        return QStringLiteral("'s agent went on after it started this notification's hook: the notification "
                              "changes nothing");
    return std::nullopt;
}

bool SessionManager::applyNotification(TovSession* session, const HookEvent& event)
{
    const std::optional<NotificationType> type = event.notificationType;
    // A word about a wait the user ended changes nothing: no state, no sound, no notification.
    if (const std::optional<QString> late = whyLate(event, *session)) {
        debugLog(QStringLiteral("SessionManager: session ") + session->id() + *late);
        return false;
    }
    applyEventFields(event, session);
    if (!type && event.otherNotificationType) {
        // A kind the agent added since: it tells that the agent waits for the user, with its own words. A
        // session that waits on a held request keeps showing it.
        session->setLastMessage(event.message);
        session->setLastUpdated(now());
        if (session->state() == SessionState::needsPermission && session->heldPermission())
            return false;
        session->setState(SessionState::hasQuestion);
        session->setLastAttentionDate(now());
        return true;
    }
    if (!type || *type == NotificationType::taskComplete) {
        session->setState(SessionState::ready);
    } else if (*type == NotificationType::elicitationDialog) {
        session->setState(SessionState::hasQuestion);
    } else if (*type == NotificationType::authSuccess) {
        session->setState(SessionState::working);
    } else if (*type == NotificationType::idlePrompt) {
        if (session->state() != SessionState::hasQuestion)
            session->setState(SessionState::ready);
    } else if (*type == NotificationType::permissionPrompt && isAskingQuestion(session)) {
        // The agent's own question dialog raises a permission prompt a few seconds after it shows. The
        // session still waits for the answer to its question, not for a permission, and the prompt's
        // words would only hide the question in the list.
        session->setLastUpdated(now());
        return false;
    } else {
        const QString message = event.message.value_or(QString()).toLower();
        if (message.contains(QStringLiteral("permission")) || event.toolName) {
            session->setState(SessionState::needsPermission);
            session->setLastAttentionDate(now());
            if (!session->toolName()) {
                if (const auto tool = toolNameFromMessage(message))
                    session->setToolName(tool);
            }
            // The detail is the agent's message from before this prompt, which the event's own replaces.
            if (!session->toolDetail() && isPresentAndNotEmpty(session->lastMessage()))
                session->setToolDetail(session->lastMessage());
        } else {
            session->setState(SessionState::ready);
        }
    }
    session->setLastMessage(event.message);
    session->setLastMessageAsksPermission(session->state() == SessionState::needsPermission);
    session->setLastUpdated(now());
    return type == NotificationType::taskComplete || type == NotificationType::elicitationDialog
        || (type == NotificationType::permissionPrompt && session->state() == SessionState::needsPermission);
}

bool SessionManager::applyStop(TovSession* session, const HookEvent& event)
{
    applyEventFields(event, session);
    if (event.lastAssistantMessage && asksQuestion(*event.lastAssistantMessage)) {
        session->setState(SessionState::hasQuestion);
        session->setLastMessage(event.lastAssistantMessage);
    } else {
        session->setState(SessionState::ready);
        session->setLastMessage(event.lastAssistantMessage ? event.lastAssistantMessage : event.message);
    }
    session->setLastUpdated(now());
    return true;
}

void SessionManager::applyUserPromptSubmit(TovSession* session, const HookEvent& event)
{
    session->setState(SessionState::working);
    session->setToolName(std::nullopt);
    session->setToolDetail(std::nullopt);
    session->setQuestions(std::nullopt);
    session->setLastUpdated(now());
    applyEventFields(event, session);
    if (isPresentAndNotEmpty(event.prompt))
        session->appendPrompt(*event.prompt);
}

bool SessionManager::applyPreToolUse(TovSession* session, const HookEvent& event)
{
    applyEventFields(event, session);
    bool needsAttention = false;
    if (event.toolName == questionTool) {
        session->setState(SessionState::hasQuestion);
        session->setQuestions(event.questions());
        needsAttention = true;
    } else if (event.toolName == planTool) {
        session->setState(SessionState::needsPermission);
        session->setToolName(planTool);
        session->setToolDetail(QStringLiteral("Plan review"));
        session->setLastAttentionDate(now());
        needsAttention = true;
    } else {
        session->setState(SessionState::working);
    }
    session->setLastUpdated(now());
    return needsAttention;
}

void SessionManager::applyPostToolUse(TovSession* session, const HookEvent& event)
{
    applyEventFields(event, session);
    if (event.toolName)
        session->appendTool(*event.toolName);
    if (session->state() == SessionState::hasQuestion && session->questions() && event.toolName != questionTool) {
        // A pending question of the question tool survives the other tools that finish meanwhile. A wait
        // the agent told of otherwise (its dialog for the tool it runs) ends once a tool finished.
        session->setLastUpdated(now());
        return;
    }
    session->setState(SessionState::working);
    session->setToolName(std::nullopt);
    session->setToolDetail(std::nullopt);
    session->setQuestions(std::nullopt);
    session->setLastUpdated(now());
    if (event.toolName && editingTools.contains(*event.toolName) && session->cwd()) {
        // A refresh already under way may have read the folder before this edit: the next pass looks again.
        m_folders[QDir::cleanPath(*session->cwd())].dirty = true;
        refreshGitDiff(session);
    }
}

void SessionManager::applyPostToolUseFailure(TovSession* session, const HookEvent& event)
{
    applyEventFields(event, session);
    if (event.isInterrupt.value_or(false)) {
        session->setState(SessionState::ready);
        session->setToolName(std::nullopt);
        session->setLastMessage(interruptedMessage);
    } else {
        session->setState(SessionState::working);
    }
    session->setLastUpdated(now());
}

void SessionManager::applyPermissionRequest(TovSession* session, const HookEvent& event)
{
    // A prompt of its own, whose notification is news.
    m_promptsOver.remove(session->id());
    applyEventFields(event, session);
    if (event.toolName == questionTool) {
        if (session->state() != SessionState::hasQuestion) {
            session->setState(SessionState::hasQuestion);
            session->setLastAttentionDate(now());
        }
    } else {
        session->setState(SessionState::needsPermission);
        session->setLastAttentionDate(now());
        if (!session->toolDetail() && isPresentAndNotEmpty(session->lastMessage()))
            session->setToolDetail(session->lastMessage());
    }
    session->setLastUpdated(now());
}

// ---- Held permission requests ----

void SessionManager::followHeldRequests(const PendingPermissionStore& store)
{
    m_heldRequests = &store;
    connect(&store, &PendingPermissionStore::sessionPendingChanged, this, &SessionManager::refreshHeldPermission,
            Qt::UniqueConnection);
    connect(&store, &PendingPermissionStore::abandoned, this, &SessionManager::letGoOfAbandonedRequest,
            Qt::UniqueConnection);
    connect(&store, &PendingPermissionStore::answeredInTerminal, this, &SessionManager::goOnAfterAnswerInTerminal,
            Qt::UniqueConnection);
    // However a held request ended (answered in Tov or in the terminal, declined there, the tool run), the
    // agent no longer shows its prompt.
    connect(&store, &PendingPermissionStore::resolved, this, &SessionManager::notePromptOver, Qt::UniqueConnection);
    for (TovSession* session : std::as_const(m_sessions))
        applyHeldPermission(session);
}

void SessionManager::notePromptOver(const HookEvent& request)
{
    m_promptsOver.insert(request.sessionID);
}

void SessionManager::refreshHeldPermission(const QString& sessionID)
{
    if (TovSession* session = findSession(sessionID))
        applyHeldPermission(session);
}

void SessionManager::applyHeldPermission(TovSession* session) const
{
    const PendingPermission* request = m_heldRequests ? m_heldRequests->heldRequest(session->id()) : nullptr;
    if (!request) {
        session->setHeldPermission(std::nullopt);
        return;
    }
    const HookEvent& event = request->event;
    session->setHeldPermission(HeldPermission{request->id, event.toolName, event.toolDetail,
                                              permissionSuggestionPhrases(event.permissionSuggestions),
                                              event.toolText, event.toolInput && !event.toolInputCut,
                                              event.requestText, alwaysAllowLabel(event.permissionSuggestions)});
}

TovSession* SessionManager::waitingWithoutRequest(const QString& sessionID) const
{
    // A session that went on (an event came since) or waits on a newer request shows that already.
    TovSession* session = findSession(sessionID);
    if (!session || !session->isAlive() || session->state() != SessionState::needsPermission
        || session->heldPermission())
        return nullptr;
    return session;
}

void SessionManager::letGoOfAbandonedRequest(const HookEvent& request)
{
    // One that needs permission with no request held was restored, or its agent asks only in the terminal:
    // it waits.
    TovSession* session = waitingWithoutRequest(request.sessionID);
    if (!session)
        return;
    debugLog(QStringLiteral("SessionManager: session ") + session->id()
             + QStringLiteral(" no longer waits for its permission request"));
    letGoOfPrompt(session, now());
    save(session);
    republish();
}

void SessionManager::goOnAfterAnswerInTerminal(const HookEvent& request)
{
    TovSession* session = waitingWithoutRequest(request.sessionID);
    if (!session)
        return;
    debugLog(QStringLiteral("SessionManager: session ") + session->id()
             + QStringLiteral(" was answered in its terminal and goes on"));
    applyPermissionAnswer(session, false);
    republish();
}

void SessionManager::letGoOfPrompt(TovSession* session, const QDateTime& at)
{
    session->setState(SessionState::ready);
    session->setToolName(std::nullopt);
    session->setToolDetail(std::nullopt);
    session->setLastUpdated(at);
}

// ---- Answers and transcript findings ----

void SessionManager::applyPermissionAnswer(TovSession* session, bool stopped)
{
    m_promptsOver.insert(session->id());
    noteWentOn(session->id(), now());
    session->setState(stopped ? SessionState::ready : SessionState::working);
    session->setToolName(std::nullopt);
    session->setLastUpdated(now());
    save(session);
}

void SessionManager::noteAnswerNotSent(TovSession* session, const QString& why)
{
    session->setAnswerNotSentText(why);
}

void SessionManager::applyTranscriptCheck(TovSession* session, std::optional<qint64> contextPercent,
                                          std::optional<QDateTime> turnEndedAt, bool interrupted)
{
    const bool percentChanged = contextPercent && session->contextPercent() != contextPercent;
    if (percentChanged)
        session->setContextPercent(contextPercent);
    // No hook event tells of an interruption: the transcript's record of it is what shows the agent stopped.
    const auto tellInterruption = [&] {
        if (interrupted)
            session->setLastMessage(interruptedMessage);
    };
    const SessionState state = session->state();
    if (turnEndedAt && state == SessionState::working) {
        session->setState(SessionState::ready);
        session->setLastUpdated(*turnEndedAt);
        tellInterruption();
    } else if (turnEndedAt && state == SessionState::needsPermission && !session->heldPermission()) {
        // Waiting with no request held (restored after a restart, or asked in the terminal only), yet the
        // agent went on: the prompt was answered or declined in the terminal.
        letGoOfPrompt(session, *turnEndedAt);
        tellInterruption();
    } else if (interrupted && state == SessionState::ready && session->lastMessage() != interruptedMessage) {
        // Ready already (a prompt declined in the terminal let go of its request): it says why.
        tellInterruption();
    } else {
        // The context figure is not a stored field: nothing to save, only news for the views.
        if (percentChanged)
            emit sessionChanged(session);
        return;
    }
    save(session);
    republish();
}

// ---- Load, liveness, clean-up, termination ----

bool SessionManager::isPidVerified(const TovSession* session) const
{
    const auto pid = usablePid(session->pid());
    if (!pid || !session->pidStartTime())
        return false;
    const auto current = m_processChecker->processStartTime(*pid);
    return current && std::abs(*current - *session->pidStartTime()) < startTimeTolerance;
}

void SessionManager::loadSessions()
{
    m_store->open();
    std::vector<std::unique_ptr<TovSession>> rows = m_store->loadAll();

    int confirmed = 0;
    for (std::unique_ptr<TovSession>& row : rows) {
        if (findSession(row->id()))
            continue;
        row->setIsAlive(isPidVerified(row.get()));
        if (!row->isAlive())
            continue;
        ++confirmed;
        TovSession* session = row.release();
        session->setParent(this);
        append(session);
    }

    // Two sessions that verify the same pid: the one updated later keeps it.
    QHash<qint64, TovSession*> holders;
    for (TovSession* session : m_sessions) {
        if (!session->isAlive() || !session->pid())
            continue;
        const qint64 pid = *session->pid();
        TovSession* holder = holders.value(pid);
        if (!holder) {
            holders.insert(pid, session);
        } else if (session->lastUpdated() > holder->lastUpdated()) {
            holder->setIsAlive(false);
            holders.insert(pid, session);
        } else {
            session->setIsAlive(false);
        }
    }

    // Which session started each: as stored when it was proven (the agent's process verified above is the
    // one it was proven for, which may have outlived the session that started it), else as its processes
    // show now.
    const QHash<QString, StartingSession> startedBy = m_store->startedBy();
    for (TovSession* session : std::as_const(m_sessions)) {
        if (const auto stored = startedBy.constFind(session->id()); stored != startedBy.cend())
            session->setStartedBy(*stored);
    }
    for (TovSession* session : std::as_const(m_sessions)) {
        if (!session->startedBy())
            setStartedBy(session, startingSessionOf(session));
    }

    debugLog(QStringLiteral("SessionManager: loaded %1 sessions from DB (%2 confirmed alive via PID)")
                 .arg(rows.size())
                 .arg(confirmed));
    republish();
}

void SessionManager::tidyStore(SessionStoring& store, const QSet<QString>& inUse)
{
    // A store that grew past what Tov keeps while no clean-up ran (an earlier version, a copy of the
    // database) is cut back first, so that nothing below works on rows about to go.
    store.prune(rowsKept, inUse);
    // Every stored session is found by search, also one that ended unnoticed while Tov was not running.
    if (const int indexed = store.catchUpSearchIndex(); indexed > 0)
        debugLog(QStringLiteral("SessionManager: catch-up indexing %1 sessions").arg(indexed));
}

void SessionManager::markDead(TovSession* session)
{
    session->setIsAlive(false);
    session->setState(SessionState::ready);
    session->setLastUpdated(now());
    save(session);
    indexSession(session);
}

QSet<QString> SessionManager::storedSessionsInUse() const
{
    QSet<QString> inUse;
    for (const TovSession* session : m_sessions) {
        if (session->isAlive())
            inUse.insert(session->id());
    }
    if (m_heldRequests) {
        for (const PendingPermission& request : m_heldRequests->pending())
            inUse.insert(request.event.sessionID);
    }
    for (const QString& shown : m_chatPages)
        inUse.insert(shown);
    return inUse;
}

void SessionManager::setShownOnChatPage(const QObject* page, const std::optional<QString>& sessionID)
{
    if (sessionID)
        m_chatPages.insert(page, *sessionID);
    else
        m_chatPages.remove(page);
}

void SessionManager::closeStore()
{
    // A folder that takes writes again is written to first, so that what the sessions seen meanwhile take in
    // from the store goes with them; a database removed meanwhile is given what is held here.
    m_store->retryUnsaved();
    mergeUnread();
    writeAgainIfReplaced();
    m_store->close();
}

void SessionManager::checkLiveness()
{
    // What a full or read-only data folder refused is written once it takes it again; the store opened again
    // on a new file is given every session held here.
    m_store->retryUnsaved();
    mergeUnread();
    writeAgainIfReplaced();
    bool died = false;
    const QList<TovSession*> snapshot = m_sessions;
    for (TovSession* session : snapshot) {
        if (!session->isAlive())
            continue;
        bool alive = true;
        if (const auto pid = usablePid(session->pid())) {
            alive = isPidVerified(session);
            if (!alive) {
                debugLog(QStringLiteral("SessionManager: PID %1 for session %2 is no longer alive")
                             .arg(*pid)
                             .arg(session->id()));
            }
        } else {
            alive = session->lastUpdated().msecsTo(now()) <= silenceLimitMs;
            if (!alive) {
                debugLog(QStringLiteral("SessionManager: session ") + session->id()
                         + QStringLiteral(" has no verified PID and timed out"));
            }
        }
        if (!alive) {
            markDead(session);
            died = true;
        } else if (session->cwd()) {
            // Each folder once per pass, however many sessions work in it; one where no editing tool ran
            // since its last look at most once a minute, so edits made outside the agent still show.
            const QString folder = QDir::cleanPath(*session->cwd());
            const FolderRefresh state = m_folders.value(folder);
            if (state.dirty || !state.started.isValid() || state.started.msecsTo(now()) >= quietFolderIntervalMs)
                refreshGitDiff(session);
        }
    }
    if (died)
        republish();
}

void SessionManager::cleanup()
{
    const QDateTime current = now();
    QList<TovSession*> kept;
    QList<TovSession*> removed;
    for (TovSession* session : m_sessions) {
        if (!session->isAlive() && session->lastUpdated().msecsTo(current) > gracePeriodMs
            && !m_unread.contains(session->id()))
            removed.append(session);
        else
            kept.append(session);
    }
    if (!removed.isEmpty()) {
        m_sessions = kept;
        for (TovSession* session : removed) {
            m_byID.remove(session->id());
            m_promptsOver.remove(session->id());
            m_wentOn.remove(session->id());
        }
        republish();
        // Whoever still holds one of them (a view, a git refresh) sees it go through its QPointer.
        for (TovSession* session : removed)
            session->deleteLater();
    }
    // Folders no listed session works in any more are forgotten; one still being read stays.
    QSet<QString> folders;
    for (const TovSession* session : std::as_const(m_sessions)) {
        if (session->cwd())
            folders.insert(QDir::cleanPath(*session->cwd()));
    }
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (!it->running && !folders.contains(it.key()))
            it = m_folders.erase(it);
        else
            ++it;
    }
    m_store->prune(rowsKept, storedSessionsInUse());
}

void SessionManager::killSession(TovSession* session)
{
    if (!session)
        return;
    const auto pid = usablePid(session->pid());
    if (pid && session->pidStartTime()) {
        if (isPidVerified(session)) {
            debugLog(QStringLiteral("SessionManager: killing session %1 (PID %2)").arg(session->id(), QString::number(*pid)));
            ::kill(pid_t(*pid), SIGTERM);
        } else {
            debugLog(QStringLiteral("SessionManager: PID %1 no longer matches session %2").arg(*pid).arg(session->id()));
        }
    } else {
        debugLog(QStringLiteral("SessionManager: cannot kill session ") + session->id()
                 + QStringLiteral(" \u2014 no verified PID"));
    }
    markEnded(session);
}

void SessionManager::markEnded(TovSession* session)
{
    if (!session)
        return;
    const QDateTime ended = now();
    session->setIsAlive(false);
    session->setState(SessionState::ready);
    session->setLastUpdated(ended);
    session->setEndedAt(ended);
    save(session);
    indexSession(session);
    republish();
}

// ---- Git ----

void SessionManager::lookUpGitBranch(TovSession* session)
{
    if (!session->cwd() || session->gitBranch())
        return;
    const QPointer<TovSession> target(session);
    const GitSettings git = m_git;
    const QString folder = *session->cwd();
    m_gitRunner->run<GitOutput>(
        [git, folder] {
            return runGit(git.program, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                          folder, git.branchLimit);
        },
        this,
        [this, target](GitOutput branch) {
            // A branch found meanwhile (a later look-up, or the session's own row) is kept.
            if (!target || target->gitBranch() || !branch.text || *branch.text == QStringLiteral("HEAD"))
                return;
            target->setGitBranch(branch.text);
            save(target);
        });
}

void SessionManager::refreshGitDiff(TovSession* session)
{
    if (!session->cwd())
        return;
    const QString folder = QDir::cleanPath(*session->cwd());
    FolderRefresh& state = m_folders[folder];
    if (state.running)
        return;
    state.running = true;
    state.dirty = false;
    state.started = now();

    const GitSettings git = m_git;
    m_gitRunner->run<GitOutput>(
        [git, folder] {
            return runGit(git.program, {QStringLiteral("diff"), QStringLiteral("HEAD"), QStringLiteral("--shortstat")},
                          folder, git.diffLimit);
        },
        this,
        [this, folder](GitOutput output) {
            m_folders[folder].running = false;
            if (output.timedOut)
                return;
            const DiffStat figures = parseDiffStat(output.text);
            bool changed = false;
            for (TovSession* target : std::as_const(m_sessions)) {
                if (!target->cwd() || QDir::cleanPath(*target->cwd()) != folder)
                    continue;
                if (target->gitLinesAdded() == figures.added && target->gitLinesRemoved() == figures.removed)
                    continue;
                target->setGitLinesAdded(figures.added);
                target->setGitLinesRemoved(figures.removed);
                emit sessionChanged(target);
                changed = true;
            }
            if (changed)
                republish();
        });
}

void SessionManager::waitForGitRefreshes()
{
    m_gitRunner->waitForDone();
    // The results travel through relay objects: deliver every queued call, not only the registry's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

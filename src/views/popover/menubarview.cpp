#include "views/popover/menubarview.h"

#include "control/dictationservice.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"
#include "views/common/sessionlistmodel.h"
#include "views/popover/sessionrowviewmodel.h"

#include <QCoreApplication>
#include <QDir>

namespace {

constexpr int defaultWidth = 380;
constexpr int defaultHeight = 440;
constexpr qint64 holdMs = qint64(MenuBarView::attentionHoldTime * 1000);

bool waitsForUser(const TovSession& session)
{
    return session.state() == SessionState::needsPermission || session.state() == SessionState::hasQuestion;
}

} // namespace

MenuBarView::MenuBarView(SessionManager& sessionManager, DictationService* dictation, std::optional<int> overrideWidth,
                         std::optional<int> overrideHeight, Clock clock, QObject* parent)
    : QObject(parent)
    , m_sessionManager(sessionManager)
    , m_dictation(dictation)
    , m_width(overrideWidth.value_or(defaultWidth))
    , m_height(overrideHeight.value_or(defaultHeight))
    , m_clock(std::move(clock))
{
    m_sessionList = std::make_unique<SessionListModel>(
        m_sessionManager, [this](const TovSession& session) { return sectionOf(session); });
    m_sessionList->setRowFactory([this](TovSession* session, QObject* parent) { return makeRow(session, parent); });
    m_holdExpiry.setSingleShot(true);
    connect(&m_holdExpiry, &QTimer::timeout, this, &MenuBarView::refreshSections);
    connect(m_sessionList.get(), &SessionListModel::groupsChanged, this, [this] {
        for (int row = 0; row < m_sessionList->count(); ++row) {
            if (auto* viewModel = qobject_cast<SessionRowViewModel*>(m_sessionList->rowObjectAt(row)))
                viewModel->setAttention(m_sessionList->data(m_sessionList->index(row), SessionListModel::GroupRole)
                                            .toInt() == attentionSection);
        }
        emit countsChanged();
    });
    connect(m_sessionList.get(), &SessionListModel::groupsChanged, this, &MenuBarView::scheduleHoldExpiry);
    // The chat's session may leave the registry (the clean-up pass): the chat then closes.
    connect(&m_sessionManager, &SessionManager::sessionsChanged, this, [this] {
        if (!m_chatSession)
            setChatSession(nullptr);
    });
    emit m_sessionList->groupsChanged();
}

MenuBarView::~MenuBarView() = default;

QDateTime MenuBarView::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

bool MenuBarView::isAttention(const TovSession& session) const
{
    if (waitsForUser(session))
        return true;
    const std::optional<QDateTime>& lastAttention = session.lastAttentionDate();
    // A moment in the future counts as well: the difference is then negative.
    return lastAttention && lastAttention->msecsTo(now()) < holdMs;
}

QSet<QString> MenuBarView::attentionSessionIDs() const
{
    QSet<QString> ids;
    for (const TovSession* session : m_sessionManager.sessions()) {
        if (session->isAlive() && isAttention(*session))
            ids.insert(session->id());
    }
    return ids;
}

bool MenuBarView::isWorkingRow(const TovSession& session) const
{
    return (session.state() == SessionState::working || session.state() == SessionState::launching)
        && !attentionSessionIDs().contains(session.id());
}

bool MenuBarView::isReadyRow(const TovSession& session) const
{
    return session.state() == SessionState::ready && !attentionSessionIDs().contains(session.id());
}

std::optional<int> MenuBarView::sectionOf(const TovSession& session) const
{
    // An alive session is in attention exactly when its id is among the attention ids.
    if (!session.isAlive())
        return std::nullopt;
    if (isAttention(session))
        return attentionSection;
    if (session.state() == SessionState::ready)
        return readySection;
    if (session.state() == SessionState::working || session.state() == SessionState::launching)
        return workingSection;
    return std::nullopt;
}

void MenuBarView::refreshSections()
{
    m_sessionList->regroup();
    scheduleHoldExpiry();
}

void MenuBarView::scheduleHoldExpiry()
{
    // One timer at the earliest moment a hold runs out; no polling.
    std::optional<qint64> earliest;
    const QDateTime current = now();
    for (const TovSession* session : m_sessionManager.sessions()) {
        if (!session->isAlive() || waitsForUser(*session) || !session->lastAttentionDate())
            continue;
        const qint64 left = holdMs - session->lastAttentionDate()->msecsTo(current);
        if (left > 0 && (!earliest || left < *earliest))
            earliest = left;
    }
    if (earliest)
        m_holdExpiry.start(int(std::min<qint64>(*earliest + 1, std::numeric_limits<int>::max())));
    else
        m_holdExpiry.stop();
}

SessionRowViewModel* MenuBarView::makeRow(TovSession* session, QObject* parent)
{
    const QPointer<TovSession> target(session);
    const auto call = [this, target](const std::function<void(TovSession*)>& callback) {
        return [target, &callback] {
            if (target && callback)
                callback(target);
        };
    };
    SessionRowViewModel::Actions actions;
    actions.allow = call(onAllowSession);
    actions.alwaysAllow = call(onAlwaysAllowSession);
    actions.focus = call(onFocusSession);
    actions.kill = call(onKillSession);
    actions.deny = [this, target] {
        if (target && onDenySession)
            onDenySession(target, false);
    };
    actions.answerQuestion = [this, target](int index) {
        if (target && onAnswerQuestion)
            onAnswerQuestion(target, index);
    };
    actions.tap = [this, target] {
        if (target)
            openChat(target);
    };
    actions.hasAlwaysAllowSuggestions = [this, target] {
        return target && hasAlwaysAllowSuggestions && hasAlwaysAllowSuggestions(target);
    };
    return new SessionRowViewModel(session, std::move(actions), parent);
}

SessionRowViewModel* MenuBarView::rowOf(const TovSession* session) const
{
    return qobject_cast<SessionRowViewModel*>(m_sessionList->rowObjectAt(m_sessionList->rowOf(session)));
}

void MenuBarView::permissionRequestsChanged(const QString& sessionID)
{
    if (SessionRowViewModel* row = rowOf(m_sessionManager.findSession(sessionID)))
        row->refreshSuggestions();
    if (m_chatSession && m_chatSession->id() == sessionID)
        m_chat->permissionRequestsChanged();
}

QString MenuBarView::screen() const
{
    if (m_chatSession)
        return QStringLiteral("chat");
    if (m_showingResumeScreen)
        return QStringLiteral("resume");
    if (!m_selectedProjectPath.isEmpty())
        return QStringLiteral("project");
    if (m_showingNewSessionPicker)
        return QStringLiteral("picker");
    if (m_showingSessionBrowser)
        return QStringLiteral("browser");
    return QStringLiteral("main");
}

int MenuBarView::aliveCount() const
{
    return m_sessionList->count();
}

int MenuBarView::attentionCount() const
{
    return m_sessionList->countInGroup(attentionSection);
}

int MenuBarView::readyCount() const
{
    return m_sessionList->countInGroup(readySection);
}

int MenuBarView::workingCount() const
{
    return m_sessionList->countInGroup(workingSection);
}

QString MenuBarView::activeCountText() const
{
    return QStringLiteral("%1 active").arg(aliveCount());
}

void MenuBarView::setChatSession(TovSession* session)
{
    m_chatSession = session;
    emit screenChanged();
}

void MenuBarView::openSearch()
{
    m_focusSearchOnAppear = true;
    m_showingSessionBrowser = true;
    emit screenChanged();
}

void MenuBarView::openBrowser()
{
    m_showingSessionBrowser = true;
    emit screenChanged();
}

void MenuBarView::openChat(TovSession* session)
{
    setChatSession(session);
}

void MenuBarView::openSettings()
{
    if (openSettingsWindow)
        openSettingsWindow();
}

void MenuBarView::quit()
{
    if (onQuit)
        onQuit();
    else
        QCoreApplication::quit();
}

void MenuBarView::closeChat()
{
    setChatSession(nullptr);
}

void MenuBarView::closeBrowser()
{
    m_showingSessionBrowser = false;
    m_focusSearchOnAppear = false;
    emit screenChanged();
}

void MenuBarView::closeProject()
{
    m_selectedProjectPath.clear();
    emit screenChanged();
}

void MenuBarView::closeNewSessionPicker()
{
    m_showingNewSessionPicker = false;
    m_showingSessionBrowser = true;
    emit screenChanged();
}

void MenuBarView::closeResumeScreen()
{
    m_showingResumeScreen = false;
    emit screenChanged();
}

void MenuBarView::openNewSessionPicker()
{
    m_showingSessionBrowser = false;
    m_showingNewSessionPicker = true;
    emit screenChanged();
}

void MenuBarView::selectProject(const QString& path)
{
    m_showingNewSessionPicker = false;
    m_selectedProjectPath = path;
    emit screenChanged();
}

void MenuBarView::killChatSession(TovSession* session)
{
    if (!session || !onKillSession)
        return;
    if (session->id().startsWith(QLatin1String("pending-")) && session->cwd()) {
        if (TovSession* latest = m_sessionManager.latestSession(*session->cwd())) {
            onKillSession(latest);
            return;
        }
    }
    onKillSession(session);
}

// The chat page.

std::unique_ptr<ChatViewModel> MenuBarView::makeChat()
{
    auto chat = std::make_unique<ChatViewModel>(m_dictation);
    connect(this, &MenuBarView::screenChanged, chat.get(), [this] { m_chat->setSession(m_chatSession); });
    // Each action reads the callback and the chat's session when it runs: the callbacks are supplied after
    // construction, and the session changes.
    const auto bound = [this](std::function<void(TovSession*)> MenuBarView::*callback) {
        return [this, callback] {
            if (m_chatSession && this->*callback)
                (this->*callback)(m_chatSession);
        };
    };
    chat->onAllow = bound(&MenuBarView::onAllowSession);
    chat->onAlwaysAllow = bound(&MenuBarView::onAlwaysAllowSession);
    chat->onFocus = bound(&MenuBarView::onFocusSession);
    chat->onDeny = [this] {
        if (m_chatSession && onDenySession)
            onDenySession(m_chatSession, false);
    };
    chat->onInterrupt = [this] {
        if (m_chatSession && onDenySession)
            onDenySession(m_chatSession, true);
    };
    chat->hasAlwaysAllowSuggestions = [this] {
        return m_chatSession && hasAlwaysAllowSuggestions && hasAlwaysAllowSuggestions(m_chatSession);
    };
    chat->onSendText = [this](const QString& text) {
        if (m_chatSession && onSendText)
            onSendText(m_chatSession, text);
    };
    chat->onAnswerQuestion = [this](int index) {
        if (m_chatSession && onAnswerQuestion)
            onAnswerQuestion(m_chatSession, index);
    };
    chat->onKill = [this] {
        if (m_chatSession)
            killChatSession(m_chatSession);
    };
    chat->onClose = [this] { closeChat(); };
    return chat;
}

/*
 * Backs a chat page: it exposes the session's fields as properties, keeps the transcript current,
 * sends typed or dictated text, and drives the permission, question and stop cards. A timer calls
 * refreshTranscript, which runs one read at a time on a shared thread pool. Each read posts its
 * result back to the page through a ReadChannel, and applyTranscript then passes the read
 * messages, plus messages sent but not yet in the file, to ChatMessageListModel. Counters for
 * reads, page showings and dictation requests let late results from an earlier session, showing or
 * dictation do nothing. Actions go to callbacks that the owner sets; this class only decides when
 * to call them. appear starts refreshing and disappear stops it.
 */
#include "views/chat/chatviewmodel.h"

#include "control/dictationservice.h"
#include "control/terminalbridge.h"
#include "sessions/tovsession.h"
#include "sessions/transcriptfollower.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/sessioninfoviewmodel.h"
#include "views/common/permissionanswers.h"

#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <mutex>

// What the reads on the worker share with their page: the page to tell, cleared under the mutex when the
// page goes, so that a read never tells a page that is gone.
struct ChatViewModel::ReadChannel {
    // Held by shared_ptr both by the page and by each read task, so it outlives the page. page is
    // set in the constructor and nulled in the destructor.
    std::mutex mutex;
    ChatViewModel* page = nullptr;
};

namespace {

// The workers of every chat page's reads. Made once and kept until the process ends; its own end waits for
// reads under way, which by then are cancelled and end at their next chunk.
QThreadPool& transcriptReaders()
{
    // A function-local static, built on first use with the initialisation that C++ guarantees to
    // be thread-safe, and shared by every page.
    static QThreadPool pool;
    return pool;
}

QString freshUuid()
{
    // Upper-case and without braces. These ids name sent messages and the scroll anchor.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isEditor(const std::optional<QString>& terminalType)
{
    // A nullopt type compares unequal to both names, so a session with no known terminal counts as
    // no editor.
    return terminalType == QLatin1String("vscode") || terminalType == QLatin1String("cursor");
}

// The first question of the session, when it has one.
const HookEvent::Question* firstQuestion(const TovSession* session)
{
    // Gives nullptr when there is no session, no question list or an empty list, which the
    // question card takes as the generic question.
    if (!session || !session->questions() || session->questions()->isEmpty())
        return nullptr;
    return &session->questions()->first();
}

} // namespace

// The message model is owned through unique_ptr rather than by a Qt parent. The follower is shared
// with each read task, which may still hold it after the page has gone.
ChatViewModel::ChatViewModel(DictationService* dictation, QObject* parent)
    : QObject(parent)
    , m_dictation(dictation)
    , m_messages(std::make_unique<ChatMessageListModel>())
    , m_scrollAnchor(freshUuid())
    , m_follower(std::make_shared<TranscriptFollower>(messageLimit))
    , m_readChannel(std::make_shared<ReadChannel>())
{
    m_readChannel->page = this;
    // The timer does not start here; startRefreshing starts it.
    m_refreshTimer.setInterval(refreshInterval);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ChatViewModel::refreshTranscript);
    // showsEmptyState depends on the row count, so every count change re-announces it.
    connect(m_messages.get(), &ChatMessageListModel::countChanged, this, &ChatViewModel::showsEmptyStateChanged);
    if (m_dictation) {
        // While dictating, what can be sent is the dictation transcript, so canSend follows it.
        connect(m_dictation, &DictationService::transcriptChanged, this, [this] {
            emit dictationTranscriptChanged();
            emit canSendChanged();
        });
        connect(m_dictation, &DictationService::audioLevelsChanged, this, &ChatViewModel::audioBarHeightsChanged);
    }
}

ChatViewModel::~ChatViewModel()
{
    // The cancel comes first so that a running read stops at its next chunk. The page is then
    // nulled under the mutex: a read that finishes later finds no page, and a read that is posting
    // holds the lock until its post is queued.
    cancelRead();
    const std::lock_guard lock(m_readChannel->mutex);
    m_readChannel->page = nullptr;
}

void ChatViewModel::cancelRead()
{
    // Only flags the read; nothing waits for it. m_reading stays true until the read's posted call
    // runs.
    if (m_readCancel)
        m_readCancel->store(true);
}

void ChatViewModel::setSession(TovSession* session)
{
    // Setting the same session again keeps the connections and the open cards.
    if (session == m_session)
        return;
    for (const QMetaObject::Connection& connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    m_session = session;
    if (m_keyboardOnRequest) {
        m_keyboardOnRequest = false;
        emit keyboardOnRequestChanged();
    }
    m_confirmingAlwaysAllow = false;
    // A read of the previous session's transcript that is still under way shows nothing, and ends.
    ++m_readGeneration;
    cancelRead();
    // QML may still hold the details of the previous session until it reads the new ones.
    if (m_sessionInfo)
        m_sessionInfo->deleteLater();
    m_sessionInfo = session ? new SessionInfoViewModel(session, this) : nullptr;
    if (session) {
        // The detail first: the card's name says it.
        for (auto signal : {&TovSession::toolTextChanged, &TovSession::toolNameChanged, &TovSession::stateChanged,
                            &TovSession::isAliveChanged, &TovSession::heldPermissionChanged})
            m_sessionConnections.append(connect(session, signal, this, &ChatViewModel::readPermissionDetail));
        const auto fieldsChanged = [this] { emit sessionFieldsChanged(); };
        for (auto signal : {&TovSession::projectNameChanged, &TovSession::isAliveChanged, &TovSession::stateChanged,
                            &TovSession::contextPercentChanged, &TovSession::terminalTypeChanged,
                            &TovSession::toolNameChanged, &TovSession::toolDetailChanged, &TovSession::toolTextChanged,
                            &TovSession::questionsChanged, &TovSession::heldPermissionChanged,
                            &TovSession::answerNotSentTextChanged, &TovSession::startedByChanged})
            m_sessionConnections.append(connect(session, signal, this, fieldsChanged));
        // A press stands until the state answers it, and never for a request that came after it.
        for (auto signal : {&TovSession::stateChanged, &TovSession::heldPermissionChanged})
            m_sessionConnections.append(connect(session, signal, this, [this] {
                // A state change or a new held request ends the pressed Allow and any Always Allow
                // confirmation, so the next request shows its answers afresh.
                setAllowPressed(false);
                setConfirmingAlwaysAllow(false);
                refreshAlwaysAllowOffered();
                // The request Review opened was answered: the page's keyboard is its own again.
                if (m_keyboardOnRequest && !showsPermissionCard()) {
                    m_keyboardOnRequest = false;
                    emit keyboardOnRequestChanged();
                }
            }));
        // An answer that did not go leaves the card with its choices, saying why.
        m_sessionConnections.append(connect(session, &TovSession::answerNotSentTextChanged, this, [this] {
            if (m_session && !m_session->answerNotSentText().isEmpty())
                setAllowPressed(false);
        }));
        setHasTranscriptPath(session->resolvedTranscriptPath().has_value());
    } else {
        setHasTranscriptPath(false);
        // Without a session nothing could receive dictated text, so listening stops.
        stopDictation();
    }
    refreshAlwaysAllowOffered();
    // Both run with no session too, and then clear the card's detail and the offer.
    readPermissionDetail();
    emit sessionChanged();
    emit sessionFieldsChanged();
}

void ChatViewModel::readPermissionDetail()
{
    const QString detail = m_session ? markedRequestText(*m_session) : QString();
    // A request a reader says in one breath is said whole beside each answer; a longer one is heard from
    // the card's field, where it can be read by line and word. Never a part of it: a cut leaves out what
    // the answer approves.
    constexpr qsizetype spokenWhole = 200;
    // Empty when the request is longer than 200 characters; the spoken names then point to the
    // card's field instead.
    m_spokenDetail = detail.size() <= spokenWhole ? detail : QString();
    // A text area lays out a text of a megabyte in minutes: past this much the card holds its two ends and
    // says what it leaves out, and offers no Allow.
    constexpr qsizetype longestHeld = 100'000;
    m_detailSize = detail.size();
    // A detail of 250,000 characters keeps its first 50,000 and last 50,000 and says that 150,000
    // are not shown. A detail of exactly 100,000 characters stays whole and keeps Allow.
    m_detailTooLong = detail.size() > longestHeld;
    m_permissionDetail = m_detailTooLong
        ? detail.left(longestHeld / 2) + QStringLiteral("\n\n… %1 characters not shown …\n\n").arg(detail.size() - longestHeld)
              + detail.right(longestHeld / 2)
        : detail;
    emit permissionDetailChanged();
}

void ChatViewModel::reviewRequest()
{
    // Cleared again when the card goes or the session changes.
    m_keyboardOnRequest = true;
    emit keyboardOnRequestChanged();
}

void ChatViewModel::appear()
{
    // The read counter makes any read from before this showing show nothing. The page counter
    // makes send callbacks from before it do nothing.
    ++m_readGeneration;
    ++m_pageGeneration;
    setNotSentText(QString());
    setMessages({});
    m_pending.clear();
    setTypedText(QString());
    setAllowPressed(false);
    // A new anchor for each showing; scrollAnchorChanged tells QML it changed.
    m_scrollAnchor = freshUuid();
    emit scrollAnchorChanged();
    setDictating(false);
    setShowKillConfirm(false);
    setShowSessionInfo(false);
    // Set before startRefreshing so that window shows and hides are followed from now on.
    m_shown = true;
    startRefreshing();
}

void ChatViewModel::disappear()
{
    stopDictation();
    // Once the page is not shown, setWindowShown no longer restarts the refresh.
    m_shown = false;
    stopRefreshing();
}

void ChatViewModel::setWindowShown(bool shown)
{
    // Window changes count only while the page is shown.
    if (!m_shown)
        return;
    if (shown) {
        startRefreshing();
    } else {
        stopDictation();
        stopRefreshing();
    }
}

void ChatViewModel::startRefreshing()
{
    m_refreshTimer.start();
    // Reads at once rather than after the first interval. A read already under way turns this call
    // into one more read after it.
    refreshTranscript();
}

void ChatViewModel::stopRefreshing()
{
    m_refreshTimer.stop();
    // The cancelled read shows nothing, so the list keeps what it last showed.
    cancelRead();
}

void ChatViewModel::refreshTranscript()
{
    if (!m_session)
        return;
    // The path is resolved on each tick, so a transcript that appears later is found, and the
    // empty state follows it.
    const std::optional<QString> path = m_session->resolvedTranscriptPath();
    setHasTranscriptPath(path.has_value());
    if (!path)
        return;
    if (m_reading) {
        // Any number of ticks during a read collapse into one further read.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const quint64 generation = m_readGeneration;
    // A new flag for each read, so cancelling one read never reaches a later one.
    m_readCancel = std::make_shared<std::atomic_bool>(false);
    // The task captures the channel, the flag and the follower by shared_ptr, so all three live as
    // long as the task whatever becomes of the page.
    transcriptReaders().start([channel = m_readChannel, cancel = m_readCancel, follower = m_follower, path = *path,
                               generation] {
        QList<TranscriptMessage> read = follower->read(path, cancel.get());
        // A cancelled read read only part of the file: it shows nothing.
        const bool whole = !cancel->load();
        // The lock is held from the check through the post, so the destructor cannot null the page
        // between them.
        const std::lock_guard lock(channel->mutex);
        ChatViewModel* page = channel->page;
        if (!page)
            return;
        // Posted to the page, which drops it should the page go before it runs.
        QMetaObject::invokeMethod(
            page,
            [page, read = std::move(read), generation, whole] {
                // Cleared for cancelled and stale reads too, so refreshing can resume.
                page->m_reading = false;
                if (whole && generation == page->m_readGeneration)
                    page->applyTranscript(read);
                if (page->m_readAgain) {
                    page->m_readAgain = false;
                    page->refreshTranscript();
                }
            },
            Qt::QueuedConnection);
    });
}

void ChatViewModel::applyTranscript(const QList<TranscriptMessage>& read)
{
    const QList<TranscriptMessage>& shown = m_messages->messages();
    // A read counts as unchanged when it has as many messages as are shown and the same last id,
    // or when both lists are empty; the list is then left as it is.
    const bool unchanged = read.size() == shown.size() && (read.isEmpty() || read.last().id == shown.last().id);
    if (!unchanged) {
        QSet<QString> userTexts;
        for (const TranscriptMessage& message : read) {
            if (message.role == TranscriptMessage::Role::user)
                userTexts.insert(message.text);
        }
        // A sent message leaves the pending list once a user message with the same text is in the
        // transcript. Messages still pending stay after the read ones, so a message just sent
        // remains visible.
        m_pending.removeIf([&](const TranscriptMessage& message) { return userTexts.contains(message.text); });
        setMessages(read + m_pending);
    }
    // Emitted after every applied read, changed or not.
    emit transcriptRefreshed();
}

void ChatViewModel::setMessages(const QList<TranscriptMessage>& messages)
{
    m_messages->setMessages(messages);
}

void ChatViewModel::setHasTranscriptPath(bool has)
{
    // Emits only when the empty state itself flips, not on every change of the path flag.
    if (has == m_hasTranscriptPath)
        return;
    const bool before = showsEmptyState();
    m_hasTranscriptPath = has;
    if (showsEmptyState() != before)
        emit showsEmptyStateChanged();
}

void ChatViewModel::send(const QString& text)
{
    TranscriptMessage message;
    // A fresh id of its own: the transcript's copy of the message will carry another id, and
    // applyTranscript matches the two by text.
    message.id = freshUuid();
    message.role = TranscriptMessage::Role::user;
    message.text = text;
    message.timestamp = QDateTime::currentDateTimeUtc();
    m_pending.append(message);
    // Shown at once, before the terminal has answered.
    setMessages(m_messages->messages() + QList<TranscriptMessage>{message});
    if (!onSendText)
        return;
    const QPointer<ChatViewModel> self(this);
    const QPointer<TovSession> session(m_session);
    // The reply acts only if the page still exists and still shows the same session in the same
    // showing. Otherwise it would remove a row from, or restore text to, a page that has moved on.
    onSendText(text, [self, session, generation = m_pageGeneration, id = message.id,
                      text](const TerminalBridge::Delivery& delivery) {
        if (self && self->m_session == session && self->m_pageGeneration == generation)
            self->delivered(delivery, id, text);
    });
}

void ChatViewModel::delivered(const TerminalBridge::Delivery& delivery, const QString& messageID, const QString& text)
{
    if (delivery.sent) {
        setNotSentText(QString());
        return;
    }
    // An undelivered message leaves both the pending list and the shown list.
    const auto sentAsThis = [&messageID](const TranscriptMessage& message) { return message.id == messageID; };
    m_pending.removeIf(sentAsThis);
    QList<TranscriptMessage> shown = m_messages->messages();
    shown.removeIf(sentAsThis);
    setMessages(shown);
    // Nothing the user typed since is lost.
    setTypedText(m_typedText.isEmpty() ? text : text + QLatin1Char(' ') + m_typedText);
    setNotSentText(QStringLiteral("Not sent: ") + delivery.notSentBecause + QLatin1Char('.'));
}

void ChatViewModel::setNotSentText(const QString& text)
{
    if (text == m_notSentText)
        return;
    m_notSentText = text;
    emit notSentTextChanged();
}

void ChatViewModel::sendTypedText()
{
    const QString text = m_typedText.trimmed();
    if (text.isEmpty())
        return;
    // Emptied first: text that cannot be typed comes back into the field, at once or later.
    setTypedText(QString());
    send(text);
}

void ChatViewModel::sendDictatedText()
{
    // The transcript is read before listening stops.
    const QString text = dictationTranscript().trimmed();
    if (m_isDictating) {
        if (m_dictation)
            m_dictation->stopListening();
        setDictating(false);
    }
    if (!text.isEmpty())
        send(text);
}

void ChatViewModel::sendCurrentInput()
{
    if (m_isDictating)
        sendDictatedText();
    else
        sendTypedText();
}

void ChatViewModel::startDictation()
{
    if (m_isDictating)
        return;
    // Shown as dictating at once, before authorisation answers. Without a dictation service it
    // stays shown as dictating, with nothing listening.
    setDictating(true);
    // Each start gets a new number; the authorisation callback compares it with the latest.
    const quint64 request = ++m_dictationRequest;
    if (!m_dictation)
        return;
    const QPointer<ChatViewModel> self(this);
    m_dictation->requestAuthorization([self, request](bool granted) {
        // Listening starts only for the dictation that asked: not after cancel, Back or another start,
        // which would leave the microphone on with nothing on screen to stop it.
        if (!self || !granted || !self->m_isDictating || request != self->m_dictationRequest || !self->m_dictation)
            return;
        self->m_dictation->startListening();
    });
}

void ChatViewModel::stopDictation()
{
    if (!m_isDictating)
        return;
    if (m_dictation)
        m_dictation->stopListening();
    setDictating(false);
}

void ChatViewModel::goBack()
{
    stopDictation();
    if (onClose)
        onClose();
}

void ChatViewModel::toggleSessionInfo()
{
    setShowSessionInfo(!m_showSessionInfo);
}

void ChatViewModel::askToStop()
{
    setShowKillConfirm(true);
}

void ChatViewModel::cancelStop()
{
    setShowKillConfirm(false);
}

// Kills first, then closes the page.
void ChatViewModel::confirmStop()
{
    // Only an open confirmation stops: a press that reaches its button as it closes stops nothing.
    if (!m_showKillConfirm)
        return;
    if (onKill)
        onKill();
    if (onClose)
        onClose();
}

void ChatViewModel::allow()
{
    // Only while the card shows the request whole: a press that comes another way answers nothing.
    if (m_allowPressed || !showsAllow())
        return;
    setAllowPressed(true);
    if (onAllow)
        onAllow();
}

void ChatViewModel::alwaysAllow()
{
    if (!showsAlwaysAllow())
        return;
    // A label that cannot say all it adds ("Always Allow…") answers only once the card has listed it.
    if (alwaysAllowLabel().endsWith(u'…') && !m_confirmingAlwaysAllow) {
        setConfirmingAlwaysAllow(true);
        return;
    }
    setConfirmingAlwaysAllow(false);
    setAllowPressed(true);
    if (onAlwaysAllow)
        onAlwaysAllow();
}

void ChatViewModel::cancelAlwaysAllow()
{
    setConfirmingAlwaysAllow(false);
}

void ChatViewModel::setConfirmingAlwaysAllow(bool confirming)
{
    if (confirming == m_confirmingAlwaysAllow)
        return;
    m_confirmingAlwaysAllow = confirming;
    emit alwaysAllowChanged();
}

QString ChatViewModel::alwaysAllowLabel() const
{
    // Falls back to "Always Allow" when no request is held or its label is empty.
    const bool held = m_session && m_session->heldPermission() && !m_session->heldPermission()->alwaysAllowLabel.isEmpty();
    return held ? m_session->heldPermission()->alwaysAllowLabel : QStringLiteral("Always Allow");
}

QStringList ChatViewModel::alwaysAllowPhrases() const
{
    return m_session && m_session->heldPermission() ? m_session->heldPermission()->suggestionPhrases : QStringList();
}

void ChatViewModel::deny()
{
    // Each answer goes only to the owner's callback; an unset callback does nothing.
    if (onDeny)
        onDeny();
}

void ChatViewModel::denyAndStop()
{
    if (onInterrupt)
        onInterrupt();
}

void ChatViewModel::answerQuestion(int optionIndex)
{
    if (onAnswerQuestion)
        onAnswerQuestion(optionIndex);
}

void ChatViewModel::focusTerminal()
{
    if (onFocus)
        onFocus();
}

void ChatViewModel::permissionRequestsChanged()
{
    refreshAlwaysAllowOffered();
}

void ChatViewModel::refreshAlwaysAllowOffered()
{
    // Offered only with a session and a callback that reports suggestions.
    const bool offered = m_session && hasAlwaysAllowSuggestions && hasAlwaysAllowSuggestions();
    if (offered == m_alwaysAllowOffered)
        return;
    m_alwaysAllowOffered = offered;
    emit alwaysAllowChanged();
}

double ChatViewModel::audioBarHeight(float level)
{
    // Level 0.5 gives 9; 0.1 gives 1.8, which is raised to the floor of 3, so silence still draws
    // bars.
    return std::max(double(level) * 18.0, 3.0);
}

bool ChatViewModel::isAlive() const
{
    return m_session && m_session->isAlive();
}

QString ChatViewModel::title() const
{
    if (!m_session)
        return QString();
    // Without a project name, the first eight characters of the session id.
    return m_session->projectName().value_or(m_session->id().left(8));
}

QString ChatViewModel::startedByText() const
{
    return m_session ? m_session->startedByText() : QString();
}

QString ChatViewModel::spokenTitle() const
{
    return m_session ? m_session->spokenWithStartedBy(title()) : QString();
}

bool ChatViewModel::showsContext() const
{
    return isAlive() && m_session->contextPercent().has_value();
}

int ChatViewModel::contextUsed() const
{
    if (!m_session || !m_session->contextPercent())
        return 0;
    // The session reports the free percentage, so 30 free shows 70 used.
    return int(100 - *m_session->contextPercent());
}

QString ChatViewModel::contextColor() const
{
    // No session or no percentage counts as 0 free, which is red. 30 free is yellow (at least 21,
    // below 51); 51 is green.
    const qint64 free = m_session ? m_session->contextPercent().value_or(0) : 0;
    if (free >= 51)
        return QStringLiteral("green");
    if (free >= 21)
        return QStringLiteral("yellow");
    return QStringLiteral("red");
}

QString ChatViewModel::contextLabel() const
{
    return QStringLiteral("~%1% used").arg(contextUsed());
}

QString ChatViewModel::contextSpoken() const
{
    return showsContext() ? QStringLiteral("about %1% of context used").arg(contextUsed()) : QString();
}

bool ChatViewModel::showsStopControl() const
{
    return isAlive();
}

void ChatViewModel::setShowSessionInfo(bool show)
{
    if (show == m_showSessionInfo)
        return;
    m_showSessionInfo = show;
    emit showSessionInfoChanged();
}

void ChatViewModel::setShowKillConfirm(bool show)
{
    if (show == m_showKillConfirm)
        return;
    m_showKillConfirm = show;
    emit showKillConfirmChanged();
}

bool ChatViewModel::showsEmptyState() const
{
    // A session with a transcript path but no messages yet shows an empty list, not the empty
    // state.
    return m_messages->count() == 0 && !m_hasTranscriptPath;
}

bool ChatViewModel::showsStatusLine() const
{
    // Only a live session that is launching or working shows the status line.
    return isAlive()
        && (m_session->state() == SessionState::launching || m_session->state() == SessionState::working);
}

QString ChatViewModel::statusLineText() const
{
    if (!showsStatusLine())
        return QString();
    return m_session->state() == SessionState::launching ? QStringLiteral("Starting…") : QStringLiteral("Thinking…");
}

bool ChatViewModel::showsPermissionCard() const
{
    return isAlive() && m_session->state() == SessionState::needsPermission;
}

QString ChatViewModel::permissionTitle() const
{
    if (!m_session)
        return QString();
    return m_session->permissionToolName().value_or(QStringLiteral("Permission needed"));
}

bool ChatViewModel::showsPermissionDetail() const
{
    return !m_permissionDetail.isEmpty();
}

bool ChatViewModel::permissionTextMissing() const
{
    return m_session && !m_session->permissionTextWhole();
}

bool ChatViewModel::showsAllow() const
{
    // No Allow when the command did not arrive whole or is too long to show.
    return showsPermissionCard() && !permissionTextMissing() && !m_detailTooLong;
}

QString ChatViewModel::permissionTextNote() const
{
    if (permissionTextMissing())
        return QStringLiteral("Tov did not receive this request's whole command; answer it in the terminal.");
    if (m_detailTooLong)
        return QStringLiteral("Review this request in the terminal: at %L1 characters it is too long to show whole "
                              "here, so Tov offers no Allow for it.")
            .arg(m_detailSize);
    return {};
}

bool ChatViewModel::permissionShowsChanges() const
{
    const QString tool = m_session ? m_session->permissionToolName().value_or(QString()) : QString();
    // True only for these two exact tool names.
    return tool == QLatin1String("Edit") || tool == QLatin1String("MultiEdit");
}

QString ChatViewModel::permissionAccessibleName() const
{
    if (!m_session)
        return {};
    // Only a long request (more than 200 characters) shown in the field is read as a pointer to
    // the field rather than as its text.
    const bool inField = m_spokenDetail.isEmpty() && !m_permissionDetail.isEmpty();
    return title() + QStringLiteral(", ")
        + needsPermissionSaying(*m_session, inField ? QStringLiteral("(shown whole below)") : m_spokenDetail);
}

QVariantMap ChatViewModel::permissionAnswerDescriptions() const
{
    if (!m_session)
        return {};
    const bool inField = m_spokenDetail.isEmpty() && !m_permissionDetail.isEmpty();
    const QString shown = inField ? QStringLiteral("(the request shown above)") : m_spokenDetail;
    QVariantMap descriptions;
    // One description for each answer, keyed by the names QML looks up.
    for (const auto& [key, answer] : {std::pair{"allow", PermissionAnswer::allow}, {"deny", PermissionAnswer::deny},
                                      {"denyAndStop", PermissionAnswer::denyAndStop},
                                      {"alwaysAllow", PermissionAnswer::alwaysAllow}})
        descriptions.insert(QLatin1String(key), permissionAnswerDescription(answer, title(), *m_session, shown));
    return descriptions;
}

void ChatViewModel::setAllowPressed(bool pressed)
{
    if (pressed == m_allowPressed)
        return;
    m_allowPressed = pressed;
    emit alwaysAllowChanged();
}

QString ChatViewModel::allowLabel() const
{
    return m_allowPressed ? QStringLiteral("Done") : QStringLiteral("Allow");
}

bool ChatViewModel::showsQuestionCard() const
{
    return isAlive() && m_session->state() == SessionState::hasQuestion;
}

QString ChatViewModel::questionText() const
{
    const HookEvent::Question* question = firstQuestion(m_session);
    return question ? question->question : QStringLiteral("Claude is asking a question");
}

bool ChatViewModel::questionIsGeneric() const
{
    return !firstQuestion(m_session);
}

QVariantList ChatViewModel::questionOptions() const
{
    QVariantList options;
    const HookEvent::Question* question = firstQuestion(m_session);
    if (!question || !question->options)
        return options;
    for (const HookEvent::QuestionOption& option : *question->options) {
        options.append(QVariantMap{{QStringLiteral("label"), option.label},
                                   {QStringLiteral("help"), option.description.value_or(option.label)}});
    }
    return options;
}

bool ChatViewModel::showsInputBar() const
{
    if (!m_session || !m_session->terminalType())
        return false;
    // The terminal type is lowercased before TerminalBridge decides whether it accepts typed text.
    return TerminalBridge::acceptsTypedText(m_session->terminalType()->toLower());
}

void ChatViewModel::setTypedText(const QString& text)
{
    if (text == m_typedText)
        return;
    m_typedText = text;
    emit typedTextChanged();
    emit canSendChanged();
}

void ChatViewModel::setDictating(bool dictating)
{
    if (dictating == m_isDictating)
        return;
    m_isDictating = dictating;
    emit isDictatingChanged();
    emit canSendChanged();
}

QString ChatViewModel::dictationTranscript() const
{
    return m_dictation ? m_dictation->transcript() : QString();
}

QVariantList ChatViewModel::audioBarHeights() const
{
    QVariantList heights;
    // Without a dictation service, levelCount bars of zero, each drawn at the floor height of 3.
    const QList<float> levels =
        m_dictation ? m_dictation->audioLevels() : QList<float>(DictationService::levelCount, 0.0f);
    for (const float level : levels)
        heights.append(audioBarHeight(level));
    return heights;
}

bool ChatViewModel::canSend() const
{
    // Checks whatever the current mode would send: the dictation transcript while dictating,
    // otherwise the typed text.
    return !(m_isDictating ? dictationTranscript() : m_typedText).trimmed().isEmpty();
}

QString ChatViewModel::terminalTitle() const
{
    const std::optional<QString> type = m_session ? m_session->terminalType() : std::nullopt;
    // An unknown or absent terminal type falls back to the terminal label.
    if (type == QLatin1String("vscode"))
        return QStringLiteral("Open in VS Code");
    if (type == QLatin1String("cursor"))
        return QStringLiteral("Open in Cursor");
    return QStringLiteral("Open in Terminal");
}

QString ChatViewModel::terminalIcon() const
{
    return isEditor(m_session ? m_session->terminalType() : std::nullopt)
        ? QStringLiteral("square.grid.2x2")
        : QStringLiteral("rectangle.inset.filled.and.cursorarrow");
}

#pragma once

#include "control/terminalbridge.h"
#include "sessions/tovsession.h"
#include "sessions/transcriptmessage.h"
#include "views/chat/chatmessagelistmodel.h"
#include "views/chat/sessioninfoviewmodel.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DictationService;
class TranscriptFollower;

// The chat page of one session: its header (title, context figure, stop control), its transcript with
// the messages the user sent and the transcript does not show yet, the permission and question cards, the
// input bar with dictation, and the terminal focus bar. The page never acts on a session itself: every
// action leaves through one of the callbacks, which the host binds to the page's session.
//
// The host keeps one page model and hands it the session to show (setSession); handing it another session
// while the page is shown (a launched session taking its placeholder's place) keeps the page's state. The
// QML page says when it is built (appear, which starts the page afresh), when it goes away (disappear) and
// when its window hides or shows again.
//
// The transcript is read every 3 s while the page is shown, on a worker thread, one read at a time, each
// reading only what the agent appended since the read before (TranscriptFollower); the result is applied
// here on the main thread, where everything else of the page lives. The page never waits for a read: when it
// goes, a read under way is cancelled and ends on its own.
class ChatViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the popover makes its chat page")
    Q_PROPERTY(TovSession* session READ session NOTIFY sessionChanged)
    Q_PROPERTY(ChatMessageListModel* messages READ messages CONSTANT)
    Q_PROPERTY(SessionInfoViewModel* sessionInfo READ sessionInfo NOTIFY sessionChanged)

    // Header.
    Q_PROPERTY(QString title READ title NOTIFY sessionFieldsChanged)
    // "Started by pc" under the title of a session another session's agent started; empty otherwise.
    Q_PROPERTY(QString startedByText READ startedByText NOTIFY sessionFieldsChanged)
    // The title as a screen reader hears it: "pc", "pc, started by pc".
    Q_PROPERTY(QString spokenTitle READ spokenTitle NOTIFY sessionFieldsChanged)
    Q_PROPERTY(bool showsContext READ showsContext NOTIFY sessionFieldsChanged)
    // Percent of the context window in use, 0 to 100.
    Q_PROPERTY(int contextUsed READ contextUsed NOTIFY sessionFieldsChanged)
    // A named colour of the theme by the share still free: "green", "yellow" or "red".
    Q_PROPERTY(QString contextColor READ contextColor NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString contextLabel READ contextLabel NOTIFY sessionFieldsChanged)
    // The label in words, for a screen reader: "about 3% of context used"; empty while no context shows.
    Q_PROPERTY(QString contextSpoken READ contextSpoken NOTIFY sessionFieldsChanged)
    Q_PROPERTY(bool showsStopControl READ showsStopControl NOTIFY sessionFieldsChanged)
    Q_PROPERTY(bool showKillConfirm READ showKillConfirm NOTIFY showKillConfirmChanged)
    Q_PROPERTY(bool showSessionInfo READ showSessionInfo WRITE setShowSessionInfo NOTIFY showSessionInfoChanged)

    // Transcript.
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY showsEmptyStateChanged)
    Q_PROPERTY(bool showsStatusLine READ showsStatusLine NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString statusLineText READ statusLineText NOTIFY sessionFieldsChanged)
    // The identity of the list's end marker: new with every page.
    Q_PROPERTY(QString scrollAnchor READ scrollAnchor NOTIFY scrollAnchorChanged)

    // Permission card.
    Q_PROPERTY(bool showsPermissionCard READ showsPermissionCard NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY sessionFieldsChanged)
    // The whole text of what the request is about (a command, a path, a URL), its hidden characters drawn
    // as marks: the card shows it all, to be scrolled and selected. Told only when it changes, not with the
    // session's other fields: a command of a megabyte is handed to the card once.
    Q_PROPERTY(bool showsPermissionDetail READ showsPermissionDetail NOTIFY permissionDetailChanged)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY permissionDetailChanged)
    // Tov did not receive the request's whole text (its event was cut to fit): the card says so, and
    // offers no Allow.
    Q_PROPERTY(bool permissionTextMissing READ permissionTextMissing NOTIFY permissionDetailChanged)
    // Why the card offers no Allow beside a request it shows: its whole text did not arrive, or it is too
    // long to hold whole (more than 100,000 characters); empty otherwise.
    Q_PROPERTY(QString permissionTextNote READ permissionTextNote NOTIFY permissionDetailChanged)
    // Allow and Always Allow stand while the card shows the whole request.
    Q_PROPERTY(bool showsAllow READ showsAllow NOTIFY permissionDetailChanged)
    // The request is an Edit's (or MultiEdit's): its "- " lines are drawn as removed, its "+ " lines as added.
    Q_PROPERTY(bool permissionShowsChanges READ permissionShowsChanges NOTIFY permissionDetailChanged)
    // What a screen reader says of the card: "webapp, needs permission: Bash npm test". It holds the whole
    // request or none of it ("…: Bash (shown whole below)"), never a part: a request longer than a
    // sentence is read from the card's whole-request field.
    Q_PROPERTY(QString permissionAccessibleName READ permissionAccessibleName NOTIFY sessionFieldsChanged)
    // What each answer answers, for a screen reader, by answer ("allow", "deny", "denyAndStop",
    // "alwaysAllow"): "Allow Bash npm test for webapp", or for a longer request "Allow Bash (the request
    // shown above) for webapp".
    Q_PROPERTY(QVariantMap permissionAnswerDescriptions READ permissionAnswerDescriptions NOTIFY permissionDetailChanged)
    // Set when Review (on a row, the peek card, a notification) opened this page: the page puts the
    // keyboard on the request itself, not on its first control. Cleared with a new session.
    Q_PROPERTY(bool keyboardOnRequest READ keyboardOnRequest NOTIFY keyboardOnRequestChanged)
    Q_PROPERTY(bool hasAlwaysAllowSuggestions READ alwaysAllowOffered NOTIFY alwaysAllowChanged)
    Q_PROPERTY(bool allowPressed READ allowPressed NOTIFY alwaysAllowChanged)
    Q_PROPERTY(bool showsAlwaysAllow READ showsAlwaysAllow NOTIFY alwaysAllowChanged)
    Q_PROPERTY(QString allowLabel READ allowLabel NOTIFY alwaysAllowChanged)
    // Always Allow says on its face what it adds ("Always allow Bash(make:*) and accept every edit from now
    // on"); where that does not fit it reads "Always Allow…", and its first press lists what it adds
    // (alwaysAllowPhrases, one a line) and waits for a second press (confirmingAlwaysAllow) to answer.
    Q_PROPERTY(QString alwaysAllowLabel READ alwaysAllowLabel NOTIFY alwaysAllowChanged)
    Q_PROPERTY(QStringList alwaysAllowPhrases READ alwaysAllowPhrases NOTIFY alwaysAllowChanged)
    Q_PROPERTY(bool confirmingAlwaysAllow READ confirmingAlwaysAllow NOTIFY alwaysAllowChanged)
    // Why the last answer (Allow, Deny or an option) did not reach the agent, under its card; empty while
    // none failed since the session last moved on.
    Q_PROPERTY(QString answerNotSentText READ answerNotSentText NOTIFY sessionFieldsChanged)

    // Question card.
    Q_PROPERTY(bool showsQuestionCard READ showsQuestionCard NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString questionText READ questionText NOTIFY sessionFieldsChanged)
    // No question text of the agent's: the card says "Claude is asking a question" in the secondary style.
    Q_PROPERTY(bool questionIsGeneric READ questionIsGeneric NOTIFY sessionFieldsChanged)
    // The first question's options, in order: {"label", "help"} each.
    Q_PROPERTY(QVariantList questionOptions READ questionOptions NOTIFY sessionFieldsChanged)

    // Input bar.
    Q_PROPERTY(bool showsInputBar READ showsInputBar NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString typedText READ typedText WRITE setTypedText NOTIFY typedTextChanged)
    Q_PROPERTY(bool isDictating READ isDictating NOTIFY isDictatingChanged)
    Q_PROPERTY(QString dictationTranscript READ dictationTranscript NOTIFY dictationTranscriptChanged)
    // The level bars' heights in pixels, oldest first.
    Q_PROPERTY(QVariantList audioBarHeights READ audioBarHeights NOTIFY audioBarHeightsChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // Why the last message was not typed into the session ("Not sent: ..."), under the bar; empty once a
    // message went, and on a new page.
    Q_PROPERTY(QString notSentText READ notSentText NOTIFY notSentTextChanged)

    // Terminal focus bar and the question card's focus button.
    Q_PROPERTY(QString terminalTitle READ terminalTitle NOTIFY sessionFieldsChanged)
    Q_PROPERTY(QString terminalIcon READ terminalIcon NOTIFY sessionFieldsChanged)

public:
    static constexpr int refreshInterval = 3000;  // ms
    static constexpr int messageLimit = 50;

    // The page's actions, bound by the host to the page's session. Each is called on the main thread.
    // onSendText tells `delivered`, once, whether the text was typed, and if not why.
    std::function<void(const QString& text, TerminalBridge::Delivered delivered)> onSendText;
    std::function<void()> onAllow;
    std::function<void()> onDeny;
    std::function<void()> onAlwaysAllow;
    std::function<void()> onInterrupt;  // deny and stop the agent
    std::function<bool()> hasAlwaysAllowSuggestions;
    std::function<void(int optionIndex)> onAnswerQuestion;
    std::function<void()> onFocus;
    std::function<void()> onKill;
    std::function<void()> onClose;

    // The dictation service may be null: the microphone then switches the bar to dictation and no more.
    explicit ChatViewModel(DictationService* dictation, QObject* parent = nullptr);
    ~ChatViewModel() override;

    // The session shown; null while no chat is open. Another session keeps the page's state; the next
    // refresh reads its transcript.
    void setSession(TovSession* session);
    TovSession* session() const { return m_session; }

    // The page was built: its state starts afresh, its transcript is read at once and every 3 s.
    Q_INVOKABLE void appear();
    // The page went away: dictation stops, and so do the refreshes.
    Q_INVOKABLE void disappear();
    // The page's window hid (dictation and refreshes stop) or showed again (a refresh at once).
    Q_INVOKABLE void setWindowShown(bool shown);
    bool isShown() const { return m_shown; }

    // Reads the transcript in the background and shows what it holds (a read already running reads again
    // when it is done). Nothing changes without a transcript path.
    Q_INVOKABLE void refreshTranscript();

    // The one way text leaves the page: shown at once as the last user message, kept at the end of the
    // list until the transcript holds a user message of exactly that text, then typed into the session.
    // Text that could not be typed leaves the list again and goes back into the message field, and the
    // bar says why.
    Q_INVOKABLE void send(const QString& text);
    Q_INVOKABLE void sendTypedText();
    Q_INVOKABLE void sendDictatedText();
    Q_INVOKABLE void sendCurrentInput();
    Q_INVOKABLE void startDictation();
    Q_INVOKABLE void stopDictation();

    // Back: dictation stops, the page closes.
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void toggleSessionInfo();
    Q_INVOKABLE void askToStop();
    Q_INVOKABLE void cancelStop();
    // Ends the session and closes the page at once.
    Q_INVOKABLE void confirmStop();

    Q_INVOKABLE void allow();
    // Answers Always Allow, or, the first time for a label that cannot say what it adds, asks first.
    Q_INVOKABLE void alwaysAllow();
    Q_INVOKABLE void cancelAlwaysAllow();
    Q_INVOKABLE void deny();
    Q_INVOKABLE void denyAndStop();
    Q_INVOKABLE void answerQuestion(int optionIndex);
    Q_INVOKABLE void focusTerminal();

    // The session's held requests may have changed: asks again whether Always Allow is offered.
    void permissionRequestsChanged();
    // Review opened the page for the session's held request: the keyboard goes to the request.
    void reviewRequest();

    // A level from 0 to 1 as a bar's height: 18 at full scale, never under 3.
    static double audioBarHeight(float level);

    ChatMessageListModel* messages() const { return m_messages.get(); }
    SessionInfoViewModel* sessionInfo() const { return m_sessionInfo; }
    QList<TranscriptMessage> pendingMessages() const { return m_pending; }

    QString title() const;
    QString startedByText() const;
    QString spokenTitle() const;
    bool showsContext() const;
    int contextUsed() const;
    QString contextColor() const;
    QString contextLabel() const;
    QString contextSpoken() const;
    bool showsStopControl() const;
    bool showKillConfirm() const { return m_showKillConfirm; }
    bool showSessionInfo() const { return m_showSessionInfo; }
    void setShowSessionInfo(bool show);

    bool showsEmptyState() const;
    bool showsStatusLine() const;
    QString statusLineText() const;
    QString scrollAnchor() const { return m_scrollAnchor; }

    bool showsPermissionCard() const;
    QString permissionTitle() const;
    bool showsPermissionDetail() const;
    QString permissionDetail() const { return m_permissionDetail; }
    bool permissionTextMissing() const;
    QString permissionTextNote() const;
    bool showsAllow() const;
    bool permissionShowsChanges() const;
    QString permissionAccessibleName() const;
    QVariantMap permissionAnswerDescriptions() const;
    bool keyboardOnRequest() const { return m_keyboardOnRequest; }
    bool alwaysAllowOffered() const { return m_alwaysAllowOffered; }
    bool allowPressed() const { return m_allowPressed; }
    bool showsAlwaysAllow() const { return showsAllow() && m_alwaysAllowOffered && !m_allowPressed; }
    QString allowLabel() const;
    QString alwaysAllowLabel() const;
    QStringList alwaysAllowPhrases() const;
    bool confirmingAlwaysAllow() const { return m_confirmingAlwaysAllow; }
    QString answerNotSentText() const { return m_session ? m_session->answerNotSentText() : QString(); }

    bool showsQuestionCard() const;
    QString questionText() const;
    bool questionIsGeneric() const;
    QVariantList questionOptions() const;

    bool showsInputBar() const;
    QString typedText() const { return m_typedText; }
    void setTypedText(const QString& text);
    bool isDictating() const { return m_isDictating; }
    QString dictationTranscript() const;
    QVariantList audioBarHeights() const;
    bool canSend() const;
    QString notSentText() const { return m_notSentText; }

    QString terminalTitle() const;
    QString terminalIcon() const;

Q_SIGNALS:
    void sessionChanged();
    void sessionFieldsChanged();
    void showKillConfirmChanged();
    void showSessionInfoChanged();
    void showsEmptyStateChanged();
    void scrollAnchorChanged();
    void alwaysAllowChanged();
    void permissionDetailChanged();
    // Also told again when it was already set: Review pressed once more.
    void keyboardOnRequestChanged();
    void typedTextChanged();
    void isDictatingChanged();
    void dictationTranscriptChanged();
    void audioBarHeightsChanged();
    void canSendChanged();
    void notSentTextChanged();
    // A transcript read was applied (or found nothing new).
    void transcriptRefreshed();

private:
    void applyTranscript(const QList<TranscriptMessage>& read);
    void setMessages(const QList<TranscriptMessage>& messages);
    void setHasTranscriptPath(bool has);
    void setDictating(bool dictating);
    void setShowKillConfirm(bool show);
    void setNotSentText(const QString& text);
    // The text went to the session, or did not and why: for the message sent as `messageID` on the page
    // of that generation.
    void delivered(const TerminalBridge::Delivery& delivery, const QString& messageID, const QString& text);
    void setAllowPressed(bool pressed);
    void refreshAlwaysAllowOffered();
    void startRefreshing();
    void stopRefreshing();
    bool isAlive() const;

    QPointer<DictationService> m_dictation;
    QPointer<TovSession> m_session;
    std::unique_ptr<ChatMessageListModel> m_messages;
    QPointer<SessionInfoViewModel> m_sessionInfo;  // a child
    QList<QMetaObject::Connection> m_sessionConnections;
    QTimer m_refreshTimer;

    // View state of the page.
    QList<TranscriptMessage> m_pending;
    QString m_typedText;
    bool m_allowPressed = false;
    // The request's text, marked, read again when it changes; and what names it to a screen reader: all of
    // it, or words that point to the card's field when it is longer than a sentence.
    void readPermissionDetail();
    QString m_permissionDetail;
    QString m_spokenDetail;
    bool m_detailTooLong = false;
    qsizetype m_detailSize = 0;
    bool m_keyboardOnRequest = false;
    QString m_scrollAnchor;
    bool m_isDictating = false;
    bool m_showKillConfirm = false;
    bool m_showSessionInfo = false;
    QString m_notSentText;
    quint64 m_pageGeneration = 0;  // a new page: what the messages before it became no longer shows

    bool m_shown = false;
    bool m_hasTranscriptPath = false;
    bool m_alwaysAllowOffered = false;
    bool m_confirmingAlwaysAllow = false;
    void setConfirmingAlwaysAllow(bool confirming);
    quint64 m_dictationRequest = 0;

    // The reader: one read at a time, on a worker. A read that ends after the page changed its session, or
    // started afresh, is dropped. The page never waits for a read: going, it cancels the one under way,
    // which then ends at its next chunk and tells nobody (ReadChannel).
    struct ReadChannel;
    // Ends the read under way at its next chunk; what it took for good stays taken.
    void cancelRead();
    std::shared_ptr<TranscriptFollower> m_follower;
    std::shared_ptr<ReadChannel> m_readChannel;
    std::shared_ptr<std::atomic_bool> m_readCancel;  // the read under way's
    bool m_reading = false;
    bool m_readAgain = false;
    quint64 m_readGeneration = 0;
};

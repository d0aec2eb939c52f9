#pragma once

#include "core/agenttool.h"
#include "core/hookevent.h"
#include "core/requesttext.h"
#include "core/sessionstate.h"
#include "sessions/heldpermission.h"
#include "sessions/startedby.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <initializer_list>
#include <optional>

// Every field of a session, by name: what the store reads back from a row, what the registry creates a
// session from, and what a session object holds. Absent optionals are fields the agent has not reported.
struct TovSessionRecord {
    QString id{};
    AgentTool agentTool = AgentTool::claudeCode;
    std::optional<QString> terminalType{};
    std::optional<QString> terminalSessionID{};
    SessionState state = SessionState::launching;
    std::optional<QDateTime> lastAttentionDate{};
    std::optional<QString> lastMessage{};
    QDateTime lastUpdated{};
    QDateTime startedAt{};
    std::optional<QDateTime> endedAt{};
    bool isAlive = true;
    std::optional<QString> projectName{};
    std::optional<QString> cwd{};
    std::optional<QString> lastPrompt{};
    std::optional<QString> toolName{};
    std::optional<QString> toolDetail{};
    // The whole text the latest tool use was about (its command, path or URL), never cut for storing, and
    // whether it arrived whole: false when its event was cut to fit, and for a row stored without it.
    std::optional<QString> toolText{};
    bool toolTextWhole = false;
    // The whole request of that tool use (WholeRequest::of), whole when toolTextWhole says so.
    std::optional<QString> requestText{};
    std::optional<qint64> pid{};
    std::optional<qint64> shellPid{};
    std::optional<double> pidStartTime{};
    std::optional<QString> transcriptPath{};
    std::optional<QString> gitBranch{};
    std::optional<qint64> contextPercent{};
    // The agent's context window in tokens as its hook events last reported it.
    std::optional<qint64> contextWindowSize{};
    std::optional<qint64> gitLinesAdded{};
    std::optional<qint64> gitLinesRemoved{};
    std::optional<qint64> telegramTopicID{};
    std::optional<QList<HookEvent::Question>> questions{};
    qint64 activeSubagentCount = 0;
    bool isCompacting = false;
    QStringList promptHistory{};
    QStringList toolHistory{};
    // The session whose agent started this one's (its Bash tool ran `claude -p`); none for an agent the
    // user started. Kept beside the row, not in it.
    std::optional<StartingSession> startedBy{};
};

// One observed agent session: what the agent is doing, whether it waits for the user, where it runs,
// which process it is and what it last said. Every field is a property that notifies on change, so views
// bind to it; an optional field reads as an invalid QVariant (undefined in QML) while it is absent.
//
// Ownership and threads. A session lives on the main thread and is changed only there. The sessions in
// the registry's list are children of the SessionManager, which deletes one (deleteLater) when it leaves
// the list; nobody else deletes them. Sessions that the store builds from rows are handed to the caller,
// who owns them (the registry adopts those it keeps). Anything that keeps a session beyond the current
// call, and every piece of work that finishes on another thread, holds it through a QPointer<TovSession>
// and checks it on the main thread before touching it, so a session that is gone is never touched.
class TovSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString agentTool READ agentToolText NOTIFY agentToolChanged)
    Q_PROPERTY(QVariant terminalType READ terminalTypeValue NOTIFY terminalTypeChanged)
    Q_PROPERTY(QVariant terminalSessionID READ terminalSessionIDValue NOTIFY terminalSessionIDChanged)
    Q_PROPERTY(SessionStates::SessionState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QVariant lastAttentionDate READ lastAttentionDateValue NOTIFY lastAttentionDateChanged)
    Q_PROPERTY(QVariant lastMessage READ lastMessageValue NOTIFY lastMessageChanged)
    Q_PROPERTY(QDateTime lastUpdated READ lastUpdated NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QDateTime startedAt READ startedAt NOTIFY startedAtChanged)
    Q_PROPERTY(QVariant endedAt READ endedAtValue NOTIFY endedAtChanged)
    Q_PROPERTY(bool isAlive READ isAlive NOTIFY isAliveChanged)
    Q_PROPERTY(QVariant projectName READ projectNameValue NOTIFY projectNameChanged)
    Q_PROPERTY(QVariant cwd READ cwdValue NOTIFY cwdChanged)
    Q_PROPERTY(QVariant lastPrompt READ lastPromptValue NOTIFY lastPromptChanged)
    Q_PROPERTY(QVariant toolName READ toolNameValue NOTIFY toolNameChanged)
    Q_PROPERTY(QVariant toolDetail READ toolDetailValue NOTIFY toolDetailChanged)
    Q_PROPERTY(QVariant pid READ pidValue NOTIFY pidChanged)
    Q_PROPERTY(QVariant shellPid READ shellPidValue NOTIFY shellPidChanged)
    Q_PROPERTY(QVariant pidStartTime READ pidStartTimeValue NOTIFY pidStartTimeChanged)
    Q_PROPERTY(QVariant transcriptPath READ transcriptPathValue NOTIFY transcriptPathChanged)
    Q_PROPERTY(QVariant gitBranch READ gitBranchValue NOTIFY gitBranchChanged)
    Q_PROPERTY(QVariant contextPercent READ contextPercentValue NOTIFY contextPercentChanged)
    Q_PROPERTY(QVariant contextWindowSize READ contextWindowSizeValue NOTIFY contextWindowSizeChanged)
    Q_PROPERTY(QVariant gitLinesAdded READ gitLinesAddedValue NOTIFY gitLinesAddedChanged)
    Q_PROPERTY(QVariant gitLinesRemoved READ gitLinesRemovedValue NOTIFY gitLinesRemovedChanged)
    Q_PROPERTY(QVariant telegramTopicID READ telegramTopicIDValue NOTIFY telegramTopicIDChanged)
    Q_PROPERTY(QVariantList questions READ questionsValue NOTIFY questionsChanged)
    Q_PROPERTY(qint64 activeSubagentCount READ activeSubagentCount NOTIFY activeSubagentCountChanged)
    Q_PROPERTY(bool isCompacting READ isCompacting NOTIFY isCompactingChanged)
    Q_PROPERTY(QStringList promptHistory READ promptHistory NOTIFY promptHistoryChanged)
    Q_PROPERTY(QStringList toolHistory READ toolHistory NOTIFY toolHistoryChanged)
    // Derived texts for the session list.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QVariant previewText READ previewTextValue NOTIFY previewTextChanged)
    Q_PROPERTY(QString timeAgo READ timeAgo NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QString answerNotSentText READ answerNotSentText NOTIFY answerNotSentTextChanged)
    // "Started by pc" for a session another session's agent started; empty otherwise.
    Q_PROPERTY(QString startedByText READ startedByText NOTIFY startedByChanged)

public:
    using Questions = QList<HookEvent::Question>;

    // The most characters kept of each text a session stores from its events (the last prompt, the last
    // message, the tool detail and every entry of the prompt and tool histories): more than any window
    // shows of it. A longer text is cut at a character boundary when it is set, and ends in "…".
    static constexpr qsizetype storedTextLimit = 4096;
    // The most characters the prompt history keeps in all (each entry counting one more, for the line that
    // separates it in the search index): past it the oldest prompts make room. Stored with the session and
    // indexed when it ends, the history stays within a few hundred prompts of the usual length.
    static constexpr qsizetype promptHistoryLimit = 65536;
    // A text as a session keeps it (within storedTextLimit), and the prompts a history keeps of these (within
    // promptHistoryLimit): what the transcript indexer writes for a past session, as the registry would.
    static QString storedText(const QString& text);
    static QStringList storedPromptHistory(const QStringList& prompts);

    explicit TovSession(TovSessionRecord record, QObject* parent = nullptr);

    // Every field as it is now.
    const TovSessionRecord& record() const { return m_record; }

    const QString& id() const { return m_record.id; }
    AgentTool agentTool() const { return m_record.agentTool; }
    const std::optional<QString>& terminalType() const { return m_record.terminalType; }
    const std::optional<QString>& terminalSessionID() const { return m_record.terminalSessionID; }
    SessionState state() const { return m_record.state; }
    const std::optional<QDateTime>& lastAttentionDate() const { return m_record.lastAttentionDate; }
    const std::optional<QString>& lastMessage() const { return m_record.lastMessage; }
    const QDateTime& lastUpdated() const { return m_record.lastUpdated; }
    const QDateTime& startedAt() const { return m_record.startedAt; }
    const std::optional<QDateTime>& endedAt() const { return m_record.endedAt; }
    bool isAlive() const { return m_record.isAlive; }
    const std::optional<QString>& projectName() const { return m_record.projectName; }
    const std::optional<QString>& cwd() const { return m_record.cwd; }
    const std::optional<QString>& lastPrompt() const { return m_record.lastPrompt; }
    const std::optional<QString>& toolName() const { return m_record.toolName; }
    const std::optional<QString>& toolDetail() const { return m_record.toolDetail; }
    const std::optional<QString>& toolText() const { return m_record.toolText; }
    bool toolTextWhole() const { return m_record.toolTextWhole; }
    const std::optional<QString>& requestText() const { return m_record.requestText; }
    std::optional<qint64> pid() const { return m_record.pid; }
    std::optional<qint64> shellPid() const { return m_record.shellPid; }
    std::optional<double> pidStartTime() const { return m_record.pidStartTime; }
    const std::optional<QString>& transcriptPath() const { return m_record.transcriptPath; }
    const std::optional<QString>& gitBranch() const { return m_record.gitBranch; }
    std::optional<qint64> contextPercent() const { return m_record.contextPercent; }
    // The agent's context window in tokens as its hook events last reported it.
    std::optional<qint64> contextWindowSize() const { return m_record.contextWindowSize; }
    std::optional<qint64> gitLinesAdded() const { return m_record.gitLinesAdded; }
    std::optional<qint64> gitLinesRemoved() const { return m_record.gitLinesRemoved; }
    std::optional<qint64> telegramTopicID() const { return m_record.telegramTopicID; }
    const std::optional<Questions>& questions() const { return m_record.questions; }
    qint64 activeSubagentCount() const { return m_record.activeSubagentCount; }
    bool isCompacting() const { return m_record.isCompacting; }
    const QStringList& promptHistory() const { return m_record.promptHistory; }
    const QStringList& toolHistory() const { return m_record.toolHistory; }
    const std::optional<StartingSession>& startedBy() const { return m_record.startedBy; }
    // "Started by pc", or empty for a session no other session started.
    QString startedByText() const;
    // Its name as a screen reader says it, with the session that started it when another did: "pc, started
    // by pc"; the name alone otherwise.
    QString spokenWithStartedBy(const QString& name) const;
    // The permission request Tov holds for the session, while it holds one; not stored.
    const std::optional<HeldPermission>& heldPermission() const { return m_heldPermission; }
    // What the session asks permission for: its held request's tool and detail, else (no request held,
    // for example a prompt the agent shows only in its terminal) the latest event's.
    std::optional<QString> permissionToolName() const;
    std::optional<QString> permissionToolDetail() const;
    // The text of what it asks permission for (the held request's, else the latest event's: a command, a
    // path, a URL), as the agent's own prompt shows it, and whether Tov has it whole (the hook script did
    // not cut the event to fit it).
    std::optional<QString> permissionToolText() const;
    bool permissionTextWhole() const;
    // The whole request (WholeRequest::of), every field of the tool's input that changes what it does: what
    // every place that offers Allow draws beside it, through RequestText::visible(). None for a request
    // stored before Tov kept it. It is whole when permissionTextWhole() says so.
    std::optional<QString> permissionRequest() const;
    // Whether an Allow drawn beside `shown` (what a place shows of the request) may answer with one click:
    // the whole request is known, and RequestText::allowsOneClick() holds for it and `shown`. The request
    // is read once, not at every call. Changes with toolTextChanged.
    bool allowsOneClick(QStringView shown) const;
    // Both in one line, as a screen reader hears what an Allow approves: "Bash npm test", or empty when
    // neither is known.
    QString permissionRequestText() const;
    // "needs permission: Bash npm test", or "needs permission" when neither is known.
    QString needsPermissionText() const;
    // Why the last answer given from Tov did not reach the agent ("Allow not sent: Claude Code's prompt for
    // it is not on screen.", "Deny not sent: it was answered in the terminal."); empty once the session's
    // state or its held request changes after it was said. Not stored.
    const QString& answerNotSentText() const { return m_answerNotSentText; }

    void setAgentTool(AgentTool value);
    void setTerminalType(const std::optional<QString>& value);
    void setTerminalSessionID(const std::optional<QString>& value);
    void setState(SessionState value);
    void setLastAttentionDate(const std::optional<QDateTime>& value);
    void setLastMessage(const std::optional<QString>& value);
    // The last message is the agent's word that it asks for permission ("Claude needs your permission to use
    // Bash"): it stands in the preview only while the session needs permission. Cleared by the next
    // message; not stored.
    void setLastMessageAsksPermission(bool value);
    bool lastMessageAsksPermission() const { return m_lastMessageAsksPermission; }
    void setLastUpdated(const QDateTime& value);
    void setStartedAt(const QDateTime& value);
    void setEndedAt(const std::optional<QDateTime>& value);
    void setIsAlive(bool value);
    void setProjectName(const std::optional<QString>& value);
    void setCwd(const std::optional<QString>& value);
    void setLastPrompt(const std::optional<QString>& value);
    void setToolName(const std::optional<QString>& value);
    void setToolDetail(const std::optional<QString>& value);
    // The tool use's text and whole request, and whether the event brought them whole.
    void setToolText(const std::optional<QString>& value, bool whole, const std::optional<QString>& request);
    void setPid(std::optional<qint64> value);
    void setShellPid(std::optional<qint64> value);
    void setPidStartTime(std::optional<double> value);
    void setTranscriptPath(const std::optional<QString>& value);
    void setGitBranch(const std::optional<QString>& value);
    void setContextPercent(std::optional<qint64> value);
    void setContextWindowSize(std::optional<qint64> value);
    void setGitLinesAdded(std::optional<qint64> value);
    void setGitLinesRemoved(std::optional<qint64> value);
    void setTelegramTopicID(std::optional<qint64> value);
    void setQuestions(const std::optional<Questions>& value);
    void setActiveSubagentCount(qint64 value);
    void setIsCompacting(bool value);
    void setPromptHistory(const QStringList& value);
    void setToolHistory(const QStringList& value);
    void setStartedBy(const std::optional<StartingSession>& value);
    void appendPrompt(const QString& prompt);
    void appendTool(const QString& toolName);
    void setHeldPermission(const std::optional<HeldPermission>& value);
    // Each answer that did not go is told, also one that failed for the same reason as the one before.
    void setAnswerNotSentText(const QString& text);

    // One-line status for the session list ("Finished", "Working…", "Needs permission: Bash", ...).
    QString statusText() const;
    // One-line preview: the pending tool's detail, else the last message (one that asks for permission only
    // while the session needs it), else the last prompt.
    std::optional<QString> previewText() const;
    // Age of lastUpdated ("just now", "5m ago", "3h ago", "2d ago") against the current time.
    QString timeAgo() const;
    // The transcript file to read: the reported path when that file exists, else the agent's own
    // layout under ~/.claude/projects when that file exists; absent otherwise.
    Q_INVOKABLE QVariant resolvedTranscriptPathValue() const;
    std::optional<QString> resolvedTranscriptPath() const;

    // The first line of a text worth showing, with long paths shortened and cut to 120 characters.
    static std::optional<QString> previewLine(const QString& text);
    // Shortens every path of three or more components to "…/" + its last two components.
    static QString shortenPaths(const QString& text);
    static QString timeAgoText(const QDateTime& lastUpdated, const QDateTime& now);
    // "Claude Code", "Codex", "Aider", "Unknown".
    static QString agentDisplayName(AgentTool tool);

Q_SIGNALS:
    void agentToolChanged();
    void terminalTypeChanged();
    void terminalSessionIDChanged();
    void stateChanged();
    void lastAttentionDateChanged();
    void lastMessageChanged();
    void lastUpdatedChanged();
    void startedAtChanged();
    void endedAtChanged();
    void isAliveChanged();
    void projectNameChanged();
    void cwdChanged();
    void lastPromptChanged();
    void toolNameChanged();
    void toolDetailChanged();
    // The permission's whole text or whether it is whole changed: the held request's or the latest event's.
    void toolTextChanged();
    void pidChanged();
    void shellPidChanged();
    void pidStartTimeChanged();
    void transcriptPathChanged();
    void gitBranchChanged();
    void contextPercentChanged();
    void contextWindowSizeChanged();
    void gitLinesAddedChanged();
    void gitLinesRemovedChanged();
    void telegramTopicIDChanged();
    void questionsChanged();
    void activeSubagentCountChanged();
    void isCompactingChanged();
    void promptHistoryChanged();
    void toolHistoryChanged();
    void statusTextChanged();
    void previewTextChanged();
    void heldPermissionChanged();
    void answerNotSentTextChanged();
    void startedByChanged();

private:
    using Notifier = void (TovSession::*)();
    // Stores the value and, only when it changed, emits each of the given signals.
    template <typename T>
    void update(T& field, const T& value, std::initializer_list<Notifier> notifiers)
    {
        if (field == value)
            return;
        field = value;
        for (Notifier notify : notifiers)
            (this->*notify)();
    }

    QString agentToolText() const { return rawValue(m_record.agentTool); }
    QVariant terminalTypeValue() const;
    QVariant terminalSessionIDValue() const;
    QVariant lastAttentionDateValue() const;
    QVariant lastMessageValue() const;
    QVariant endedAtValue() const;
    QVariant projectNameValue() const;
    QVariant cwdValue() const;
    QVariant lastPromptValue() const;
    QVariant toolNameValue() const;
    QVariant toolDetailValue() const;
    QVariant pidValue() const;
    QVariant shellPidValue() const;
    QVariant pidStartTimeValue() const;
    QVariant transcriptPathValue() const;
    QVariant gitBranchValue() const;
    QVariant contextPercentValue() const;
    QVariant contextWindowSizeValue() const;
    QVariant gitLinesAddedValue() const;
    QVariant gitLinesRemovedValue() const;
    QVariant telegramTopicIDValue() const;
    QVariantList questionsValue() const;
    QVariant previewTextValue() const;

    TovSessionRecord m_record;
    std::optional<HeldPermission> m_heldPermission;
    // The permission's whole text as read for allowsOneClick(), once it was asked; dropped when it changes.
    mutable std::optional<RequestText::Whole> m_permissionText;
    bool m_lastMessageAsksPermission = false;
    QString m_answerNotSentText;
};

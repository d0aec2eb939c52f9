#pragma once

#include "core/hookevent.h"
#include "platform/processchecker.h"
#include "sessions/gitstatus.h"
#include "sessions/sessionstore.h"
#include "sessions/tovsession.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class GitRunner;
class PendingPermissionStore;

// The session registry: the one live list of watched agent sessions, and the one writer of every session
// in it. Hook events, permission answers, the transcript reader's findings and git figures all change a
// session here, which saves it and announces the change. Lives on the main thread; every operation is
// called there.
//
// The sessions in the list are children of the registry. A session leaves the list only through
// cleanup(), which deletes it later (deleteLater); hold a session beyond the current call through
// QPointer<TovSession>. Git figures computed in the background reach their session through a QPointer
// and are applied on the main thread while both the registry and the session still exist.
//
// Signals. sessionsChanged: the list was republished (after every hook event, and whenever a session joins
// or leaves it). sessionChanged: one session's fields changed; it is emitted once per operation, after the
// session was saved (or, inside a batch, queued for the batch's one transaction). needsAttention: an event
// needs the user, after the session was saved and the list republished.
class SessionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<TovSession*> sessions READ sessions NOTIFY sessionsChanged)

public:
    using Clock = std::function<QDateTime()>;

    // The store and checker are kept for the whole run. The clock defaults to the system's (UTC).
    SessionManager(std::shared_ptr<SessionStoring> store, std::shared_ptr<const ProcessChecking> processChecker,
                   Clock clock = {}, QObject* parent = nullptr);
    ~SessionManager() override;

    // The live list, in order of arrival; also sessions no longer alive until the clean-up removes them.
    const QList<TovSession*>& sessions() const { return m_sessions; }
    // The first session with exactly this id, or null.
    TovSession* findSession(const QString& id) const;
    // The alive session working in this folder ("." and ".." resolved, trailing "/" ignored) that was
    // updated last, or null.
    TovSession* latestSession(const QString& folder) const;

    SessionStoring& store() const { return *m_store; }
    const ProcessChecking& processChecker() const { return *m_processChecker; }

    // Applies one hook event: finds or creates its session, moves it by the event's rule, saves it,
    // republishes the list and, for an event that needs the user, emits needsAttention.
    void handleEvent(const HookEvent& event);

    // Events handed over together are saved together: between beginBatch and endBatch a save is queued,
    // and endBatch writes every queued session in one transaction. Batches do not nest.
    void beginBatch();
    void endBatch();

    // From now on each session carries the request the store holds for it (heldPermission), kept up to date
    // as requests arrive, are answered and close. A session whose agent stopped waiting for its request
    // without Tov's answer (the user declined it in the terminal, or interrupted the agent) no longer needs
    // permission, unless a newer request holds it: it is ready, and the transcript reader tells whether the
    // agent was interrupted. The store must outlive the registry or be followed by no one.
    void followHeldRequests(const PendingPermissionStore& store);

    // A permission request of the session was answered (or, without a held request, answered in its
    // terminal): working again, or ready when the user also stopped the agent; no pending tool. A
    // "permission_prompt" notification that follows, with no new request since, changes nothing: it told of
    // the prompt just answered.
    void applyPermissionAnswer(TovSession* session, bool stopped);
    // An answer from Tov reached the agent (an option of its question, typed into its terminal): the wait it
    // ended is over, though the session moves on only with the agent's next event.
    void noteAnswerDelivered(TovSession* session);
    // Whether the event is a notification of a wait the user has already ended: the agent started its hook
    // before it went on from that wait (a prompt, a tool use, a new request, the end of its turn, or an
    // answer from Tov came after), as the hook's start time ("timestamp") tells; or it tells of a permission
    // prompt that was answered, with no new request since. Such a notification changes no state and raises
    // no notification or sound.
    bool isLateNotification(const HookEvent& event) const;
    // An answer given from Tov did not reach the agent: the session says why until it next moves on
    // (answerNotSentText), whether it still waits as it did or went on with the answer given in its terminal.
    // Nothing is stored.
    void noteAnswerNotSent(TovSession* session, const QString& why);
    // What the transcript reader found: the context left, and whether the agent's turn has ended (found at
    // the given time), and whether the user interrupted it. A working session whose turn ended is ready; so is
    // one that needs permission with no request held, whose prompt the agent has visibly gone past.
    void applyTranscriptCheck(TovSession* session, std::optional<qint64> contextPercent,
                              std::optional<QDateTime> turnEndedAt, bool interrupted = false);

    // Start-up: opens the store and keeps the last day's sessions whose process is verified. What takes
    // time in proportion to the whole store is left to tidyStore.
    void loadSessions();
    // Start-up work over the whole store, run off the main thread while Tov already listens: prunes the store
    // to the rows kept (one that grew past them while no clean-up ran is cut back at once), never those of
    // `inUse` (storedSessionsInUse(), as the registry saw them once it had loaded), and gives every stored
    // session without an index row one. Any thread.
    static void tidyStore(SessionStoring& store, const QSet<QString>& inUse);
    // The sessions whose rows the store keeps whatever their age: those alive, those Tov holds a request of,
    // and those shown on a chat page.
    QSet<QString> storedSessionsInUse() const;
    // One liveness pass (every 10 s): first the store writes what the data folder refused before, and the
    // sessions seen while the store could not be read take in what it holds of them once it can be; then
    // sessions whose process went away, or that stayed silent for 120 s without a pid, are no longer alive.
    void checkLiveness();
    // One clean-up pass (every 300 s): drops sessions dead for more than 300 s (one whose stored form could
    // not be read yet stays until it was); the store keeps the rows of the sessions in use and 1,000 others.
    void cleanup();
    // Shut-down: what waits to be written is written where the store takes it, then the store closes.
    void closeStore();
    // A page (a popover's chat page) shows this session, or (none) no session any more. Any number of pages.
    void setShownOnChatPage(const QObject* page, const std::optional<QString>& sessionID);
    // Sends SIGTERM to the session's process when its identity is verified; marks it ended in every case.
    void killSession(TovSession* session);
    // Not alive, ready, ended now; indexed, saved, republished.
    void markEnded(TovSession* session);

    // Tells every observer of the list to refresh.
    void republish();

    // Whether an agent's message ends with a question (within its last three lines).
    static bool asksQuestion(const QString& text);

    // Git branch of the session's folder, looked up once for a session object that has none, in the
    // background (at most 2 s; a look-up that runs out of time leaves the branch absent). The branch is
    // applied and saved on the main thread when it comes.
    void lookUpGitBranch(TovSession* session);
    // Recomputes the change figures of the session's folder in the background (git diff, at most 10 s;
    // one that runs out of time keeps the old figures) for every session working there. Skipped while the
    // folder's previous refresh still runs. The liveness pass refreshes each folder once per pass, and one
    // in which no editing tool ran since its last refresh at most once a minute.
    void refreshGitDiff(TovSession* session);
    // Waits until the background git work has finished and applied its results.
    void waitForGitRefreshes();
    // The git program and its time limits (tests).
    void setGitSettings(const GitSettings& settings) { m_git = settings; }

Q_SIGNALS:
    void sessionsChanged();
    void sessionChanged(TovSession* session);
    void needsAttention(TovSession* session, const HookEvent& event);

private:
    QDateTime now() const;
    TovSession* findOrCreateSession(const HookEvent& event);
    TovSession* createSession(const HookEvent& event, SessionState state);
    void applyEventFields(const HookEvent& event, TovSession* session);
    // What a SessionStart says of where the agent runs replaces what earlier runs said, also when it says
    // nothing: the terminal, its id and the agent's and shell's processes.
    void applyStartedProcess(const HookEvent& event, TovSession* session);
    void retireOthers(qint64 pid, const QString& keptID);
    // The listed session whose agent is the nearest ancestor of this session's agent process, proven by the
    // processes as they stand now; none when no listed agent is among its ancestors.
    std::optional<StartingSession> startingSessionOf(const TovSession* session) const;
    // The session's agent process arrived or changed: which session started it, and which listed sessions
    // its agent started that arrived before it did (Tov started while both ran).
    void relateByProcess(TovSession* session);
    // Kept on the session and beside its row.
    void setStartedBy(TovSession* session, const std::optional<StartingSession>& startedBy);
    void indexSession(const TovSession* session);
    // Saves the session (queued while a batch runs) and emits sessionChanged.
    void save(TovSession* session);
    void flushBatch();
    // The session takes in what the store held of it: its stored prompts and tools come first, the ones it saw
    // since after them; with `fields`, the stored texts it has none of yet (it was seen while the store could
    // not be read).
    static void adoptStored(TovSession* session, const StoredSession& stored, bool fields);
    // The sessions seen while the store could not be read, which it can be read now: each takes in what the
    // store holds of it and is saved and indexed whole.
    void mergeUnread();
    // The store opened a new database at its path (its file was removed or replaced): every session held
    // here is written to it again, with its prompts and tools, its index row and who started it.
    void writeAgainIfReplaced();
    void append(TovSession* session);
    bool isPidVerified(const TovSession* session) const;
    void markDead(TovSession* session);
    void refreshHeldPermission(const QString& sessionID);
    // The held request ended, however: the agent no longer shows its prompt.
    void notePromptOver(const HookEvent& request);
    // The session, while it still needs permission with no request held since its last one went.
    TovSession* waitingWithoutRequest(const QString& sessionID) const;
    void letGoOfAbandonedRequest(const HookEvent& request);
    // The request's prompt was answered in the terminal and the agent went on: it works.
    void goOnAfterAnswerInTerminal(const HookEvent& request);
    // The session waits for no answer any more: ready as of `at`, with no tool shown.
    static void letGoOfPrompt(TovSession* session, const QDateTime& at);
    void applyHeldPermission(TovSession* session) const;

    void handleSessionStart(const HookEvent& event);
    void handleSessionEnd(const HookEvent& event);
    // Why the notification is old news, for the log; none when it is news.
    std::optional<QString> whyLate(const HookEvent& event, const TovSession& session) const;
    // When the agent started the event's hook ("timestamp"), never later than now; now for an event without
    // a time, or with one no clock gives.
    QDateTime hookStartedAt(const HookEvent& event) const;
    void noteWentOn(const QString& sessionID, const QDateTime& at);
    // The rules of the other event types change the session and tell whether the event needs the user.
    bool applyNotification(TovSession* session, const HookEvent& event);
    bool applyStop(TovSession* session, const HookEvent& event);
    void applyUserPromptSubmit(TovSession* session, const HookEvent& event);
    bool applyPreToolUse(TovSession* session, const HookEvent& event);
    void applyPostToolUse(TovSession* session, const HookEvent& event);
    void applyPostToolUseFailure(TovSession* session, const HookEvent& event);
    void applyPermissionRequest(TovSession* session, const HookEvent& event);

    const std::shared_ptr<SessionStoring> m_store;
    const std::shared_ptr<const ProcessChecking> m_processChecker;
    const Clock m_clock;
    QList<TovSession*> m_sessions;
    QPointer<const PendingPermissionStore> m_heldRequests;
    // Sessions whose last permission prompt was answered, with no new request since: the agent's notification
    // of that prompt, which may come after the answer, is old news.
    QSet<QString> m_promptsOver;
    // When each session's agent last went on from a wait (its hook's start, else when the event came; an
    // answer from Tov when it went): a notification whose hook started before then is old news.
    QHash<QString, QDateTime> m_wentOn;
    QHash<QString, TovSession*> m_byID;
    bool m_batching = false;
    QList<QPointer<TovSession>> m_unsaved;  // saves queued by the batch, in order
    // Sessions seen while the store could not be read: they take in what it holds once it can be.
    QSet<QString> m_unread;
    bool m_writingAgain = false;
    // The session each chat page shows.
    QHash<const QObject*, QString> m_chatPages;
    // Per working folder: when its figures were last asked for, whether that is still running (so a slow
    // repository never piles up git processes), and whether an editing tool ran there since.
    struct FolderRefresh {
        QDateTime started;
        bool running = false;
        bool dirty = false;
    };
    QHash<QString, FolderRefresh> m_folders;
    GitSettings m_git;
    std::unique_ptr<GitRunner> m_gitRunner;
};

#pragma once

// The popover's view model over a real registry and a real store in a temporary folder, with what its
// screens need around it: past sessions in the store, git repositories, and a home whose
// ~/.claude/projects holds transcripts. Its callbacks record what leaves the popover.

#include "core/hookevent.h"
#include "platform/processchecker.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"
#include "views/popover/menubarview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

// One call of the launch callback.
struct Launch {
    QString folder;
    TerminalBridge::LaunchMode::Kind kind = TerminalBridge::LaunchMode::Kind::fresh;
    QString sessionID;
    AgentPermissionMode mode = AgentPermissionMode::askPermissions;
    std::shared_ptr<AgentLaunchWatch> watch;
};

class PopoverFixture
{
    // First, so that it outlives the store and the registry.
    QTemporaryDir m_dir;

public:
    using StoreMaker = std::function<std::shared_ptr<SessionStore>(const QString& dbPath)>;

    // The store is a SessionStore on a file of the folder, or what `makeStore` makes on it.
    explicit PopoverFixture(const StoreMaker& makeStore = {})
    {
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_AUTHOR_NAME", "Test");
        qputenv("GIT_AUTHOR_EMAIL", "test@example.com");
        qputenv("GIT_COMMITTER_NAME", "Test");
        qputenv("GIT_COMMITTER_EMAIL", "test@example.com");
        QDir().mkpath(home());
        const QString dbPath = m_dir.filePath(QStringLiteral("tov.db"));
        store = makeStore ? makeStore(dbPath) : std::make_shared<SessionStore>(dbPath);
        sessions = std::make_unique<SessionManager>(store, LiveProcessChecker::shared());
        sessions->loadSessions();
        view = std::make_unique<MenuBarView>(*sessions, nullptr);
        view->onLaunchClaude = [this](const QString& folder, const TerminalBridge::LaunchMode& mode,
                                      const AgentLaunchFlags& flags, std::shared_ptr<AgentLaunchWatch> watch) {
            launches.append({folder, mode.kind, mode.sessionID, flags.permissionMode, std::move(watch)});
        };
        view->onKillSession = [this](TovSession* session) { kills.append(session->id()); };
    }

    ~PopoverFixture()
    {
        view.reset();
        sessions.reset();
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }

    // An ended session in the store, indexed with its prompts, updated `minutesAgo` minutes ago.
    void storePast(const QString& id, const QString& cwd, const std::optional<QString>& branch,
                   const QStringList& prompts, qint64 minutesAgo = 0)
    {
        const QDateTime updated = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
        TovSessionRecord record;
        record.id = id;
        record.state = SessionState::ready;
        record.lastUpdated = updated;
        record.startedAt = updated.addSecs(-600);
        record.endedAt = updated;
        record.isAlive = false;
        if (!cwd.isEmpty()) {
            record.cwd = cwd;
            record.projectName = cwd.section(u'/', -1);
        }
        record.lastPrompt = prompts.value(prompts.size() - 1);
        record.gitBranch = branch;
        store->save(TovSession(record));
        store->updateSearchIndex(id, prompts.join(u'\n'), QStringLiteral("Read Edit Bash"), std::nullopt);
    }

    // `count` past sessions with prompts of the kind people type, from a fixed seed, all older than a day.
    void storeMany(int count)
    {
        static const QStringList verbs = {"Fix", "Refactor", "Add tests for", "Explain", "Speed up", "Document"};
        static const QStringList subjects = {"the login flow", "the session store", "the websocket reconnect logic",
                                             "components/Button.tsx", "the CI pipeline", "utils/date.py",
                                             "the payment webhook handler", "the database migration", "README.md"};
        static const QStringList details = {"keep the public API unchanged", "use async/await",
                                            "make sure mypy passes", "don't touch the generated files",
                                            "run the linter afterwards", "split it into smaller functions"};
        QRandomGenerator random(19);
        for (int i = 0; i < count; ++i) {
            QStringList prompts;
            for (int p = 0; p < 3; ++p)
                prompts.append(verbs[random.bounded(verbs.size())] + u' ' + subjects[random.bounded(subjects.size())]
                               + QStringLiteral(", ") + details[random.bounded(details.size())]);
            storePast(QStringLiteral("bulk-%1").arg(i, 4, 10, QLatin1Char('0')),
                      QStringLiteral("/home/dev/src/project-%1").arg(i % 30), QStringLiteral("main"), prompts,
                      2000 + i);
        }
    }

    // A hook event for a session, as the hook script would post it.
    TovSession* send(const QString& json)
    {
        const std::optional<HookEvent> event = HookEvent::decode(json.toUtf8());
        if (!event)
            return nullptr;
        sessions->handleEvent(*event);
        return sessions->findSession(event->sessionID);
    }

    // A repository at `folder` on `current`, with one commit and every branch of `others`.
    static bool makeRepository(const QString& folder, const QString& current, const QStringList& others = {})
    {
        if (!QDir().mkpath(folder) || !git(folder, {"init", "-q", "-b", current})
            || !git(folder, {"commit", "-q", "--allow-empty", "-m", "start"}))
            return false;
        for (const QString& branch : others) {
            if (!git(folder, {"branch", branch}))
                return false;
        }
        return true;
    }

    static bool git(const QString& folder, const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-C"), folder} + arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    static QString currentBranch(const QString& folder)
    {
        QProcess process;
        process.start(QStringLiteral("/usr/bin/git"), {"-C", folder, "branch", "--show-current"});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // A project folder under the home with the agent's transcripts of it: each named session gets a copy
    // of a fixture transcript, modified `minutesAgo` minutes ago (the first session the newest).
    QString addProject(const QString& relativePath, const QStringList& sessionIDs, qint64 minutesAgo,
                       const QString& fixture = QStringLiteral("transcript-edit.jsonl"))
    {
        const QString folder = home() + u'/' + relativePath;
        QDir().mkpath(folder);
        const QString transcripts = home() + QStringLiteral("/.claude/projects/") + QString(folder).replace(u'/', u'-');
        QDir().mkpath(transcripts);
        QFile source(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/") + fixture);
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < sessionIDs.size(); ++i) {
            QFile file(transcripts + u'/' + sessionIDs[i] + QStringLiteral(".jsonl"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(bytes);
                file.flush();  // a later flush would set the time again
                file.setFileTime(now.addSecs(-60 * (minutesAgo + i)), QFileDevice::FileModificationTime);
            }
        }
        return folder;
    }

    // The result of the store that stands for this session, from the recent list.
    std::optional<SessionSearchResult> recentResult(const QString& id) const
    {
        for (const SessionSearchResult& result : store->recentSessions(1000)) {
            if (result.session->id() == id)
                return result;
        }
        return std::nullopt;
    }

    std::shared_ptr<SessionStore> store;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<MenuBarView> view;
    QList<Launch> launches;
    QStringList kills;
};

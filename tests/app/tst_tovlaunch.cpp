// New Session in the built tov as a user starts it (a new process, through its main()) on an X display of
// the test's own, driven as a screen reader's user drives it. The user's terminal is a stand-in Ghostty:
// a process named ghostty runs (Tov launches in Ghostty while one runs, before any kitty another program
// may run on the machine), and the ghostty first on Tov's PATH is a script that records how it was started
// and runs the command it was given. The user's login shell is bash, whose PATH does not reach the claude
// that setup found.

#include "app/keyboardtov.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

class TestTovLaunch : public KeyboardTov
{
    Q_OBJECT

public:
    using KeyboardTov::KeyboardTov;

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void newSessionRunsTheClaudeSetupFound();
    void failedLaunchIsToldOnThePage();

private:
    // Starts tov with setup's claude at `claude` (a script of that text, in a folder no PATH names) and a
    // project "shop" to launch in; false when it did not come up.
    bool startWithClaude(const QString& claude);
    // Each start of the stand-in terminal so far: its folder, then its arguments.
    QList<QStringList> terminalStarts() const;
    QString project() const { return m_home->filePath(QStringLiteral("work/shop")); }
    QString claudePath() const { return m_home->filePath(QStringLiteral("setup's pick/claude")); }
    // Opens the project's page and presses New Session.
    bool pressNewSession();

    QList<qint64> m_agents; // stand-in agents still running, stopped by PID
    // The running Ghostty Tov sees: a program named so that only waits.
    std::unique_ptr<QProcess> m_runningGhostty;
};

void TestTovLaunch::initTestCase()
{
    if (!m_x || !m_screenReader)
        QSKIP("runs with the X tests of scripts/test (TOV_TEST_DISPLAY, TOV_TEST_SERVICES), with AT-SPI");
}

void TestTovLaunch::cleanup()
{
    for (const qint64 agent : std::as_const(m_agents))
        ::kill(pid_t(agent), SIGTERM);
    m_agents.clear();
    if (m_runningGhostty) {
        m_runningGhostty->kill();
        m_runningGhostty->waitForFinished();
        m_runningGhostty.reset();
    }
    stopTov();
}

bool TestTovLaunch::startWithClaude(const QString& claude)
{
    return startTov(true, [&](const QString& home, QProcessEnvironment& environment) {
        const auto write = [](const QString& path, const QByteArray& text, bool executable) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return false;
            return !executable || file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        // What setup found and kept.
        QJsonObject defaults{{QStringLiteral("hasCompletedOnboarding"), true},
                             {QStringLiteral("claude_path"), claudePath()}};
        write(home + QStringLiteral("/config/Tov/defaults.json"), QJsonDocument(defaults).toJson(), false);
        write(claudePath(), claude.toUtf8(), true);
        // The terminal records its folder and arguments, then runs the command after "-e" as a terminal's
        // window does.
        write(home + QStringLiteral("/desktop/ghostty"),
              QByteArrayLiteral("#!/bin/sh\n"
                                "{ printf '%s\\037' \"$(pwd -P)\" \"$@\"; echo; } >> \"$HOME/terminal-starts\"\n"
                                "for argument; do shift; [ \"$argument\" = -e ] && break; done\n"
                                "exec \"$@\"\n"),
              true);
        const QString running = home + QStringLiteral("/running/ghostty");
        QDir().mkpath(QFileInfo(running).path());
        QFile::copy(QStringLiteral("/bin/sleep"), running);
        m_runningGhostty = std::make_unique<QProcess>();
        m_runningGhostty->start(running, {QStringLiteral("600")});
        m_runningGhostty->waitForStarted();
        // A project with a past session, for the picker.
        QDir().mkpath(project());
        const QString transcripts = home + QStringLiteral("/.claude/projects/") + QString(project()).replace(u'/', u'-');
        QDir().mkpath(transcripts);
        QFile::copy(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/transcript-edit.jsonl"),
                    transcripts + QStringLiteral("/s1.jsonl"));
        environment.insert(QStringLiteral("PATH"), home + QStringLiteral("/desktop:/usr/bin:/bin"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/bash"));
    });
}

QList<QStringList> TestTovLaunch::terminalStarts() const
{
    QFile file(m_home->filePath(QStringLiteral("terminal-starts")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> starts;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QChar(0x1f));
        fields.removeLast(); // after the last separator
        starts.append(fields);
    }
    return starts;
}

bool TestTovLaunch::pressNewSession()
{
    return focusComesTo(QStringLiteral("New Session")) && openProjectPage(QStringLiteral("shop"))
        && pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("New Session"), 4)
        && (press(QStringLiteral("Return")), true);
}

// The claude setup found runs, in the project's folder with the mode asked for, although the login
// shell's PATH does not lead to it; its session reports to Tov.
void TestTovLaunch::newSessionRunsTheClaudeSetupFound()
{
    // It reports itself through the hook script as Claude Code does at its start, and runs on.
    const QString claude = QStringLiteral(R"sh(#!/bin/sh
{ echo "$$"; pwd -P; printf '%s ' "$@"; echo; } > "$HOME/claude-started"
printf '{"session_id":"2936c67c-7422-46af-9b92-fca4e225bc19","hook_event_name":"SessionStart","source":"startup","cwd":"%s"}' "$PWD" \
    | CLAUDE_PID=$$ /usr/bin/python3 '%1' --port "$(cat "$HOME/port")"
exec sleep 600
)sh").arg(QStringLiteral(TOV_BIN_DIR "/../share/tov/tov_hook.py"));
    QVERIFY(startWithClaude(claude));
    QFile port(m_home->filePath(QStringLiteral("port")));
    QVERIFY(port.open(QIODevice::WriteOnly) && port.write(QByteArray::number(m_port)) > 0);
    port.close();
    QVERIFY(pressNewSession());

    QFile started(m_home->filePath(QStringLiteral("claude-started")));
    QTRY_VERIFY_WITH_TIMEOUT(started.exists() && started.size() > 0, 30'000);
    QVERIFY(started.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(started.readAll()).split(u'\n');
    m_agents.append(lines.value(0).toLongLong());
    QCOMPARE(lines.value(1), project());
    QCOMPARE(lines.value(2), QStringLiteral("--permission-mode default "));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("onEvent fired: SessionStart session=2936c67c-7422-46af-9b92-fca4e225bc19")), 30'000);
    QVERIFY(!log().contains(QStringLiteral("MenuBarView: launch in")));
}

// A launch whose command ends at once brings the user back to the project's page, which says so with the
// exit status; Open in Terminal, pressed once the launch's shell is gone, opens a terminal in the folder.
void TestTovLaunch::failedLaunchIsToldOnThePage()
{
    QVERIFY(startWithClaude(QStringLiteral("#!/bin/sh\necho 'claude: this install is broken' >&2\nexit 3\n")));
    QVERIFY(pressNewSession());

    const QString told = QStringLiteral("Claude Code ended before its session reported to Tov (exit status 3).");
    const auto toldOnThePage = [&](const QList<ReadNode>& nodes) {
        const int alert = indexOfNode(nodes, QStringLiteral("Launch failed"));
        return alert >= 0 && nodes[alert].description == told;
    };
    QList<ReadNode> nodes = readUntil(toldOnThePage);
    QVERIFY2(toldOnThePage(nodes), qPrintable(dumpNodes(nodes)));
    // The page opened with the keyboard on what it offers, which says what happened.
    QVERIFY(focusComesTo(QStringLiteral("Open in Terminal")));
    QCOMPARE(focused().description, told);
    QCOMPARE(terminalStarts().size(), 1);

    press(QStringLiteral("Return"));
    QTRY_COMPARE_WITH_TIMEOUT(terminalStarts().size(), 2, 30'000);
    QCOMPARE(terminalStarts().last(),
             (QStringList{project(), QStringLiteral("--working-directory=") + project(), QStringLiteral("-e"),
                          QStringLiteral("/bin/bash"), QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                          QStringLiteral("cd '") + project() + QStringLiteral("'; exec '/bin/bash' -l")}));
}

int main(int argc, char** argv)
{
    return runOnDesktopWithReaderBus<TestTovLaunch>(argc, argv, true);
}

#include "tst_tovlaunch.moc"

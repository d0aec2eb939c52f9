/*
 * Tests for SoundService, covering which hook event plays which sound, how a setting's text
 * resolves to a file, how theme sounds are listed and titled, how event names round-trip through
 * text, how late notifications are handled, and real playback. Each test function, and each data
 * row, gets a fresh temporary folder holding a Defaults file and a SessionManager backed by a
 * SessionStore database, and the manager is dropped again in cleanup. Events are decoded from JSON
 * and given first to SessionManager::handleEvent, then to SoundService::handle with the manager.
 * That way the service judges an event against the session state the event has just produced. A
 * RecordingSoundPlayer collects the paths asked to play, and the debug log shows whether the
 * service logged a play.
 */
#include "attention/recordingsoundplayer.h"
#include "attention/soundservice.h"
#include "core/debuglog.h"
#include "platform/processchecker.h"
#include "platform/defaults.h"
#include "platform/soundplayer.h"
#include "sessions/sessionmanager.h"
#include "sessions/sessionstore.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Settings = QMap<QString, QVariant>;

namespace {

// Decodes a test row's JSON into a HookEvent. Every row must hold JSON that HookEvent::decode
// accepts, since the result is dereferenced without any other check.
HookEvent makeEvent(const QByteArray& json)
{
    const std::optional<HookEvent> event = HookEvent::decode(json);
    Q_ASSERT(event);
    return *event;
}

// Builds the path a theme sound is expected at, so "bell" gives the system sounds folder plus
// "/bell.oga".
QString theme(const QString& name)
{
    return SoundService::systemSoundsFolder() + QLatin1Char('/') + name + QStringLiteral(".oga");
}

} // namespace

class TestSoundService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void soundPerEvent_data();
    void soundPerEvent();
    void specification_data();
    void specification();
    void listsTheThemeSounds();
    void soundTitles_data();
    void soundTitles();
    void soundEventTexts();
    void promptOfAnUnlistedSessionIsSilent();
    void lateNotificationsChangeNothing_data();
    void lateNotificationsChangeNothing();
    void playsThroughTheAudioServer();

private:
    // Counts the lines in the debug log that report a play. It gives 0 when the log cannot be
    // opened.
    int playingLines() const;

    // Lives for the whole run and is the HOME and data folder set in initTestCase. The custom
    // sound file of specification_data is written here too.
    QTemporaryDir m_home;
    // Recreated in init, so every test and data row starts with empty defaults and an empty
    // session database.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<SessionManager> m_sessions;
};

void TestSoundService::initTestCase()
{
    // Set before any test runs, so code that looks up the data or home folder finds this temporary
    // folder instead of the user's own.
    qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("HOME", m_home.path().toUtf8());
}

void TestSoundService::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_defaults = std::make_unique<Defaults>(m_dir->filePath(QStringLiteral("defaults.json")));
    auto store = std::make_shared<SessionStore>(m_dir->filePath(QStringLiteral("tov.db")));
    m_sessions = std::make_unique<SessionManager>(store, LiveProcessChecker::shared());
    // Loads from the database just created, so the manager starts with no sessions.
    m_sessions->loadSessions();
}

void TestSoundService::cleanup()
{
    // Destroys the manager before the next init replaces m_dir and deletes the folder that holds
    // its database file.
    m_sessions.reset();
}

int TestSoundService::playingLines() const
{
    QFile log(debugLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("SoundService: playing "));
}

void TestSoundService::soundPerEvent_data()
{
    QTest::addColumn<QList<QByteArray>>("events");   // applied in turn; the sound of the last one counts
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("played");             // empty: nothing
    QTest::addColumn<bool>("logged");

    // The four events several rows reuse: a PermissionRequest for Bash, two permission_prompt
    // notifications that differ only in their message, and a PreToolUse of AskUserQuestion.
    const QByteArray request = R"({"session_id":"s","hook_event_name":"PermissionRequest","tool_name":"Bash"})";
    const QByteArray prompt = R"({"session_id":"s","hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission to use Bash"})";
    const QByteArray otherPrompt = R"({"session_id":"s","hook_event_name":"Notification","notification_type":"permission_prompt","message":"Waiting"})";
    const QByteArray askTool = R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"AskUserQuestion"})";

    QTest::newRow("question tool") << QList{askTool} << Settings{} << theme("window-question") << true;
    QTest::newRow("other tool") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"PreToolUse","tool_name":"Bash"})"}
                                << Settings{} << "" << false;
    QTest::newRow("legacy question tool")
        << QList<QByteArray>{R"({"session_id":"s","type":"pre_tool_use","tool_name":"AskUserQuestion"})"} << Settings{}
        << theme("window-question") << true;
    QTest::newRow("stop asking") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Stop","last_assistant_message":"Shall I go on?"})"}
                                 << Settings{} << theme("window-question") << true;
    QTest::newRow("stop telling") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Stop","last_assistant_message":"Done."})"}
                                  << Settings{} << "" << false;
    QTest::newRow("stop without message") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Stop"})"}
                                          << Settings{} << "" << false;
    QTest::newRow("elicitation")
        << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Notification","notification_type":"elicitation_dialog"})"}
        << Settings{} << theme("window-question") << true;
    QTest::newRow("a kind of notification Tov does not know")
        << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Notification","notification_type":"agent_needs_input","message":"needs your choice"})"}
        << Settings{} << theme("window-question") << true;
    QTest::newRow("task complete notification")
        << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Notification","notification_type":"task_complete"})"}
        << Settings{} << theme("complete") << true;
    QTest::newRow("TaskCompleted event") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"TaskCompleted"})"}
                                         << Settings{} << "" << false;
    QTest::newRow("idle") << QList<QByteArray>{R"({"session_id":"s","hook_event_name":"Notification","notification_type":"idle_prompt"})"}
                          << Settings{} << "" << false;
    QTest::newRow("permission request itself") << QList{request} << Settings{} << "" << false;
    // Two events in order: the request alone is silent, and the prompt that follows it plays
    // dialog-warning. With the other message, "Waiting", the same pair stays silent.
    QTest::newRow("prompt the registry turned into a permission request")
        << QList{request, prompt} << Settings{} << theme("dialog-warning") << true;
    QTest::newRow("prompt the registry did not") << QList{request, otherPrompt} << Settings{} << "" << false;
    // A bool false turns all sounds off and logs nothing, but the text "false" is not taken as
    // off, so the default question sound still plays.
    QTest::newRow("sounds off") << QList{askTool} << Settings{{"sounds_enabled", false}} << "" << false;
    QTest::newRow("sounds off as text counts as on")
        << QList{askTool} << Settings{{"sounds_enabled", "false"}} << theme("window-question") << true;
    // "none" plays nothing yet still writes one playing line. An unknown "system:" name behaves
    // the same way, while a non-text value falls back to the default sound.
    QTest::newRow("question silenced: still logged") << QList{askTool} << Settings{{"sound_question", "none"}} << ""
                                                     << true;
    QTest::newRow("theme name chosen") << QList{askTool} << Settings{{"sound_question", "system:bell"}}
                                       << theme("bell") << true;
    QTest::newRow("unknown system name") << QList{askTool} << Settings{{"sound_question", "system:Nope"}} << ""
                                         << true;
    QTest::newRow("setting not text counts as absent")
        << QList{askTool} << Settings{{"sound_question", 5}} << theme("window-question") << true;
}

void TestSoundService::soundPerEvent()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(Settings, settings);
    QFETCH(QString, played);
    QFETCH(bool, logged);

    // Settings are written before the service is built, so every row sees only its own values.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        m_defaults->setValue(it.key(), it.value());
    RecordingSoundPlayer player;
    SoundService service(*m_defaults, player);
    const int linesBefore = playingLines();
    for (const QByteArray& json : events) {
        // Cleared before each event, so the comparison below sees only what the last event played.
        player.played.clear();
        const HookEvent event = makeEvent(json);
        // The manager must see the event first, because the "prompt the registry turned into a
        // permission request" row depends on the state the request left behind.
        m_sessions->handleEvent(event);
        service.handle(event, *m_sessions);
    }
    // An empty expected path means the player was never called at all, not that it was called with
    // an empty string.
    QCOMPARE(player.played, played.isEmpty() ? QStringList() : QStringList{played});
    // The log keeps growing across rows, so only the difference from before this row is compared.
    QCOMPARE(playingLines() - linesBefore, logged ? 1 : 0);
}

void TestSoundService::lateNotificationsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("notification");   // its fields but the session and the hook's start
    QTest::addColumn<QByteArray>("later");          // what ended the wait: an event's fields, or "answer" from Tov
    QTest::addColumn<bool>("newsWhenFresh");        // whether it changes the session when its hook started after

    const QList<std::pair<QString, QByteArray>> notifications{
        {"permission_prompt", R"("notification_type":"permission_prompt","message":"Claude needs your permission to use Bash")"},
        {"idle_prompt", R"("notification_type":"idle_prompt","message":"Claude is waiting for your input")"},
        {"agent_needs_input",
         R"("notification_type":"agent_needs_input","message":"Auto mode can't check actions in this session and needs your choice")"},
        {"elicitation_dialog", R"("notification_type":"elicitation_dialog","message":"The server asks for a token")"},
        {"task_complete", R"("notification_type":"task_complete","message":"Task done")"},
        {"a kind not known yet", R"("notification_type":"tool_choice_dialog","message":"Choose a tool")"},
    };
    const QList<std::pair<QString, QByteArray>> ends{
        {"a prompt", R"("hook_event_name":"UserPromptSubmit","prompt":"next")"},
        {"a tool use", R"("hook_event_name":"PreToolUse","tool_name":"Read","tool_input":{"file_path":"a.txt"})"},
        {"a tool's end", R"("hook_event_name":"PostToolUse","tool_name":"Bash","tool_input":{"command":"make"})"},
        {"a new request", R"("hook_event_name":"PermissionRequest","tool_name":"Write","tool_input":{"file_path":"b.txt"})"},
        {"an answer from Tov", "answer"},
        {"the end of the turn", R"("hook_event_name":"Stop","last_assistant_message":"Done.")"},
    };
    // Every notification kind is paired with every way the wait can end, giving 36 rows.
    for (const auto& [kind, notification] : notifications) {
        for (const auto& [end, later] : ends) {
            // A permission prompt answered, with no request since, is old news whenever its word comes.
            const bool news = !(kind == "permission_prompt" && later == "answer");
            QTest::newRow(qPrintable(kind + " before " + end)) << notification << later << news;
        }
    }
}

// The agent started a notification's hook while it waited (its hook's start is the event's "timestamp");
// the user ended the wait before the word reached Tov. The word changes nothing: no state, no attention, no
// sound. The same word from a hook started after is news as ever.
void TestSoundService::lateNotificationsChangeNothing()
{
    QFETCH(QByteArray, notification);
    QFETCH(QByteArray, later);
    QFETCH(bool, newsWhenFresh);

    RecordingSoundPlayer player;
    SoundService service(*m_defaults, player);
    QSignalSpy attention(m_sessions.get(), &SessionManager::needsAttention);
    // "answer" answers the pending permission directly through the manager, with no hook event, so
    // the sound service never sees it. Any other text is wrapped into a hook event for the given
    // session.
    const auto apply = [&](const QByteArray& session, const QByteArray& fields) {
        if (fields == "answer") {
            m_sessions->applyPermissionAnswer(m_sessions->findSession(QString::fromLatin1(session)), false);
            return;
        }
        const HookEvent event = makeEvent(R"({"session_id":")" + session + "\"," + fields + '}');
        m_sessions->handleEvent(event);
        service.handle(event, *m_sessions);
    };
    // The current time in seconds with three decimals, in the form of a hook's start, so 12345 ms
    // gives "12.345".
    const auto hookStarted = [] { return QByteArray::number(double(QDateTime::currentMSecsSinceEpoch()) / 1000, 'f', 3); };
    // Left open after "timestamp":, so the JSON is only complete once a time is appended to it.
    const QByteArray notified = R"("hook_event_name":"Notification",)" + notification + R"(,"timestamp":)";
    // Both sessions are brought to the same point, a prompt, a tool use and then a pending
    // permission request, before the order of events differs between them.
    for (const QByteArray session : {"late", "fresh"}) {
        apply(session, R"("hook_event_name":"UserPromptSubmit","prompt":"go")");
        apply(session, R"("hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"make"})");
        apply(session, R"("hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"make"})");
    }

    // The hook's start is taken before the wait ends, and the 5 ms pause keeps the two apart even
    // at millisecond resolution.
    const QByteArray startedBefore = hookStarted();
    QTest::qWait(5);
    apply("late", later);
    // Takes a snapshot of the late session after the wait has ended. The comparisons below then
    // show that the notification which arrives afterwards changes none of it.
    const TovSession* late = m_sessions->findSession(QStringLiteral("late"));
    const SessionState state = late->state();
    const std::optional<QString> message = late->lastMessage();
    const std::optional<QString> tool = late->toolName();
    const QDateTime updated = late->lastUpdated();
    // Cleared so that only the late notification's effects are counted.
    attention.clear();
    player.played.clear();
    apply("late", notified + startedBefore);
    QCOMPARE(late->state(), state);
    QCOMPARE(late->lastMessage(), message);
    QCOMPARE(late->toolName(), tool);
    QCOMPARE(late->lastUpdated(), updated);
    QCOMPARE(attention.count(), 0);
    QCOMPARE(player.played, QStringList());

    // The reverse order: the wait ends first, and the hook's start is taken 5 ms after that, so
    // the notification is fresh.
    apply("fresh", later);
    QTest::qWait(5);
    apply("fresh", notified + hookStarted());
    // The message the notification itself carries, decoded under a throwaway session id. The fresh
    // session should show it exactly when the row marks the notification as news. A permission
    // prompt after an answer is the one case where it should not.
    const QString said = makeEvent("{\"session_id\":\"x\"," + notification + '}').message.value_or(QString());
    QCOMPARE(m_sessions->findSession(QStringLiteral("fresh"))->lastMessage() == said, newsWhenFresh);
}

void TestSoundService::specification_data()
{
    QTest::addColumn<QString>("specification");
    QTest::addColumn<QString>("file");

    // The custom file lives in m_home, so it stays on disk for the whole run while the data rows
    // use it.
    QTemporaryDir* dir = &m_home;
    QFile custom(dir->filePath(QStringLiteral("chime.wav")));
    QVERIFY(custom.open(QIODevice::WriteOnly));
    // Gives the file some bytes, so it is not empty.
    custom.write("RIFF");
    custom.close();

    // "none" means no sound, while "None" is treated as a path, and since no such file exists it
    // also resolves to nothing.
    QTest::newRow("none") << "none" << "";
    QTest::newRow("None is a path") << "None" << "";
    // The classic name Glass resolves to the theme's "complete" sound rather than to a file named
    // Glass.
    QTest::newRow("default name") << "system:Glass" << theme("complete");
    QTest::newRow("theme name") << "system:message" << theme("message");
    QTest::newRow("prefix is case-sensitive") << "System:Glass" << "";
    QTest::newRow("empty name") << "system:" << "";
    QTest::newRow("custom file") << custom.fileName() << custom.fileName();
    QTest::newRow("deleted file") << dir->filePath(QStringLiteral("gone.wav")) << "";
    // An existing folder is not accepted as a sound file.
    QTest::newRow("folder") << SoundService::systemSoundsFolder() << "";
}

void TestSoundService::specification()
{
    QFETCH(QString, specification);
    QFETCH(QString, file);
    // A missing result (nullopt) is compared as an empty string, to match the rows that expect no
    // file.
    QCOMPARE(SoundService::soundFile(specification).value_or(QString()), file);
}

void TestSoundService::listsTheThemeSounds()
{
    QTemporaryDir folder;
    // Only the ".oga" files count, and only one suffix is stripped, so "twice.oga.oga" is listed
    // as "twice.oga". The .txt and .bak files are left out.
    for (const char* name : {"zeta.oga", "alpha.oga", "Beta.oga", "notes.txt", "twice.oga.oga", "alpha.oga.bak"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A folder whose name ends in ".oga" must not be listed.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("dir.oga")));
    // The order ignores letter case, so "Beta" falls between "alpha" and "twice.oga". A folder
    // that does not exist gives an empty list.
    QCOMPARE(SoundService::systemSounds(folder.path()), QStringList({"alpha", "Beta", "twice.oga", "zeta"}));
    QCOMPARE(SoundService::systemSounds(folder.filePath(QStringLiteral("missing"))), QStringList());

    // The desktop's sounds in the order of the words they are shown by; no classic name is offered (a file
    // named like one is not what that name plays), and feedback sounds are no alerts.
    for (const char* name : {"complete.oga", "bell.oga", "Glass.oga", "dialog-warning.oga",
                             "audio-channel-front-left.oga", "device-added.oga", "audio-volume-change.oga"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Glass and the audio and device sounds are dropped. dialog-warning comes after twice.oga
    // because sorting goes by its title, "Warning", not by its file name.
    QCOMPARE(SoundService::systemSounds(folder.path()),
             QStringList({"alpha", "bell", "Beta", "complete", "twice.oga", "dialog-warning", "zeta"}));

    // The installed theme: every event's default plays one of the sounds offered, and each sound is
    // offered once, by its own words.
    const QStringList installed = SoundService::systemSounds();
    QStringList titles;
    for (const QString& name : installed) {
        // Every listed name must resolve as a "system:" setting.
        QVERIFY2(SoundService::soundFile(QStringLiteral("system:") + name), qPrintable(name));
        titles.append(SoundService::soundTitle(name));
    }
    for (SoundEvent event : allSoundEvents()) {
        // Removes the "system:" prefix from each event's default setting, so "system:Glass" gives
        // "Glass". That classic name must map to an installed theme sound without being installed
        // under its own name.
        const QString classic = defaultSpecification(event).mid(QStringLiteral("system:").size());
        QVERIFY2(installed.contains(SoundService::themeSoundName(classic)), qPrintable(classic));
        QVERIFY2(!installed.contains(classic), qPrintable(classic));
    }
    // No two installed sounds may share a title.
    QCOMPARE(QSet<QString>(titles.cbegin(), titles.cend()).size(), titles.size());
    QVERIFY(!installed.contains(QStringLiteral("audio-channel-front-left")));
    QCOMPARE(titles.first(), QStringLiteral("Alarm Clock"));
    QVERIFY(titles.contains(QStringLiteral("Warning")) && titles.contains(QStringLiteral("Question")));
}

// What a sound is shown by: the words of the theme's sound it plays, whatever name the settings hold.
void TestSoundService::soundTitles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("a theme sound") << "dialog-warning" << "Warning";
    QTest::newRow("a classic default") << "Blow" << "Warning";
    QTest::newRow("another classic name") << "Sosumi" << "Information";
    QTest::newRow("a sound of another theme") << "bark-loud_2" << "Bark Loud 2";
    QTest::newRow("already in words") << "Doorbell" << "Doorbell";
}

void TestSoundService::soundTitles()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QCOMPARE(SoundService::soundTitle(name), title);
}

void TestSoundService::soundEventTexts()
{
    for (SoundEvent event : allSoundEvents())
        QCOMPARE(soundEventFromText(rawValue(event)), std::optional<SoundEvent>(event));
    QCOMPARE(settingKey(SoundEvent::taskComplete), QStringLiteral("sound_taskComplete"));
    // A capitalized word is not accepted as an event name.
    QCOMPARE(soundEventFromText(u"Question"), std::nullopt);
}

void TestSoundService::promptOfAnUnlistedSessionIsSilent()
{
    // The manager has never handled an event for this session, so it has no record of it.
    const HookEvent prompt = makeEvent(R"({"session_id":"unlisted","hook_event_name":"Notification",)"
                                       R"("notification_type":"permission_prompt","message":"needs permission"})");
    // Even a permission prompt plays nothing when the manager does not know its session.
    QCOMPARE(SoundService::soundEventFor(prompt, *m_sessions), std::nullopt);
}

void TestSoundService::playsThroughTheAudioServer()
{
    // Skipped unless a PulseAudio server address is set in the environment.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the test PulseAudio server (scripts/test starts one)");
    // Uses the real player, so the bell file must exist under the system sounds folder.
    MediaSoundPlayer player;
    QSignalSpy finished(&player, &MediaSoundPlayer::finished);
    player.play(theme(QStringLiteral("bell")));
    // Waits up to 30 seconds for playback to finish.
    QVERIFY(finished.wait(30'000));
    // The signal carries the path that was played, followed by a flag that this test expects to be
    // true.
    QCOMPARE(finished.first().at(0).toString(), theme(QStringLiteral("bell")));
    QCOMPARE(finished.first().at(1).toBool(), true);
}

QTEST_MAIN(TestSoundService)
#include "tst_soundservice.moc"

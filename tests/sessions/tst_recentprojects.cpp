/*
 * Tests the reader of recent projects: loadRecentProjects, resolveProjectPath and
 * readFirstUserMessage. init gives every test a fresh temporary home and a root holding project
 * folders. transcriptFolderFor creates the transcript folder under the home's .claude/projects,
 * named after a project path with every slash turned into a dash. writeTranscript writes files
 * there with a chosen modification time. The tests then check how folder names map back to
 * existing paths, how sessions and projects are limited by age, what is left out, and how the
 * first user prompt is read from a transcript.
 */
#include "sessions/recentprojects.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// A fixed UTC reference time; tests offset it by whole minutes or days so that ages are exact and
// never depend on the clock.
const QDateTime kBase(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());

// One transcript line holding a user message with string content. The content is spliced in
// unescaped, so it must contain no quote or backslash.
QByteArray userLine(const QString& content)
{
    return R"({"type":"user","message":{"content":")" + content.toUtf8() + "\"}}\n";
}

} // namespace

class TestRecentProjects : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void noProjectsFolderGivesNothing();
    void resolvesFolderNamesBackToPaths_data();
    void resolvesFolderNamesBackToPaths();
    void manyPartsThatNeverExistStayCheap();
    void keepsTheFiveNewestSessions();
    void limitKeepsTheNewestProjects();
    void leavesOutWhatCannotBeUsed();
    void firstMessage_data();
    void firstMessage();

private:
    QString projectsFolder() const { return m_home->filePath(QStringLiteral(".claude/projects")); }
    // The transcript folder of the project at `path`, as the agent names it.
    QString transcriptFolderFor(const QString& path);
    // The flush comes before setFileTime, so buffered bytes written on close cannot move the
    // modification time the reader sorts by.
    void writeTranscript(const QString& folder, const QString& name, const QByteArray& bytes, const QDateTime& modified);

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_root;   // where the project folders live
};

// init runs before every test, and replacing the pointers deletes the previous test's folders, so
// each test starts with an empty home and root.
void TestRecentProjects::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_root->isValid());
    // Only HOME is set; the reader is expected to find .claude/projects under it.
    qputenv("HOME", m_home->path().toUtf8());
}

QString TestRecentProjects::transcriptFolderFor(const QString& path)
{
    const QString folder = projectsFolder() + QLatin1Char('/') + QString(path).replace(QLatin1Char('/'), QLatin1Char('-'));
    if (!QDir().mkpath(folder))
        qFatal("cannot create %s", qPrintable(folder));
    return folder;
}

void TestRecentProjects::writeTranscript(const QString& folder, const QString& name, const QByteArray& bytes,
                                         const QDateTime& modified)
{
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void TestRecentProjects::noProjectsFolderGivesNothing()
{
    // A fresh home has no .claude/projects folder at all.
    QVERIFY(loadRecentProjects(12).isEmpty());
}

void TestRecentProjects::resolvesFolderNamesBackToPaths_data()
{
    QTest::addColumn<QStringList>("existing");   // folders under the root
    QTest::addColumn<QString>("project");         // the project path the agent saw, under the root
    QTest::addColumn<QString>("expected");        // under the root; empty when not listed

    QTest::newRow("plain path") << QStringList{"me/proj"} << "me/proj" << "me/proj";
    QTest::newRow("dash inside a folder name") << QStringList{"me/my-app"} << "me/my-app" << "me/my-app";
    // The folder name me-my-app fits both me-my/app and me/my-app, and both exist; the split that
    // joins at the earlier dash is the one returned.
    QTest::newRow("earlier dash join wins")
        << QStringList{"me-my/app", "me/my-app"} << "me/my-app" << "me-my/app";
    QTest::newRow("several dashes") << QStringList{"a-b/c-d-e/f"} << "a-b/c-d-e/f" << "a-b/c-d-e/f";
    // Only me exists, so no split of gone-app matches and the project is not listed.
    QTest::newRow("project gone") << QStringList{"me"} << "me/gone-app" << "";
}

void TestRecentProjects::resolvesFolderNamesBackToPaths()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, project);
    QFETCH(QString, expected);
    for (const QString& folder : existing)
        QVERIFY(QDir(m_root->path()).mkpath(folder));
    // The dashed folder name no longer says which dashes were slashes, so the reader must rebuild
    // the path by testing which splits exist.
    writeTranscript(transcriptFolderFor(m_root->filePath(project)), "s1.jsonl", userLine("hi"), kBase);

    const QList<RecentProject> projects = loadRecentProjects(12);
    if (expected.isEmpty()) {
        QVERIFY(projects.isEmpty());
        return;
    }
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects[0].path, m_root->filePath(expected));
    QCOMPARE(projects[0].name, expected.section('/', -1));
    // A project's id is the transcript folder name itself.
    QCOMPARE(projects[0].id, m_root->filePath(project).replace('/', '-'));
}

// Tried blindly, a name of 60 parts would take 2^59 existence tests.
void TestRecentProjects::manyPartsThatNeverExistStayCheap()
{
    QStringList parts;
    for (int i = 0; i < 60; ++i)
        parts.append(QStringLiteral("p%1").arg(i));
    // None of the 60 parts exists, so resolveProjectPath must give nullopt without trying every
    // join.
    QCOMPARE(resolveProjectPath(0, QString(), parts), std::nullopt);

    const QString deep = m_root->filePath(parts.join('-'));
    QVERIFY(QDir().mkpath(deep));
    // The pieces of the whole absolute path, minus its leading slash, are given. The one real
    // folder joins all sixty parts with dashes and must still be found.
    QCOMPARE(resolveProjectPath(0, QString(), deep.mid(1).split('-')), deep);
}

void TestRecentProjects::keepsTheFiveNewestSessions()
{
    QVERIFY(QDir(m_root->path()).mkpath("proj"));
    const QString folder = transcriptFolderFor(m_root->filePath("proj"));
    // Seven sessions a minute apart: s6 is the newest, at 6 minutes past kBase.
    for (int i = 0; i < 7; ++i)
        writeTranscript(folder, QStringLiteral("s%1.jsonl").arg(i), userLine(QStringLiteral("prompt %1").arg(i)),
                        kBase.addSecs(i * 60));
    // notes.json is a day newer, but only .jsonl files count, so lastUsed stays at s6's time.
    writeTranscript(folder, "notes.json", "{}", kBase.addDays(1));

    const QList<RecentProject> projects = loadRecentProjects(12);
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects[0].lastUsed, kBase.addSecs(6 * 60));
    QStringList ids;
    for (const RecentSession& session : projects[0].sessions)
        ids.append(session.id);
    // Only the five newest are kept, newest first; s0 and s1 drop out.
    QCOMPARE(ids, (QStringList{"s6", "s5", "s4", "s3", "s2"}));
    QCOMPARE(projects[0].sessions[0].firstMessage, QStringLiteral("prompt 6"));
    QCOMPARE(projects[0].sessions[0].lastUsed, kBase.addSecs(6 * 60));
}

void TestRecentProjects::limitKeepsTheNewestProjects()
{
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("proj%1").arg(i);
        QVERIFY(QDir(m_root->path()).mkpath(name));
        // Listing order and age disagree: the newest are the lowest numbers.
        writeTranscript(transcriptFolderFor(m_root->filePath(name)), "s.jsonl", userLine("x"), kBase.addSecs(-i * 60));
    }
    const QList<RecentProject> projects = loadRecentProjects(12);
    QCOMPARE(projects.size(), 12);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(projects[i].name, QStringLiteral("proj%1").arg(i));
    // A limit of zero or below gives no projects.
    QVERIFY(loadRecentProjects(0).isEmpty());
    QVERIFY(loadRecentProjects(-1).isEmpty());
}

void TestRecentProjects::leavesOutWhatCannotBeUsed()
{
    QVERIFY(QDir(m_root->path()).mkpath("only-other-files"));
    // The extension match is case-sensitive, so .JSONL is not a session and this project is left
    // out.
    writeTranscript(transcriptFolderFor(m_root->filePath("only-other-files")), "s.JSONL", userLine("x"), kBase);
    QVERIFY(QDir(m_root->path()).mkpath("empty-id"));
    // A file named just .jsonl counts, with an empty id; its content does not parse, yet the
    // session is still listed, only without a first message.
    writeTranscript(transcriptFolderFor(m_root->filePath("empty-id")), ".jsonl", "not json", kBase);
    QVERIFY(QDir().mkpath(projectsFolder()));
    // A plain file in the projects folder is not a project.
    QFile stray(projectsFolder() + "/-stray-file");
    QVERIFY(stray.open(QIODevice::WriteOnly));

    const QList<RecentProject> projects = loadRecentProjects(12);
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects[0].name, QStringLiteral("empty-id"));
    QCOMPARE(projects[0].sessions, (QList<RecentSession>{{QString(), kBase, std::nullopt}}));
}

void TestRecentProjects::firstMessage_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");   // "<none>" for no message

    const QString hundred = QString(100, QLatin1Char('a'));
    const QString eighty = QString(80, QLatin1Char('b'));
    // A record longer than 8192 bytes, so that any prompt after it lies past the part that is
    // read.
    const QByteArray padding = R"({"type":"assistant","pad":")" + QByteArray(8200, 'x') + "\"}\n";
    // A record whose multi-byte characters put byte 8192 inside a character.
    QByteArray cutRecord = userLine("first") + R"({"type":"other","t":")";
    while (cutRecord.size() < 8191)
        cutRecord += "x";
    cutRecord += "\xe2\x82\xac\xe2\x82\xac\"}\n";

    QTest::newRow("list content skipped, then trimmed text")
        << QByteArray(R"({"type":"user","message":{"content":[{"type":"text","text":"no"}]}})"
                      "\n\t" R"({"type":"user","message":{"content":"  fix the build  "}})" "  \n")
        << "fix the build";
    QTest::newRow("blank prompt skipped") << userLine("  ") + userLine("second") << "second";
    QTest::newRow("system tags stay") << userLine("<system-reminder>r</system-reminder>go")
                                      << "<system-reminder>r</system-reminder>go";
    // 100 characters become 79 plus an ellipsis, 80 in all, while exactly 80 stay whole.
    QTest::newRow("100 characters cut") << userLine(hundred) << QString(79, QLatin1Char('a')) + "…";
    QTest::newRow("80 characters whole") << userLine(eighty) << eighty;
    QTest::newRow("prompt after byte 8192") << padding + userLine("late") << "<none>";
    QTest::newRow("cut inside a character keeps an earlier prompt") << cutRecord << "first";
    // An invalid UTF-8 byte before any prompt gives no message, even though a valid prompt
    // follows.
    QTest::newRow("invalid byte") << QByteArray("\xff\n") + userLine("x") << "<none>";
    QTest::newRow("assistant only") << QByteArray(R"({"type":"assistant","message":{"content":"x"}})") << "<none>";
}

void TestRecentProjects::firstMessage()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    writeTranscript(m_root->path(), "t.jsonl", file, kBase);
    QCOMPARE(readFirstUserMessage(m_root->filePath("t.jsonl")).value_or("<none>"), expected);
    // A missing file gives nullopt.
    QCOMPARE(readFirstUserMessage(m_root->filePath("missing.jsonl")), std::nullopt);
}

QTEST_GUILESS_MAIN(TestRecentProjects)
#include "tst_recentprojects.moc"

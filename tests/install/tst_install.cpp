#include "app/tovenvironment.h"
#include "hooks/hookinstaller.h"
#include "sessions/sessionstore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The keys of a desktop entry's main group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inEntry = false;
    for (const QByteArray& rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine);
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.contains('='))
            keys.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return keys;
}

// The program an Exec value runs, undoing the entry's string escapes, then the argument's quoting, then
// the doubled per cent signs.
QString execProgram(const QString& exec)
{
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            value += next == 's' ? QChar(' ') : next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
        } else {
            value += exec[i];
        }
    }
    if (!value.startsWith('"'))
        return value.section(' ', 0, 0).replace("%%", "%");
    QString program;
    for (qsizetype i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        program += value[i];
    }
    return program.replace("%%", "%");
}

// The installed tov, headless, in a home of its own, with its hook server on a port the system picks: that
// port once it listens, else 0.
quint16 startInstalledTov(QProcess& tov, const QString& executable, const QTemporaryDir& home)
{
    tov.setProcessEnvironment(tovEnvironment(home));
    tov.setProcessChannelMode(QProcess::ForwardedChannels);
    tov.start(executable, {QStringLiteral("--port"), QStringLiteral("0")});
    if (!tov.waitForStarted())
        return 0;
    const QRegularExpression listening(QStringLiteral("HTTPHookServer: listening on port (\\d+)"));
    for (QDeadlineTimer deadline(20'000); !deadline.hasExpired(); QTest::qWait(50)) {
        QFile log(home.filePath(QStringLiteral("data/Tov/debug.log")));
        const QRegularExpressionMatch match =
            listening.match(log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
        if (match.hasMatch())
            return quint16(match.captured(1).toUInt());
    }
    return 0;
}

// Claude Code's recorded UserPromptSubmit event.
QByteArray recordedPrompt()
{
    QFile fixture(QStringLiteral(TOV_FIXTURES_DIR "/claude-code-2.1.346/hooks-edit.jsonl"));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : fixture.readAll().split('\n'))
        if (line.contains("\"hook_event_name\":\"UserPromptSubmit\""))
            return line;
    return {};
}

} // namespace

// `cmake --install` into a prefix, once for the whole test: what the installed program finds there.
class InstallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Spaces and shell and desktop-entry signs in the prefix.
        m_prefix = m_root.filePath("my apps/$HOME%u");
        QProcess install;
        install.start(TOV_CMAKE_COMMAND, {"--install", TOV_BUILD_DIR, "--prefix", m_prefix});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAllStandardError().constData());
    }

    // Both icons are compiled into the application; the tray's is one colour over transparency, so the
    // tray can tint it.
    void iconsAreCompiledIn()
    {
        QSvgRenderer tray(QStringLiteral(":/icons/MenuBarIcon.svg"));
        QVERIFY(tray.isValid());
        QImage image(22, 22, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        tray.render(&painter);
        painter.end();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                ++opaque;
                QCOMPARE(qRed(pixel) | qGreen(pixel) | qBlue(pixel), 0);
            }
        }
        QVERIFY(opaque > 22 * 22 / 4);
        QVERIFY(opaque < 22 * 22 * 3 / 4);
        QVERIFY(QSvgRenderer(QStringLiteral(":/icons/tov.svg")).isValid());
    }

    // Installed under a prefix, Tov is an application of the desktop: its executable alone in bin, the hook
    // files as its data in share/tov, its icon, and a desktop entry that runs that executable.
    void installsAnApplication()
    {
        const QString prefix = m_prefix;
        const QFileInfo executable(prefix + "/bin/tov");
        QVERIFY(executable.isFile() && executable.isExecutable());
        QCOMPARE(QDir(prefix + "/bin").entryList(QDir::Files), QStringList{"tov"});
        for (const QString& file : {QStringLiteral("tov_hook.py"), QStringLiteral("tov_hook_launcher.py")})
            QVERIFY2(QFileInfo(prefix + "/share/tov/" + file).isFile(), qPrintable(file));

        QSvgRenderer icon(prefix + "/share/icons/hicolor/scalable/apps/tov.svg");
        QVERIFY(icon.isValid());

        // The entry is D-Bus activatable: named after the bus name a running Tov owns, with the bus's
        // service that starts the executable when none runs.
        const QHash<QString, QString> entry = desktopEntry(prefix + "/share/applications/com.tovarine.app.desktop");
        QCOMPARE(entry.value("DBusActivatable"), QString("true"));
        QCOMPARE(entry.value("Type"), QString("Application"));
        QCOMPARE(entry.value("Name"), QString("Tovarine"));
        QCOMPARE(entry.value("Icon"), QString("tov"));
        QCOMPARE(entry.value("Categories"), QString("Development;"));
        QCOMPARE(entry.value("Terminal"), QString("false"));
        QCOMPARE(execProgram(entry.value("Exec")), executable.absoluteFilePath());
        QFile service(prefix + "/share/dbus-1/services/com.tovarine.app.service");
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QList<QByteArray> serviceLines = service.readAll().split('\n');
        QVERIFY(serviceLines.contains("Name=com.tovarine.app"));
        // Single quotes: the bus reads every sign of the prefix literally.
        QVERIFY(serviceLines.contains("Exec='" + QFile::encodeName(executable.absoluteFilePath()) + "'"));

        // The installed executable runs from there.
        QProcess help;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        help.setProcessEnvironment(environment);
        help.start(executable.absoluteFilePath(), {"--help"});
        QVERIFY(help.waitForFinished(30000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--port"));
    }

    // The installed Tov installs its hook: the installer, looking from the installed executable's folder as
    // the installed tov does, finds the installed hook files and registers them in a home; the registered
    // command, run as Claude Code runs it, delivers an event to the installed tov, which stores it.
    void installedHookDeliversEvents()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess tov;
        const quint16 port = startInstalledTov(tov, m_prefix + "/bin/tov", home);
        QVERIFY(port != 0);

        const HookInstaller hooks(home.path(), HookInstaller::scriptResourceFor(m_prefix + "/bin"));
        QCOMPARE(hooks.install(port), QStringLiteral("Hook installed. Restart Claude Code sessions to activate."));
        QVERIFY(hooks.isInstalled());
        const QJsonObject settings = QJsonDocument::fromJson([&] {
            QFile file(hooks.settingsPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }()).object();
        const QString command = settings["hooks"]["UserPromptSubmit"][0]["hooks"][0]["command"].toString();
        QCOMPARE(command, hooks.hookCommand(port));

        const QByteArray event = recordedPrompt();
        const QString sessionID = QJsonDocument::fromJson(event)["session_id"].toString();
        QVERIFY(!sessionID.isEmpty());
        QProcess hook;
        hook.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(hook.waitForStarted());
        hook.write(event);
        hook.closeWriteChannel();
        QVERIFY(hook.waitForFinished(30'000));
        QCOMPARE(hook.exitCode(), 0);
        QCOMPARE(hook.readAllStandardError(), QByteArray());

        // The hook is answered once its event is stored; tov then ends in order and the store holds it.
        QSignalSpy finished(&tov, &QProcess::finished);
        QCOMPARE(::kill(pid_t(tov.processId()), SIGTERM), 0);
        QVERIFY(finished.wait(20'000));
        QCOMPARE(tov.exitCode(), 0);
        SessionStore store(home.filePath(QStringLiteral("data/Tov/tov.db")));
        store.open();
        const std::vector<std::unique_ptr<TovSession>> sessions = store.loadAll();
        QCOMPARE(sessions.size(), size_t(1));
        QCOMPARE(sessions.front()->id(), sessionID);
    }

private:
    QTemporaryDir m_root;
    QString m_prefix;
};

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"

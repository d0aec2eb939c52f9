#include "hooks/hookinstaller.h"

#include "core/savetrouble.h"
#include "core/usernotices.h"
#include "platform/filesave.h"
#include "platform/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

// Where the build puts the hook files relative to the executable's folder; the install rules use the same.
#ifndef TOV_HOOK_FILES_FROM_BIN
#define TOV_HOOK_FILES_FROM_BIN "../share/tov"
#endif

namespace {

// Keeps the file's key order, and its integers up to 64 bits exactly, where QJsonDocument sorts the keys
// and turns every number into a double.
using Json = nlohmann::ordered_json;

const QString kScriptName = QStringLiteral("tov_hook.py");
const QString kLauncherName = QStringLiteral("tov_hook_launcher.py");

// Deeper than any settings file is. The JSON library spends stack per level, and a file nested a million
// levels deep would crash Tov: a deeper one is refused instead.
constexpr int kMaximumDepth = 512;
// Real settings files hold a few KiB; a larger file is not read at all.
constexpr qint64 kMaximumSettingsSize = 4 * 1024 * 1024;
// What of the JSON reader's explanation a message shows.
constexpr qsizetype kMaximumReasonLength = 240;

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

// "an array", "a string", ... for an error message.
QString described(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return QStringLiteral("an object");
    case Json::value_t::array:
        return QStringLiteral("an array");
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    case Json::value_t::string:
        return QStringLiteral("a string");
    default:
        return QStringLiteral("a number");
    }
}

// Claude Code runs the command through a shell: a path with anything but the plainest characters goes
// between single quotes.
QString shellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The settings as stored: none when the file does not exist; a sentence naming the file (as `shown`) when
// it exists but cannot be read, is not a regular file (a named pipe, a device), is larger than any
// settings file or is not JSON (it is then left as it is), and for JSON that is not, the reader's words.
struct SettingsRead {
    std::optional<Json> document;
    QString error;
    QString details;
};

SettingsRead readSettings(const QString& path, const QString& shown)
{
    const RegularFileContents file = readRegularFile(path, kMaximumSettingsSize);
    if (file.status == RegularFileContents::Status::missing)
        return {};
    if (file.status == RegularFileContents::Status::refused)
        return {std::nullopt, QStringLiteral("%1 was not read (%2).").arg(shown, file.problem), {}};
    const QByteArray& bytes = file.bytes;
    struct TooDeep {};
    try {
        const Json::parser_callback_t depthLimit = [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaximumDepth)
                throw TooDeep();
            return true;
        };
        return {Json::parse(bytes.cbegin(), bytes.cend(), depthLimit), {}, {}};
    } catch (const TooDeep&) {
        return {std::nullopt, QStringLiteral("%1 is nested deeper than %2 levels.").arg(shown).arg(kMaximumDepth), {}};
    } catch (const Json::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ...": where, in
        // the sentence; what, as details, without the text it last read, which can be as long as the file.
        static const QRegularExpression parts(
            QStringLiteral("^\\[json\\.exception\\.[a-z_]+\\.\\d+\\] (?:parse error at line (\\d+), column (\\d+): )?(.*?)(?:; last read: .*)?$"),
            QRegularExpression::DotMatchesEverythingOption);
        const QString what = QString::fromUtf8(error.what());
        const QRegularExpressionMatch match = parts.match(what);
        const QString reason = (match.hasMatch() ? match.captured(3) : what).left(kMaximumReasonLength);
        if (match.hasMatch() && match.hasCaptured(1)) {
            return {std::nullopt,
                    QStringLiteral("%1 is not valid JSON at line %2, column %3.")
                        .arg(shown, match.captured(1), match.captured(2)),
                    reason};
        }
        return {std::nullopt, QStringLiteral("%1 is not valid JSON.").arg(shown), reason};
    }
}

// The file a path finally names: a settings file kept as a symbolic link (dotfiles managers do that)
// keeps its link, and the link's target gets the new content.
QString resolvedTarget(const QString& path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget();
    }
    return current;
}

// The entries this or an earlier installation wrote into a home: the launcher's command, the script's
// own command (quoted for the shell, or as the first installations wrote it, unquoted), each with any
// port, and the hook server's address of the installations that registered it as an HTTP hook. Nothing
// else counts, however much it looks like Tov's: it is the user's.
class OwnEntries
{
public:
    OwnEntries(const QString& scriptPath, const QString& launcherPath)
        : m_launcher(commandPattern({QStringLiteral("python3 -I -S ") + shellWord(launcherPath)})),
          m_any(commandPattern({QStringLiteral("python3 -I -S ") + shellWord(launcherPath),
                                QStringLiteral("python3 ") + shellWord(scriptPath),
                                QStringLiteral("python3 ") + scriptPath}))
    {
    }

    bool isOwn(const Json& entry) const
    {
        if (!entry.is_object())
            return false;
        static const QRegularExpression address(QStringLiteral("^http://localhost:\\d{1,5}/hook$"));
        return matches(entry, "command", m_any) || matches(entry, "url", address);
    }

    bool runsLauncher(const Json& entry) const { return entry.is_object() && matches(entry, "command", m_launcher); }

private:
    static QRegularExpression commandPattern(const QStringList& programs)
    {
        QStringList escaped;
        for (const QString& program : programs)
            escaped.append(QRegularExpression::escape(program));
        return QRegularExpression(QStringLiteral("^(?:%1) --port \\d{1,5}$").arg(escaped.join(u'|')));
    }

    static bool matches(const Json& entry, const char* key, const QRegularExpression& pattern)
    {
        const auto value = entry.find(key);
        return value != entry.end() && value->is_string()
            && pattern.match(fromStd(value->get_ref<const std::string&>())).hasMatch();
    }

    QRegularExpression m_launcher;
    QRegularExpression m_any;
};

// Takes Tov's own entries out of one event's groups and appends `ownGroup`. A group that held only Tov's
// entries goes with them; every other element stays as it was, whatever its shape.
Json mergedGroups(Json groups, const OwnEntries& own, const Json& ownGroup)
{
    Json merged = Json::array();
    for (Json& group : groups) {
        if (group.is_object()) {
            const auto entries = group.find("hooks");
            if (entries != group.end() && entries->is_array() && !entries->empty()) {
                Json kept = Json::array();
                for (Json& entry : *entries)
                    if (!own.isOwn(entry))
                        kept.push_back(std::move(entry));
                if (kept.empty())
                    continue;
                *entries = std::move(kept);
            }
        }
        merged.push_back(std::move(group));
    }
    merged.push_back(ownGroup);
    return merged;
}

// An installation whose files could not be written (a full disk, a read-only folder) is tried again, after
// a pause that grows from 2 s to a minute, off the main thread, until one is written: the last one asked
// for, once at a time. The user hears of the failure once, and of the installation when a later try makes it.
// A try that fails for another reason (the settings file no longer JSON) says that reason instead, and the
// tries go on: the user's mended file is installed into. Another file the same folder or disk refuses is the
// same trouble, told already.
class PendingInstallation : public QObject
{
public:
    static PendingInstallation& shared()
    {
        static PendingInstallation* pending = [] {
            auto* made = new PendingInstallation();
            if (QCoreApplication* app = QCoreApplication::instance())
                made->moveToThread(app->thread());
            return made;
        }();
        return *pending;
    }

    // Any thread. A failure of a file that could not be written is tried again; so is any other while tries
    // go on, which then says the trouble met now. Whether it will be tried again.
    bool failed(const HookInstaller& installer, quint16 port, const QString& problem, bool notWritten)
    {
        if (!notWritten && !m_trouble.isFailing())
            return false;
        QString notice = QStringLiteral("Tov could not install its hook: %1 Tov tries again once it can.").arg(problem);
        {
            QMutexLocker lock(&m_mutex);
            m_installer = installer;
            m_port = port;
            if (notWritten && m_toldNotWritten && m_trouble.isFailing())
                notice = m_told;
            m_told = notice;
            m_toldNotWritten = notWritten;
        }
        m_trouble.failed(QStringLiteral("HookInstaller: ") + problem, notice);
        QMetaObject::invokeMethod(this, [this] {
            if (m_timer.isActive())
                return;
            m_timer.setInterval(m_tries == 0 ? 2'000 : std::min(m_timer.interval() * 2, 60'000));
            m_timer.start();
        });
        return true;
    }

    // Any thread: whatever was pending was written now.
    void succeeded(quint16 port)
    {
        if (!m_trouble.saved(QStringLiteral("HookInstaller: installed for port %1 after an earlier failure").arg(port)))
            return;
        QMetaObject::invokeMethod(this, [this] {
            m_timer.stop();
            m_tries = 0;
        });
    }

private:
    PendingInstallation()
        : m_timer(this)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            ++m_tries;
            QMutexLocker lock(&m_mutex);
            const HookInstaller installer = *m_installer;
            const quint16 port = m_port;
            // The user's settings may sit on a slow disk: never read on the main thread.
            QThreadPool::globalInstance()->start([installer, port] {
                if (installer.install(port) == HookInstaller::installedDescription())
                    UserNotices::shared().post(QStringLiteral("Tov installed its hook, which it could not write "
                                                              "earlier. Restart Claude Code sessions to activate it."));
            });
        });
    }

    QMutex m_mutex;
    std::optional<HookInstaller> m_installer;
    quint16 m_port = 0;
    // The notice told, and whether it tells of a file that could not be written.
    QString m_told;
    bool m_toldNotWritten = false;
    SaveTrouble m_trouble;
    QTimer m_timer;
    int m_tries = 0;
};

// The settings file as the user knows it, wherever the home lies.
const QString kShownSettings = QStringLiteral("~/.claude/settings.json");

// Why a file was not written, in a sentence that says it is as it was.
QString notWritten(const QString& shown, const QString& problem)
{
    return QStringLiteral("%1 could not be written (%2); it was left as it was.").arg(shown, problem);
}

} // namespace

HookInstaller::HookInstaller(QString home, QString scriptResource)
    : m_home(std::move(home)), m_scriptResource(std::move(scriptResource))
{
}

QString HookInstaller::defaultHome()
{
    return QDir::homePath();
}

QString HookInstaller::defaultScriptResource()
{
    return scriptResourceFor(QCoreApplication::applicationDirPath());
}

QString HookInstaller::scriptResourceFor(const QString& executableFolder)
{
    return QDir::cleanPath(executableFolder + QStringLiteral("/" TOV_HOOK_FILES_FROM_BIN "/") + kScriptName);
}

const QStringList& HookInstaller::hookEvents()
{
    static const QStringList events{
        QStringLiteral("Notification"),      QStringLiteral("Stop"),           QStringLiteral("SessionStart"),
        QStringLiteral("SessionEnd"),        QStringLiteral("UserPromptSubmit"), QStringLiteral("PreToolUse"),
        QStringLiteral("PostToolUse"),       QStringLiteral("PostToolUseFailure"), QStringLiteral("PermissionRequest"),
        QStringLiteral("SubagentStart"),     QStringLiteral("SubagentStop"),   QStringLiteral("PreCompact"),
        QStringLiteral("TaskCompleted"),     QStringLiteral("TeammateIdle"),   QStringLiteral("ConfigChange"),
        QStringLiteral("InstructionsLoaded"), QStringLiteral("WorktreeCreate"), QStringLiteral("WorktreeRemove"),
    };
    return events;
}

QString HookInstaller::scriptNotFoundDescription()
{
    return QStringLiteral("Hook script not found in app bundle. Try reinstalling the app.");
}

QString HookInstaller::hookScriptPath() const
{
    return m_home + QStringLiteral("/.claude/hooks/") + kScriptName;
}

QString HookInstaller::hookLauncherPath() const
{
    return m_home + QStringLiteral("/.claude/hooks/") + kLauncherName;
}

QString HookInstaller::settingsPath() const
{
    return m_home + QStringLiteral("/.claude/settings.json");
}

QString HookInstaller::hookCommand(quint16 port) const
{
    return QStringLiteral("python3 -I -S ") + shellWord(hookLauncherPath()) + QStringLiteral(" --port ")
        + QString::number(port);
}

QString HookInstaller::installedDescription()
{
    return QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");
}

QString HookInstaller::install(quint16 port, QString* details) const
{
    QString error;
    bool notWritten = false;
    if (details)
        details->clear();
    if (!installScript(&error, &notWritten) || !updateSettings(port, &error, details, &notWritten)) {
        if (!PendingInstallation::shared().failed(*this, port, error, notWritten))
            return QStringLiteral("Install failed: ") + error;
        return QStringLiteral("Install failed: ") + error + QStringLiteral(" Tov tries again once it can.");
    }
    PendingInstallation::shared().succeeded(port);
    return installedDescription();
}

bool HookInstaller::installScript(QString* error, bool* notWritten) const
{
    const QString folder = QFileInfo(hookScriptPath()).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Could not create the folder ") + folder;
        return false;
    }
    const QString launcherResource = QFileInfo(m_scriptResource).path() + u'/' + kLauncherName;
    if (!QFileInfo(m_scriptResource).isFile() || !QFileInfo(launcherResource).isFile()) {
        *error = scriptNotFoundDescription();
        return false;
    }
    // Python trusts a compiled module while the source's time stamp and size match what it noted; a new
    // script is compiled afresh at its first call instead.
    const QDir cache(folder + QStringLiteral("/__pycache__"));
    for (const QString& compiled : cache.entryList({QStringLiteral("tov_hook.*.pyc")}, QDir::Files))
        QFile::remove(cache.filePath(compiled));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const auto& [resourcePath, target] : {std::pair(m_scriptResource, hookScriptPath()),
                                               std::pair(launcherResource, hookLauncherPath())}) {
        QFile resource(resourcePath);
        if (!resource.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Could not copy %1 to %2: %3").arg(resourcePath, target, resource.errorString());
            return false;
        }
        // The copy replaces the script in one step: one that cannot be written whole leaves the one there. A
        // link put there is replaced, never written through.
        if (QFileInfo(target).isSymLink())
            QFile::remove(target);
        const FileSave save = saveFile(target, resource.readAll(), mode);
        if (!save.saved) {
            *error = ::notWritten(target, save.problem);
            if (notWritten)
                *notWritten = true;
            return false;
        }
        QFile copy(target);
        if (!copy.setPermissions(mode)) {
            *error = target + QStringLiteral(": ") + copy.errorString();
            return false;
        }
    }
    return true;
}

bool HookInstaller::updateSettings(quint16 port, QString* error, QString* details, bool* notWritten) const
{
    const QString path = settingsPath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QStringLiteral("Could not create the folder ") + QFileInfo(path).path();
        return false;
    }
    const QString& shown = kShownSettings;
    const SettingsRead read = readSettings(path, shown);
    if (!read.error.isEmpty()) {
        *error = read.error;
        if (details)
            *details = read.details;
        return false;
    }
    Json settings = read.document.value_or(Json::object());
    if (!settings.is_object()) {
        *error = QStringLiteral("the top level of %1 is %2, not an object.").arg(shown, described(settings));
        return false;
    }
    if (!settings.contains("hooks"))
        settings["hooks"] = Json::object();
    Json& hooks = settings["hooks"];
    if (!hooks.is_object()) {
        *error = QStringLiteral("\"hooks\" in %1 is %2, not an object.").arg(shown, described(hooks));
        return false;
    }
    // Every event is checked before any is changed: a refusal leaves nothing half merged.
    for (const QString& eventName : hookEvents()) {
        const auto value = hooks.find(toStd(eventName));
        if (value != hooks.end() && !value->is_array()) {
            *error = QStringLiteral("\"%1\" in the \"hooks\" of %2 is %3, not a list.")
                         .arg(eventName, shown, described(*value));
            return false;
        }
    }

    const OwnEntries own(hookScriptPath(), hookLauncherPath());
    const Json ownGroup = {{"hooks", Json::array({{{"type", "command"}, {"command", toStd(hookCommand(port))}}})}};
    for (const QString& eventName : hookEvents()) {
        Json& groups = hooks[toStd(eventName)];
        groups = mergedGroups(groups.is_array() ? std::move(groups) : Json::array(), own, ownGroup);
    }

    // Two spaces, as Claude Code writes the file; text stays UTF-8 rather than escaped.
    const std::string text = settings.dump(2) + '\n';
    // A file Tov writes stays one it reads again (to find its hook, or to take it out).
    if (qint64(text.size()) > kMaximumSettingsSize) {
        *error = QStringLiteral("with the hook, %1 would be larger than %2 MiB, which Tov does not read; it was left "
                                "as it was.")
                     .arg(shown)
                     .arg(kMaximumSettingsSize / (1024 * 1024));
        return false;
    }
    // Settings can hold keys and tokens: a file Tov creates is the user's alone. An existing file keeps
    // the mode its owner gave it, and one that cannot be written whole stays as it was.
    const FileSave save = saveFile(resolvedTarget(path), QByteArray(text.data(), qsizetype(text.size())),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!save.saved) {
        *error = ::notWritten(shown, save.problem);
        if (notWritten)
            *notWritten = true;
        return false;
    }
    return true;
}

bool HookInstaller::isInstalled() const
{
    if (!QFileInfo::exists(hookScriptPath()))
        return false;
    const bool hasLauncher = QFileInfo::exists(hookLauncherPath());
    const SettingsRead read = readSettings(settingsPath(), settingsPath());
    if (!read.document || !read.document->is_object())
        return false;
    const auto hooks = read.document->find("hooks");
    if (hooks == read.document->end() || !hooks->is_object())
        return false;
    const auto groups = hooks->find("Notification");
    if (groups == hooks->end() || !groups->is_array())
        return false;
    const OwnEntries own(hookScriptPath(), hookLauncherPath());
    for (const Json& group : *groups) {
        if (!group.is_object())
            continue;
        const auto entries = group.find("hooks");
        if (entries == group.end() || !entries->is_array())
            continue;
        for (const Json& entry : *entries)
            if (own.isOwn(entry) && (hasLauncher || !own.runsLauncher(entry)))
                return true;
    }
    return false;
}

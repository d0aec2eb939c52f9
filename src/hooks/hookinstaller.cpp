#include "hooks/hookinstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <optional>
#include <utility>

namespace {

const QString kScriptName = QStringLiteral("tov_hook.py");
const QString kLauncherName = QStringLiteral("tov_hook_launcher.py");

// True when the value is a list whose every element is an object.
bool isListOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray list = value.toArray();
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& element) { return element.isObject(); });
}

// Whether an entry's command runs the launcher (earlier installations ran the script itself).
bool runsLauncher(const QJsonObject& entry)
{
    const QJsonValue command = entry.value(QStringLiteral("command"));
    return command.isString() && command.toString().contains(kLauncherName);
}

// An entry this or an earlier installation wrote.
bool isOwnEntry(const QJsonObject& entry)
{
    const QJsonValue command = entry.value(QStringLiteral("command"));
    if (runsLauncher(entry) || (command.isString() && command.toString().contains(kScriptName)))
        return true;
    const QJsonValue url = entry.value(QStringLiteral("url"));
    return url.isString() && url.toString().contains(QStringLiteral("localhost"))
        && url.toString().endsWith(QStringLiteral("/hook"));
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

// The settings as stored: none when the file does not exist; an error when it exists but cannot be read
// or is not a JSON object or list (it is then left as it is).
struct SettingsRead {
    std::optional<QJsonDocument> document;
    QString error;
};

SettingsRead readSettings(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, parseError.errorString()};
    return {document, {}};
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
    return QCoreApplication::applicationDirPath() + u'/' + kScriptName;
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

QString HookInstaller::install(quint16 port) const
{
    QString error;
    if (!installScript(&error) || !updateSettings(port, &error))
        return QStringLiteral("Install failed: ") + error;
    return QStringLiteral("Hook installed. Restart Claude Code sessions to activate.");
}

bool HookInstaller::installScript(QString* error) const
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
        QFile::remove(target);
        QFile resource(resourcePath);
        if (!resource.copy(target)) {
            *error = resource.errorString();
            return false;
        }
        QFile copy(target);
        if (!copy.setPermissions(mode)) {
            *error = copy.errorString();
            return false;
        }
    }
    return true;
}

bool HookInstaller::updateSettings(quint16 port, QString* error) const
{
    const QString path = settingsPath();
    if (!QDir().mkpath(QFileInfo(path).path())) {
        *error = QStringLiteral("Could not create the folder ") + QFileInfo(path).path();
        return false;
    }
    const SettingsRead read = readSettings(path);
    if (!read.error.isEmpty()) {
        *error = read.error;
        return false;
    }
    QJsonObject settings = read.document && read.document->isObject() ? read.document->object() : QJsonObject();
    const QJsonValue hooksValue = settings.value(QStringLiteral("hooks"));
    QJsonObject hooks = hooksValue.isObject() ? hooksValue.toObject() : QJsonObject();

    const QJsonObject ownGroup{{QStringLiteral("hooks"),
                                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("command")},
                                                       {QStringLiteral("command"), hookCommand(port)}}}}};
    for (const QString& eventName : hookEvents()) {
        const QJsonValue existing = hooks.value(eventName);
        QJsonArray groups;
        for (const QJsonValue& groupValue : isListOfObjects(existing) ? existing.toArray() : QJsonArray()) {
            QJsonObject group = groupValue.toObject();
            const QJsonValue entries = group.value(QStringLiteral("hooks"));
            if (group.isEmpty() || !isListOfObjects(entries)) {
                groups.append(group);
                continue;
            }
            QJsonArray kept;
            for (const QJsonValue& entry : entries.toArray())
                if (!isOwnEntry(entry.toObject()))
                    kept.append(entry);
            if (kept.isEmpty())
                continue;
            group.insert(QStringLiteral("hooks"), kept);
            groups.append(group);
        }
        groups.append(ownGroup);
        hooks.insert(eventName, groups);
    }
    settings.insert(QStringLiteral("hooks"), hooks);

    QSaveFile file(resolvedTarget(path));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool HookInstaller::isInstalled() const
{
    if (!QFileInfo::exists(hookScriptPath()))
        return false;
    const bool hasLauncher = QFileInfo::exists(hookLauncherPath());
    const SettingsRead read = readSettings(settingsPath());
    if (!read.document || !read.document->isObject())
        return false;
    const QJsonValue hooks = read.document->object().value(QStringLiteral("hooks"));
    if (!hooks.isObject())
        return false;
    const QJsonValue groups = hooks.toObject().value(QStringLiteral("Notification"));
    if (!isListOfObjects(groups))
        return false;
    for (const QJsonValue& group : groups.toArray()) {
        const QJsonValue entries = group.toObject().value(QStringLiteral("hooks"));
        if (!isListOfObjects(entries))
            continue;
        for (const QJsonValue& entry : entries.toArray())
            if (isOwnEntry(entry.toObject()) && (hasLauncher || !runsLauncher(entry.toObject())))
                return true;
    }
    return false;
}

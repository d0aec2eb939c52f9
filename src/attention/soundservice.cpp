#include "attention/soundservice.h"

#include "core/debuglog.h"
#include "platform/defaults.h"
#include "platform/settings.h"
#include "platform/soundplayer.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

namespace {

const QString soundExtension = QStringLiteral(".oga");

// The classic system sound names that settings may hold, played with the nearest sound of the theme.
const QHash<QString, QString>& themeNamesOfClassicSounds()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("Basso"), QStringLiteral("dialog-error")},
        {QStringLiteral("Blow"), QStringLiteral("dialog-warning")},
        {QStringLiteral("Bottle"), QStringLiteral("bell")},
        {QStringLiteral("Frog"), QStringLiteral("phone-outgoing-busy")},
        {QStringLiteral("Funk"), QStringLiteral("suspend-error")},
        {QStringLiteral("Glass"), QStringLiteral("complete")},
        {QStringLiteral("Hero"), QStringLiteral("service-login")},
        {QStringLiteral("Morse"), QStringLiteral("message")},
        {QStringLiteral("Ping"), QStringLiteral("message-new-instant")},
        {QStringLiteral("Pop"), QStringLiteral("audio-volume-change")},
        {QStringLiteral("Purr"), QStringLiteral("window-question")},
        {QStringLiteral("Sosumi"), QStringLiteral("dialog-information")},
        {QStringLiteral("Submarine"), QStringLiteral("window-attention")},
        {QStringLiteral("Tink"), QStringLiteral("camera-shutter")},
    };
    return names;
}

} // namespace

QString rawValue(SoundEvent event)
{
    switch (event) {
    case SoundEvent::permissionPrompt:
        return QStringLiteral("permissionPrompt");
    case SoundEvent::taskComplete:
        return QStringLiteral("taskComplete");
    case SoundEvent::question:
        return QStringLiteral("question");
    }
    return {};
}

const QList<SoundEvent>& allSoundEvents()
{
    static const QList<SoundEvent> events{SoundEvent::permissionPrompt, SoundEvent::taskComplete, SoundEvent::question};
    return events;
}

std::optional<SoundEvent> soundEventFromText(QStringView text)
{
    for (SoundEvent event : allSoundEvents()) {
        if (rawValue(event) == text)
            return event;
    }
    return std::nullopt;
}

QString defaultSpecification(SoundEvent event)
{
    switch (event) {
    case SoundEvent::permissionPrompt:
        return Settings::defaultPermissionPromptSound;
    case SoundEvent::taskComplete:
        return Settings::defaultTaskCompleteSound;
    case SoundEvent::question:
        return Settings::defaultQuestionSound;
    }
    return {};
}

QString settingKey(SoundEvent event)
{
    return QStringLiteral("sound_") + rawValue(event);
}

SoundService::SoundService(Defaults& defaults, SoundPlayer& player, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_player(player)
{
}

bool SoundService::soundsEnabled() const
{
    return Settings::isSwitchOn(m_defaults, Settings::soundsEnabledKey);
}

std::optional<SoundEvent> SoundService::soundEventFor(const HookEvent& event, const SessionManager& sessions)
{
    switch (event.effectiveType()) {
    case HookEventType::preToolUse:
        if (event.toolName == QStringLiteral("AskUserQuestion"))
            return SoundEvent::question;
        return std::nullopt;
    case HookEventType::stop:
        if (event.lastAssistantMessage && SessionManager::asksQuestion(*event.lastAssistantMessage))
            return SoundEvent::question;
        return std::nullopt;
    case HookEventType::notification:
        if (!event.notificationType)
            return std::nullopt;
        switch (*event.notificationType) {
        case NotificationType::elicitationDialog:
            return SoundEvent::question;
        case NotificationType::taskComplete:
            return SoundEvent::taskComplete;
        case NotificationType::permissionPrompt: {
            const TovSession* session = sessions.findSession(event.sessionID);
            if (session && session->state() == SessionState::needsPermission)
                return SoundEvent::permissionPrompt;
            return std::nullopt;
        }
        case NotificationType::idlePrompt:
        case NotificationType::authSuccess:
            return std::nullopt;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void SoundService::handle(const HookEvent& event, const SessionManager& sessions)
{
    if (!soundsEnabled())
        return;
    const std::optional<SoundEvent> soundEvent = soundEventFor(event, sessions);
    if (!soundEvent)
        return;
    debugLog(QStringLiteral("SoundService: playing ") + rawValue(*soundEvent));
    play(*soundEvent);
}

void SoundService::play(SoundEvent event)
{
    if (!soundsEnabled())
        return;
    playSound(m_defaults.stringValue(settingKey(event)).value_or(defaultSpecification(event)), m_player);
}

void SoundService::playSound(const QString& specification, SoundPlayer& player)
{
    if (const std::optional<QString> file = soundFile(specification))
        player.play(*file);
}

std::optional<QString> SoundService::soundFile(const QString& specification, const QString& soundsFolder)
{
    if (specification == QStringLiteral("none"))
        return std::nullopt;
    const QString systemPrefix = QStringLiteral("system:");
    if (!specification.startsWith(systemPrefix))
        return QFileInfo(specification).isFile() ? std::optional<QString>(specification) : std::nullopt;

    const QString name = specification.mid(systemPrefix.size());
    const QString themeName = themeNamesOfClassicSounds().value(name, name);
    for (const QString& candidate : {themeName, name}) {
        const QString path = soundsFolder + QLatin1Char('/') + candidate + soundExtension;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

QStringList SoundService::systemSounds(const QString& soundsFolder)
{
    QStringList names;
    const QStringList entries = QDir(soundsFolder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (QString entry : entries) {
        if (!entry.endsWith(soundExtension))
            continue;
        names.append(entry.remove(soundExtension));
    }
    // The stored defaults are classic names: a picker must find them among its entries to show them chosen.
    for (auto it = themeNamesOfClassicSounds().cbegin(); it != themeNamesOfClassicSounds().cend(); ++it) {
        if (soundFile(QStringLiteral("system:") + it.key(), soundsFolder))
            names.append(it.key());
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

QString SoundService::systemSoundsFolder()
{
    return QStringLiteral("/usr/share/sounds/freedesktop/stereo");
}

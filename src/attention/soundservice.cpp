/*
 * Turns hook events into one of three sound occasions, reads the user's sound specification for
 * that occasion from the settings (or its default), resolves it to a file and hands it to the
 * player. The static helpers also build the list of theme sounds a user can pick, dropping
 * feedback sounds and classic aliases and sorting by title. A service instance holds only
 * references to the settings store and the player. The static functions take the sounds folder as
 * a parameter, so they can be tried against any folder.
 */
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

// Used both to build the paths that "system:" names resolve to and to pick and trim the folder
// entries that systemSounds offers, so only files with this extension are ever found or listed.
const QString soundExtension = QStringLiteral(".oga");

// The classic system sound names that settings may hold, played with the nearest sound of the theme.
const QHash<QString, QString>& themeNamesOfClassicSounds()
{
    // A function-local static, so it is built once on first use; keys are the text after
    // "system:", and every lookup falls back to the name itself.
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

// The words a user knows the freedesktop theme's sounds by: what each says, as a desktop's sound settings
// would name it.
const QHash<QString, QString>& titlesOfThemeSounds()
{
    // Keyed by theme names, not classic ones; soundTitle translates a classic name before looking
    // here.
    static const QHash<QString, QString> titles{
        {QStringLiteral("alarm-clock-elapsed"), QStringLiteral("Alarm Clock")},
        {QStringLiteral("bell"), QStringLiteral("Bell")},
        {QStringLiteral("camera-shutter"), QStringLiteral("Camera Shutter")},
        {QStringLiteral("complete"), QStringLiteral("Complete")},
        {QStringLiteral("dialog-error"), QStringLiteral("Error")},
        {QStringLiteral("dialog-information"), QStringLiteral("Information")},
        {QStringLiteral("dialog-warning"), QStringLiteral("Warning")},
        {QStringLiteral("message"), QStringLiteral("Message")},
        {QStringLiteral("message-new-instant"), QStringLiteral("New Instant Message")},
        {QStringLiteral("network-connectivity-established"), QStringLiteral("Network Connected")},
        {QStringLiteral("network-connectivity-lost"), QStringLiteral("Network Lost")},
        {QStringLiteral("phone-incoming-call"), QStringLiteral("Incoming Call")},
        {QStringLiteral("phone-outgoing-busy"), QStringLiteral("Busy Signal")},
        {QStringLiteral("phone-outgoing-calling"), QStringLiteral("Outgoing Call")},
        {QStringLiteral("service-login"), QStringLiteral("Log In")},
        {QStringLiteral("service-logout"), QStringLiteral("Log Out")},
        {QStringLiteral("suspend-error"), QStringLiteral("Suspend Error")},
        {QStringLiteral("window-attention"), QStringLiteral("Attention")},
        {QStringLiteral("window-question"), QStringLiteral("Question")},
    };
    return titles;
}

// The theme's sounds that answer something the user did to the machine, or test it, rather than call
// for attention: speaker channel tests, device and power plugging, volume changes, screenshots and the
// emptied bin.
bool isFeedbackSound(const QString& themeName)
{
    static const QStringList feedback = {
        QStringLiteral("audio-test-signal"), QStringLiteral("audio-volume-change"), QStringLiteral("device-added"),
        QStringLiteral("device-removed"), QStringLiteral("power-plug"), QStringLiteral("power-unplug"),
        QStringLiteral("screen-capture"), QStringLiteral("trash-empty"),
    };
    // The prefix covers the whole family of channel tests (for example "audio-channel-front-left")
    // without listing each one.
    return themeName.startsWith(QLatin1String("audio-channel-")) || feedback.contains(themeName);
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
    // Reached only for a value outside the enumerators, which gives empty text.
    return {};
}

const QList<SoundEvent>& allSoundEvents()
{
    static const QList<SoundEvent> events{SoundEvent::permissionPrompt, SoundEvent::taskComplete, SoundEvent::question};
    return events;
}

// Compares case-sensitively against each event's raw text in turn; unknown or empty text gives
// nullopt.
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
    // For example taskComplete gives "sound_taskComplete", the key that play reads.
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
    // The single switch that both handle and play check.
    return Settings::isSwitchOn(m_defaults, Settings::soundsEnabledKey);
}

std::optional<SoundEvent> SoundService::soundEventFor(const HookEvent& event, const SessionManager& sessions)
{
    switch (event.effectiveType()) {
    case HookEventType::preToolUse:
        // Only this tool counts; any other preToolUse event is silent.
        if (event.toolName == QStringLiteral("AskUserQuestion"))
            return SoundEvent::question;
        return std::nullopt;
    case HookEventType::stop:
        // Plays only when the event carries a last assistant message and SessionManager judges
        // that it asks something.
        if (event.lastAssistantMessage && SessionManager::asksQuestion(*event.lastAssistantMessage))
            return SoundEvent::question;
        return std::nullopt;
    case HookEventType::notification:
        // A word about a wait the user already ended is silent.
        if (sessions.isLateNotification(event))
            return std::nullopt;
        if (!event.notificationType) {
            // A kind the agent added since, by which it waits for the user: a question, when it made the
            // session wait for the answer.
            const TovSession* session = event.otherNotificationType ? sessions.findSession(event.sessionID) : nullptr;
            if (session && session->state() == SessionState::hasQuestion)
                return SoundEvent::question;
            return std::nullopt;
        }
        switch (*event.notificationType) {
        case NotificationType::elicitationDialog:
            return SoundEvent::question;
        case NotificationType::taskComplete:
            return SoundEvent::taskComplete;
        case NotificationType::permissionPrompt: {
            const TovSession* session = sessions.findSession(event.sessionID);
            // A permission prompt plays only while its session still waits for permission, so a
            // prompt already answered makes no sound.
            if (session && session->state() == SessionState::needsPermission)
                return SoundEvent::permissionPrompt;
            return std::nullopt;
        }
        case NotificationType::idlePrompt:
        case NotificationType::authSuccess:
            return std::nullopt;
        }
        // Reached only for a notification type outside the listed values.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void SoundService::handle(const HookEvent& event, const SessionManager& sessions)
{
    // Checked before classifying the event; play checks again because it can also be called
    // directly.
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
    // The default applies only when the key is absent; a stored "none", or a stored path that no
    // longer exists, plays nothing rather than falling back to the default.
    playSound(m_defaults.stringValue(settingKey(event)).value_or(defaultSpecification(event)), m_player);
}

void SoundService::playSound(const QString& specification, SoundPlayer& player)
{
    // An unresolved specification never reaches the player.
    if (const std::optional<QString> file = soundFile(specification))
        player.play(*file);
}

std::optional<QString> SoundService::soundFile(const QString& specification, const QString& soundsFolder)
{
    // Only this exact text silences; "None" would be taken as a file path.
    if (specification == QStringLiteral("none"))
        return std::nullopt;
    const QString systemPrefix = QStringLiteral("system:");
    if (!specification.startsWith(systemPrefix))
        return QFileInfo(specification).isFile() ? std::optional<QString>(specification) : std::nullopt;

    const QString name = specification.mid(systemPrefix.size());
    // For example "system:Blow" gives name "Blow" and themeName "dialog-warning".
    const QString themeName = themeNamesOfClassicSounds().value(name, name);
    // The theme file is tried first, then a file under the given name: "Blow" tries
    // dialog-warning.oga, then Blow.oga.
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
    // Only regular files are listed, so folders that happen to end in the extension are skipped.
    const QStringList entries = QDir(soundsFolder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (!entry.endsWith(soundExtension))
            continue;
        // For example "bell.oga" becomes "bell".
        const QString name = entry.chopped(soundExtension.size());
        // A file named as a classic sound is not what that name plays.
        if (!isFeedbackSound(name) && themeSoundName(name) == name)
            names.append(name);
    }
    // Titles compare case-insensitively, and equal titles fall back to the raw names, so the order
    // is the same on every run; "bell" ("Bell") sorts before "dialog-warning" ("Warning").
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int byTitle = soundTitle(a).compare(soundTitle(b), Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a < b;
    });
    return names;
}

QString SoundService::themeSoundName(const QString& name)
{
    return themeNamesOfClassicSounds().value(name, name);
}

QString SoundService::soundTitle(const QString& name)
{
    // Translating first lets a classic name such as "Blow" take the title of the sound it plays.
    const QString themeName = themeSoundName(name);
    if (const auto known = titlesOfThemeSounds().constFind(themeName); known != titlesOfThemeSounds().cend())
        return *known;
    QString title;
    // Each character that follows a separator, or starts the name, is capitalised and the rest are
    // kept as they are: "bark_loud-2" reads "Bark Loud 2". Adjacent separators leave several
    // spaces.
    bool wordStart = true;
    for (const QChar c : themeName) {
        if (c == u'-' || c == u'_') {
            title.append(u' ');
            wordStart = true;
            continue;
        }
        title.append(wordStart ? c.toUpper() : c);
        wordStart = false;
    }
    return title;
}

QString SoundService::systemSoundsFolder()
{
    // The default folder for soundFile and systemSounds.
    return QStringLiteral("/usr/share/sounds/freedesktop/stereo");
}

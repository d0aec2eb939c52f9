#pragma once

#include "core/hookevent.h"

#include <QObject>
#include <QStringList>
#include <optional>

class Defaults;
class SessionManager;
class SoundPlayer;

// The occasions that have a sound, in the order screens list them.
enum class SoundEvent { permissionPrompt, taskComplete, question };

QString rawValue(SoundEvent event);
std::optional<SoundEvent> soundEventFromText(QStringView text);
const QList<SoundEvent>& allSoundEvents();
// "system:Blow", "system:Glass", "system:Purr".
QString defaultSpecification(SoundEvent event);
// "sound_" + the raw text.
QString settingKey(SoundEvent event);

// Plays the sound the user chose when a hook event shows that a session needs them. A sound
// specification is "none", "system:" + a sound name, or the path of a sound file.
class SoundService : public QObject
{
    Q_OBJECT

public:
    // The player is not owned; it must outlive the service.
    explicit SoundService(Defaults& defaults, SoundPlayer& player, QObject* parent = nullptr);

    // Called after the registry has applied the event; plays at most one sound.
    void handle(const HookEvent& event, const SessionManager& sessions);
    void play(SoundEvent event);
    bool soundsEnabled() const;
    // The player this service plays through, for the screens' previews.
    SoundPlayer& player() const { return m_player; }

    // The sound an event asks for, before the settings are read.
    static std::optional<SoundEvent> soundEventFor(const HookEvent& event, const SessionManager& sessions);

    // Starts one specification at once; a sound that cannot be found plays nothing, silently.
    static void playSound(const QString& specification, SoundPlayer& player);
    // The file a specification names, when there is one to play.
    static std::optional<QString> soundFile(const QString& specification,
                                            const QString& soundsFolder = systemSoundsFolder());

    // The names offered as "system:" + name: the desktop's own sounds, the files of its sound theme, less
    // those that are no alert (speaker tests, device and volume feedback), in the order of their titles.
    // The classic names that settings may hold ("Blow", the defaults among them) still play, each the
    // theme's sound it stands for, but are not offered a second time.
    static QStringList systemSounds(const QString& soundsFolder = systemSoundsFolder());
    // The theme's name of the sound a system sound name plays: "dialog-warning" for "Blow"; any other
    // name as it is.
    static QString themeSoundName(const QString& name);
    // The name a system sound is shown by, in words a user knows it by: "Warning" for "dialog-warning"
    // (and so for "Blow", which plays it); a sound the theme names otherwise reads in its own words,
    // hyphens and underscores parting them, each capitalised ("bark-loud" reads "Bark Loud").
    static QString soundTitle(const QString& name);
    // The freedesktop sound theme's folder.
    static QString systemSoundsFolder();

private:
    Defaults& m_defaults;
    SoundPlayer& m_player;
};

/*
 * Backs one row of the sound settings, tied to one sound event. The event picks the label, the
 * symbol and the name of the Settings property holding the choice, which the row reads and writes
 * through Qt's meta-object system. The picker's entries are the system sounds, the chosen file
 * when there is one, and "Custom…". Choosing by index or by value stores the value, or opens the
 * file picker for a custom sound.
 */
#include "views/settings/soundsettingrow.h"

#include "platform/filepicker.h"
#include "platform/settings.h"
#include "views/common/soundchoices.h"

#include <QMetaProperty>
#include <QPointer>
#include <QVariantMap>

namespace {

// A stored value that is neither this nor starts with systemPrefix is listed in entries() as a
// custom file.
const QString noneValue = QStringLiteral("none");
const QString systemPrefix = QStringLiteral("system:");

// What a row shows for its event, and the property of the settings that holds its choice.
struct RowTraits {
    QString label;
    QString symbol;
    const char* settingsProperty;
};

// Any event not matched by a case, question among them, gets the question traits.
const RowTraits& traitsOf(SoundEvent event)
{
    static const RowTraits permissionPrompt{QStringLiteral("Permission Prompt"),
                                            QStringLiteral("exclamationmark.triangle.fill"), "soundPermissionPrompt"};
    static const RowTraits taskComplete{QStringLiteral("Task Complete"), QStringLiteral("checkmark.circle.fill"),
                                        "soundTaskComplete"};
    static const RowTraits question{QStringLiteral("Question"), QStringLiteral("questionmark.circle.fill"),
                                    "soundQuestion"};
    switch (event) {
    case SoundEvent::permissionPrompt:
        return permissionPrompt;
    case SoundEvent::taskComplete:
        return taskComplete;
    case SoundEvent::question:
        break;
    }
    return question;
}

QMetaProperty settingsProperty(SoundEvent event)
{
    const QMetaObject& meta = Settings::staticMetaObject;
    // Found by name at each call, so each traits string must match a Q_PROPERTY of Settings.
    return meta.property(meta.indexOfProperty(traitsOf(event).settingsProperty));
}

} // namespace

SoundSettingRow::SoundSettingRow(SoundEvent event, Settings& settings, SoundService& sounds, FilePicker& filePicker,
                                 QObject* parent)
    : QObject(parent)
    , m_event(event)
    , m_settings(settings)
    , m_sounds(sounds)
    , m_filePicker(filePicker)
{
    // Whoever changes the stored choice (this row, the setup window), the picker follows.
    const QMetaMethod notify = settingsProperty(m_event).notifySignal();
    // The notify signal is known only at run time, so it is connected as a QMetaMethod. The slot
    // must keep the signature settingChanged() for indexOfSlot to find it.
    connect(&m_settings, notify, this, staticMetaObject.method(staticMetaObject.indexOfSlot("settingChanged()")));
}

void SoundSettingRow::settingChanged()
{
    // Entries first: a picker given new entries starts over at the first, and the selection that follows
    // puts it on the chosen one.
    Q_EMIT entriesChanged();
    Q_EMIT selectionChanged();
}

QString SoundSettingRow::label() const
{
    return traitsOf(m_event).label;
}

QString SoundSettingRow::symbol() const
{
    return traitsOf(m_event).symbol;
}

QString SoundSettingRow::selection() const
{
    // Read through the property at each call, so a change made anywhere shows at once.
    return settingsProperty(m_event).read(&m_settings).toString();
}

void SoundSettingRow::store(const QString& sound)
{
    settingsProperty(m_event).write(&m_settings, sound);
}

QVariantList SoundSettingRow::entries() const
{
    // Built anew at each call from the system sounds and the current choice.
    QVariantList list = SoundChoices::systemSoundEntries(m_systemSounds);
    list.append(SoundChoices::divider());
    const QString chosen = selection();
    // A chosen file appears as its own entry between dividers; for example, "/sounds/ding.wav"
    // adds an entry titled by SoundChoices::title.
    if (chosen != noneValue && !chosen.startsWith(systemPrefix)) {
        list.append(SoundChoices::entry(SoundChoices::title(chosen), chosen));
        list.append(SoundChoices::divider());
    }
    list.append(SoundChoices::entry(QStringLiteral("Custom…"), customValue));
    return list;
}

int SoundSettingRow::selectedIndex() const
{
    // The index moves with the entries: a chosen file inserts two of them before "Custom…".
    return SoundChoices::indexOf(entries(), selection());
}

QString SoundSettingRow::selectionTitle() const
{
    return SoundChoices::title(selection());
}

void SoundSettingRow::setSystemSounds(const QStringList& names)
{
    // Unchanged names emit nothing, so the picker is not reset.
    if (names == m_systemSounds)
        return;
    m_systemSounds = names;
    Q_EMIT entriesChanged();
    Q_EMIT selectionChanged();
}

void SoundSettingRow::select(const QString& value)
{
    if (value == customValue) {
        chooseCustomSound();
        // The picker shows "Custom…" now; it goes back to the selection until a file is chosen.
        Q_EMIT selectionChanged();
        return;
    }
    if (value.isEmpty()) {   // a divider
        // Nothing is stored; the signal puts the picker back on the stored choice.
        Q_EMIT selectionChanged();
        return;
    }
    // Writing the property fires its notify signal, which reaches settingChanged and refreshes
    // this row.
    store(value);
}

void SoundSettingRow::choose(int entryIndex)
{
    const QVariantList list = entries();
    // An index outside the list, for example -1 or list.size(), stores nothing and puts the picker
    // back.
    if (entryIndex < 0 || entryIndex >= list.size()) {
        Q_EMIT selectionChanged();
        return;
    }
    select(list.at(entryIndex).toMap().value(QStringLiteral("value")).toString());
}

void SoundSettingRow::chooseCustomSound()
{
    const FilePickerRequest request{customChoiceMessage(), soundFileExtensions(), QStringLiteral("Sound files")};
    // The answer may come after the row is gone, which the QPointer catches. A cancelled pick
    // (nullopt), an empty path or a file without one of the listed extensions stores nothing.
    m_filePicker.chooseFile(request, [row = QPointer<SoundSettingRow>(this)](std::optional<QString> path) {
        if (!row || !path || path->isEmpty() || !FilePicker::hasExtension(*path, soundFileExtensions()))
            return;
        row->store(*path);
    });
}

void SoundSettingRow::preview()
{
    // Plays whatever is stored, through the service's player.
    SoundService::playSound(selection(), m_sounds.player());
}

QString SoundSettingRow::customChoiceMessage() const
{
    return QStringLiteral("Choose a sound file for ") + label();
}

const QStringList& SoundSettingRow::soundFileExtensions()
{
    // Used both as the picker's filter and to check the chosen path.
    static const QStringList extensions{
        QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("mp3"), QStringLiteral("wav"),
        QStringLiteral("wave"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("oga"),
    };
    return extensions;
}

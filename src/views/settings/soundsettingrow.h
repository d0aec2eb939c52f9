#pragma once

#include "attention/soundservice.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class FilePicker;
class Settings;

// One row of the Sounds section: the sound chosen for one event, the picker's entries, the custom file
// choice and the preview. The choice is read from and written to the settings at once.
class SoundSettingRow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the General tab's view model")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionTitle READ selectionTitle NOTIFY selectionChanged)

public:
    // The picker's value that asks for a file; never stored.
    static inline const QString customValue = QStringLiteral("__custom__");

    // The row offers no system sounds until the tab hands it their list (setSystemSounds).
    SoundSettingRow(SoundEvent event, Settings& settings, SoundService& sounds, FilePicker& filePicker,
                    QObject* parent = nullptr);

    SoundEvent event() const { return m_event; }
    QString key() const { return rawValue(m_event); }
    QString label() const;
    QString symbol() const;

    // The sound chosen for the event ("none", "system:" and a name, or a file), its default when none is stored.
    QString selection() const;
    // The picker's entries from top to bottom, each a map of "text", "value" and "divider" (a line with
    // no text or value): "None", the system sounds, the chosen file where there is one, "Custom…".
    QVariantList entries() const;
    // Where the selection stands among the entries; -1 when it matches none (a sound no longer listed).
    int selectedIndex() const;
    // What the picker shows for the selection, listed or not: "None", a sound's title, a file's name.
    QString selectionTitle() const;

    void setSystemSounds(const QStringList& names);

    // The picker's choice: a sound is stored at once; the custom value asks for a file instead.
    Q_INVOKABLE void select(const QString& value);
    Q_INVOKABLE void choose(int entryIndex);
    // Asks for a sound file; a confirmed file with a sound file's extension becomes the selection, a
    // cancelled choice changes nothing.
    Q_INVOKABLE void chooseCustomSound();
    Q_INVOKABLE void preview();

    // "Choose a sound file for Question".
    QString customChoiceMessage() const;
    // AIFF, MP3, WAVE and m4a files, and the OGG files of the desktop's sound theme.
    static const QStringList& soundFileExtensions();

Q_SIGNALS:
    // Also emitted when a choice left the selection as it was, so that a picker showing the value it was
    // just given goes back to the selection.
    void selectionChanged();
    void entriesChanged();

private Q_SLOTS:
    void settingChanged();

private:
    void store(const QString& sound);

    const SoundEvent m_event;
    Settings& m_settings;
    SoundService& m_sounds;
    FilePicker& m_filePicker;
    QStringList m_systemSounds;
};

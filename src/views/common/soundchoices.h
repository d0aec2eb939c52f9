#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// What a sound picker offers and shows, alike in setup and in the settings window. An entry is a map of
// "text" (what it reads), "value" (the sound specification it chooses) and "divider" (a line with neither).
namespace SoundChoices {

QVariantMap entry(const QString& text, const QString& value);
QVariantMap divider();

// "None", a divider, then each system sound by its title, choosing "system:" and its name.
QVariantList systemSoundEntries(const QStringList& systemSounds);

// Where a selection stands among the entries; -1 when it stands nowhere (a sound no longer listed). A
// classic sound name stands where the theme's sound that it plays does: a stored "system:Blow" shows as the
// sound it plays, and stays stored until another is chosen.
int indexOf(const QVariantList& entries, const QString& selection);

// What a picker shows for a selection: "None", a system sound's title, or a sound file's name.
QString title(const QString& selection);

} // namespace SoundChoices

/*
 * Builds and reads the entry maps a sound picker uses. A selection is "none", "system:" plus a
 * sound name, or a file path. indexOf maps a system name to its theme name through SoundService
 * before comparing, and title turns a selection into its displayed text.
 */
#include "views/common/soundchoices.h"

#include "attention/soundservice.h"

#include <QVariantMap>

namespace {

const QString noneValue = QStringLiteral("none");
const QString systemPrefix = QStringLiteral("system:");

// A selection in the form its entry carries: a classic name as the theme's name of what it plays.
QString entryValueOf(const QString& selection)
{
    if (!selection.startsWith(systemPrefix))
        return selection;
    // Only the part after the prefix is mapped. The prefix is kept so the result compares with the
    // values systemSoundEntries builds.
    return systemPrefix + SoundService::themeSoundName(selection.mid(systemPrefix.size()));
}

} // namespace

QVariantMap SoundChoices::entry(const QString& text, const QString& value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}, {QStringLiteral("divider"), false}};
}

QVariantMap SoundChoices::divider()
{
    return {{QStringLiteral("text"), QString()}, {QStringLiteral("value"), QString()}, {QStringLiteral("divider"), true}};
}

QVariantList SoundChoices::systemSoundEntries(const QStringList& systemSounds)
{
    QVariantList list{entry(QStringLiteral("None"), noneValue), divider()};
    for (const QString& name : systemSounds)
        list.append(entry(SoundService::soundTitle(name), systemPrefix + name));
    return list;
}

int SoundChoices::indexOf(const QVariantList& entries, const QString& selection)
{
    const QString wanted = entryValueOf(selection);
    for (int index = 0; index < entries.size(); ++index) {
        const QVariantMap item = entries.at(index).toMap();
        // Dividers are skipped even though their value is empty, so an empty selection never lands
        // on one.
        if (!item.value(QStringLiteral("divider")).toBool() && item.value(QStringLiteral("value")).toString() == wanted)
            return index;
    }
    return -1;
}

QString SoundChoices::title(const QString& selection)
{
    if (selection == noneValue)
        return QStringLiteral("None");
    if (selection.startsWith(systemPrefix))
        return SoundService::soundTitle(selection.mid(systemPrefix.size()));
    // A file: the last component of its path.
    QStringView path(selection);
    // Trailing slashes are dropped, but never the last character. "/music/bell.oga/" gives
    // "bell.oga", and "///" shrinks to "/".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path.toString();
    // With no slash, lastIndexOf gives -1, so mid(0) returns the whole selection.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toString();
}

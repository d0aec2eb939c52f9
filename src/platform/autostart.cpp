/*
 * Reads and writes the XDG autostart desktop entry for this executable. isEnabled() parses the
 * [Desktop Entry] group for Exec and Hidden and compares the first Exec argument with the
 * executable. enable() writes entryText() through saveFile, and disable() removes the file.
 * execArgument() quotes Exec values and execArguments() reads them back, each built on the
 * string-value escapes of escapedValue() and unescapedValue(), so any path reads back as itself. A
 * write failure is logged and posted as a user notice, and the next successful write dismisses
 * that same notice.
 */
#include "platform/autostart.h"

#include "core/debuglog.h"
#include "core/usernotices.h"
#include "platform/filesave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

const QString entryGroup = QStringLiteral("[Desktop Entry]");

// What the user was last told of an entry that could not be written: taken back once one is. Main thread.
QString& toldTrouble()
{
    static QString told;
    return told;
}

// A string value as the file holds it, with its escapes read: "\s", "\n", "\t", "\r" and "\\". Any other
// backslash stays, for the Exec quoting to read.
QString unescapedValue(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar character = value[i];
        // A lone trailing backslash has nothing to escape and is kept as it stands.
        if (character != QLatin1Char('\\') || i + 1 == value.size()) {
            text.append(character);
            continue;
        }
        const QChar next = value[i + 1];
        switch (next.unicode()) {
        case 's': text.append(QLatin1Char(' ')); break;
        case 'n': text.append(QLatin1Char('\n')); break;
        case 't': text.append(QLatin1Char('\t')); break;
        case 'r': text.append(QLatin1Char('\r')); break;
        case '\\': text.append(QLatin1Char('\\')); break;
        // Unknown escapes such as \" keep both characters, so execArguments() still sees the
        // backslash that escapes inside quotes.
        default: text.append(character).append(next); break;
        }
        // Skips the escaped character, which was consumed together with its backslash.
        ++i;
    }
    return text;
}

// Spaces are not written as \s, because execArgument() always opens with a quote and so a value
// never begins with a space.
QString escapedValue(QStringView text)
{
    QString value;
    value.reserve(text.size() + 8);
    for (const QChar character : text) {
        switch (character.unicode()) {
        case '\\': value.append(QLatin1String("\\\\")); break;
        case '\n': value.append(QLatin1String("\\n")); break;
        case '\t': value.append(QLatin1String("\\t")); break;
        case '\r': value.append(QLatin1String("\\r")); break;
        default: value.append(character); break;
        }
    }
    return value;
}

struct EntryKeys {
    std::optional<QString> exec;
    bool hidden = false;
};

// The keys of the main group that tell whether the entry starts Tov.
EntryKeys readEntry(const QByteArray& bytes)
{
    EntryKeys keys;
    bool inEntryGroup = false;
    const QString text = QString::fromUtf8(bytes);
    // Lines are trimmed, so indentation and the \r of CRLF files do not stop keys from matching.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Only keys under the exact [Desktop Entry] header count; any other header switches
            // reading off until that one comes back.
            inEntryGroup = line == entryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntryGroup || equals < 0)
            continue;
        const QStringView key = line.left(equals).trimmed();
        const QStringView value = line.mid(equals + 1).trimmed();
        // A key that appears twice keeps its last value.
        if (key == QLatin1String("Exec"))
            keys.exec = value.toString();
        else if (key == QLatin1String("Hidden"))
            keys.hidden = value == QLatin1String("true");
    }
    return keys;
}

bool sameExecutable(const QString& named, const QString& executable)
{
    if (named == executable)
        return true;
    // A symlink or relative path to the same file matches by canonical path; a missing file gives
    // an empty canonical path and never matches.
    const QString canonical = QFileInfo(named).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(executable).canonicalFilePath();
}

} // namespace

Autostart::Autostart(QString configHome, QString executable)
    : m_configHome(std::move(configHome))
    , m_executable(std::move(executable))
{
}

QString Autostart::defaultConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (QDir::isAbsolutePath(configured))
        return configured;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString Autostart::defaultExecutable()
{
    return QCoreApplication::applicationFilePath();
}

QString Autostart::entryPath() const
{
    return m_configHome + QStringLiteral("/autostart/tov.desktop");
}

bool Autostart::isEnabled() const
{
    QFile file(entryPath());
    // A missing file, or a folder at the entry path, reads as disabled rather than as an error.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const EntryKeys keys = readEntry(file.readAll());
    if (keys.hidden || !keys.exec)
        return false;
    const std::optional<QStringList> arguments = execArguments(*keys.exec);
    // Only the first argument is compared, so further arguments in Exec do not change the answer.
    return arguments && !arguments->isEmpty() && sameExecutable(arguments->first(), m_executable);
}

bool Autostart::enable(QString* error) const
{
    const QString folder = QFileInfo(entryPath()).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("Cannot create the folder ") + folder;
        return false;
    }
    // Written whole or not at all: a desktop session never reads half an entry.
    const FileSave save = saveFile(entryPath(), entryText(m_executable).toUtf8(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ReadOther);
    if (!save.saved) {
        // The switch goes back by itself; the sentence says why.
        debugLog(QStringLiteral("Autostart: could not write ") + entryPath() + QStringLiteral(": ") + save.problem);
        toldTrouble() = QStringLiteral("Tov could not turn on Launch at Login: %1 could not be written (%2), and the "
                                       "switch stays off.")
                            .arg(entryPath(), save.problem);
        UserNotices::shared().post(toldTrouble());
        if (error)
            *error = save.problem;
        return false;
    }
    // std::exchange hands dismiss() the last posted text and clears it, so the same notice is not
    // dismissed twice.
    UserNotices::shared().dismiss(std::exchange(toldTrouble(), QString()));
    return true;
}

bool Autostart::disable(QString* error) const
{
    QFile file(entryPath());
    // A dangling symlink reports as not existing, yet it is still an entry to remove, hence the
    // second check.
    if (!file.exists() && !QFileInfo(entryPath()).isSymLink())
        return true;
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString Autostart::entryText(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tovarine\n"
                          "Comment=Brings the Claude Code sessions that need you to your attention\n"
                          "Exec=%1\n"
                          "Icon=tov\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(executable));
}

QString Autostart::execArgument(const QString& argument)
{
    // For /opt/my app/a$b the quoted form is "/opt/my app/a\$b", and escapedValue() then doubles
    // the backslash, so the file holds "/opt/my app/a\\$b".
    QString quoted = QStringLiteral("\"");
    for (const QChar character : argument) {
        switch (character.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted.append(QLatin1Char('\\')).append(character);
            break;
        // A % starts a field code in an Exec line, so a literal one is doubled.
        case '%':
            quoted.append(QLatin1String("%%"));
            break;
        default:
            quoted.append(character);
            break;
        }
    }
    quoted.append(QLatin1Char('"'));
    return escapedValue(quoted);
}

std::optional<QStringList> Autostart::execArguments(const QString& value)
{
    // String-value escapes are read first and the quoting second, the reverse of the order in
    // which execArgument() applies them.
    const QString text = unescapedValue(value);
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text[i];
        if (quoted) {
            if (character == QLatin1Char('"')) {
                quoted = false;
            } else if (character == QLatin1Char('\\') && i + 1 < text.size()
                       && QStringView(u"\"`$\\").contains(text[i + 1])) {
                argument.append(text[++i]);
            } else if (character == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) {
                argument.append(text[++i]);
            } else {
                argument.append(character);
            }
            continue;
        }
        // Outside quotes, spaces, tabs and newlines separate arguments; inArgument keeps an empty
        // quoted "" as an argument of its own.
        if (character == QLatin1Char(' ') || character == QLatin1Char('\t') || character == QLatin1Char('\n')) {
            if (inArgument)
                arguments.append(argument);
            argument.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (character == QLatin1Char('"')) {
            quoted = true;
        } else if (character == QLatin1Char('\\') && i + 1 < text.size()) {
            argument.append(text[++i]);
        } else if (character == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%')) {
            argument.append(text[++i]);
        } else {
            argument.append(character);
        }
    }
    // An unclosed quote makes the whole value unreadable, which isEnabled() reports as false.
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(argument);
    return arguments;
}

/*
 * Keeps the settings as a map mirrored in a JSON file, read and written from any thread under one
 * mutex. Reads come from the in-memory map. Each change is first recorded as unsaved; the file is
 * then read again, every unsaved change is laid over it, and the result becomes the map and is
 * saved whole, so keys another process wrote in the meantime survive. A change that cannot be
 * saved stays pending, and a single-shot timer on the object's thread tries again, doubling its
 * pause from 2 s up to 60 s until a save succeeds. A file that cannot be read or parsed is moved
 * aside and the user is told, and the settings start empty.
 */
#include "platform/defaults.h"

#include "core/debuglog.h"
#include "core/usernotices.h"
#include "platform/appsupport.h"
#include "platform/filesave.h"
#include "platform/ownerfile.h"
#include "platform/regularfile.h"

#include <QCoreApplication>
#include <QCborValue>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Keeps only the kinds the typed getters accept. Null, objects, and arrays holding anything but
// strings give an invalid QVariant, which valuesFromJson leaves out: ["a", 1] is dropped entirely.
QVariant variantFromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // QJsonValue keeps integers exact internally; QCborValue tells which kind was read.
        const QCborValue cbor = QCborValue::fromJsonValue(value);
        // A 3 in the file becomes a qint64, so integerValue finds it; 3.5 stays a double.
        if (cbor.isInteger())
            return QVariant::fromValue<qint64>(cbor.toInteger());
        return value.toDouble();
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList list;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString())
                return {};
            list.append(element.toString());
        }
        return list;
    }
    default:
        return {};
    }
}

// Types outside this list give Undefined, and jsonFromValues leaves such keys out of the file.
QJsonValue jsonFromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

// The values of the file's bytes; none when they are not a JSON object. Blank bytes are an empty file.
std::optional<QVariantMap> valuesFromJson(const QByteArray& bytes)
{
    QVariantMap values;
    // A file of whitespace alone reads as no settings and is not moved aside.
    if (bytes.trimmed().isEmpty())
        return values;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // A top-level array or broken syntax gives nullopt, and readFile then moves the file aside.
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = variantFromJson(it.value());
        if (value.isValid())
            values.insert(it.key(), value);
    }
    return values;
}

QByteArray jsonFromValues(const QVariantMap& values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonValue value = jsonFromVariant(it.value());
        if (!value.isUndefined())
            object.insert(it.key(), value);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// The pauses before writing unsaved changes again: short at first, for a disk that was full for a moment.
constexpr int firstSaveAgainMs = 2'000;
constexpr int longestSaveAgainMs = 60'000;

} // namespace

Defaults& Defaults::standard()
{
    // A function-local static is set up only once, even when several threads call at the same
    // time, so there is one Defaults; it is never deleted.
    static Defaults* defaults = [] {
        auto* made = new Defaults(applicationConfigDirectory() + QStringLiteral("/defaults.json"));
        // Made on whichever thread reads first: it lives on the main thread all the same, where its pause
        // before saving again runs.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *defaults;
}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_saveAgain(this)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_saveAgain.setSingleShot(true);
    // saveAgain doubles this pause after each failed try; a later successful save sets it back
    // here.
    m_saveAgain.setInterval(firstSaveAgainMs);
    connect(&m_saveAgain, &QTimer::timeout, this, &Defaults::saveAgain);
    QMutexLocker lock(&m_mutex);
    m_values = readFile();
}

Defaults::~Defaults() = default;

QString Defaults::filePath() const
{
    return m_filePath;
}

QVariantMap Defaults::readFile() const
{
    const RegularFileContents file = readRegularFile(m_filePath, fileSizeLimit);
    // A missing file, as on a first run, means no settings and no notice.
    if (file.status == RegularFileContents::Status::missing)
        return {};
    QString problem = file.problem;
    // A file that readRegularFile could not read, for the reason in its problem text, is moved
    // aside just like one that is not a JSON object.
    if (file.status == RegularFileContents::Status::read) {
        if (const std::optional<QVariantMap> values = valuesFromJson(file.bytes))
            return *values;
        problem = QStringLiteral("not a JSON object");
    }
    // The next write would replace it: what the user had is kept, for them to mend, and never read again.
    const SetAside moved = setAside(m_filePath, QStringLiteral("unusable"));
    // When the move fails, the user is not told and the settings start empty.
    if (moved.keptAs.isEmpty()) {
        debugLog(QStringLiteral("Defaults: could not read ") + m_filePath + QStringLiteral(" (") + problem
                 + QStringLiteral(") and could not move it aside: ") + moved.problem);
        return {};
    }
    debugLog(QStringLiteral("Defaults: could not read ") + m_filePath + QStringLiteral(" (") + problem
             + QStringLiteral("), kept it as ") + moved.keptAs);
    UserNotices::shared().post(QStringLiteral("Tov could not read its settings (%1): they were kept as %2, and "
                                              "Tov goes on with its default settings.")
                                   .arg(problem, moved.keptAs));
    return {};
}

// Every caller holds m_mutex. An empty optional means removal. m_unsaved holds one entry per key,
// so a later change replaces a pending one: setting "a" and then removing it, with both saves
// failing, leaves "a" to be removed at the next save.
void Defaults::write(const QString& key, const std::optional<QVariant>& value)
{
    m_unsaved.insert(key, value);
    // What another process (a second Tov) wrote since is kept; only the keys changed here change.
    QVariantMap values = readFile();
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
        if (it.value())
            values.insert(it.key(), *it.value());
        else
            values.remove(it.key());
    }
    // m_values takes the change even if the save below fails, so readers see it at once.
    m_values = values;
    // A new file replaces the old one in one step and keeps its mode: one made so or mended to its owner's
    // alone stays so, and a new one is so from the start.
    restrictExistingFileToOwner(m_filePath);
    const FileSave save = saveFile(m_filePath, jsonFromValues(values), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (save.saved) {
        // Every pending change was in the file just saved, so none stays unsaved.
        m_unsaved.clear();
        if (m_trouble.saved(QStringLiteral("Defaults: saved ") + m_filePath + QStringLiteral(" again")))
            QMetaObject::invokeMethod(&m_saveAgain, [this] {
                m_saveAgain.stop();
                m_saveAgain.setInterval(firstSaveAgainMs);
            });
        return;
    }
    m_trouble.failed(QStringLiteral("Defaults: could not write ") + m_filePath + QStringLiteral(": ") + save.problem
                         + QStringLiteral("; the file was left as it was"),
                     QStringLiteral("Tov could not save its settings to %1 (%2): the file was left as it was, and Tov "
                                    "keeps the changed settings and saves them once it can.")
                         .arg(m_filePath, save.problem));
    // The timer belongs to the defaults' thread; a writer on another thread asks it there.
    QMetaObject::invokeMethod(&m_saveAgain, [this] {
        // Starting the timer only when it is idle keeps repeated failures from pushing the next
        // try further away.
        if (!m_saveAgain.isActive())
            m_saveAgain.start();
    });
}

void Defaults::saveAgain()
{
    {
        QMutexLocker lock(&m_mutex);
        // A write that has succeeded since the timer was armed leaves nothing to do, and the timer
        // is not started again.
        if (m_unsaved.isEmpty())
            return;
        // One of the changes again: write() writes the others with it.
        const QString key = m_unsaved.cbegin().key();
        const std::optional<QVariant> value = m_unsaved.cbegin().value();
        write(key, value);
        if (m_unsaved.isEmpty())
            return;
    }
    // The pause grows 2000 → 4000 → 8000 → 16000 → 32000 → 60000 ms; 64000 is capped at 60000.
    m_saveAgain.setInterval(std::min(m_saveAgain.interval() * 2, longestSaveAgainMs));
    m_saveAgain.start();
}

bool Defaults::hasUnsavedChanges() const
{
    QMutexLocker lock(&m_mutex);
    return !m_unsaved.isEmpty();
}

QVariant Defaults::rawValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

bool Defaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    // Values are never converted: a "true" string gives nullopt.
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> Defaults::integerValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    // Doubles are refused, so 2.5 gives nullopt, while doubleValue accepts integers, turning 3
    // into 3.0.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> Defaults::stringListValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    if (value.typeId() != QMetaType::QStringList)
        return std::nullopt;
    return value.toStringList();
}

void Defaults::setValue(const QString& key, const QVariant& value)
{
    {
        QMutexLocker lock(&m_mutex);
        write(key, value);
    }
    // Emitted after the lock is released, so connected slots can call the getters, which take the
    // lock themselves; it is emitted even when the save failed, since m_values already holds the
    // change.
    Q_EMIT changed(key);
}

void Defaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        write(key, std::nullopt);
    }
    Q_EMIT changed(key);
}

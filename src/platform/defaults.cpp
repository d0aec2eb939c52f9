#include "platform/defaults.h"

#include "core/debuglog.h"
#include "platform/appsupport.h"
#include "platform/ownerfile.h"

#include <QCborValue>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QVariant variantFromJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // QJsonValue keeps integers exact internally; QCborValue tells which kind was read.
        const QCborValue cbor = QCborValue::fromJsonValue(value);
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

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QVariant value = variantFromJson(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QJsonValue value = jsonFromVariant(it.value());
        if (!value.isUndefined())
            object.insert(it.key(), value);
    }
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

} // namespace

Defaults& Defaults::standard()
{
    static Defaults* defaults = new Defaults(applicationConfigDirectory() + QStringLiteral("/defaults.json"));
    return *defaults;
}

Defaults::Defaults(const QString& filePath, QObject* parent)
    : QObject(parent)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    m_settings = std::make_unique<QSettings>(filePath, jsonFormat());
    if (m_settings->status() == QSettings::FormatError) {
        // The next write would replace the whole file: keep what the user had, for them to mend.
        const QString keptAs = filePath + QStringLiteral(".unreadable");
        QFile::remove(keptAs);
        QFile::copy(filePath, keptAs);
        debugLog(QStringLiteral("Defaults: could not read ") + filePath + QStringLiteral(", kept it as ") + keptAs);
    }
}

Defaults::~Defaults() = default;

QString Defaults::filePath() const
{
    return m_settings->fileName();
}

QVariant Defaults::rawValue(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->value(key);
}

bool Defaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_settings->contains(key);
}

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QVariant value = rawValue(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> Defaults::integerValue(const QString& key) const
{
    const QVariant value = rawValue(key);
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
        m_settings->setValue(key, value);
        syncOwnerOnly();
    }
    Q_EMIT changed(key);
}

void Defaults::remove(const QString& key)
{
    {
        QMutexLocker lock(&m_mutex);
        m_settings->remove(key);
        syncOwnerOnly();
    }
    Q_EMIT changed(key);
}

void Defaults::syncOwnerOnly()
{
    // The file is written by replacing it with a new one that keeps the old one's mode: one that is its
    // owner's alone before the first write stays so.
    makeOwnerOnlyFile(m_settings->fileName());
    m_settings->sync();
}

#pragma once

#include "core/savetrouble.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The user defaults: the one object through which every settings key of the system is read and written.
// Values keep their type on disk (a JSON object), so a stored Boolean false reads back as false, never as
// the text "false". A read of an absent key, or of a key holding another type, gives no value: each caller
// applies its own default.
//
// The file is read only when it is a regular file (or a link to one) of at most `fileSizeLimit` bytes,
// opened without waiting: a named pipe or a device at its path is never waited for. One that cannot be read
// so, or is not a JSON object, is moved aside (defaults.json.unusable-<time>), never replaced, and the
// user is told (UserNotices); the defaults then start empty. Each write reads the file again, keeps what
// another process wrote there meanwhile, and replaces the file in one step. A write that fails (a full disk,
// a read-only folder) leaves the file as it was: the change holds in this process, the user is told once, and
// the changes not yet saved are written again with the next change, or after a pause on the defaults' own
// thread (2 s, then twice as long each time, up to a minute), until they are.
class Defaults : public QObject
{
    Q_OBJECT

public:
    // The process-wide defaults, in $XDG_CONFIG_HOME/Tov/defaults.json.
    static Defaults& standard();

    // The largest settings file read; real ones hold a few hundred bytes.
    static constexpr qint64 fileSizeLimit = 1024 * 1024;

    // Defaults kept in the given file (tests).
    explicit Defaults(const QString& filePath, QObject* parent = nullptr);
    ~Defaults() override;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;   // integral numbers only
    std::optional<double> doubleValue(const QString& key) const;    // any number
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    bool contains(const QString& key) const;

    // Writes at once, to a file that is its owner's alone (mode 0600). The value is a bool, an integer, a
    // double, a QString or a QStringList.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString filePath() const;
    // Whether changes wait to be saved again.
    bool hasUnsavedChanges() const;

Q_SIGNALS:
    // Emitted after every write or removal, on the writing thread.
    void changed(const QString& key);

private:
    QVariant rawValue(const QString& key) const;
    // The values the file holds now; the file set aside (and none) when it cannot be read. With the mutex held.
    QVariantMap readFile() const;
    // Applies one change, and those not saved yet, to what the file holds now and writes the result. With
    // the mutex held.
    void write(const QString& key, const std::optional<QVariant>& value);
    // Writes the changes not saved yet, on the defaults' thread.
    void saveAgain();

    const QString m_filePath;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    // Changes a write could not save (an absent value is a removal), by key, kept until one saves them.
    QHash<QString, std::optional<QVariant>> m_unsaved;
    SaveTrouble m_trouble;
    // A child, so that it moves with the defaults to their thread.
    QTimer m_saveAgain;
};

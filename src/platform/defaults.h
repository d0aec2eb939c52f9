#pragma once

#include <QMutex>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

// The user defaults: the one object through which every settings key of the system is read and written.
// Values keep their type on disk (a JSON file behind QSettings), so a stored Boolean false reads back as
// false, never as the text "false". A read of an absent key, or of a key holding another type, gives no
// value: each caller applies its own default.
class Defaults : public QObject
{
    Q_OBJECT

public:
    // The process-wide defaults, in $XDG_CONFIG_HOME/Tov/defaults.json.
    static Defaults& standard();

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

Q_SIGNALS:
    // Emitted after every write or removal, on the writing thread.
    void changed(const QString& key);

private:
    QVariant rawValue(const QString& key) const;
    void syncOwnerOnly();

    mutable QMutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

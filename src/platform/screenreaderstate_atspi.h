#pragma once

#include "platform/screenreaderstate.h"

#include <QDBusConnection>
#include <QStringList>
#include <QVariantMap>

class QDBusServiceWatcher;

// The reader state of a Linux desktop: the properties IsEnabled and ScreenReaderEnabled of org.a11y.Status,
// which the accessibility bus launcher (org.a11y.Bus on the session bus) publishes and changes when a
// reader starts or stops; either one true means a reader runs. Read when the object is made and whenever
// a launcher takes the name, and followed through PropertiesChanged from the name's owner; a launcher that
// leaves the bus takes every reader with it. Nothing here starts a launcher that is not running.
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON set in the environment says that a reader which does not announce
// itself runs, as it does to Qt.
class AtspiScreenReaderState : public ScreenReaderState
{
    Q_OBJECT

public:
    static QString serviceName() { return QStringLiteral("org.a11y.Bus"); }
    static QString objectPath() { return QStringLiteral("/org/a11y/bus"); }
    static QString statusInterface() { return QStringLiteral("org.a11y.Status"); }

    explicit AtspiScreenReaderState(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

    bool isRunning() const override;

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void read();
    void take(const QVariantMap& properties);
    void update(bool isEnabled, bool screenReaderEnabled);

    QDBusConnection m_connection;
    QDBusServiceWatcher* m_watcher;
    const bool m_alwaysOn;
    bool m_isEnabled = false;
    bool m_screenReaderEnabled = false;
    // Both properties were read from the launcher that owns the name now.
    bool m_answered = false;
    // Counts the reads asked for: the answer to an older one is stale.
    quint64 m_reads = 0;
};

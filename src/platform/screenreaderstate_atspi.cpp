/*
 * Tracks the accessibility launcher's two reader flags on the session bus from three sources. The
 * first is an asynchronous read at construction, the second a fresh read whenever the launcher's
 * bus name changes owner, and the third PropertiesChanged signals from that owner. Every source
 * ends in update, which stores both flags and emits runningChanged only when isRunning flips.
 * Reads are numbered, and only the newest one's reply is applied.
 */
#include "platform/screenreaderstate_atspi.h"

#include "core/debuglog.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace {

const QString isEnabledProperty = QStringLiteral("IsEnabled");
const QString screenReaderEnabledProperty = QStringLiteral("ScreenReaderEnabled");

} // namespace

AtspiScreenReaderState::AtspiScreenReaderState(QDBusConnection connection, QObject* parent)
    : ScreenReaderState(parent)
    , m_connection(connection)
    , m_watcher(new QDBusServiceWatcher(serviceName(), connection, QDBusServiceWatcher::WatchForOwnerChange, this))
    , m_alwaysOn(qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
{
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // A new owner has not answered yet, so a later property change from it triggers a
                // full read; an empty owner means the launcher left.
                m_answered = false;
                if (newOwner.isEmpty())
                    update(false, false);
                else
                    read();
            });
    // Delivered only from the name's owner: another program on the bus cannot say a reader runs.
    m_connection.connect(serviceName(), objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), this,
                         SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    read();
}

bool AtspiScreenReaderState::isRunning() const
{
    return m_alwaysOn || m_isEnabled || m_screenReaderEnabled;
}

void AtspiScreenReaderState::read()
{
    // Counted before the connection check, so a reply still due from an earlier read is ignored
    // even when this one cannot be sent.
    const quint64 read = ++m_reads;
    if (!m_connection.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("GetAll"));
    call << statusInterface();
    // A desktop without a running launcher has no reader: asking must not start one.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, read](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Another read was asked for since this one, for instance after an owner change, and its
        // reply supersedes this one.
        if (read != m_reads)
            return;
        const QDBusPendingReply<QVariantMap> reply = *finished;
        if (reply.isError()) {
            // ServiceUnknown is the usual answer when no launcher runs and is not logged; any
            // error counts as no reader, and m_answered stays false.
            if (reply.error().type() != QDBusError::ServiceUnknown)
                debugLog(QStringLiteral("ScreenReaderState: cannot read ") + statusInterface() + QStringLiteral(": ")
                         + reply.error().name() + QStringLiteral(": ") + reply.error().message());
            update(false, false);
            return;
        }
        m_answered = true;
        // A property missing from the reply gives an invalid QVariant, which reads as false.
        update(reply.value().value(isEnabledProperty).toBool(),
               reply.value().value(screenReaderEnabledProperty).toBool());
    });
}

void AtspiScreenReaderState::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                 const QStringList& invalidated)
{
    if (interface != statusInterface())
        return;
    // Before the launcher's first answer the other property is not known: both are read anew, which also
    // brings this change.
    if (!m_answered || invalidated.contains(isEnabledProperty) || invalidated.contains(screenReaderEnabledProperty)) {
        read();
        return;
    }
    // A property absent from the changed map keeps its stored value: with m_isEnabled false and
    // changed holding only ScreenReaderEnabled true, update(false, true) turns isRunning on and
    // emits once.
    update(changed.value(isEnabledProperty, m_isEnabled).toBool(),
           changed.value(screenReaderEnabledProperty, m_screenReaderEnabled).toBool());
}

void AtspiScreenReaderState::update(bool isEnabled, bool screenReaderEnabled)
{
    const bool wasRunning = isRunning();
    m_isEnabled = isEnabled;
    m_screenReaderEnabled = screenReaderEnabled;
    // While m_alwaysOn holds, isRunning stays true, so nothing is ever emitted.
    if (isRunning() != wasRunning)
        Q_EMIT runningChanged(isRunning());
}

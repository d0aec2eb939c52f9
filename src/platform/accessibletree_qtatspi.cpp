/*
 * Adapts Qt's AT-SPI accessibility bridge to AccessibleTree: it activates or deactivates the
 * bridge through the bridge's enabledChanged slot. When the bridge is not yet on the accessibility
 * bus, it first asks the session bus for the bus address and hands it to Qt's private
 * bus-connection object. The pending question is owned by m_asking, so resetting it abandons an
 * offer still on its way.
 */
#include "platform/accessibletree_qtatspi.h"

#include "core/debuglog.h"
#include "platform/screenreaderstate_atspi.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qobject_p_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

namespace {

QSpiAccessibleBridge* bridgeOf(QObject* bridge)
{
    // m_bridge is only ever filled from a QSpiAccessibleBridge by ofThisProcess, which makes this
    // cast sound.
    return static_cast<QSpiAccessibleBridge*>(bridge);
}

// The bridge's connection to the accessibility bus is an object of Qt's own that the bridge holds
// privately; it is the one that reports the desktop's reader state to the bridge's enabledChanged slot,
// so it is found among the objects connected to the bridge.
QObject* busConnectionOf(QObject* bridge)
{
    // This walks the bridge's list of senders, that is, the connections for which the bridge is
    // the receiver, read through Qt's private object data.
    const QObjectPrivate::ConnectionData* connections = QObjectPrivate::get(bridge)->connections.loadAcquire();
    for (const QObjectPrivate::Connection* connection = connections ? connections->senders : nullptr; connection;
         connection = connection->next) {
        // The first sender whose class inherits DBusConnection is taken; without one, no bus
        // address can be handed on later.
        if (connection->sender && connection->sender->inherits("DBusConnection"))
            return connection->sender;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<QtAtspiAccessibleTree> QtAtspiAccessibleTree::ofThisProcess(QDBusConnection session)
{
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    // The result is null when the platform's accessibility is not the AT-SPI bridge, and then no
    // tree is returned.
    auto* bridge = integration ? dynamic_cast<QSpiAccessibleBridge*>(integration->accessibility()) : nullptr;
    if (!bridge)
        return nullptr;
    QObject* busConnection = busConnectionOf(bridge);
    // The tree is still built; only reachBusThenOffer is then unable to finish an offer.
    if (!busConnection)
        debugLog(QStringLiteral("AccessibleTree: Qt's accessibility bridge has no bus connection of its own that "
                                "Tov can reach: a screen reader started after Tov may not find it"));
    return std::unique_ptr<QtAtspiAccessibleTree>(new QtAtspiAccessibleTree(bridge, busConnection, session));
}

QtAtspiAccessibleTree::QtAtspiAccessibleTree(QObject* bridge, QObject* busConnection, QDBusConnection session)
    : m_bridge(bridge)
    , m_busConnection(busConnection)
    , m_session(session)
{
}

QtAtspiAccessibleTree::~QtAtspiAccessibleTree() = default;

bool QtAtspiAccessibleTree::isOffered() const
{
    return m_bridge && bridgeOf(m_bridge)->isActive();
}

bool QtAtspiAccessibleTree::reachesBus() const
{
    return m_bridge && bridgeOf(m_bridge)->dBusConnection().isConnected();
}

void QtAtspiAccessibleTree::offer(bool offered)
{
    // Dropping m_asking deletes the watcher it parents, so a reply still on its way never reaches
    // the handler; a new call to offer cancels the earlier one.
    m_asking.reset();
    if (!m_bridge || offered == isOffered())
        return;
    // A bridge that is not yet on the bus must first connect there before it is activated.
    if (offered && !reachesBus()) {
        reachBusThenOffer();
        return;
    }
    // Active, the bridge registers the process with the readers' registry (once) and passes Qt's
    // accessibility events on; inactive, Qt Quick sends it none.
    bridgeOf(m_bridge)->enabledChanged(offered);
}

void QtAtspiAccessibleTree::reachBusThenOffer()
{
    if (!m_busConnection)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(AtspiScreenReaderState::serviceName(),
                                                       AtspiScreenReaderState::objectPath(),
                                                       AtspiScreenReaderState::serviceName(),
                                                       QStringLiteral("GetAddress"));
    m_asking = std::make_unique<QObject>();
    // m_asking is both the watcher's parent and the context of the connection, so destroying it
    // cuts both.
    auto* watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call), m_asking.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_asking.get(), [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QString> reply = *finished;
        if (reply.isError() || reply.value().isEmpty()) {
            debugLog(QStringLiteral("AccessibleTree: no address of the accessibility bus: ")
                     + (reply.isError() ? reply.error().message() : QStringLiteral("the launcher gave none")));
            // The handler runs inside the watcher's signal, and the watcher is a child of
            // m_asking, so the object is released and deleted later rather than at once. Releasing
            // also clears m_asking for later calls.
            m_asking.release()->deleteLater();
            return;
        }
        if (m_busConnection)
            QMetaObject::invokeMethod(m_busConnection, "connectA11yBus", Qt::DirectConnection,
                                      Q_ARG(QString, reply.value()));
        m_asking.release()->deleteLater();
        if (!reachesBus()) {
            debugLog(QStringLiteral("AccessibleTree: cannot connect to the accessibility bus at ")
                     + loggedValue(reply.value()));
            return;
        }
        // The bridge may already be active by now, so enabledChanged is called only when it is
        // not.
        if (!isOffered())
            bridgeOf(m_bridge)->enabledChanged(true);
    });
}

/*
 * Keeps one running process per hook port on the session bus. The constructor derives a bus name
 * from the port and an object path from that name. claim() registers the object and then asks for
 * the name, while activateRunning() is what a later process calls to wake the owner. Incoming
 * Activate and Open calls both end in activated(). The destructor gives back only what claim()
 * obtained, as tracked in m_ownsName and m_registered.
 */
#include "platform/applicationinstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");
// Only this port gets the bare application id as its bus name; busName() adds a suffix for every
// other one.
constexpr quint16 tovPort = 49152;

QString errorText(const QDBusError& error)
{
    return error.name() + QStringLiteral(": ") + error.message();
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString ApplicationInstance::busName(quint16 port)
{
    // For port 8080 the name is applicationID() followed by ".port8080"; the port in tovPort gives
    // applicationID() alone.
    return port == tovPort ? applicationID() : applicationID() + QStringLiteral(".port") + QString::number(port);
}

QString ApplicationInstance::objectPath(const QString& busName)
{
    // The copy is needed because replace() works in place and the argument is const; "a.b.c"
    // becomes "/a/b/c".
    return QLatin1Char('/') + QString(busName).replace(QLatin1Char('.'), QLatin1Char('/'));
}

ApplicationInstance::ApplicationInstance(quint16 port, QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_busName(busName(port))
    , m_objectPath(objectPath(m_busName))
{
}

ApplicationInstance::~ApplicationInstance()
{
    // The name goes before the object, the reverse of claim(), so the name never leads to an
    // object that is already gone.
    if (m_ownsName)
        m_connection.interface()->unregisterService(m_busName);
    if (m_registered)
        m_connection.unregisterObject(m_objectPath);
}

ApplicationInstance::Claim ApplicationInstance::claim(QString* error)
{
    if (!m_connection.isConnected()) {
        setError(error, QStringLiteral("no D-Bus session bus"));
        return Claim::noBus;
    }
    // A repeated claim() after a refused name skips registering the object again.
    if (!m_registered) {
        m_registered = m_connection.registerObject(m_objectPath, interfaceName, this,
                                                   QDBusConnection::ExportScriptableSlots);
        if (!m_registered) {
            setError(error, QStringLiteral("cannot register the object ") + m_objectPath);
            return Claim::failed;
        }
    }
    // With DontQueueService a taken name gives an immediate answer rather than a place in line,
    // and DontAllowReplacement keeps a later process from taking the name away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_connection.interface()->registerService(
        m_busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        setError(error, errorText(reply.error()));
        return Claim::failed;
    }
    // Any valid answer other than ServiceRegistered counts as another instance running; the object
    // stays registered.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return Claim::running;
    m_ownsName = true;
    return Claim::primary;
}

bool ApplicationInstance::activateRunning(int timeoutMilliseconds, QString* error) const
{
    if (!m_connection.isConnected()) {
        setError(error, QStringLiteral("no D-Bus session bus"));
        return false;
    }
    // What a launcher hands over, so that the window that shows can take the focus it was started for.
    QVariantMap platformData;
    const QString startupID = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupID.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startupID);
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        platformData.insert(QStringLiteral("activation-token"), token);

    QDBusMessage call = QDBusMessage::createMethodCall(m_busName, m_objectPath, interfaceName, QStringLiteral("Activate"));
    call << platformData;
    // An owner that has just gone must not get the bus to start a Tov on the desktop entry's port instead.
    call.setAutoStartService(false);
    // Blocks until the owner answers or the timeout passes; an error reply or a timeout both
    // return false.
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, timeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        setError(error, reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        return false;
    }
    return true;
}

void ApplicationInstance::Activate(const QVariantMap&)
{
    Q_EMIT activated();
}

void ApplicationInstance::Open(const QStringList&, const QVariantMap&)
{
    Q_EMIT activated();
}

void ApplicationInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&)
{
}

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// One Tov per user and hook port. The running Tov owns a name on the session bus and answers the
// freedesktop Application interface (org.freedesktop.Application) under it, so that starting Tov again
// (from a shell, from the desktop's launcher through the D-Bus activatable desktop entry, from the
// autostart entry) asks that one to show itself instead of starting a second one, which would share the
// database and never get the hook port. Main thread only.
class ApplicationInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        primary,   // this process is the one instance: it owns the name and answers activations
        running,   // another process owns the name
        noBus,     // no session bus: nothing can tell whether another one runs
        failed,    // the bus refused the object or the name
    };

    // The application id: the bus name of the desktop entry, its file name and the D-Bus service's name.
    static QString applicationID() { return QStringLiteral("com.tovarine.app"); }
    // The name of the instance that serves the hook port: the application id for Tov's own port (the
    // name the desktop's launcher activates), the id followed by ".port" and the number for any other.
    static QString busName(quint16 port);
    // "/com/tovarine/app" for "com.tovarine.app".
    static QString objectPath(const QString& busName);

    explicit ApplicationInstance(quint16 port, QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);
    // Gives up the name and the object, so that a Tov started next becomes the instance at once.
    ~ApplicationInstance() override;

    QString busName() const { return m_busName; }

    // Registers the Application object, then asks for the name without queueing behind an owner: the
    // object is in place before a caller can find the name. `error` says why for noBus and failed.
    Claim claim(QString* error = nullptr);

    // As the second instance: asks the owner of the name to show itself, passing on the launcher's
    // startup id and activation token from this process's environment, and waits for its answer for at
    // most `timeoutMilliseconds`. False, with the reason in `error`, when nobody answered.
    bool activateRunning(int timeoutMilliseconds = 3000, QString* error = nullptr) const;

Q_SIGNALS:
    // A launcher or a second instance asked this one to show itself.
    void activated();

    // org.freedesktop.Application, called over the bus (QtDBus calls only public scriptable slots).
public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    // Tov opens no documents: an open is an activation.
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    // Tov's desktop entry declares no actions: nothing to do.
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

private:
    QDBusConnection m_connection;
    const QString m_busName;
    const QString m_objectPath;
    bool m_registered = false;
    bool m_ownsName = false;
};

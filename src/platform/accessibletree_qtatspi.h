#pragma once

#include "platform/accessibletree.h"

#include <QDBusConnection>
#include <QPointer>

#include <memory>

// The tree Qt's AT-SPI bridge offers. Qt 6.4's bridge reads the desktop's reader state once, when the
// accessibility bus launcher registers, and never again: a reader started later never finds the process.
// This turns the bridge on and off from outside: it has the bridge reach the accessibility bus when it has
// not yet (asking the launcher for the bus's address, as the bridge does itself), then sets it active,
// which makes it register the process with the readers' registry and makes Qt Quick keep it informed.
// Made and used on the main thread.
class QtAtspiAccessibleTree : public AccessibleTree
{
public:
    // This process's tree; none where its platform has no AT-SPI bridge (offscreen, say).
    static std::unique_ptr<QtAtspiAccessibleTree> ofThisProcess(QDBusConnection session = QDBusConnection::sessionBus());

    ~QtAtspiAccessibleTree() override;

    bool isOffered() const override;
    void offer(bool offered) override;

private:
    QtAtspiAccessibleTree(QObject* bridge, QObject* busConnection, QDBusConnection session);

    bool reachesBus() const;
    void reachBusThenOffer();

    QPointer<QObject> m_bridge;
    // The bridge's own connection to the accessibility bus, which it keeps to itself.
    QPointer<QObject> m_busConnection;
    QDBusConnection m_session;
    // The context of the address asked for; deleted, the answer is dropped.
    std::unique_ptr<QObject> m_asking;
};

/*
 * The abstract interface through which the application shell starts, stops and queries the hook
 * server and sets the callbacks that receive its events and held permission requests. Every member
 * is pure virtual, so an implementation must supply each one, and start may throw.
 */
#pragma once

#include "hooks/hookevent.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class TcpConnection;

// What the application shell needs of the hook server.
class HTTPHookServing
{
public:
    using EventCallback = std::function<void(const HookEvent& event)>;
    using PermissionRequestCallback =
        std::function<void(const HookEvent& event, std::shared_ptr<TcpConnection> connection)>;

    virtual ~HTTPHookServing() = default;

    virtual void start() = 0;  // throws HTTPHookServerError or std::system_error
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    virtual quint16 port() const = 0;
    virtual EventCallback onEventReceived() const = 0;
    virtual void setOnEventReceived(EventCallback callback) = 0;
    virtual PermissionRequestCallback onPermissionRequest() const = 0;
    virtual void setOnPermissionRequest(PermissionRequestCallback callback) = 0;
};

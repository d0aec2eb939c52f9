#pragma once

// A QML component made with its properties and shown filling a window of its own.

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

// The component's root, filling `window`, which is shown; a component that cannot be made ends the run.
inline std::unique_ptr<QObject> showInWindow(QQmlComponent& component, const QVariantMap& properties,
                                             QQuickWindow& window)
{
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(root.get());
    if (!item)
        qFatal("%s", qPrintable(component.errorString()));
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    window.show();
    return root;
}

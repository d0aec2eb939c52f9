#pragma once

#include "attention/notchcontroller.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <unordered_map>

class PendingPermissionStore;
class QQmlComponent;
class QQmlEngine;

// The notch's views in QML: the compact leading and trailing views and the expanded popover over the
// notch's view model, and the peek card for a session. Each item is made when the panel asks for it.
class NotchViews : public NotchViewFactory
{
public:
    // The engine must be prepared (prepareQmlEngine) and outlive the items. The held requests' news tells
    // the expanded popover's rows whether to offer Always Allow.
    NotchViews(QQmlEngine& engine, PendingPermissionStore* pendingPermissions = nullptr);
    ~NotchViews() override;

    NotchPanelViews panelViews(NotchViewModel& viewModel) override;
    NotchViewBuilder peekCard(TovSession* session, NotchPeekCardActions actions) override;

    // qrc:/Tov/<file> with these initial properties, or null (with the reasons logged) when it fails.
    QQuickItem* create(const QString& file, const QVariantMap& properties) const;

private:
    QQmlEngine& m_engine;
    mutable std::unordered_map<QString, std::unique_ptr<QQmlComponent>> m_components;
    QPointer<PendingPermissionStore> m_pendingPermissions;
};

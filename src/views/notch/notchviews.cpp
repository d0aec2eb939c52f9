/*
 * Makes the notch's QML items on demand. panelViews and peekCard return builders that capture
 * guarded pointers and call create() only when the panel runs them. create() compiles each QML
 * file once, makes an item with its initial properties and keeps the item owned on the C++ side.
 * Each item's view model or popover is parented to the item, so it is deleted with it.
 */
#include "views/notch/notchviews.h"

#include "attention/notchviewmodel.h"
#include "core/debuglog.h"
#include "hooks/pendingpermissionstore.h"
#include "views/notch/notchexpandedview.h"
#include "views/notch/notchpeekcardviewmodel.h"
#include "views/popover/menubarview.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

NotchViews::NotchViews(QQmlEngine& engine, PendingPermissionStore* pendingPermissions)
    : m_engine(engine)
    , m_pendingPermissions(pendingPermissions)
{
}

NotchViews::~NotchViews() = default;

NotchPanelViews NotchViews::panelViews(NotchViewModel& viewModel)
{
    const QPointer<NotchViewModel> model(&viewModel);
    auto over = [this, model](const QString& file) -> NotchViewBuilder {
        return [this, model, file]() -> QQuickItem* {
            // When the builder runs after the view model is gone, it makes nothing.
            return model ? create(file, {{QStringLiteral("viewModel"), QVariant::fromValue(model.data())}}) : nullptr;
        };
    };
    auto expanded = [this, model]() -> QQuickItem* {
        if (!model)
            return nullptr;
        // Each build makes a new popover with its own state.
        std::unique_ptr<MenuBarView> popover = makeNotchPopover(*model);
        if (m_pendingPermissions) {
            // The popover is the context object, so this connection ends when the popover is
            // deleted.
            QObject::connect(m_pendingPermissions, &PendingPermissionStore::sessionPendingChanged, popover.get(),
                             &MenuBarView::permissionRequestsChanged);
        }
        QQuickItem* item = create(QStringLiteral("NotchExpandedView.qml"),
                                  {{QStringLiteral("viewModel"), QVariant::fromValue(popover.get())}});
        // When creation fails, the unique_ptr still owns the popover and deletes it on return.
        if (item)
            popover.release()->setParent(item);  // the popover's state lives as long as the view
        return item;
    };
    return {expanded, over(QStringLiteral("NotchCompactLeadingView.qml")),
            over(QStringLiteral("NotchCompactTrailingView.qml"))};
}

NotchViewBuilder NotchViews::peekCard(TovSession* session, NotchPeekCardActions actions)
{
    const QPointer<TovSession> peeked(session);
    return [this, peeked, actions = std::move(actions)]() -> QQuickItem* {
        // The card's view model lives as long as the card.
        auto* card = new NotchPeekCardViewModel(peeked, actions);
        QQuickItem* item = create(QStringLiteral("NotchPeekCard.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(card)}});
        if (!item) {
            // Nothing owns the card yet, so it is deleted here.
            delete card;
            return nullptr;
        }
        card->setParent(item);
        return item;
    };
}

QQuickItem* NotchViews::create(const QString& file, const QVariantMap& properties) const
{
    // Each file is compiled once; a peek card is made often.
    std::unique_ptr<QQmlComponent>& component = m_components[file];
    if (!component)
        component = std::make_unique<QQmlComponent>(&m_engine, QUrl(QStringLiteral("qrc:/Tov/") + file));
    QObject* made = component->createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        debugLog(QStringLiteral("NotchViews: cannot make ") + file + QStringLiteral(": ") + component->errorString());
        // An object that is not an item is deleted; when nothing was made, made is null and
        // deleting it does nothing.
        delete made;
        return nullptr;
    }
    // C++ ownership keeps the QML engine's garbage collector from deleting items the panel holds.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

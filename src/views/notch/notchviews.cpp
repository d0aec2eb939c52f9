#include "views/notch/notchviews.h"

#include "attention/notchviewmodel.h"
#include "core/debuglog.h"
#include "views/notch/notchpeekcardviewmodel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

NotchViews::NotchViews(QQmlEngine& engine)
    : m_engine(engine)
{
}

NotchPanelViews NotchViews::panelViews(NotchViewModel& viewModel)
{
    const QPointer<NotchViewModel> model(&viewModel);
    auto over = [this, model](const QString& file) -> NotchViewBuilder {
        return [this, model, file]() -> QQuickItem* {
            return model ? create(file, {{QStringLiteral("viewModel"), QVariant::fromValue(model.data())}}) : nullptr;
        };
    };
    return {{}, over(QStringLiteral("NotchCompactLeadingView.qml")), over(QStringLiteral("NotchCompactTrailingView.qml"))};
}

NotchViewBuilder NotchViews::peekCard(TovSession* session, std::function<void()> onTap, std::function<void()> onAllow)
{
    const QPointer<TovSession> peeked(session);
    return [this, peeked, onTap = std::move(onTap), onAllow = std::move(onAllow)]() -> QQuickItem* {
        // The card's view model lives as long as the card.
        auto* card = new NotchPeekCardViewModel(peeked, onTap, onAllow);
        QQuickItem* item = create(QStringLiteral("NotchPeekCard.qml"), {{QStringLiteral("viewModel"), QVariant::fromValue(card)}});
        if (!item) {
            delete card;
            return nullptr;
        }
        card->setParent(item);
        return item;
    };
}

QQuickItem* NotchViews::create(const QString& file, const QVariantMap& properties) const
{
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tov/") + file));
    QObject* made = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        debugLog(QStringLiteral("NotchViews: cannot make ") + file + QStringLiteral(": ") + component.errorString());
        delete made;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

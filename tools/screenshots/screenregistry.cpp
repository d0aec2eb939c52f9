#include "screenregistry.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

namespace {

std::vector<ScreenState>& registry()
{
    static std::vector<ScreenState> states;
    return states;
}

QObject* create(QQmlComponent& component, const QVariantMap& initialProperties)
{
    QObject* object = component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr;
    if (!object)
        qWarning().noquote() << "Cannot build" << component.url().toString() << component.errorString();
    return object;
}

} // namespace

ScreenContext::ScreenContext(QQmlEngine& engine)
    : m_engine(engine)
{
}

ScreenContext::~ScreenContext()
{
    // What was kept last may use what was kept first.
    while (!m_kept.empty())
        m_kept.pop_back();
}

QObject* ScreenContext::load(const QString& file, const QVariantMap& initialProperties)
{
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tov/") + file));
    return create(component, initialProperties);
}

QObject* ScreenContext::loadQml(const QByteArray& qml, const QVariantMap& initialProperties)
{
    QQmlComponent component(&m_engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/Tov/ScreenshotScene.qml")));
    return create(component, initialProperties);
}

ScreenRegistrar::ScreenRegistrar(ScreenState state)
{
    registry().push_back(std::move(state));
}

const std::vector<ScreenState>& registeredScreens()
{
    return registry();
}

QQuickItem* findItem(QQuickItem* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem* shownItem(QQuickItem* root, const QString& objectName, const QString& title)
{
    for (QQuickItem* item : root->childItems()) {
        const QObject* viewModel = item->property("viewModel").value<QObject*>();
        if (item->objectName() == objectName && item->isVisible()
            && (title.isEmpty() || (viewModel && viewModel->property("title") == title)))
            return item;
        if (QQuickItem* found = shownItem(item, objectName, title))
            return found;
    }
    return nullptr;
}

QObject* withKeyboardOn(QObject* screen, std::function<QQuickItem*(QQuickItem*)> pick)
{
    auto* root = qobject_cast<QQuickItem*>(screen);
    if (!root)
        return screen;
    auto* poll = new QTimer(root);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, root, [root, pick, poll] {
        QQuickWindow* window = root->window();
        if (!window || !window->isExposed())
            return;
        if (!window->isActive()) {
            window->requestActivate();
            return;
        }
        poll->stop();
        if (QQuickItem* item = pick(root))
            item->forceActiveFocus(Qt::TabFocusReason);
    });
    poll->start();
    return screen;
}

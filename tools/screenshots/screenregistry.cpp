/*
 * Holds the process-wide list of screen states, builds QML objects for them through one engine,
 * and searches a built view's item tree. Each ScreenRegistrar, constructed as a static in a
 * screens file, appends its state during static initialisation, and registeredScreens hands that
 * list to the tool. ScreenContext makes objects from a qrc file or from QML text, printing the
 * component's errors when that fails, and releases what it keeps newest first. withKeyboardOn
 * polls the screen's window and gives the picked item focus once the window is exposed and active.
 */
#include "screenregistry.h"

#include "views/common/keyboarduse.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

namespace {

std::vector<ScreenState>& registry()
{
    // Built on the first call, so a registrar in any file finds the vector constructed, whatever
    // the order of static initialisation.
    static std::vector<ScreenState> states;
    return states;
}

QObject* create(QQmlComponent& component, const QVariantMap& initialProperties)
{
    // A component that is not ready, because it is still loading or in error, is not instantiated;
    // either way a null result prints the URL and the component's errors.
    QObject* object = component.isReady() ? component.createWithInitialProperties(initialProperties) : nullptr;
    if (!object)
        qWarning().noquote() << "Cannot build" << component.url().toString() << component.errorString();
    return object;
}

// The first item below `parent` in the item tree, depth first, that `matches`; null when none does.
QQuickItem* firstItem(QQuickItem* parent, const std::function<bool(const QQuickItem*)>& matches)
{
    if (!parent)
        return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (matches(child))
            return child;
        if (QQuickItem* found = firstItem(child, matches))
            return found;
    }
    return nullptr;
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
    // This URL is only the text's base: relative names in the text resolve against qrc:/Tov/.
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
    return firstItem(parent, [&name](const QQuickItem* item) { return item->objectName() == name; });
}

QQuickItem* shownItem(QQuickItem* root, const QString& objectName, const QString& title)
{
    return firstItem(root, [&](const QQuickItem* item) {
        if (item->objectName() != objectName || !item->isVisible())
            return false;
        const QObject* viewModel = title.isEmpty() ? nullptr : item->property("viewModel").value<QObject*>();
        return title.isEmpty() || (viewModel && viewModel->property("title") == title);
    });
}

QObject* withKeyboardOn(QObject* screen, std::function<QQuickItem*(QQuickItem*)> pick)
{
    auto* root = qobject_cast<QQuickItem*>(screen);
    if (!root)
        return screen;
    auto* poll = new QTimer(root);
    // Parented to root, the timer is destroyed with the screen; every 20 ms it retries until the
    // window can take focus.
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, root, [root, pick, poll] {
        QQuickWindow* window = root->window();
        if (!window || !window->isExposed())
            return;
        if (!window->isActive()) {
            // Activation is asynchronous, so this tick ends here and a later tick sees the result.
            window->requestActivate();
            return;
        }
        poll->stop();
        if (QQuickItem* item = pick(root)) {
            KeyboardUse::setIsActive(true);
            item->forceActiveFocus(Qt::TabFocusReason);
        }
    });
    poll->start();
    return screen;
}

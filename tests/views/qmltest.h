#pragma once

// Loads one of Tov's QML files into a real window for a test, offscreen, and drives it as a user would:
//
//     QmlTest qml;
//     QVERIFY(qml.load("SessionRow.qml", {{"viewModel", QVariant::fromValue(&model)}}, QSize(380, 60)));
//     QVERIFY(qml.click("allowButton"));
//     ... then check what the click did in the services, not in QML.
//
// The engine is prepared as the application prepares its own (prepareQmlEngine). Under the offscreen
// platform windows are drawn by Qt Quick's software renderer, so grab() gives real pixels.

#include "views/common/qmlsetup.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtQuickTest/quicktest.h>
#include <QTest>

#include <memory>
#include <optional>

class QmlTest
{
public:
    // fillWindow: a root item takes the window's size (a page, a screen); implicitSize: it keeps its own
    // (a small widget), placed at the window's top-left corner.
    enum class Sizing { fillWindow, implicitSize };

    QmlTest()
    {
        static const bool software = [] {
            if (QGuiApplication::platformName() != QLatin1String("offscreen"))
                return false;
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        }();
        Q_UNUSED(software);
        m_engine = std::make_unique<QQmlEngine>();
        prepareQmlEngine(*m_engine);
    }

    ~QmlTest() { clear(); }

    QQmlEngine& engine() { return *m_engine; }

    // Creates qrc:/Tov/<file> with these initial properties (required properties among them), shows it
    // and waits until the window is exposed and laid out. A root item goes into a window of windowSize
    // (400 x 300 when not given); a root window keeps its own size unless windowSize is given. False,
    // with the reasons printed, when it does not load.
    bool load(const QString& file, const QVariantMap& initialProperties = {}, QSize windowSize = QSize(),
              Sizing sizing = Sizing::fillWindow)
    {
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Tov/") + file));
        return create(component, initialProperties, windowSize, sizing);
    }

    // The same for QML given as text, which sees the Tov module's files as its neighbours: a test that
    // puts several widgets side by side.
    bool loadQml(const QByteArray& qml, const QVariantMap& initialProperties = {}, QSize windowSize = QSize(),
                 Sizing sizing = Sizing::fillWindow)
    {
        QQmlComponent component(m_engine.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/Tov/TestScene.qml")));
        return create(component, initialProperties, windowSize, sizing);
    }

    QQuickWindow* window() const { return m_window; }
    QObject* root() const { return m_root; }
    QQuickItem* rootItem() const { return qobject_cast<QQuickItem*>(m_root.data()); }

    // Every item with that objectName in the window, popups included, in tree order.
    QList<QQuickItem*> items(const QString& objectName) const
    {
        QList<QQuickItem*> found;
        if (m_window)
            collect(m_window->contentItem(), objectName, found);
        return found;
    }
    // The first of them, or null.
    QQuickItem* item(const QString& objectName) const
    {
        const QList<QQuickItem*> found = items(objectName);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Clicks the item's centre with the left button. False when the item is missing, hidden, disabled or
    // outside the window, so that a click that cannot reach it fails the test instead of hitting nothing.
    // Layouts place an item that has just become visible only at the next polish, so the click waits for
    // it: before it, the item and its neighbours can share one place and the click lands on whichever is on top.
    bool click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
    {
        if (m_window && QQuickTest::qIsPolishScheduled(m_window.data()))
            QQuickTest::qWaitForPolish(m_window.data());
        const std::optional<QPoint> centre = centreOf(target);
        if (!centre)
            return false;
        QTest::mouseClick(m_window.data(), button, Qt::NoModifier, *centre);
        return true;
    }
    bool click(const QString& objectName, Qt::MouseButton button = Qt::LeftButton)
    {
        QQuickItem* target = item(objectName);
        if (!target)
            qWarning() << "QmlTest: no item named" << objectName;
        return click(target, button);
    }

    // Types into whatever has the keyboard focus (click a text field first).
    void type(const QString& text)
    {
        for (const QChar character : text) {
            const auto key = Qt::Key(character.toUpper().unicode());
            QTest::sendKeyEvent(QTest::Click, m_window.data(), key, QString(character), Qt::NoModifier);
        }
    }

    // Presses and releases a key into whatever has the keyboard focus.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window.data(), key, modifiers);
    }

    // The item that has the keyboard focus, or null.
    QQuickItem* focused() const { return m_window ? m_window->activeFocusItem() : nullptr; }

    // Moves the pointer onto the item's centre, as hovering does (tooltips, hover handlers).
    bool hover(QQuickItem* target)
    {
        const std::optional<QPoint> centre = centreOf(target);
        if (!centre)
            return false;
        QTest::mouseMove(m_window.data(), *centre);
        return true;
    }

    // The first visible text item showing exactly this text (tooltips and menus included), or null.
    QQuickItem* text(const QString& shown) const
    {
        return m_window ? findText(m_window->contentItem(), shown) : nullptr;
    }

    // Waits until pending layout work is done and one more frame is drawn.
    bool settle()
    {
        return m_window && QQuickTest::qWaitForPolish(m_window);
    }

    // What the window shows now.
    QImage grab() const { return m_window ? m_window->grabWindow() : QImage(); }

    // Destroys what load() made; load() calls it before loading again.
    void clear()
    {
        delete m_root;
        if (m_ownsWindow)
            delete m_window;
        m_window = nullptr;
        m_ownsWindow = false;
    }

private:
    bool create(QQmlComponent& component, const QVariantMap& initialProperties, QSize windowSize, Sizing sizing)
    {
        clear();
        if (!component.isReady()) {
            qWarning().noquote() << "QmlTest: cannot load" << component.url().toString() << component.errorString();
            return false;
        }
        m_root = component.createWithInitialProperties(initialProperties);
        if (!m_root) {
            qWarning().noquote() << "QmlTest: cannot create" << component.url().toString() << component.errorString();
            return false;
        }
        if (auto* rootWindow = qobject_cast<QQuickWindow*>(m_root.data())) {
            m_window = rootWindow;
        } else if (auto* item = qobject_cast<QQuickItem*>(m_root.data())) {
            m_window = new QQuickWindow;
            m_ownsWindow = true;
            if (!windowSize.isValid())
                windowSize = QSize(400, 300);
            item->setParentItem(m_window->contentItem());
            if (sizing == Sizing::fillWindow)
                item->setSize(QSizeF(windowSize));
        } else {
            qWarning() << "QmlTest: the root of" << component.url() << "is neither a window nor an item";
            return false;
        }
        if (windowSize.isValid())
            m_window->resize(windowSize);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window)) {
            qWarning() << "QmlTest: the window was never exposed";
            return false;
        }
        return settle();
    }

    std::optional<QPoint> centreOf(QQuickItem* target) const
    {
        if (!target || !m_window || !target->isVisible() || !target->isEnabled()) {
            qWarning() << "QmlTest: cannot reach" << target;
            return std::nullopt;
        }
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        if (!QRect(QPoint(0, 0), m_window->size()).contains(centre)) {
            qWarning() << "QmlTest: the centre of" << target << "lies outside the window:" << centre;
            return std::nullopt;
        }
        return centre;
    }

    static QQuickItem* findText(QQuickItem* parent, const QString& shown)
    {
        for (QQuickItem* child : parent->childItems()) {
            if (!child->isVisible())
                continue;
            if ((child->inherits("QQuickText") || child->inherits("QQuickTextEdit"))
                && child->property("text").toString() == shown)
                return child;
            if (QQuickItem* found = findText(child, shown))
                return found;
        }
        return nullptr;
    }

    static void collect(QQuickItem* parent, const QString& objectName, QList<QQuickItem*>& found)
    {
        for (QQuickItem* child : parent->childItems()) {
            if (child->objectName() == objectName)
                found.append(child);
            collect(child, objectName, found);
        }
    }

    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;
    bool m_ownsWindow = false;
};

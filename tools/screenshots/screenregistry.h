#pragma once

// The screens the screenshot tool pictures. Each area registers its own screens in its own file
// (tools/screenshots/<area>screens.cpp), one registrar per state, so a new screen touches no shared file:
//
//     static const ScreenRegistrar empty{{"popover", "empty", QSize(380, 440), false, [](ScreenContext& context) {
//         auto* manager = context.keep(std::make_unique<SessionManager>(...));   // fixture data, never the user's
//         return context.load("MenuBarView.qml", {{"viewModel", QVariant::fromValue(manager)}});
//     }}};
//
// The tool builds every state once in a light and once in a dark palette (set before the builder runs, so
// Theme and SystemPalette follow it) and writes build/screenshots/<screen>-<state>-<light|dark>.png.

#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QQmlEngine;
class QQuickItem;

// What a builder gets: an engine prepared as the application prepares its own, and a place to keep what
// the screen needs (view models, registries, stores) until its picture is taken.
class ScreenContext
{
public:
    explicit ScreenContext(QQmlEngine& engine);
    ~ScreenContext();

    QQmlEngine& engine() { return m_engine; }

    // Creates qrc:/Tov/<file> with these initial properties; null, with the reasons printed, when it fails.
    QObject* load(const QString& file, const QVariantMap& initialProperties = {});
    // The same for QML given as text, which sees the Tov module's files as its neighbours.
    QObject* loadQml(const QByteArray& qml, const QVariantMap& initialProperties = {});

    // Keeps an object until the picture is taken, then destroys it (after the screen itself).
    template <class T>
    T* keep(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        m_kept.push_back(std::shared_ptr<T>(std::move(object)));
        return raw;
    }

    // A folder of this screen's own for fixture files (a store, a home), removed afterwards.
    QString temporaryPath() const { return m_folder.path(); }

private:
    QQmlEngine& m_engine;
    QTemporaryDir m_folder;
    std::vector<std::shared_ptr<void>> m_kept;
};

struct ScreenState {
    QString screen;
    QString state;
    // The window's size for a builder that returns an item; a builder's own window keeps its size.
    QSize size;
    // The state shows the tray icon: the tool runs it with a tray host.
    bool needsTray = false;
    // Returns the window (QQuickWindow) or the item (QQuickItem) to picture; null when it cannot be built.
    std::function<QObject*(ScreenContext&)> build;
    // The picture is of the whole screen, with the window where it stands on it.
    bool wholeScreen = false;
    // The state shows a desktop without a tray: the tool runs it while no tray host runs.
    bool withoutTray = false;
};

class ScreenRegistrar
{
public:
    explicit ScreenRegistrar(ScreenState state);
};

// Every registered state, in the order of registration.
const std::vector<ScreenState>& registeredScreens();

// The first item with that objectName below `parent` in the item tree (where a repeater's items are,
// which QObject::findChild does not see), or null.
QQuickItem* findItem(QQuickItem* parent, const QString& name);

// The first shown item under `root` (in the item tree, which a list's rows are in) of the name, whose view
// model (when `title` is given) has that title; null when there is none.
QQuickItem* shownItem(QQuickItem* root, const QString& objectName, const QString& title = {});

// Gives the keyboard, as Tab gives it, to the item `pick` finds in the screen, once its window is shown
// and active: an item has the keyboard, and draws its focus ring, only in the active window. Returns the
// screen.
QObject* withKeyboardOn(QObject* screen, std::function<QQuickItem*(QQuickItem*)> pick);

#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QQuickItem;
class QScreen;
class QWindow;

// One display as the notch sees it. A display with a camera housing has a top inset (the housing's height,
// the top safe area) and a housing width; the compact panel stands left and right of the housing.
struct NotchDisplay {
    QScreen* screen = nullptr;  // absent for a display a test makes up
    QString name;
    QRect frame;                // global coordinates, origin at the top left
    int topInset = 0;
    int housingWidth = 0;

    bool hasCameraHousing() const { return topInset > 0; }
};

// Builds one view of a panel when the panel needs it; the panel owns the item. A builder left empty, or
// one that returns null, leaves that place of the panel empty.
using NotchViewBuilder = std::function<QQuickItem*()>;

struct NotchPanelViews {
    NotchViewBuilder expanded;
    NotchViewBuilder compactLeading;
    NotchViewBuilder compactTrailing;
};

// The notch panel: one panel at the top centre of a display, compact (its two compact views beside the
// camera housing), expanded (the expanded view, around the housing or floating under the top edge of a
// display without one) or hidden. Its shadow deepens while the pointer is over it. Requests are carried out
// on the main thread; a completion runs there later, never within the request. Main thread only.
class NotchPanel : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void()>;

    using QObject::QObject;

    // Shows the compact form on the display. A display without a camera housing has none: the panel hides
    // instead. A panel already compact there stays as it is.
    virtual void showCompact(const NotchDisplay& display, Done done) = 0;
    // Opens the expanded view on the display; a panel already expanded there stays as it is.
    virtual void expand(const NotchDisplay& display, Done done) = 0;
    virtual void hide() = 0;

    // True while the pointer is over the shown panel; it does not change while the panel is hidden.
    virtual bool isHovering() const = 0;
    // The panel's window, when it has one.
    virtual QWindow* window() const = 0;
    // Gives the panel's window the keyboard, so the expanded popover's fields can take typing.
    virtual void makeKey() = 0;

Q_SIGNALS:
    void hoveringChanged(bool hovering);
};

// A small card panel under the notch. It never takes the keyboard focus from the user's window.
class NotchPeekPanel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Puts the panel in front, transparent, and fades it in over 0.2 s (ease-out).
    virtual void fadeIn() = 0;
    // Fades it out over 0.15 s (ease-in), then closes it and deletes it.
    virtual void fadeOutAndClose() = 0;
};

// The notch panel kit: the displays and the panels that stand on them. Tests and screenshots supply a
// display with a camera housing through it. Main thread only.
class NotchPanelKit
{
public:
    virtual ~NotchPanelKit() = default;

    // The system's displays in its order; the first is the one with the menu bar.
    virtual QList<NotchDisplay> displays() const = 0;
    // A hidden panel holding the three views.
    virtual std::unique_ptr<NotchPanel> createPanel(NotchPanelViews views) = 0;
    // A hidden peek panel with the given frame (global coordinates) on the display, holding the card.
    virtual std::unique_ptr<NotchPeekPanel> createPeekPanel(const NotchDisplay& display, const QRect& frame,
                                                            NotchViewBuilder card) = 0;
};

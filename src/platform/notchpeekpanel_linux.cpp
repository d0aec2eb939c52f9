/*
 * Builds a peek card's window, sizes it to fit the card, and shows or hides it by animating the
 * fade property, which sets the opacity of the window and the card together. The window stays
 * hidden and transparent until fadeIn; fadeOutAndClose ends by closing the window and deleting the
 * panel.
 */
#include "platform/notchpeekpanel_linux.h"

#include "platform/notchpanelkit_linux.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>

// The animation drives the fade property declared with Q_PROPERTY, so every step of it goes
// through setFade.
LinuxNotchPeekPanel::LinuxNotchPeekPanel(const NotchDisplay& display, const QRect& frame, NotchViewBuilder card,
                                         QObject* parent)
    : NotchPeekPanel(parent)
    , m_window(std::make_unique<QQuickWindow>())
    , m_animation(this, "fade")
{
    m_window->setTitle(QStringLiteral("Tovarine Peek"));
    LinuxNotchPanelKit::setUpWindow(*m_window, false);
    if (display.screen)
        m_window->setScreen(display.screen);
    m_window->setGeometry(frame);
    // A null builder leaves no card, and the window keeps the frame's geometry.
    m_card = card ? card() : nullptr;
    LinuxNotchPanelKit::adopt(*m_window, m_card);
    if (m_card) {
        // The frame's width, and its height or the card's where the card needs more (a request drawn over
        // more lines): the panel grows downwards.
        const auto fit = [this, frame] {
            // For example, a 320×60 frame with an implicit height of 84.3 gives 320×85, and an
            // implicit height of 40 keeps 320×60. Rounding up keeps a fractional height from
            // clipping the last row.
            const QSize size(frame.width(), std::max(frame.height(), int(std::ceil(m_card->implicitHeight()))));
            m_window->resize(size);
            m_card->setSize(size);
        };
        fit();
        connect(m_card, &QQuickItem::implicitHeightChanged, this, fit);
    }
    // The panel starts invisible, so fadeIn's first animation runs from 0.
    setFade(0.0);
}

LinuxNotchPeekPanel::~LinuxNotchPeekPanel() = default;

void LinuxNotchPeekPanel::fadeIn()
{
    m_window->show();
    m_animation.stop();
    m_animation.setDuration(fadeInMilliseconds);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
    // Starting from m_fade rather than 0 lets a fade begun part way carry on from the opacity
    // already shown.
    m_animation.setStartValue(m_fade);
    m_animation.setEndValue(1.0);
    m_animation.start();
}

void LinuxNotchPeekPanel::fadeOutAndClose()
{
    m_animation.stop();
    m_animation.setDuration(fadeOutMilliseconds);
    m_animation.setEasingCurve(QEasingCurve::InQuad);
    m_animation.setStartValue(m_fade);
    m_animation.setEndValue(0.0);
    connect(&m_animation, &QPropertyAnimation::finished, this, [this] {
        m_window->close();
        // It is deleteLater because this runs inside the finished signal of the animation, which
        // is a member of this object.
        deleteLater();
    });
    m_animation.start();
}

void LinuxNotchPeekPanel::setFade(qreal fade)
{
    m_fade = fade;
    m_window->setOpacity(fade);
    if (m_card)
        m_card->setOpacity(fade);
}

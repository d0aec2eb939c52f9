#pragma once

#include "platform/notchpanelkit.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <memory>

class QQuickItem;
class QQuickWindow;

// The peek card's window: frameless, above other windows, never focused. The fade moves both the window's
// opacity (seen where a compositor runs) and the card's (seen everywhere).
class LinuxNotchPeekPanel : public NotchPeekPanel
{
    Q_OBJECT
    Q_PROPERTY(qreal fade READ fade WRITE setFade)

public:
    static constexpr int fadeInMilliseconds = 200;
    static constexpr int fadeOutMilliseconds = 150;

    LinuxNotchPeekPanel(const NotchDisplay& display, const QRect& frame, NotchViewBuilder card,
                        QObject* parent = nullptr);
    ~LinuxNotchPeekPanel() override;

    void fadeIn() override;
    void fadeOutAndClose() override;

    QQuickWindow& window() const { return *m_window; }
    qreal fade() const { return m_fade; }
    void setFade(qreal fade);

private:
    const std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_card;
    QPropertyAnimation m_animation;
    qreal m_fade = 0.0;
};

#pragma once

#include "platform/notchpanelkit.h"

#include <QPointer>
#include <QQuickItem>
#include <memory>

class QQuickWindow;

// The notch panel as one top-level window. Compact (on a display with a camera housing only): a black
// strip as high as the housing, the leading view left of it and the trailing view right of it. Expanded:
// the expanded view at its own size, centred under the housing, or floating 4 points under the top of
// the display's free area where there is no housing; it may take the keyboard then. Hover follows the
// pointer entering and leaving the window. X11 without a compositor draws no shadows, so the hover shadow
// has no counterpart.
class LinuxNotchPanel : public NotchPanel
{
    Q_OBJECT

public:
    static constexpr int compactWingWidth = 36;  // either side of the housing
    static constexpr int expandedGap = 4;         // under the top of a display without a housing

    explicit LinuxNotchPanel(NotchPanelViews views, QObject* parent = nullptr);
    ~LinuxNotchPanel() override;

    void showCompact(const NotchDisplay& display, Done done) override;
    void expand(const NotchDisplay& display, Done done) override;
    void hide() override;
    bool isHovering() const override { return m_hovering; }
    QWindow* window() const override;
    void makeKey() override;

    // Where each form stands on a display.
    static QRect compactFrame(const NotchDisplay& display);
    static QRect expandedFrame(const NotchDisplay& display, QSize contentSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Form { hidden, compact, expanded };

    void finish(Done done);
    void setHovering(bool hovering);
    QSize expandedSize() const;

    const std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_expanded;
    QPointer<QQuickItem> m_leading;
    QPointer<QQuickItem> m_trailing;
    Form m_form = Form::hidden;
    QString m_displayName;
    bool m_hovering = false;
};

#pragma once

#include "platform/notchpanelkit.h"

#include <QHash>
#include <QSize>

class QQuickWindow;

// The notch panels as frameless, always-on-top, non-activating tool windows. No Linux display has a camera
// housing, so on a real desktop a compact request hides the panel and the notch shows peek cards only;
// a caller (tests, screenshots) may give a display a housing to see the compact form.
class LinuxNotchPanelKit : public NotchPanelKit
{
public:
    QList<NotchDisplay> displays() const override;
    std::unique_ptr<NotchPanel> createPanel(NotchPanelViews views) override;
    std::unique_ptr<NotchPeekPanel> createPeekPanel(const NotchDisplay& display, const QRect& frame,
                                                    NotchViewBuilder card) override;

    // From now on the display of this screen name reports a camera housing of this size at its top centre;
    // an empty size takes the housing away.
    void setCameraHousing(const QString& screenName, QSize housing);

    // A window of the notch: frameless, above other windows, kept off the task bar, and shown without
    // taking the keyboard focus unless `takesFocus`.
    static void setUpWindow(QQuickWindow& window, bool takesFocus);
    // Puts the item into the window's content, owned by the window; a null item is ignored.
    static void adopt(QQuickWindow& window, QQuickItem* item);

private:
    QHash<QString, QSize> m_housings;
};

#pragma once

#include "platform/notchpanelkit.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QWindow>

// A notch panel kit that shows nothing and writes down every request, in order, with its display:
// "create", "showCompact <display>", "expand <display>", "hide", "makeKey", "peek <display> x,y wxh",
// "fadeIn", "fadeOut". Completions run later on the main thread, as the real kit's do. The test moves
// the pointer over the panel with setHovering().
class RecordingNotchPanelKit : public NotchPanelKit
{
public:
    class Panel : public NotchPanel
    {
    public:
        Panel(QStringList& log, bool withWindow) : m_log(log)
        {
            if (withWindow)
                m_window = std::make_unique<QWindow>();
        }
        void showCompact(const NotchDisplay& display, Done done) override
        {
            m_log.append(QStringLiteral("showCompact ") + display.name);
            finish(std::move(done));
        }
        void expand(const NotchDisplay& display, Done done) override
        {
            m_log.append(QStringLiteral("expand ") + display.name);
            finish(std::move(done));
        }
        void hide() override { m_log.append(QStringLiteral("hide")); }
        bool isHovering() const override { return m_hovering; }
        QWindow* window() const override { return m_window.get(); }
        void makeKey() override { m_log.append(QStringLiteral("makeKey")); }

        void setHovering(bool hovering)
        {
            m_hovering = hovering;
            Q_EMIT hoveringChanged(hovering);
        }

    private:
        void finish(Done done)
        {
            if (done)
                QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
        }

        QStringList& m_log;
        std::unique_ptr<QWindow> m_window;
        bool m_hovering = false;
    };

    class PeekPanel : public NotchPeekPanel
    {
    public:
        explicit PeekPanel(QStringList& log) : m_log(log) {}
        void fadeIn() override { m_log.append(QStringLiteral("fadeIn")); }
        void fadeOutAndClose() override
        {
            m_log.append(QStringLiteral("fadeOut"));
            deleteLater();
        }

    private:
        QStringList& m_log;
    };

    QList<NotchDisplay> screens;
    bool panelsHaveWindows = true;
    QStringList requests;
    QPointer<Panel> panel;  // the panel made last
    QList<QPointer<PeekPanel>> peekPanels;

    QList<NotchDisplay> displays() const override { return screens; }

    std::unique_ptr<NotchPanel> createPanel(NotchPanelViews) override
    {
        requests.append(QStringLiteral("create"));
        auto made = std::make_unique<Panel>(requests, panelsHaveWindows);
        panel = made.get();
        return made;
    }

    std::unique_ptr<NotchPeekPanel> createPeekPanel(const NotchDisplay& display, const QRect& frame,
                                                    NotchViewBuilder) override
    {
        requests.append(QStringLiteral("peek %1 %2,%3 %4x%5")
                            .arg(display.name)
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height()));
        auto made = std::make_unique<PeekPanel>(requests);
        peekPanels.append(made.get());
        return made;
    }

    // Takes the requests written so far.
    QStringList take() { return std::exchange(requests, {}); }
};

// Runs the tasks posted to the main thread, and those they post in turn.
inline void runPostedTasks()
{
    for (int round = 0; round < 8; ++round)
        QCoreApplication::sendPostedEvents();
}

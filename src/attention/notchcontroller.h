#pragma once

#include "attention/notchclock.h"
#include "attention/notchstatemachine.h"
#include "platform/notchpanelkit.h"

#include <QMetaObject>
#include <QSize>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NotchViewModel;
class SessionManager;
class TovSession;

// What the peek card's actions call: a tap on the card, its Allow button, and a click on the request's
// detail, which asks to see the request whole.
struct NotchPeekCardActions {
    std::function<void()> tap;
    std::function<void()> allow;
    std::function<void()> showRequest;
};

// Builds the notch's views (QML, in the views layer) for the controller.
class NotchViewFactory
{
public:
    virtual ~NotchViewFactory() = default;

    // The panel's expanded view and its two compact views, each over the view model.
    virtual NotchPanelViews panelViews(NotchViewModel& viewModel) = 0;
    // The peek card for the session and what its actions call.
    virtual NotchViewBuilder peekCard(TovSession* session, NotchPeekCardActions actions) = 0;
};

// Owns the notch surface while the display mode shows the notch: one kit panel at the top centre of a
// display (compact or expanded) and, under it, a peek card for a session that needs the user. Its state
// machine decides what shows; the controller feeds it hook-event refreshes, attention, hover (after it has
// held still for 150 ms), the card's buttons and the card's 5 s time-out, and carries out the effects it
// returns. Kit requests run as tasks posted to the main thread, which a controller that is gone drops.
// Main thread only.
class NotchController : public QObject
{
    Q_OBJECT

public:
    static constexpr int hoverDebounceMilliseconds = 150;
    static constexpr int peekTimeoutMilliseconds = 5000;
    static constexpr QSize peekSize{300, 52};
    // The gap between the top safe area (or the top of a display without a camera housing) and the card.
    static constexpr int peekGap = 4;

    // Shows nothing until start(). The kit and the factory outlive the controller; without a factory the
    // panels are empty.
    NotchController(SessionManager& sessionManager, NotchPanelKit& kit, NotchViewFactory* views = nullptr,
                    NotchClock& clock = NotchClock::system(), QObject* parent = nullptr);
    ~NotchController() override;

    NotchViewModel& notchViewModel() const { return *m_notchViewModel; }
    const NotchStateMachine& stateMachine() const { return m_stateMachine; }

    // Creates the panel and shows it compact, then follows hover. Fill the view model first.
    void start();
    // Takes the surface down: time-out and hover dropped, card faded out, panel hidden and released.
    void stop();
    // After every hook event: refreshes the view model; with no alive session left, back to compact.
    void sessionsChanged();
    // A session that needs permission or has a question gets a peek card, while compact or peeking.
    void sessionStateChanged(TovSession* session);
    // An expanded panel returns to compact.
    void collapse();

    // The first display with a camera housing, else the first display; none when there is no display.
    std::optional<NotchDisplay> notchScreen() const;
    // Where the peek card stands on a display: centred under the notch, 4 points under the top safe area.
    static QRect peekFrame(const NotchDisplay& display);

private:
    void apply(const QList<NotchEffect>& effects, TovSession* session = nullptr);
    void applyEffect(const NotchEffect& effect, TovSession* session);
    void post(std::function<void()> task);
    void followHover();
    void hoverSeen(bool hovering);
    void handleHover(bool hovering);
    void showPeekPanel(TovSession* session);
    void dismissPeekPanel();
    void peekCardDismissed();

    std::unique_ptr<NotchPanel> m_notch;
    std::vector<std::unique_ptr<NotchPanel>> m_retiredPanels;  // stopped, their hide still to come
    SessionManager& m_sessionManager;
    NotchPanelKit& m_kit;
    NotchViewFactory* const m_views;
    NotchClock& m_clock;
    const std::unique_ptr<NotchViewModel> m_notchViewModel;
    NotchStateMachine m_stateMachine;
    QMetaObject::Connection m_hoverObserver;
    std::optional<bool> m_lastHover;  // the last hover value seen, to drop repeats
    std::unique_ptr<NotchClock::Alarm> m_hoverDebounce;
    std::unique_ptr<NotchPeekPanel> m_peekPanel;
    std::unique_ptr<NotchClock::Alarm> m_autoCollapse;
};

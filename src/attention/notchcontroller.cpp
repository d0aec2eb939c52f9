/*
 * Turns session news, hover and the peek card's buttons into events for the notch state machine,
 * and carries out the effects it returns on the kit's panels. Changes to the main panel run as
 * tasks posted through the event queue, so they land after the current call returns; callbacks
 * that arrive later check that the controller and panel they captured are still current. The panel
 * is created by start's posted task, hover is followed only once it has been shown, and a stopped
 * panel waits in the retired list until its hide task runs.
 */
#include "attention/notchcontroller.h"

#include "attention/notchviewmodel.h"
#include "sessions/sessionmanager.h"
#include "sessions/tovsession.h"

#include <QPointer>

namespace {

// Only these two states earn a peek card; sessionStateChanged ignores every other state.
bool needsUser(const TovSession& session)
{
    return session.state() == SessionState::needsPermission || session.state() == SessionState::hasQuestion;
}

} // namespace

// The view model is owned here and watches the session manager; no panel exists until start.
NotchController::NotchController(SessionManager& sessionManager, NotchPanelKit& kit, NotchViewFactory* views,
                                 NotchClock& clock, QObject* parent)
    : QObject(parent)
    , m_sessionManager(sessionManager)
    , m_kit(kit)
    , m_views(views)
    , m_clock(clock)
    , m_notchViewModel(std::make_unique<NotchViewModel>(sessionManager))
{
}

NotchController::~NotchController()
{
    // The card's actions call back into the controller: it goes first.
    m_peekPanel.reset();
    // Panels still waiting in the retired list are released here whether or not their hide task
    // has run.
    m_notch.reset();
    m_retiredPanels.clear();
}

void NotchController::start()
{
    // The returned showCompact is not applied; the task below creates and shows the panel. A start
    // while already running skips the event, for which the machine would return nothing.
    if (!m_stateMachine.isRunning())
        m_stateMachine.handle(NotchEvent::start());  // its showCompact is the task below
    post([this] {
        // A stop that came before this task ran leaves the surface down.
        if (!m_stateMachine.isRunning())
            return;
        // Without a factory the panel gets default, empty views.
        m_notch = m_kit.createPanel(m_views ? m_views->panelViews(*m_notchViewModel) : NotchPanelViews());
        const std::optional<NotchDisplay> display = notchScreen();
        const QPointer<NotchController> self(this);
        const QPointer<NotchPanel> panel(m_notch.get());
        // The shown callback may come later; it acts only while the controller exists, this panel
        // is still the current one and no stop has come in between.
        auto shown = [self, panel] {
            if (self && panel && panel == self->m_notch.get() && self->m_stateMachine.isRunning())
                self->followHover();
        };
        // With no display the panel is not shown, but hover is followed at once.
        if (display)
            m_notch->showCompact(*display, shown);
        else
            shown();
    });
}

void NotchController::stop()
{
    // The alarms go first so that no pending debounce or time-out fires into a stopped machine;
    // forgetting the last hover lets the first value after a restart through.
    m_autoCollapse.reset();
    disconnect(m_hoverObserver);
    m_hoverDebounce.reset();
    m_lastHover.reset();
    // From peeking this yields dismissPeek, which fades the card at once, then hide, whose posted
    // task finds m_notch already moved to the retired list and does nothing.
    apply(m_stateMachine.handle(NotchEvent::stop()));
    if (m_notch) {
        // Hidden by a task of its own; a controller dropped before it runs takes the panel down with it.
        m_retiredPanels.push_back(std::move(m_notch));
        // After several stops the first task hides every retired panel and clears the list; later
        // tasks find it empty.
        post([this] {
            for (const std::unique_ptr<NotchPanel>& panel : m_retiredPanels)
                panel->hide();
            m_retiredPanels.clear();
        });
    }
}

void NotchController::sessionsChanged()
{
    m_notchViewModel->update();
    const QList<TovSession*>& sessions = m_sessionManager.sessions();
    // An empty session list also resets, since any_of over no items is false.
    const bool anyAlive = std::any_of(sessions.cbegin(), sessions.cend(),
                                      [](const TovSession* session) { return session->isAlive(); });
    if (!anyAlive)
        apply(m_stateMachine.handle(NotchEvent::reset()));
}

void NotchController::sessionStateChanged(TovSession* session)
{
    if (!session || !needsUser(*session))
        return;
    const QList<NotchEffect> effects = m_stateMachine.handle(NotchEvent::attention(session->id()));
    if (effects.isEmpty())
        return;  // stopped or expanded: no card, no time-out
    // The session is passed along so that showPeek need not look it up again when its id matches.
    apply(effects, session);
    // Each attention replaces the previous alarm, so a new card restarts the 5 s time-out; when it
    // fires, peekDismissed returns the machine to compact and fades the card.
    m_autoCollapse = m_clock.schedule(peekTimeoutMilliseconds, [this] {
        apply(m_stateMachine.handle(NotchEvent::peekDismissed()));
    });
}

void NotchController::collapse()
{
    // Reuses the hover-exit event: the machine collapses only from expanded and returns nothing
    // otherwise.
    apply(m_stateMachine.handle(NotchEvent::hoverExited()));
}

std::optional<NotchDisplay> NotchController::notchScreen() const
{
    const QList<NotchDisplay> displays = m_kit.displays();
    // A display with a camera housing wins wherever it stands: [A, B with housing] gives B, while
    // [A, B] with no housing gives A.
    for (const NotchDisplay& display : displays) {
        if (display.hasCameraHousing())
            return display;
    }
    if (displays.isEmpty())
        return std::nullopt;
    return displays.first();
}

QRect NotchController::peekFrame(const NotchDisplay& display)
{
    // For a frame at x 0, y 0, width 1512 and top inset 32: left = 0 + 756 − 150 = 606 and top = 0
    // + 32 + 4 = 36, so the card spans x 606 to 905. Odd widths lose a half point to integer
    // division.
    const int left = display.frame.x() + display.frame.width() / 2 - peekSize.width() / 2;
    return QRect(QPoint(left, display.frame.y() + display.topInset + peekGap), peekSize);
}

void NotchController::apply(const QList<NotchEffect>& effects, TovSession* session)
{
    for (const NotchEffect& effect : effects)
        applyEffect(effect, session);
}

void NotchController::applyEffect(const NotchEffect& effect, TovSession* session)
{
    switch (effect.kind) {
    case NotchEffect::Kind::showCompact:
    case NotchEffect::Kind::collapse:
        // showCompact and collapse share one posted task that shows the panel compact again; only
        // collapse drops the time-out alarm.
        if (effect.kind == NotchEffect::Kind::collapse)
            m_autoCollapse.reset();
        post([this] {
            if (!m_notch)
                return;
            // The display is looked up when the task runs, not when it is posted.
            if (const std::optional<NotchDisplay> display = notchScreen())
                m_notch->showCompact(*display, {});
        });
        return;
    case NotchEffect::Kind::dismissPeek:
        // Runs at once rather than posted, and drops the time-out with the card.
        m_autoCollapse.reset();
        dismissPeekPanel();
        return;
    case NotchEffect::Kind::expand:
        m_autoCollapse.reset();
        dismissPeekPanel();
        post([this] {
            const std::optional<NotchDisplay> display = notchScreen();
            if (!m_notch || !display)
                return;
            const QPointer<NotchController> self(this);
            const QPointer<NotchPanel> panel(m_notch.get());
            // Once expanded, the panel is made key only if it is still current and has a window.
            m_notch->expand(*display, [self, panel] {
                if (self && panel && panel == self->m_notch.get() && panel->window())
                    panel->makeKey();
            });
        });
        return;
    case NotchEffect::Kind::hide:
        // Posted like the others; by the time it runs a stop may already have moved the panel to
        // the retired list.
        post([this] {
            if (m_notch)
                m_notch->hide();
        });
        return;
    case NotchEffect::Kind::showPeek: {
        // Uses the passed session when its id matches, otherwise asks the manager; a session the
        // manager cannot find gets no card.
        TovSession* peeked = session && session->id() == effect.sessionID
                                 ? session
                                 : m_sessionManager.findSession(effect.sessionID);
        if (peeked)
            showPeekPanel(peeked);
        return;
    }
    }
}

void NotchController::post(std::function<void()> task)
{
    // Queued with the controller as context object, so the task runs on a later pass of the event
    // loop and Qt drops it if the controller is destroyed first.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void NotchController::followHover()
{
    // Any earlier connection is cut and the last value forgotten, so the current hover state is
    // fed once straight away and passes through the debounce like any change.
    disconnect(m_hoverObserver);
    m_lastHover.reset();
    m_hoverObserver = connect(m_notch.get(), &NotchPanel::hoveringChanged, this, &NotchController::hoverSeen);
    hoverSeen(m_notch->isHovering());
}

// Repeats are dropped; a change reaches the machine once it has held for the debounce time.
void NotchController::hoverSeen(bool hovering)
{
    if (m_lastHover == hovering)
        return;
    m_lastHover = hovering;
    // Scheduling replaces the previous alarm, so a change that flips back within 150 ms is lost:
    // enter at 0 ms and exit at 100 ms leave only the exit, which fires at 250 ms.
    m_hoverDebounce = m_clock.schedule(hoverDebounceMilliseconds, [this, hovering] { handleHover(hovering); });
}

void NotchController::handleHover(bool hovering)
{
    apply(m_stateMachine.handle(hovering ? NotchEvent::hoverEntered() : NotchEvent::hoverExited()));
}

void NotchController::showPeekPanel(TovSession* session)
{
    // A card still showing fades out first, so at most one card stands; with no display the old
    // card goes and no new one comes.
    dismissPeekPanel();
    const std::optional<NotchDisplay> display = notchScreen();
    if (!display)
        return;

    // Each of the card's actions calls its view-model callback (read when pressed) and puts the card away.
    const QPointer<NotchController> self(this);
    const QPointer<TovSession> peeked(session);
    auto cardAction = [self, peeked](std::function<void(TovSession*)> NotchViewModel::*callback) {
        return [self, peeked, callback] {
            if (!self)
                return;
            // The callback is copied before the call, and self is checked again afterwards, since
            // the call could have destroyed the controller.
            const std::function<void(TovSession*)> call = (*self->m_notchViewModel).*callback;
            if (peeked && call)
                call(peeked);
            if (self)
                self->peekCardDismissed();
        };
    };
    NotchPeekCardActions actions{cardAction(&NotchViewModel::onFocusSession), cardAction(&NotchViewModel::onAllowSession),
                                 cardAction(&NotchViewModel::onShowPermissionRequest)};
    NotchViewBuilder card = m_views ? m_views->peekCard(session, std::move(actions)) : NotchViewBuilder();
    // The kit's new card takes the place of m_peekPanel and fades in.
    m_peekPanel = m_kit.createPeekPanel(*display, peekFrame(*display), std::move(card));
    m_peekPanel->fadeIn();
}

void NotchController::dismissPeekPanel()
{
    // The pointer is released before the fade, so m_peekPanel is empty at once and a new card can
    // be set while the old one fades; the controller no longer owns the fading panel.
    if (NotchPeekPanel* panel = m_peekPanel.release())
        panel->fadeOutAndClose();
}

void NotchController::peekCardDismissed()
{
    // A press on a card that the time-out already dismissed yields no effects, since the machine
    // is no longer peeking.
    apply(m_stateMachine.handle(NotchEvent::peekDismissed()));
}

/*
 * Places one frameless window at the top centre of a display: a black strip beside a camera
 * housing, or the expanded view below it. Each request records the form and display name, restyles
 * the window through LinuxNotchPanelKit, moves it and switches which views show. Completions are
 * posted to the event loop, and hover comes from the window's Enter and Leave events while a form
 * is shown.
 */
#include "platform/notchpanel_linux.h"

#include "platform/notchpanelkit_linux.h"

#include <QEvent>
#include <QQuickWindow>
#include <QScreen>

namespace {

QQuickItem* build(const NotchViewBuilder& builder)
{
    // An empty builder yields no item, leaving that place empty.
    return builder ? builder() : nullptr;
}

} // namespace

LinuxNotchPanel::LinuxNotchPanel(NotchPanelViews views, QObject* parent)
    : NotchPanel(parent)
    , m_window(std::make_unique<QQuickWindow>())
{
    m_window->setTitle(QStringLiteral("Tovarine Notch"));
    LinuxNotchPanelKit::setUpWindow(*m_window, false);
    m_expanded = build(views.expanded);
    m_leading = build(views.compactLeading);
    m_trailing = build(views.compactTrailing);
    // Every view starts hidden; showCompact and expand reveal the ones their form needs. adopt
    // skips a null item.
    for (QQuickItem* item : {m_expanded.data(), m_leading.data(), m_trailing.data()}) {
        LinuxNotchPanelKit::adopt(*m_window, item);
        if (item)
            item->setVisible(false);
    }
    // Watching the window itself yields its Enter and Leave events for hover.
    m_window->installEventFilter(this);
}

LinuxNotchPanel::~LinuxNotchPanel() = default;

QRect LinuxNotchPanel::compactFrame(const NotchDisplay& display)
{
    // Example: a housing 200 wide on a screen at x 0, 1512 wide, gives width 200 + 72 = 272 and
    // left 756 − 136 = 620; the strip is topInset high at the screen's top.
    const int width = display.housingWidth + 2 * compactWingWidth;
    const int left = display.frame.x() + display.frame.width() / 2 - width / 2;
    return QRect(left, display.frame.y(), width, display.topInset);
}

QRect LinuxNotchPanel::expandedFrame(const NotchDisplay& display, QSize contentSize)
{
    int top = display.frame.y() + display.topInset;
    // Without a housing the view floats expandedGap below the top of the free area, or below the
    // frame's top for a display without a screen.
    if (!display.hasCameraHousing())
        top = (display.screen ? display.screen->availableGeometry().y() : display.frame.y()) + expandedGap;
    const int left = display.frame.x() + display.frame.width() / 2 - contentSize.width() / 2;
    return QRect(QPoint(left, top), contentSize);
}

void LinuxNotchPanel::showCompact(const NotchDisplay& display, Done done)
{
    if (!display.hasCameraHousing()) {
        hide();
        finish(std::move(done));
        return;
    }
    // Only form and display name are compared, so a repeated request returns without touching the
    // window.
    if (m_form == Form::compact && m_displayName == display.name) {
        finish(std::move(done));
        return;
    }
    m_form = Form::compact;
    m_displayName = display.name;

    const QRect frame = compactFrame(display);
    // setUpWindow resets the colour to transparent and the focus flags, so the black must be set
    // after it.
    LinuxNotchPanelKit::setUpWindow(*m_window, false);
    m_window->setColor(Qt::black);  // the strip continues the housing
    if (display.screen)
        m_window->setScreen(display.screen);
    m_window->setGeometry(frame);
    if (m_expanded)
        m_expanded->setVisible(false);
    const int wing = compactWingWidth;
    if (m_leading) {
        // Each side view is centred in its 36-wide wing: a 20-wide leading view sits at x 8, and
        // in a 272-wide strip the trailing one at 236 + 8 = 244.
        m_leading->setPosition(QPointF((wing - m_leading->width()) / 2, (frame.height() - m_leading->height()) / 2));
        m_leading->setVisible(true);
    }
    if (m_trailing) {
        m_trailing->setPosition(QPointF(frame.width() - wing + (wing - m_trailing->width()) / 2,
                                        (frame.height() - m_trailing->height()) / 2));
        m_trailing->setVisible(true);
    }
    m_window->show();
    finish(std::move(done));
}

void LinuxNotchPanel::expand(const NotchDisplay& display, Done done)
{
    if (m_form == Form::expanded && m_displayName == display.name) {
        finish(std::move(done));
        return;
    }
    m_form = Form::expanded;
    m_displayName = display.name;

    const QSize size = expandedSize();
    LinuxNotchPanelKit::setUpWindow(*m_window, true);  // the popover's fields take typing
    if (display.screen)
        m_window->setScreen(display.screen);
    m_window->setGeometry(expandedFrame(display, size));
    for (QQuickItem* compact : {m_leading.data(), m_trailing.data()}) {
        if (compact)
            compact->setVisible(false);
    }
    if (m_expanded) {
        m_expanded->setPosition(QPointF(0, 0));
        m_expanded->setSize(size);
        m_expanded->setVisible(true);
    }
    m_window->show();
    finish(std::move(done));
}

void LinuxNotchPanel::hide()
{
    m_form = Form::hidden;
    m_displayName.clear();
    m_window->hide();
}

QWindow* LinuxNotchPanel::window() const
{
    return m_window.get();
}

void LinuxNotchPanel::makeKey()
{
    m_window->requestActivate();
}

bool LinuxNotchPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Events while hidden are ignored, so hover does not change then; the event itself always
    // passes on.
    if (watched == m_window.get() && m_form != Form::hidden) {
        if (event->type() == QEvent::Enter)
            setHovering(true);
        else if (event->type() == QEvent::Leave)
            setHovering(false);
    }
    return NotchPanel::eventFilter(watched, event);
}

void LinuxNotchPanel::finish(Done done)
{
    // Queued, so the completion runs on a later turn of the event loop, never inside the request.
    if (done)
        QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
}

void LinuxNotchPanel::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    Q_EMIT hoveringChanged(hovering);
}

QSize LinuxNotchPanel::expandedSize() const
{
    if (!m_expanded)
        return QSize(1, 1);
    const QSizeF implicit(m_expanded->implicitWidth(), m_expanded->implicitHeight());
    // A view without an implicit size falls back to its set size, and an empty size to 1×1, so the
    // window never gets an empty geometry.
    const QSizeF size = implicit.isEmpty() ? m_expanded->size() : implicit;
    return size.isEmpty() ? QSize(1, 1) : size.toSize();
}

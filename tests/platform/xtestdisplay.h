#pragma once

// X displays for the tests that need real windows: a look at a display through xcb, and a display of a
// test's own with a window manager, both processes started and stopped by PID.

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

// How long a test waits for what a window manager, a tray host or another process does with a window
// (maps, focuses, docks or places it). The waits follow events and end as soon as the thing is done; the
// bound only has to hold on a loaded machine, where that can take many seconds.
constexpr int windowTimeout = 30'000;

inline void stopByPid(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// The test's own look at an X display.
struct XDisplay {
    explicit XDisplay(const QByteArray& display) : connection(xcb_connect(display.constData(), nullptr))
    {
        // A server hangs up on a new client during the setup now and then: try again.
        for (int attempt = 0; attempt < 3 && xcb_connection_has_error(connection) == XCB_CONN_ERROR; ++attempt) {
            xcb_disconnect(connection);
            connection = xcb_connect(display.constData(), nullptr);
        }
        if (!xcb_connection_has_error(connection))
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~XDisplay() { xcb_disconnect(connection); }

    bool isValid() const { return root != XCB_WINDOW_NONE; }

    xcb_atom_t atom(const char* name) const
    {
        auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name),
                                            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QList<uint32_t> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        auto* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, type, 0, 64),
                                             nullptr);
        QList<uint32_t> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    bool isViewable(xcb_window_t window) const
    {
        auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // The window holding the X input focus.
    xcb_window_t inputFocus() const
    {
        auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return focus;
    }

    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // The window the window manager says is active.
    xcb_window_t activeWindow() const
    {
        return property(root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW).value(0, XCB_WINDOW_NONE);
    }

    // The first top-level window the process owns (its _NET_WM_PID), among the window manager's clients
    // or, with none, the root's children.
    xcb_window_t windowOf(qint64 pid) const
    {
        QList<uint32_t> windows = property(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        if (windows.isEmpty()) {
            auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                windows = QList<uint32_t>(children, children + xcb_query_tree_children_length(tree));
            }
            std::free(tree);
        }
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        for (uint32_t window : windows) {
            if (property(window, wmPid, XCB_ATOM_CARDINAL).value(0) == pid)
                return window;
        }
        return XCB_WINDOW_NONE;
    }

    // Where the window stands on the screen, in root coordinates, as the X server has it.
    QRect frame(xcb_window_t window) const
    {
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        auto* origin = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        QRect rect;
        if (geometry && origin)
            rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        return rect;
    }

    // Moves the real pointer, as a user's mouse does: windows get their enter and leave events.
    void movePointer(QPoint point) const
    {
        xcb_warp_pointer(connection, XCB_WINDOW_NONE, root, 0, 0, 0, 0, int16_t(point.x()), int16_t(point.y()));
        xcb_flush(connection);
    }

    // Whether a tray host owns the system tray selection of the first screen.
    bool hasTrayHost() const
    {
        auto* reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    void clearInputFocus() const
    {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_NONE, XCB_WINDOW_NONE, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    xcb_connection_t* connection;
    xcb_window_t root = XCB_WINDOW_NONE;
};

// An Xvfb of its own with openbox managing it, so that a test's window manager changes no other test's
// windows. Both are stopped by PID when it goes.
class DisplayWithWindowManager
{
public:
    ~DisplayWithWindowManager()
    {
        stopByPid(m_windowManager);
        stopByPid(m_xvfb);
    }

    // Starts both and waits until the window manager runs; the window manager's home is the folder.
    bool start(const QString& home)
    {
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1024x768x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForStarted() || !QTest::qWaitFor([this] { return m_xvfb.canReadLine(); }, 10000))
            return false;
        m_display = ':' + m_xvfb.readLine().trimmed();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        environment.insert(QStringLiteral("HOME"), home);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setStandardOutputFile(QProcess::nullDevice());
        m_windowManager.setStandardErrorFile(QProcess::nullDevice());
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_windowManager.waitForStarted())
            return false;
        XDisplay x(m_display);
        return x.isValid() && QTest::qWaitFor([&x] {
            return !x.property(x.root, x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).isEmpty();
        }, 10000);
    }

    QByteArray display() const { return m_display; }

private:
    QProcess m_xvfb;
    QProcess m_windowManager;
    QByteArray m_display;
};

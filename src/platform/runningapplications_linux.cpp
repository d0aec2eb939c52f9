/*
 * Finds known terminals and editors by scanning /proc for processes whose executable name matches
 * a fixed table, and drives their windows through an X connection opened for each call.
 * runningApplications reads only /proc; unhide, activate and windowedAncestor each open an
 * XConnection on m_display and match top-level windows to processes through their _NET_WM_PID
 * property. When an EWMH window manager runs, its client lists and active-window request are used;
 * otherwise the root window's children are handled directly. windowedAncestor walks up parent ids
 * through ProcessInfo until it meets a process that owns a window.
 */
#include "platform/runningapplications_linux.h"

#include "platform/processinfo.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// The executable's file name of one process: the target of /proc/PID/exe, or its command name when the
// link cannot be read (another user's process).
QString executableName(const QByteArray& pidDirectory)
{
    // readlink writes no terminating zero, so only `length` bytes are taken; a failure (-1) falls
    // through to the command name.
    char target[4096];
    const ssize_t length = ::readlink((pidDirectory + "/exe").constData(), target, sizeof target);
    if (length > 0) {
        QByteArray path(target, length);
        // The kernel appends " (deleted)" to the link of an executable removed while it runs;
        // those 10 characters are dropped so "/usr/bin/foo (deleted)" still gives "foo".
        if (path.endsWith(" (deleted)"))
            path.chop(10);
        // lastIndexOf gives -1 for a target without '/', so mid(0) keeps the whole name.
        return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
    }
    QFile comm(QString::fromUtf8(pidDirectory + "/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // comm ends in a newline, which trimmed removes; the kernel cuts command names to 15
    // characters, so a longer executable name found this way can differ from the table's.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

// Holds one reply that xcb allocated with malloc and frees it when the scope ends; a null reply
// from a failed request is allowed, since free does nothing with null. Each reply must have only
// one Freed, or it is freed twice.
template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// One X connection for the length of a call: the constructor finds the root of the screen the
// display names, the destructor disconnects, and copying is deleted so the connection is closed
// once.
class XConnection
{
public:
    // m_screenNumber is declared before m_connection, so its default 0 is set before connect
    // writes the screen number into it; declaration order decides this, and swapping the two
    // members would reset the number after connect.
    explicit XConnection(const QByteArray& display) : m_connection(connect(display, &m_screenNumber))
    {
        // xcb_connect gives an errored connection rather than null, and that still has to be
        // passed to xcb_disconnect, which the destructor does.
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // Advances to the screen with that number; a number the server lacks leaves rem at 0 and
        // m_root none, which makes isValid false.
        for (int i = 0; i < m_screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (screens.rem)
            m_root = screens.data->root;
    }
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_root != XCB_WINDOW_NONE; }
    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(const char* name) const
    {
        // only_if_exists is 0, so the server creates the atom if it is new; a failed request gives
        // XCB_ATOM_NONE. Each call is one round trip.
        Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr)};
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // A property of 32-bit items (window lists, cardinals, atoms); empty when absent.
    QList<uint32_t> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
    {
        // long_length counts 4-byte units, so up to 65536 items are asked for from offset 0; a
        // longer property comes back cut to that many.
        Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 1u << 16), nullptr)};
        QList<uint32_t> values;
        // A property that exists with another type comes back with that type and no value, and is
        // treated as absent instead of being reinterpreted.
        if (!reply || reply->format != 32 || reply->type != type)
            return values;
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.reply));
        // The value length is in bytes: three windows give 12 bytes, hence 3 items.
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply.reply) / 4);
        return values;
    }

    bool isViewable(xcb_window_t window) const
    {
        Freed<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr)};
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window manager's own check window, present while an EWMH window manager runs.
    bool hasWindowManager() const
    {
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const QList<uint32_t> onRoot = property(m_root, check, XCB_ATOM_WINDOW);
        // The check window must carry the same property naming itself; comparing both lists
        // rejects a root property left behind by a window manager that no longer runs, whose
        // window is gone.
        return !onRoot.isEmpty() && property(onRoot.first(), check, XCB_ATOM_WINDOW) == onRoot;
    }

    bool windowManagerSupports(const char* name) const
    {
        // Interns the atoms and reads the check and the supported list anew on every call; nothing
        // is cached.
        return hasWindowManager() && property(m_root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM).contains(atom(name));
    }

    // Top-level windows from bottom to top: the window manager's clients, or the root's children when no
    // window manager runs.
    QList<uint32_t> topLevelWindows() const
    {
        if (hasWindowManager()) {
            // The stacking list runs bottom to top, so callers take last() as the topmost; the
            // plain client list used when it is empty is in mapping order instead.
            QList<uint32_t> clients = property(m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
            return clients.isEmpty() ? property(m_root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW) : clients;
        }
        // Without a window manager the root's children come from query_tree, which lists them in
        // stacking order, bottom first.
        Freed<xcb_query_tree_reply_t> tree{
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr)};
        QList<uint32_t> children;
        if (tree) {
            const xcb_window_t* data = xcb_query_tree_children(tree.reply);
            children = QList<uint32_t>(data, data + xcb_query_tree_children_length(tree.reply));
        }
        return children;
    }

    // One round trip per window; a window without _NET_WM_PID never matches. The result keeps
    // topLevelWindows' order.
    QList<uint32_t> windowsOf(const QList<qint64>& pids) const
    {
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        QList<uint32_t> windows;
        for (uint32_t window : topLevelWindows()) {
            const QList<uint32_t> pid = property(window, wmPid, XCB_ATOM_CARDINAL);
            if (!pid.isEmpty() && pids.contains(qint64(pid.first())))
                windows << window;
        }
        return windows;
    }

    // The processes that own a top-level window. Every window is asked before any answer is read, so
    // that a desktop with many windows costs one round trip to the server, not one a window.
    QSet<qint64> windowOwners() const
    {
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        QList<xcb_get_property_cookie_t> cookies;
        for (uint32_t window : topLevelWindows())
            cookies << xcb_get_property(m_connection, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1);
        QSet<qint64> owners;
        for (const xcb_get_property_cookie_t& cookie : cookies) {
            Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(m_connection, cookie, nullptr)};
            // The length check guards the read of the first item: a value of the right type but
            // empty would otherwise be read past.
            if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL
                && xcb_get_property_value_length(reply.reply) >= 4)
                owners.insert(qint64(*static_cast<const uint32_t*>(xcb_get_property_value(reply.reply))));
        }
        return owners;
    }

    // Waits until the server has handled every request sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

private:
    // A server can hang up on a new client during the connection setup now and then (a stream error;
    // seen with Xvfb about one time in ten): a failed setup is tried again a few times.
    static xcb_connection_t* connect(const QByteArray& display, int* screenNumber)
    {
        // Only XCB_CONN_ERROR is tried again; any other error state, or success, ends the loop at
        // once. After three failures the last errored connection is returned and isValid reports
        // false.
        constexpr int attempts = 3;
        xcb_connection_t* connection = nullptr;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            // The previous errored connection is freed before a new one replaces it, so only the
            // returned one outlives the loop.
            if (connection)
                xcb_disconnect(connection);
            // An empty display passes null, so xcb_connect takes the display from the DISPLAY
            // environment variable.
            connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), screenNumber);
            if (xcb_connection_has_error(connection) != XCB_CONN_ERROR)
                break;
        }
        return connection;
    }

    int m_screenNumber = 0;
    xcb_connection_t* m_connection;
    // Stays none until the constructor finds the screen; isValid depends on it.
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// The ICCCM WM_STATE value of an iconified window (1 is normal, 0 withdrawn).
constexpr uint32_t iconicState = 3;

} // namespace

// Maps executable file names to the identifier and name reported for them; a name listed under two
// rows would go to the later row, since inserting into byExecutable replaces.
const QList<LinuxRunningApplications::KnownApplication>& LinuxRunningApplications::knownApplications()
{
    static const QList<KnownApplication> known = {
        {QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("Ghostty"), {QStringLiteral("ghostty")}},
        {QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("kitty"), {QStringLiteral("kitty")}},
        {QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("Warp"),
         {QStringLiteral("warp"), QStringLiteral("warp-terminal")}},
        {QStringLiteral("org.alacritty"), QStringLiteral("Alacritty"), {QStringLiteral("alacritty")}},
        {QStringLiteral("com.microsoft.VSCode"), QStringLiteral("Visual Studio Code"), {QStringLiteral("code")}},
        {QStringLiteral("com.microsoft.VSCodeInsiders"), QStringLiteral("Visual Studio Code - Insiders"),
         {QStringLiteral("code-insiders")}},
        {QStringLiteral("com.todesktop.230313mzl4w4u92"), QStringLiteral("Cursor"), {QStringLiteral("cursor")}},
        {QStringLiteral("com.exafunction.windsurf"), QStringLiteral("Windsurf"), {QStringLiteral("windsurf")}},
    };
    return known;
}

LinuxRunningApplications::LinuxRunningApplications(QByteArray display) : m_display(std::move(display))
{
}

QList<RunningApplications::Application> LinuxRunningApplications::runningApplications() const
{
    // Reverse index from executable name to table row, rebuilt on each call.
    QHash<QString, int> byExecutable;
    const QList<KnownApplication>& known = knownApplications();
    for (int i = 0; i < known.size(); ++i) {
        for (const QString& name : known[i].executableNames)
            byExecutable.insert(name, i);
    }

    QList<QList<qint64>> pids(known.size());
    // Non-numeric entries such as "self" fail toLongLong and are skipped; NoSort because each
    // application's pids are sorted below.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // A process that exits between listing and reading gives an empty name, which matches no
        // row.
        const auto found = byExecutable.constFind(executableName("/proc/" + entry.toLatin1()));
        if (found != byExecutable.constEnd())
            pids[*found] << pid;
    }

    QList<Application> running;
    for (int i = 0; i < known.size(); ++i) {
        if (pids[i].isEmpty())
            continue;
        // Sorted because pids must be ascending; the order of /proc entries is not relied on.
        std::sort(pids[i].begin(), pids[i].end());
        // Only applications with at least one process are listed, in the table's order.
        running << Application{known[i].bundleIdentifier, known[i].localizedName, pids[i]};
    }
    return running;
}

bool LinuxRunningApplications::unhide(const Application& application)
{
    XConnection x(m_display);
    if (!x.isValid())
        return false;
    const xcb_atom_t wmState = x.atom("WM_STATE");
    // Only windows whose WM_STATE says iconic are mapped again, which is how ICCCM restores an
    // iconified client; normal and withdrawn windows are left alone.
    for (uint32_t window : x.windowsOf(application.pids)) {
        const QList<uint32_t> state = x.property(window, wmState, wmState);
        if (!state.isEmpty() && state.first() == iconicState)
            xcb_map_window(x.connection(), window);
    }
    // xcb only buffers requests; sync flushes them and waits until the server has handled them
    // before the connection closes.
    x.sync();
    // True whenever the connection worked, even if no window was iconic or none was found.
    return true;
}

bool LinuxRunningApplications::activate(const Application& application)
{
    XConnection x(m_display);
    if (!x.isValid())
        return false;
    const QList<uint32_t> windows = x.windowsOf(application.pids);

    if (x.windowManagerSupports("_NET_ACTIVE_WINDOW")) {
        if (windows.isEmpty())
            return false;
        // The topmost of the application's windows, asked for as a pager would (source 2: the user's
        // own request), which window managers honour over their focus-stealing rules.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        // With the stacking list, last() is the topmost of the application's windows.
        event.window = windows.last();
        event.type = x.atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        // No user timestamp is known, so the current time is given; the requester's active window
        // (item 2) stays 0.
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with both substructure masks, as EWMH requires of requests to the
        // window manager.
        xcb_send_event(x.connection(), 0, x.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        x.sync();
        // True once sent; whether the window manager obeys is not checked.
        return true;
    }

    // No window manager to ask: raise the topmost visible window and give it the focus.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        // An unmapped window cannot take the focus, so only viewable windows are tried, topmost
        // first.
        if (!x.isViewable(*it))
            continue;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(x.connection(), *it, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        // Revert-to POINTER_ROOT: should the window go away, the focus falls to whatever the
        // pointer is over.
        xcb_set_input_focus(x.connection(), XCB_INPUT_FOCUS_POINTER_ROOT, *it, XCB_CURRENT_TIME);
        x.sync();
        return true;
    }
    // False when none of the application's windows is viewable, including when it has none.
    return false;
}

std::optional<RunningApplications::Application> LinuxRunningApplications::windowedAncestor(qint64 pid) const
{
    XConnection x(m_display);
    if (!x.isValid())
        return std::nullopt;
    // Every window owner is gathered in one batch before the walk, so each step up is a set lookup
    // and no further server request.
    const QSet<qint64> owners = x.windowOwners();
    // Deep enough for a terminal, a shell, a multiplexer and their helpers; a cycle cannot hold it up.
    constexpr int walkLimit = 64;
    std::optional<qint64> current = pid;
    // For an agent run by a shell in a terminal, neither the agent nor the shell owns a window, so
    // the third step reaches the terminal and returns it; parentID giving none, at the first
    // process or a gone one, ends the walk.
    for (int step = 0; current && step < walkLimit; ++step) {
        if (owners.contains(*current)) {
            const QString executable = executableName("/proc/" + QByteArray::number(*current));
            for (const KnownApplication& known : knownApplications()) {
                if (known.executableNames.contains(executable))
                    return Application{known.bundleIdentifier, known.localizedName, {*current}};
            }
            // An owner not in the table still comes back, with an empty identifier and its
            // executable name as the name, so it can be unhidden and activated.
            return Application{QString(), executable, {*current}};
        }
        current = ProcessInfo::parentID(*current);
    }
    return std::nullopt;
}

std::unique_ptr<RunningApplications> RunningApplications::createSystem()
{
    return std::make_unique<LinuxRunningApplications>();
}

#!/usr/bin/env python3
"""Tov's hook for Claude Code.

Claude Code runs this script once per hook event with the event's JSON on standard input. The script posts
that JSON, unchanged, to Tov's local hook server, adding what only this side can see: the agent's process
ids, the terminal it runs in, the project folder and a one-line description of the pending tool use. For a
permission request it waits for the user's decision and prints it for Claude Code. When Tov is not running
the script exits 0 at once and prints nothing, so Claude Code carries on as if Tov were not there; so it
does when the program listening on the port belongs to another user of this machine, which is sent nothing.
An event longer than Tov takes has its longest texts cut to fit, and says so when the tool input lost any.

Usage: python3 tov_hook.py --port 49152
"""

import os
import sys
import time

# The json and socket modules pull in re and enum, which cost tens of milliseconds at every hook call;
# their C cores do the same work without them.
try:
    import _socket as socket_core
except ImportError:  # an interpreter without the C module
    import socket as socket_core

try:
    from _json import encode_basestring_ascii as json_quote, make_scanner
except ImportError:
    from json.encoder import py_encode_basestring_ascii as json_quote
    from json.scanner import py_make_scanner as make_scanner

DEFAULT_PORT = 49152
BODY_LIMIT = 1024 * 1024          # the longest event Tov takes, in bytes
CONNECT_TIMEOUT = 2.0
PERMISSION_REPLY_TIMEOUT = 600.0  # how long Tov holds a permission request at most
REPLY_TIMEOUT = 3.0               # every other event is answered at once
TOOL_DETAIL_LIMIT = 200
PARENT_WALK_LIMIT = 32

# The agent process: Claude Code's own executable, or node running its command-line script.
AGENT_NAME = b"claude"
AGENT_RUNTIMES = (b"node",)

# TERM_PROGRAM values that name the hosting terminal; an editor's integrated terminal is told apart below.
TERM_PROGRAMS = {"Apple_Terminal": "terminal", "WarpTerminal": "warp", "ghostty": "ghostty"}

# The VS Code family all say TERM_PROGRAM=vscode; each editor's own marker tells them apart.
EDITOR_BUNDLES = {  # macOS: the bundle identifier of the application that started the shell
    "com.microsoft.VSCode": "vscode",
    "com.microsoft.VSCodeInsiders": "vscode-insiders",
    "com.todesktop.230313mzl4w4u92": "cursor",
    "com.exafunction.windsurf": "windsurf",
}
EDITOR_EXECUTABLES = (("cursor", "cursor"), ("windsurf", "windsurf"), ("code - insiders", "vscode-insiders"),
                      ("code-insiders", "vscode-insiders"))

# Keys whose values are never cut to make an event fit: Tov needs them whole (an always-allow rule cut
# short would allow something else).
KEPT_WHOLE = frozenset(("session_id", "hook_event_name", "type", "cwd", "transcript_path", "permission_mode",
                        "tool_name", "tool_use_id", "notification_type", "permission_suggestions", "pid",
                        "shell_pid", "terminal_type", "terminal_session_id", "project_dir"))

# The kernel's word on who owns a socket: TCP's sock_diag over netlink, else /proc/net/tcp.
NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLMSG_ERROR = 2
TCP_ESTABLISHED = 1
TCP_SYN_RECV = 3
TCP_LISTEN = 10
TCP_NEW_SYN_RECV = 12
LOOPBACK = b"\x7f\x00\x00\x01"

# Where each tool keeps what is worth showing of a pending use.
TOOL_DETAIL_KEYS = {
    "Bash": "command",
    "Write": "file_path",
    "Edit": "file_path",
    "MultiEdit": "file_path",
    "Read": "file_path",
    "NotebookEdit": "notebook_path",
    "Glob": "pattern",
    "Grep": "pattern",
    "WebFetch": "url",
    "WebSearch": "query",
    "Task": "description",
    "Agent": "description",
}


class JsonContext:
    strict = True
    object_hook = None
    object_pairs_hook = None
    parse_float = float
    parse_int = int
    parse_constant = float


def parse_object(raw):
    """The hook input as a dict, or None when it is not one JSON object."""
    try:
        text = raw.decode("utf-8")
        start = len(text) - len(text.lstrip(" \t\r\n"))
        value, end = make_scanner(JsonContext())(text, start)
    except Exception:
        return None
    if text[end:].strip(" \t\r\n") or not isinstance(value, dict):
        return None
    return value


def json_member(key, value):
    if isinstance(value, float):
        text = "%.3f" % value  # a time in seconds: milliseconds, always as many digits
    else:
        text = str(value) if isinstance(value, int) else json_quote(value)
    return (json_quote(key) + ":" + text).encode("ascii")


def with_added_keys(raw, event, added):
    """The input's own bytes with the added members written before its closing brace; keys the input
    already has keep the agent's value."""
    members = [json_member(key, value) for key, value in added.items() if key not in event]
    if not members:
        return raw
    head = raw.rstrip(b" \t\r\n")[:-1]
    separator = b"," if event else b""
    return head + separator + b",".join(members) + b"}"


def json_text(value):
    """The value as compact JSON text in ASCII."""
    if isinstance(value, str):
        return json_quote(value)
    if value is True:
        return "true"
    if value is False:
        return "false"
    if value is None:
        return "null"
    if isinstance(value, int):
        return int.__repr__(value)
    if isinstance(value, float):
        return float.__repr__(value) if value - value == 0 else "null"
    if isinstance(value, list):
        return "[" + ",".join(json_text(item) for item in value) + "]"
    return "{" + ",".join(json_quote(key) + ":" + json_text(item) for key, item in value.items()) + "}"


def cut_texts(value, limit):
    """The value with every text in it cut to `limit` characters."""
    if isinstance(value, str):
        return value[:limit]
    if isinstance(value, list):
        return [cut_texts(item, limit) for item in value]
    if isinstance(value, dict):
        return {key: cut_texts(item, limit) for key, item in value.items()}
    return value


def fitted_body(event, added):
    """The event with its added keys, its longest texts cut until it fits BODY_LIMIT; None when even
    short texts do not make it fit. When a text of the tool input was cut, "tool_input_cut" says so: Tov
    then does not have the whole of what it would approve."""
    whole = dict(event)
    whole.update((key, value) for key, value in added.items() if key not in event)
    limit = 65536
    while limit >= 16:
        fitted = {key: value if key in KEPT_WHOLE else cut_texts(value, limit) for key, value in whole.items()}
        if "tool_input" in whole and fitted["tool_input"] != whole["tool_input"]:
            fitted["tool_input_cut"] = True
        body = json_text(fitted).encode("ascii")
        if len(body) <= BODY_LIMIT:
            return body
        limit //= 4
    return None


def diag_owner(local_port, remote_port):
    """(uid, TCP state) of the socket 127.0.0.1:local_port whose peer is 127.0.0.1:remote_port, as sock_diag
    tells: the listener on that port when no such connection exists yet; None when it cannot tell."""
    order = sys.byteorder
    socket_id = (local_port.to_bytes(2, "big") + remote_port.to_bytes(2, "big") + LOOPBACK + bytes(12)
                 + LOOPBACK + bytes(12) + bytes(4) + b"\xff" * 8)
    request = bytes((socket_core.AF_INET, socket_core.IPPROTO_TCP, 0, 0)) + b"\xff" * 4 + socket_id
    header = ((16 + len(request)).to_bytes(4, order) + SOCK_DIAG_BY_FAMILY.to_bytes(2, order)
              + (1).to_bytes(2, order) + (1).to_bytes(4, order) + bytes(4))  # NLM_F_REQUEST, sequence 1
    diag = socket_core.socket(socket_core.AF_NETLINK, socket_core.SOCK_DGRAM, NETLINK_SOCK_DIAG)
    try:
        diag.settimeout(0.5)
        diag.sendto(header + request, (0, 0))
        reply = diag.recv(8192)
    finally:
        diag.close()
    if len(reply) < 88 or int.from_bytes(reply[4:6], order) == NLMSG_ERROR:
        return None
    return int.from_bytes(reply[80:84], order), reply[17]


def proc_owner(local_port, remote_port):
    """The same from /proc/net/tcp."""
    address = "%08X" % int.from_bytes(LOOPBACK, sys.byteorder)
    local = "%s:%04X" % (address, local_port)
    remote = "%s:%04X" % (address, remote_port)
    listening = (local, "00000000:%04X" % local_port)
    listener = None
    with open("/proc/net/tcp", "r") as table:
        next(table)
        for line in table:
            fields = line.split()
            state = int(fields[3], 16)
            if fields[1] == local and fields[2] == remote:
                return int(fields[7]), state
            if state == TCP_LISTEN and fields[1] in listening:
                listener = int(fields[7]), state
    return listener


def served_by_own_user(sock, port):
    """Whether the socket Tov's end of this connection is (or, not yet accepted, its listener) belongs to
    the user this script runs as. Another user may have taken the port while Tov was not running."""
    own_port = sock.getsockname()[1]
    for attempt in range(3):
        try:
            found = diag_owner(port, own_port)
        except OSError:
            found = None
        if found is None:
            found = proc_owner(port, own_port)
        if found is None:
            return False
        uid, state = found
        if state in (TCP_ESTABLISHED, TCP_LISTEN):
            return uid == os.geteuid()
        if state not in (TCP_SYN_RECV, TCP_NEW_SYN_RECV):
            return False
        time.sleep(0.001)  # the server has not taken the connection in yet
    return False


def process_info(pid):
    """(executable name, parent pid, arguments) of a process, or None when it cannot be read."""
    try:
        if os.path.isdir("/proc/self"):
            with open("/proc/%d/stat" % pid, "rb") as f:
                stat = f.read()
            close = stat.rindex(b")")
            name = stat[stat.index(b"(") + 1:close]
            ppid = int(stat[close + 1:].split()[1])
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
            return name, ppid, args
        import subprocess  # macOS: no /proc

        out = subprocess.run(["ps", "-o", "ppid=,comm=", "-p", str(pid)], capture_output=True).stdout
        ppid, command = out.strip().split(None, 1)
        args = subprocess.run(["ps", "-o", "args=", "-p", str(pid)], capture_output=True).stdout.split()
        return command.rsplit(b"/", 1)[-1], int(ppid), args
    except Exception:
        return None


def started_ticks(pid):
    """(parent pid, start in clock ticks after boot) of a process, or None where /proc cannot tell."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
        fields = stat[stat.rindex(b")") + 2:].split()
        return int(fields[1]), int(fields[19])
    except (OSError, ValueError, IndexError):
        return None


def hook_started(agent):
    """When the agent started this hook, in seconds since the epoch: the start of the agent's child this
    process runs below (the shell it ran the hook command in), else of this process; None without /proc.
    What the agent did after that time came after the event: Tov tells a late word from a fresh one by it."""
    own = found = started_ticks(os.getpid())
    for _ in range(PARENT_WALK_LIMIT):
        if found is None or agent is None or found[0] == agent or found[0] < 2:
            break
        found = started_ticks(found[0])
    if found is None or found[0] != agent:
        found = own
    if found is None:
        return None
    boot = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return boot + found[1] / os.sysconf("SC_CLK_TCK")


def is_agent(info):
    name, _, args = info
    if name == AGENT_NAME:
        return True
    if name in AGENT_RUNTIMES:
        return any(arg.rsplit(b"/", 1)[-1] == AGENT_NAME or b"/claude-code/" in arg for arg in args[1:])
    return False


def decimal(text):
    if text and text.isascii() and text.isdigit() and len(text) <= 18:
        return int(text)
    return None


def agent_pid():
    """Claude Code names itself in CLAUDE_PID; without it, the nearest agent among our ancestors."""
    pid = decimal(os.environ.get("CLAUDE_PID"))
    if pid is not None:
        return pid
    pid = os.getppid()
    for _ in range(PARENT_WALK_LIMIT):
        if pid < 2:
            return None
        info = process_info(pid)
        if info is None:
            return None
        if is_agent(info):
            return pid
        pid = info[1]
    return None


def editor_type(env):
    editor = EDITOR_BUNDLES.get(env.get("__CFBundleIdentifier", ""))
    if editor:
        return editor
    if env.get("CURSOR_TRACE_ID"):
        return "cursor"
    executable = os.path.basename(env.get("VSCODE_GIT_ASKPASS_NODE", "")).lower()
    for prefix, editor in EDITOR_EXECUTABLES:
        if executable.startswith(prefix):
            return editor
    if env.get("TERM_PROGRAM_VERSION", "").endswith("-insider"):
        return "vscode-insiders"
    return "vscode"


def terminal(env):
    """(terminal type, terminal's own id of the agent's tab or window or None), or None.

    TERM_PROGRAM is set anew by each terminal, while window ids leak into programs started from a terminal
    (an editor opened from kitty keeps KITTY_WINDOW_ID), so a TERM_PROGRAM Tov knows comes first. Inside
    tmux everything but TMUX_PANE comes from the tmux server and may name a window the pane is not in, so
    the pane comes before all."""
    pane = env.get("TMUX_PANE")
    if pane:
        return "tmux", pane if is_tmux_pane(pane) else None
    program = env.get("TERM_PROGRAM", "")
    if program == "vscode":
        return editor_type(env), None
    if program in TERM_PROGRAMS:
        return TERM_PROGRAMS[program], None
    if env.get("KITTY_WINDOW_ID"):
        return "kitty", env["KITTY_WINDOW_ID"]
    if env.get("ITERM_SESSION_ID"):
        # "w0t1p0:UNIQUE-ID": the part after the colon is the session's unique id.
        return "iterm2", env["ITERM_SESSION_ID"].rpartition(":")[2]
    if env.get("ALACRITTY_WINDOW_ID"):
        return "alacritty", env["ALACRITTY_WINDOW_ID"]
    if program:
        return program, None  # tmux and other terminals Tov activates by name
    return None


def is_tmux_pane(text):
    return text.startswith("%") and decimal(text[1:]) is not None


def one_line(text):
    lines = [line.strip() for line in text.splitlines()]
    lines = [line for line in lines if line]
    if not lines:
        return None
    line = lines[0]
    if len(lines) > 1 or len(line) > TOOL_DETAIL_LIMIT:
        line = line[:TOOL_DETAIL_LIMIT].rstrip() + " …"
    return line


def tool_detail(event):
    tool_input = event.get("tool_input")
    if not isinstance(tool_input, dict):
        return None
    value = tool_input.get(TOOL_DETAIL_KEYS.get(event.get("tool_name"), "description"))
    return one_line(value) if isinstance(value, str) else None


def added_keys(event):
    env = os.environ
    added = {}
    pid = agent_pid()
    if pid is not None:
        added["pid"] = pid
        info = process_info(pid)
        if info is not None and info[1] > 1:
            added["shell_pid"] = info[1]
    started = hook_started(pid)
    if started is not None:
        added["timestamp"] = started
    found = terminal(env)
    if found:
        added["terminal_type"] = found[0]
        if found[1]:
            added["terminal_session_id"] = found[1]
    if env.get("CLAUDE_PROJECT_DIR"):
        added["project_dir"] = env["CLAUDE_PROJECT_DIR"]
    detail = tool_detail(event)
    if detail:
        added["tool_detail"] = detail
    # Bytes that are no UTF-8 (a path, an escaped lone surrogate) would cost the server the whole event.
    return {key: value for key, value in added.items() if not isinstance(value, str) or is_text(value)}


def is_text(value):
    try:
        value.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def port_argument(argv):
    if "--port" not in argv:
        return DEFAULT_PORT
    index = argv.index("--port") + 1
    port = decimal(argv[index]) if index < len(argv) else None
    if port is None or not 0 < port < 65536:
        raise ValueError("bad port")
    return port


def reply_complete(data):
    head_end = data.find(b"\r\n\r\n")
    if head_end < 0:
        return False
    for line in data[:head_end].split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return len(data) - head_end - 4 >= int(value)
    return False  # no length: the body ends when the server closes


def reply_body(data):
    """The body of a successful reply, or None."""
    head, found, body = data.partition(b"\r\n\r\n")
    status = head.split(b" ", 2)
    if not found or len(status) < 2 or not status[1].startswith(b"2"):
        return None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
            return body[:length] if len(body) >= length else None
    return body


def exchange(port, body, reply_timeout):
    """Posts the body and returns the reply's body. The sending side stays open until the reply is in:
    the server drops a held request whose client half-closes."""
    request = (b"POST /hook HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
               b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (port, len(body))) + body
    sock = socket_core.socket(socket_core.AF_INET, socket_core.SOCK_STREAM)
    try:
        sock.settimeout(CONNECT_TIMEOUT)
        sock.connect(("127.0.0.1", port))
        if not served_by_own_user(sock, port):
            return None
        sock.sendall(request)
        deadline = time.monotonic() + reply_timeout
        data = b""
        while not reply_complete(data):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return None
            sock.settimeout(remaining)
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
        return reply_body(data)
    finally:
        sock.close()


def main(argv):
    port = port_argument(argv)
    raw = sys.stdin.buffer.read()
    event = parse_object(raw)
    body = raw
    name = None
    if event is not None:
        added = added_keys(event)
        body = with_added_keys(raw, event, added)
        if len(body) > BODY_LIMIT:
            body = fitted_body(event, added)
        name = event.get("hook_event_name")
        if name is None:
            name = event.get("type")
    if body is None or len(body) > BODY_LIMIT:
        return  # Tov would not take it: the agent carries on on its own
    permission = name == "PermissionRequest"
    reply = exchange(port, body, PERMISSION_REPLY_TIMEOUT if permission else REPLY_TIMEOUT)
    # An empty or "{}" reply means Tov does not hold the request: the agent shows its own prompt.
    if permission and reply and reply.strip() not in (b"", b"{}"):
        sys.stdout.buffer.write(reply)
        sys.stdout.flush()


def run(argv):
    try:
        main(argv)
    except Exception:
        pass  # Tov unreachable or the input unreadable: the agent carries on on its own
    sys.exit(0)


if __name__ == "__main__":
    run(sys.argv[1:])

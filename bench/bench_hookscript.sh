#!/usr/bin/env bash
# What the hook script adds to a bare interpreter start, measured side by side with hyperfine:
#   python3 -c pass                                  the floor every hook call pays
#   tov_hook.py, server answering "{}" at once       an ordinary event, CLAUDE_PID given (Claude Code 2.1.346)
#   tov_hook.py, parent walk                         the same without CLAUDE_PID: /proc walked for the agent
#   tov_hook.py, no server                           Tov not running
# Usage: bench/bench_hookscript.sh [python3]   (default /usr/bin/python3; goal: medians within 10 ms of the floor)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYTHON=${1:-/usr/bin/python3}
HOOK="$ROOT/resources/tov_hook.py"
WORK=$(mktemp -d)
SERVER_PID=

cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

grep '"hook_event_name":"PreToolUse"' "$ROOT/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl" | head -n 1 \
    >"$WORK/event.json"

# A loopback server on a port of the system's choosing that answers every request "{}" at once.
"$PYTHON" - "$WORK/port" <<'EOF' &
import socket, sys
server = socket.create_server(("127.0.0.1", 0))
open(sys.argv[1] + ".tmp", "w").write(str(server.getsockname()[1]))
__import__("os").rename(sys.argv[1] + ".tmp", sys.argv[1])
while True:
    connection, _ = server.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        data += connection.recv(65536)
    head, _, body = data.partition(b"\r\n\r\n")
    length = int([l.split(b":")[1] for l in head.split(b"\r\n") if l.lower().startswith(b"content-length")][0])
    while len(body) < length:
        body += connection.recv(65536)
    connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                       b"Connection: close\r\n\r\n{}")
    connection.close()
EOF
SERVER_PID=$!
for _ in $(seq 100); do [ -s "$WORK/port" ] && break; sleep 0.05; done
PORT=$(cat "$WORK/port")

# A port nothing listens on: bind one, then let it go.
CLOSED_PORT=$("$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

hyperfine --warmup 10 --runs "${RUNS:-200}" --export-markdown "$WORK/result.md" \
    -n "python3 -c pass" "$PYTHON -c pass < $WORK/event.json" \
    -n "hook, ordinary event" "CLAUDE_PID=$$ $PYTHON $HOOK --port $PORT < $WORK/event.json" \
    -n "hook, parent walk" "env -u CLAUDE_PID $PYTHON $HOOK --port $PORT < $WORK/event.json" \
    -n "hook, no server" "CLAUDE_PID=$$ $PYTHON $HOOK --port $CLOSED_PORT < $WORK/event.json" \
    --export-json "$WORK/result.json" >/dev/null

"$PYTHON" - "$WORK/result.json" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
floor = results[0]["median"]
print("%-24s %10s %12s" % ("command", "median ms", "added ms"))
for r in results:
    print("%-24s %10.2f %12.2f" % (r["command"], r["median"] * 1000, (r["median"] - floor) * 1000))
EOF

#!/usr/bin/env bash
# What the hook adds to a bare interpreter start, with the same interpreter. The hook is installed into a
# temporary folder as the installer does it: the module tov_hook.py and its launcher, run as
# python3 -I -S tov_hook_launcher.py, with the module's compiled form cached in __pycache__ after the
# first call.
#   python3 -c pass                    the floor every hook call pays
#   launcher, ordinary event           server answering "{}" at once, CLAUDE_PID given (as Claude Code 2.1.346 does)
#   launcher, parent walk              the same without CLAUDE_PID: /proc walked up to the agent
#   launcher, no server                Tov not running
#   launcher, no cache                 __pycache__ cannot be written: the module is compiled at every call
#   script run directly                python3 tov_hook.py, as earlier installations register it
# The commands run interleaved, one of each per round in shuffled order, so that the load of a shared
# machine falls on all of them alike; medians side by side, of the wall time and of the CPU time the
# process used (the steadier figure on a busy machine). Goal: at most 1.05 times the floor.
# (hyperfine runs one command after another and, in Debian's 1.15, cannot give a command its input.)
# Usage: bench/bench_hookscript.sh [python3] [rounds]   (defaults: /usr/bin/python3, 300)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYTHON=${1:-/usr/bin/python3}
ROUNDS=${2:-300}

exec "$PYTHON" - "$PYTHON" "$ROOT/resources" "$ROUNDS" \
    "$ROOT/tests/fixtures/claude-code-2.1.346/hooks-edit.jsonl" <<'EOF'
import os, random, shutil, socket, statistics, sys, tempfile, threading, time

python, resources, rounds, fixture = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
event = next(line for line in open(fixture, "rb") if b'"hook_event_name":"PreToolUse"' in line)

hooks = tempfile.mkdtemp(prefix="tov-hooks-")
uncached = tempfile.mkdtemp(prefix="tov-hooks-uncached-")
for folder in (hooks, uncached):
    for name in ("tov_hook.py", "tov_hook_launcher.py"):
        shutil.copy(os.path.join(resources, name), folder)
open(os.path.join(uncached, "__pycache__"), "w").close()  # a file where the cache folder would go
launcher = os.path.join(hooks, "tov_hook_launcher.py")


def answer_every_request(server):
    while True:
        connection, _ = server.accept()
        with connection:
            data = b""
            while b"\r\n\r\n" not in data:
                data += connection.recv(65536)
            head, _, body = data.partition(b"\r\n\r\n")
            length = next(int(line.split(b":")[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            while len(body) < length:
                body += connection.recv(65536)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                               b"Connection: close\r\n\r\n{}")


server = socket.create_server(("127.0.0.1", 0))
threading.Thread(target=answer_every_request, args=(server,), daemon=True).start()
port = server.getsockname()[1]
with socket.socket() as probe:  # a port nothing listens on
    probe.bind(("127.0.0.1", 0))
    closed_port = probe.getsockname()[1]

with_pid = dict(os.environ, CLAUDE_PID=str(os.getpid()))
without_pid = {k: v for k, v in os.environ.items() if k != "CLAUDE_PID"}
commands = [
    ("python3 -c pass", [python, "-c", "pass"], with_pid),
    ("launcher, ordinary event", [python, "-I", "-S", launcher, "--port", str(port)], with_pid),
    ("launcher, parent walk", [python, "-I", "-S", launcher, "--port", str(port)], without_pid),
    ("launcher, no server", [python, "-I", "-S", launcher, "--port", str(closed_port)], with_pid),
    ("launcher, no cache", [python, "-I", "-S", os.path.join(uncached, "tov_hook_launcher.py"), "--port", str(port)],
     with_pid),
    ("script run directly", [python, os.path.join(hooks, "tov_hook.py"), "--port", str(port)], with_pid),
]


def run_once(argv, env):
    rfd, wfd = os.pipe()
    os.write(wfd, event)
    os.close(wfd)
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, rfd, 0)])
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(rfd)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s exited with %d" % (argv, status))
    return elapsed, usage.ru_utime + usage.ru_stime


times = {name: [] for name, _, _ in commands}
cpu = {name: [] for name, _, _ in commands}
for _ in range(5):  # warm-up: page cache, compiled bytecode
    for name, argv, env in commands:
        run_once(argv, env)
for _ in range(rounds):
    order = list(commands)
    random.shuffle(order)
    for name, argv, env in order:
        elapsed, used = run_once(argv, env)
        times[name].append(elapsed)
        cpu[name].append(used)

shutil.rmtree(hooks)
shutil.rmtree(uncached)
floor = statistics.median(times[commands[0][0]])
cpu_floor = statistics.median(cpu[commands[0][0]])
print("%s, %d interleaved rounds" % (python, rounds))
print("%-26s %10s %10s %10s %9s %10s %9s" % ("command", "median ms", "p90 ms", "added ms", "x floor", "CPU ms",
                                             "x floor"))
for name, _, _ in commands:
    median = statistics.median(times[name])
    p90 = statistics.quantiles(times[name], n=10)[-1]
    used = statistics.median(cpu[name])
    print("%-26s %10.2f %10.2f %10.2f %9.3f %10.2f %9.3f" % (name, median * 1000, p90 * 1000, (median - floor) * 1000,
                                                           median / floor, used * 1000, used / cpu_floor))
EOF

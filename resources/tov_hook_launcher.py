"""Starts Tov's hook for Claude Code, installed as: python3 -I -S tov_hook_launcher.py --port 49152

The hook itself is the module tov_hook beside this file. Imported rather than run as the main script, it
is compiled once and then loaded from __pycache__; -I -S start the interpreter without the site module and
without the user's environment. A folder where the compiled module cannot be written only costs the
compile at every call.
"""

import sys

# -I leaves this file's folder off the module path.
sys.path.insert(0, __file__.rpartition("/")[0] or ".")
try:
    import tov_hook
except Exception:
    sys.exit(0)  # a hook that cannot load must not stop the agent
tov_hook.run(sys.argv[1:])

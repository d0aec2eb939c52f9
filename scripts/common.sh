# Shared by scripts/run and scripts/test: installs what is missing and configures and builds Tov.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"

ensure_packages() {
    local wanted=() missing=()
    mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$ROOT/scripts/debian-packages")
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them as root, then run this again:" >&2
        echo "  apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures and builds the targets named (with what they depend on), or everything when none is named.
build_tov() {
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    if [ $# -gt 0 ]; then
        cmake --build "$BUILD" --target "$@"
    else
        cmake --build "$BUILD"
    fi
}

# The pinned Claude Code CLI that the end-to-end test drives, installed from npm into the build folder.
CLAUDE_CODE_VERSION=2.1.346
CLAUDE_CODE_CLI="$BUILD/claude-code/node_modules/.bin/claude"

ensure_claude_code() {
    if [ -x "$CLAUDE_CODE_CLI" ] && "$CLAUDE_CODE_CLI" --version 2>/dev/null | grep -q "^$CLAUDE_CODE_VERSION "; then
        return 0
    fi
    if ! command -v npm >/dev/null; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "npm is missing: install it as root (apt-get install npm), then run this again" >&2
            exit 1
        fi
        apt-get install -y -qq --no-install-recommends npm >/dev/null
    fi
    echo "Installing Claude Code $CLAUDE_CODE_VERSION into $BUILD/claude-code"
    npm install --prefix "$BUILD/claude-code" --no-audit --no-fund --loglevel=error \
        "@anthropic-ai/claude-code@$CLAUDE_CODE_VERSION"
}

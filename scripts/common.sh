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
    # The registry can drop a request now and then: try again after a pause before giving up, and say why
    # the last try failed.
    local attempt
    mkdir -p "$BUILD"
    for attempt in 1 2 3 4; do
        if npm install --prefix "$BUILD/claude-code" --no-audit --no-fund --loglevel=warn \
            "@anthropic-ai/claude-code@$CLAUDE_CODE_VERSION" >"$BUILD/claude-code-install.log" 2>&1; then
            return 0
        fi
        echo "npm install failed (try $attempt of 4):" >&2
        tail -n 20 "$BUILD/claude-code-install.log" >&2
        [ "$attempt" -lt 4 ] && sleep $((attempt * 15))
    done
    echo "Claude Code $CLAUDE_CODE_VERSION could not be installed from the npm registry" >&2
    exit 1
}

# The fuzz targets under libFuzzer: built on their own with clang (in build/libfuzzer) and each run for
# FUZZ_SECONDS seconds (25 unless set) from its seed corpus and what earlier runs found. Where clang offers
# no libFuzzer it says so and returns: the main build's targets replay the corpus under ctest all the same.
# A crash, a sanitizer's report or a leak fails it, with the input kept in build/libfuzzer/crashes.
run_fuzzers() {
    local seconds=${FUZZ_SECONDS:-25} fuzz_build="$BUILD/libfuzzer" target kind
    if ! command -v clang++ >/dev/null \
        || ! printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
            | clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
        echo "clang++ with libFuzzer is missing: the fuzz targets only replay their corpus (ctest -R fuzz_)"
        return 0
    fi
    cmake -S "$ROOT/fuzz" -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
    cmake --build "$fuzz_build"
    mkdir -p "$fuzz_build/crashes"
    for target in fuzz_httprequest fuzz_hookevent; do
        kind=${target#fuzz_}
        local corpora=("$fuzz_build/work/$kind" "$fuzz_build/corpus/$kind")
        [ -d "$ROOT/fuzz/corpus/$kind" ] && corpora+=("$ROOT/fuzz/corpus/$kind")
        mkdir -p "$fuzz_build/work/$kind"
        echo "Fuzzing $target for ${seconds}s"
        if ! "$fuzz_build/$target" -max_total_time="$seconds" -artifact_prefix="$fuzz_build/crashes/$target-" \
            "${corpora[@]}" >"$fuzz_build/$target.log" 2>&1; then
            tail -n 60 "$fuzz_build/$target.log" >&2
            echo "$target failed: the input is in $fuzz_build/crashes, the whole run in $fuzz_build/$target.log" >&2
            return 1
        fi
        grep -E '^Done [0-9]+ runs' "$fuzz_build/$target.log" || true
    done
}

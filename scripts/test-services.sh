# The services Tov's tests talk to, each started by PID into $SERVICES_DIR and stopped by PID.
# Exports what the tests read: DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, TOV_TEST_MIC_PIPE, TOV_TEST_DISPLAY,
# and TOV_TEST_SERVICES (set: the session bus and its keyring are these throw-away ones, not the user's).
SERVICE_PIDS=()

wait_for() { # condition-command, what
    for _ in $(seq 100); do eval "$1" && return 0; sleep 0.1; done
    echo "test services: $2 did not come up" >&2
    return 1
}

start_test_services() {
    SERVICES_DIR=$(mktemp -d /tmp/tov-services.XXXXXX)
    mkdir -p "$SERVICES_DIR/home" "$SERVICES_DIR/runtime"
    chmod 700 "$SERVICES_DIR/runtime"
    export XDG_RUNTIME_DIR="$SERVICES_DIR/runtime"

    # A private session bus: notifications and the secret service live on it.
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$SERVICES_DIR/bus-address" \
        2>"$SERVICES_DIR/dbus.log" &
    SERVICE_PIDS+=($!)
    wait_for "[ -s '$SERVICES_DIR/bus-address' ]" "dbus-daemon" || return 1
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$SERVICES_DIR/bus-address")
    export DBUS_SESSION_BUS_ADDRESS
    export TOV_TEST_SERVICES="$SERVICES_DIR"

    # The secret service, unlocked, keeping its keyrings in a throw-away home. The password is all of its
    # standard input, here one line feed: with none at all no "login" keyring (the default collection) is
    # created, and every store into it fails.
    printf '\n' | HOME="$SERVICES_DIR/home" gnome-keyring-daemon --foreground --unlock --components=secrets \
        >"$SERVICES_DIR/keyring.log" 2>&1 &
    SERVICE_PIDS+=($!)
    wait_for "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames 2>/dev/null | grep -q org.freedesktop.secrets" "gnome-keyring-daemon" || return 1

    # Sound: a null sink to play into and a pipe source standing in for the microphone.
    export PULSE_SERVER="unix:$SERVICES_DIR/runtime/pulse.sock"
    export TOV_TEST_MIC_PIPE="$SERVICES_DIR/runtime/mic.pipe"
    HOME="$SERVICES_DIR/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
        -L "module-native-protocol-unix auth-anonymous=1 socket=$SERVICES_DIR/runtime/pulse.sock" \
        -L "module-null-sink sink_name=tov_null" \
        -L "module-pipe-source source_name=tov_mic file=$TOV_TEST_MIC_PIPE format=s16le rate=16000 channels=1" \
        -L "module-always-sink" \
        >"$SERVICES_DIR/pulseaudio.log" 2>&1 &
    SERVICE_PIDS+=($!)
    wait_for "pactl info >/dev/null 2>&1" "pulseaudio" || return 1
    pactl set-default-sink tov_null >/dev/null
    pactl set-default-source tov_mic >/dev/null

    # An X display for the few tests that need real windows (kitty); every other test stays offscreen.
    local display=:$((90 + RANDOM % 800))
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$SERVICES_DIR/xvfb.log" 2>&1 &
    SERVICE_PIDS+=($!)
    export TOV_TEST_DISPLAY="$display"
}

stop_test_services() {
    local pid
    for pid in "${SERVICE_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${SERVICE_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    SERVICE_PIDS=()
    [ -n "${SERVICES_DIR:-}" ] && rm -rf "$SERVICES_DIR"
}

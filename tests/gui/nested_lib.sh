# Helpers for end-to-end tests of the real orvane binary as a native Wayland
# client of a desktop's compositor (mutter, kwin) nested in a private Xvfb,
# with wl-copy and wl-paste on the other side of the clipboard. These
# compositors have no command that tells where a window is, so the dialog is
# driven by the keyboard alone, and whether it has the focus is read from its
# own protocol log (WAYLAND_DEBUG). Builds on lib.sh (waits, cleanup).
#
#   source "$(dirname "$0")/nested_lib.sh"
#   nested_start NAME SCRIPT     # Xvfb, then SCRIPT in a D-Bus session
#   clip_set_text "$file"; orvane_start; xdotool type k; keys Tab space
#   close_dialog WHAT            # Alt+F4, exit code 0
#
# A test skips itself (exit code 77), loudly, only where the compositor
# cannot start.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
: "${ORVANE:?ORVANE must name the orvane binary}"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
no_answer="$(u 'Das Programm, von dem der Inhalt der Zwischenablage stammt, antwortet nicht. Die Zwischenablage bleibt unver\u00e4ndert.')"
STEP_TIMEOUT=5 # seconds for one wl-paste

NESTED_NAME=

nested_skip()
{
    echo "SKIP: $*" >&2
    echo "SKIP: the tests in ${NESTED_NAME:-the compositor} did NOT run." >&2
    [ -z "$NESTED_NAME" ] || [ ! -s "${GUI_DIR:-}/$NESTED_NAME.log" ] || tail -n 15 "$GUI_DIR/$NESTED_NAME.log" >&2
    exit 77
}

# nested_start NAME SCRIPT [TOOL...]: Xvfb, then SCRIPT (bash) in a D-Bus
# session of its own, where it starts the compositor on the socket
# wayland-orvane, and whatever runs beside it. SCRIPT writes the
# pid of each process it starts to the file "$1", one a line, so that the
# cleanup ends them (and with them the session); the session's address is
# in $NESTED_BUS. Skips where a TOOL is missing or the socket does not come.
nested_start()
{
    NESTED_NAME=$1
    local script=$2 tool
    shift 2
    for tool in dbus-run-session wl-copy wl-paste xdotool "$@"; do
        command -v "$tool" >/dev/null || nested_skip "$tool is not installed (scripts/setup.sh installs it)"
    done

    GUI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-$NESTED_NAME.XXXXXX")
    trap gui_cleanup EXIT
    trap 'exit 130' INT TERM
    GUI_DIR=${GUI_ARTIFACTS:-$GUI_TMP/artifacts}
    rm -rf "$GUI_DIR"
    mkdir -p "$GUI_DIR" "$GUI_TMP/runtime" "$GUI_TMP/work"
    chmod 700 "$GUI_TMP/runtime"
    export XDG_RUNTIME_DIR=$GUI_TMP/runtime HOME=$GUI_TMP XDG_CONFIG_HOME=$GUI_TMP/config
    export XDG_DATA_HOME=$GUI_TMP/data XDG_CACHE_HOME=$GUI_TMP/cache
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    unset WAYLAND_DISPLAY GDK_SCALE GDK_DPI_SCALE GTK_THEME || true

    gui_spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$GUI_TMP/display" >"$GUI_DIR/xvfb.log" 2>&1
    poll "$GUI_TIMEOUT" grep -qx '[0-9][0-9]*' "$GUI_TMP/display" || gui_fail "Xvfb did not start"
    export DISPLAY=:$(cat "$GUI_TMP/display")

    : >"$GUI_TMP/pids"
    dbus-run-session -- bash -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.bus" && eval "$1"' "$GUI_TMP/pids" "$script" \
        >"$GUI_DIR/$NESTED_NAME.log" 2>&1 &
    local started=0 pid
    poll "$GUI_TIMEOUT" nested_has_socket && started=1
    while read -r pid; do GUI_PIDS+=("$pid"); done <"$GUI_TMP/pids"
    [ "$started" = 1 ] || nested_skip "$NESTED_NAME did not open its socket"
    NESTED_BUS=$(cat "$GUI_TMP/pids.bus")
    export WAYLAND_DISPLAY=wayland-orvane
    # Keys go to the X window under the pointer: the compositor's.
    xdotool mousemove 400 300
}

# Adds to the cleanup what SCRIPT has started since nested_start returned.
nested_adopt()
{
    local pid
    while read -r pid; do GUI_PIDS+=("$pid"); done <"$GUI_TMP/pids"
}

nested_has_socket() { [ -S "$XDG_RUNTIME_DIR/wayland-orvane" ] && [ -s "$GUI_TMP/pids" ]; }

# --- The clipboard, through wl-copy and wl-paste, each bounded in time.
CLIP_PIDS=()
clip_get() { timeout "$STEP_TIMEOUT" wl-paste --no-newline --type "${2:-text/plain;charset=utf-8}" >"$1" 2>/dev/null; }
clip_holds() { clip_get "$GUI_TMP/held" && cmp -s "$GUI_TMP/held" "$1"; }
clip_now() { od -c "$GUI_TMP/held" | head -n 3 | tr -s ' \n' ' '; }
# Where the compositor has no protocol for clipboard tools (mutter), wl-copy
# and wl-paste each take the focus for a moment to reach
# the clipboard: a wl-paste that asks while wl-copy waits for the focus can
# keep it from ever setting its text. So the first look waits until wl-copy
# has set it, as its protocol log tells.
clip_set_text()
{
    local log=$GUI_DIR/wl-copy-${#CLIP_PIDS[@]}.log
    WAYLAND_DEBUG=client wl-copy --foreground --type 'text/plain;charset=utf-8' <"$1" >"$log" 2>&1 &
    GUI_PIDS+=($!)
    CLIP_PIDS+=($!)
    poll "$GUI_TIMEOUT" grep -qaE 'set_selection\((wl_data_source|zwlr_data_control_source_v1)@' "$log" || gui_fail "wl-copy did not set its text"
    poll "$GUI_TIMEOUT" clip_holds "$1" || gui_fail "wl-copy did not take the clipboard"
}

# --- The dialog, by the keyboard.
orvane_start()
{
    GDK_BACKEND=wayland NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DBUS_SESSION_BUS_ADDRESS=disabled: \
        WAYLAND_DEBUG=client ORVANE_LOG_STDERR=1 "$ORVANE" >"$GUI_DIR/orvane.out" 2>"$GUI_DIR/orvane.err" &
    ORVANE_PID=$!
    GUI_PIDS+=($ORVANE_PID)
    ORVANE_ERR_SEEN=0
    orvane_wait_focus
}

# The dialog has the keyboard: the last keyboard event it got was "enter".
orvane_has_focus()
{
    grep -ao 'wl_keyboard@[0-9]*\.\(enter\|leave\)(' "$GUI_DIR/orvane.err" | tail -n 1 | grep -q enter
}
orvane_wait_focus() { poll "$GUI_TIMEOUT" orvane_has_focus || gui_fail "the dialog did not get the focus"; }

# keys KEY...: xdotool key names, once the dialog has the focus.
keys()
{
    orvane_wait_focus
    xdotool key --delay 80 "$@"
}

close_dialog()
{
    keys alt+F4
    orvane_wait_exit 10
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "$1: exit code $ORVANE_RC"
}

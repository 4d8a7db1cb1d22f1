# Helpers for end-to-end tests of the real orvane binary: a private X server
# (Xvfb) with a window manager (openbox), the clipboard through xclip, keys
# and clicks through xdotool, and the dialog's layout read from screenshots
# (layout.py). Source it from a bash test script:
#
#   source "$(dirname "$0")/lib.sh"
#   gui_start                      # X server, window manager, cleanup on exit
#   orvane_start [args...]         # the dialog, shown and settled
#   clip_set_text "$file"          # xclip owns the clipboard with that text
#   orvane_set_key "k"; orvane_click encode; clip_wait_change "$file"
#   orvane_keys alt+F4; orvane_wait_exit   # sets ORVANE_RC
#
# Environment: ORVANE, the binary (required); ORVANE_CLIPBOARD_MANAGER, the
# test clipboard manager (for gui_start_manager); GUI_ARTIFACTS, a directory
# for logs and screenshots that outlives the test (a temporary one
# otherwise); GUI_TIMEOUT, the seconds that any single wait may take.
#
# Every wait polls with a timeout; nothing relies on a fixed sleep.

set -euo pipefail

GUI_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
GUI_TIMEOUT=${GUI_TIMEOUT:-20}
# Debian's own Python, which has the system's modules (pyatspi) and starts
# at once; a python3 earlier on PATH may be a slow wrapper, as pyenv's is.
GUI_PYTHON=${GUI_PYTHON:-$(command -v /usr/bin/python3 || command -v python3)}
GUI_PIDS=()        # every process we started, ended by pid on exit
ORVANE_PID=
ORVANE_WIN=
ORVANE_RC=
ORVANE_ERR_SEEN=0  # lines of orvane's stderr already looked at
declare -A LAYOUT=()

gui_log() { echo "-- $*" >&2; }

gui_fail()
{
    echo "FAIL: $*" >&2
    if [ -n "$ORVANE_PID" ] && ! orvane_alive; then
        echo "(orvane has exited)" >&2
    fi
    if [ -n "${DISPLAY:-}" ] && [ -n "${GUI_DIR:-}" ]; then
        import -window root "$GUI_DIR/failure.png" 2>/dev/null && echo "screen: $GUI_DIR/failure.png" >&2
        {
            echo "active window: $(xdotool getactivewindow 2>/dev/null)"
            xwininfo -root -tree
        } >"$GUI_DIR/failure-windows.txt" 2>&1
    fi
    if [ -n "${GUI_DIR:-}" ] && [ -s "$GUI_DIR/orvane.err" ]; then
        echo "---- orvane's stderr:" >&2
        tail -n 20 "$GUI_DIR/orvane.err" >&2
    fi
    exit 1
}

# Every wait: poll SECONDS COMMAND... (tests/lib/common.sh), which refuses a
# condition written as `test` or `[`, since that is expanded only once.
source "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

# u TEXT: printf, for the German texts written with \u escapes.
u() { printf "$@"; }

# gui_work: the scratch folder $work, with the known answer most tests start
# from: abc, and abc.k, "abc" encoded with the key "k".
gui_work()
{
    work=$GUI_TMP/work
    mkdir -p "$work"
    printf 'abc' >"$work/abc"
    printf '#3DA'"'"'\r\n' >"$work/abc.k"
}

# orvane_close: Alt+F4, and the program must end with exit code 0.
orvane_close()
{
    orvane_keys alt+F4
    orvane_wait_exit
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "exit code $ORVANE_RC"
}

gui_spawn()
{
    "$@" &
    GUI_PIDS+=($!)
}

gui_cleanup()
{
    local status=$?
    local pid
    for ((i = ${#GUI_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${GUI_PIDS[i]}
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${GUI_PIDS[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -z "${GUI_TMP:-}" ] || rm -rf "$GUI_TMP"
    exit "$status"
}

# Starts Xvfb on a free display, openbox on it, and a private environment for
# GTK, so that tests can run side by side.
gui_start()
{
    : "${ORVANE:?ORVANE must name the orvane binary}"
    GUI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-gui.XXXXXX")
    trap gui_cleanup EXIT
    trap 'exit 130' INT TERM
    GUI_DIR=${GUI_ARTIFACTS:-$GUI_TMP/artifacts}
    rm -rf "$GUI_DIR"
    mkdir -p "$GUI_DIR" "$GUI_TMP/config" "$GUI_TMP/data" "$GUI_TMP/cache" "$GUI_TMP/runtime"
    chmod 700 "$GUI_TMP/runtime"

    export XDG_CONFIG_HOME=$GUI_TMP/config XDG_DATA_HOME=$GUI_TMP/data XDG_CACHE_HOME=$GUI_TMP/cache
    export XDG_RUNTIME_DIR=$GUI_TMP/runtime HOME=$GUI_TMP
    export LANG=C.UTF-8 LC_ALL=C.UTF-8 GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    unset GTK_THEME GDK_SCALE GDK_DPI_SCALE WAYLAND_DISPLAY || true

    gui_spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$GUI_TMP/display" >"$GUI_DIR/xvfb.log" 2>&1
    poll "$GUI_TIMEOUT" grep -qx '[0-9][0-9]*' "$GUI_TMP/display" || gui_fail "Xvfb did not start"
    export DISPLAY=:$(cat "$GUI_TMP/display")

    gui_spawn openbox --sm-disable >"$GUI_DIR/openbox.log" 2>&1
    poll "$GUI_TIMEOUT" gui_has_window_manager || gui_fail "openbox did not start"
    gui_map_keys
    gui_log "X server $DISPLAY with openbox"
}

# Gives the letters beyond ASCII that the tests type keys of their own.
# Without them xdotool binds a spare key for each such letter and unbinds it
# at once, and a busy program may read the key press with the old map and
# lose the letter.
gui_map_keys()
{
    local free keysym i=0
    read -r -a free <<<"$(xmodmap -pke | awk 'NF == 3 { printf "%s ", $2 }')"
    for keysym in udiaeresis ssharp EuroSign lstroke; do
        xmodmap -e "keycode ${free[i]} = $keysym"
        i=$((i + 1))
    done
}

# The application's id, as the desktop knows it: the name of the installed
# menu entry, which the AppStream metadata names as what launches it. The
# window's app id (Wayland) and class (X11) must be this.
gui_app_id()
{
    sed -n 's|.*<launchable type="desktop-id">\(.*\)\.desktop</launchable>.*|\1|p' \
        "$GUI_LIB_DIR/../../data/orvane.metainfo.xml"
}

gui_has_window_manager()
{
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# GTK settings for the next orvane_start, e.g. gui_gtk_settings "gtk-font-name=DejaVu Sans 20".
gui_gtk_settings()
{
    mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
    printf '[Settings]\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
    local line
    for line in "$@"; do
        printf '%s\n' "$line" >>"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
    done
}

# Starts the test clipboard manager and waits until it owns CLIPBOARD_MANAGER.
gui_start_manager()
{
    : "${ORVANE_CLIPBOARD_MANAGER:?ORVANE_CLIPBOARD_MANAGER must name the test clipboard manager}"
    gui_spawn "$ORVANE_CLIPBOARD_MANAGER" >"$GUI_DIR/manager.log" 2>&1
    poll "$GUI_TIMEOUT" grep -qx ready "$GUI_DIR/manager.log" || gui_fail "the clipboard manager did not start"
}

# ---------------------------------------------------------------------------
# The clipboard, through xclip. xclip runs in the foreground (-quiet) so that
# we know its pid; it ends by itself when another program takes the clipboard.

CLIP_PIDS=()

# clip_set FILE TARGET: puts FILE on the clipboard as TARGET (a MIME type or
# UTF8_STRING) and waits until it is there.
clip_set()
{
    local file=$1 target=$2
    xclip -quiet -selection clipboard -t "$target" -i "$file" >>"$GUI_DIR/xclip.log" 2>&1 &
    GUI_PIDS+=($!)
    CLIP_PIDS+=($!)
    poll "$GUI_TIMEOUT" clip_holds "$file" "$target" || gui_fail "xclip did not take the clipboard"
}

clip_set_text() { clip_set "$1" UTF8_STRING; }

# Leaves the clipboard with no owner at all: ends our xclip processes.
clip_clear()
{
    local pid
    for pid in "${CLIP_PIDS[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    CLIP_PIDS=()
    poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "the clipboard still has an owner"
}

# clip_get FILE [TARGET]: the clipboard's content (UTF8_STRING by default).
clip_get() { xclip -selection clipboard -o -t "${2:-UTF8_STRING}" >"$1" 2>/dev/null; }

clip_targets() { xclip -selection clipboard -o -t TARGETS 2>/dev/null; }

clip_is_empty() { ! xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1; }

# clip_holds FILE [TARGET]: the clipboard holds exactly FILE's bytes.
clip_holds()
{
    clip_get "$GUI_TMP/held" "${2:-UTF8_STRING}" && cmp -s "$GUI_TMP/held" "$1"
}

# The clipboard's text differs from file $1. Read twice alike: a read that
# meets the handover from one owner to the next can end early.
clip_differs()
{
    clip_get "$GUI_TMP/held" && ! cmp -s "$GUI_TMP/held" "$1" &&
        clip_get "$GUI_TMP/held-again" && cmp -s "$GUI_TMP/held" "$GUI_TMP/held-again"
}

# clip_wait_change OLD OUT: waits until the clipboard's text differs from
# file OLD and stores it in OUT.
clip_wait_change()
{
    poll "$GUI_TIMEOUT" clip_differs "$1" || gui_fail "the clipboard did not change"
    cp "$GUI_TMP/held" "$2"
}

# ---------------------------------------------------------------------------
# The dialog.

orvane_find_window()
{
    ORVANE_WIN=$(xdotool search --all --onlyvisible --pid "$ORVANE_PID" --name '^Orvane$' 2>/dev/null | head -n 1)
    [ -n "$ORVANE_WIN" ]
}

# gui_is_active WINDOW: WINDOW has the focus now.
gui_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

orvane_is_active() { gui_is_active "$ORVANE_WIN"; }

# Running, and not a zombie waiting for us to collect its exit code.
orvane_alive()
{
    local state
    state=$(cut -d' ' -f3 "/proc/$ORVANE_PID/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]
}

# orvane_screenshot FILE [frame]: the client area, or with "frame" the
# window with the window manager's frame (caption and icon).
orvane_screenshot()
{
    local window=$ORVANE_WIN
    if [ "${2:-}" = frame ]; then
        window=$(xwininfo -tree -id "$ORVANE_WIN" | awk '/Parent window id/ { print $4 }')
    fi
    import -window "$window" "$1"
}

# Reads the layout from a screenshot into LAYOUT (size_w, key_x, encode_y,
# note_x0, ...); fails quietly while it does not show every control.
orvane_read_layout()
{
    orvane_screenshot "$GUI_TMP/layout.png" 2>/dev/null || return 1
    "$GUI_PYTHON" "$GUI_LIB_DIR/layout.py" "$GUI_TMP/layout.png" >"$GUI_TMP/layout.txt" 2>"$GUI_TMP/layout.err" || return 1
    LAYOUT=()
    local name a b c d
    while read -r name a b c d; do
        case $name in
        size) LAYOUT[size_w]=$a LAYOUT[size_h]=$b ;;
        key | encode | decode) LAYOUT[${name}_x]=$a LAYOUT[${name}_y]=$b ;;
        buttons) LAYOUT[buttons_x0]=$a LAYOUT[buttons_x1]=$b ;;
        label | note) LAYOUT[${name}_x0]=$a LAYOUT[${name}_y0]=$b LAYOUT[${name}_x1]=$c LAYOUT[${name}_y1]=$d ;;
        esac
    done <"$GUI_TMP/layout.txt"
}

# The client size, from the X server: "W H".
orvane_client_size() { xwininfo -id "$ORVANE_WIN" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }

# Settled: the window has the size that it asks the window manager to keep
# (minimum = maximum), it shows every control, and two looks agree.
orvane_settled()
{
    local hints size
    hints=$(xprop -id "$ORVANE_WIN" WM_NORMAL_HINTS 2>/dev/null) || return 1
    size=$(orvane_client_size)
    grep -q "minimum size: ${size/ / by }\$" <<<"$hints" || return 1
    grep -q "maximum size: ${size/ / by }\$" <<<"$hints" || return 1
    orvane_read_layout || return 1
    local first
    first=$(cat "$GUI_TMP/layout.txt")
    orvane_read_layout && [ "$(cat "$GUI_TMP/layout.txt")" = "$first" ] && [ "$(orvane_client_size)" = "$size" ]
}

# orvane_start [args...]: starts the program with the hook that copies its
# messages to stderr, and waits until the dialog is shown, settled and active.
orvane_start()
{
    ORVANE_LOG_STDERR=1 "$ORVANE" "$@" >"$GUI_DIR/orvane.out" 2>"$GUI_DIR/orvane.err" &
    ORVANE_PID=$!
    GUI_PIDS+=($ORVANE_PID)
    ORVANE_RC=
    ORVANE_ERR_SEEN=0
    poll "$GUI_TIMEOUT" orvane_find_window || gui_fail "no dialog \"Orvane\" appeared"
    poll "$GUI_TIMEOUT" orvane_settled || gui_fail "the dialog did not settle: $(cat "$GUI_TMP/layout.err" 2>/dev/null)"
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog did not get the focus"
}

orvane_activate()
{
    orvane_is_active || xdotool windowactivate "$ORVANE_WIN"
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "could not activate the dialog"
}

# orvane_click key|encode|decode
orvane_click()
{
    orvane_activate
    xdotool mousemove --window "$ORVANE_WIN" "${LAYOUT[${1}_x]}" "${LAYOUT[${1}_y]}" click 1
}

# orvane_keys KEY...: xdotool key names, to the dialog.
orvane_keys()
{
    orvane_activate
    xdotool key --clearmodifiers "$@"
}

orvane_type()
{
    orvane_activate
    xdotool type --clearmodifiers --delay 15 -- "$1"
}

# Replaces the key field's text.
orvane_set_key()
{
    orvane_click key
    orvane_keys ctrl+a BackSpace
    [ -z "$1" ] || orvane_type "$1"
}

# Runs a command that should succeed: clicks, waits for the clipboard to
# change from OLD, stores the result in OUT, and checks that no message came.
# orvane_run encode|decode OLD OUT
orvane_run()
{
    orvane_click "$1"
    clip_wait_change "$2" "$3"
    orvane_expect_no_message
}

orvane_messages() { tail -n +"$((ORVANE_ERR_SEEN + 1))" "$GUI_DIR/orvane.err" | grep -a 'Error: ' || true; }

orvane_error_box() { xdotool search --all --onlyvisible --pid "$ORVANE_PID" --name '^Orvane Error$' 2>/dev/null | head -n 1; }

orvane_has_error_box() { [ -n "$(orvane_error_box)" ]; }

orvane_has_message() { [ -n "$(orvane_messages)" ]; }

# orvane_expect_message TEXT: the program logs exactly TEXT at error level,
# shows it in an error box, and the box goes away with Enter.
orvane_expect_message()
{
    poll "$GUI_TIMEOUT" orvane_has_message || gui_fail "no message; expected: $1"
    poll "$GUI_TIMEOUT" orvane_has_error_box || gui_fail "no error box for: $1"
    local messages
    messages=$(orvane_messages)
    ORVANE_ERR_SEEN=$(wc -l <"$GUI_DIR/orvane.err")
    [ "$(wc -l <<<"$messages")" -eq 1 ] || gui_fail "more than one message: $messages"
    [ "${messages#*Error: }" = "$1" ] || gui_fail "wrong message: ${messages#*Error: }; expected: $1"

    local box
    box=$(orvane_error_box)
    xdotool windowactivate "$box"
    poll "$GUI_TIMEOUT" gui_is_active "$box" || gui_fail "could not activate the error box"
    xdotool key --clearmodifiers Return
    poll "$GUI_TIMEOUT" eval '! orvane_has_error_box' || gui_fail "the error box did not close"
}

orvane_expect_no_message()
{
    local messages
    messages=$(orvane_messages)
    [ -z "$messages" ] || gui_fail "unexpected message: $messages"
    ! orvane_has_error_box || gui_fail "unexpected error box"
}

# orvane_wait_exit [SECONDS]: waits for the process to end and sets ORVANE_RC.
orvane_wait_exit()
{
    poll "${1:-$GUI_TIMEOUT}" eval '! orvane_alive' || gui_fail "orvane still runs"
    ORVANE_RC=0
    wait "$ORVANE_PID" || ORVANE_RC=$?
}

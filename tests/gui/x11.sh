# The X11 backend of the dialog's end-to-end tests (lib.sh): a private X
# server (Xvfb) with a window manager (openbox), the clipboard through
# xclip, keys and clicks through xdotool, the dialog's window found by its
# process and title. Source it from a bash test script:
#
#   source "$(dirname "$0")/x11.sh"
#   gui_start                      # X server, window manager, cleanup on exit
#
# Environment, beyond lib.sh's: ORVANE_CLIPBOARD_MANAGER, the test clipboard
# manager (for gui_start_manager).

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Starts Xvfb on a free display, openbox on it, and a private environment for
# GTK, so that tests can run side by side.
gui_start()
{
    : "${ORVANE:?ORVANE must name the orvane binary}"
    gui_session gui
    mkdir -p "$GUI_TMP/config" "$GUI_TMP/data" "$GUI_TMP/cache"
    export XDG_CONFIG_HOME=$GUI_TMP/config XDG_DATA_HOME=$GUI_TMP/data XDG_CACHE_HOME=$GUI_TMP/cache
    export HOME=$GUI_TMP
    export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
    export DBUS_SESSION_BUS_ADDRESS=disabled:
    gui_start_xvfb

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

# clip_set FILE TARGET: puts FILE on the clipboard as TARGET (a MIME type or
# UTF8_STRING) and waits until it is there.
clip_set()
{
    local file=$1 target=$2
    xclip -quiet -selection clipboard -t "$target" -i "$file" >>"$GUI_DIR/xclip.log" 2>&1 &
    gui_own $!
    CLIP_PIDS+=($!)
    poll "$GUI_TIMEOUT" clip_holds "$file" "$target" || gui_fail "xclip did not take the clipboard"
}

clip_set_text() { clip_set "$1" UTF8_STRING; }

# Every read is bounded in time: a request that reaches an owner as it
# ends, or loses the clipboard, may never be answered, and xclip would wait
# for ever.
X11_STEP_TIMEOUT=${X11_STEP_TIMEOUT:-10}

# clip_get FILE [TARGET]: the clipboard's content (UTF8_STRING by default).
clip_get() { timeout "$X11_STEP_TIMEOUT" xclip -selection clipboard -o -t "${2:-UTF8_STRING}" >"$1" 2>/dev/null; }

clip_targets() { timeout "$X11_STEP_TIMEOUT" xclip -selection clipboard -o -t TARGETS 2>/dev/null; }

# No owner: xclip says so (not an owner that fails to answer in time).
clip_is_empty()
{
    local rc=0
    timeout "$X11_STEP_TIMEOUT" xclip -selection clipboard -o -t TARGETS >/dev/null 2>&1 || rc=$?
    [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ]
}

# The window that owns the clipboard, as a number; 0 for none.
clip_owner()
{
    "$GUI_PYTHON" -c '
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = ctypes.c_void_p(x.XOpenDisplay(None))
if not d:
    sys.exit(1)
print(x.XGetSelectionOwner(d, ctypes.c_ulong(x.XInternAtom(d, b"CLIPBOARD", 0))))'
}

# ---------------------------------------------------------------------------
# The dialog.

# orvane_exec ARGS...: replaces the calling (background) shell with the
# program, so that $! is its pid.
orvane_exec() { ORVANE_LOG_STDERR=1 exec "$ORVANE" "$@"; }

orvane_wait_shown()
{
    poll "$GUI_TIMEOUT" orvane_find_window || gui_fail "no dialog \"Orvane\" appeared"
    poll "$GUI_TIMEOUT" orvane_settled || gui_fail "the dialog did not settle: $(cat "$GUI_TMP/layout.err" 2>/dev/null)"
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog did not get the focus"
}

orvane_find_window()
{
    ORVANE_WIN=$(xdotool search --all --onlyvisible --pid "$ORVANE_PID" --name '^Orvane$' 2>/dev/null | head -n 1)
    [ -n "$ORVANE_WIN" ]
}

# gui_is_active WINDOW: WINDOW has the focus now.
gui_is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

orvane_is_active() { gui_is_active "$ORVANE_WIN"; }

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

orvane_error_box() { xdotool search --all --onlyvisible --pid "$ORVANE_PID" --name "^$error_title\$" 2>/dev/null | head -n 1; }

orvane_has_error_box() { [ -n "$(orvane_error_box)" ]; }

orvane_activate_error_box()
{
    local box
    box=$(orvane_error_box)
    xdotool windowactivate "$box"
    poll "$GUI_TIMEOUT" gui_is_active "$box" || gui_fail "could not activate the error box"
}

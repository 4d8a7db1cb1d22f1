# Helpers for end-to-end tests of the real orvane binary on native Wayland:
# the compositor sway with its X11 backend in a private Xvfb, keys and clicks
# through xdotool into sway's window, the dialog's place from
# `swaymsg -t get_tree`, screenshots from grim, and the clipboard through
# wl-copy and wl-paste. Builds on lib.sh (waits, cleanup, layout.py) and
# replaces its X11-only helpers for the dialog. Source it from a bash test:
#
#   source "$(dirname "$0")/wayland_lib.sh"
#   wl_start                        # Xvfb, sway; exits 77 if sway cannot run here
#   orvane_start                    # the dialog, as a native Wayland client
#   clip_set_text "$file"; orvane_set_key k; orvane_run encode "$file" "$out"
#
# sway refuses to run as root, so it and every Wayland client run as the
# user WL_UID (nobody): the binary and the scratch files must be readable by
# that user. Xvfb and sway use the same keyboard layout (WL_XKB_LAYOUT), so
# that a key that xdotool presses by the X server's map means the same
# letter to sway, umlauts included.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

WL_UID=${WL_UID:-65534}
WL_XKB_LAYOUT=${WL_XKB_LAYOUT:-de}
WL_STEP_TIMEOUT=${WL_STEP_TIMEOUT:-5} # seconds for one wl-paste
SWAY_PID=
WL_ENV=()
WL_RECT=() # the dialog's x y width height in the layout, as sway sees it

# Says loudly why the test cannot run here, and skips it (exit code 77).
wl_skip()
{
    {
        echo "SKIP: $*"
        echo "SKIP: the Wayland tests did NOT run: sway cannot start on this machine."
        [ ! -s "${GUI_DIR:-}/sway.log" ] || tail -n 15 "$GUI_DIR/sway.log"
    } >&2
    exit 77
}

# wl_run COMMAND...: runs COMMAND as the Wayland session's user, in its
# environment. Redirections stay with the caller, who opens the files. To
# start one in the background with its own pid in $!, use
# "${WL_RUN[@]}" "${WL_ENV[@]}" COMMAND... & (a function would add a shell).
WL_RUN=(setpriv --reuid="$WL_UID" --regid="$WL_UID" --clear-groups env -i)
wl_run() { "${WL_RUN[@]}" "${WL_ENV[@]}" "$@"; }

wl_has_socket() { [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1; }

swaymsg_() { swaymsg -s "$SWAYSOCK" "$@"; }

# Starts Xvfb, sway on it as WL_UID, and waits until sway takes clients.
wl_start()
{
    : "${ORVANE:?ORVANE must name the orvane binary}"
    [ "$(id -u)" -eq 0 ] || wl_skip "running sway as the user $WL_UID takes root (scripts/test.sh runs as root)"
    local tool
    for tool in sway swaymsg grim wl-copy wl-paste setxkbmap setpriv xdotool; do
        command -v "$tool" >/dev/null || wl_skip "$tool is not installed (scripts/setup.sh installs it)"
    done
    GUI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-wayland.XXXXXX")
    trap gui_cleanup EXIT
    trap 'exit 130' INT TERM
    GUI_DIR=${GUI_ARTIFACTS:-$GUI_TMP/artifacts}
    rm -rf "$GUI_DIR"
    mkdir -p "$GUI_DIR" "$GUI_TMP/home" "$GUI_TMP/runtime"
    chmod 755 "$GUI_TMP"
    chown "$WL_UID:$WL_UID" "$GUI_TMP/home" "$GUI_TMP/runtime"
    chmod 700 "$GUI_TMP/runtime"
    [ -r "$ORVANE" ] && setpriv --reuid="$WL_UID" --regid="$WL_UID" --clear-groups test -x "$ORVANE" ||
        gui_fail "the user $WL_UID cannot run $ORVANE"

    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    export XDG_RUNTIME_DIR=$GUI_TMP/runtime HOME=$GUI_TMP/home
    unset WAYLAND_DISPLAY GDK_SCALE GDK_DPI_SCALE GTK_THEME || true

    gui_spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$GUI_TMP/display" >"$GUI_DIR/xvfb.log" 2>&1
    poll "$GUI_TIMEOUT" grep -qx '[0-9][0-9]*' "$GUI_TMP/display" || gui_fail "Xvfb did not start"
    export DISPLAY=:$(cat "$GUI_TMP/display")
    setxkbmap -layout "$WL_XKB_LAYOUT"

    cat >"$GUI_TMP/sway.config" <<EOF
# A bare session: no bar, no borders around the windows, the dialog's frame
# is the compositor's business only through Alt+F4, as on common desktops.
xwayland disable
default_border none
default_floating_border none
focus_follows_mouse no
input * xkb_layout $WL_XKB_LAYOUT
bindsym Mod1+F4 kill
EOF
    chmod 644 "$GUI_TMP/sway.config"
    WL_ENV=(HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" LANG=C.UTF-8 LC_ALL=C.UTF-8 PATH="$PATH"
        DISPLAY="$DISPLAY" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
        XDG_DATA_HOME="$HOME/.local/share")
    "${WL_RUN[@]}" "${WL_ENV[@]}" WLR_BACKENDS=x11 WLR_RENDERER=pixman WLR_X11_OUTPUTS=1 \
        WLR_NO_HARDWARE_CURSORS=1 sway --unsupported-gpu -c "$GUI_TMP/sway.config" >"$GUI_DIR/sway.log" 2>&1 &
    SWAY_PID=$!
    GUI_PIDS+=($SWAY_PID)
    local deadline=$(($(date +%s) + GUI_TIMEOUT))
    until wl_has_socket; do
        kill -0 "$SWAY_PID" 2>/dev/null || wl_skip "sway ended at its start"
        [ "$(date +%s)" -lt "$deadline" ] || wl_skip "sway did not open its socket in $GUI_TIMEOUT s"
        sleep 0.05
    done
    export SWAYSOCK
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)
    WL_ENV+=(WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$SWAYSOCK")
    poll "$GUI_TIMEOUT" swaymsg_ -t get_outputs >/dev/null 2>&1 || gui_fail "sway does not answer"
    # Keys go to the X window under the pointer: sway's.
    xdotool mousemove 1000 740
    gui_log "sway $(sway --version | awk '{ print $3 }') on Xvfb $DISPLAY, layout $WL_XKB_LAYOUT"
}

# ---------------------------------------------------------------------------
# The clipboard, through wl-copy and wl-paste. wl-copy stays in the
# foreground so that we know its pid; every wl-paste is bounded in time.

CLIP_PIDS=()

# clip_set FILE TYPE: wl-copy owns the clipboard with FILE as TYPE.
clip_set()
{
    local file=$1 type=$2
    "${WL_RUN[@]}" "${WL_ENV[@]}" wl-copy --foreground --type "$type" <"$file" >>"$GUI_DIR/wl-copy.log" 2>&1 &
    GUI_PIDS+=($!)
    CLIP_PIDS+=($!)
    poll "$GUI_TIMEOUT" clip_holds "$file" "$type" || gui_fail "wl-copy did not take the clipboard"
}

clip_set_text() { clip_set "$1" 'text/plain;charset=utf-8'; }

# clip_get FILE [TYPE]: the clipboard's content as TYPE (text by default).
clip_get() { timeout "$WL_STEP_TIMEOUT" "${WL_RUN[@]}" "${WL_ENV[@]}" wl-paste --no-newline --type "${2:-text/plain;charset=utf-8}" >"$1" 2>/dev/null; }

clip_targets() { timeout "$WL_STEP_TIMEOUT" "${WL_RUN[@]}" "${WL_ENV[@]}" wl-paste --list-types 2>/dev/null; }

# ---------------------------------------------------------------------------
# The dialog, as sway sees it.

# wl_window TITLE: "x y width height focused floating" of orvane's window
# with that title, from sway's tree; fails while there is none.
wl_window()
{
    swaymsg_ -t get_tree | "$GUI_PYTHON" -c '
import json, sys
title, pid = sys.argv[1], int(sys.argv[2])
def walk(node, floating=False):
    yield node, floating
    for child in node.get("nodes", []):
        yield from walk(child, False)
    for child in node.get("floating_nodes", []):
        yield from walk(child, True)
for node, floating in walk(json.load(sys.stdin)):
    if node.get("pid") == pid and node.get("name") == title:
        r = node["rect"]
        print(r["x"], r["y"], r["width"], r["height"], int(node["focused"]), int(floating))
        sys.exit(0)
sys.exit(1)' "$1" "$ORVANE_PID"
}

# The app id of orvane's window "Orvane", from sway's tree.
wl_app_id()
{
    swaymsg_ -t get_tree | "$GUI_PYTHON" -c '
import json, sys
pid = int(sys.argv[1])
def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)
for node in walk(json.load(sys.stdin)):
    if node.get("pid") == pid and node.get("name") == "Orvane":
        print(node.get("app_id"))
        sys.exit(0)
sys.exit(1)' "$ORVANE_PID"
}

orvane_find_window()
{
    local x y w h focused floating
    read -r x y w h focused floating < <(wl_window Orvane) || return 1
    WL_RECT=("$x" "$y" "$w" "$h")
    ORVANE_WIN=$ORVANE_PID
}

orvane_is_active()
{
    local x y w h focused floating
    read -r x y w h focused floating < <(wl_window Orvane) && [ "$focused" = 1 ]
}


# orvane_screenshot FILE: the dialog as the compositor shows it (grim).
orvane_screenshot()
{
    orvane_find_window || return 1
    wl_run grim -g "${WL_RECT[0]},${WL_RECT[1]} ${WL_RECT[2]}x${WL_RECT[3]}" - >"$1"
}

orvane_client_size() { orvane_find_window && echo "${WL_RECT[2]} ${WL_RECT[3]}"; }

# Settled: two looks at the dialog agree and show every control.
orvane_settled()
{
    orvane_read_layout || return 1
    local first size
    first=$(cat "$GUI_TMP/layout.txt")
    size=$(orvane_client_size)
    orvane_read_layout && [ "$(cat "$GUI_TMP/layout.txt")" = "$first" ] && [ "$(orvane_client_size)" = "$size" ]
}

# orvane_start [args...]: the program as a native Wayland client of sway,
# with the hook that copies its messages to stderr; with WL_PROTOCOL_LOG=1
# also with what it tells the compositor (wl_offered_types reads that).
orvane_start()
{
    "${WL_RUN[@]}" "${WL_ENV[@]}" GDK_BACKEND=wayland NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory DBUS_SESSION_BUS_ADDRESS=disabled: \
        ${WL_PROTOCOL_LOG:+WAYLAND_DEBUG=client} \
        ORVANE_LOG_STDERR=1 "$ORVANE" "$@" >"$GUI_DIR/orvane.out" 2>"$GUI_DIR/orvane.err" &
    ORVANE_PID=$!
    GUI_PIDS+=($ORVANE_PID)
    ORVANE_RC=
    ORVANE_ERR_SEEN=0
    poll "$GUI_TIMEOUT" orvane_find_window || gui_fail "no dialog \"Orvane\" appeared"
    poll "$GUI_TIMEOUT" orvane_settled || gui_fail "the dialog did not settle: $(cat "$GUI_TMP/layout.err" 2>/dev/null)"
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog did not get the focus"
}

# The types that the program offered for its newest clipboard data source,
# one a line, as it told the compositor, which may drop a type offered twice
# before its clients see the list. Needs WL_PROTOCOL_LOG=1 at orvane_start.
wl_offered_types()
{
    awk '/create_data_source\(/ { n = 0 } match($0, /wl_data_source@[0-9]+\.offer\("[^"]*"\)/) {
            s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"\)$/, "", s); types[n++] = s
        } END { for (i = 0; i < n; i++) print types[i] }' "$GUI_DIR/orvane.err"
}

orvane_activate()
{
    orvane_is_active || swaymsg_ "[pid=$ORVANE_PID title=\"^Orvane\$\"] focus" >/dev/null
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "could not activate the dialog"
}

# orvane_click key|encode|decode: a click at the control's place on the screen.
orvane_click()
{
    orvane_activate
    orvane_find_window
    xdotool mousemove $((WL_RECT[0] + LAYOUT[${1}_x])) $((WL_RECT[1] + LAYOUT[${1}_y])) click 1
}

orvane_error_box() { wl_window "Orvane Error" >/dev/null; }

orvane_has_error_box() { orvane_error_box; }

error_box_is_active()
{
    local x y w h focused floating
    read -r x y w h focused floating < <(wl_window "Orvane Error") && [ "$focused" = 1 ]
}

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

    poll "$GUI_TIMEOUT" error_box_is_active ||
        swaymsg_ "[pid=$ORVANE_PID title=\"^Orvane Error\$\"] focus" >/dev/null
    poll "$GUI_TIMEOUT" error_box_is_active || gui_fail "could not activate the error box"
    xdotool key --clearmodifiers Return
    poll "$GUI_TIMEOUT" eval '! orvane_has_error_box' || gui_fail "the error box did not close"
}

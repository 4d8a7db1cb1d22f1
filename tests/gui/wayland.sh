# The Wayland backend of the dialog's end-to-end tests (lib.sh): the dialog
# as a native Wayland client of a compositor nested in a private Xvfb, keys
# and clicks through xdotool into the compositor's window, the clipboard
# through wl-copy and wl-paste (every read bounded in time). Two kinds of
# session:
#
#   wl_start                  sway, which tells where each window is
#                             (`swaymsg -t get_tree`): the dialog is clicked
#                             like on X11, its screenshots come from grim
#   nested_start NAME SCRIPT  a desktop's compositor (mutter, kwin), which
#                             has no such command: the dialog is driven by
#                             the keyboard alone (orvane_by_keys), and
#                             whether it has the focus is read from its own
#                             protocol log (WAYLAND_DEBUG)
#
# Each exits 77, loudly, only where its compositor cannot start.
#
# sway refuses to run as root, so it and every Wayland client of it run as
# the user WL_UID (nobody). That user may not enter the clone (a home folder
# of mode 700, a folder made by mktemp -d) nor TMPDIR: its session folder is
# one that it can reach, and the dialog runs from a copy there, so that the
# test passes wherever the clone is. Xvfb and sway use the same keyboard layout (WL_XKB_LAYOUT),
# so that a key that xdotool presses by the X server's map means the same
# letter to sway, umlauts included.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

WL_UID=${WL_UID:-65534}
WL_XKB_LAYOUT=${WL_XKB_LAYOUT:-de}
WL_STEP_TIMEOUT=${WL_STEP_TIMEOUT:-5} # seconds for one wl-paste
WL_NAME=          # the compositor
WL_ENV=()
WL_RECT=() # the dialog's x y width height in the layout, as sway sees it
# WL_RUN COMMAND...: runs COMMAND as the session's user, in its environment
# (WL_ENV) and nothing else; a nested compositor's session is our own. Not a
# function, which would add a shell: "${WL_RUN[@]}" "${WL_ENV[@]}" COMMAND &
# leaves COMMAND's pid in $!.
WL_RUN=(env)

# Says loudly why the test cannot run here, and skips it (exit code 77).
wl_skip()
{
    {
        echo "SKIP: $*"
        echo "SKIP: the tests in ${WL_NAME:-the compositor} did NOT run: it cannot start on this machine."
        [ -z "$WL_NAME" ] || [ ! -s "${GUI_DIR:-}/$WL_NAME.log" ] || tail -n 15 "$GUI_DIR/$WL_NAME.log"
    } >&2
    exit 77
}

wl_run() { "${WL_RUN[@]}" "${WL_ENV[@]}" "$@"; }

# wl_as_user COMMAND...: COMMAND as the user WL_UID, before the session is set.
wl_as_user() { setpriv --reuid="$WL_UID" --regid="$WL_UID" --clear-groups "$@"; }

# sway, with its socket, is the compositor here.
wl_is_sway() { [ "$WL_NAME" = sway ]; }

wl_has_socket() { [ -S "$XDG_RUNTIME_DIR/wayland-1" ] && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1; }

swaymsg_() { swaymsg -s "$SWAYSOCK" "$@"; }

# Starts Xvfb, sway on it as WL_UID, and waits until sway takes clients.
wl_start()
{
    WL_NAME=sway
    : "${ORVANE:?ORVANE must name the orvane binary}"
    [ "$(id -u)" -eq 0 ] || wl_skip "running sway as the user $WL_UID takes root (scripts/test.sh runs as root)"
    local tool
    for tool in sway swaymsg grim wl-copy wl-paste setxkbmap setpriv xdotool; do
        command -v "$tool" >/dev/null || wl_skip "$tool is not installed (scripts/setup.sh installs it)"
    done
    local parent=${TMPDIR:-/tmp}
    wl_as_user test -x "$parent" || parent=/tmp
    gui_session wayland "$parent"
    mkdir -p "$GUI_TMP/home" "$GUI_TMP/bin"
    chmod 755 "$GUI_TMP" "$GUI_TMP/bin"
    chown "$WL_UID:$WL_UID" "$GUI_TMP/home" "$GUI_TMP/runtime"
    WL_RUN=(setpriv --reuid="$WL_UID" --regid="$WL_UID" --clear-groups env -i)
    install -m 755 "$ORVANE" "$GUI_TMP/bin/orvane"
    ORVANE=$GUI_TMP/bin/orvane
    wl_as_user test -x "$ORVANE" || gui_fail "the user $WL_UID cannot run $ORVANE"
    export HOME=$GUI_TMP/home

    gui_start_xvfb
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
    local sway_pid=$!
    gui_own "$sway_pid"
    local deadline=$(($(date +%s) + GUI_TIMEOUT))
    until wl_has_socket; do
        kill -0 "$sway_pid" 2>/dev/null || wl_skip "sway ended at its start"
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

# nested_start NAME SCRIPT [TOOL...]: Xvfb, then SCRIPT (bash) in a D-Bus
# session of its own, where it starts the compositor on the socket
# wayland-orvane, and whatever runs beside it. SCRIPT writes the
# pid of each process it starts to the file "$0", one a line, so that the
# cleanup ends them (and with them the session); the session's address is
# in $NESTED_BUS. Skips where a TOOL is missing or the socket does not come.
nested_start()
{
    WL_NAME=$1
    local script=$2 tool
    shift 2
    : "${ORVANE:?ORVANE must name the orvane binary}"
    for tool in dbus-run-session wl-copy wl-paste xdotool "$@"; do
        command -v "$tool" >/dev/null || wl_skip "$tool is not installed (scripts/setup.sh installs it)"
    done
    gui_session "$WL_NAME"
    mkdir -p "$GUI_TMP/work"
    export HOME=$GUI_TMP XDG_CONFIG_HOME=$GUI_TMP/config XDG_DATA_HOME=$GUI_TMP/data XDG_CACHE_HOME=$GUI_TMP/cache
    # These compositors are slower to pass a key on than sway.
    GUI_KEY_DELAY=80 GUI_TYPE_DELAY=80
    # The focus is read from the dialog's protocol log.
    WL_PROTOCOL_LOG=1
    gui_start_xvfb

    : >"$GUI_TMP/pids"
    dbus-run-session -- bash -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$0.bus" && eval "$1"' "$GUI_TMP/pids" "$script" \
        >"$GUI_DIR/$WL_NAME.log" 2>&1 &
    local started=0
    poll "$GUI_TIMEOUT" nested_has_socket && started=1
    nested_adopt
    [ "$started" = 1 ] || wl_skip "$WL_NAME did not open its socket"
    NESTED_BUS=$(cat "$GUI_TMP/pids.bus")
    export WAYLAND_DISPLAY=wayland-orvane
    # Keys go to the X window under the pointer: the compositor's.
    xdotool mousemove 400 300
}

# Adds to the cleanup what SCRIPT has started since nested_start returned.
nested_adopt()
{
    local pid
    while read -r pid; do gui_own "$pid"; done <"$GUI_TMP/pids"
}

nested_has_socket() { [ -S "$XDG_RUNTIME_DIR/wayland-orvane" ] && [ -s "$GUI_TMP/pids" ]; }

# ---------------------------------------------------------------------------
# The clipboard, through wl-copy and wl-paste. wl-copy stays in the
# foreground so that we know its pid; every wl-paste is bounded in time.

# clip_set FILE TYPE: wl-copy owns the clipboard with FILE as TYPE. Where
# the compositor has no protocol for clipboard tools (mutter), wl-copy and
# wl-paste each take the focus for a moment to reach the clipboard: a
# wl-paste that asks while wl-copy waits for the focus can keep it from ever
# setting its text. So the first look waits until wl-copy has set it, as its
# protocol log tells.
#
# wl-copy runs in a session of its own (setsid, which here replaces itself
# with it, keeping the pid), since a test may stop it (kill -STOP) to play
# an owner that does not answer. In the test's own process group (that of
# ctest and of the shell that started it) a stopped owner gets SIGHUP and
# SIGCONT from the kernel as soon as the group becomes orphaned, that is,
# loses its last member whose parent is in another group of the session:
# when the process that started ctest or scripts/test.sh ends while the
# tests run. wl-copy then died of the SIGHUP, and the test met a gone owner
# instead of a silent one: "Failed to retrieve data from the clipboard." in
# sway, and in mutter, which then serves its own copy of the text, an
# Encode that succeeded and no message. A session of its own has no parent
# in it to lose.
clip_set()
{
    local file=$1 type=$2 log=$GUI_DIR/wl-copy-${#CLIP_PIDS[@]}.log pid
    setsid "${WL_RUN[@]}" "${WL_ENV[@]}" WAYLAND_DEBUG=client wl-copy --foreground --type "$type" <"$file" >"$log" 2>&1 &
    pid=$!
    gui_own "$pid"
    CLIP_PIDS+=($pid)
    poll "$GUI_TIMEOUT" grep -qaE 'set_selection\((wl_data_source|zwlr_data_control_source_v1)@' "$log" ||
        gui_fail "wl-copy did not set its text"
    # The pid is wl-copy's own, not that of a setsid that forked it off.
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wl-copy ] && [ "$(ps -o sid= -p "$pid" | tr -d ' ')" = "$pid" ] ||
        gui_fail "wl-copy does not run as $pid in a session of its own"
    poll "$GUI_TIMEOUT" clip_holds "$file" "$type" || gui_fail "wl-copy did not take the clipboard"
}

clip_set_text() { clip_set "$1" 'text/plain;charset=utf-8'; }

# clip_get FILE [TYPE]: the clipboard's content as TYPE (text by default).
clip_get() { timeout "$WL_STEP_TIMEOUT" "${WL_RUN[@]}" "${WL_ENV[@]}" wl-paste --no-newline --type "${2:-text/plain;charset=utf-8}" >"$1" 2>/dev/null; }

clip_targets() { timeout "$WL_STEP_TIMEOUT" "${WL_RUN[@]}" "${WL_ENV[@]}" wl-paste --list-types 2>/dev/null; }

clip_is_empty() { ! clip_targets >/dev/null; }

# The types that the program offered for its newest clipboard data source,
# one a line, as it told the compositor, which may drop a type offered twice
# before its clients see the list. Needs WL_PROTOCOL_LOG=1 at orvane_start.
wl_offered_types()
{
    awk '/create_data_source\(/ { n = 0 } match($0, /wl_data_source@[0-9]+\.offer\("[^"]*"\)/) {
            s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"\)$/, "", s); types[n++] = s
        } END { for (i = 0; i < n; i++) print types[i] }' "$GUI_DIR/orvane.err"
}

# ---------------------------------------------------------------------------
# The dialog.

# orvane_exec ARGS...: the program as a native Wayland client, with the hook
# that copies its messages to stderr; with WL_PROTOCOL_LOG=1 also with what
# it tells the compositor. Replaces the calling (background) shell, so that
# $! is its pid.
orvane_exec()
{
    exec "${WL_RUN[@]}" "${WL_ENV[@]}" GDK_BACKEND=wayland NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
        DBUS_SESSION_BUS_ADDRESS=disabled: ${WL_PROTOCOL_LOG:+WAYLAND_DEBUG=client} \
        ORVANE_LOG_STDERR=1 "$ORVANE" "$@"
}

orvane_wait_shown()
{
    if wl_is_sway; then
        poll "$GUI_TIMEOUT" orvane_find_window || gui_fail "no dialog \"Orvane\" appeared"
        poll "$GUI_TIMEOUT" orvane_settled || gui_fail "the dialog did not settle: $(cat "$GUI_TMP/layout.err" 2>/dev/null)"
    fi
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog did not get the focus"
}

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

# wl_is_focused TITLE: sway gives the focus to orvane's window TITLE.
wl_is_focused()
{
    local x y w h focused floating
    read -r x y w h focused floating < <(wl_window "$1") && [ "$focused" = 1 ]
}

# wl_logged_window TITLE: "STANDS FOCUSED", each 1 or 0, for the program's
# newest window with that title, as its own protocol log tells: whether it
# is still there, and whether the keyboard is on it. For the compositors
# that have no command that lists windows (mutter, kwin). The log's last
# line may be half written: a line counts once its ")" is there.
wl_logged_window()
{
    awk -v title="$1" '
        function id(kind) {
            return match($0, kind "@[0-9]+") ? substr($0, RSTART + length(kind) + 1, RLENGTH - length(kind) - 1) : ""
        }
        !/\)$/ { next }
        /-> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ { surface_of[id("xdg_surface")] = id("wl_surface") }
        /-> xdg_surface@[0-9]+\.get_toplevel\(/ { toplevel_surface[id("xdg_toplevel")] = surface_of[id("xdg_surface")] }
        /-> xdg_toplevel@[0-9]+\.set_title\(/ && index($0, ".set_title(\"" title "\")") {
            window = id("xdg_toplevel"); surface = toplevel_surface[window]; stands = 1
        }
        /-> xdg_toplevel@[0-9]+\.destroy\(\)/ && id("xdg_toplevel") == window { stands = 0 }
        / wl_keyboard@[0-9]+\.enter\(/ { focus = id("wl_surface") }
        / wl_keyboard@[0-9]+\.leave\(/ { focus = "" }
        END { print stands ? 1 : 0, stands && focus == surface ? 1 : 0 }' "$GUI_DIR/orvane.err"
}

# The dialog has the keyboard: in sway's tree; elsewhere its own protocol
# log shows the keyboard on the dialog's window (not on its error box).
orvane_is_active()
{
    if wl_is_sway; then
        wl_is_focused Orvane
    else
        [ "$(wl_logged_window Orvane)" = "1 1" ]
    fi
}

# Where only sway can hand the focus over, the others' is waited for.
orvane_activate()
{
    if wl_is_sway && ! orvane_is_active; then
        swaymsg_ "[pid=$ORVANE_PID title=\"^Orvane\$\"] focus" >/dev/null
    fi
    poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "could not activate the dialog"
}

# wl_sway_only WHAT: fails a test that asks for what only sway tells.
wl_sway_only() { wl_is_sway || gui_fail "$1: only sway tells where the dialog is; use orvane_by_keys"; }

# orvane_screenshot FILE: the dialog as the compositor shows it (grim).
orvane_screenshot()
{
    wl_sway_only "a screenshot"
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

# orvane_click key|encode|decode: a click at the control's place on the screen.
orvane_click()
{
    wl_sway_only "a click"
    orvane_activate
    orvane_find_window
    xdotool mousemove $((WL_RECT[0] + LAYOUT[${1}_x])) $((WL_RECT[1] + LAYOUT[${1}_y])) click 1
}

orvane_has_error_box()
{
    if wl_is_sway; then
        wl_window "$error_title" >/dev/null
    else
        [ "$(wl_logged_window "$error_title")" != "0 0" ]
    fi
}

wl_error_box_is_focused() { [ "$(wl_logged_window "$error_title")" = "1 1" ]; }

# Where only sway can hand the focus over, the others' is waited for: the
# compositor gives it to the box a moment after the box is shown, and a key
# pressed before that goes to the dialog, or reaches the box already down,
# where it does nothing.
orvane_activate_error_box()
{
    if wl_is_sway; then
        poll "$GUI_TIMEOUT" wl_is_focused "$error_title" ||
            swaymsg_ "[pid=$ORVANE_PID title=\"^$error_title\$\"] focus" >/dev/null
        poll "$GUI_TIMEOUT" wl_is_focused "$error_title" || gui_fail "could not activate the error box"
    else
        poll "$GUI_TIMEOUT" wl_error_box_is_focused || gui_fail "the error box did not get the focus"
    fi
}

# wl_message_times: "PRESS SILENCE" in milliseconds, by the program's own
# protocol log, for its newest error box: from the last key or button that
# it was sent before the box (the press of the command), and from its last
# request for the clipboard's content (receive), to the box. The program's
# own times, without the test's waits for the focus and its keys. The log's
# clock is a 32-bit count of microseconds (libwayland's), shown in
# milliseconds: it goes round every 4294.967296 s, and came round during a
# test at least once.
wl_message_times()
{
    awk -v title="$error_title" '
        function ms(  s) { s = $0; sub(/^\[ */, "", s); sub(/\].*/, "", s); return s + 0 }
        function since(t,  d) { d = box - t; if (d < 0) d += 4294967.296; return int(d) }
        / wl_keyboard@[0-9]+\.key\(| wl_pointer@[0-9]+\.button\(/ { press = ms() }
        /-> wl_data_offer@[0-9]+\.receive\(/ { asked = ms() }
        /-> xdg_toplevel@[0-9]+\.set_title\(/ && index($0, ".set_title(\"" title "\")") && press != "" && asked != "" {
            box = ms(); times = since(press) " " since(asked)
        }
        END { if (times == "") exit 1; print times }' "$GUI_DIR/orvane.err"
}

# wl_expect_no_answer_in_time: the message for an owner that does not
# answer (orvane_expect_message "$no_answer" took it) came, by the
# program's own clock, after the owner had been silent for the whole 3 s,
# and within 5 s of the press. Leaves the milliseconds after the press in
# WL_MESSAGE_MS.
wl_expect_no_answer_in_time()
{
    local press silence
    read -r press silence < <(wl_message_times) || gui_fail "a stopped owner: no request and error box in the protocol log"
    [ "$silence" -ge 3000 ] || gui_fail "a stopped owner: the message after $silence ms of silence, before the 3 s"
    [ "$press" -le 5000 ] || gui_fail "a stopped owner: the message $press ms after the press, not within 5 s"
    WL_MESSAGE_MS=$press
}

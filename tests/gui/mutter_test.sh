#!/usr/bin/env bash
# The dialog as a native Wayland client of GNOME's compositor, mutter, nested
# in a private Xvfb, with wl-copy and wl-paste on the other side of the
# clipboard. mutter keeps a copy of the clipboard's text once its owner has
# gone, whatever the marks say:
#   - after Decode and exit that copy is an empty text, not the decoded one;
#   - after Encode and exit it is Encode's result;
#   - a text that another program copied after Decode is left alone;
#   - an owner that stops answering gets the no-answer message within 5 s of
#     Encode, and the clipboard stays as it was.
# mutter has no command that tells where a window is, so the dialog is
# driven by the keyboard alone, and whether it has the focus is read from
# its own protocol log (WAYLAND_DEBUG). Skips itself, loudly, only where
# mutter cannot start.
source "$(dirname "$0")/lib.sh"
: "${ORVANE:?ORVANE must name the orvane binary}"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"

u() { printf "$@"; } # \u escapes, for the German texts
now_ms() { echo $(($(date +%s%N) / 1000000)); }
no_answer="$(u 'Das Programm, von dem der Inhalt der Zwischenablage stammt, antwortet nicht. Die Zwischenablage bleibt unver\u00e4ndert.')"
STEP_TIMEOUT=5 # seconds for one wl-paste

skip()
{
    echo "SKIP: $*" >&2
    echo "SKIP: the mutter tests did NOT run." >&2
    [ ! -s "${GUI_DIR:-}/mutter.log" ] || tail -n 15 "$GUI_DIR/mutter.log" >&2
    exit 77
}

for tool in mutter dbus-run-session wl-copy wl-paste xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

GUI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-mutter.XXXXXX")
trap gui_cleanup EXIT
trap 'exit 130' INT TERM
GUI_DIR=${GUI_ARTIFACTS:-$GUI_TMP/artifacts}
rm -rf "$GUI_DIR"
mkdir -p "$GUI_DIR" "$GUI_TMP/runtime" "$GUI_TMP/work"
chmod 700 "$GUI_TMP/runtime"
work=$GUI_TMP/work
export XDG_RUNTIME_DIR=$GUI_TMP/runtime HOME=$GUI_TMP XDG_CONFIG_HOME=$GUI_TMP/config
export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY GDK_SCALE GDK_DPI_SCALE GTK_THEME || true

gui_spawn Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$GUI_TMP/display" >"$GUI_DIR/xvfb.log" 2>&1
gui_poll "$GUI_TIMEOUT" grep -qx '[0-9][0-9]*' "$GUI_TMP/display" || gui_fail "Xvfb did not start"
export DISPLAY=:$(cat "$GUI_TMP/display")

# mutter in a D-Bus session of its own; ending it ends the session.
dbus-run-session -- bash -c 'echo $$ >"$0" && exec mutter --nested --wayland --no-x11 --wayland-display=wayland-orvane' \
    "$GUI_TMP/mutter.pid" >"$GUI_DIR/mutter.log" 2>&1 &
has_socket() { [ -S "$XDG_RUNTIME_DIR/wayland-orvane" ] && [ -s "$GUI_TMP/mutter.pid" ]; }
gui_poll "$GUI_TIMEOUT" has_socket || skip "mutter did not open its socket"
GUI_PIDS+=("$(cat "$GUI_TMP/mutter.pid")")
export WAYLAND_DISPLAY=wayland-orvane
# Keys go to the X window under the pointer: mutter's.
xdotool mousemove 400 300
gui_log "mutter $(mutter --version | awk 'NR == 1 { print $2 }') nested in Xvfb $DISPLAY"

# --- The clipboard, through wl-copy and wl-paste, each bounded in time.
CLIP_PIDS=()
clip_get() { timeout "$STEP_TIMEOUT" wl-paste --no-newline --type "${2:-text/plain;charset=utf-8}" >"$1" 2>/dev/null; }
clip_holds() { clip_get "$GUI_TMP/held" && cmp -s "$GUI_TMP/held" "$1"; }
clip_now() { od -c "$GUI_TMP/held" | head -n 3 | tr -s ' \n' ' '; }
# On mutter wl-copy and wl-paste each take the focus for a moment to reach
# the clipboard: a wl-paste that asks while wl-copy waits for the focus can
# keep it from ever setting its text. So the first look waits until wl-copy
# has set it, as its protocol log tells.
clip_set_text()
{
    local log=$GUI_DIR/wl-copy-${#CLIP_PIDS[@]}.log
    WAYLAND_DEBUG=client wl-copy --foreground --type 'text/plain;charset=utf-8' <"$1" >"$log" 2>&1 &
    GUI_PIDS+=($!)
    CLIP_PIDS+=($!)
    gui_poll "$GUI_TIMEOUT" grep -qa 'set_selection(wl_data_source' "$log" || gui_fail "wl-copy did not set its text"
    gui_poll "$GUI_TIMEOUT" clip_holds "$1" || gui_fail "wl-copy did not take the clipboard"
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
orvane_wait_focus() { gui_poll "$GUI_TIMEOUT" orvane_has_focus || gui_fail "the dialog did not get the focus"; }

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

printf 'streng-geheim Gr\u00fc\u00dfe 4711' >"$work/secret"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/secret" >"$work/secret.k"
printf 'Klartext zum Verschl\u00fcsseln' >"$work/text"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/text" >"$work/text.k"
printf 'Text' >"$work/other"
: >"$work/empty"

# --- Decode, then exit: mutter keeps an empty text, not the secret.
clip_set_text "$work/secret.k"
orvane_start
xdotool type --delay 80 k
keys Tab Tab space
gui_poll 10 clip_holds "$work/secret" || gui_fail "Decode: the clipboard holds $(clip_now)"
import -window root "$GUI_DIR/screen.png" 2>/dev/null || true
close_dialog "after Decode"
gui_poll "$STEP_TIMEOUT" clip_holds "$work/empty" ||
    gui_fail "after Decode and exit the clipboard holds $(clip_now), not an empty text"
gui_log "Decode, exit: the clipboard holds an empty text"

# --- Encode, then exit: mutter keeps Encode's result.
clip_set_text "$work/text"
orvane_start
xdotool type --delay 80 k
keys Tab space
gui_poll 10 clip_holds "$work/text.k" || gui_fail "Encode: the clipboard holds $(clip_now)"
close_dialog "after Encode"
gui_poll "$STEP_TIMEOUT" clip_holds "$work/text.k" || gui_fail "after Encode and exit the clipboard holds $(clip_now)"
gui_log "Encode, exit: Encode's result stays"

# --- Decode; then another program copies a text and stops answering: Encode
# ends with the message within 5 s and leaves that text, and so does the
# exit.
clip_set_text "$work/secret.k"
orvane_start
xdotool type --delay 80 k
keys Tab Tab space
gui_poll 10 clip_holds "$work/secret" || gui_fail "Decode: the clipboard holds $(clip_now)"
clip_set_text "$work/other"
owner=${CLIP_PIDS[-1]}
kill -STOP "$owner"
start=$(now_ms)
keys shift+Tab space
gui_poll 5 orvane_has_message || gui_fail "a stopped owner: no message within 5 s of Encode"
took=$(($(now_ms) - start))
messages=$(orvane_messages)
ORVANE_ERR_SEEN=$(wc -l <"$GUI_DIR/orvane.err")
[ "${messages#*Error: }" = "$no_answer" ] || gui_fail "a stopped owner: the message is $messages"
keys Return # the error box has the focus
kill -CONT "$owner"
gui_poll "$STEP_TIMEOUT" clip_holds "$work/other" || gui_fail "after the stopped owner the clipboard holds $(clip_now)"
gui_log "a stopped owner: the message after $took ms, the clipboard unchanged"
close_dialog "after another program's text"
gui_poll "$STEP_TIMEOUT" clip_holds "$work/other" || gui_fail "the exit took another program's text: $(clip_now)"
gui_log "exit after another program's text: the text stays"
echo "mutter: all checks passed"

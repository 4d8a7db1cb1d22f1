#!/usr/bin/env bash
# The dialog as a desktop set up for assistive technology runs it: the
# accessibility bridge (AT-SPI) on, and a key listener that hears every key
# synchronously, as a screen reader does. (Orca itself is left out: it does
# not start beside another Orca of the same user on the machine, and with
# --replace it ends that one, whichever test or desktop it belongs to.)
# It is announced as a dialog that its note describes; a refusal shows its
# message at once whether the button was clicked or pressed with Space or
# Enter; and at twice the text size the key field is as tall as its text.
if [ -z "${ORVANE_A11Y_BUS:-}" ]; then
    # A D-Bus session of its own, which ends with the test, and the
    # accessibility bus with it.
    export ORVANE_A11Y_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
fi
session_bus=$DBUS_SESSION_BUS_ADDRESS
source "$(dirname "$0")/x11.sh"
gui_start
export DBUS_SESSION_BUS_ADDRESS=$session_bus
unset NO_AT_BRIDGE
work=$GUI_TMP/work
mkdir -p "$work"


note=$(u 'Verschl\u00fcsselt Inhalt der Zwischenablage.')
no_text="Failed to retrieve data from the clipboard."
printf 'Hallo Welt\r\n' >"$work/prose"
convert -size 8x8 xc:red "png:$work/picture.png"

gui_spawn /usr/libexec/at-spi-bus-launcher --launch-immediately >"$GUI_DIR/at-spi.log" 2>&1
"$GUI_PYTHON" "$GUI_LIB_DIR/a11y.py" listen >"$GUI_DIR/listener.log" 2>&1 &
gui_own $!
poll "$GUI_TIMEOUT" grep -qx ready "$GUI_DIR/listener.log" || gui_fail "no AT-SPI key listener: $(cat "$GUI_DIR/listener.log")"

# tree: the dialog's accessible tree (a11y.py tree).
tree() { "$GUI_PYTHON" "$GUI_LIB_DIR/a11y.py" tree "$ORVANE_PID" >"$work/tree" 2>&1; }

# height ROLE|NAME: the height of the first object with that role and name.
height()
{
    awk -v want="$1" '
        { line = $0; sub(/^[0-9]+ /, "", line) }
        /^[0-9]/ { split(line, f, "|"); here = (f[1] "|" f[2] == want) }
        here && /^  extents / { print $5; exit }' "$work/tree"
}

# --- Announced as a dialog, described by its note.
clip_set_text "$work/prose"
orvane_start
poll "$GUI_TIMEOUT" tree || gui_fail "the dialog has no accessible tree: $(cat "$work/tree")"
cp "$work/tree" "$GUI_DIR/tree.txt"
grep -qxF "1 dialog|Orvane|$note" "$work/tree" ||
    gui_fail "not announced as a dialog with its note: $(sed -n 2p "$work/tree")"
grep -qxF "  relation described by $note" "$work/tree" || gui_fail "the dialog is not described by its note"
gui_log "announced as a dialog, described by its note"

# --- A refusal shows its message at once, however the button was pressed.
# The keys are held a little, as a user's are, past the moment at which GTK
# presses a button that has the focus; the box must not wait for the next
# key.
xset r off # one press, one release: no repeated keys to wake the dialog up
focus_encode()
{
    orvane_click key
    orvane_keys Tab
}
press_held()
{
    orvane_activate
    xdotool keydown "$1"
    sleep 0.4
    xdotool keyup "$1"
}
orvane_set_key k
clip_set "$work/picture.png" image/png
for way in mouse space Return; do
    case $way in
    mouse) orvane_click encode ;;
    *)
        focus_encode
        press_held "$way"
        ;;
    esac
    GUI_TIMEOUT=5 orvane_expect_message "$no_text"
    clip_holds "$work/picture.png" image/png || gui_fail "$way: the refusal changed the clipboard"
    gui_log "Encode of a picture by $way: the message at once"
done
orvane_close

# --- Twice the text size: the key field is at least as tall as the text of
# its label, so that the dots and the caret show whole.
export GDK_DPI_SCALE=2
orvane_start
unset GDK_DPI_SCALE
orvane_set_key k
poll "$GUI_TIMEOUT" tree || gui_fail "no accessible tree at twice the text size"
orvane_screenshot "$GUI_DIR/scale-2.png"
field=$(height "password text|")
label=$(height "label|$(u 'Schl\u00fcssel:')")
[ -n "$field" ] && [ -n "$label" ] || gui_fail "no extents for the field or its label: $(cat "$work/tree")"
[ "$field" -ge "$label" ] || gui_fail "at twice the text size the key field is $field px tall, its label's text $label px"
gui_log "twice the text size: the key field $field px, its label $label px"
orvane_keys alt+F4
orvane_wait_exit
echo "a11y: all checks passed"

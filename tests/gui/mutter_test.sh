#!/usr/bin/env bash
# The dialog as a native Wayland client of GNOME's compositor, mutter, nested
# in a private Xvfb, with wl-copy and wl-paste on the other side of the
# clipboard. mutter keeps a copy of the clipboard's text once its owner has
# gone, whatever the marks say:
#   - after Decode and exit that copy is an empty text, not the decoded one;
#   - after Encode and exit it is Encode's result;
#   - a text that another program copied after Decode is left alone;
#   - an owner that stops answering gets the no-answer message after 3 s of
#     its silence and within 5 s of Encode, by the program's own clock, and
#     the clipboard stays as it was.
# Skips itself, loudly, only where mutter cannot start.
source "$(dirname "$0")/wayland.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
nested_start mutter 'mutter --nested --wayland --no-x11 --wayland-display=wayland-orvane & echo $! >"$0"; wait' mutter
gui_log "mutter $(mutter --version | awk 'NR == 1 { print $2 }') nested in Xvfb $DISPLAY"
work=$GUI_TMP/work

printf 'streng-geheim Gr\u00fc\u00dfe 4711' >"$work/secret"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/secret" >"$work/secret.k"
printf 'Klartext zum Verschl\u00fcsseln' >"$work/text"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/text" >"$work/text.k"
printf 'Text' >"$work/other"
: >"$work/empty"

# --- Decode, then exit: mutter keeps an empty text, not the secret.
orvane_by_keys decode "$work/secret.k" k "$work/secret"
import -window root "$GUI_DIR/screen.png" 2>/dev/null || true
orvane_close "after Decode" 10
poll "$WL_STEP_TIMEOUT" clip_holds "$work/empty" ||
    gui_fail "after Decode and exit the clipboard holds $(clip_now), not an empty text"
gui_log "Decode, exit: the clipboard holds an empty text"

# --- Encode, then exit: mutter keeps Encode's result.
orvane_by_keys encode "$work/text" k "$work/text.k"
orvane_close "after Encode" 10
poll "$WL_STEP_TIMEOUT" clip_holds "$work/text.k" || gui_fail "after Encode and exit the clipboard holds $(clip_now)"
gui_log "Encode, exit: Encode's result stays"

# --- Decode; then another program copies a text and stops answering: Encode
# ends with the message within 5 s and leaves that text, and so does the
# exit.
orvane_by_keys decode "$work/secret.k" k "$work/secret"
clip_set_text "$work/other"
owner=${CLIP_PIDS[-1]}
kill -STOP "$owner"
orvane_keys shift+Tab space
# The message, and Enter to its box once the box has the keyboard: mutter
# gives it a moment after the box is shown, and an Enter pressed before
# reached the box already down and did nothing; the Alt+F4 of the exit
# then closed the box instead of the dialog.
orvane_expect_message "$no_answer"
wl_expect_no_answer_in_time
kill -CONT "$owner"
poll "$WL_STEP_TIMEOUT" clip_holds "$work/other" || gui_fail "after the stopped owner the clipboard holds $(clip_now)"
gui_log "a stopped owner: the message $WL_MESSAGE_MS ms after Encode, the clipboard unchanged"
orvane_close "after another program's text" 10
poll "$WL_STEP_TIMEOUT" clip_holds "$work/other" || gui_fail "the exit took another program's text: $(clip_now)"
gui_log "exit after another program's text: the text stays"
echo "mutter: all checks passed"

#!/usr/bin/env bash
# The dialog under Wine, end to end, with the Windows clipboard's own bytes
# read and written by wclip.exe: Encode of a CR LF text with umlauts gives
# exactly the native orvane-cli's bytes and carries no history mark (it is
# what the user sends); Decode gives the text back with its CR LF, marked to
# stay out of clipboard history and the cloud clipboard; a refusal
# leaves the clipboard as it was; a clipboard held by another program is
# reported with the system's code and text; Escape does nothing; Alt+F4 ends
# the program with 0.
#
#   dialog_test.sh [ORVANE_EXE]     (default: the cross build's orvane.exe)
source "$(dirname "$0")/lib.sh"

ORVANE=${1:-$WIN_BUILD/app/orvane.exe}
t=$GUI_TMP
KEY='Schlüssel'

printf 'Grüße aus Köln\r\nZweite Zeile: Maß, Öl, €\r\n\r\nEnde\r\n' >"$t/text.txt"
ORVANE_KEY=$KEY "$NATIVE_CLI" encode <"$t/text.txt" >"$t/expected.uue"

# Letters beyond ASCII get keys of their own before Wine reads the keyboard
# map; else xdotool binds a spare key for a moment and Wine may miss it.
free=$(xmodmap -pke | awk 'NF == 3 && !found { print $2; found = 1 }')
xmodmap -e "keycode $free = udiaeresis"

orvane_start
gui_log "dialog window $ORVANE_WIN"

# The key field has the focus at the start.
orvane_type "$KEY"

# Encode: Tab to the button, Space presses it.
clip_set_text "$t/text.txt"
orvane_keys Tab space
poll "$GUI_TIMEOUT" clip_holds "$t/expected.uue" \
    || must_equal "$t/expected.uue" "$t/held" "Encode did not give the native bytes"
gui_log "Encode: the native $(wc -c <"$t/expected.uue") bytes, CR LF kept"

marks="ExcludeClipboardContentFromMonitorProcessing CanIncludeInClipboardHistory CanUploadToCloudClipboard"
wclip formats >"$t/formats"
for mark in $marks; do
    ! grep -qx "$mark" "$t/formats" || gui_fail "Encode's result carries the mark $mark: $(tr '\n' ' ' <"$t/formats")"
done
gui_log "Encode: no history mark"

# Decode: Tab on to its button.
orvane_keys Tab space
poll "$GUI_TIMEOUT" clip_holds "$t/text.txt" || must_equal "$t/text.txt" "$t/held" "Decode did not give the text back"
wclip formats >"$t/formats"
for mark in $marks; do
    grep -qx "$mark" "$t/formats" || gui_fail "Decode's result lacks the mark $mark: $(tr '\n' ' ' <"$t/formats")"
done
for mark in CanIncludeInClipboardHistory CanUploadToCloudClipboard; do
    [ "$(wclip dword "$mark" | tr -d '\r')" = 0 ] || gui_fail "$mark is not 0"
done
gui_log "Decode: the text with its CR LF, marked to stay out of clipboard history"

# A text Windows-1252 cannot hold: refused with the native message, and the
# clipboard keeps it. Decode is still focused; back to Encode.
printf 'Łódź\r\n' >"$t/not1252.txt"
expected=$(ORVANE_KEY=$KEY "$NATIVE_CLI" encode <"$t/not1252.txt" 2>&1 >/dev/null | sed 's/^orvane-cli: //' || true)
clip_set_text "$t/not1252.txt"
orvane_keys shift+Tab space
# The box's title is German (orvane_has_error_box reads it); its picture,
# with the window manager's frame, stays beside the logs.
poll "$GUI_TIMEOUT" orvane_has_error_box || gui_fail "no error box titled \"$error_title\""
import -window "$(xwininfo -tree -id "$(xdotool getactivewindow)" | awk '/Parent window id/ { print $4 }')" "$GUI_DIR/error-box.png"
orvane_expect_message "$expected"
clip_holds "$t/not1252.txt" || must_equal "$t/not1252.txt" "$t/held" "the refusal changed the clipboard"
gui_log "refusal: $expected; clipboard unchanged"

# Another program holds the clipboard open: the failure names the system's
# code and text, and the clipboard is left alone.
clip_set_text "$t/text.txt"
mkfifo "$t/hold.in"
wine "$WCLIP" hold <"$t/hold.in" >"$t/hold.out" 2>&1 &
holder=$!
gui_own "$holder"
exec 7>"$t/hold.in"
poll "$GUI_TIMEOUT" grep -q held "$t/hold.out" || gui_fail "wclip did not take the clipboard"
poll "$GUI_TIMEOUT" orvane_is_active || gui_fail "the dialog lost the focus"
orvane_keys space
poll "$GUI_TIMEOUT" orvane_has_message || gui_fail "the held clipboard was not reported"
exec 7>&-
wait "$holder" || true
orvane_take_message "the held clipboard"
grep -qE '^Failed to open the clipboard\. \(error [0-9]+: .+\)$' <<<"$ORVANE_MESSAGE" \
    || gui_fail "the failure lacks \" (error %ld: %s)\": $ORVANE_MESSAGE"
clip_holds "$t/text.txt" || must_equal "$t/text.txt" "$t/held" "the failed Encode changed the clipboard"
gui_log "held clipboard: $ORVANE_MESSAGE"

# Escape, in the key field and on a button, leaves the dialog open: it still
# encodes afterwards.
orvane_keys Escape shift+Tab Escape Tab
orvane_keys space
poll "$GUI_TIMEOUT" clip_holds "$t/expected.uue" || gui_fail "after Escape the dialog no longer encodes"
orvane_alive || gui_fail "Escape ended the program"
gui_log "Escape: nothing happened"

# Alt+F4 closes the dialog and the program ends with 0.
orvane_close "Alt+F4"
gui_log "Alt+F4: exit status 0"

echo "orvane.exe: all cases passed"

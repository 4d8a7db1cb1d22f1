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

EXE=${1:-$WIN_BUILD/app/orvane.exe}
t=$WIN_TMP
KEY='Schlüssel'
PID=
WIN=

printf 'Grüße aus Köln\r\nZweite Zeile: Maß, Öl, €\r\n\r\nEnde\r\n' >"$t/text.txt"
ORVANE_KEY=$KEY "$NATIVE_CLI" encode <"$t/text.txt" >"$t/expected.uue"

# Letters beyond ASCII get keys of their own before Wine reads the keyboard
# map; else xdotool binds a spare key for a moment and Wine may miss it.
free=$(xmodmap -pke | awk 'NF == 3 && !found { print $2; found = 1 }')
xmodmap -e "keycode $free = udiaeresis"

keys() { xdotool key --clearmodifiers --delay 80 "$@"; }

active_is_dialog() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$WIN" ]; }

# has_more_lines N: orvane's stderr has grown past N lines.
stderr_lines() { wc -l <"$t/orvane.err"; }
has_more_lines() { [ "$(stderr_lines)" -gt "$1" ]; }

# After a logged message wxWidgets shows it in a box of its own once the
# dialog is idle: wait for it, close it, and wait for the dialog again.
dismiss_message_box()
{
    poll "$WIN_TIMEOUT" not_dialog_active || win_fail "no message box appeared"
    keys Return
    poll "$WIN_TIMEOUT" active_is_dialog || win_fail "the message box did not close"
}
not_dialog_active() { local a; a=$(xdotool getactivewindow 2>/dev/null) && [ -n "$a" ] && [ "$a" != "$WIN" ]; }

# The program runs with its messages copied to stderr.
ORVANE_LOG_STDERR=1 wine "$EXE" >"$t/orvane.out" 2>"$t/orvane.err" &
PID=$!
WIN_PIDS+=("$PID")
find_dialog() { WIN=$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null | head -n1) && [ -n "$WIN" ]; }
poll "$WIN_TIMEOUT" find_dialog || win_fail "the dialog did not appear"
xdotool windowactivate --sync "$WIN" 2>/dev/null || true
poll "$WIN_TIMEOUT" active_is_dialog || win_fail "the dialog did not get the focus"
win_log "dialog window $WIN"

# The key field has the focus at the start.
xdotool type --delay 80 "$KEY"

# Encode: Tab to the button, Space presses it.
wclip_set "$t/text.txt"
keys Tab space
poll "$WIN_TIMEOUT" wclip_holds "$t/expected.uue" \
    || must_equal "$t/expected.uue" "$t/held" "Encode did not give the native bytes"
win_log "Encode: the native $(wc -c <"$t/expected.uue") bytes, CR LF kept"

marks="ExcludeClipboardContentFromMonitorProcessing CanIncludeInClipboardHistory CanUploadToCloudClipboard"
wclip formats >"$t/formats"
for mark in $marks; do
    ! grep -qx "$mark" "$t/formats" || win_fail "Encode's result carries the mark $mark: $(tr '\n' ' ' <"$t/formats")"
done
win_log "Encode: no history mark"

# Decode: Tab on to its button.
keys Tab space
poll "$WIN_TIMEOUT" wclip_holds "$t/text.txt" || must_equal "$t/text.txt" "$t/held" "Decode did not give the text back"
wclip formats >"$t/formats"
for mark in $marks; do
    grep -qx "$mark" "$t/formats" || win_fail "Decode's result lacks the mark $mark: $(tr '\n' ' ' <"$t/formats")"
done
for mark in CanIncludeInClipboardHistory CanUploadToCloudClipboard; do
    [ "$(wclip dword "$mark" | tr -d '\r')" = 0 ] || win_fail "$mark is not 0"
done
win_log "Decode: the text with its CR LF, marked to stay out of clipboard history"

# A text Windows-1252 cannot hold: refused with the native message, and the
# clipboard keeps it. Decode is still focused; back to Encode.
printf 'Łódź\r\n' >"$t/not1252.txt"
expected=$(ORVANE_KEY=$KEY "$NATIVE_CLI" encode <"$t/not1252.txt" 2>&1 >/dev/null | sed 's/^orvane-cli: //' || true)
wclip_set "$t/not1252.txt"
lines=$(stderr_lines)
keys shift+Tab space
poll "$WIN_TIMEOUT" has_more_lines "$lines" || win_fail "no refusal was reported"
dismiss_message_box
grep -qF "$expected" "$t/orvane.err" || win_fail "the refusal is not \"$expected\""
wclip_holds "$t/not1252.txt" || must_equal "$t/not1252.txt" "$t/held" "the refusal changed the clipboard"
win_log "refusal: $expected; clipboard unchanged"

# Another program holds the clipboard open: the failure names the system's
# code and text, and the clipboard is left alone.
wclip_set "$t/text.txt"
mkfifo "$t/hold.in"
wine "$WCLIP" hold <"$t/hold.in" >"$t/hold.out" 2>&1 &
holder=$!
WIN_PIDS+=("$holder")
exec 7>"$t/hold.in"
poll "$WIN_TIMEOUT" grep -q held "$t/hold.out" || win_fail "wclip did not take the clipboard"
lines=$(stderr_lines)
poll "$WIN_TIMEOUT" active_is_dialog || win_fail "the dialog lost the focus"
keys space
poll "$WIN_TIMEOUT" has_more_lines "$lines" || win_fail "the held clipboard was not reported"
exec 7>&-
wait "$holder" || true
dismiss_message_box
grep -E '^.*Failed to open the clipboard\. \(error [0-9]+: .+\)' "$t/orvane.err" >/dev/null \
    || win_fail "the failure lacks \" (error %ld: %s)\": $(tail -n 2 "$t/orvane.err")"
wclip_holds "$t/text.txt" || must_equal "$t/text.txt" "$t/held" "the failed Encode changed the clipboard"
win_log "held clipboard: $(grep -m1 'Failed to open' "$t/orvane.err")"

# Escape, in the key field and on a button, leaves the dialog open: it still
# encodes afterwards.
keys Escape shift+Tab Escape Tab
keys space
poll "$WIN_TIMEOUT" wclip_holds "$t/expected.uue" || win_fail "after Escape the dialog no longer encodes"
kill -0 "$PID" 2>/dev/null || win_fail "Escape ended the program"
win_log "Escape: nothing happened"

# Alt+F4 closes the dialog and the program ends with 0.
keys alt+F4
rc=0
poll "$WIN_TIMEOUT" sh -c "! kill -0 $PID 2>/dev/null" || win_fail "the program did not end after Alt+F4"
wait "$PID" || rc=$?
[ "$rc" = 0 ] || win_fail "Alt+F4: exit status $rc"
win_log "Alt+F4: exit status 0"

echo "orvane.exe: all cases passed"

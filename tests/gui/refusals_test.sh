#!/usr/bin/env bash
# Every command that cannot do its job says why in one message, shown in an
# error box, and leaves the clipboard exactly as it was: a picture, nothing at
# all, or text byte for byte.
source "$(dirname "$0")/x11.sh"
gui_start
gui_work

printf '#3BI&\r\n' >"$work/nul.k"            # "a", NUL, "b" encoded with the key "k"
printf 'Winkel \u03a9 = 3' >"$work/omega"
printf 'Hallo Welt\r\n' >"$work/prose"
printf 'M86%%C;&5R96%%L' >"$work/cut-off"      # a full line's length character, then too few
convert -size 8x8 xc:red "png:$work/picture.png"

orvane_start

no_text="Failed to retrieve data from the clipboard."

# The error box is titled in German, as the dialog speaks, not in English
# ("Orvane Error"); the screenshot shows it in the window manager's frame.
clip_clear
orvane_set_key k
orvane_click encode
poll "$GUI_TIMEOUT" orvane_has_error_box ||
    gui_fail "no error box titled \"$error_title\"; the program's windows: $(xdotool search --all --onlyvisible --pid "$ORVANE_PID" --name . getwindowname %@ 2>/dev/null | tr '\n' ' ')"
box_frame=$(xwininfo -tree -id "$(orvane_error_box)" | awk '/Parent window id/ { print $4 }')
import -window "$box_frame" "$GUI_DIR/error-box.png"
orvane_expect_message "$no_text"
orvane_refuse encode nothing k "$no_text"
orvane_refuse decode nothing k "$no_text"
orvane_refuse encode picture k "$no_text"
orvane_refuse decode picture k "$no_text"

orvane_refuse encode omega k "$(u 'Der Text enth\u00e4lt das Zeichen \u201e\u03a9\u201c (U+03A9) an Stelle 8, das Windows-1252 nicht darstellen kann.')"
orvane_refuse encode abc "k$(u '\u0142')" "$(u 'Der Schl\u00fcssel enth\u00e4lt an Stelle 2 ein Zeichen, das Windows-1252 nicht darstellen kann.')"
orvane_refuse decode abc.k "$(u '\u0142')k" "$(u 'Der Schl\u00fcssel enth\u00e4lt an Stelle 1 ein Zeichen, das Windows-1252 nicht darstellen kann.')"
orvane_refuse decode prose k "$(u 'Der Text ist kein verschl\u00fcsselter Text.')"
orvane_refuse decode cut-off k "$(u 'Der verschl\u00fcsselte Text ist unvollst\u00e4ndig: Er endet mitten in Zeile 1.')"
orvane_refuse decode nul.k k "$(u 'Der Schl\u00fcssel passt nicht, oder der Text ist besch\u00e4digt: Der entschl\u00fcsselte Text enth\u00e4lt Steuerzeichen, die in keinem geschriebenen Text vorkommen.')"

# An empty key: refused, and the focus goes to the key field, so that the key
# typed next, without a click, is the one that the command then uses.
empty_key="$(u 'Bitte zuerst einen Schl\u00fcssel eingeben.')"
orvane_refuse encode abc "" "$empty_key"
orvane_type k
orvane_run encode "$work/abc" "$work/out"
cmp -s "$work/out" "$work/abc.k" || gui_fail "Encode after the empty key gave $(od -c "$work/out")"
orvane_refuse decode abc.k "" "$empty_key"
orvane_type k
orvane_run decode "$work/abc.k" "$work/out"
cmp -s "$work/out" "$work/abc" || gui_fail "Decode after the empty key gave $(od -c "$work/out")"

orvane_close
echo "refusals: all checks passed"

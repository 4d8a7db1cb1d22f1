#!/usr/bin/env bash
# The dialog as a user meets it: its size on several font sizes and DPI
# scales, the focus, Tab, Enter and Escape, the masked key, the caption, and
# arguments that change nothing.
#
# Set ORVANE_SCREENSHOT to a path to keep a screenshot of the dialog there.
source "$(dirname "$0")/x11.sh"
gui_start
gui_work

clip_set_text "$work/abc"

frame_extents() { xprop -id "$ORVANE_WIN" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g'; }

# note_ink: width and height of the note's ink, "W H".
note_ink() { echo "$((LAYOUT[note_x1] - LAYOUT[note_x0] + 1)) $((LAYOUT[note_y1] - LAYOUT[note_y0] + 1))"; }

# check_shows_everything REFERENCE: the note's ink is as large as REFERENCE
# (the same note with room to spare), and the buttons' labels keep a margin
# from the edges, as they do inside whole buttons.
check_shows_everything()
{
    local ink
    ink=$(note_ink)
    [ "$ink" = "$1" ] || gui_fail "the note is cut off: its ink is $ink, whole it is $1"
    [ "${LAYOUT[buttons_x0]}" -ge 6 ] && [ "${LAYOUT[buttons_x1]}" -le $((LAYOUT[size_w] - 7)) ] ||
        gui_fail "the buttons are cut off: labels from ${LAYOUT[buttons_x0]} to ${LAYOUT[buttons_x1]} of ${LAYOUT[size_w]}"
}

# size_case SCALE: the dialog at a DPI scale, first with a large GUI font,
# which gives the note room to spare, then with the default font. Leaves the
# second one running. Sets CLIENT ("W H") and OUTER ("W H").
size_case()
{
    export GDK_DPI_SCALE=$1
    gui_gtk_settings "gtk-font-name=DejaVu Sans 24"
    orvane_start
    local reference
    reference=$(note_ink)
    orvane_close

    gui_gtk_settings
    orvane_start
    unset GDK_DPI_SCALE
    check_shows_everything "$reference"
    CLIENT=$(orvane_client_size)
    local left right top bottom w h
    read -r left right top bottom <<<"$(frame_extents)"
    read -r w h <<<"$CLIENT"
    OUTER="$((w + left + right)) $((h + top + bottom))"
    gui_log "scale $1: client $CLIENT, outer $OUTER, note $(note_ink)"
}

# --- Size. Where 180 x 105 shows everything (half the DPI) the dialog is
# 180 wide and as high as its controls need, at least 105; on the default
# theme, and at 1.5 times the DPI, it takes what the controls need.
size_case 0.5
read -r w h <<<"$OUTER"
[ "$w" -eq 180 ] && [ "$h" -ge 105 ] || gui_fail "at half the DPI the dialog is $OUTER, not 180 wide and at least 105 high"
orvane_close

size_case 1.5
large=$CLIENT
orvane_close

size_case 1
read -r w h <<<"$OUTER"
[ "$w" -gt 180 ] || gui_fail "the default theme needs more than 180 pixels of width, got $OUTER"
read -r lw lh <<<"$large"
read -r w h <<<"$CLIENT"
[ "$lw" -gt "$w" ] && [ "$lh" -gt "$h" ] || gui_fail "at 1.5 times the DPI the dialog ($large) is not larger than at 1 ($CLIENT)"
orvane_close

# --- The rest runs in one dialog, started with arguments that it must ignore.
orvane_start --help --version -v "Schl$(printf '\u00fc')ssel" /no/such/file

[ "$(xdotool getwindowname "$ORVANE_WIN")" = Orvane ] || gui_fail "the title is not \"Orvane\""
xprop -id "$ORVANE_WIN" _NET_WM_ICON | head -n 1 | grep -q 'Icon (32 x 32)' || gui_fail "the dialog has no 32 x 32 icon"
# The desktop finds the menu entry, and its icon, by the window's class.
app_id=$(gui_app_id)
[ -n "$app_id" ] || gui_fail "no application id in data/orvane.metainfo.xml"
wm_class=$(xprop -id "$ORVANE_WIN" WM_CLASS)
[ "$wm_class" = "WM_CLASS(STRING) = \"$app_id\", \"$app_id\"" ] || gui_fail "the window's class is not $app_id: $wm_class"

# Not resizable: the window manager is asked to keep one size, and a request
# for another changes nothing (the move after it shows that the window
# manager has dealt with it).
actions=$(xprop -id "$ORVANE_WIN" _NET_WM_ALLOWED_ACTIONS)
! grep -qE '_NET_WM_ACTION_(RESIZE|MAXIMIZE)' <<<"$actions" || gui_fail "the window manager lets the dialog be resized: $actions"
before=$(orvane_client_size)
xdotool windowsize "$ORVANE_WIN" 500 400
xdotool windowmove --sync "$ORVANE_WIN" 100 100
[ "$(orvane_client_size)" = "$before" ] || gui_fail "the dialog was resized from $before to $(orvane_client_size)"

# The focus starts in the empty key field, and Tab goes on to Encode, then
# Decode: the key typed without a click encodes "abc" to the known text.
orvane_type k
orvane_keys Tab space
clip_wait_change "$work/abc" "$work/out"
cmp -s "$work/out" "$work/abc.k" || gui_fail "Encode after Tab gave $(od -c "$work/out")"
orvane_keys Tab space
clip_wait_change "$work/abc.k" "$work/out"
cmp -s "$work/out" "$work/abc" || gui_fail "Decode after Tab gave $(od -c "$work/out")"
orvane_expect_no_message

# The key is masked: it shows as dots, and the field does not copy it.
orvane_click key
orvane_screenshot "$GUI_DIR/dialog.png" frame
[ -z "${ORVANE_SCREENSHOT:-}" ] || cp "$GUI_DIR/dialog.png" "$ORVANE_SCREENSHOT"
orvane_keys ctrl+a ctrl+c
orvane_run encode "$work/abc" "$work/out" # encodes "abc", not a copied key
cmp -s "$work/out" "$work/abc.k" || gui_fail "the key field copied its text: Encode gave $(od -c "$work/out")"
orvane_run decode "$work/abc.k" "$work/out"

# Enter in the key field moves to Encode and runs nothing: of two Enters
# only the second, on the button, encodes. Decode then gives "abc" back
# only if it ran once.
orvane_click key
orvane_keys Return Return
clip_wait_change "$work/abc" "$work/out"
cmp -s "$work/out" "$work/abc.k" || gui_fail "Enter, Enter gave $(od -c "$work/out")"
orvane_run decode "$work/abc.k" "$work/out"
cmp -s "$work/out" "$work/abc" || gui_fail "Enter in the key field ran a command"
orvane_expect_no_message

# Escape, in the key field and on a button, leaves the dialog open: it still
# encodes and decodes afterwards.
orvane_click key
orvane_keys Escape Tab Escape
orvane_run encode "$work/abc" "$work/out"
cmp -s "$work/out" "$work/abc.k" || gui_fail "Encode after Escape gave $(od -c "$work/out")"
orvane_run decode "$work/abc.k" "$work/out"
orvane_alive && orvane_find_window || gui_fail "Escape closed the dialog"

# The arguments made no output of any kind.
[ ! -s "$GUI_DIR/orvane.out" ] || gui_fail "output on stdout: $(cat "$GUI_DIR/orvane.out")"
! grep -qaF "$error_label" "$GUI_DIR/orvane.err" || gui_fail "messages: $(grep -aF "$error_label" "$GUI_DIR/orvane.err")"

orvane_close
echo "dialog: all checks passed"

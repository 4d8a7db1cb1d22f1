#!/usr/bin/env bash
# The dialog as a native Wayland client of a real compositor (sway), with
# wl-copy and wl-paste on the other side of the clipboard: the first command
# of a process keeps its result on the clipboard as text, umlauts and a
# megabyte come through byte for byte as orvane-cli gives them, each text
# type is offered once and in UTF-8, the history marks only on Decode's
# result, a refusal leaves the clipboard as it was, an owner that stops
# answering gets the no-answer message after 3 s of its silence and within
# 5 s of the click, by the program's own clock, the window's app id is
# the desktop entry's name, and Alt+F4 ends the program with exit code 0.
# Every read of the clipboard is bounded in time.
source "$(dirname "$0")/wayland.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
# As from a clone that the compositor's user cannot enter (under root's
# home of mode 700, in a folder made by mktemp -d, with a blank in its path),
# with TMPDIR there too: the session must not depend on where the clone is.
hidden=$(mktemp -d)
GUI_REMOVE+=("$hidden")
mkdir "$hidden/a clone"
cp "$ORVANE" "$hidden/a clone/orvane"
ORVANE="$hidden/a clone/orvane" TMPDIR=$hidden
export TMPDIR
# The program tells what it offers to the compositor, which shows a type
# offered twice (sway lists it once).
WL_PROTOCOL_LOG=1
wl_start
work=$GUI_TMP/work
mkdir -p "$work"


printf 'Gr\u00fc\u00dfe abc' >"$work/abc" # fits Latin-1, as X11's STRING would have it
printf 'Gr\u00fc\u00dfe aus K\u00f6ln \u2013 \u201eso\u201c \u20ac 5\r\nzweite Zeile' >"$work/letters"
printf 'Hallo Welt\r\n' >"$work/prose"
head -c 786432 /dev/urandom | base64 -w 76 >"$work/large" # 1 MiB of lines
umlaut_key=$(u 'Schl\u00fcssel')

# cli encode|decode KEY IN OUT: what the dialog must give.
cli() { ORVANE_KEY=$2 "$ORVANE_CLI" "$1" <"$3" >"$4"; }

# expect_text_offered RESULT WHAT encoded|decoded: the clipboard offers
# RESULT's UTF-8 bytes under each of the usual text types, and each type
# once; a decoded text marked to stay out of clipboard history, an encrypted
# one without the marks. Not just the request to save it.
expect_text_offered()
{
    local result=$1 types type
    shift
    types=$(clip_targets) || gui_fail "$1: wl-paste --list-types did not answer"
    for type in 'text/plain;charset=utf-8' text/plain UTF8_STRING TEXT; do
        grep -qxF "$type" <<<"$types" || gui_fail "$1: the clipboard does not offer $type, only: $(echo $types)"
        clip_get "$work/typed" "$type" && cmp -s "$work/typed" "$result" ||
            gui_fail "$1: $type gives $(od -c "$work/typed" | head -n 3)"
    done
    types=$(wl_offered_types)
    [ -n "$types" ] || gui_fail "$1: no offer in the protocol log"
    [ -z "$(sort <<<"$types" | uniq -d)" ] || gui_fail "$1: types offered more than once: $(echo $types)"
    if [ "$2" = decoded ]; then
        clip_get "$work/hint" x-kde-passwordManagerHint && [ "$(cat "$work/hint")" = secret ] ||
            gui_fail "$1: no x-kde-passwordManagerHint secret"
        clip_get "$work/hint" application/x-copyq-hidden && [ "$(cat "$work/hint")" = 1 ] ||
            gui_fail "$1: no application/x-copyq-hidden 1"
    else
        ! grep -qxE 'x-kde-passwordManagerHint|application/x-copyq-hidden' <<<"$types" ||
            gui_fail "$1: a history mark on Encode's result: $(echo $types)"
    fi
}

# command_gives encode|decode RESULT WHAT: presses the button; the clipboard
# comes to hold RESULT, and no message is shown.
command_gives()
{
    orvane_click "$1"
    poll 10 clip_holds "$2" ||
        gui_fail "$3: the clipboard does not hold the result; it offers: $(clip_targets | tr '\n' ' ')"
    orvane_expect_no_message
}

# expect_clipboard FILE WHAT: the clipboard's text is FILE, byte for byte.
expect_clipboard()
{
    clip_get "$work/got" || gui_fail "$2: wl-paste did not answer in $WL_STEP_TIMEOUT s"
    cmp -s "$work/got" "$1" || gui_fail "$2: the clipboard holds $(head -c 80 "$work/got" | od -c | head -n 3)"
}

# The holders of Encode's result in this session: the wl-copy processes of
# its runtime folder that the test did not start.
holder_pids()
{
    local pid
    for pid in $(pgrep -x wl-copy); do
        [[ " ${CLIP_PIDS[*]} " != *" $pid "* ]] || continue
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" && echo "$pid"
    done
    return 0
}
no_holder() { [ -z "$(holder_pids)" ]; }

close_with_alt_f4()
{
    orvane_close "$1" 5
    gui_log "$1: Alt+F4, exit code 0"
}

# --- The first command of a process is Encode, with umlauts in the text and
# the key; then Decode turns it back.
clip_set_text "$work/letters"
orvane_start
# The compositor finds the menu entry, and its icon, by the window's app id.
app_id=$(wl_app_id) || gui_fail "no window in sway's tree"
[ "$app_id" = "$(gui_app_id)" ] || gui_fail "the window's app id is $app_id, not $(gui_app_id)"
gui_log "app id $app_id"
orvane_set_key "$umlaut_key"
cli encode "$umlaut_key" "$work/letters" "$work/letters.enc"
command_gives encode "$work/letters.enc" "the first Encode"
expect_text_offered "$work/letters.enc" "the first Encode" encoded
gui_log "the first Encode of a process: text with umlauts, offered as text"
command_gives decode "$work/letters" "Decode of the umlauts"
close_with_alt_f4 "after Encode and Decode"
# sway keeps nothing of a client that has gone, and Decode's result is not held.
clip_drop_owners
poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "after Decode and exit the clipboard holds $(clip_get "$work/got"; od -c "$work/got" | head -n 2)"
[ -z "$(holder_pids)" ] || gui_fail "a holder runs after Decode"
gui_log "after Decode and exit: the clipboard is empty"

# --- The first command of a process is Decode; then a refusal, then 1 MiB.
cli encode k "$work/abc" "$work/abc.k"
clip_set_text "$work/abc.k"
orvane_start
orvane_set_key k
command_gives decode "$work/abc" "the first Decode"
expect_text_offered "$work/abc" "the first Decode" decoded
gui_log "the first Decode of a process: offered as text"

clip_set_text "$work/prose"
orvane_click decode
orvane_expect_message "$(u 'Der Text ist kein verschl\u00fcsselter Text.')"
expect_clipboard "$work/prose" "after the refusal"
gui_log "a refusal: the message, and the clipboard unchanged"

# --- An owner that stops answering before it has sent a byte: the command
# ends with the message after the 3 s of silence and within 5 s of the
# click, by the program's own clock (the test's waits and clicks under load
# are not the program's), and the clipboard stays the owner's.
printf 'Text' >"$work/stopped"
clip_set_text "$work/stopped"
owner=${CLIP_PIDS[-1]}
kill -STOP "$owner"
orvane_click encode
orvane_expect_message "$no_answer"
wl_expect_no_answer_in_time
kill -CONT "$owner"
expect_clipboard "$work/stopped" "after the stopped owner"
gui_log "a stopped owner: the message $WL_MESSAGE_MS ms after the click, and the clipboard unchanged"

clip_set_text "$work/large"
cli encode k "$work/large" "$work/large.enc"
command_gives encode "$work/large.enc" "Encode of 1 MiB"
command_gives decode "$work/large" "Decode of 1 MiB"
gui_log "1 MiB: Encode and Decode byte for byte"

orvane_screenshot "$GUI_DIR/dialog.png"
close_with_alt_f4 "after 1 MiB"

# --- Encode's result outlives the dialog: sway keeps nothing, so a holder
# (wl-copy) serves it after the exit, under the same text types with the
# same bytes, until another program copies, and then ends.
cli encode k "$work/prose" "$work/prose.k"
clip_set_text "$work/prose"
xdotool mousemove 1000 740 # off the new dialog's buttons, which a hover would light up
orvane_start
orvane_set_key k
command_gives encode "$work/prose.k" "Encode before the exit"
close_with_alt_f4 "after Encode"
poll "$GUI_TIMEOUT" clip_holds "$work/prose.k" || gui_fail "after the exit the clipboard holds $(od -c "$GUI_TMP/held" | head -n 2)"
[ -n "$(holder_pids)" ] || gui_fail "no holder runs after the exit"
start=$(now_ms)
poll 10 eval '[ $(($(now_ms) - start)) -ge 3000 ]'
expect_text_offered "$work/prose.k" "3 s after the exit" encoded
gui_log "3 s after the exit: Encode's result, as $(clip_targets | tr '\n' ' ')"
printf 'Neuer Text' >"$work/new"
clip_set_text "$work/new"
poll "$GUI_TIMEOUT" no_holder || gui_fail "the holder still runs after another program copied"
gui_log "another program's copy ends the holder"
echo "wayland: all checks passed"

#!/usr/bin/env bash
# The clipboard shared with other programs: owners that misbehave (silent,
# refusing, Latin-1 only, a MIME type only, an incremental transfer that dies
# or trickles) cost a command a few seconds at most and one message, leave
# the clipboard to its owner, and never keep the dialog from closing; a
# second click during such a wait starts nothing. The result is offered
# under every usual text target; a decoded text with the marks that keep it
# out of clipboard histories, an encrypted one without them.
source "$(dirname "$0")/x11.sh"
: "${ORVANE_CLI:?ORVANE_CLI must name the orvane-cli binary}"
: "${ORVANE_CLIPBOARD_OWNER:?ORVANE_CLIPBOARD_OWNER must name the test clipboard owner}"
gui_start
work=$GUI_TMP/work
mkdir -p "$work"


no_text="Failed to retrieve data from the clipboard."
# A silent owner costs 3 s; more is allowed for a loaded machine, far less
# than the half minute and more that the toolkit's own waits take.
BOUND_SECONDS=10

: >"$work/nothing"
u 'Gr\u00fc\u00dfe aus K\u00f6ln' >"$work/gruesse"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/gruesse" >"$work/gruesse.k"

OWNER_PID=
OWNER_LOG=

# owner_start MODE: the test owner takes the clipboard.
owner_start()
{
    OWNER_LOG=$GUI_DIR/owner-$1.log
    gui_spawn "$ORVANE_CLIPBOARD_OWNER" "$1" >"$OWNER_LOG" 2>&1
    OWNER_PID=$!
    poll "$GUI_TIMEOUT" grep -qx ready "$OWNER_LOG" || gui_fail "the owner \"$1\" did not take the clipboard"
}

owner_alive() { [ -r "/proc/$OWNER_PID/stat" ] && [ "$(cut -d' ' -f3 "/proc/$OWNER_PID/stat")" != Z ]; }

# The owner still holds the clipboard: nobody has taken it.
owner_holds() { owner_alive && ! grep -qx lost "$OWNER_LOG"; }

owner_got() { grep -q "^$1" "$OWNER_LOG"; }

# refuse_owner MODE COMMAND MESSAGE: the command refuses with MESSAGE within
# BOUND_SECONDS, and the clipboard stays the owner's.
refuse_owner()
{
    local mode=$1 command=$2 message=$3 start took
    owner_start "$mode"
    start=$(now_ms)
    orvane_click "$command"
    orvane_expect_message "$message"
    took=$(($(now_ms) - start))
    [ "$took" -lt $((BOUND_SECONDS * 1000)) ] || gui_fail "$mode: the message came after $took ms"
    if [ "$mode" = incr-die ]; then
        owner_got dying || gui_fail "incr-die: the owner did not die halfway"
        clip_is_empty || gui_fail "incr-die: something took the clipboard"
    else
        owner_holds || gui_fail "$mode: the owner lost the clipboard"
    fi
    gui_log "$mode: $command refused after $took ms: $message"
}

orvane_start
orvane_set_key k

# --- A silent owner, and clicks during the wait: the buttons are off, so the
# read asks once and the user reads one message.
owner_start silent
start=$(now_ms)
orvane_click encode
poll "$GUI_TIMEOUT" owner_got 'request TARGETS' || gui_fail "silent: no request reached the owner"
xdotool mousemove --window "$ORVANE_WIN" "${LAYOUT[decode_x]}" "${LAYOUT[decode_y]}" click 1
xdotool mousemove --window "$ORVANE_WIN" "${LAYOUT[encode_x]}" "${LAYOUT[encode_y]}" click 1
orvane_expect_message "$no_answer"
took=$(($(now_ms) - start))
[ "$took" -lt $((BOUND_SECONDS * 1000)) ] || gui_fail "silent: the message came after $took ms"
[ "$(grep -c '^request ' "$OWNER_LOG")" -eq 1 ] || gui_fail "silent: more than one request: $(cat "$OWNER_LOG")"
owner_holds || gui_fail "silent: the owner lost the clipboard"
gui_log "silent: one request, refused after $took ms, the clicks during the wait started nothing"

# --- Owners that answer wrongly or stop answering.
refuse_owner refuse decode "$no_text"
refuse_owner incr-die encode "$no_answer"
refuse_owner incr-trickle encode "$no_answer"

# --- Text under one target only, STRING as Latin-1 or a MIME type: read
# whole, and encoded as orvane-cli encodes the UTF-8 text.
for mode in latin1 utf8-mime; do
    owner_start "$mode"
    orvane_run encode "$work/nothing" "$work/out"
    cmp -s "$work/out" "$work/gruesse.k" || gui_fail "$mode: Encode gave $(od -c "$work/out")"
    gui_log "$mode: read whole"
done

# --- Every usual text target on both results, and the history marks on
# Decode's alone. STRING is Latin-1, and offered only where the text fits it.
# expect_offer TARGET FILE: the clipboard gives FILE's bytes under TARGET.
expect_offer()
{
    clip_get "$work/offered" "$1" || gui_fail "nothing offered as $1; targets: $(clip_targets | tr '\n' ' ')"
    cmp -s "$work/offered" "$2" || gui_fail "$1 gave $(od -c "$work/offered" | head -n 3)"
}
# expect_text_offers FILE encoded|decoded
expect_text_offers()
{
    local target
    for target in UTF8_STRING TEXT text/plain; do
        expect_offer "$target" "$1"
    done
    # GTK's readers ask for this type first and turn its CR LF into LF; they
    # keep the line ends of UTF8_STRING.
    ! clip_targets | grep -qixF 'text/plain;charset=utf-8' ||
        gui_fail "the clipboard offers text/plain;charset=utf-8, whose CR LF GTK's readers turn into LF"
    if [ "$2" = decoded ]; then
        printf 'secret' >"$work/secret"
        expect_offer x-kde-passwordManagerHint "$work/secret"
        printf '1' >"$work/one"
        expect_offer application/x-copyq-hidden "$work/one"
    else
        ! clip_targets | grep -E -x 'x-kde-passwordManagerHint|application/x-copyq-hidden' ||
            gui_fail "Encode's result carries a history mark"
    fi
}

clip_set_text "$work/gruesse"
orvane_run encode "$work/gruesse" "$work/out"
expect_text_offers "$work/gruesse.k" encoded
expect_offer STRING "$work/gruesse.k"
orvane_run decode "$work/gruesse.k" "$work/out"
expect_text_offers "$work/gruesse" decoded
iconv -f UTF-8 -t LATIN1 "$work/gruesse" >"$work/gruesse.latin1"
expect_offer STRING "$work/gruesse.latin1"

u 'Preis: 5 \u20ac' >"$work/euro"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/euro" >"$work/euro.k"
clip_set_text "$work/euro.k"
orvane_run decode "$work/euro.k" "$work/out"
expect_text_offers "$work/euro" decoded
! clip_targets | grep -qx STRING || gui_fail "STRING is offered for a text that Latin-1 cannot hold"
gui_log "every text target offered; both history marks on Decode's results, none on Encode's"

orvane_close

# --- Alt+F4 while a read waits for a silent owner, and while a transfer
# trickles: the program ends at once with exit code 0, with no message.
for mode in silent incr-trickle; do
    owner_start "$mode"
    orvane_start
    orvane_set_key k
    orvane_click encode
    if [ "$mode" = silent ]; then
        poll "$GUI_TIMEOUT" owner_got 'request TARGETS' || gui_fail "$mode: no request reached the owner"
    else
        poll "$GUI_TIMEOUT" owner_got 'piece 1' || gui_fail "$mode: the transfer did not start"
    fi
    start=$(now_ms)
    orvane_keys alt+F4
    orvane_wait_exit "$BOUND_SECONDS"
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "$mode: exit code $ORVANE_RC"
    ! grep -qaF "$error_label" "$GUI_DIR/orvane.err" || gui_fail "$mode: messages: $(grep -aF "$error_label" "$GUI_DIR/orvane.err")"
    owner_holds || gui_fail "$mode: the owner lost the clipboard"
    gui_log "$mode: Alt+F4 during the read ended the program in $(($(now_ms) - start)) ms"
done

echo "owners: all checks passed"

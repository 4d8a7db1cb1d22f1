#!/usr/bin/env bash
# Encode's result outlives the dialog on a bare X11 session, where no
# clipboard manager takes it: a holder serves it after the program has ended,
# under the same targets and with the same bytes (1 MiB too, which goes in
# pieces), until another program takes the clipboard, and then ends. Decode's
# result is never held; a text copied after Encode stays where it is.
source "$(dirname "$0")/x11.sh"
gui_start
gui_work

# The holders of this X server: the program's processes on our display
# (the dialog has ended by the time this is asked).
holder_pids()
{
    local pid
    for pid in $(pgrep -x orvane); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "DISPLAY=$DISPLAY" && echo "$pid"
    done
    return 0
}
has_holder() { [ -n "$(holder_pids)" ]; }
no_holder() { [ -z "$(holder_pids)" ]; }

# offers FILE OUT: the text targets that the clipboard lists, sorted, with
# the bytes that each gives, into OUT.
offers()
{
    local target
    : >"$2"
    for target in $(clip_targets | grep -vxE 'TARGETS|TIMESTAMP|MULTIPLE|SAVE_TARGETS' | sort); do
        clip_get "$work/offered" "$target" || gui_fail "nothing under $target"
        echo "$target $(cmp -s "$work/offered" "$1" && echo same || od -c "$work/offered" | head -n 2)" >>"$2"
    done
}

# encode_and_close PLAIN RESULT: Encode of PLAIN with the key k gives
# RESULT, then Alt+F4; the targets and bytes offered while the dialog ran
# are in $work/offers.dialog.
encode_and_close()
{
    clip_set_text "$1"
    orvane_start
    orvane_set_key k
    orvane_run encode "$1" "$work/out"
    cmp -s "$work/out" "$2" || gui_fail "Encode gave $(od -c "$work/out" | head -n 3)"
    offers "$2" "$work/offers.dialog"
    local closed
    closed=$(now_ms)
    orvane_close "after Encode"
    gui_log "Encode, then Alt+F4: the program ended $(($(now_ms) - closed)) ms after the key"
}

# --- Encode, close: 3 s later the clipboard still gives the result, under
# the same targets with the same bytes; copying another text ends the holder.
encode_and_close "$work/abc" "$work/abc.k"
poll "$GUI_TIMEOUT" clip_holds "$work/abc.k" || gui_fail "after the exit the clipboard holds $(clip_now)"
[ -n "$(holder_pids)" ] || gui_fail "no holder runs"
start=$(now_ms)
poll 10 eval '[ $(($(now_ms) - start)) -ge 3000 ]'
clip_holds "$work/abc.k" || gui_fail "3 s after the exit the clipboard holds $(clip_now)"
offers "$work/abc.k" "$work/offers.holder"
cmp -s "$work/offers.dialog" "$work/offers.holder" ||
    gui_fail "the holder offers otherwise: $(diff "$work/offers.dialog" "$work/offers.holder" | tr '\n' ' ')"
gui_log "3 s after the exit: the result, as $(cut -d' ' -f1 "$work/offers.holder" | tr '\n' ' ')"
printf 'Neuer Text' >"$work/new"
clip_set_text "$work/new"
poll "$GUI_TIMEOUT" no_holder || gui_fail "the holder still runs after another program took the clipboard"
clip_holds "$work/new" || gui_fail "the new text is gone: $(clip_now)"
gui_log "another program's copy ends the holder, and stays"

# --- 1 MiB: the holder serves it in pieces, byte for byte.
head -c 786432 /dev/urandom | base64 -w 76 >"$work/large"
ORVANE_KEY=k "$ORVANE_CLI" encode <"$work/large" >"$work/large.k"
clip_drop_owners
encode_and_close "$work/large" "$work/large.k"
poll "$GUI_TIMEOUT" clip_holds "$work/large.k" || gui_fail "after the exit 1 MiB: the clipboard holds $(clip_now)"
gui_log "1 MiB: held byte for byte"
clip_set_text "$work/new"
poll "$GUI_TIMEOUT" no_holder || gui_fail "the holder of 1 MiB still runs"

# --- Decode's result is never held: after the exit the clipboard is empty.
clip_set_text "$work/abc.k"
orvane_start
orvane_set_key k
orvane_run decode "$work/abc.k" "$work/out"
orvane_close "after Decode"
clip_drop_owners
poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "after Decode and exit the clipboard holds $(clip_get "$work/held"; clip_now)"
no_holder || gui_fail "a holder runs after Decode"
gui_log "Decode's result: gone with the program, no holder"

# --- A text copied after Encode, before the exit: no holder takes its place.
clip_set_text "$work/abc"
orvane_start
orvane_set_key k
orvane_run encode "$work/abc" "$work/out"
clip_set_text "$work/new"
orvane_close "after another copy"
clip_holds "$work/new" || gui_fail "the text copied after Encode is gone: $(clip_now)"
no_holder || gui_fail "a holder runs though another program owns the clipboard"
gui_log "a later copy by another program: kept, no holder"
# --- The holder claims the clipboard with the X server's time of the
# close, which the server ignores where another program has taken the
# clipboard since: a holder that starts late (a busy machine) never takes a
# newer copy's place, even where the copy came right after its look at the
# owner (here: told that the copy's owner was the dialog's window).
clip_set_text "$work/new"
ORVANE_CLIPBOARD_HOLDER="$(clip_owner) 1" "$ORVANE" <"$work/abc.k" >"$GUI_DIR/late-holder.log" 2>&1 &
late=$!
gui_own "$late"
poll "$GUI_TIMEOUT" eval '! kill -0 "$late" 2>/dev/null' || gui_fail "the late holder still runs"
clip_holds "$work/new" || gui_fail "the late holder took the newer copy's place: $(clip_now)"
gui_log "a holder that claims too late ends, and the newer copy stays"
echo "holder: all checks passed"

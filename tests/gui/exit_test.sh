#!/usr/bin/env bash
# The ways out: Alt+F4, the close box and the window menu's Close each end the
# process with exit code 0, with or without a clipboard manager, and within
# a few seconds where the manager never answers (the hand-over's second, not
# the toolkit's ten per write); Encode's last result stays on the clipboard after the program has
# gone (from the manager where one runs, else from the holder), and Decode's,
# the secret, is never handed to a manager.
source "$(dirname "$0")/x11.sh"
gui_start
gui_work

# How long an exit may take is measured only where a manager never answers;
# elsewhere a loaded machine may take its time, and the wait is the tests'
# usual bound.
expect_exit_0()
{
    orvane_wait_exit
    [ "$ORVANE_RC" -eq 0 ] || gui_fail "$1: exit code $ORVANE_RC"
    ! grep -qaF "$error_label" "$GUI_DIR/orvane.err" || gui_fail "$1: messages: $(grep -aF "$error_label" "$GUI_DIR/orvane.err")"
    gui_log "$1: exit code 0"
}

frame_window() { xwininfo -tree -id "$ORVANE_WIN" | awk '/Parent window id/ { print $4 }'; }

visible_top_windows() { xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l; }

more_top_windows_than() { [ "$(visible_top_windows)" -gt "$1" ]; }

close_with_alt_f4() { orvane_keys alt+F4; }

close_with_close_box()
{
    # openbox's default theme puts the close box at the right end of the caption
    local frame width top
    frame=$(frame_window)
    width=$(xwininfo -id "$frame" | awk '/Width:/ { print $2 }')
    top=$(xprop -id "$ORVANE_WIN" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g' | cut -d' ' -f3)
    xdotool mousemove --window "$frame" $((width - 12)) $((top / 2)) click 1
}

close_with_window_menu()
{
    local windows
    windows=$(visible_top_windows)
    orvane_keys alt+space
    poll "$GUI_TIMEOUT" more_top_windows_than "$windows" || gui_fail "no window menu"
    xdotool key c # Close
}

# Each way out, right after the start and after a command.
for way in alt_f4 close_box window_menu; do
    orvane_start
    "close_with_$way"
    expect_exit_0 "$way"

    clip_set_text "$work/abc"
    orvane_start
    orvane_set_key k
    orvane_run encode "$work/abc" "$work/out"
    "close_with_$way"
    expect_exit_0 "$way after Encode"
done

# Without a manager nothing waits for one, and the holder keeps Encode's
# result after the program has gone (gui.holder tests it in full).
poll "$GUI_TIMEOUT" clip_holds "$work/abc.k" ||
    gui_fail "without a clipboard manager, Encode's result did not outlive the program: $(clip_now)"

# A manager that never answers costs the exit the hand-over's budget of a
# second (and Encode nothing), not the toolkit's ten seconds per write; the
# bound leaves room for a loaded machine.
gui_spawn "$ORVANE_CLIPBOARD_MANAGER" --silent >"$GUI_DIR/silent-manager.log" 2>&1
silent_manager=$!
poll "$GUI_TIMEOUT" grep -qx ready "$GUI_DIR/silent-manager.log" || gui_fail "the silent manager did not start"
clip_set_text "$work/abc"
orvane_start
orvane_set_key k
orvane_run encode "$work/abc" "$work/out"
start=$(date +%s%N)
close_with_alt_f4
expect_exit_0 "alt_f4 with a manager that never answers"
took_ms=$((($(date +%s%N) - start) / 1000000))
grep -q '^ignored a save request$' "$GUI_DIR/silent-manager.log" || gui_fail "the silent manager was not asked to save"
[ "$took_ms" -lt 5000 ] || gui_fail "the exit took $took_ms ms with a manager that never answers"
gui_log "exit with a manager that never answers: $took_ms ms"
kill "$silent_manager"
wait "$silent_manager" 2>/dev/null || true

# With a manager the result outlives the program.
gui_start_manager
clip_set_text "$work/abc"
orvane_start
orvane_set_key k
orvane_run encode "$work/abc" "$work/out"
cmp -s "$work/out" "$work/abc.k" || gui_fail "Encode gave $(od -c "$work/out")"
close_with_alt_f4
expect_exit_0 "alt_f4 with a clipboard manager"
poll "$GUI_TIMEOUT" clip_holds "$work/abc.k" || gui_fail "the result did not outlive the program"
grep -q '^saved 7 bytes$' "$GUI_DIR/manager.log" || gui_fail "the manager was not asked to save the result"

# Decode's result goes with the program: the manager is never asked for it.
clip_set_text "$work/abc.k"
orvane_start
orvane_set_key k
orvane_run decode "$work/abc.k" "$work/out"
cmp -s "$work/out" "$work/abc" || gui_fail "Decode gave $(od -c "$work/out")"
saves=$(grep -c '^saved ' "$GUI_DIR/manager.log")
close_with_alt_f4
expect_exit_0 "alt_f4 after Decode with a clipboard manager"
poll "$GUI_TIMEOUT" clip_is_empty || gui_fail "the decoded text outlived the program: $(clip_get /dev/stdout)"
[ "$(grep -c '^saved ' "$GUI_DIR/manager.log")" -eq "$saves" ] || gui_fail "the manager was asked to save the decoded text"

echo "exit: all checks passed"

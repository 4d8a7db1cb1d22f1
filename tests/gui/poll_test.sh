#!/usr/bin/env bash
# The waits that every dialog test is built on: a condition is looked at
# afresh on each turn, so that a wait sees what changes while it waits, and
# a wait for something that never happens fails in its time.
source "$(dirname "$0")/lib.sh"
GUI_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvane-poll.XXXXXX")
trap 'rm -rf "$GUI_TMP"' EXIT
state=$GUI_TMP/state

state_is() { [ "$(cat "$state" 2>/dev/null)" = "$1" ]; }

# Something that changes half a second into the wait is seen.
printf before >"$state"
(sleep 0.5 && printf after >"$state") &
poll 10 state_is after || gui_fail "the wait did not see the change"
wait

# Something that never happens: the wait gives up after its time, not before,
# and the caller's failure follows.
start=$(now_ms)
if poll 1 state_is never; then gui_fail "a wait for what never happens succeeded"; fi
took=$(($(now_ms) - start))
[ "$took" -ge 1000 ] && [ "$took" -lt 5000 ] || gui_fail "a one-second wait took $took ms"
(poll 1 state_is never || gui_fail "expected") 2>/dev/null && gui_fail "gui_fail did not end the test"

# A condition expanded once by the caller is refused at once, not waited on.
start=$(now_ms)
status=0
poll 10 test "$(cat "$state")" = later 2>/dev/null || status=$?
[ "$status" -eq 2 ] || gui_fail "poll took a test with an expanded condition (status $status)"
status=0
poll 10 [ "$(cat "$state")" = later ] 2>/dev/null || status=$?
[ "$status" -eq 2 ] || gui_fail "poll took a [ with an expanded condition (status $status)"
[ $(($(now_ms) - start)) -lt 2000 ] || gui_fail "a refused condition was waited on"

# No wait in the dialog tests hands poll such a condition.
if grep -nE --exclude=poll_test.sh 'poll +[^ ]+ +(test|\[) ' "$GUI_LIB_DIR"/*.sh; then
    gui_fail "a wait above expands its condition only once"
fi
echo "poll: all checks passed"

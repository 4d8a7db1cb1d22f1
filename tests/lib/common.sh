# Shared by the shell tests and scripts that start programs and wait for
# them: polling with a deadline, and stopping what was started. Source it
# from bash.

# poll SECONDS COMMAND...: runs COMMAND until it succeeds; returns 1 after
# SECONDS. COMMAND must be a command or function that looks afresh each time:
# a condition written as `test ...` or `[ ... ]` would have its arguments
# expanded once, at the call, and never change, so it is refused.
poll()
{
    local seconds=$1
    shift
    case $1 in
    test | \[)
        echo "poll: a condition given as \"$*\" is expanded only once; pass a function" >&2
        return 2
        ;;
    esac
    # The clock in microseconds from bash itself, not from a `date` started
    # for each look: a wait looks 20 times a second, and the tests wait side
    # by side on CPUs that they share. (Digits only: the decimal sign is the
    # locale's.)
    local deadline=$((${EPOCHREALTIME//[!0-9]/} + seconds * 1000000))
    until "$@"; do
        [ "${EPOCHREALTIME//[!0-9]/}" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# stop_pids PID...: ends the given processes, the last started first, and
# reaps them. Missing ones are no error.
stop_pids()
{
    local i pids=("$@")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
